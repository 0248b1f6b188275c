// The shipped offline target fixture driven action by action through the real executable: a project made with the
// test providers, the manifest attached, the foundation stages, graph:init, the program graph route (force round,
// level verification, freeze) and the eight completion cycles. Every action is a process of its own whose exit code
// and step report are checked.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/text_files.h"
#include "platform/files.h"
#include "stubs/stub_registry.h"
#include "support/action_run_sandbox.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

/// The manifest shipped in the source tree beside this test's folder. A relative source path (ccache's base
/// folder) is relative to the build folder the compiler ran in.
fs::path ShippedManifest() {
  fs::path source(__FILE__);
  const char* build = std::getenv("VELMARIS_BUILD_DIR");
  if (source.is_relative() && build != nullptr) source = fs::path(build) / source;
  return source.lexically_normal().parent_path().parent_path().parent_path() / "fixtures" / "offline" /
         "TargetScope.manifest.cfg";
}

constexpr const char* kManifestCopy = "30_Requirements/TargetScope.manifest.cfg";
constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";
constexpr const char* kAutoRecovery =
    "stubs:run-all auto-recovery | reopening blocked stubs and force-refining one cycle.";

/// A project made from the shipped manifest, as the acceptance run makes it but one `--run` process per step.
class OfflineFixtureProject : public ActionRunProject {
 public:
  OfflineFixtureProject() : ActionRunProject("Offline") {}

  /// The action ends with `code`; otherwise the test fails with its step report.
  RunStep Expect(const std::string& key, int code, std::vector<std::string> more = {}) {
    RunStep step = Action(key, std::move(more));
    EXPECT_EQ(step.code, code) << key << ": " << step.status << "\n" << step.details;
    return step;
  }

  /// Creates the project on the manifest's host language, attaches the manifest (the project state names it and
  /// the project keeps a copy) and seeds and refines the definition from the target-scope brief.
  void CreateAndAttach() {
    const std::string manifest = ReadTextFile(ShippedManifest().string());
    ASSERT_FALSE(manifest.empty()) << ShippedManifest();
    const std::string spec = sandbox().Write("fixtures/offline/TargetScope.manifest.cfg", manifest);
    ASSERT_EQ(Expect("project:create", 0, {"--test-project", "Offline", "--primary-language", "MINGW32"}).code, 0);

    std::string state = ReadWorkspace("00_Project_State.cfg");
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"TargetSpecPath=", spec},
          std::pair<std::string, std::string>{"TargetSpecId=", "ISO-M2-X86-PE32-OFFLINE-FIXTURE"}}) {
      const std::size_t at = state.find("\n" + key + "\r\n");
      ASSERT_NE(at, std::string::npos) << state;
      state.insert(at + 1 + key.size(), value);
    }
    sandbox().Write(RelativeWorkspaceFile("00_Project_State.cfg"), state);
    sandbox().Write(RelativeWorkspaceFile(kManifestCopy), manifest);
    const std::string brief = sandbox().Write(
        "brief.txt",
        "Target scope is authoritative. Complete every requirement and standard module in this manifest.\r\n"
        "Do not reduce the scope to a subset, demo, placeholder, or compatibility dialect.\r\n"
        "Target manifest: " + WorkspaceFile(kManifestCopy) + "\r\n\r\n" + manifest);

    ASSERT_EQ(Expect("task:apply-board-defaults", 0, {"--input-text", "PLAN_THEN_CODE"}).code, 0);
    ASSERT_EQ(Expect("definition:seed", 0, {"--input-file", brief}).code, 0);
    ASSERT_EQ(Expect("definition:refine", 0).code, 0);
  }

  /// Approves the definition and the structure and makes the code context ready.
  void Foundation() {
    for (const char* key : {"definition:approve", "structure:generate", "structure:approve",
                            "codecontext:apply-preset", "codecontext:mark-ready"}) {
      ASSERT_EQ(Expect(key, 0).code, 0);
    }
  }

  std::vector<std::string> Rows() const { return StubRegistryDataRows(ReadWorkspace(kRegistry)); }
  std::string GraphRuntime() const {
    return WithoutCr(ReadWorkspace("31_ProgramGraph/31_10_Program_Graph_Runtime.cfg"));
  }
};

/// The target a prepared package names ("... Active target: S000003.").
std::string ActiveTarget(const std::string& status) {
  const std::string label = "Active target: ";
  const std::size_t at = status.find(label);
  return at == std::string::npos ? std::string() : status.substr(at + label.size(), 7);
}

TEST(OfflineActions, TheShippedFixtureRunsActionByActionUntilEveryTargetIsCompleted) {
  if (!fs::exists(ShippedManifest())) GTEST_SKIP() << "The offline target fixture is missing: " << ShippedManifest();
  OfflineFixtureProject p;
  ASSERT_NO_FATAL_FAILURE(p.CreateAndAttach());

  // Before the definition is approved no target can be derived and no stub batch is made.
  RunStep step = p.Expect("graph:init", 3);
  EXPECT_EQ(step.status, "Approved definition is missing; target derivation cannot run.");
  EXPECT_TRUE(p.Rows().empty());

  ASSERT_NO_FATAL_FAILURE(p.Foundation());
  step = p.Expect("graph:init", 0);
  EXPECT_TRUE(Contains(step.details, "- StubStructureApproved: no\n- StubForceApproved: no")) << step.details;
  EXPECT_EQ(p.Rows().size(), 8u);
  EXPECT_TRUE(Contains(p.GraphRuntime(), "\nGraphFrozen=No\n")) << p.GraphRuntime();

  // The graph route expands one level at a time: force-all is refused until the graph is frozen.
  step = p.Expect("stubs:force-all", 3);
  EXPECT_EQ(step.status,
            "ProgramGraph route forbids stubs:force-all. Use stubs:force-round, graph:verify-level, and repeat one "
            "level at a time.");
  p.Expect("stubs:force-round", 0);
  step = p.Expect("graph:verify-level", 0);
  EXPECT_EQ(step.status.rfind("Program graph level 1 verification passed.", 0), 0u) << step.status;
  step = p.Expect("graph:freeze", 0);
  EXPECT_EQ(step.status, "Program graph frozen for top-down coding.");
  EXPECT_TRUE(Contains(p.GraphRuntime(), "\nGraphFrozen=Yes\n")) << p.GraphRuntime();

  // Both stub approvals pass on the frozen graph, each with its checkpoint.
  EXPECT_EQ(p.Expect("stubs:approve", 0).status, "Stub structure approved. Generated coding may begin later.");
  EXPECT_EQ(p.Expect("stubs:force-approve", 0).status,
            "Stub structure force-approved. Generated coding may begin later.");
  std::string checkpoints;
  for (const FolderEntry& entry : ListFolder(p.WorkspaceFile("15_Checkpoints"))) checkpoints += entry.name + "\n";
  for (const char* key : {"_ProgramGraphFrozen\n", "_StubStructureApproved\n", "_StubForceApproved\n"}) {
    EXPECT_TRUE(Contains(checkpoints, key)) << key << checkpoints;
  }

  // No frontier is left: a round neither starts nor asks a provider, and the registry stays as it was.
  const std::string registry = p.ReadWorkspace(kRegistry);
  const int roundsAsked = Occurrences(p.sandbox().Log(), "RunCurrentStubRound: stub provider index=");
  step = p.Expect("stubs:run-round", 7);
  EXPECT_EQ(step.status, "No frontier round is currently open.");
  EXPECT_EQ(Occurrences(p.sandbox().Log(), "RunCurrentStubRound: stub provider index="), roundsAsked);
  EXPECT_EQ(p.ReadWorkspace(kRegistry), registry);

  // Nothing is implemented yet: the approval blocks with no message of its own.
  step = p.Expect("todos:approve", 5);
  EXPECT_EQ(step.status, "");

  std::set<std::string> completed;
  for (int cycle = 1; cycle <= 8; ++cycle) {
    SCOPED_TRACE("completion cycle " + std::to_string(cycle));
    step = p.Expect("todos:prepare", 0);
    const std::string target = ActiveTarget(step.status);
    ASSERT_FALSE(target.empty()) << step.status;
    step = p.Expect("todos:approve", 5);
    EXPECT_EQ(step.status, "");
    step = p.Expect("todos:implement", 0);
    EXPECT_EQ(step.status.rfind("Implementation attempt completed for " + target + ".", 0), 0u) << step.status;
    step = p.Expect("todos:approve", 0);
    EXPECT_EQ(step.status, "Marked " + target + " complete.");
    EXPECT_FALSE(step.details.empty());
    completed.insert(target);
  }
  EXPECT_EQ(completed.size(), 8u);

  step = p.Expect("todos:prepare", 7);
  EXPECT_EQ(step.status, "No unfinished completion targets remain.");
  EXPECT_EQ(step.details.rfind("- Primary language: ", 0), 0u) << step.details;  // the completion status lines
  for (const std::string& row : p.Rows()) {
    EXPECT_EQ(StubRegistryField(row, kCompletionStateColumn), "Completed") << row;
    EXPECT_EQ(completed.count(StubRegistryField(row, kStubIdColumn)), 1u) << row;
  }
  EXPECT_EQ(p.Expect("todos:status", 0).status, "Todo status loaded.");
  EXPECT_EQ(p.Expect("stubs:status", 0).status, "Stub status loaded.");
}

// The reproduction from the shipped fixture: after the force round's pending level 1, a verification repeated
// again and again stays on the graph's last level (its nodes have levels 0 and 1, so that is level 2) and never
// walks past it, and the graph still freezes.
TEST(OfflineActions, ARepeatedLevelVerificationNeverPassesTheGraphsLastLevel) {
  if (!fs::exists(ShippedManifest())) GTEST_SKIP() << "The offline target fixture is missing: " << ShippedManifest();
  OfflineFixtureProject p;
  ASSERT_NO_FATAL_FAILURE(p.CreateAndAttach());
  ASSERT_NO_FATAL_FAILURE(p.Foundation());
  p.Expect("graph:init", 0);
  p.Expect("stubs:force-round", 0);
  for (int pass = 1; pass <= 4; ++pass) {
    const std::string level = pass == 1 ? "1" : "2";
    const RunStep step = p.Expect("graph:verify-level", 0);
    EXPECT_EQ(step.status.rfind("Program graph level " + level + " verification passed.", 0), 0u)
        << pass << ": " << step.status;
    EXPECT_TRUE(Contains(p.GraphRuntime(), "\nCurrentLevel=" + level + "\n")) << pass << ": " << p.GraphRuntime();
  }
  EXPECT_EQ(p.Expect("graph:freeze", 0).status, "Program graph frozen for top-down coding.");
}

TEST(OfflineActions, RunAllRecoversBlockedStubsOncePerCall) {
  if (!fs::exists(ShippedManifest())) GTEST_SKIP() << "The offline target fixture is missing: " << ShippedManifest();
  OfflineFixtureProject p;
  ASSERT_NO_FATAL_FAILURE(p.CreateAndAttach());
  ASSERT_NO_FATAL_FAILURE(p.Foundation());
  p.Expect("graph:init", 0);

  // The classic round blocks the root (the test provider's answer to the split review is no pass); the one
  // recovery reopens it and its force pass leaves nothing blocked and no frontier, so the call has succeeded.
  const RunStep step = p.Expect("stubs:run-all", 0);
  EXPECT_EQ(step.status, "All currently available stub rounds completed.");
  EXPECT_EQ(Occurrences(p.sandbox().Log(), kAutoRecovery), 1);
  const std::vector<std::string> reports = p.StepReportNames();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "step_001_stubs_run-round.md");
  EXPECT_TRUE(Contains(p.ReadRunFile(reports[0]), "- ExitCode: 4 (PROVIDER)")) << p.ReadRunFile(reports[0]);
  for (const std::string& row : p.Rows()) {
    EXPECT_NE(StubRegistryField(row, kLifecycleStateColumn), "Blocked") << row;
  }

  // A new call starts with its recovery available again; here nothing is left to run.
  EXPECT_EQ(p.Expect("stubs:run-all", 0).status, "All currently available stub rounds completed.");
  EXPECT_EQ(Occurrences(p.sandbox().Log(), kAutoRecovery), 1);
}

}  // namespace
}  // namespace velmaris
