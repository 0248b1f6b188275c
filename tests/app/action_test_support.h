#pragma once
// What the tests of the action handlers share: one call of the action runner with its outcome, the approved
// description and five structure lists of a one-feature word counter, and the implemented attempt of an offline
// target fixture.

#include <string>

#include "app/action_runner.h"
#include "support/stage_project.h"

namespace velmaris {

struct ActionOutcome {
  int code = -1;
  std::string details;
  std::string message;
};

/// CliRunAction for "stage:action" with the input text and test project given; every other option empty.
inline ActionOutcome DispatchAction(const std::string& key, const std::string& inputText = "",
                                    const std::string& testProject = "") {
  const std::size_t colon = key.find(':');
  ActionOutcome outcome;
  outcome.code = CliRunAction(key.substr(0, colon), key.substr(colon + 1), testProject, "", "", "", "", inputText, "",
                              outcome.details, outcome.message);
  return outcome;
}

/// The approved description and the five structure lists of a word counter that pass the structure checks.
inline void WriteWordCounterStructure(const StageProject& project) {
  project.Write("10_Definition/12_Approved_Description.txt", "Feature: count words\r\n");
  project.Write("20_Structure/20_Feature_List.txt", "Count words\r\n");
  project.Write("20_Structure/21_Process_Flow.txt", "Read file then count\r\n");
  project.Write("20_Structure/22_Subsystems.txt", "Counter\r\n");
  project.Write("20_Structure/23_Commands.txt", "count <file>\r\n");
  project.Write("20_Structure/24_Languages.txt", "PowerBASIC\r\n");
}

/// Makes the project an offline target fixture whose in-work target S000002 passed build, test and inspection,
/// with the receipts of its latest attempt: a zero build code, the test code given and the fixture's two
/// acceptance markers. The registry and the completion package are the caller's.
inline void WriteImplementedFixtureAttempt(const StageProject& project, const std::string& testExitCode) {
  project.UseTargetManifest("[Target]\r\nTargetName=ISO Modula-2 x86 PE32 Toolchain\r\n");
  const std::string attempt = "35_Completion/Attempts/run_1/attempt_00";
  project.Write(attempt + "/build_exitcode.txt", "0\r\n");
  project.Write(attempt + "/test_exitcode.txt", testExitCode + "\r\n");
  project.Write(attempt + "/test_stdout.txt", "ISO_MODULA2_X86_ACCEPTANCE=PASS\r\nOFFLINE_BUILD_REPAIR=PASS\r\n");
  project.Write("35_Completion/35_10_Execution_Runtime.cfg",
                "[Execution]\r\nActiveTargetId=S000002\r\nState=Inspected\r\nBuildResult=Passed\r\n"
                "TestResult=Passed\r\nInspectResult=Approve\r\nLastAttemptFolder=" + project.Workspace() + "/" +
                    attempt + "\r\n");
}

}  // namespace velmaris
