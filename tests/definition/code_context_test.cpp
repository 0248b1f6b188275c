/*
 * Tests how language presets become the code context documents of a project. The list written by
 * Languages() decides which entries are handled and gives them ordinals, which number the files
 * and snapshot folders. EnsureProjectCodeContext fills in missing documents, ApplyLanguagePresets
 * copies presets into snapshots and composes documents from them, and the preview and accept pair
 * renews them in two steps. The project is found through the state behind CurrentProject(), which
 * SetUp fills. Tests that apply built-in presets seed them first.
 */
#include "definition/code_context.h"

#include <gtest/gtest.h>

#include <string>

#include "definition/builtin_presets.h"
#include "definition/preset_store.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

class CodeContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace_ = sandbox_.MakeProject("Demo_001");
    // The tested code takes the folder from this shared state and not as an argument. Two tests
    // blank it themselves to reach the refusals for a missing project.
    CurrentProject().ProjectFolder = workspace_;
  }

  void Languages(std::string_view text) { sandbox_.folder.Write(Rel("20_Structure/24_Languages.txt"), text); }
  static std::string Rel(std::string_view path) { return "Demo_001/.Velmaris/" + std::string(path); }
  std::string Read(std::string_view path) const { return sandbox_.folder.Read(Rel(path)); }
  bool Exists(std::string_view path) const {
    return GetPathKind(sandbox_.folder.File(Rel(path))) != PathKind::Missing;
  }

  WorkspaceSandbox sandbox_;
  std::string workspace_;
  std::string message_;
};

TEST_F(CodeContextTest, PathsNumberLanguagesAndSnapshots) {
  struct Case {
    const char* language;
    int32_t ordinal;
    const char* contextFile;
    const char* snapshotFolder;
  };
  // The context file takes the last digit of the ordinal followed by 0: 9 gives 25_90, 10 gives
  // 25_00, 12 gives 25_20. The snapshot folder takes the last two digits, so 100 gives 00. The
  // names are formed separately: " c99 " is trimmed and becomes C in the file but C99 in the
  // folder. "../../etc" shrinks to Etc, so neither its dots nor its slashes reach the path.
  const Case cases[] = {
      {"PowerBASIC", 1, "25_10_PowerBASIC_Code_Context.md", "01_Powerbasic"},
      {" c99 ", 2, "25_20_C_Code_Context.md", "02_C99"},
      {"MinGW32", 9, "25_90_Mingw32_Code_Context.md", "09_Mingw32"},
      {"MinGW32", 10, "25_00_Mingw32_Code_Context.md", "10_Mingw32"},
      {"Lazarus", 11, "25_10_Lazarus_Code_Context.md", "11_Lazarus"},
      {"MinGW32", 12, "25_20_Mingw32_Code_Context.md", "12_Mingw32"},
      {"MinGW32", 100, "25_00_Mingw32_Code_Context.md", "00_Mingw32"},
      {"../../etc", 1, "25_10_Etc_Code_Context.md", "01_Etc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contextFile);
    EXPECT_EQ(LanguageCodeContextPath(c.language, c.ordinal), workspace_ + "/25_CodeContext/" + c.contextFile);
    EXPECT_EQ(PresetSnapshotFolder(c.language, c.ordinal), workspace_ + "/25_CodeContext/Presets/" + c.snapshotFolder);
  }
  EXPECT_EQ(PresetLocalNotesPath("MinGW32", 2), workspace_ + "/25_CodeContext/Presets/02_Mingw32/50_Project_Local_Notes.md");
}

TEST_F(CodeContextTest, ComposesTheDocumentsInOrder) {
  const std::string folder = sandbox_.folder.File("pack");
  sandbox_.folder.Write("pack/preset.cfg", "[Preset]\r\nPresetKey=my lang\r\nCompileCommand=make\r\n");
  // Listed in the order of composition, which is not that of the numbers: the base text comes
  // before the Do rules. Each file holds its own name in brackets, so the expected text shows
  // where it lands. Its "\n" is trimmed before the parts are joined with a blank line.
  const char* files[] = {"20_Code_Context_Base.md", "10_Do.md", "11_DoNot.md", "30_Compiler_Runtime_Notes.md",
                         "40_AI_Prompt_Notes.md", "45_Stub_Syntax_Context.md", "60_Completion_Syntax_Context.md"};
  for (const char* file : files) sandbox_.folder.Write(std::string("pack/") + file, std::string("<") + file + ">\n");
  // The key "my lang" appears as MY_LANG, and settings absent from preset.cfg still get their
  // line, with nothing after the colon.
  const std::string head =
      "# Title Code Context\r\n\r\n## Preset Identity\r\n- Language: Lang\r\n- Preset: MY_LANG\r\n\r\n"
      "## Compiler Paths\r\n- Compiler token: \r\n- Compiler fallback: \r\n- Work token: \r\n- Work fallback: \r\n\r\n"
      "## Build Commands\r\n- Compile: make\r\n- Rebuild: \r\n- Clean: \r\n- Test: \r\n- Output pattern: \r\n\r\n"
      "<20_Code_Context_Base.md>\r\n\r\n<10_Do.md>\r\n\r\n<11_DoNot.md>\r\n\r\n<30_Compiler_Runtime_Notes.md>\r\n\r\n"
      "<40_AI_Prompt_Notes.md>\r\n\r\n## Part I - Stub Syntax Context\r\n<45_Stub_Syntax_Context.md>\r\n\r\n"
      "## Part II - Completion Syntax Context\r\n<60_Completion_Syntax_Context.md>";
  // The last argument asks for the local notes, but that file does not exist yet, and the text
  // then shows no gap or heading for it. Once written, the notes appear with true alone, whereas
  // the samples appear either way.
  EXPECT_EQ(ComposeLanguageCodeContext(folder, "Title", "Lang", true), head);

  sandbox_.folder.Write("pack/70_Samples.md", "sample");
  sandbox_.folder.Write("pack/50_Project_Local_Notes.md", "notes");
  EXPECT_EQ(ComposeLanguageCodeContext(folder, "Title", "Lang", false),
            head + "\r\n\r\n## Part III - Reference Samples\r\nsample");
  EXPECT_EQ(ComposeLanguageCodeContext(folder, "Title", "Lang", true),
            head + "\r\n\r\n## Part III - Reference Samples\r\nsample\r\n\r\nnotes");
  // Without a PresetKey the title names the preset.
  sandbox_.folder.Write("pack/preset.cfg", "[Preset]\r\n");
  EXPECT_NE(ComposeLanguageCodeContext(folder, "Other Title", "Lang", false).find("- Preset: OTHER_TITLE\r\n"),
            std::string::npos);
}

TEST_F(CodeContextTest, RefreshWritesOnlyMissingDocuments) {
  CurrentProject().ProjectFolder = "";
  EXPECT_FALSE(EnsureProjectCodeContext());
  CurrentProject().ProjectFolder = workspace_;

  // Bullets are optional and the blank line takes no number, so Cobol is third and its file is
  // 25_30. It has no preset of its own and gets the Generic text.
  Languages("- PowerBASIC\r\n\r\n- MinGW32\r\nCobol\r\n");
  ASSERT_TRUE(EnsureProjectCodeContext());
  EXPECT_EQ(Read("25_CodeContext/25_00_Project_Code_Context.md"), DefaultProjectCodeContext());
  EXPECT_EQ(Read("25_CodeContext/25_10_PowerBASIC_Code_Context.md"), LanguageCodeContextText("PowerBASIC"));
  EXPECT_EQ(LineAt(Read("25_CodeContext/25_20_Mingw32_Code_Context.md"), 1), "# MinGW32 Code Context");
  EXPECT_EQ(Read("25_CodeContext/25_30_Cobol_Code_Context.md"), LanguageCodeContextText("Cobol"));
  EXPECT_EQ(LineAt(LanguageCodeContextText("Cobol"), 1), "# Generic Code Context");

  sandbox_.folder.Write(Rel("25_CodeContext/25_10_PowerBASIC_Code_Context.md"), "edited");
  ASSERT_TRUE(EnsureProjectCodeContext());
  EXPECT_EQ(Read("25_CodeContext/25_10_PowerBASIC_Code_Context.md"), "edited");
}

TEST_F(CodeContextTest, ApplyCopiesSnapshotsAndKeepsLocalFiles) {
  EnsureBuiltInLanguagePresets();
  Languages("- PowerBASIC\r\n- MinGW32\r\n");
  ASSERT_TRUE(ApplyLanguagePresets(message_)) << message_;
  EXPECT_EQ(message_, "Applied presets for 2 language entries.");
  EXPECT_EQ(Read("25_CodeContext/Presets/01_Powerbasic/10_Do.md"), DefaultDoRules("POWERBASIC"));
  EXPECT_EQ(Read("25_CodeContext/Presets/02_Mingw32/50_Project_Local_Notes.md"),
            "# Project Local Notes\r\n\r\n- Add project-specific preset adjustments here.\r\n");
  const std::string config = Read("25_CodeContext/Presets/02_Mingw32/snapshot.cfg");
  // Compares up to LastAppliedStamp, which keeps the stamp's value out of the expectation. Were
  // that key absent, find would return npos and substr the whole text.
  EXPECT_EQ(config.substr(0, config.find("LastAppliedStamp=")),
            "[Snapshot]\r\nLanguageName=MinGW32\r\nOrdinalIndex=2\r\nPresetKey=MINGW32\r\n"
            "PresetDisplayName=MinGW32\r\n");
  const std::string mingw = Read("25_CodeContext/25_20_Mingw32_Code_Context.md");
  EXPECT_EQ(LineAt(mingw, 1), "# MinGW32 Code Context");
  EXPECT_NE(mingw.find("- Add project-specific preset adjustments here."), std::string::npos);
  EXPECT_TRUE(Exists("25_CodeContext/25_10_PowerBASIC_Code_Context.md"));

  // Edited notes and samples of the project's own survive a second apply; blank notes get the default back.
  sandbox_.folder.Write(Rel("25_CodeContext/Presets/01_Powerbasic/50_Project_Local_Notes.md"), "# Mine\r\n");
  sandbox_.folder.Write(Rel("25_CodeContext/Presets/01_Powerbasic/70_Samples.md"), "SUB Sample");
  sandbox_.folder.Write(Rel("25_CodeContext/Presets/02_Mingw32/50_Project_Local_Notes.md"), "   ");
  ASSERT_TRUE(ApplyLanguagePresets(message_)) << message_;
  // The notes are carried over with their trailing line break trimmed: "# Mine\r\n" goes in, "#
  // Mine" comes out.
  EXPECT_EQ(Read("25_CodeContext/Presets/01_Powerbasic/50_Project_Local_Notes.md"), "# Mine");
  EXPECT_EQ(Read("25_CodeContext/Presets/01_Powerbasic/70_Samples.md"), "SUB Sample");
  EXPECT_NE(Read("25_CodeContext/25_10_PowerBASIC_Code_Context.md").find("## Part III - Reference Samples\r\nSUB Sample"),
            std::string::npos);
  EXPECT_NE(Read("25_CodeContext/Presets/02_Mingw32/50_Project_Local_Notes.md").find("- Add project-specific"),
            std::string::npos);
}

TEST_F(CodeContextTest, ApplyRefusals) {
  EnsureBuiltInLanguagePresets();
  struct Case {
    const char* primary;
    const char* languages;
    const char* message;
  };
  // In a MinGW32 project an entry that resolves to POWERBASIC is taken for a fallback, even when
  // the list names PowerBASIC itself. Cobol alone matches no preset and leaves no entries, and
  // that is reported rather than the mismatch with the primary language.
  const Case cases[] = {
      {"MinGW32", "- PowerBASIC\r\n- MinGW32\r\n",
       "24_Languages.txt does not start with the primary project language MinGW32."},
      {"MinGW32", "- MinGW32\r\n- PowerBASIC\r\n",
       "Preset resolution unexpectedly fell back to POWERBASIC for the non-PowerBASIC project language PowerBASIC."},
      {"PowerBASIC", "Cobol\r\n\r\n", "No languages were found to apply presets."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    WriteProjectProfile(workspace_, c.primary, c.primary, "");
    Languages(c.languages);
    EXPECT_FALSE(ApplyLanguagePresets(message_));
    EXPECT_EQ(message_, c.message);
  }
  CurrentProject().ProjectFolder = "";
  for (auto* operation : {&ApplyLanguagePresets, &PreviewPresetReapply, &AcceptPresetReapply}) {
    EXPECT_FALSE(operation(message_));
    EXPECT_EQ(message_, "No active project is loaded.");
  }
}

TEST_F(CodeContextTest, UnknownLanguageTakesNoOrdinalInApply) {
  EnsureBuiltInLanguagePresets();
  // Cobol is skipped without using up a number, so MinGW64 gets 02. EnsureProjectCodeContext
  // counts differently: there Cobol takes a number of its own.
  Languages("- PowerBASIC\r\n- Cobol\r\n- MinGW64\r\n");
  ASSERT_TRUE(ApplyLanguagePresets(message_)) << message_;
  EXPECT_EQ(message_, "Applied presets for 2 language entries.");
  EXPECT_TRUE(Exists("25_CodeContext/Presets/02_Mingw64/preset.cfg"));
}

TEST_F(CodeContextTest, FailedApplyLeavesTheOldSnapshot) {
  EnsureBuiltInLanguagePresets();
  Languages("- PowerBASIC\r\n");
  ASSERT_TRUE(ApplyLanguagePresets(message_));
  sandbox_.folder.Write(Rel("25_CodeContext/Presets/01_Powerbasic/50_Project_Local_Notes.md"), "# Mine\r\n");

  EXPECT_FALSE(ApplyPresetToProject("PowerBASIC", 1, "NO_SUCH", message_));
  EXPECT_EQ(message_, "Preset source folder is missing for NO_SUCH.");
  // One document makes the source folder exist without being complete, which gets past the first
  // refusal and into the second. The key is given as "half": the folder is found as HALF and the
  // message shows Half.
  sandbox_.folder.Write("Presets/Languages/HALF/10_Do.md", "x");
  EXPECT_FALSE(ApplyPresetToProject("PowerBASIC", 1, "half", message_));
  EXPECT_EQ(message_, "Preset snapshot is incomplete for Half.");
  // The trailing CRLF is still there. A completed apply would have trimmed it, so the notes were
  // left alone and not rewritten.
  EXPECT_EQ(Read("25_CodeContext/Presets/01_Powerbasic/50_Project_Local_Notes.md"), "# Mine\r\n");
  EXPECT_TRUE(Exists("25_CodeContext/Presets/01_Powerbasic/preset.cfg"));
  // An exact match of the listing, so a half-built folder left beside the old snapshot would fail
  // it.
  EXPECT_EQ(ListSubfolders(PresetSnapshotsRoot()), "01_Powerbasic");
}

TEST_F(CodeContextTest, PreviewAndAcceptReapply) {
  EnsureBuiltInLanguagePresets();
  Languages("- PowerBASIC\r\n- MinGW32\r\n");
  ASSERT_TRUE(ApplyLanguagePresets(message_));
  EXPECT_FALSE(AcceptPresetReapply(message_));
  EXPECT_EQ(message_, "No pending re-apply previews were found.");

  sandbox_.folder.Write(Rel("25_CodeContext/Presets/02_Mingw32/50_Project_Local_Notes.md"), "# Keep me\r\n");
  sandbox_.folder.Write("Presets/Languages/MINGW32/10_Do.md", "# Default Do\r\n\r\n- Global change.\r\n");
  ASSERT_TRUE(PreviewPresetReapply(message_));
  // Both entries count although only the MINGW32 preset was changed: previews are not limited to
  // presets that differ from their snapshot.
  EXPECT_EQ(message_, "Created re-apply preview for 2 language entries.");
  const std::string preview = Read("25_CodeContext/Presets/02_Mingw32/91_Reapply_Proposal.md");
  EXPECT_EQ(preview.substr(0, preview.find("# MinGW32 Code Context")),
            "# Re-Apply Global Preset Preview\r\n\r\n- Language: MinGW32\r\n- Global Preset: MinGW32\r\n"
            "- Local snapshot notes will be preserved on accept.\r\n\r\n");
  // Thirteen characters are two CRLFs and the nine of "# Keep me". The local notes close the
  // preview, without their own line break.
  EXPECT_EQ(preview.substr(preview.size() - 13), "\r\n\r\n# Keep me");
  EXPECT_NE(preview.find("- Global change."), std::string::npos);

  ASSERT_TRUE(AcceptPresetReapply(message_));
  EXPECT_EQ(message_, "Accepted re-apply for 2 language entries.");
  EXPECT_FALSE(Exists("25_CodeContext/Presets/02_Mingw32/91_Reapply_Proposal.md"));
  EXPECT_EQ(Read("25_CodeContext/Presets/02_Mingw32/50_Project_Local_Notes.md"), "# Keep me");
  // Accepting renews the composed document as well as the snapshot, and it uses up the proposal
  // file.
  EXPECT_NE(Read("25_CodeContext/25_20_Mingw32_Code_Context.md").find("- Global change."), std::string::npos);
}

}  // namespace
}  // namespace velmaris
