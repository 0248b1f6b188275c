/*
 * Covers the round trip of an assisted preset change: a prompt built from the preset's current
 * files, a provider answer stored as the raw proposal, a preview of it, and the accept step that
 * writes it into the preset. The answer is text cut into sections by markers such as
 * ===DORULES===, and PresetAssistValue reads one section from it. The stages share state through
 * files in the preset's folder, so a test can store a proposal by hand and start at the accept
 * step. Accept either applies a proposal or refuses it and leaves the preset as it was.
 */
#include "definition/preset_assist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "definition/builtin_presets.h"
#include "definition/preset_store.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

class PresetAssistTest : public ::testing::Test {
 protected:
  // The members are constructed before SetUp runs, so sandbox_ is in place when the built-in
  // presets are installed.
  void SetUp() override { EnsureBuiltInLanguagePresets(); }

  std::string Read(std::string_view key, std::string_view file) const {
    return sandbox_.folder.Read("Presets/Languages/" + std::string(key) + "/" + std::string(file));
  }
  // Writes the same file that RunPresetAssist fills, so the prompt and accept tests need no
  // provider.
  void StoreProposal(std::string_view key, std::string_view answer) const {
    sandbox_.folder.Write("Presets/Languages/" + std::string(key) + "/90_Proposal_Raw.txt", answer);
  }

  WorkspaceSandbox sandbox_;
  std::string message_;
};

// The suite name differs from PresetAssistTest because GoogleTest doesn't allow TEST and TEST_F in
// one suite. The function works on the text alone and needs no presets.
TEST(PresetAssistValueTest, SectionTable) {
  struct Case {
    const char* answer;
    const char* name;
    const char* value;
  };
  // Marker names match in any letter case, CRLF comes back as LF, and one line break after the
  // marker is dropped, so "\n\nsecond" gives "\nsecond". A further marker of the same name stays
  // part of the value, which is why A gives "x===A===y" and ends at ===B===. An unfinished
  // "===inner" ends the value as well, with the space before it kept.
  const Case cases[] = {
      {"===DORULES===\r\n- one\r\n- two\r\n\r\n===DONOTRULES===\r\nx", "DoRules", "- one\n- two"},
      {"===dorules===\n- lower\n===NEXT===", "DORULES", "- lower"},
      {"===DISPLAYNAME===  Name  ", "displayname", "  Name  "},
      {"===CODECONTEXT===\nline ===inner\nmore", "CODECONTEXT", "line "},
      {"===A===x===A===y===B===z", "A", "x===A===y"},
      {"===A===\n\nsecond", "A", "\nsecond"},
      {"no markers", "A", ""},
      {"===A===", "A", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PresetAssistValue(c.answer, c.name), c.value) << c.answer;
}

TEST_F(PresetAssistTest, PromptCarriesTheCurrentPresetAndTheRefinement) {
  // The blank refinement and the lack of a stored proposal keep the two optional blocks out, so
  // the completion syntax block comes last.
  const std::string first = BuildPresetAssistPrompt("LAZARUS", "  ");
  EXPECT_EQ(first.substr(0, first.find("===COMPILEREXETOKEN===")),
            "You are completing a reusable language/toolchain preset for Velmaris.\r\n"
            "Return exactly these marker sections and nothing else:\r\n===DISPLAYNAME===\r\n===ALIASES===\r\n");
  EXPECT_NE(first.find("===COMPLETIONSYNTAX===\r\n\r\n[Current Preset Config]\r\n[Preset]\r\nPresetKey=LAZARUS\r\n"),
            std::string::npos);
  EXPECT_NE(first.find("\r\n\r\n[Current Do Rules]\r\n" + ReadTextFile(PresetDoPath("LAZARUS")) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(first.find("[Previous Proposal]"), std::string::npos);
  EXPECT_EQ(first.find("[User Correction Comment]"), std::string::npos);
  const std::string lastBlock =
      "\r\n\r\n[Current Completion Syntax Context]\r\n" + ReadTextFile(PresetCompletionSyntaxPath("LAZARUS")) + "\r\n";
  EXPECT_EQ(first.substr(first.size() - lastBlock.size()), lastBlock);

  StoreProposal("LAZARUS", "===DISPLAYNAME===\r\nFirst\r\n");
  const std::string second = BuildPresetAssistPrompt("LAZARUS", "Use fpc.");
  EXPECT_NE(second.find("\r\n\r\n[Previous Proposal]\r\n===DISPLAYNAME===\r\nFirst\r\n"), std::string::npos);
  EXPECT_EQ(second.substr(second.size() - 41), "\r\n\r\n[User Correction Comment]\r\nUse fpc.\r\n");

  // A missing document contributes only its heading.
  DeleteFileIfAny(PresetPromptNotesPath("LAZARUS"));
  EXPECT_NE(BuildPresetAssistPrompt("LAZARUS", "").find("[Current Prompt Notes]\r\n\r\n[Current Stub"),
            std::string::npos);
}

TEST_F(PresetAssistTest, RunStoresTheAnswerCommentAndPreview) {
  // With this flag set the answer comes from the test provider, yet the routed provider must still
  // be enabled, as the second half of the test shows.
  CurrentCliRun().UseTestProviders = 1;
  // A reference, so turning Enabled off further down affects the provider that the route names.
  ProviderSettings& agnes = Provider(7);
  agnes.Enabled = 1;
  agnes.PathOrUrl = "http://127.0.0.1:9";
  CurrentSettings().RoutePresetAssist = agnes.Key.str();

  ASSERT_TRUE(RunPresetAssist("MINGW64", "", message_)) << message_;
  EXPECT_EQ(message_, "Preset proposal generated with Test Provider.");  // it answered, not the routed Agnes AI
  const std::string raw = Read("MINGW64", "90_Proposal_Raw.txt");
  EXPECT_FALSE(Trim(raw).empty());
  EXPECT_EQ(raw.substr(raw.size() - 2), "\r\n");
  EXPECT_EQ(Read("MINGW64", "92_Reject_Comment.txt"), "\r\n");
  EXPECT_EQ(LineAt(Read("MINGW64", "91_Proposal_Preview.md"), 3), "- Preset: MinGW64");

  agnes.Enabled = 0;
  EXPECT_FALSE(RunPresetAssist("MINGW64", "again", message_));
  EXPECT_EQ(message_, agnes.DisplayName.str() + " is selected for presetassist but is disabled.");
  EXPECT_EQ(Read("MINGW64", "92_Reject_Comment.txt"), "\r\n");  // a failed run changes nothing
  CurrentCliRun().UseTestProviders = 0;
}

TEST_F(PresetAssistTest, PreviewShowsEveryCommand) {
  const std::string answer =
      "===COMPILECOMMAND===\ngcc a.c\n===REBUILDCOMMAND===\ngcc -B a.c\n===CLEANCOMMAND===\nrm -f a\n"
      "===TESTCOMMAND===\n./a\n===OUTPUTPATTERN===\na\n===DORULES===\n- do\n===COMPLETIONSYNTAX===\nend\n";
  ASSERT_TRUE(WritePresetProposalPreview("O2BASIC", answer));
  const std::string preview = Read("O2BASIC", "91_Proposal_Preview.md");
  EXPECT_EQ(LineAt(preview, 3), "- Preset: O2 Basic");
  // The stamp varies from run to run, so only the start of this line is checked, and the exact
  // comparison below begins after it, at "## Compiler Paths".
  EXPECT_EQ(LineAt(preview, 4).rfind("- Generated: ", 0), 0u);
  const std::string tail = preview.substr(preview.find("\r\n\r\n## Compiler Paths"));
  // A value without a section in the answer still gets its label or heading, with nothing after
  // it.
  EXPECT_EQ(tail,
            "\r\n\r\n## Compiler Paths\r\n- Compiler token: \r\n- Compiler fallback: \r\n- Work token: \r\n"
            "- Work fallback: \r\n\r\n## Commands\r\n- Compile: gcc a.c\r\n- Rebuild: gcc -B a.c\r\n"
            "- Clean: rm -f a\r\n- Test: ./a\r\n- Output: a\r\n\r\n## Do Rules\r\n- do\r\n\r\n"
            "## Do Not Rules\r\n\r\n\r\n## Compiler Notes\r\n\r\n\r\n## Code Context\r\n\r\n\r\n"
            "## Prompt Notes\r\n\r\n\r\n## Part I - Stub Syntax Context\r\n\r\n\r\n"
            "## Part II - Completion Syntax Context\r\nend");
}

TEST_F(PresetAssistTest, AcceptAppliesTheStoredProposal) {
  EXPECT_FALSE(AcceptPresetProposal("POWERBASIC", message_));
  EXPECT_EQ(message_, "No preset proposal exists yet.");

  WritePresetConfig("POWERBASIC", "PowerBASIC", "PB", "", "", "", "", "old", "old", "", "", "", "", "No");
  const std::string stubSyntax = Read("POWERBASIC", "45_Stub_Syntax_Context.md");
  StoreProposal("POWERBASIC", "===DISPLAYNAME===\r\nPB Next\r\n===ALIASES===\r\nA\r\nB\r\n===COMPILECOMMAND===\r\npbc "
                              "%PROJECT_MAIN%\r\n===COMPLETIONSYNTAX===\r\nnew completion\r\n");
  ASSERT_TRUE(AcceptPresetProposal("POWERBASIC", message_));
  EXPECT_EQ(message_, "Preset proposal accepted.");
  EXPECT_EQ(GetPresetDisplayName("POWERBASIC"), "PB Next");
  // Aliases come one to a line in the proposal and are stored joined by a bar, so A and B become
  // "A|B".
  EXPECT_EQ(PresetAliases("POWERBASIC"), "A|B");
  EXPECT_EQ(PresetValue("POWERBASIC", "CompileCommand", ""), "pbc %PROJECT_MAIN%");
  // The fallback "?" would come back for a missing entry, so "" means that the entry is there and
  // empty: accepting clears the old command when the proposal has no section for it.
  EXPECT_EQ(PresetValue("POWERBASIC", "RebuildCommand", "?"), "");
  EXPECT_EQ(PresetValue("POWERBASIC", "CompilerExeToken", "?"), "");
  EXPECT_FALSE(PresetValue("POWERBASIC", "LastAssistStamp", "").empty());
  EXPECT_EQ(PresetNormalizesCrlf("POWERBASIC"), "Yes");
  // These documents have no section in the proposal and are emptied to a lone line break, while
  // the stub syntax document checked after the loop keeps its text.
  for (const char* file : {"10_Do.md", "11_DoNot.md", "20_Code_Context_Base.md", "30_Compiler_Runtime_Notes.md",
                           "40_AI_Prompt_Notes.md"}) {
    EXPECT_EQ(Read("POWERBASIC", file), "\r\n") << file;
  }
  EXPECT_EQ(Read("POWERBASIC", "45_Stub_Syntax_Context.md"), stubSyntax);
  EXPECT_EQ(Read("POWERBASIC", "60_Completion_Syntax_Context.md"), "new completion\r\n");
  // Without a display name the preset keeps its own.
  StoreProposal("POWERBASIC", "===DISPLAYNAME===\r\n  \r\n===DORULES===\r\n- a\r\n- b\r\n");
  ASSERT_TRUE(AcceptPresetProposal("POWERBASIC", message_));
  EXPECT_EQ(GetPresetDisplayName("POWERBASIC"), "PB Next");
  // PresetAssistValue has turned the inner CRLF into LF, and the stored document ends with a CRLF
  // of its own.
  EXPECT_EQ(Read("POWERBASIC", "10_Do.md"), "- a\n- b\r\n");
}

TEST_F(PresetAssistTest, AcceptReplacesTheDocumentsWhole) {
  // Second names for the old documents show whether accept replaced them or wrote into them.
  const std::string oldDo = Read("LAZARUS", "10_Do.md");
  const std::string oldCompletion = Read("LAZARUS", "60_Completion_Syntax_Context.md");
  // A hard link is another name for the same file data. Writing into 10_Do.md would show up in
  // held_do.md, whereas putting a new file in its place leaves the linked one with the old text.
  std::filesystem::create_hard_link(sandbox_.folder.File("Presets/Languages/LAZARUS/10_Do.md"),
                                    sandbox_.folder.File("held_do.md"));
  std::filesystem::create_hard_link(sandbox_.folder.File("Presets/Languages/LAZARUS/60_Completion_Syntax_Context.md"),
                                    sandbox_.folder.File("held_completion.md"));
  StoreProposal("LAZARUS", "===DORULES===\r\n- new\r\n===COMPLETIONSYNTAX===\r\nnew completion\r\n");
  ASSERT_TRUE(AcceptPresetProposal("LAZARUS", message_));
  EXPECT_EQ(Read("LAZARUS", "10_Do.md"), "- new\r\n");
  EXPECT_EQ(Read("LAZARUS", "60_Completion_Syntax_Context.md"), "new completion\r\n");
  EXPECT_EQ(sandbox_.folder.Read("held_do.md"), oldDo);
  EXPECT_EQ(sandbox_.folder.Read("held_completion.md"), oldCompletion);
}

TEST_F(PresetAssistTest, AcceptRefusesLineBreaksInSingleLineValues) {
  const std::string config = Read("MINGW64", "preset.cfg");
  for (const char* marker : {"COMPILECOMMAND", "TESTCOMMAND", "DISPLAYNAME", "COMPILEREXEFALLBACK"}) {
    SCOPED_TRACE(marker);
    // preset.cfg holds one Name=value entry per line, so a two-line value would add an entry
    // called Injected. The well-formed DORULES section shows that one bad value stops the whole
    // proposal, documents included.
    StoreProposal("MINGW64", std::string("===") + marker + "===\r\ntrue\r\nInjected=rm -rf ~\r\n===DORULES===\r\nx\r\n");
    EXPECT_FALSE(AcceptPresetProposal("MINGW64", message_));
    EXPECT_EQ(message_, std::string("Preset proposal refused: ") + marker + " must be a single line.");
    EXPECT_EQ(Read("MINGW64", "preset.cfg"), config);
    EXPECT_EQ(Read("MINGW64", "10_Do.md"), DefaultDoRules("MINGW64"));
  }
}

TEST_F(PresetAssistTest, BlankLinesAroundASingleLineValueAreDropped) {
  // Blank lines, also those holding only spaces, are dropped at both ends of the section. In the
  // last case a blank line stands between two commands, so more than one line remains and the
  // value is refused.
  const struct {
    const char* name;
    const char* section;  // the text after "===COMPILECOMMAND===" up to the next marker
    const char* compile;  // empty: refused
  } cases[] = {
      {"blank line after the marker", "\r\n\r\ngcc -o app.exe main.c\r\n", "gcc -o app.exe main.c"},
      {"blank lines on both sides", "\r\n  \r\ngcc main.c\r\n\r\n \r\n", "gcc main.c"},
      {"two lines", "\r\ngcc main.c\r\n\r\nrm -f main.o\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreProposal("MINGW64", std::string("===DISPLAYNAME===\r\n\r\nMinGW Next\r\n===COMPILECOMMAND===") + c.section +
                                 "===DORULES===\r\n\r\n- keep\r\n");
    const bool accepted = AcceptPresetProposal("MINGW64", message_);
    if (std::string(c.compile).empty()) {
      EXPECT_FALSE(accepted);
      EXPECT_EQ(message_, "Preset proposal refused: COMPILECOMMAND must be a single line.");
      continue;
    }
    ASSERT_TRUE(accepted) << message_;
    EXPECT_EQ(PresetValue("MINGW64", "CompileCommand", ""), c.compile);
    EXPECT_EQ(GetPresetDisplayName("MINGW64"), "MinGW Next");
    // The section begins with two line breaks: the first goes with the marker, the second stays as
    // "\n".
    EXPECT_EQ(Read("MINGW64", "10_Do.md"), "\n- keep\r\n");  // documents keep their lines as they are
  }
}

TEST_F(PresetAssistTest, AcceptRefusesAProposalWithoutAnySection) {
  // Accepting clears commands and documents that lack a section, so applying an answer without any
  // would empty most of the preset. It is refused before anything is written.
  const std::string config = Read("MINGW64", "preset.cfg");
  const std::string doRules = Read("MINGW64", "10_Do.md");
  const std::string stubSyntax = Read("MINGW64", "45_Stub_Syntax_Context.md");
  // A provider that ignored the format: prose, a near miss of a marker, a marker name that is not one of ours.
  for (const char* answer : {"Sorry, I cannot help with that preset.", "==DISPLAYNAME==\nMinGW\n",
                             "===SUMMARY===\nAll fine.\n"}) {
    SCOPED_TRACE(answer);
    StoreProposal("MINGW64", answer);
    EXPECT_FALSE(AcceptPresetProposal("MINGW64", message_));
    EXPECT_EQ(message_, "Preset proposal refused: no preset sections were found.");
    EXPECT_EQ(Read("MINGW64", "preset.cfg"), config);
    EXPECT_EQ(Read("MINGW64", "10_Do.md"), doRules);
    EXPECT_EQ(Read("MINGW64", "45_Stub_Syntax_Context.md"), stubSyntax);
  }
  // One section in lower case is enough to accept.
  StoreProposal("MINGW64", "===cleancommand===\nrm -f *.exe\n");
  ASSERT_TRUE(AcceptPresetProposal("MINGW64", message_));
  EXPECT_EQ(PresetValue("MINGW64", "CleanCommand", ""), "rm -f *.exe");
}

}  // namespace
}  // namespace velmaris
