#pragma once
// The process-wide cancel flag of a background run: -1 once the pipeline window's Cancel was pressed, 0 again when
// that window opens. Completion and readiness work of this process read it; it never reaches a child process.

namespace velmaris {

int RunCancelRequested();
void SetRunCancelRequested(int value);
/// True while the flag is raised: the quality gate, the quality cycle and the readiness run report themselves
/// cancelled.
bool CancelRequested();

}  // namespace velmaris
