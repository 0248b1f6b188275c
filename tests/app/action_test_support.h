#pragma once
// What the tests of the action handlers share: one call of the action runner with its outcome, and the approved
// description and five structure lists of a one-feature word counter.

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

}  // namespace velmaris
