/*
 * Drives opening, saving and reloading of projects and settings whose folder paths pass 550 bytes,
 * and checks how paths the file system cannot take are refused. The tests build nested folder
 * names under a WorkspaceSandbox, push them through the project and settings calls, and read them
 * back from the in-memory records and the cfg files. Those records are shared by the whole
 * process, so the order save, then load, then compare matters.
 */
#include <string>

#include <gtest/gtest.h>

#include "foundation/app_settings.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

/// A folder name below the sandbox that makes every path inside it longer than `bytes`.
std::string DeepFolderName(const WorkspaceSandbox& sandbox, size_t bytes) {
  std::string name = "Deep";
  // Each round adds a slash and 100 equal letters, so no single name nears the usual 255-byte
  // limit while the whole path grows by 101. A path of 55 bytes needs five rounds to pass 550: it
  // ends at 560.
  for (char c = 'a'; sandbox.folder.File(name).size() < bytes; ++c) name += "/" + std::string(100, c);
  return name;
}

TEST(LongPathsTest, AWorkspaceBeyond550BytesOpensSavesAndReopensTheSameFolder) {
  WorkspaceSandbox sandbox;
  const std::string deep = DeepFolderName(sandbox, 550);
  const std::string workspace = sandbox.MakeProject(deep + "/Tool", "Tool");
  ASSERT_GT(workspace.size(), 550u);

  std::string message;
  ASSERT_TRUE(OpenProjectFolder(sandbox.folder.File(deep + "/Tool"), message)) << message;
  EXPECT_EQ(CurrentProject().ProjectFolder, workspace);
  CurrentProject().TargetSpecPath = workspace + "/target_spec.cfg";
  CurrentProject().DescriptionApproved = 1;
  ASSERT_TRUE(SaveProjectState());
  EXPECT_EQ(IniRead(workspace + "/00_Project_State.cfg", "Project", "ProjectFolder", ""), workspace);
  EXPECT_EQ(IniRead(sandbox.ConfigFile(), "App", "ActiveProjectFolder", ""), workspace);

  // Wiping the record means that the values compared below can only come from disk.
  CurrentProject() = ProjectStateRecord{};
  ASSERT_TRUE(LoadAppConfig());
  ASSERT_TRUE(OpenProjectFolder(CurrentSettings().ActiveProjectFolder, message)) << message;
  EXPECT_EQ(CurrentProject().ProjectFolder, workspace);
  EXPECT_EQ(CurrentProject().TargetSpecPath, workspace + "/target_spec.cfg");
  EXPECT_EQ(CurrentProject().DescriptionApproved, 1) << "not taken for a moved project";
  // Only Tool may stand in the deepest folder; a path cut inside its last name would have left a
  // second entry here.
  ASSERT_EQ(ListFolder(sandbox.folder.File(deep)).size(), 1u) << "no stray sibling folder";
}

TEST(LongPathsTest, SettingsKeepLongFoldersWhole) {
  WorkspaceSandbox sandbox;
  ASSERT_TRUE(LoadAppConfig());
  const std::string deep = sandbox.folder.File(DeepFolderName(sandbox, 600));
  CurrentSettings().ProjectsRoot = deep + "/Projects";
  CurrentSettings().ArtifactRoot = deep + "/Artifacts";
  Provider(kProviderCodex).WorkingDir = deep + "/Work";
  Provider(kProviderCodex).OutputDir = deep + "/Out";
  ASSERT_TRUE(SaveAppConfig());
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_EQ(CurrentSettings().ProjectsRoot, deep + "/Projects");
  EXPECT_EQ(ProjectsRootFolder(), deep + "/Projects");
  EXPECT_EQ(CurrentSettings().ArtifactRoot, deep + "/Artifacts");
  EXPECT_EQ(Provider(kProviderCodex).WorkingDir, deep + "/Work");
  EXPECT_EQ(Provider(kProviderCodex).OutputDir, deep + "/Out");
}

TEST(LongPathsTest, APathTheFileSystemRefusesIsReportedAsSuch) {
  WorkspaceSandbox sandbox;
  std::string tooLongInAll = sandbox.folder.path();
  while (tooLongInAll.size() < 5000) tooLongInAll += "/" + std::string(200, 'p');
  // Two ways to be too long: one name of 300 bytes in a short path, and names of 200 bytes, each
  // fine alone, that add up past the 4096 bytes Linux allows for a path.
  const std::string cases[] = {sandbox.folder.File(std::string(300, 'n')), tooLongInAll};
  for (const std::string& folder : cases) {
    EXPECT_TRUE(IsPathTooLong(folder));
    std::string message;
    EXPECT_FALSE(OpenProjectFolder(folder, message));
    EXPECT_EQ(message, "Selected folder path is too long for the file system.");
    EXPECT_FALSE(LoadProjectState(folder));
  }
  // A folder that is merely absent, or an empty path, must not be reported as too long.
  EXPECT_FALSE(IsPathTooLong(sandbox.folder.File("missing")));
  EXPECT_FALSE(IsPathTooLong(""));
}

}  // namespace
}  // namespace velmaris
