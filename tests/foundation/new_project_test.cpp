/*
 * Checks how project folders are made: their names, the files of a fresh workspace, refusals,
 * half-made leftovers and parallel creation. The fixture points the projects root into a sandbox;
 * the tests then call CreateNewProject for a numbered folder below that root, CreateNewProjectAt
 * for one exact folder, or CreateProjectScaffold on a workspace directly. Results are read from
 * the return value and its message, from the files on disk, and from the process-wide project and
 * settings records. A .velmaris-creating file with a process id marks a creation that has not
 * finished, and recovery turns on whether that process still runs.
 */
#include "foundation/new_project.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "support/concurrent_children.h"
#include "support/definition_services_scope.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

// GoogleTest builds a new fixture object for each test, so each starts with its own sandbox and an
// empty message. Members are built in the order declared and destroyed in reverse, so the sandbox
// outlives the services.
class NewProjectTest : public ::testing::Test {
 protected:
  // The settings record outlives a single test, so the root must be pointed at the new sandbox
  // each time.
  void SetUp() override { CurrentSettings().ProjectsRoot = sandbox_.folder.File("Projects"); }

  // Paths are taken below Projects/, so workspaces that a test places elsewhere need their own
  // reader.
  std::string Read(std::string_view relative) const { return sandbox_.folder.Read("Projects/" + std::string(relative)); }

  WorkspaceSandbox sandbox_;
  ScopedDefinitionServices services_;  // template guidance and code context, as start-up installs them
  // The create calls overwrite this, so a text needed after a second call has to be copied first.
  std::string message_;
};

TEST_F(NewProjectTest, AFolderWhosePathTheBuildOrWineCannotTakeIsRefusedAndNothingIsMade) {
  struct Case {
    const char* folder;
    const char* named;  // empty: the folder is taken
  };
  // The second field has one entry per refused character, put in double quotes, except that the
  // double quote itself stands in single quotes. The folder a<b>c therefore expects "<" ">" with a
  // blank between.
  const Case cases[] = {
      {"plain folder", ""},
      {"with-dash_and.dot", ""},
      {"semi;colon", "\";\""},
      {"quote\"d", "'\"'"},
      {"pi|pe", "\"|\""},
      {"a<b>c", "\"<\" \">\""},
      {"all;\"|<>", "\";\" '\"' \"|\" \"<\" \">\""},
  };
  for (const Case& c : cases) {
    // In a projects root of that name, and as the one given folder of a target run.
    CurrentSettings().ProjectsRoot = sandbox_.folder.File(std::string("Roots/") + c.folder);
    // The root does not exist yet, and the project name Tool is harmless: only the path above the
    // project can cause the refusal.
    const bool made = CreateNewProject("Tool", message_, {}, "", "", "");
    const std::string rootMessage = message_;
    // The refused character sits in the parent and not in Target, so a check of the last name
    // alone would miss it.
    const std::string fresh = sandbox_.folder.File(std::string("Given/") + c.folder + "/Target");
    const bool madeAt = CreateNewProjectAt(fresh, "Target", message_, {}, "", "", "");
    EXPECT_EQ(made, std::string(c.named).empty()) << c.folder;
    EXPECT_EQ(madeAt, std::string(c.named).empty()) << c.folder << ": " << message_;
    if (std::string(c.named).empty()) continue;
    EXPECT_EQ(message_, "The folder " + fresh + " holds " + c.named +
                            " in its path: a project folder's path may not hold any of ; \" | < > (the build's "
                            "artifact list is split at \";\" and Wine cannot open the others). Use a folder whose "
                            "path has none of them.")
        << c.folder;
    // Searching from position 0 and expecting 0 is a prefix test. This message names the projects
    // root, while the one above names the full given folder.
    EXPECT_EQ(rootMessage.rfind("The folder " + ProjectsRootFolder() + " holds " + c.named + " in its path", 0),
              0u)
        << rootMessage;
    // A refused creation must not even leave the projects root behind.
    EXPECT_EQ(GetPathKind(sandbox_.folder.File(std::string("Roots/") + c.folder)), PathKind::Missing) << c.folder;
    EXPECT_EQ(GetPathKind(fresh), PathKind::Missing) << c.folder;
  }
}

// The blanks around the name are trimmed for the stored project name, and the inner blank becomes
// an underscore in the folder name: " My Tool " gives "My Tool" and My_Tool_001.
TEST_F(NewProjectTest, CreatesTheWorkspaceOfANewProject) {
  std::vector<std::string> progress;
  // The callback copies each text into a string, because a string_view need not stay valid after
  // the callback returns.
  ASSERT_TRUE(CreateNewProject(" My Tool ", message_, [&](std::string_view text) { progress.emplace_back(text); },
                               "MinGW32", "", ""));
  const std::string visible = sandbox_.folder.File("Projects/My_Tool_001");
  // The user sees the numbered folder; the project's own files live in .Velmaris inside it, and
  // that inner path is what the records hold.
  const std::string workspace = visible + "/.Velmaris";
  EXPECT_EQ(message_, "Created project at " + visible);
  // The whole sequence is compared, so a step added, dropped or moved fails here. The last
  // progress text is the same as the final message.
  EXPECT_EQ(progress, (std::vector<std::string>{"Preparing projects root...", "Selecting a new project folder...",
                                                "Creating project scaffold in " + workspace + " ...",
                                                "Writing initial project state...",
                                                "Preparing code context templates...", "Saving project configuration...",
                                                message_}));

  // Files are left out and only folder names gathered. The comparison below is by position, so it
  // also relies on ListFolder returning names in sorted order.
  std::vector<std::string> folders;
  for (const FolderEntry& entry : ListFolder(workspace)) {
    if (entry.kind == PathKind::Folder) folders.push_back(entry.name);
  }
  EXPECT_EQ(folders, (std::vector<std::string>{"05_Experts", "10_Definition", "15_Checkpoints", "20_Structure",
                                               "25_CodeContext", "30_Stubs", "31_StubRegistry", "32_StubDossiers",
                                               "33_Coverage", "34_UpstreamTodo", "35_Completion", "40_Source",
                                               "50_Rules", "90_Logs", "99_Archive"}));
  // The single entry is .Velmaris, which also shows that the creation mark was removed from this
  // folder at the end.
  ASSERT_EQ(ListFolder(visible).size(), 1u);

  struct Expected {
    const char* file;
    const char* text;
  };
  // Texts are compared byte for byte, with CRLF line ends. The CSV files start with their header
  // row alone, and the column order in it is part of what is checked. The MinGW32 choice shows up
  // three times: as the language line, as the preset key MINGW32 and as the source family C.
  const Expected files[] = {
      {"00_Project_Name.txt", "My Tool\r\n"},
      {"10_Definition/10_User_Description.txt", ""},
      {"20_Structure/23_Commands.txt", ""},
      {"20_Structure/24_Languages.txt", "MinGW32\r\n"},
      {"20_Structure/25_Project_Profile.cfg",
       "[ProjectProfile]\r\nPrimaryLanguage=MinGW32\r\nPrimaryPresetKey=MINGW32\r\nTemplateKey=\r\n"
       "RootSourceFamily=C\r\n"},
      {"31_StubRegistry/31_00_Stub_Registry.csv",
       "StubID,StubName,StubType,ParentID,OwnerFile,NodeRole,LifecycleState,CompletenessState,QaState,NeedsSplit,"
       "RoundCreated,RoundAssigned,RoundFinalized,ImplementationReady,CoverageRefs,EstimatedSize,PurposeSummary,"
       "InterfaceSummary,BlockedReason,ChildIDs,CompletionIndex,CallerIDs,CalleeIDs,CompletionState,"
       "CompletionBlockedBy,CompletionOverrideDepth,CompletionContextRefs,NeedsRevisit,LastCompletedAt,"
       "NeedsCleanup\r\n"},
      {"33_Coverage/33_00_Target_Coverage.csv",
       "CoverageID,ItemType,SourceArtifact,ItemName,ApprovalState,MappedStubIDs,CoverageStatus,Notes\r\n"},
      {"34_UpstreamTodo/34_00_Upstream_Todo.csv",
       "TodoID,TargetStubID,SourceStubID,RoundCreated,ChangeType,RequestedChange,Reason,Status\r\n"},
      {"35_Completion/35_00_Active_Completion_Package.md",
       "# Active Completion Package\r\n\r\nNo active completion package has been prepared yet.\r\n"},
      {"35_Completion/35_01_Completion_Status.txt", "No completion target selected.\r\n"},
      {"35_Completion/README.txt", "Prepared completion packages and completion-stage status artifacts belong here.\r\n"},
      {"90_Logs/README.txt", "Project logs belong here.\r\n"},
      {"50_Rules/50_00_Global_Do.md", "# Global Do\r\n\r\n- Keep outputs intentional.\r\n"},
      {"50_Rules/50_10_Global_DoNot.md", "# Global Do Not Do\r\n\r\n- Do not leave loose logs in the project root.\r\n"},
      {"50_Rules/50_21_Definition_DoNot.md",
       "# Definition Do Not Do\r\n\r\n- Do not add implementation code in this stage.\r\n"},
      {"50_Rules/50_31_Structure_DoNot.md", "# Structure Do Not Do\r\n\r\n- Do not skip language declaration.\r\n"},
      {"50_Rules/50_41_Stub_DoNot.md",
       "# Stub Do Not Do\r\n\r\n- Do not add implementation bodies before structural approval.\r\n"},
  };
  for (const Expected& f : files) {
    EXPECT_EQ(Read(std::string("My_Tool_001/.Velmaris/") + f.file), f.text) << f.file;
  }
  // Five of the rule files are compared by text above; the count of eight covers the remaining
  // three.
  EXPECT_EQ(ListFolder(workspace + "/50_Rules").size(), 8u);
  EXPECT_EQ(LineAt(Read("My_Tool_001/.Velmaris/25_CodeContext/25_00_Project_Code_Context.md"), 1),
            "# Project Code Context");
  EXPECT_EQ(LineAt(Read("My_Tool_001/.Velmaris/25_CodeContext/25_10_Mingw32_Code_Context.md"), 1),
            "# MinGW32 Code Context");
  // No template was chosen, so no guidance file may appear.
  EXPECT_EQ(GetPathKind(workspace + "/10_Definition/09_Template_Guidance.md"), PathKind::Missing);

  EXPECT_EQ(CurrentProject().ProjectFolder.str(), workspace);
  EXPECT_EQ(CurrentProject().ProjectName.str(), "My Tool");
  // A new project starts from the default threshold in the settings.
  EXPECT_EQ(CurrentProject().SplitThresholdOverride, CurrentSettings().DefaultSplitThreshold);
  EXPECT_EQ(CurrentSettings().ActiveProjectFolder.str(), workspace);
  EXPECT_NE(ReadTextFile(workspace + "/00_Project_State.cfg").find("ProjectName=My Tool"), std::string::npos);

  // The same name again is no error: 001 is taken, so the next number is used.
  ASSERT_TRUE(CreateNewProject("My Tool", message_, {}, "MinGW32", "", ""));
  EXPECT_EQ(message_, "Created project at " + sandbox_.folder.File("Projects/My_Tool_002"));
}

TEST_F(NewProjectTest, NamesLanguagesAndRefusals) {
  EXPECT_FALSE(CreateNewProject("   ", message_, {}, "", "", ""));
  EXPECT_EQ(message_, "Please enter a project name.");

  // Nothing in "%%%" can be used in a folder name, so the folder falls back to Project_001. The
  // empty language falls back as well, to PowerBASIC, in both the language list and the profile.
  ASSERT_TRUE(CreateNewProject("%%%", message_, {}, "", "", ""));
  EXPECT_EQ(message_, "Created project at " + sandbox_.folder.File("Projects/Project_001"));
  EXPECT_EQ(Read("Project_001/.Velmaris/20_Structure/24_Languages.txt"), "PowerBASIC\r\n");
  EXPECT_NE(Read("Project_001/.Velmaris/20_Structure/25_Project_Profile.cfg").find("PrimaryPresetKey=POWERBASIC\r\n"),
            std::string::npos);

  // Takes every three-digit number from 001 to 999, so that no free folder is left for this name.
  for (int n = 1; n <= 999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "Projects/Full_%03d", n);
    ASSERT_TRUE(MakeFolderTree(sandbox_.folder.File(name)));
  }
  // An empty string is the sign that no number is free, which CreateNewProject turns into the
  // message below.
  EXPECT_EQ(UniqueProjectFolder("Full"), "");
  EXPECT_FALSE(CreateNewProject("Full", message_, {}, "", "", ""));
  EXPECT_EQ(message_, "Could not create a unique project folder.");
}

TEST_F(NewProjectTest, CreatesInAGivenFolderThatDoesNotExistYet) {
  // Neither Build nor Tests exists yet, so the call has to make the parents too.
  const std::string fresh = sandbox_.folder.File("Build/Tests/FreshTarget");
  ASSERT_TRUE(CreateNewProjectAt(fresh, "Target", message_, {}, "MinGW32", "", ""));
  EXPECT_EQ(message_, "Created project at " + fresh);
  EXPECT_EQ(CurrentProject().ProjectFolder.str(), fresh + "/.Velmaris");
  EXPECT_TRUE(FileExists(fresh + "/.Velmaris/00_Project_State.cfg"));

  // The folder now exists and carries no creation mark, so it is refused. Unlike CreateNewProject,
  // this call gets an exact folder and does not move on to another number.
  EXPECT_FALSE(CreateNewProjectAt(fresh, "Target", message_, {}, "", "", ""));
  EXPECT_EQ(message_, "Could not create the project folder " + fresh + ".");
  EXPECT_FALSE(CreateNewProjectAt(sandbox_.folder.File("Other"), " ", message_, {}, "", "", ""));
  EXPECT_EQ(message_, "Please enter a project name.");
}

/// The id of a process that has ended (a child that was reaped).
int EndedProcessId() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and the flushing of buffers copied from the parent, so the child
  // leaves no second copy of the test output.
  if (child == 0) ::_exit(0);
  // The wait is needed: until it is reaped, an ended child stays a zombie and its id still counts
  // as existing.
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<int>(child);
}

TEST_F(NewProjectTest, AFolderHalfMadeByAKilledCreationIsMadeAfresh) {
  // Half made: the creation mark of an ended process and a scaffold cut short.
  const std::string half = sandbox_.folder.File("Projects/Half_001");
  // The mark lies beside .Velmaris, not in it, and holds the process id as decimal text.
  sandbox_.folder.Write("Projects/Half_001/.velmaris-creating", std::to_string(EndedProcessId()));
  sandbox_.folder.Write("Projects/Half_001/.Velmaris/10_Definition/10_User_Description.txt", "cut");
  // Still being made by a running process (this test's parent): left alone.
  sandbox_.folder.Write("Projects/Busy_001/.velmaris-creating", std::to_string(::getppid()));
  // A finished project without a mark: left alone.
  sandbox_.folder.Write("Projects/Done_001/.Velmaris/00_Project_Name.txt", "Done");

  EXPECT_TRUE(IsHalfMadeProjectFolder(half));
  ASSERT_TRUE(CreateNewProject("Half", message_, {}, "", "", "")) << message_;
  // The number 001 is used again, where an ordinary existing folder would have pushed the new one
  // to 002.
  EXPECT_EQ(message_, "Created project at " + half);
  EXPECT_FALSE(FileExists(half + "/.velmaris-creating"));
  EXPECT_FALSE(IsHalfMadeProjectFolder(half));
  // The old text "cut" must be gone. The scaffold keeps a user description it finds, so an empty
  // file shows that the leftovers were cleared before the scaffold was written.
  EXPECT_EQ(Read("Half_001/.Velmaris/10_Definition/10_User_Description.txt"), "");
  EXPECT_TRUE(FileExists(half + "/.Velmaris/00_Project_State.cfg"));

  // The parent process is alive, so its folder counts as taken and the new project gets 002.
  ASSERT_TRUE(CreateNewProject("Busy", message_, {}, "", "", ""));
  EXPECT_EQ(message_, "Created project at " + sandbox_.folder.File("Projects/Busy_002"));
  ASSERT_TRUE(CreateNewProject("Done", message_, {}, "", "", ""));
  EXPECT_EQ(message_, "Created project at " + sandbox_.folder.File("Projects/Done_002"));
  EXPECT_EQ(Read("Done_001/.Velmaris/00_Project_Name.txt"), "Done");

  // A target run's fresh folder half made by a killed creation is made afresh too.
  const std::string fresh = sandbox_.folder.File("Build/Tests/FreshTarget");
  // An existing folder without a mark is refused by CreateNewProjectAt; the mark of an ended
  // process is what makes this one free to use.
  sandbox_.folder.Write("Build/Tests/FreshTarget/.velmaris-creating", std::to_string(EndedProcessId()));
  ASSERT_TRUE(CreateNewProjectAt(fresh, "Target", message_, {}, "", "", "")) << message_;
  EXPECT_FALSE(FileExists(fresh + "/.velmaris-creating"));
}

TEST_F(NewProjectTest, ConcurrentCreationsOfOneNameClaimSeparateFolders) {
  constexpr int kProcesses = 8;
  // Each child has its own memory, so it hands its message to the parent through a file named
  // after its index. Exit code 1 means the creation failed, 2 that the claim could not be written.
  ASSERT_TRUE(RunInConcurrentChildren(kProcesses, [&](int index) {
    std::string message;
    if (!CreateNewProject("Race", message, {}, "", "", "")) return 1;
    return WriteTextFile(sandbox_.folder.File("claims/" + std::to_string(index) + ".txt"), message) ? 0 : 2;
  }));
  // A set drops equal entries, so fewer than eight means that two children reported the same
  // folder.
  std::set<std::string> folders;
  for (int index = 0; index < kProcesses; ++index) {
    folders.insert(sandbox_.folder.Read("claims/" + std::to_string(index) + ".txt"));
  }
  EXPECT_EQ(folders.size(), static_cast<size_t>(kProcesses)) << "two creations shared one folder";
  // Counts the folders on disk as well, so an attempt that lost a race may not leave an extra one
  // behind.
  EXPECT_EQ(ListFolder(sandbox_.folder.File("Projects")).size(), static_cast<size_t>(kProcesses));
  // The numbers are padded with zeros, so text order is number order and the last entry is the
  // highest. Eight different folders ending at 008 mean that no number was skipped.
  EXPECT_EQ(*folders.rbegin(), "Created project at " + sandbox_.folder.File("Projects/Race_008"));
}

TEST_F(NewProjectTest, ScaffoldKeepsWhatAnExistingProjectHolds) {
  const std::string workspace = sandbox_.folder.File("Existing/.Velmaris");
  // This workspace lies outside Projects/, so the fixture's Read cannot reach it.
  auto read = [&](std::string_view relative) {
    return sandbox_.folder.Read("Existing/.Velmaris/" + std::string(relative));
  };
  auto write = [&](std::string_view relative, std::string_view text) {
    sandbox_.folder.Write("Existing/.Velmaris/" + std::string(relative), text);
  };
  // Only two columns, unlike the eight of a fresh header, so a rewritten file would be noticed.
  const std::string coverage = "CoverageID,ItemType\r\nC1,Feature\r\n";
  write("10_Definition/10_User_Description.txt", "My brief");
  write("10_Definition/12_Approved_Description.txt", "Approved brief");
  write("33_Coverage/33_00_Target_Coverage.csv", coverage);
  write("50_Rules/50_00_Global_Do.md", "# Mine");
  // The profile and the project name hold values that differ from the arguments below, and the
  // language list is empty, so each must change if the scaffold follows its arguments.
  write("20_Structure/25_Project_Profile.cfg", "[ProjectProfile]\r\nPrimaryLanguage=Lazarus\r\n");
  write("20_Structure/24_Languages.txt", "");
  write("00_Project_Name.txt", "Old name\r\n");

  // Chosen with the PE32 template first: its guidance is written.
  ASSERT_TRUE(CreateProjectScaffold(workspace, "Existing", "MinGW32", "", "pe32_linker"));
  // The profile is replaced as a whole: Lazarus is gone, and the template key given in lower case
  // is stored in capitals.
  EXPECT_EQ(read("20_Structure/25_Project_Profile.cfg"),
            "[ProjectProfile]\r\nPrimaryLanguage=MinGW32\r\nPrimaryPresetKey=MINGW32\r\nTemplateKey=PE32_LINKER\r\n"
            "RootSourceFamily=C\r\n");
  EXPECT_NE(read("10_Definition/09_Template_Guidance.md"), "");

  // Chosen again without a template and with another language: user documents stay, decided files follow.
  ASSERT_TRUE(CreateProjectScaffold(workspace, "Existing", "MinGW64", "", ""));
  struct Expected {
    const char* file;
    std::string text;
  };
  // Three groups: the first four files are the user's and must survive both calls; the stub rule
  // was absent and is filled in; the last three follow from the arguments of the latest call and
  // are written anew.
  const Expected files[] = {
      {"10_Definition/10_User_Description.txt", "My brief"},
      {"10_Definition/12_Approved_Description.txt", "Approved brief"},
      {"33_Coverage/33_00_Target_Coverage.csv", coverage},
      {"50_Rules/50_00_Global_Do.md", "# Mine"},
      {"50_Rules/50_40_Stub_Do.md", "# Stub Do\r\n\r\n- Keep stubs small and themed.\r\n"},
      {"20_Structure/25_Project_Profile.cfg",
       "[ProjectProfile]\r\nPrimaryLanguage=MinGW64\r\nPrimaryPresetKey=MINGW64\r\nTemplateKey=\r\n"
       "RootSourceFamily=C\r\n"},
      {"20_Structure/24_Languages.txt", "MinGW64\r\n"},
      {"00_Project_Name.txt", "Existing\r\n"},
  };
  for (const Expected& f : files) EXPECT_EQ(read(f.file), f.text) << f.file;
  // Dropping the template also removes the guidance that the first call wrote.
  EXPECT_EQ(GetPathKind(workspace + "/10_Definition/09_Template_Guidance.md"), PathKind::Missing);
}

}  // namespace
}  // namespace velmaris
