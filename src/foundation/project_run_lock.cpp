#include "foundation/project_run_lock.h"

#include <chrono>

#include "foundation/cli_run_records.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/path_kind_words.h"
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

/// The record of the last workflow run, which a stage window's action (holding the lock for a moment) leaves alone.
std::string LastRunPathOf(std::string_view project_folder) {
  const std::string logs = LogsFolderOf(project_folder);
  return logs.empty() ? std::string() : JoinPath(logs, "workflow_last_run.cfg");
}

/// Why the lock at `path` cannot be used: anything but a regular file (or nothing) standing there. A folder, a
/// link (to a file inside the project or not, or to nothing) or a pipe would open no lock or a lock nobody else
/// sees, and a second run would start beside the first.
std::string UnusableLockText(const std::string& path) {
  if (path.empty()) return {};
  const std::string kind = PathKindWords(ToDiskPath(path));
  if (kind == "missing" || kind == "a regular file") return {};
  return "The run lock " + path + " is " + kind + ", not a regular file, so no run can hold the project. " +
         "Remove it before running again.";
}

/// The lock, waiting at most `max_wait_ms`; nullptr when the lock file cannot be opened at all (`unusable` then
/// says why when something other than a regular file stands at its path). A run taking the lock (`create`) makes its
/// 90_Logs folder and lock file, but only inside a workspace that is there: a project folder moved away or deleted is
/// never made again as a skeleton. A look at who holds it (`create` false) writes nothing at all.
std::unique_ptr<FileLock> TryLock(std::string_view project_folder, int max_wait_ms, std::string& unusable,
                                  bool create) {
  const std::string path = LockPathOf(project_folder);
  if (path.empty()) return nullptr;
  unusable = UnusableLockText(path);
  if (!unusable.empty()) return nullptr;
  if (!create) {
    return std::make_unique<FileLock>(path, std::chrono::milliseconds(max_wait_ms), FileLock::ExistingOnly{});
  }
  const std::string logs = ParentFolder(path);
  if (!FolderExists(ParentFolder(logs))) return nullptr;
  MakeFolderTree(logs);
  auto lock = std::make_unique<FileLock>(path, std::chrono::milliseconds(max_wait_ms));
  if (!lock->opened()) return nullptr;
  return lock;
}

}  // namespace

ProjectRunLock::ProjectRunLock(std::string_view project_folder, std::string_view run_id, int max_wait_ms,
                               std::string_view action)
    : lock_(nullptr) {
  lock_ = TryLock(project_folder, max_wait_ms, unusable_, true);
  if (!lock_) return;
  if (!lock_->held()) {
    busy_ = true;
    return;
  }
  const std::string text = "[Run]\r\nRunId=" + std::string(run_id) + "\r\nProcessId=" + std::to_string(ProcessId()) +
                           "\r\nStarted=" + TimeStampText() + "\r\n" +
                           (action.empty() ? std::string() : "Action=" + OneLineText(action) + "\r\n");
  [[maybe_unused]] const bool written = WriteTextFileAtomic(HolderPathOf(project_folder), text);
  if (run_id != kWindowActionRunId) {
    [[maybe_unused]] const bool kept = WriteTextFileAtomic(LastRunPathOf(project_folder), text);
  }
}

ProjectRunLock::~ProjectRunLock() = default;

bool ProjectRunLock::held() const { return !busy_ && unusable_.empty(); }

std::string ProjectRunLock::RefusalText(std::string_view project_folder) const {
  if (!unusable_.empty()) return unusable_;
  if (busy_) return RunGoingOnText(ProjectRunHolderOf(project_folder));
  return {};
}

namespace {

ProjectRunHolder ReadHolderRecord(const std::string& path, bool running) {
  ProjectRunHolder holder;
  holder.running = running;
  const IniSnapshot record(path);
  holder.run_id = Trim(record.Read("Run", "RunId", ""));
  holder.process_id = Trim(record.Read("Run", "ProcessId", ""));
  holder.started = Trim(record.Read("Run", "Started", ""));
  holder.action = Trim(record.Read("Run", "Action", ""));
  return holder;
}

}  // namespace

ProjectRunHolder ProjectRunHolderOf(std::string_view project_folder) {
  ProjectRunHolder holder;
  const std::unique_ptr<FileLock> lock = TryLock(project_folder, 0, holder.unusable, false);
  if (!lock || !lock->opened() || lock->held()) return holder;
  return ReadHolderRecord(HolderPathOf(project_folder), true);
}

ProjectRunHolder LastProjectRunOf(std::string_view project_folder) {
  const std::string path = LastRunPathOf(project_folder);
  if (path.empty()) return {};
  const ProjectRunHolder now = ProjectRunHolderOf(project_folder);
  ProjectRunHolder last = ReadHolderRecord(path, false);
  last.running = now.running && now.run_id == last.run_id;
  last.unusable = now.unusable;
  return last;
}

bool IsWindowAction(const ProjectRunHolder& holder) {
  return holder.run_id == kWindowActionRunId || holder.run_id.starts_with(kWindowStepRunPrefix);
}

bool StopProjectRun(std::string_view project_folder, const ProjectRunHolder& seen) {
  const ProjectRunHolder now = ProjectRunHolderOf(project_folder);
  // Only the workflow run that holds the project's lock now, and the one the user was shown, is asked to end (never
  // a window's action: its process is another window).
  if (!now.running || now.process_id.empty() || now.process_id != seen.process_id || now.run_id != seen.run_id ||
      IsWindowAction(now)) {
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
