/*
 * Checks which workflow milestones CliMilestoneSatisfied reports for a given project. Small set-up
 * functions write the files of a stage and set its flag in CurrentProject(), and the later ones
 * build on the earlier ones where a chain is needed. The main test runs many such states against
 * the full milestone list, and a second one does the same around a recorded readiness result. The
 * remaining tests cover exact milestone names, the log lines of the structure check and the test
 * for a raw description.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/action_test_support.h"
#include "app/milestones.h"
#include "foundation/internal_log.h"
#include "foundation/project_state.h"
#include "readiness/readiness_fixture.h"
#include "readiness/readiness_run.h"
#include "readiness/quality_receipt.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"
#include "support/stub_rows.h"

namespace velmaris {
namespace {

// Each state is checked against this whole list, so a milestone that holds when it should not
// fails the test just like a missing one. A new milestone is covered only once it is added here,
// and it must then also be added to the expected set of the states where it holds.
const std::vector<std::string> kMilestones = {
    "definition:approved", "structure:approved", "codecontext:ready", "stubs:created", "stubs:approved",
    "stubs:force-approved", "todos:prepared", "todos:implemented", "todos:completed",
    "workflow:next-completion-completed", "readiness:passed", "workflow:project-completed",
    "workflow:project-ready"};

// Changes nothing but the completion state of an otherwise finished row, so differences between
// the states below come from that field.
StubRegistryRow Finished(std::string id, std::string role, std::string completion) {
  StubRegistryRow row = FinishedStubRow(std::move(id), std::move(role));
  row.CompletionState = std::move(completion);
  return row;
}

// Writes the approved text and sets the flag, because the milestone needs both; two states below
// show that either one alone is not enough.
void Definition(const StageProject& p) {
  p.Write("10_Definition/12_Approved_Description.txt", "Feature: count words\r\n");
  CurrentProject().DescriptionApproved = 1;
}
void Structure(const StageProject& p) {
  Definition(p);
  WriteWordCounterStructure(p);
  CurrentProject().StructureApproved = 1;
}
void CodeContext(const StageProject& p) {
  Structure(p);
  p.Write("25_CodeContext/25_00_Project_Code_Context.md", "# context\r\n");
  p.Write("25_CodeContext/Presets/01_Powerbasic/preset.cfg", "[Preset]\r\n");
  CurrentProject().CodeContextReady = 1;
}
// Does not run the earlier stages, so a state built from this alone holds none of their
// milestones. The first row is always Completed, and secondState decides whether a target is open,
// in work or done.
void Stubs(const StageProject& p, const std::string& secondState = "NotStarted") {
  const std::vector<StubRegistryRow> rows = {Finished("S000001", "Coordinator", "Completed"),
                                             Finished("S000002", "Leaf", secondState)};
  p.Write("31_StubRegistry/31_00_Stub_Registry.csv", BuildStubRegistryText(rows));
  // A failed assertion here leaves just this helper. The test records the failure but goes on with
  // a half-built project, so later mismatches may merely follow from it.
  for (const StubRegistryRow& row : rows) ASSERT_TRUE(WriteStubDossier(row, StubDossierNotes{}));
  p.Write("33_Coverage/33_00_Target_Coverage.csv", "StubID\r\n");
  p.Write("40_Source/00_PBMAIN.bas", "' root\r\n");
}
/// Stubs made from a ledger whose one row from the approved description says `briefLine`.
void StubsFromTheLedgerOf(const StageProject& p, const std::string& briefLine) {
  CodeContext(p);
  Stubs(p);
  p.Write("30_Requirements/AcceptanceLedger.csv",
          AcceptanceLedgerHeader() + "\r\n" +
              BuildAcceptanceLedgerRow("REQ-000001", "Acceptance", "10_Definition\\12_Approved_Description.txt", 1,
                                       briefLine, "E2E test passes when it is observed.", "E2E", "", "", "Pending",
                                       "", "0"));
}
void Prepared(const StageProject& p) {
  Stubs(p, "InWork");
  p.Write("35_Completion/35_00_Active_Completion_Package.md", "# package\r\n");
  p.Write("35_Completion/35_01_Completion_Status.txt", "InWork\r\n");
}

/// An offline target fixture whose in-work target passed build, test and inspection (the test code given).
void FixtureImplemented(const StageProject& p, const std::string& testExitCode) {
  Prepared(p);
  WriteImplementedFixtureAttempt(p, testExitCode);
}

// One project state with the exact set of milestones that hold in it; those left out of the set
// must be reported as not satisfied.
struct State {
  std::string name;
  std::function<void(const StageProject&)> setUp;
  std::set<std::string> holding;
};

TEST(Milestones, EachMilestoneHoldsExactlyInItsStates) {
  const std::set<std::string> chain3 = {"definition:approved", "structure:approved", "codecontext:ready"};
  const std::vector<State> states = {
      {"new project", [](const StageProject&) {}, {}},
      {"approval flag without approved text",
       [](const StageProject& p) {
         // Blanks and line breaks alone do not count as approved text, even with the flag set.
         p.Write("10_Definition/12_Approved_Description.txt", "  \r\n \r\n");
         CurrentProject().DescriptionApproved = 1;
       },
       {}},
      {"approved text without the flag",
       [](const StageProject& p) { p.Write("10_Definition/12_Approved_Description.txt", "Counts words.\r\n"); },
       {}},
      {"definition approved", Definition, {"definition:approved"}},
      {"structure approved", Structure, {"definition:approved", "structure:approved"}},
      {"structure flag with a list missing",
       [](const StageProject& p) {
         // Builds the complete structure and then removes one list. The flag stays 1, yet
         // structure:approved is lost, so the files are checked as well as the flag.
         Structure(p);
         DeleteFileIfAny(JoinPath(p.Workspace(), "20_Structure/23_Commands.txt"));
       },
       {"definition:approved"}},
      {"code context ready", CodeContext, chain3},
      {"stubs created",
       [](const StageProject& p) {
         CodeContext(p);
         Stubs(p);
       },
       {"definition:approved", "structure:approved", "codecontext:ready", "stubs:created"}},
      {"stubs made from the ledger of an earlier brief",
       [](const StageProject& p) { StubsFromTheLedgerOf(p, "Feature: count lines"); }, chain3},
      {"stubs made from the ledger of the approved brief",
       [](const StageProject& p) { StubsFromTheLedgerOf(p, "Feature: count words"); },
       {"definition:approved", "structure:approved", "codecontext:ready", "stubs:created"}},
      {"stubs approved without the earlier stages",
       [](const StageProject& p) {
         // There are registry rows and flags but no earlier stages. Both approval milestones hold,
         // whereas stubs:created does not, since that one also depends on the stages before it.
         Stubs(p);
         CurrentProject().StubStructureApproved = 1;
         CurrentProject().StubForceApproved = 1;
       },
       {"stubs:approved", "stubs:force-approved"}},
      {"stub flags with a header-only registry",
       [](const StageProject& p) {
         Stubs(p);
         // The header alone means that there are no stubs, so the two approval flags set below
         // count for nothing.
         p.Write("31_StubRegistry/31_00_Stub_Registry.csv", StubRegistryHeader() + "\r\n");
         CurrentProject().StubStructureApproved = 1;
         CurrentProject().StubForceApproved = 1;
       },
       {}},
      {"completion package prepared", Prepared, {"todos:prepared"}},
      {"in-work target whose verdicts passed but whose attempt evidence is not there",
       [](const StageProject& p) {
         Prepared(p);
         p.Write("35_Completion/35_10_Execution_Runtime.cfg",
                 "[Execution]\r\nActiveTargetId=s000002\r\nState=Inspected\r\nBuildResult=Passed\r\n"
                 "TestResult=Passed\r\nInspectResult=ApproveWithNotes\r\nLastAttemptFolder=A1\r\n");
       },
       {"todos:prepared"}},
      {"fixture target implemented with zero receipts and both markers",
       [](const StageProject& p) { FixtureImplemented(p, "0"); },
       {"todos:prepared", "todos:implemented"}},
      {"fixture target whose test receipt is not zero",
       [](const StageProject& p) { FixtureImplemented(p, "1"); },
       {"todos:prepared"}},
      {"no target in work and no attempt yet", [](const StageProject& p) { Stubs(p); }, {}},
      {"last attempt finished",
       [](const StageProject& p) {
         // Differs from the state above by having no open row and by naming a last attempt. The
         // project milestones still do not hold, because no readiness result has been recorded.
         Stubs(p, "Completed");
         p.Write("35_Completion/35_10_Execution_Runtime.cfg", "[Execution]\r\nLastAttemptFolder=Attempt_0001\r\n");
       },
       {"todos:completed", "workflow:next-completion-completed"}},
  };
  for (const State& state : states) {
    // Set-ups change both files and CurrentProject(), so each state starts from a project of its
    // own.
    StageProject project;
    state.setUp(project);
    for (const std::string& milestone : kMilestones) {
      EXPECT_EQ(CliMilestoneSatisfied(milestone), state.holding.count(milestone) == 1)
          << state.name << ": " << milestone;
    }
  }
}

TEST(Milestones, ReadinessMilestonesFollowTheRealReadinessCheck) {
  const std::set<std::string> lastDone = {"todos:completed", "workflow:next-completion-completed"};
  // Adds to lastDone the three milestones that depend on a valid readiness result.
  const std::set<std::string> allDone = {"todos:completed", "workflow:next-completion-completed", "readiness:passed",
                                         "workflow:project-completed", "workflow:project-ready"};
  struct Case {
    std::string name;
    std::string leafState;   // completion state of S000002
    bool ready;              // a passed quality receipt and readiness runtime are written
    std::function<void(ReadinessProject&)> after;  // what changes once readiness was recorded
    std::set<std::string> holding;
  };
  const std::vector<Case> cases = {
      {"every target completed and readiness passed", "Completed", true, nullptr, allDone},
      {"every target completed without a readiness run", "Completed", false, nullptr, lastDone},
      {"readiness recorded before the source changed", "Completed", true,
       [](ReadinessProject& p) { p.Write("40_Source/main.c", "int main(void){return 2;}"); }, lastDone},
      {"readiness runtime says Ready=Yes without a quality receipt", "Completed", true,
       [](ReadinessProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), kReceipt)); }, lastDone},
      {"readiness passed while a target is still open", "NotStarted", true, nullptr,
       {"todos:completed", "workflow:next-completion-completed", "readiness:passed"}},
  };
  for (const Case& c : cases) {
    ReadinessProject project;
    // The assignment hash is computed from the project as it stands, so the execution runtime fits
    // its definition. LastAttemptFolder supplies the finished attempt that the lastDone milestones
    // need.
    project.Write(kExecution, "[Execution]\r\nAssignmentManifestHash=" + ComputeDefinitionAssignmentHash() +
                                  "\r\nLastAttemptFolder=Attempt_0001\r\n");
    project.Rows()[1].CompletionState = c.leafState;
    project.WriteRows();
    if (c.ready) {
      std::string message;
      ASSERT_TRUE(WriteQualityReceipt(true, "Release-grade quality gate passed.", message)) << c.name << message;
      ASSERT_TRUE(WriteReadinessRuntime(true, "Readiness passed.", 0, 0, "", "", "")) << c.name;
    }
    // Has to run after the receipt and the runtime are written. A source change made earlier would
    // already be part of what was recorded and would not make it out of date.
    if (c.after) c.after(project);
    for (const std::string& milestone : kMilestones) {
      EXPECT_EQ(CliMilestoneSatisfied(milestone), c.holding.count(milestone) == 1) << c.name << ": " << milestone;
    }
  }
}

TEST(Milestones, OnlyTheCanonicalTextIsKnown) {
  StageProject project;
  Definition(project);
  EXPECT_TRUE(CliMilestoneSatisfied("definition:approved"));
  // The definition is approved in this project, so a false result can only come from the text:
  // other letter case, a leading blank or a missing second half is not accepted.
  for (const char* text : {"Definition:Approved", " definition:approved", "", "definition"}) {
    EXPECT_FALSE(CliMilestoneSatisfied(text)) << text;
  }
}

TEST(Milestones, StructureCheckLogsOnlyItsFirstLineWhenAListIsMissing) {
  StageProject project;
  Structure(project);
  DeleteFileIfAny(JoinPath(project.Workspace(), "20_Structure/20_Feature_List.txt"));
  // Drops whatever the set-up logged, so the lines searched below come from the check itself.
  DeleteFileIfAny(AppLogPath());
  EXPECT_FALSE(CliStructureArtifactsReady());
  const std::string log = ReadTextFile(AppLogPath());
  EXPECT_NE(log.find("CliStructureArtifactsReady: artifact existence check starting."), std::string::npos);
  EXPECT_EQ(log.find("artifacts exist"), std::string::npos) << log;

  Structure(project);
  // An empty list gets past the existence check and is refused by the quality check, which logs a
  // line of its own.
  project.Write("20_Structure/20_Feature_List.txt", "");
  EXPECT_FALSE(CliStructureArtifactsReady());
  EXPECT_NE(ReadTextFile(AppLogPath()).find("CliStructureArtifactsReady: quality check failed: "), std::string::npos);
}

TEST(Milestones, RawDescriptionNeedsText) {
  StageProject project;
  EXPECT_FALSE(HasRawDescription());
  // Blanks and a line break are treated like the missing file just before: neither is a
  // description.
  project.Write("10_Definition/10_User_Description.txt", " \r\n");
  EXPECT_FALSE(HasRawDescription());
  project.Write("10_Definition/10_User_Description.txt", "A word counter.");
  EXPECT_TRUE(HasRawDescription());
}

}  // namespace
}  // namespace velmaris
