#include "foundation/project_run_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/text_files.h"
#include "platform/path_kind_words.h"
#include "platform/process.h"

#include "support/foreign_run_lock.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

// A run of another process holds the project (seen through the visible folder and the workspace alike) and says
// which run it is; a second run is refused without waiting; once the holder's process is killed nothing holds it.
TEST(ProjectRunLockTest, ARunHoldsItsProjectUntilItsProcessEnds) {
  TempFolder temp;
  temp.Write("proj/.Velmaris/00_Project_State.cfg", "[Project]\r\nProjectName=Demo\r\n");
  const std::string visible = temp.File("proj");
  const std::string workspace = temp.File("proj/.Velmaris");
  EXPECT_FALSE(ProjectRunHolderOf(visible).running);

  ForeignRunLock first(workspace, "gui_first");
  ASSERT_TRUE(first.held());
  for (const std::string& folder : {visible, workspace}) {
    const ProjectRunHolder holder = ProjectRunHolderOf(folder);
    EXPECT_TRUE(holder.running) << folder;
    EXPECT_EQ(holder.run_id, "gui_first");
    EXPECT_EQ(holder.process_id, std::to_string(first.pid()));
    EXPECT_FALSE(holder.started.empty());
    EXPECT_EQ(RunGoingOnText(holder), "A run is already going on for this project (run gui_first, started " +
                                          holder.started + ").");
  }
  {
    const ProjectRunLock second(visible, "gui_second", 0);
    EXPECT_TRUE(second.busy());
    EXPECT_FALSE(second.held());
  }
  EXPECT_EQ(ProjectRunHolderOf(visible).run_id, "gui_first");

  first.Kill();
  EXPECT_FALSE(ProjectRunHolderOf(visible).running);
  ForeignRunLock third(visible, "gui_third");
  EXPECT_TRUE(third.held());
  EXPECT_EQ(ProjectRunHolderOf(workspace).run_id, "gui_third");
}

// The last workflow run is remembered past its end and past a stage window's action on the lock; only the workflow
// run the user was shown, while it still holds the project, is asked to end (a window's action never is).
TEST(ProjectRunLockTest, TheLastWorkflowRunIsKeptAndOnlyItCanBeStopped) {
  TempFolder temp;
  temp.Write("proj/.Velmaris/00_Project_State.cfg", "[Project]\r\nProjectName=Demo\r\n");
  const std::string visible = temp.File("proj");
  EXPECT_EQ(LastProjectRunOf(visible).run_id, "");

  ForeignRunLock window(visible, std::string(kWindowActionRunId));
  ASSERT_TRUE(window.held());
  const ProjectRunHolder action = ProjectRunHolderOf(visible);
  EXPECT_FALSE(StopProjectRun(visible, action)) << "a window's action is no run to stop";
  EXPECT_TRUE(IsProcessRunning(window.pid()));
  window.Kill();

  ForeignRunLock run(visible, "gui_run");
  ASSERT_TRUE(run.held());
  const ProjectRunHolder seen = LastProjectRunOf(visible);
  EXPECT_EQ(seen.run_id, "gui_run");
  EXPECT_TRUE(seen.running);
  ProjectRunHolder other = seen;
  other.process_id = std::to_string(::getpid());  // a live process, but not the holder
  EXPECT_FALSE(StopProjectRun(visible, other)) << "not the run the user was shown";
  EXPECT_TRUE(StopProjectRun(visible, seen));
  for (int i = 0; i < 200 && IsProcessRunning(run.pid()); ++i) ::usleep(20000);
  EXPECT_FALSE(IsProcessRunning(run.pid()));
  EXPECT_FALSE(StopProjectRun(visible, seen)) << "it holds the project no more";

  {
    const ProjectRunLock later_action(visible, kWindowActionRunId, 0);
    ASSERT_TRUE(later_action.held());
  }
  const ProjectRunHolder last = LastProjectRunOf(visible);
  EXPECT_EQ(last.run_id, "gui_run") << "a window's action took the last run's place";
  EXPECT_FALSE(last.running);
}

// Anything but a regular file at the lock's path lets no run hold the project: the lock is neither held nor busy,
// says what stands there, and a window asking who holds the project is told the same; the path is left alone.
TEST(ProjectRunLockTest, ALockPathThatIsNoRegularFileIsNamed) {
  TempFolder temp;
  temp.Write("proj/.Velmaris/00_Project_State.cfg", "[Project]\r\nProjectName=Demo\r\n");
  const std::string workspace = temp.File("proj/.Velmaris");
  const std::string lock = workspace + "/90_Logs/workflow_run.lock";
  const std::string outside = temp.Write("outside.txt", "kept");
  ASSERT_TRUE(MakeFolderTree(workspace + "/90_Logs"));
  const struct {
    const char* kind;
    std::function<int()> make;
  } cases[] = {
      {"a folder", [&] { return ::mkdir(lock.c_str(), 0700); }},
      {"a symbolic link", [&] { return ::symlink(outside.c_str(), lock.c_str()); }},
      {"a symbolic link", [&] { return ::symlink((outside + ".gone").c_str(), lock.c_str()); }},
      {"a named pipe (FIFO)", [&] { return ::mkfifo(lock.c_str(), 0600); }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(lock);
    ASSERT_EQ(c.make(), 0) << c.kind;
    const std::string text = "The run lock " + lock + " is " + c.kind +
                             ", not a regular file, so no run can hold the project. Remove it before running again.";
    const ProjectRunLock run(workspace, "cli_run", 0);
    EXPECT_FALSE(run.held()) << c.kind;
    EXPECT_FALSE(run.busy()) << c.kind;
    EXPECT_EQ(run.unusable(), text);
    EXPECT_EQ(run.RefusalText(workspace), text);
    const ProjectRunHolder holder = ProjectRunHolderOf(workspace);
    EXPECT_FALSE(holder.running) << c.kind;
    EXPECT_EQ(holder.unusable, text);
    EXPECT_EQ(PathKindWords(lock), c.kind);
  }
  EXPECT_EQ(temp.Read("outside.txt"), "kept");
  std::filesystem::remove_all(lock);
  const ProjectRunLock run(workspace, "cli_run", 0);
  EXPECT_TRUE(run.held());
  EXPECT_EQ(run.RefusalText(workspace), "");
}

// Asking whether a project is held writes nothing: no 90_Logs folder and no lock file, in a project that has none
// yet and in a project folder that is gone. A run taking the lock makes them in a workspace that is there, never in
// a project folder that was moved away.
TEST(ProjectRunLockTest, TheLockQueryWritesNothingAndAGoneProjectIsNotMadeAgain) {
  TempFolder temp;
  temp.Write("proj/.Velmaris/00_Project_State.cfg", "[Project]\r\nProjectName=Demo\r\n");
  const std::string visible = temp.File("proj");
  const std::string logs = temp.File("proj/.Velmaris/90_Logs");
  const std::string gone = temp.File("moved_away");
  for (const std::string& folder : {visible, gone, gone + "/.Velmaris"}) {
    const ProjectRunHolder holder = ProjectRunHolderOf(folder);
    EXPECT_FALSE(holder.running) << folder;
    EXPECT_EQ(holder.unusable, "") << folder;
    EXPECT_FALSE(LastProjectRunOf(folder).running) << folder;
  }
  EXPECT_FALSE(std::filesystem::exists(logs));
  EXPECT_FALSE(std::filesystem::exists(gone));

  {
    const ProjectRunLock run(gone, "cli_run", 0);
    EXPECT_FALSE(run.busy());
  }
  EXPECT_FALSE(std::filesystem::exists(gone));

  {
    const ProjectRunLock run(visible, "cli_run", 0);
    EXPECT_TRUE(run.held());
    EXPECT_TRUE(std::filesystem::exists(logs + "/workflow_run.lock"));
  }
  // With the lock file there, the query still adds nothing and sees nobody.
  const auto before = std::filesystem::last_write_time(logs);
  EXPECT_FALSE(ProjectRunHolderOf(visible).running);
  EXPECT_EQ(std::filesystem::last_write_time(logs), before);
}

TEST(ProjectRunLockTest, TheTextWithoutAHolderRecordIsTheBareSentence) {
  EXPECT_EQ(RunGoingOnText(ProjectRunHolder{true, "", "", "", ""}), "A run is already going on for this project.");
}

}  // namespace
}  // namespace velmaris
