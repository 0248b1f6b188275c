/*
 * Checks how a run comes to its project: ResolveRunProject for one action, ResolveUntilProject for
 * `--until`, and RestoreActiveProject for the folder kept in the settings. All of them leave the
 * opened project in CurrentProject(), which the tests inspect after each call. The first also
 * stores the folder in ActiveProjectFolder, the setting the last one starts from. The first two
 * tell a refusal by returning false with a message.
 */
#include "app/project_resolution.h"

#include <gtest/gtest.h>

#include "foundation/app_settings.h"
#include "foundation/project_state.h"
#include "foundation/text_helpers.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

// ` create ` is accepted with its blanks, so the action word is trimmed. `definition` with the
// same empty arguments is the counter-case.
TEST(ProjectResolution, ProjectCreateNeedsNoProject) {
  WorkspaceSandbox sandbox;
  std::string message;
  EXPECT_TRUE(ResolveRunProject("project", " create ", "", "", message));
  EXPECT_FALSE(ResolveRunProject("definition", "status", "", "", message));
  EXPECT_EQ(message, "--project-folder is required for this action.");
}

TEST(ProjectResolution, NamedFolderIsOpenedOnceAndFollowedByTheSetting) {
  WorkspaceSandbox sandbox;
  const std::string workspace = sandbox.MakeProject("Demo_001");
  std::string message;
  ASSERT_TRUE(ResolveRunProject("definition", "status", "", workspace, message)) << message;
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), workspace);
  EXPECT_EQ(CurrentSettings().ActiveProjectFolder.str(), workspace);

  // The same folder in another letter case is the open project: nothing is reloaded.
  CurrentProject().ProjectName = "Changed in memory";
  // The name changed only in memory is the marker: a reload would bring back the stored one.
  ASSERT_TRUE(ResolveRunProject("definition", "status", "", UpperText(workspace), message));
  EXPECT_EQ(CurrentProject().ProjectName.str(), "Changed in memory");

  // A folder that cannot be loaded leaves the open project as it was.
  EXPECT_FALSE(ResolveRunProject("definition", "status", "", sandbox.folder.File("missing"), message));
  EXPECT_EQ(message, "Could not load project folder: " + sandbox.folder.File("missing"));
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), workspace);
}

TEST(ProjectResolution, UntilUsesTheOpenProjectOrCreatesOne) {
  WorkspaceSandbox sandbox;
  std::string message;
  EXPECT_FALSE(ResolveUntilProject("", "", message));
  EXPECT_EQ(message, "Use --project-folder or --test-project with --until.");

  // The name becomes a folder name with a number: `Until Demo` gives `Until_Demo_001`.
  ASSERT_TRUE(ResolveUntilProject("Until Demo", "", message)) << message;
  const std::string created = CurrentProject().ProjectFolder;
  EXPECT_NE(created.find("Until_Demo_001"), std::string::npos) << created;
  EXPECT_EQ(message.rfind("Created project at ", 0), 0u) << message;

  // With a project open the test project is ignored and nothing new is created.
  ASSERT_TRUE(ResolveUntilProject("Another", "", message));
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), created);
}

TEST(ProjectResolution, RestoreActiveProjectOpensTheSettingOrClearsTheRecord) {
  WorkspaceSandbox sandbox;
  const std::string workspace = sandbox.MakeProject("Demo_001");
  CurrentSettings().ActiveProjectFolder = workspace;
  EXPECT_TRUE(RestoreActiveProject());
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), workspace);

  CurrentSettings().ActiveProjectFolder = sandbox.folder.File("gone");
  // A value set apart for the check below: the cleared record takes its split threshold from this
  // setting instead of 0.
  CurrentSettings().DefaultSplitThreshold = 2048;
  CurrentProject().DescriptionApproved = 1;
  // True is returned for a folder that is gone as well, so the result does not tell whether a
  // project is open; ProjectFolder does.
  EXPECT_TRUE(RestoreActiveProject());
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), "");
  EXPECT_EQ(CurrentProject().ProjectName.str(), "");
  EXPECT_EQ(CurrentProject().DescriptionApproved, 0);
  EXPECT_EQ(CurrentProject().SplitThresholdOverride, 2048);
  // Only the record is cleared. The setting keeps naming the folder that is gone.
  EXPECT_EQ(CurrentSettings().ActiveProjectFolder.str(), sandbox.folder.File("gone"));
}

}  // namespace
}  // namespace velmaris
