/*
 * Follows the state of the open project from validation and loading, through the shared
 * CurrentProject record, to saving in 00_Project_State.cfg and in the application settings. A load
 * can write by itself: it corrects the stored folder of a moved project and withdraws approvals
 * whose gate no longer passes, so several tests compare the file before and after. The sandbox's
 * Read returns the text with its trailing line breaks while ReadTextFile drops them, which decides
 * how each comparison is written. Tests that need a closed project assign an empty record first.
 */
#include "foundation/project_state.h"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "foundation/app_settings.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "support/foreign_run_lock.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

TEST(ProjectStateTest, ValidateAndOpenMessages) {
  WorkspaceSandbox sandbox;
  const std::string good = sandbox.MakeProject("Good", "Good Tool");
  sandbox.MakeProject("NoCoverage");
  // The project is made complete and then loses one folder, so the expected message can only be
  // about that folder.
  RemoveFolderTree(sandbox.folder.File("NoCoverage/.Velmaris/33_Coverage"));
  sandbox.MakeProject("NoDefinition");
  RemoveFolderTree(sandbox.folder.File("NoDefinition/.Velmaris/10_Definition"));
  sandbox.folder.Write("Empty/readme.txt", "x");

  struct Case {
    std::string folder;
    bool ok;
    std::string message;
  };
  // The rows also fix the order of the checks: the path must be a folder (a regular file counts as
  // missing), then the state file must exist, then the subfolders. "Empty" lacks all of them but
  // is told only about the state file.
  const Case cases[] = {
      {sandbox.folder.File("Missing"), false, "Selected folder does not exist."},
      {sandbox.folder.File("Empty/readme.txt"), false, "Selected folder does not exist."},
      {sandbox.folder.File("Empty"), false, "This folder is missing 00_Project_State.cfg."},
      {sandbox.folder.File("NoCoverage"), false, "This folder is missing 33_Coverage."},
      {sandbox.folder.File("NoDefinition"), false, "This folder is missing 10_Definition."},
      {sandbox.folder.File("Good"), true, "Loaded project: Good Tool"},
  };
  for (const Case& c : cases) {
    // A marker that shows OpenProjectFolder sets the message on success as well as on failure,
    // unlike ValidateProjectFolder further down.
    std::string message = "untouched";
    EXPECT_EQ(OpenProjectFolder(c.folder, message), c.ok) << c.folder;
    EXPECT_EQ(message, c.message) << c.folder;
  }
  // Only the Good row opens a project. It was opened by its visible folder, yet the record and the
  // settings hold the workspace.
  EXPECT_EQ(CurrentProject().ProjectFolder, good);
  EXPECT_EQ(CurrentSettings().ActiveProjectFolder, good);
  // Looks at the file as well, since the settings in memory could be right without having been
  // saved.
  EXPECT_NE(ReadTextFile(sandbox.ConfigFile()).find("ActiveProjectFolder=" + good), std::string::npos);

  std::string message = "kept";
  EXPECT_TRUE(ValidateProjectFolder(good, message));
  EXPECT_EQ(message, "kept") << "success leaves the message alone";
}

TEST(ProjectStateTest, VisibleWorkspaceAndRelativeFoldersOpenTheSameWorkspace) {
  WorkspaceSandbox sandbox;
  const std::string workspace = sandbox.MakeProject("Tool");
  // The two relative names resolve against the current directory, so they work only while that is
  // the sandbox folder.
  for (const std::string& folder :
       {sandbox.folder.File("Tool"), sandbox.folder.File("Tool/"), workspace, std::string("Tool"),
        std::string("./Tool/.Velmaris")}) {
    // Cleared in each round, so the folder left by the previous round cannot satisfy the check.
    CurrentProject() = ProjectStateRecord{};
    ASSERT_TRUE(LoadProjectState(folder)) << folder;
    EXPECT_EQ(CurrentProject().ProjectFolder, workspace) << folder;
    EXPECT_EQ(ProjectWorkspace(folder), workspace) << folder;
    EXPECT_EQ(VisibleProjectFolder(folder), sandbox.folder.File("Tool")) << folder;
  }
  // The older layout without .Velmaris is its own workspace.
  sandbox.folder.Write("Old/00_Project_State.cfg", "[Project]\r\nProjectName=Old\r\n");
  // Without a .Velmaris subfolder the given folder is returned as it is.
  EXPECT_EQ(ProjectWorkspace(sandbox.folder.File("Old")), sandbox.folder.File("Old"));
  EXPECT_EQ(ProjectStateFile(sandbox.folder.File("Tool")), workspace + "/00_Project_State.cfg");

  // Changed in memory only, so a failed load that reset or refilled the record would show.
  CurrentProject().ProjectName = "Changed";
  EXPECT_FALSE(LoadProjectState(sandbox.folder.File("Nothing")));
  EXPECT_EQ(CurrentProject().ProjectName, "Changed") << "a missing state file changes nothing";
  EXPECT_TRUE(HideFolder(workspace));
  EXPECT_FALSE(HideFolder(sandbox.folder.File("Nothing")));
}

TEST(ProjectStateTest, SaveWritesTheWholeFileThenTheSettings) {
  WorkspaceSandbox sandbox;
  EXPECT_FALSE(SaveProjectState()) << "no project open";
  // The refused save must stop before the settings too, not only before the state file.
  EXPECT_FALSE(FileExists(sandbox.ConfigFile()));

  const std::string workspace = sandbox.MakeProject("Tool");
  // A reference to the shared record, not a copy: the assignments below are what SaveProjectState
  // writes, and a later load refills the same object.
  ProjectStateRecord& p = CurrentProject();
  p.ProjectName = "My Tool";
  p.ProjectFolder = workspace;
  p.TargetSpecPath = "/specs/t.cfg";
  p.TargetSpecId = "T1";
  p.DescriptionApproved = 1;
  p.CodeContextReady = 1;
  p.SplitThresholdOverride = 700;
  ASSERT_TRUE(SaveProjectState());
  // Compares the exact text, so key order and CR LF endings are part of the format.
  // PublicProjectFolder was not set above; it is derived from the workspace. Flags that are zero
  // are written out as well.
  EXPECT_EQ(sandbox.folder.Read("Tool/.Velmaris/00_Project_State.cfg"),
            "[Project]\r\nProjectName=My Tool\r\nProjectFolder=" + workspace +
                "\r\nPublicProjectFolder=" + sandbox.folder.File("Tool") +
                "\r\nTargetSpecPath=/specs/t.cfg\r\nTargetSpecId=T1\r\nDescriptionApproved=1\r\n"
                "StructureApproved=0\r\nCodeContextReady=1\r\nStubStructureApproved=0\r\nStubForceApproved=0\r\n"
                "SplitThresholdOverride=700\r\n");
  EXPECT_EQ(IniRead(sandbox.ConfigFile(), "App", "ActiveProjectFolder", ""), workspace);

  // A line break in a value cannot add keys of its own.
  p.ProjectName = "Evil\r\nStubStructureApproved=1";
  // The CR LF pair is stored as " | ", so the file holds the single line ProjectName=Evil |
  // StubStructureApproved=1, and the flag is still read from its own key as 0.
  ASSERT_TRUE(SaveProjectState());
  ASSERT_TRUE(LoadProjectState(workspace));
  EXPECT_EQ(CurrentProject().StubStructureApproved, 0);
  EXPECT_EQ(CurrentProject().ProjectName, "Evil | StubStructureApproved=1");
}

TEST(ProjectStateTest, OpeningOrCreatingAProjectPutsItFirstInTheRecentList) {
  WorkspaceSandbox sandbox;
  const std::string a = sandbox.folder.File("A");
  const std::string b = sandbox.folder.File("B");
  sandbox.MakeProject("A");
  sandbox.MakeProject("B");
  std::string message;
  ASSERT_TRUE(OpenProjectFolder(a, message)) << message;
  ASSERT_TRUE(OpenProjectFolder(b + "/.Velmaris", message)) << message;  // the workspace names the same project
  // The list holds visible folders, newest first and joined by a bar, so B appears without the
  // .Velmaris it was opened with.
  EXPECT_EQ(CurrentSettings().RecentProjects, b + "|" + a);
  // Opening a listed project again moves it to the front instead of adding a second entry.
  ASSERT_TRUE(OpenProjectFolder(a, message)) << message;
  EXPECT_EQ(IniRead(sandbox.ConfigFile(), "App", "RecentProjects", ""), a + "|" + b);

  // A new project is saved for the first time through SaveProjectState.
  const std::string workspace = sandbox.MakeProject("C");
  // Leaves nothing of project A in the record, so this save is the first one for C.
  CurrentProject() = ProjectStateRecord{};
  CurrentProject().ProjectFolder = workspace;
  ASSERT_TRUE(SaveProjectState());
  EXPECT_EQ(IniRead(sandbox.ConfigFile(), "App", "RecentProjects", ""), sandbox.folder.File("C") + "|" + a + "|" + b);
}

TEST(ProjectStateTest, AMovedProjectIsRecognisedAndCorrected) {
  WorkspaceSandbox sandbox;
  // Needed for the log check below, which looks for the line written when the folder is corrected.
  sandbox.SetEnv("VL_INTERNAL_LOGGING", "yes");
  const std::string workspace = sandbox.MakeProject("Moved");
  const std::string state = workspace + "/00_Project_State.cfg";
  // The stored folder is not where the file lies, which is how a load recognises a move.
  WriteTextFile(state, "[Project]\r\nProjectName=M\r\nProjectFolder=/old/place/.Velmaris\r\nDescriptionApproved=1\r\n");
  ASSERT_TRUE(LoadProjectState(workspace));
  EXPECT_EQ(CurrentProject().ProjectFolder, workspace);
  EXPECT_EQ(IniRead(state, "Project", "ProjectFolder", ""), workspace) << "rewritten with the actual path";
  // The rewrite must carry the other values over, not just replace the folder.
  EXPECT_EQ(IniRead(state, "Project", "DescriptionApproved", ""), "1");
  EXPECT_EQ(IniRead(sandbox.ConfigFile(), "App", "ActiveProjectFolder", ""), workspace);
  EXPECT_NE(ReadTextFile(AppLogPath()).find("Project folder corrected on load | " + workspace), std::string::npos);

  // A difference in letter case alone is no difference: nothing is rewritten.
  std::string upper = workspace;
  // Passing a negative char to toupper is undefined, so each byte goes through unsigned char
  // first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string text = "[Project]\r\nProjectName=M\r\nProjectFolder=" + upper + "\r\n";
  WriteTextFile(state, text);
  ASSERT_TRUE(LoadProjectState(workspace));
  // ReadTextFile drops the final line break, so the expected text has to lose it too.
  EXPECT_EQ(ReadTextFile(state), StripTrailingNewlines(text));
}

// A project another process's run holds is loaded without a write (a window watching the run opens it); once the
// run has ended, the same load corrects it.
TEST(ProjectStateTest, LoadingAProjectAnotherRunHoldsWritesNothing) {
  WorkspaceSandbox sandbox;
  const std::string workspace = sandbox.MakeProject("Held");
  const std::string state = workspace + "/00_Project_State.cfg";
  const std::string text = "[Project]\r\nProjectName=H\r\nProjectFolder=/old/place/.Velmaris\r\n";
  WriteTextFile(state, text);
  // Read back through the same function as the later check, so both sides lose their trailing line
  // breaks alike.
  const std::string stored = ReadTextFile(state);
  ForeignRunLock other(workspace, "cli_other_run");
  ASSERT_TRUE(other.held());
  ASSERT_TRUE(LoadProjectState(workspace));
  // The record gets the actual folder even though the file keeps the old one, so the project is
  // usable while another run holds it.
  EXPECT_EQ(CurrentProject().ProjectFolder, workspace);
  EXPECT_EQ(ReadTextFile(state), stored);
  // Ending the holder's process frees the project, and the next load may then write the
  // correction.
  other.Kill();
  ASSERT_TRUE(LoadProjectState(workspace));
  EXPECT_EQ(IniRead(state, "Project", "ProjectFolder", ""), workspace);
}

TEST(ProjectStateTest, OnlyAStoredFolderThatWasReadCanShowAMove) {
  WorkspaceSandbox sandbox;
  const std::string workspace = sandbox.MakeProject("Tool");
  const std::string state = workspace + "/00_Project_State.cfg";
  struct Case {
    const char* label;
    std::string text;
    const char* name;
    int approved;
  };
  // None of these rows shows a move. With the byte-order mark the section must still be found, and
  // its folder matches. A missing folder value is not a different folder. Keys outside the section
  // are not read at all, so a rewrite there would replace the user's text with empty values.
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF[Project]\r\nProjectName=Bom\r\nProjectFolder=" + workspace +
                              "\r\nDescriptionApproved=1\r\n", "Bom", 1},
      {"no stored folder", "[Project]\r\nProjectName=NoFolder\r\nDescriptionApproved=1\r\n", "NoFolder", 1},
      {"no section", "ProjectName=Loose\r\n", "", 0},
  };
  for (const Case& c : cases) {
    WriteTextFile(state, c.text);
    ASSERT_TRUE(LoadProjectState(workspace)) << c.label;
    EXPECT_EQ(CurrentProject().ProjectName, c.name) << c.label;
    EXPECT_EQ(CurrentProject().DescriptionApproved, c.approved) << c.label;
    EXPECT_EQ(CurrentProject().ProjectFolder, workspace) << c.label;
    // Uses the raw read, so even a lost byte-order mark or final line break would count as a
    // rewrite.
    EXPECT_EQ(sandbox.folder.Read("Tool/.Velmaris/00_Project_State.cfg"), c.text) << c.label << ": not rewritten";
  }
}

TEST(ProjectStateTest, SplitThresholdDefaultsAndOverride) {
  WorkspaceSandbox sandbox;
  // Set before the load, because the load copies the default into a project whose file has no
  // threshold.
  CurrentSettings().DefaultSplitThreshold = 900;
  const std::string workspace = sandbox.MakeProject("Split");
  ASSERT_TRUE(LoadProjectState(workspace));
  EXPECT_EQ(CurrentProject().SplitThresholdOverride, 900) << "a state file without the key adopts the default";
  EXPECT_EQ(EffectiveSplitThreshold(), 900);

  struct Case {
    const char* stored;
    int expected;
  };
  // Only a positive number overrides the default of 900: zero, a negative value and a word all
  // fall back to it. A fraction is rounded, not cut, so 612.6 gives 613.
  const Case cases[] = {{"500", 500}, {"0", 900}, {"-3", 900}, {"abc", 900}, {"612.6", 613}};
  for (const Case& c : cases) {
    WriteTextFile(workspace + "/00_Project_State.cfg",
                  "[Project]\r\nProjectFolder=" + workspace + "\r\nSplitThresholdOverride=" + c.stored + "\r\n");
    ASSERT_TRUE(LoadProjectState(workspace));
    EXPECT_EQ(EffectiveSplitThreshold(), c.expected) << c.stored;
  }
}

TEST(ProjectStateTest, StaleApprovalsAreWithdrawnOnLoad) {
  WorkspaceSandbox sandbox;
  const std::string workspace = sandbox.MakeProject("Gates");
  const std::string state = workspace + "/00_Project_State.cfg";
  // Writes the correct project folder each time, so the load has no move to correct and a changed
  // flag can only come from the approval check.
  auto writeFlags = [&](const char* stub, const char* force) {
    WriteTextFile(state, "[Project]\r\nProjectFolder=" + workspace + "\r\nStubStructureApproved=" + stub +
                             "\r\nStubForceApproved=" + force + "\r\n");
  };
  // The gates below capture these by reference, so changing them later changes what the next load
  // or ClearStaleApprovals call is told.
  bool stubPasses = false;
  bool forcePasses = false;
  ProjectServices().stubStructureGate = [&](std::string& reason) {
    // Filled in even when the gate passes; the expected messages show that the reason is used only
    // for a refusal.
    reason = "frontier stubs remain.";
    return stubPasses;
  };
  ProjectServices().forceApprovalReadiness = [&](std::string& reason) {
    reason = "force rounds are pending.";
    return forcePasses;
  };

  // Both approvals are stored as granted while both gates refuse, so the load has to withdraw
  // both, in the record and in the file.
  writeFlags("1", "1");
  ASSERT_TRUE(LoadProjectState(workspace));
  EXPECT_EQ(CurrentProject().StubStructureApproved, 0);
  EXPECT_EQ(CurrentProject().StubForceApproved, 0);
  EXPECT_EQ(IniRead(state, "Project", "StubStructureApproved", ""), "0") << "the file already says so";
  EXPECT_EQ(IniRead(state, "Project", "StubForceApproved", ""), "0");

  struct Case {
    const char* stub;
    const char* force;
    bool stubOk;
    bool forceOk;
    std::string message;
  };
  // Approvals are only withdrawn here, never granted: in the third row both gates pass, but the
  // stub approval stays ungranted. A force approval adds text only when it is set and its gate
  // refuses, so the second row has one sentence and the fourth joins two with a bar.
  const Case cases[] = {
      {"1", "1", false, false,
       "Cleared stale stub approval because frontier stubs remain. | Cleared stale force approval because force "
       "rounds are pending."},
      {"1", "0", true, false, "Stub approval matches the current structural gate."},
      {"0", "1", true, true, "Stub approval is not yet granted."},
      {"0", "1", true, false, "Stub approval is not yet granted. | Cleared stale force approval because force "
                              "rounds are pending."},
  };
  for (const Case& c : cases) {
    writeFlags(c.stub, c.force);
    ASSERT_TRUE(LoadProjectState(workspace));
    // The loader already withdrew; restore the stored flags to see the message of one pass.
    CurrentProject().StubStructureApproved = c.stub[0] - '0';
    CurrentProject().StubForceApproved = c.force[0] - '0';
    stubPasses = c.stubOk;
    forcePasses = c.forceOk;
    std::string message;
    // The result is true even when approvals are withdrawn; the outcome is told by the message and
    // the flags.
    EXPECT_TRUE(ClearStaleApprovals(false, message));
    EXPECT_EQ(message, c.message);
    // Back to refusing, so the load of each round starts from the same gates.
    stubPasses = forcePasses = false;
  }

  CurrentProject() = ProjectStateRecord{};
  // A non-empty start value shows that the message is cleared, not merely left alone, when no
  // project is open.
  std::string message = "x";
  EXPECT_TRUE(ClearStaleApprovals(true, message));
  EXPECT_EQ(message, "") << "no project open";
}

}  // namespace
}  // namespace velmaris
