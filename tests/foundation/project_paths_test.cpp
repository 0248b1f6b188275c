/*
 * Checks that the path builders answer from the open project: an empty string while none is
 * loaded, and the workspace joined to a fixed relative path once LoadProjectState has run. One
 * table drives both halves, so the closed-project loop has to come before the load. The remaining
 * tests cover builders that take a folder as argument, and two helpers that touch the disk: line
 * ending normalization and creation of the build folder.
 */
#include "foundation/project_paths.h"

#include <string>

#include <gtest/gtest.h>

#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "platform/files.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

struct Builder {
  const char* name;
  // A plain function pointer, so only builders without arguments fit the table; ProjectPath and
  // SourceFilePath are checked by hand.
  std::string (*build)();
  // Joined to the workspace with one slash, so it must not begin with one.
  const char* relative;
};

// The rows ending in File repeat the path of the matching Path builder, so moving such a file
// means changing both rows.
const Builder kBuilders[] = {
    {"UserDescriptionPath", UserDescriptionPath, "10_Definition/10_User_Description.txt"},
    {"RefinedDescriptionPath", RefinedDescriptionPath, "10_Definition/11_AI_Refined_Description.txt"},
    {"ApprovedDescriptionPath", ApprovedDescriptionPath, "10_Definition/12_Approved_Description.txt"},
    {"FeatureListPath", FeatureListPath, "20_Structure/20_Feature_List.txt"},
    {"ProcessFlowPath", ProcessFlowPath, "20_Structure/21_Process_Flow.txt"},
    {"SubsystemsListPath", SubsystemsListPath, "20_Structure/22_Subsystems.txt"},
    {"CommandsListPath", CommandsListPath, "20_Structure/23_Commands.txt"},
    {"LanguagesListPath", LanguagesListPath, "20_Structure/24_Languages.txt"},
    {"ProjectCodeContextPath", ProjectCodeContextPath, "25_CodeContext/25_00_Project_Code_Context.md"},
    {"StubRegistryPath", StubRegistryPath, "31_StubRegistry/31_00_Stub_Registry.csv"},
    {"TargetCoveragePath", TargetCoveragePath, "33_Coverage/33_00_Target_Coverage.csv"},
    {"UpstreamTodoFolder", UpstreamTodoFolder, "34_UpstreamTodo"},
    {"UpstreamTodoPath", UpstreamTodoPath, "34_UpstreamTodo/34_00_Upstream_Todo.csv"},
    {"ProjectLogsFolder", ProjectLogsFolder, "90_Logs"},
    {"CheckpointsFolder", CheckpointsFolder, "15_Checkpoints"},
    {"SourceFolder", SourceFolder, "40_Source"},
    {"BuildFolder", BuildFolder, "Build"},
    {"MainBuildLogPath", MainBuildLogPath, "Build/Main.log"},
    {"RootSourcePath", RootSourcePath, "40_Source/00_PBMAIN.bas"},
    {"ExecutionRuntimePath", ExecutionRuntimePath, "35_Completion/35_10_Execution_Runtime.cfg"},
    {"FeatureListFile", FeatureListFile, "20_Structure/20_Feature_List.txt"},
    {"ProcessFlowFile", ProcessFlowFile, "20_Structure/21_Process_Flow.txt"},
    {"SubsystemsListFile", SubsystemsListFile, "20_Structure/22_Subsystems.txt"},
    {"CommandsListFile", CommandsListFile, "20_Structure/23_Commands.txt"},
    {"LanguagesListFile", LanguagesListFile, "20_Structure/24_Languages.txt"},
    {"StubRegistryFile", StubRegistryFile, "31_StubRegistry/31_00_Stub_Registry.csv"},
};

TEST(ProjectPathsTest, BuildersOfTheOpenProject) {
  WorkspaceSandbox sandbox;
  for (const Builder& b : kBuilders) EXPECT_EQ(b.build(), "") << b.name << " without a project";
  EXPECT_EQ(ProjectPath(""), "");
  EXPECT_EQ(SourceFilePath("a.c"), "");

  const std::string workspace = sandbox.MakeProject("Tool");
  ASSERT_TRUE(LoadProjectState(workspace));
  for (const Builder& b : kBuilders) EXPECT_EQ(b.build(), workspace + "/" + b.relative) << b.name;
  // The joining slash stays even when nothing follows it, so the result differs from the workspace
  // string by its last character.
  EXPECT_EQ(ProjectPath(""), workspace + "/");
  EXPECT_EQ(ProjectPath("35_Completion\\x.txt"), workspace + "/35_Completion/x.txt");
  EXPECT_EQ(SourceFilePath("main.c"), workspace + "/40_Source/main.c");
  // A blank name counts as no name; it does not yield the source folder itself.
  EXPECT_EQ(SourceFilePath("  "), "");
  // No built path leaves the workspace.
  for (const char* escape : {"../x.c", "..\\..\\etc\\passwd", "sub/../../x"}) {
    // Stricter than the workspace boundary: 40_Source/../x.c would still lie inside the workspace,
    // but it leaves the source folder and is refused.
    EXPECT_EQ(SourceFilePath(escape), "") << escape;
    EXPECT_EQ(ProjectPath(escape), "") << escape;
  }
  // Two dots are refused only as a whole path segment, not at the start of a longer file name.
  EXPECT_EQ(SourceFilePath("..name.c"), workspace + "/40_Source/..name.c");
  EXPECT_EQ(UpstreamTodoHeader(), "TodoID,TargetStubID,SourceStubID,RoundCreated,ChangeType,RequestedChange,Reason,Status");
}

TEST(ProjectPathsTest, FolderBuildersForAnyFolder) {
  WorkspaceSandbox sandbox;
  const std::string workspace = sandbox.MakeProject("Tool");
  // The visible folder and the workspace inside it must give the same result.
  EXPECT_EQ(CheckpointsFolderOf(sandbox.folder.File("Tool")), workspace + "/15_Checkpoints");
  EXPECT_EQ(CheckpointsFolderOf(workspace), workspace + "/15_Checkpoints");
  EXPECT_EQ(CheckpointsFolderOf(""), "");
  EXPECT_EQ(ProjectProfilePathOf("rel/ws"), "rel/ws/20_Structure/25_Project_Profile.cfg") << "used unchanged";
  EXPECT_EQ(ProjectProfilePathOf(" "), "");
}

TEST(ProjectPathsTest, NormalizeLineEndingsAndBuildFolder) {
  WorkspaceSandbox sandbox;
  const std::string file = sandbox.folder.Write("lf.txt", "a\nb\n\n");
  // The inode is the witness here: writing into the existing file would keep it, while renaming a
  // finished new file over the old one brings a different one.
  FileStamp before;
  ASSERT_TRUE(GetFileStamp(file, before));
  EXPECT_TRUE(NormalizeLineEndingsInPlace(file));
  // Each inner line feed becomes a CR LF pair and both trailing ones are dropped, so five bytes
  // become four.
  EXPECT_EQ(sandbox.folder.Read("lf.txt"), "a\r\nb");
  FileStamp after;
  ASSERT_TRUE(GetFileStamp(file, after));
  EXPECT_NE(after.inode, before.inode) << "replaced through the atomic writer, never rewritten in place";
  EXPECT_TRUE(NormalizeLineEndingsInPlace(sandbox.folder.File("missing.txt")));  // nothing to do is no failure
  EXPECT_FALSE(FileExists(sandbox.folder.File("missing.txt")));
  EXPECT_TRUE(NormalizeLineEndingsInPlace(""));

  // Has to run before the load below, since the build folder is placed in the open project.
  EXPECT_FALSE(MakeBuildFolder()) << "no project open";
  const std::string workspace = sandbox.MakeProject("Tool");
  ASSERT_TRUE(LoadProjectState(workspace));
  EXPECT_TRUE(MakeBuildFolder());
  EXPECT_TRUE(FolderExists(workspace + "/Build"));
}

}  // namespace
}  // namespace velmaris
