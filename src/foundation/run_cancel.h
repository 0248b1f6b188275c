#pragma once
// The process-wide cancel flag of a background run: -1 once the pipeline window's Cancel was pressed, 0 again when
// that window opens. Completion and readiness work of this process read it; it never reaches a child process.

namespace velmaris {

int RunCancelRequested();
void SetRunCancelRequested(int value);

}  // namespace velmaris
