/*
 * Exercises saving, listing and restoring checkpoints against a sandbox project on disk. Saving
 * copies content of the loaded project's workspace into a numbered folder under 15_Checkpoints and
 * adds a checkpoint.cfg record; restoring first saves the present state the same way, then
 * replaces folders and loads the restored state. These steps share the record behind
 * CurrentProject(), so a project has to be loaded before a checkpoint can be saved. Success comes
 * back as a bool and the explanation as a message, and the tests pin both.
 */
#include "foundation/checkpoints.h"

#include <string>

#include <gtest/gtest.h>

#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "support/fixed_clock.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

class CheckpointsTest : public ::testing::Test {
 protected:
  // SaveCheckpoint takes no project argument and works on the loaded one, so the state is loaded
  // here. A fatal failure in SetUp keeps googletest from running the test body.
  void SetUp() override {
    workspace = sandbox.MakeProject("Tool", "Tool");
    ASSERT_TRUE(LoadProjectState(workspace));
  }
  // The check is non-fatal, so the message still reaches the caller's comparison when saving
  // fails.
  std::string Save(const std::string& key) {
    std::string message;
    EXPECT_TRUE(SaveCheckpoint(key, "Stubs", "BeforeAction", 3, "Before stub round 3.", message));
    return message;
  }
  std::string Read(const std::string& relative) { return sandbox.folder.Read("Tool/.Velmaris/" + relative); }
  void Write(const std::string& relative, const std::string& text) {
    sandbox.folder.Write("Tool/.Velmaris/" + relative, text);
  }

  WorkspaceSandbox sandbox;
  // With the clock fixed, the whole record can be compared as text. The month comes first: March 7
  // appears as 03-07-2026.
  FixedClock clock{2026, 3, 7, 14, 5, 9};
  std::string workspace;
};

TEST_F(CheckpointsTest, NumbersNamesAndRecord) {
  EXPECT_EQ(NextCheckpointNumber(workspace), 1);
  Write("10_Definition/10_User_Description.txt", "brief");
  // The space, slash and backslash in the key each become an underscore in the folder name, while
  // CheckpointKey in the record keeps the key as it was given.
  EXPECT_EQ(Save("Before Round/3\\x"), "Checkpoint saved: CP_0001_Before_Round_3_x");
  EXPECT_EQ(Read("15_Checkpoints/CP_0001_Before_Round_3_x/checkpoint.cfg"),
            "[Checkpoint]\r\nCheckpointID=0001\r\nCheckpointKey=Before Round/3\\x\r\nStageKey=Stubs\r\n"
            "TriggerType=BeforeAction\r\nRoundNumber=3\r\nTimestamp=03-07-2026 14:05:09\r\nProjectName=Tool\r\n"
            "ProjectFolder=" + workspace + "\r\nSummary=Before stub round 3.\r\n");
  EXPECT_EQ(Read("15_Checkpoints/CP_0001_Before_Round_3_x/10_Definition/10_User_Description.txt"), "brief");
  EXPECT_NE(Read("15_Checkpoints/CP_0001_Before_Round_3_x/00_Project_State.cfg"), "");

  // The next number is the highest existing one plus one, not the count of folders: with 0001 and
  // 0009 present it is 0010. CP_xx has no readable number and is passed over.
  MakeFolderTree(workspace + "/15_Checkpoints/CP_0009_B");
  MakeFolderTree(workspace + "/15_Checkpoints/CP_xx_Unreadable");
  EXPECT_EQ(Save("Next"), "Checkpoint saved: CP_0010_Next");
  // Four digits are a minimum width; a longer number is written whole.
  EXPECT_EQ(CheckpointFolderName(12345, "k"), "CP_12345_k");

  // An empty record has no project folder, so saving must refuse with a message.
  CurrentProject() = ProjectStateRecord{};
  std::string message;
  EXPECT_FALSE(SaveCheckpoint("k", "s", "t", 0, "x", message));
  EXPECT_EQ(message, "Selected folder does not exist.");
}

TEST_F(CheckpointsTest, ListingAndLines) {
  EXPECT_FALSE(HasCheckpoints(sandbox.folder.File("Tool")));
  EXPECT_EQ(ListCheckpoints(workspace), "");
  Save("A");
  Save("B");
  Save("C");
  EXPECT_TRUE(HasCheckpoints(sandbox.folder.File("Tool")));
  const std::string list = ListCheckpoints(sandbox.folder.File("Tool"));
  EXPECT_EQ(LineAt(list, 1), "CP_0003_C | Stubs | BeforeAction | Round 3 | 03-07-2026 14:05:09 | Before stub round 3.");
  EXPECT_EQ(CountLines(list), 3);
  EXPECT_EQ(LineAt(list, 3).substr(0, 12), "CP_0001_A | ");
  EXPECT_EQ(CheckpointFolderFromLine(sandbox.folder.File("Tool"), LineAt(list, 1)),
            workspace + "/15_Checkpoints/CP_0003_C");
  EXPECT_EQ(CheckpointFolderFromLine(workspace, "  CP_0002_B  "), workspace + "/15_Checkpoints/CP_0002_B");
  // Only a plain folder name before the first separator may become a path. Blank text, slashes and
  // parent references give an empty result, so a listing line cannot lead out of 15_Checkpoints.
  for (const char* bad : {"", "   ", "../../etc | x", "a/b", ".."}) {
    EXPECT_EQ(CheckpointFolderFromLine(workspace, bad), "") << bad;
  }
}

TEST_F(CheckpointsTest, RestoreTakesASafeguardAndLeavesOtherFoldersAlone) {
  Write("10_Definition/10_User_Description.txt", "version 1");
  // Each save comes before the write, so a checkpoint holds the previous text: CP_0001_One has
  // "version 1" and CP_0002_Two has "after One".
  for (const char* key : {"One", "Two"}) {
    Save(key);
    Write("10_Definition/10_User_Description.txt", std::string("after ") + key);
  }
  Save("Three");
  Save("Four");
  Save("Five");
  Write("10_Definition/10_User_Description.txt", "current");
  Write("40_Source/new.c", "new file");
  Write("31_ProgramGraph/graph.csv", "graph");
  Write("Build/Main.log", "build log");
  // The flag is set and saved after the last checkpoint, so 0 after the restore shows a reload,
  // and 1 in the safeguard shows it was copied before anything was replaced.
  CurrentProject().DescriptionApproved = 1;
  ASSERT_TRUE(SaveProjectState());

  std::string message;
  ASSERT_TRUE(RestoreCheckpoint(sandbox.folder.File("Tool"), workspace + "/15_Checkpoints/CP_0002_Two", message))
      << message;
  EXPECT_EQ(message, "Restored checkpoint: CP_0002_Two");
  EXPECT_EQ(Read("10_Definition/10_User_Description.txt"), "after One");
  EXPECT_FALSE(FileExists(workspace + "/40_Source/new.c")) << "folders are replaced, not merged";
  EXPECT_EQ(CurrentProject().DescriptionApproved, 0) << "the restored state is loaded";
  // The program graph and the build log were written after the checkpoint and still survive,
  // unlike 40_Source: the restore leaves these folders alone.
  EXPECT_EQ(Read("31_ProgramGraph/graph.csv"), "graph");
  EXPECT_EQ(Read("Build/Main.log"), "build log");
  EXPECT_EQ(GetPathKind(workspace + "/.restore_incoming"), PathKind::Missing);
  EXPECT_EQ(GetPathKind(workspace + "/.restore_previous"), PathKind::Missing);

  // The safeguard holds the state from before the restore.
  const std::string safeguard = "15_Checkpoints/CP_0006_BeforeRestore/";
  EXPECT_EQ(Read(safeguard + "10_Definition/10_User_Description.txt"), "current");
  EXPECT_EQ(Read(safeguard + "40_Source/new.c"), "new file");
  EXPECT_EQ(IniRead(workspace + "/" + safeguard + "00_Project_State.cfg", "Project", "DescriptionApproved", ""), "1");
  EXPECT_EQ(IniRead(workspace + "/" + safeguard + "checkpoint.cfg", "Checkpoint", "StageKey", ""), "ReOpening");
}

TEST_F(CheckpointsTest, ACopyThatFailsIsRemovedAndReported) {
  Save("First");
  // A source file whose path fits the file system but whose copy inside the checkpoint folder does not.
  const std::string key = "Deep";
  const size_t limit = 4095;
  // The copy's path is longer than the source's by this much: "15_Checkpoints/" is 15 characters
  // and "CP_0002_Deep/" is 13, so 28.
  const size_t extra = std::string("15_Checkpoints/CP_0002_" + key + "/").size();
  std::string path = workspace + "/40_Source";
  while (path.size() + 201 + 1 + 20 < limit - extra + 10) path += "/" + std::string(200, 'd');
  MakeFolderTree(path);
  // The name fills the source path up to 4095 - 28 + 5 = 4072 characters, which fits; its copy
  // needs 4100, which does not. The loop above stops early enough to leave a name of at least 16
  // characters and, once it has run, at most 216, within the usual 255-byte limit for one name.
  const std::string file = path + "/" + std::string(limit - extra + 5 - path.size() - 1, 'f');
  ASSERT_LE(file.size(), limit);
  ASSERT_GT(file.size() + extra, limit);
  ASSERT_TRUE(WriteTextFile(file, "int deep;"));

  std::string message;
  EXPECT_FALSE(SaveCheckpoint(key, "Stubs", "BeforeAction", 0, "Deep.", message));
  EXPECT_EQ(message, "Checkpoint could not be saved; the incomplete copy CP_0002_Deep was removed.");
  EXPECT_EQ(GetPathKind(workspace + "/15_Checkpoints/CP_0002_Deep"), PathKind::Missing);
  EXPECT_EQ(ListCheckpoints(workspace).find("CP_0002"), std::string::npos);
  // The deep file would make the next save fail too, so it goes first. The number 0002 is then
  // free again because the incomplete folder was removed.
  RemoveFolderTree(workspace + "/40_Source");
  EXPECT_EQ(Save("Next"), "Checkpoint saved: CP_0002_Next");
}

TEST_F(CheckpointsTest, AFailedRestoreLeavesTheProjectAsItWas) {
  Write("10_Definition/10_User_Description.txt", "old");
  Save("Good");
  Write("10_Definition/10_User_Description.txt", "current");
  Write("40_Source/main.c", "int main(void){return 0;}");
  const std::string checkpoints = workspace + "/15_Checkpoints/";

  // A checkpoint without its state file, and one whose state cannot be opened (33_Coverage missing).
  CopyFolderTree(checkpoints + "CP_0001_Good", checkpoints + "CP_0050_NoState");
  DeleteFileIfAny(checkpoints + "CP_0050_NoState/00_Project_State.cfg");
  CopyFolderTree(checkpoints + "CP_0001_Good", checkpoints + "CP_0060_NoCoverage");
  RemoveFolderTree(checkpoints + "CP_0060_NoCoverage/33_Coverage");
  MakeFolderTree(checkpoints + "CP_0070_NoRecord");

  struct Case {
    std::string checkpoint;
    std::string message;
  };
  const Case cases[] = {
      {checkpoints + "CP_0099_Missing", "Checkpoint folder was not found."},
      {checkpoints + "CP_0070_NoRecord", "Checkpoint folder is missing checkpoint.cfg."},
      {checkpoints + "CP_0050_NoState", "Checkpoint could not be restored; the project was left as it was."},
      {checkpoints + "CP_0060_NoCoverage", "This folder is missing 33_Coverage."},
  };
  // The cases run on one project without a reset between them, so damage left by one failed
  // restore would also show in the next.
  for (const Case& c : cases) {
    std::string message;
    EXPECT_FALSE(RestoreCheckpoint(workspace, c.checkpoint, message)) << c.checkpoint;
    EXPECT_EQ(message, c.message) << c.checkpoint;
    EXPECT_EQ(Read("10_Definition/10_User_Description.txt"), "current") << c.checkpoint;
    EXPECT_EQ(Read("40_Source/main.c"), "int main(void){return 0;}") << c.checkpoint;
    EXPECT_EQ(GetPathKind(workspace + "/33_Coverage"), PathKind::Folder) << c.checkpoint;
    EXPECT_EQ(CurrentProject().ProjectFolder, workspace) << c.checkpoint;
    EXPECT_EQ(GetPathKind(workspace + "/.restore_incoming"), PathKind::Missing);
    EXPECT_EQ(GetPathKind(workspace + "/.restore_previous"), PathKind::Missing);
  }
  std::string message;
  // Here the checkpoint is good and the project folder is what is missing, so the message speaks
  // of the selected folder.
  EXPECT_FALSE(RestoreCheckpoint(sandbox.folder.File("Nowhere"), checkpoints + "CP_0001_Good", message));
  EXPECT_EQ(message, "Selected folder does not exist.");
}

}  // namespace
}  // namespace velmaris
