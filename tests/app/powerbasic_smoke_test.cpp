/*
 * Tests the PowerBASIC smoke run with shell commands in place of the real compiler. Each test
 * writes a preset holding the build and test commands, calls the code under test and compares its
 * return value and message, where 1 means success and 0 failure. Full runs are also judged by
 * their Markdown report, whose last line gives the result or the step that failed. The later tests
 * call token expansion and registry normalization on their own.
 */
#include "app/powerbasic_smoke_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "definition/preset_store.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "stubs/stub_registry.h"
#include "app/smoke_test_support.h"
#include "support/registry_lock_holder.h"
#include "support/stage_project.h"
#include "support/stub_rows.h"

namespace velmaris {
namespace {

/// The newest smoke report below the smoke root.
std::string LastReport() {
  // The last listed folder that has a report wins, so this relies on ListFolder returning the run
  // folders in order of age. With no report at all the path stays empty.
  std::string newest;
  for (const FolderEntry& folder : ListFolder(SmokeTestRoot())) {
    const std::string path = JoinPath(JoinPath(SmokeTestRoot(), folder.name), "smoke_report.md");
    if (FileExists(path)) newest = path;
  }
  return ReadTextFile(newest);
}

class PowerBasicSmokeTest : public ::testing::Test {
 protected:
  void Preset(const std::string& body) const {
    // WriteAppFile takes a path relative to the app root, so the root and the separator after it
    // are cut off the absolute preset path.
    project.WriteAppFile(PresetConfigPath("POWERBASIC").substr(project.AppRootFolder().size() + 1),
                         "[Preset]\r\n" + body);
  }
  StageProject project;
  std::string message;
};

TEST_F(PowerBasicSmokeTest, StandInBuildAndTestCommandsPass) {
  // The build command first tests that the main source exists, so it can pass only if the smoke
  // run wrote that file before building.
  Preset("RebuildCommand=sh -c 'test -f %PROJECT_MAIN% && echo built > %PROJECT_BUILD_DIR%.txt'\r\n"
         "TestCommand=sh -c 'echo tested'\r\n");
  ASSERT_EQ(CliPowerBasicSmokeTest("", true, message), 1) << message << "\n" << LastReport();
  const std::string report = ReportOf(message);
  EXPECT_EQ(LastLine(report), "RESULT: PASS") << report;
  for (const char* line : {"# Velmaris PowerBASIC Smoke Test", "- Project reuse: ", "- Boards: cleared for first smoke test",
                           "- Stub normalization: Stub structure normalized for deterministic smoke build.",
                           "- Structural gate: satisfied", "- Build: Passed", "- Test command: Passed", "## Key Paths"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
  EXPECT_EQ(CurrentProject().StubStructureApproved, 1);
  EXPECT_EQ(CurrentProject().DescriptionApproved, 1);
  // The approved description is the refined one without its final line break.
  const auto bytes = [&](const std::string& path) { return project.Read(path.substr(project.Workspace().size() + 1)); };
  const std::string refined = bytes(RefinedDescriptionPath());
  ASSERT_EQ(refined.substr(refined.size() - 2), "\r\n");
  EXPECT_EQ(bytes(ApprovedDescriptionPath()), refined.substr(0, refined.size() - 2));
  // Every row is frozen, complete and ready to implement.
  for (const std::string& row : ReadStubRegistryDataRows()) {
    EXPECT_EQ(StubRegistryField(row, 7), "Frozen") << row;
    EXPECT_EQ(StubRegistryField(row, 14), "Yes") << row;
  }
}

TEST_F(PowerBasicSmokeTest, BuildFailuresEndTheReport) {
  struct Case {
    std::string preset;
    std::string lastLinePrefix;
  };
  // The rows fail one step later each time: no build command at all, a build program that cannot
  // be found, and a build that passes followed by a test command that exits with 4.
  const std::vector<Case> cases = {
      {"", "- Build command: FAILED - No PowerBASIC build command is configured."},
      {"RebuildCommand=pbwin-not-installed %PROJECT_MAIN%\r\n", "- Build: FAILED - "},
      {"RebuildCommand=sh -c 'exit 0'\r\nTestCommand=sh -c 'exit 4'\r\n", "- Test command: FAILED - "},
  };
  for (const Case& c : cases) {
    Preset(c.preset);
    message.clear();
    EXPECT_EQ(CliPowerBasicSmokeTest("", true, message), 0) << c.preset;
    const std::string line = LastLine(LastReport());
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    EXPECT_EQ(line.rfind(c.lastLinePrefix, 0), 0u) << c.preset << "\n" << line;
    // Rebuilds the line from its own label and the returned message, which proves that report and
    // caller get the same reason. In "- Build: FAILED - x" the colon is at index 7, so the 5
    // characters from index 2 give "Build".
    EXPECT_EQ(line, "- " + line.substr(2, line.find(':') - 2) + ": FAILED - " + message);
  }
}

TEST_F(PowerBasicSmokeTest, NoTestCommandStillPasses) {
  Preset("RebuildCommand=true\r\n");
  ASSERT_EQ(CliPowerBasicSmokeTest("", true, message), 1) << message;
  EXPECT_NE(ReportOf(message).find("- Test command: not configured"), std::string::npos);
}

TEST_F(PowerBasicSmokeTest, TokensBecomeQuotedPaths) {
  // A project folder with a blank and a quote must stay one word in the shell text.
  const std::string odd = project.folder.File("my 'odd' project/.Velmaris");
  CurrentProject().ProjectFolder = odd;
  Preset("CompilerExeFallback=/opt/pb win/pbwin\r\n");
  // Inside single quotes the shell cannot escape a quote, so each one becomes '\'': close, escaped
  // quote, reopen. A token that is not known, such as %OTHER%, is left as it stands.
  const std::string expanded = ExpandSmokeCommandTokens("%PBWIN_EXE% %PROJECT_MAIN% -o %PROJECT_BUILD_DIR% %OTHER%");
  EXPECT_EQ(expanded, "'/opt/pb win/pbwin' '" + odd.substr(0, odd.find("'")) + "'\\''odd'\\'' project/.Velmaris/" +
                          RootSourcePath().substr(odd.size() + 1) + "' -o '" + odd.substr(0, odd.find("'")) +
                          "'\\''odd'\\'' project/.Velmaris/Build' %OTHER%");
  // Without a configured compiler the token stays in the text and does not turn into an empty
  // word.
  Preset("");
  EXPECT_EQ(ExpandSmokeCommandTokens("%PBWIN_EXE% x"), "%PBWIN_EXE% x");
}

TEST_F(PowerBasicSmokeTest, NormalizationFreezesTheRegistry) {
  // The root has a child and an undecided role, and the leaf has no child and no role; they come
  // out as Coordinator and Leaf. The sizes 0 and 999999 both end up as 256, and the revisit mark
  // and blocking reason on the leaf are cleared.
  StubRegistryRow root = FinishedStubRow("S000001", "Undecided");
  root.ParentID = "";
  root.LifecycleState = "Draft";
  root.EstimatedSize = 0;
  StubRegistryRow leaf = FinishedStubRow("S000002", "");
  leaf.ParentID = "S000001";
  leaf.EstimatedSize = 999999;
  leaf.NeedsRevisit = "Yes";
  leaf.BlockedReason = "waiting";
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", BuildStubRegistryText({root, leaf}));
  ASSERT_EQ(NormalizeSmokeStubRegistry(message), 1) << message;
  const std::vector<std::string> rows = ReadStubRegistryDataRows();
  ASSERT_EQ(rows.size(), 2u);
  const StubRegistryRow a = ParseStubRegistryRow(rows[0]);
  const StubRegistryRow b = ParseStubRegistryRow(rows[1]);
  EXPECT_EQ(a.NodeRole, "Coordinator");
  EXPECT_EQ(a.EstimatedSize, 256);
  EXPECT_EQ(b.NodeRole, "Leaf");
  EXPECT_EQ(b.EstimatedSize, 256);
  EXPECT_EQ(b.NeedsRevisit, "No");
  EXPECT_EQ(b.BlockedReason, "");
  EXPECT_EQ(a.LifecycleState, "Frozen");

  // A registry without rows is refused with a message instead of counting as already normalized.
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", "");
  EXPECT_EQ(NormalizeSmokeStubRegistry(message), 0);
  EXPECT_EQ(message, "Stub registry is empty.");
}

TEST_F(PowerBasicSmokeTest, NormalizationWaitsForTheRegistryLock) {
  // The row is one that normalization would change, so a write made despite the lock would show in
  // the final comparison of the file.
  StubRegistryRow root = FinishedStubRow("S000001", "Undecided");
  root.ParentID = "";
  root.LifecycleState = "Draft";
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", BuildStubRegistryText({root}));
  const std::string before = project.Read("31_StubRegistry/31_00_Stub_Registry.csv");
  // Shortens the wait for a lock to 60 milliseconds, so the refusal arrives quickly while the
  // other holder keeps the lock for the rest of the test.
  const ScopedLockWait wait(std::chrono::milliseconds(60));
  OtherProcessLock other(StubRegistryLockPath());
  ASSERT_TRUE(other.locked());
  EXPECT_EQ(NormalizeSmokeStubRegistry(message), 0);
  EXPECT_EQ(message, "Stub registry is in use by another Velmaris process.");
  EXPECT_EQ(project.Read("31_StubRegistry/31_00_Stub_Registry.csv"), before);
}

}  // namespace
}  // namespace velmaris
