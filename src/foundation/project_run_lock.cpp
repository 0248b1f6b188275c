#include "foundation/project_run_lock.h"

#include <chrono>

#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/process.h"

namespace velmaris {
namespace {

std::string LogsFolderOf(std::string_view project_folder) {
  const std::string workspace = ProjectWorkspace(project_folder);
  return workspace.empty() ? std::string() : JoinPath(workspace, "90_Logs");
}

std::string LockPathOf(std::string_view project_folder) {
  const std::string logs = LogsFolderOf(project_folder);
  return logs.empty() ? std::string() : JoinPath(logs, "workflow_run.lock");
}

std::string HolderPathOf(std::string_view project_folder) {
  const std::string logs = LogsFolderOf(project_folder);
  return logs.empty() ? std::string() : JoinPath(logs, "workflow_run.cfg");
}

/// The lock, waiting at most `max_wait_ms`; nullptr when the lock file cannot be opened at all.
std::unique_ptr<FileLock> TryLock(std::string_view project_folder, int max_wait_ms) {
  const std::string path = LockPathOf(project_folder);
  if (path.empty()) return nullptr;
  MakeFolderTree(ParentFolder(path));
  auto lock = std::make_unique<FileLock>(path, std::chrono::milliseconds(max_wait_ms));
  if (!lock->opened()) return nullptr;
  return lock;
}

}  // namespace

ProjectRunLock::ProjectRunLock(std::string_view project_folder, std::string_view run_id, int max_wait_ms)
    : lock_(TryLock(project_folder, max_wait_ms)) {
  if (!lock_) return;
  if (!lock_->held()) {
    busy_ = true;
    return;
  }
  const std::string text = "[Run]\r\nRunId=" + std::string(run_id) + "\r\nProcessId=" + std::to_string(ProcessId()) +
                           "\r\nStarted=" + TimeStampText() + "\r\n";
  [[maybe_unused]] const bool written = WriteTextFileAtomic(HolderPathOf(project_folder), text);
}

ProjectRunLock::~ProjectRunLock() = default;

bool ProjectRunLock::held() const { return !busy_; }

namespace {

ProjectRunHolder ReadHolderRecord(std::string_view project_folder, bool running) {
  ProjectRunHolder holder;
  holder.running = running;
  const IniSnapshot record(HolderPathOf(project_folder));
  holder.run_id = Trim(record.Read("Run", "RunId", ""));
  holder.process_id = Trim(record.Read("Run", "ProcessId", ""));
  holder.started = Trim(record.Read("Run", "Started", ""));
  return holder;
}

}  // namespace

ProjectRunHolder ProjectRunHolderOf(std::string_view project_folder) {
  const std::unique_ptr<FileLock> lock = TryLock(project_folder, 0);
  if (!lock || lock->held()) return {};
  return ReadHolderRecord(project_folder, true);
}

ProjectRunHolder LastProjectRunOf(std::string_view project_folder) {
  if (HolderPathOf(project_folder).empty()) return {};
  return ReadHolderRecord(project_folder, ProjectRunHolderOf(project_folder).running);
}

bool StopProjectRun(std::string_view project_folder, const ProjectRunHolder& seen) {
  const ProjectRunHolder now = ProjectRunHolderOf(project_folder);
  // Only the process that holds the project's lock now, and the one the user was shown, is asked to end.
  if (!now.running || now.process_id.empty() || now.process_id != seen.process_id || now.run_id != seen.run_id) {
    return false;
  }
  int pid = 0;
  for (const char c : now.process_id) {
    if (c < '0' || c > '9' || pid > 10000000) return false;
    pid = pid * 10 + (c - '0');
  }
  return AskProcessToEnd(pid);
}

std::string RunGoingOnText(const ProjectRunHolder& holder) {
  std::string text(kRunAlreadyGoingOn);
  if (!holder.run_id.empty()) text += " (run " + holder.run_id;
  if (!holder.run_id.empty() && !holder.started.empty()) text += ", started " + holder.started;
  if (!holder.run_id.empty()) text += ")";
  return text + ".";
}

}  // namespace velmaris
