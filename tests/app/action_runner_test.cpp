/*
 * Drives CliRunAction with stage and action pairs on a temporary project and checks the exit code,
 * message and details that come back. The tests follow a key from matching, through the refusal on
 * a damaged stub registry, to its handler and the guard that turns exceptions into exit code 3.
 * The StageProject is created before the first dispatch, and the expected messages take their
 * paths from its workspace. The codes seen here are 0 for success, 2 for an unknown key, 3 for a
 * failed precondition and 7 when there is nothing to work on.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/action_input.h"
#include "app/action_runner.h"
#include "app/action_test_support.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

// The seven options after stage and action are passed empty, so a handler reached through here has
// to cope without input text, project or stub id.
ActionOutcome Dispatch(const std::string& stage, const std::string& action) {
  ActionOutcome outcome;
  outcome.code = CliRunAction(stage, action, "", "", "", "", "", "", "", outcome.details, outcome.message);
  return outcome;
}

TEST(ActionRunner, KeysAreMatchedWithoutCaseAndUnknownKeysKeepTheCallersSpelling) {
  StageProject project;
  const ActionOutcome lower = Dispatch("definition", "status");
  const ActionOutcome mixed = Dispatch("Definition", "Status");
  EXPECT_EQ(lower.code, 0);
  EXPECT_EQ(mixed.code, 0);
  EXPECT_EQ(mixed.message, "Definition status loaded.");
  EXPECT_EQ(mixed.details, lower.details);

  // Details are filled beforehand to show that an unknown key returns without touching them. The
  // message repeats "Definition:Polish" as typed, although matching ignores case.
  ActionOutcome unknown;
  unknown.details = "kept";
  unknown.code = CliRunAction("Definition", "Polish", "", "", "", "", "", "", "", unknown.details, unknown.message);
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.message, "Unknown CLI action: Definition:Polish");
  EXPECT_EQ(unknown.details, "kept");
}

TEST(ActionRunner, ReadinessConsolidationAndHollowStubKeysReachTheirHandlers) {
  StageProject project;
  struct Case {
    std::string key;
    int code;
    std::string message;
  };
  // A new project has no 40_Source folder, so that is the first gate to fail. Check and finalize
  // share this text.
  const std::string notReady = "Readiness failed. See readiness report. First failing gate: Source folder exists: " +
                               project.Workspace() + "/40_Source is missing. Readiness report: " +
                               project.Workspace() + "/37_Readiness/37_00_Readiness_Report.md";
  const std::vector<Case> cases = {
      {"stubs:reopen-hollow", 7, "No stub registry exists yet."},
      {"readiness:check", 3, notReady},
      {"READINESS:Finalize", 3, notReady},
      {"consolidation:analyze", 3, "Project source folder is missing: " + project.Workspace() + "/40_Source"},
  };
  // The key is cut at its first colon, so "stubs:reopen-hollow" becomes stage "stubs" and action
  // "reopen-hollow".
  for (const Case& c : cases) {
    const std::size_t colon = c.key.find(':');
    const ActionOutcome outcome = Dispatch(c.key.substr(0, colon), c.key.substr(colon + 1));
    EXPECT_EQ(outcome.code, c.code) << c.key;
    EXPECT_EQ(outcome.message, c.message) << c.key;
  }
  // The guard logs "CLI action raised an error" when a handler throws. Finding no such text shows
  // that these refusals were ordinary return values and not caught exceptions, which would also
  // give code 3.
  EXPECT_EQ(ReadTextFile(AppLogPath()).find("CLI action"), std::string::npos) << ReadTextFile(AppLogPath());
}

// A registry cut inside a row (or holding a row twice) would be rewritten with the rows that survived by the
// next action that rewrites it: no action runs on it.
TEST(ActionRunner, NoActionRunsOnADamagedStubRegistry) {
  StageProject project;
  const std::string header = StubRegistryHeader();
  const std::string row = "S000001,Main,ExecutionGraph,,main.c,Coordinator,Frozen,Complete,Passed,No,1,1,1,Yes,ROOT,"
                          "10,Runs,SUB X(),,S000002,1,,S000002,NotStarted,,0,,No,,";
  const std::string cut = header + "\r\n" + row + "\r\nS000002,Part,Exec";
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", cut);
  const std::string path = project.Workspace() + "/31_StubRegistry/31_00_Stub_Registry.csv";
  for (const char* key : {"graph:verify-level", "graph:freeze", "todos:prepare", "stubs:status"}) {
    const std::string k = key;
    const ActionOutcome outcome = Dispatch(k.substr(0, k.find(':')), k.substr(k.find(':') + 1));
    EXPECT_EQ(outcome.code, 3) << key;
    EXPECT_EQ(outcome.message, "Stub registry " + path + " is damaged at line 3: the row has 3 fields instead of "
                               "30. Repair or restore the file before running again.")
        << key;
  }
  // The file must stay identical to what was written, cut row included, so that it can still be
  // repaired by hand. The absent program graph shows that the graph actions stopped before
  // producing output.
  EXPECT_EQ(project.Read("31_StubRegistry/31_00_Stub_Registry.csv"), cut);
  EXPECT_FALSE(project.Exists("31_ProgramGraph/31_00_Program_Graph.csv"));
}

TEST(ActionRunner, AKeyWithASecondColonIsFoundByItsJoinedText) {
  StageProject project;
  // Both pairs join to "ui-test:stubs:all" once case is ignored, so it does not matter at which
  // colon the caller split the key.
  for (const auto& [stage, action] : std::vector<std::pair<std::string, std::string>>{
           {"ui-test", "stubs:all"}, {"UI-TEST:stubs", "All"}}) {
    const ActionOutcome outcome = Dispatch(stage, action);
    EXPECT_EQ(outcome.code, 0) << stage;
    EXPECT_EQ(outcome.message.rfind("UI test completed: ", 0), 0u) << outcome.message;
  }
  // The joined text has to match as a whole: "ui-test:stubs:al" is a mere prefix of a known key
  // and is refused as unknown.
  EXPECT_EQ(Dispatch("ui-test:stubs", "al").code, 2);
}

TEST(ActionRunner, InputTextComesFromExactlyOneSource) {
  StageProject project;
  project.WriteAppFile("blank.txt", "   \r\n  \r\n");
  project.WriteAppFile("brief.txt", "A word counter.\r\n");
  struct Case {
    std::string file;
    std::string text;
    bool ok;
    std::string result;
  };
  // Blank arguments count as not given, so two of them fail like two empty ones. A file that
  // exists but holds just blanks and line ends is a different failure. The text of brief.txt loses
  // its final line end, while leading blanks of inline text are kept.
  const std::vector<Case> cases = {
      {"", "", false, "Provide exactly one of --input-file or --input-text."},
      {project.folder.File("brief.txt"), "text too", false, "Provide exactly one of --input-file or --input-text."},
      {"  ", "   ", false, "Provide exactly one of --input-file or --input-text."},
      {project.folder.File("missing.txt"), "", false, "Input file does not exist."},
      {project.folder.File("blank.txt"), "", false, "Input text is empty."},
      {project.folder.File("brief.txt"), "", true, "A word counter."},
      {"", "  leading blanks stay", true, "  leading blanks stay"},
  };
  for (const Case& c : cases) {
    std::string text;
    std::string message;
    EXPECT_EQ(ReadCliInputText(c.file, c.text, text, message), c.ok) << c.file << "|" << c.text;
    EXPECT_EQ(c.ok ? text : message, c.result) << c.file << "|" << c.text;
  }
}

TEST(ActionRunner, AFailureThrownInsideAnActionBecomesAPreconditionWithItsText) {
  StageProject project;
  std::string message;
  // A handler that returns normally has its own code passed through, here 4.
  EXPECT_EQ(detail::RunActionGuarded("definition:refine", [] { return 4; }, message), 4);
  EXPECT_EQ(detail::RunActionGuarded("definition:refine",
                                     []() -> int { throw std::runtime_error("Disk full while writing."); }, message),
            3);
  EXPECT_EQ(message, "Disk full while writing.");
  // A thrown int carries no text, so the message is built from the action key. The same message
  // variable is used again, which shows that the earlier text is replaced.
  EXPECT_EQ(detail::RunActionGuarded("definition:refine", []() -> int { throw 42; }, message), 3);
  EXPECT_EQ(message, "Action definition:refine failed with an unexpected error.");
  EXPECT_NE(ReadTextFile(AppLogPath()).find("CLI action raised an error | definition:refine | Disk full"),
            std::string::npos);
}

}  // namespace
}  // namespace velmaris
