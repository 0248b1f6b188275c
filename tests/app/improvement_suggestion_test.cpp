/*
 * Tests how an improvement prompt is put together and what a suggestion run leaves behind. The
 * first two tests call BuildImprovementSuggestionPrompt directly, once on a project with state
 * flags and once on plain folders of sources. The others call SuggestNextImprovement, which sends
 * the prompt to the provider and stores the outcome in the run folder, and then read those files
 * back. ScriptedAnswers replaces the provider where a test needs a certain answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/improvement_suggestion.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "providers/provider_dispatch.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

/// Answers every provider request with the given function while it lives.
struct ScriptedAnswers {
  explicit ScriptedAnswers(detail::ScriptedProvider provider) { detail::SetScriptedProvider(std::move(provider)); }
  // Clears the script instead of restoring an earlier one, so two of these objects must not
  // overlap: the end of the inner one would also switch off the outer one.
  ~ScriptedAnswers() { detail::SetScriptedProvider({}); }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ImprovementSuggestion, ProjectPromptCarriesTheFlagsAndOnlyApprovedArtefacts) {
  StageProject project;
  // Both texts exist on disk while their approval flags are still 0. The exact comparison below
  // proves that neither gets into the prompt.
  project.Write("10_Definition/12_Approved_Description.txt", "Counts words.");
  project.Write("20_Structure/20_Feature_List.txt", "Count words");
  std::string message;
  const std::string prompt = BuildImprovementSuggestionPrompt(project.Workspace(), message);
  EXPECT_EQ(message, "Improvement prompt prepared.");
  EXPECT_EQ(prompt, "Project folder: " + project.Workspace() +
                        "\r\n\r\nProject: Stage Demo\r\n\r\n=== Current Project Status ===\r\n"
                        "DescriptionApproved:  0\r\nStructureApproved:  0\r\nCodeContextReady:  0\r\n"
                        "StubStructureApproved:  0\r\n\r\n"
                        "=== Task ===\r\nSuggest the single most useful next improvement or feature.\r\n"
                        "Be specific, actionable, and short. Return only the suggestion text.\r\n");

  // The approvals are given through the state file in the project folder, not through
  // CurrentProject(), so the prompt has to pick them up from there.
  project.Write("00_Project_State.cfg", "[Project]\r\nProjectName=Stage Demo\r\nProjectFolder=" + project.Workspace() +
                                            "\r\nDescriptionApproved=1\r\nStructureApproved=1\r\n");
  const std::string approved = BuildImprovementSuggestionPrompt(project.Workspace(), message);
  EXPECT_TRUE(Contains(approved, "DescriptionApproved:  1\r\n")) << approved;
  EXPECT_TRUE(Contains(approved, "=== Approved Definition ===\r\nCounts words.\r\n\r\n")) << approved;
  EXPECT_TRUE(Contains(approved, "=== Features ===\r\nCount words\r\n\r\n")) << approved;
  // The test writes no subsystem list, and the section is then left out rather than shown as a
  // bare heading.
  EXPECT_FALSE(Contains(approved, "=== Subsystems ===")) << approved;
}

TEST(ImprovementSuggestion, PlainFolderListsSourcesAndCutsTheSample) {
  StageProject project;
  const std::string folder = project.folder.File("plain");
  // Longer than the sample limit: of the 5000 characters 3000 are kept, followed by the truncation
  // mark. The file notes.txt below must not be listed, because sources are told apart from other
  // files.
  project.WriteAppFile("plain/Main.bas", std::string(5000, 'x'));
  project.WriteAppFile("plain/util.h", "int f(void);");
  project.WriteAppFile("plain/notes.txt", "not a source");
  std::string message;
  const std::string prompt = BuildImprovementSuggestionPrompt(folder, message);
  EXPECT_TRUE(Contains(prompt, "=== Project Files ===\r\nSource files:\r\nMain.bas\r\nutil.h\r\n\r\n")) << prompt;
  EXPECT_TRUE(
      Contains(prompt, "=== Sample: Main.bas ===\r\n" + std::string(3000, 'x') + "\r\n... (truncated)\r\n\r\n"));

  const std::string empty = project.folder.File("empty");
  project.WriteAppFile("empty/readme.md", "hello");
  const std::string none = BuildImprovementSuggestionPrompt(empty, message);
  EXPECT_TRUE(Contains(none, "Source files:\r\n(no source files found in project root)\r\n")) << none;
  EXPECT_FALSE(Contains(none, "=== Sample:"));

  // A blank folder argument together with a cleared active project leaves no folder to describe.
  // The result is then an empty prompt, with the reason in the message.
  CurrentSettings().ActiveProjectFolder = "";
  EXPECT_EQ(BuildImprovementSuggestionPrompt("  ", message), "");
  EXPECT_EQ(message, "No project folder found.");
}

TEST(ImprovementSuggestion, AnswerAndFailureFilesInTheRunFolder) {
  StageProject project;
  std::string message;
  std::string details;
  // No script is installed at this point, so the wording of the answer is not fixed and the test
  // just requires that the suggestion file is not empty.
  ASSERT_TRUE(SuggestNextImprovement("sugg", message, details)) << message;
  EXPECT_EQ(message, "Improvement suggestion ready.");
  const std::string folder = RunFolderPath("sugg");
  EXPECT_EQ(details, "- SuggestionFile: " + JoinPath(folder, "suggestion.txt"));
  EXPECT_TRUE(Contains(ReadTextFile(JoinPath(folder, "suggestion_prompt.txt")), "=== Task ==="));
  const std::string suggestion = ReadTextFile(JoinPath(folder, "suggestion.txt"));
  EXPECT_FALSE(suggestion.empty());
  EXPECT_EQ(CountStepReports("sugg"), 1);

  // A provider that answers only blanks.
  ScriptedAnswers blanks([](int, std::string_view, std::string_view, std::string& result, std::string&) {
    result = "   \r\n ";
    return 0;
  });
  // An answer of nothing but blanks still counts as success. The file then gets a fixed sentence,
  // so a reader of suggestion.txt does not find it blank.
  ASSERT_TRUE(SuggestNextImprovement("blank", message, details));
  EXPECT_EQ(ReadTextFile(JoinPath(RunFolderPath("blank"), "suggestion.txt")),
            "Describe the next improvement manually.");
}

TEST(ImprovementSuggestion, FailedRequestLeavesTheErrorFile) {
  StageProject project;
  // The non-zero return value is what marks the request as failed. The error text must arrive
  // twice: after a prefix in the message, and unchanged in suggestion_error.txt.
  ScriptedAnswers failing([](int, std::string_view, std::string_view, std::string& result, std::string& error) {
    result.clear();
    error = "Connection refused.";
    return 7;
  });
  std::string message;
  std::string details;
  EXPECT_FALSE(SuggestNextImprovement("failed", message, details));
  EXPECT_EQ(message, "AI suggestion failed: Connection refused.");
  EXPECT_EQ(ReadTextFile(JoinPath(RunFolderPath("failed"), "suggestion_error.txt")), "Connection refused.");
  EXPECT_FALSE(FileExists(JoinPath(RunFolderPath("failed"), "suggestion.txt")));
}

}  // namespace
}  // namespace velmaris
