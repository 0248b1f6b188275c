#pragma once
// One completion attempt (todos:implement): up to five coding tries against the Coding provider, each applied,
// built and, once a build passes, tested and inspected; everything recorded in the attempt folder
// 35_Completion/Attempts/<run id>/attempt_00, in [Execution], the attempt evidence and metrics and the quality
// cycle. `RunCompletionAttempt` (completion_services.h) is its entry point.

#include <string>
#include <string_view>

namespace velmaris {

/// Why a second attempt on the same project does not start while one runs.
inline constexpr char kCompletionAttemptBusyMessage[] =
    "Another Velmaris process is running a completion attempt on this project; run todos:implement again when it "
    "has finished.";

/// The lock file that keeps completion attempts of one project apart: 35_Completion/.attempt.lock ("" without an
/// open project).
std::string CompletionAttemptLockPath();

/// The run id of a new attempt: the time stamp as an identifier, with "_1", "_2", ... when an attempt folder of
/// that second exists already.
std::string NewAttemptRunId();

}  // namespace velmaris
