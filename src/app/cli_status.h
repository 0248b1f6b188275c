#pragma once
// Exit codes of command-line runs (their names come from CliStatusName).

namespace velmaris {

enum CliStatusCode : int {
  kCliOk = 0,
  kCliRunning = 1,
  kCliBadArgs = 2,
  kCliPrecondition = 3,
  kCliProvider = 4,
  kCliBoardBlocked = 5,
  kCliBuildOrTest = 6,
  kCliNothingToDo = 7,
};

}  // namespace velmaris
