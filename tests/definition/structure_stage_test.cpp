/*
 * Covers the stage that turns an approved description into the five structure lists, together with
 * the text helpers it relies on. The lists come either straight from labels in the description or
 * from a provider's answer split into marked sections, then cleaned line by line. The tests
 * replace the provider with canned or scripted answers and read back the written files, the logs
 * and the message. The scripted provider is global state, so a test that installs one must remove
 * it again before its captured variables go away. The last tests call the cleaning helpers and the
 * prompt builder directly, without running the stage.
 */
#include "definition/structure_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "providers/provider_dispatch.h"
#include "providers/tagged_sections.h"
#include "providers/test_provider.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kApproved = "10_Definition/12_Approved_Description.txt";

// Follows the whole provider path for a MinGW64 project: answer, cleaned lists, both logs and the
// code context. The second sentence of the message belongs to the expected runs written after the
// lists; projects without a profile, further down, get only the first sentence.
TEST(GenerateStructure, TestProviderAnswerBecomesTheFiveLists) {
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  project.Write(kApproved, "A tool that converts numbers between bases.");
  std::string message;
  ASSERT_TRUE(GenerateStructure(message, ""));
  EXPECT_EQ(message, "Structure files generated with Test Provider. Expected runs written with Test Provider.");
  EXPECT_EQ(project.Read("20_Structure/20_Feature_List.txt"), "Core productive behavior\r\n");
  EXPECT_EQ(project.Read("20_Structure/21_Process_Flow.txt"), "Parse input\r\nValidate state\r\nExecute operation\r\n");
  EXPECT_EQ(project.Read("20_Structure/22_Subsystems.txt"), "Core engine\r\nDiagnostics\r\n");
  EXPECT_EQ(project.Read("20_Structure/23_Commands.txt"), "--self-test\r\n--help\r\n");
  EXPECT_EQ(project.Read("20_Structure/24_Languages.txt"), "MinGW64\r\n");
  // The logs are searched for a fragment instead of compared whole, since the normalization entry
  // continues with text that varies after "at".
  EXPECT_NE(project.Read("90_Logs/structure.log").find("Structure files generated with Test Provider."), std::string::npos);
  EXPECT_NE(project.Read("90_Logs/structure_normalization.log").find("Normalized structure output at "),
            std::string::npos);
  EXPECT_TRUE(project.Exists("25_CodeContext/25_00_Project_Code_Context.md"));
}

// A refusal or an answer with none of the lists is asked again once and then stops the stage by name; it never
// becomes the default lists. Lists an answer leaves out are filled from their defaults, and the message says so.
TEST(GenerateStructure, ARefusalOrAnUnreadableAnswerIsAskedAgainThenStopsByName) {
  const std::string good =
      "===FEATURES===\nAdd numbers\n===FLOW===\nRead\n===SUBSYSTEMS===\nCore\n===COMMANDS===\n--self-test\n"
      "===LANGUAGES===\nMinGW64\n";
  // A single entry in answers stands for a provider that keeps giving the same reply. The messages
  // for the stopped cases end at "Raw answer: " because the path after it depends on the temporary
  // workspace and is appended in the loop.
  const struct {
    const char* name;
    std::vector<std::string> answers;
    const char* message;  // the message, or its start when it names the raw answer file
    const char* commands;  // 23_Commands.txt afterwards; empty when no list may be written
  } cases[] = {
      {"refusal, then an answer", {"I can't help with that.", good}, "Structure files generated with Test Provider.",
       "--self-test\r\n"},
      {"refusal twice", {"I can't help with that."},
       "Structure generation failed, so no lists were written. The structure provider refused the request: \"I "
       "can't help with that.\". Raw answer: ",
       ""},
      {"no section twice", {"Here are the lists you asked for."},
       "Structure generation failed: the answer has none of the sections FEATURES, FLOW, SUBSYSTEMS and COMMANDS, so "
       "no lists were written. First line: \"Here are the lists you asked for.\". Raw answer: ",
       ""},
      {"some sections", {"===FEATURES===\nAdd numbers\n===COMMANDS===\n--sum\n"},
       "Structure files generated with Test Provider. The answer left out FLOW, SUBSYSTEMS and LANGUAGES; their "
       "default items were written.",
       "--sum\r\n"},
  };
  for (const auto& c : cases) {
    StageProject project;
    project.SetProfile("MinGW64", "MINGW64", "");
    project.Write(kApproved, "A tool that adds numbers.");
    std::vector<std::string> prompts;
    // The lambda holds references to prompts and c, which live only for this pass of the loop. A
    // refusal is returned with code 0 like any other answer, so the stage has to recognise it from
    // its text.
    detail::SetScriptedProvider([&](int, std::string_view prompt, std::string_view, std::string& result, std::string&) {
      // The expected runs that follow a written structure are the test provider's.
      if (prompt.find("Write the expected runs") != std::string_view::npos) {
        result = FixtureProviderAnswer(prompt);
        return 0;
      }
      prompts.emplace_back(prompt);
      // The prompt is stored first, so the index is never negative. The last answer repeats: with
      // one answer the second call gives min(2, 1) - 1 = 0, with two it gives min(2, 2) - 1 = 1.
      result = c.answers[std::min(prompts.size(), c.answers.size()) - 1];
      return 0;
    });
    std::string message;
    const bool written = GenerateStructure(message, "");
    // Removed before the expectations, while everything the lambda refers to still exists.
    detail::SetScriptedProvider({});
    // An empty commands field marks the cases in which the stage must stop.
    EXPECT_EQ(written, std::string(c.commands) != "") << c.name;
    const std::string file = project.Workspace() + "/20_Structure/structure_answer.refused.txt";
    if (written) {
      EXPECT_EQ(message, c.message + std::string(" Expected runs written with Test Provider.")) << c.name;
    } else {
      EXPECT_EQ(message, c.message + file + ".") << c.name;
      // The file keeps the final reply, not the first, with a line break added, so the user can
      // read what the message quotes.
      EXPECT_EQ(project.Read("20_Structure/structure_answer.refused.txt"), c.answers.back() + "\r\n") << c.name;
    }
    // One answer without written lists means it was asked twice: 2 prompts. The case with some
    // sections has one answer and is written, so it needs 1; a refusal followed by a good answer
    // needs 2. A third attempt would fail here.
    EXPECT_EQ(prompts.size(), c.answers.size() == 1 && !written ? 2u : c.answers.size()) << c.name;
    // The existence test comes first so that a stopped stage counts as an empty string, which is
    // what the stopped cases expect.
    EXPECT_EQ(project.Exists("20_Structure/23_Commands.txt") ? project.Read("20_Structure/23_Commands.txt") : "",
              c.commands)
        << c.name;
  }
}

// A COMMANDS section of comments only is an empty list; a missing one gets the fallback items under a note that
// the definition names none of them, so no reader takes them for the program's commands.
TEST(GenerateStructure, CommentOnlyCommandsAreEmptyAndFallbackCommandsAreMarked) {
  // An empty list is stored as a lone line break, so "\r\n" means a list that was deliberately
  // empty, while "" in named means nothing is left once the fallback items are taken out. In the
  // last case --help stays, because no note declares it a fallback item.
  const struct {
    const char* name;
    const char* answer;
    const char* commands;
    const char* named;  // the list without its fallback items
  } cases[] = {
      {"comments only", "===FEATURES===\nAdd\n===COMMANDS===\n# none: the tool takes no command\n; still none\n", "\r\n",
       "\r\n"},
      {"no section", "===FEATURES===\nAdd\n===FLOW===\nRead\n",
       "# Written by default, not named by the definition: --help, --version\r\n--help\r\n--version\r\n", ""},
      {"blank section", "===FEATURES===\nAdd\n===COMMANDS===\n  \n===LANGUAGES===\nPowerBASIC\n",
       "# Written by default, not named by the definition: --help, --version\r\n--help\r\n--version\r\n", ""},
      {"named commands", "===FEATURES===\nAdd\n===COMMANDS===\n- --sum\n--help\n", "--sum\r\n--help\r\n",
       "--sum\r\n--help\r\n"},
  };
  for (const auto& c : cases) {
    StageProject project;
    project.Write(kApproved, "A tool that adds numbers.");
    // Every prompt receives the same text, whatever it asks.
    detail::SetScriptedProvider([&](int, std::string_view, std::string_view, std::string& result, std::string&) {
      result = c.answer;
      return 0;
    });
    std::string message;
    EXPECT_TRUE(GenerateStructure(message, "")) << c.name << ": " << message;
    detail::SetScriptedProvider({});
    const std::string commands = project.Read("20_Structure/23_Commands.txt");
    EXPECT_EQ(commands, c.commands) << c.name;
    // Works on the file's text alone: the note line lists which items are defaults, and those are
    // removed along with it. Changing the note's wording in the stage would break this reading.
    EXPECT_EQ(WithoutFallbackCommands(commands), c.named) << c.name;
    // Only a section left out or left blank is named as left out.
    EXPECT_EQ(message.find("COMMANDS") != std::string::npos,
              std::string(c.named).empty() && std::string(c.commands) != "\r\n")
        << c.name << ": " << message;
  }
  // A list that a later step added to keeps those items: only the ones the note names are fallback items.
  EXPECT_EQ(WithoutFallbackCommands("# Written by default, not named by the definition: --help, --version\r\n--help\r\n"
                                    "--version\r\nlink COFF objects into PE32 output\r\n"),
            "link COFF objects into PE32 output\r\n");
}

// All four labels are present and short, so the lists are taken from the description. The values
// are trimmed on the way: the feature ends at its comma, and the backticks, quotes and closing
// full stops disappear. No label gives the language; it comes from the project, here PowerBASIC by
// default.
TEST(GenerateStructure, ExplicitLabelsNeedNoProvider) {
  StageProject project;
  project.UseTestProviders(false);  // a provider call would fail
  project.Write(kApproved,
                "Feature: Convert numbers, quickly and safely\r\nFlow: `Read the input`\r\n"
                "Subsystem: \"Converter\".\r\nCommand: --convert.\r\n");
  std::string message;
  ASSERT_TRUE(GenerateStructure(message, ""));
  EXPECT_EQ(message, "Structure files generated from explicit approved labels.");
  EXPECT_EQ(project.Read("20_Structure/20_Feature_List.txt"), "Convert numbers\r\n");
  EXPECT_EQ(project.Read("20_Structure/21_Process_Flow.txt"), "Read the input\r\n");
  EXPECT_EQ(project.Read("20_Structure/22_Subsystems.txt"), "Converter\r\n");
  EXPECT_EQ(project.Read("20_Structure/23_Commands.txt"), "--convert\r\n");
  EXPECT_EQ(project.Read("20_Structure/24_Languages.txt"), "PowerBASIC\r\n");
  // The normalization log belongs to the provider path, so its absence confirms that path was not
  // taken.
  EXPECT_FALSE(project.Exists("90_Logs/structure_normalization.log"));
  EXPECT_TRUE(project.Exists("25_CodeContext/25_00_Project_Code_Context.md"));
}

// One unusable label is enough to give up the shortcut for all four. The first text has no Command
// label; the second has one whose value is 81 characters long. Both must end with the provider's
// message instead of a mixture of the two sources.
TEST(GenerateStructure, MissingOrOverlongLabelTakesTheProviderPath) {
  StageProject project;
  const std::string longValue(81, 'x');
  // The first element is spelled as std::string because a braced list in a range-for needs a
  // single element type; the second already is one through the concatenation.
  for (const std::string& approved :
       {std::string("Feature: A\nFlow: B\nSubsystem: C\n"), "Feature: A\nFlow: B\nSubsystem: C\nCommand: " + longValue}) {
    project.Write(kApproved, approved);
    std::string message;
    ASSERT_TRUE(GenerateStructure(message, ""));
    EXPECT_EQ(message, "Structure files generated with Test Provider.");
  }
}

// Two stops in order: without an approved description no provider is consulted, and with one the
// missing key ends the stage. In the second case neither the lists nor the code context may
// appear, so a failure leaves nothing that later steps could take for a result.
TEST(GenerateStructure, RefusesWithoutApprovedDescriptionOrText) {
  StageProject project;
  std::string message;
  EXPECT_FALSE(GenerateStructure(message, ""));
  EXPECT_EQ(message, "Approve the description first.");

  project.Write(kApproved, "A converter.");
  // With the test providers off, the call goes to the configured provider, which has no key here.
  project.UseTestProviders(false);
  EXPECT_FALSE(GenerateStructure(message, ""));
  EXPECT_EQ(message,
            "Structure generation failed. Agnes AI API key is required. Set AGNES_API_KEY or enter it in Settings.");
  EXPECT_FALSE(project.Exists("20_Structure/20_Feature_List.txt"));
  EXPECT_FALSE(project.Exists("25_CodeContext/25_00_Project_Code_Context.md"));
}

// The PE32_LINKER profile appends its items after the provider's own and never replaces them: the
// first feature, the first two subsystems and the first two commands are the same as in the plain
// MinGW64 run. The log records that the addition took place and why.
TEST(GenerateStructure, Pe32LinkerProjectGetsTheLinkerItemsAddedBelow) {
  StageProject project;
  project.SetProfile("MinGW32", "MINGW32", "PE32_LINKER");
  project.Write(kApproved, "A linker.");
  std::string message;
  ASSERT_TRUE(GenerateStructure(message, ""));
  EXPECT_EQ(project.Read("20_Structure/20_Feature_List.txt"),
            "Core productive behavior\r\nCOFF object input handling scaffold\r\n"
            "COFF archive and .lib library handling scaffold\r\n");
  EXPECT_EQ(project.Read("20_Structure/22_Subsystems.txt"),
            "Core engine\r\nDiagnostics\r\nCOFF reader\r\nArchive reader\r\nSymbol table\r\n"
            "Layout and relocation planner\r\nImport export manager\r\nPE writer diagnostics\r\n");
  EXPECT_EQ(project.Read("20_Structure/23_Commands.txt"),
            "--self-test\r\n--help\r\nlink COFF objects into PE32 output\r\nlink COFF archives and report "
            "diagnostics\r\n");
  EXPECT_NE(project.Read("90_Logs/structure_normalization.log")
                .find("Applied PE32_LINKER scaffold reinforcement: Structure does not yet reflect enough PE32"),
            std::string::npos);
}

// Markers are peeled off repeatedly, so "- 1. Parser" loses its bullet and then its number, and
// two labels in a row both go. A bullet needs a blank after it, and a number needs a full stop or
// bracket, which is why "-dash" and "12 monkeys" survive. Comments, code fences and a bare "2024."
// come out empty.
TEST(CleanStructureItem, StripsBulletsNumbersAndLabels) {
  struct ItemCase {
    const char* line;
    const char* item;
  };
  const ItemCase cases[] = {
      {"- 1. Parser", "Parser"},
      {"  3) Writer  \r", "Writer"},
      {"* FEATURES: Lexer", "Lexer"},
      {"features:   flow: Both labels", "Both labels"},
      {"# comment", ""},
      {"; comment", ""},
      {"```", ""},
      {"```text", ""},
      {"   ", ""},
      {"12 monkeys", "12 monkeys"},
      {"-dash without blank", "-dash without blank"},
      {"2024.", ""},
  };
  for (const ItemCase& c : cases) {
    EXPECT_EQ(CleanStructureItem(c.line), c.item) << c.line;
  }
}

// Three results must stay distinct: items are joined with CRLF and no final break, comments alone
// give an empty string, and only a section of nothing but whitespace takes the fallback. Treating
// comments as blank would put default commands into a list the answer meant to leave empty.
TEST(CleanStructureSection, UsesTheFallbackOnlyForABlankSection) {
  EXPECT_EQ(CleanStructureSection("- A\n\n2. B\n===X===\n", "fallback"), "A\r\nB");
  EXPECT_EQ(CleanStructureSection("# only\n; comments", "fallback"), "");
  EXPECT_EQ(CleanStructureSection("  \r\n ", "--help\r\n--version"), "--help\r\n--version");
  // A reply without a COMMANDS section.
  const std::string reply = "===FEATURES===\nCore\n===FLOW===\nRun";
  EXPECT_EQ(CleanStructureSection(ExtractMarkerSection(reply, "COMMANDS"), "--help\r\n--version"),
            "--help\r\n--version");
}

// The label is found without regard to case, and the value stops at the first comma, semicolon or
// line end. Quotes, bullets, numbers and a closing full stop are then removed, so "- 1. Engine"
// gives "Engine". An absent label gives an empty string.
TEST(ExtractLabelledValue, CleansTheValueAfterTheLabel) {
  struct LabelCase {
    const char* text;
    const char* label;
    const char* value;
  };
  const LabelCase cases[] = {
      {"Feature: Parse numbers, and more", "Feature:", "Parse numbers"},
      {"FEATURE:   `Quoted`", "feature:", "Quoted"},
      {"Flow: \" ' Read input\". ", "Flow:", "Read input"},
      {"Command: --run;--stop", "Command:", "--run"},
      {"Subsystem: Engine.\r\nCommand: x", "Subsystem:", "Engine"},
      {"Subsystem: - 1. Engine", "Subsystem:", "Engine"},
      {"No label here", "Feature:", ""},
  };
  for (const LabelCase& c : cases) {
    EXPECT_EQ(ExtractLabelledValue(c.text, c.label), c.value) << c.text;
  }
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

// The section markers in the prompt are the ones the answer is later split by, so a change to one
// needs the same change in the other. The language constraint follows the profile, and the rework
// guidance sits between the constraints and the approved text.
TEST(BuildStructurePrompt, HasTheFixedHeadAndTheProjectsConstraints) {
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  const std::string prompt = detail::BuildStructurePrompt("APPROVED", "More detail.");
  // The sentence has 97 characters and its CRLF adds 2, hence 99; this pins the very start of the
  // prompt.
  EXPECT_EQ(prompt.substr(0, 99),
            "Based on the approved project description below, produce exactly these sections and nothing else.\r\n");
  EXPECT_NE(prompt.find("\r\nExact output contract:\r\n===FEATURES===\r\nFeature item line\r\n===FLOW===\r\n"
                        "Flow step line\r\n===SUBSYSTEMS===\r\nSubsystem item line\r\n===COMMANDS===\r\n"
                        "Command or operation item line\r\n===LANGUAGES===\r\nImplementation language item line"
                        "\r\n\r\nProject constraints:\r\n- The primary implementation language must be MinGW64.\r\n"
                        "- The LANGUAGES section must include MinGW64 as the first bullet.\r\n\r\n"
                        "Board rework guidance:\r\nMore detail.\r\n\r\nAPPROVED"),
            std::string::npos);
  // The profile names no project type, so nothing about the linker may slip into the prompt.
  EXPECT_EQ(prompt.find("PE32_LINKER"), std::string::npos);
  // Ten characters are the CRLF plus the eight of "APPROVED", proving that nothing follows the
  // description.
  EXPECT_EQ(prompt.substr(prompt.size() - 10), "\r\nAPPROVED");
}

}  // namespace
}  // namespace velmaris
