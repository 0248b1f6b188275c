/*
 * Starts child processes and, for a captured run, drives one from its start to its recorded
 * result. RunCommandCapture passes the standard heartbeat interval to RunCommandCaptureEvery,
 * which checks its input, removes old result files, starts the child, drains its pipes under the
 * time-out, and then writes output and exit code to the three files. The exit code and the error
 * text together decide success, so a run can fail although its code is 0.
 */
#include "foundation/process_runner.h"

#include <vector>

#include "foundation/cli_run_records.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {

bool StartCapturedProcess(std::string_view command, std::string_view folder, bool /*hidden*/, ChildProcess& child,
                          std::string& error, const NoRoomRecord* record) {
  error.clear();
  std::vector<std::string> argv;
  if (!CommandArgv(command, argv, error)) return false;
  // Without a usable record descriptor the child starts with no extra environment or descriptor
  // passed along; otherwise it gets both, since the environment goes with the descriptor handed
  // over.
  if (record == nullptr || record->descriptor() < 0) return child.Start(argv, ToDiskPath(folder), error);
  const std::vector<std::string> environment = record->Environment();
  return child.Start(argv, ToDiskPath(folder), error, &environment, {record->descriptor()});
}

bool RunCommandCapture(std::string_view folder, std::string_view command, std::string_view stdoutFile,
                       std::string_view stderrFile, std::string_view exitCodeFile, int& exitCode,
                       std::string& error, int timeoutMs) {
  return detail::RunCommandCaptureEvery(folder, command, stdoutFile, stderrFile, exitCodeFile, exitCode, error,
                                        timeoutMs, kCaptureHeartbeatIntervalMs);
}

bool detail::RunCommandCaptureEvery(std::string_view folder, std::string_view command, std::string_view stdoutFile,
                                    std::string_view stderrFile, std::string_view exitCodeFile, int& exitCode,
                                    std::string& error, int timeoutMs, int heartbeatMs) {
  // This value stays on each early return below, which is how a caller tells that no child ran.
  exitCode = -1;
  error.clear();
  if (TrimView(command).empty()) {
    error = "Command text is empty.";
    return false;
  }
  std::string workFolder = Trim(folder);
  if (workFolder.empty()) workFolder = AppRoot();
  if (!FolderExists(workFolder)) {
    error = "Working directory does not exist: " + workFolder;
    return false;
  }
  if (timeoutMs <= 0) timeoutMs = kDefaultCommandTimeoutMs;

  // Old results go before the start, so a command that cannot be started leaves no files that look
  // like its output. The input checks above return earlier and leave them alone.
  DeleteFileIfAny(stdoutFile);
  DeleteFileIfAny(stderrFile);
  DeleteFileIfAny(exitCodeFile);

  NoRoomRecord record;
  ChildProcess child;
  if (!StartCapturedProcess(command, workFolder, true, child, error, &record)) return false;
  // With the write end closed, a child that reads its input meets the end of it instead of waiting
  // until the time-out.
  child.CloseStdin();

  DrainResult drained = child.Drain(timeoutMs, heartbeatMs, [] {
    if (IsCliRunActive()) TouchHeartbeat("Captured process still active.");
  });
  int code = drained.exitCode;
  switch (drained.end) {
    case DrainEnd::Exited:
      break;
    case DrainEnd::TimedOut:
      code = 1;
      error = "Command timed out after " + std::to_string(timeoutMs) + " ms.";
      break;
    case DrainEnd::KillRefused:
      code = 259;
      error = "Command timeout could not terminate process.";
      break;
    case DrainEnd::StdoutFailed:
      error = "Could not read stdout.";
      break;
    case DrainEnd::StderrFailed:
      error = "Could not read stderr.";
      break;
    case DrainEnd::WaitFailed:
      error = "Could not query process exit code.";
      break;
  }
  // The read ends are closed before the wait, so a child that still writes gets a broken pipe
  // rather than blocking on a full one.
  child.CloseStdout();
  child.CloseStderr();
  if (child.Running()) {
    int late = 0;
    // A child that ends within these 5 seconds supplies its real exit code. After a time-out the
    // code stays 1, so a late exit with 0 is not recorded as success.
    if (child.WaitFor(5000, late) && drained.end != DrainEnd::TimedOut) code = late;
  }
  // A child still running here is ended with its group when `child` goes out of scope.
  record.Collect();

  // The files are written for failed runs too, so after a time-out they hold what was read up to
  // then.
  WriteTextFile(stdoutFile, drained.out);
  WriteTextFile(stderrFile, drained.err);
  WriteTextFile(exitCodeFile, std::to_string(code));

  exitCode = code;
  // Both tests are needed: a read failure of stdout with exit code 0 has set the error and still
  // returns false.
  if (code == 0 && error.empty()) return true;
  if (error.empty()) error = "Command failed with exit code " + std::to_string(code) + ".";
  return false;
}

}  // namespace velmaris
