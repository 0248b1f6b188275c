#include "foundation/project_run_lock.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(ProjectRunLockTest, TheTextWithoutAHolderRecordIsTheBareSentence) {
  EXPECT_EQ(RunGoingOnText(ProjectRunHolder{true, "", "", "", ""}), "A run is already going on for this project.");
}

}  // namespace
}  // namespace velmaris
