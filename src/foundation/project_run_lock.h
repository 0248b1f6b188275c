#pragma once
// One workflow run per project at a time. The process that runs a project's workflow holds an exclusive lock on
// 90_Logs/workflow_run.lock of the project's workspace for as long as it runs; the lock goes with the process, so a
// run killed or crashed holds nothing. Beside it, workflow_run.cfg says which run holds it (run id, process id,
// start time) for a window that wants to show it.

#include <memory>
#include <string>
#include <string_view>

namespace velmaris {

class FileLock;

inline constexpr std::string_view kRunAlreadyGoingOn = "A run is already going on for this project";
/// The run id a stage window's action holds the lock with: no workflow run, no run records, no run to watch or stop.
inline constexpr std::string_view kWindowActionRunId = "gui_window";
/// How the run id of a stage window's step child begins (Run AI, Create First Stubs, a board review, ...): such a
/// child holds the project for its window, it is no workflow run to watch or stop from elsewhere.
inline constexpr std::string_view kWindowStepRunPrefix = "gui_step_";

/// How long a run waits for the lock by default (a window looking at the lock holds it for a moment).
inline constexpr int kRunLockWaitMs = 3000;

/// What a project's running workflow wrote about itself.
struct ProjectRunHolder {
  bool running = false;  // a process holds the project's run lock now
  std::string run_id;
  std::string process_id;
  std::string started;
  /// Set when the lock cannot be used at all (a folder, link or pipe stands at its path): why, naming the path.
  /// No run may start then, since no run could be seen holding the project.
  std::string unusable;
  /// The command-line action the holder runs ("definition:refine"), or the milestone of a whole run; may be empty.
  std::string action = {};
};

/// Holds a project's run lock for its lifetime.
class ProjectRunLock {
 public:
  /// Takes the lock of the project in `project_folder` (a visible folder or its workspace), waiting at most
  /// `max_wait_ms` (a window looking at the lock holds it for a moment) and, when it got it, records `run_id` as
  /// the holder.
  ProjectRunLock(std::string_view project_folder, std::string_view run_id, int max_wait_ms = kRunLockWaitMs,
                 std::string_view action = {});
  ~ProjectRunLock();
  ProjectRunLock(const ProjectRunLock&) = delete;
  ProjectRunLock& operator=(const ProjectRunLock&) = delete;

  /// False when another run holds the lock or the lock path is no regular file (see `unusable`). True as well
  /// when the lock file cannot be made for another reason (a read-only project): no run is refused for that.
  bool held() const;
  /// True when another process's run holds the lock.
  bool busy() const { return busy_; }
  /// Why the lock cannot be used: something other than a regular file stands at its path (a folder, a symbolic
  /// link, a pipe), named with its kind. Empty when the lock could be taken or is merely busy.
  const std::string& unusable() const { return unusable_; }
  /// Why this run may not go on, in one sentence: the holder of a busy lock with its run id and start time, or
  /// the unusable lock path. Empty when the lock is held.
  std::string RefusalText(std::string_view project_folder) const;

 private:
  std::unique_ptr<FileLock> lock_;
  bool busy_ = false;
  std::string unusable_;
};

/// Whether a run holds the lock of the project in `project_folder` now, and what that run recorded (or why the lock
/// cannot be used). Takes the lock for a moment when nobody holds it; never waits.
ProjectRunHolder ProjectRunHolderOf(std::string_view project_folder);

/// The workflow run that holds or last held the project's lock (a stage window's action aside), as it recorded
/// itself in 90_Logs/workflow_last_run.cfg; `running` says whether it holds it now. Empty fields when no workflow run
/// ever recorded itself there.
ProjectRunHolder LastProjectRunOf(std::string_view project_folder);

/// True when the holder is a stage window's own action or step child, not a workflow run.
bool IsWindowAction(const ProjectRunHolder& holder);

/// Asks the run `seen` (found by ProjectRunHolderOf) to end, when it still holds the project's lock: its process
/// (and the group it leads) gets SIGTERM. False when that run no longer holds it, is a window's action
/// (`IsWindowAction`) or the signal could not be sent.
bool StopProjectRun(std::string_view project_folder, const ProjectRunHolder& seen);

/// "A run is already going on for this project" with the holder's run id and start, as one sentence.
std::string RunGoingOnText(const ProjectRunHolder& holder);

}  // namespace velmaris
