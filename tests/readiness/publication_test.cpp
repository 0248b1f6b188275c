#include "readiness/publication.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "definition/mingw_compiler.h"
#include "foundation/project_state.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "readiness/build_outputs.h"
#include "readiness/quality_receipt.h"
#include "readiness_fixture.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

class PublicationTest : public ::testing::Test {
 protected:
  PublicationTest() {
    project.SetProfile("MinGW32", "MINGW32", "");
    project.Write("Build/main32.exe", "MZ32");
    project.Write("Build/main64.exe", "MZ64");
    CurrentProject().ProjectName = "Demo";
    visible = VisibleProjectFolder(project.Workspace());
  }

  void PassReceipt() {
    std::string message;
    ASSERT_TRUE(WriteQualityReceipt(true, "Release-grade quality gate passed.", message)) << message;
  }
  /// What a readiness build keeps: every file of the Build folder as it is now, as if the build made it.
  void KeepBuild() {
    std::string message;
    EXPECT_FALSE(KeepBuildOutputs({}, message).empty()) << message;
    EXPECT_EQ(message, "");
  }
  /// The readiness runtime of a run that built and tested the final executable as it is now.
  void RecordTestedExecutable(std::string_view extra = "") {
    KeepBuild();
    project.Write("37_Readiness/37_90_Readiness_Runtime.cfg",
                  "[Readiness]\r\nReady=Yes\r\n" + std::string(extra) +
                      "TestedExecutableSha256=" + Sha256FileHex(KeptExecutablePath()) + "\r\n");
  }
  /// A result folder as the publication leaves it: whole, with its README written last.
  bool Whole(const std::string& result) const {
    for (const char* file : {"Source/main.c", "Build/main32.exe", "final_verification.txt", "README.txt"}) {
      if (!FileExists(JoinPath(result, file))) return false;
    }
    return true;
  }
  std::string V(std::string_view relative) const { return JoinPath(visible, relative); }

  ReadinessProject project;
  std::string visible;
};

TEST_F(PublicationTest, VisiblePublicationCopiesSourceAndTheMinGW64Executable) {
  project.SetProfile("MinGW64", "MINGW64", "");
  PassReceipt();
  KeepBuild();
  project.Write("Build/main64.exe", "MZ64 changed by a program");  // the kept copy is published
  std::string message;
  ASSERT_TRUE(PublishVisibleArtifacts(message)) << message;
  EXPECT_EQ(message, "Visible Source and Build artifacts published.");
  EXPECT_EQ(ReadTextFile(V("Build/main64.exe")), "MZ64");
  EXPECT_FALSE(FileExists(V("Build/main32.exe")));
  EXPECT_EQ(ReadTextFile(V("Source/main.c")), "int main(void){return 0;}");
  const std::string marker = ReadTextFile(V("VELMARIS_COMPLETED.txt"));
  EXPECT_EQ(marker.rfind("Velmaris completed project\r\n============================\r\n\r\nProject: Demo\r\n", 0), 0u);
  EXPECT_NE(marker.find("\r\nExecutable: " + V("Build/main64.exe") + "\r\n"), std::string::npos);
}

TEST_F(PublicationTest, UserFoldersAreMovedAsideAndOnlyEarlierPublicationsDeleted) {
  PassReceipt();
  KeepBuild();
  // Folders the user made before any publication survive under .velmaris_previous.
  ASSERT_TRUE(WriteTextFileAtomic(V("Source/notes.txt"), "mine"));
  ASSERT_TRUE(WriteTextFileAtomic(V("Build/tool.exe"), "mine too"));
  std::string message;
  ASSERT_TRUE(PublishVisibleArtifacts(message)) << message;
  EXPECT_FALSE(FileExists(V("Source/notes.txt")));
  const std::vector<FolderEntry> kept = ListFolder(V(".velmaris_previous"));
  ASSERT_EQ(kept.size(), 1u);
  const std::string stamp = V(".velmaris_previous/" + kept[0].name);
  EXPECT_EQ(ReadTextFile(JoinPath(stamp, "Source/notes.txt")), "mine");
  EXPECT_EQ(ReadTextFile(JoinPath(stamp, "Build/tool.exe")), "mine too");

  // A second publication replaces its own earlier result outright.
  ASSERT_TRUE(WriteTextFileAtomic(V("Build/stale.txt"), "old"));
  ASSERT_TRUE(PublishVisibleArtifacts(message)) << message;
  EXPECT_FALSE(FileExists(V("Build/stale.txt")));
  EXPECT_EQ(ListFolder(V(".velmaris_previous")).size(), 1u);
  EXPECT_EQ(ReadTextFile(V("Build/main32.exe")), "MZ32");
}

TEST_F(PublicationTest, StaleOrMissingReceiptBlocksBothPublications) {
  PassReceipt();
  project.Write("40_Source/helper.c", "int helper(void){return 2;}");  // a source edit after the readiness run
  std::string message;
  EXPECT_FALSE(PublishVisibleArtifacts(message));
  EXPECT_EQ(message, "Visible publication is blocked until the current release-quality receipt passes. Quality receipt "
                     "source hash is stale.");
  EXPECT_FALSE(PublishCompletedResult(message));
  EXPECT_EQ(message, "Completed-result publication is blocked until the current release-quality receipt passes. "
                     "Quality receipt source hash is stale.");
  EXPECT_FALSE(FileExists(V("VELMARIS_COMPLETED.txt")));
  EXPECT_FALSE(FolderExists(V("Completed_Result_001")));
}

TEST_F(PublicationTest, CompletedResultTakesTheFirstFreeNumberAndCutsTheDefinition) {
  std::string definition;
  for (int n = 1; n <= 41; ++n) definition += "Definition line " + std::to_string(n) + "\r\n";
  project.Write("10_Definition/12_Approved_Description.txt", definition);
  RecordTestedExecutable("BuildExitCode=0\r\n");
  PassReceipt();
  MakeFolderTree(V("Completed_Result_001"));
  MakeFolderTree(V("Completed_Result_003"));
  std::string message;
  ASSERT_TRUE(PublishCompletedResult(message)) << message;
  const std::string result = V("Completed_Result_002");
  EXPECT_EQ(message, "Completed result published to " + result);
  EXPECT_EQ(ReadTextFile(JoinPath(result, "Build/main32.exe")), "MZ32");
  EXPECT_EQ(ReadTextFile(JoinPath(result, "Source/helper.c")), "int helper(void){return 1;}");
  const std::string verification = ReadTextFile(JoinPath(result, "final_verification.txt"));
  EXPECT_EQ(verification.rfind("Published C result verification passed.\r\nVerifiedAt=", 0), 0u);

  const std::string readme = ReadTextFile(JoinPath(result, "README.txt"));
  EXPECT_NE(readme.find("Definition line 40\r\n... approved definition truncated in this readme; full definition "
                        "is retained inside the hidden .Velmaris workspace.\r\n"),
            std::string::npos);
  EXPECT_EQ(readme.find("Definition line 41"), std::string::npos);
  for (const char* line : {"- Build exit code: 0\r\n", "- Test exit code: (not recorded)\r\n", "- Readiness: Yes\r\n",
                           "- Published executable exists: yes\r\n", "- Published result.txt exists: no\r\n",
                           "- Readiness runtime exists in hidden workspace: yes\r\n",
                           "\r\nFinal verification\r\n------------------\r\nPublished C result verification passed.\r\n"}) {
    EXPECT_NE(readme.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(AllocateCompletedResultFolder(project.Workspace()), V("Completed_Result_004"));
}

TEST_F(PublicationTest, AResultIsPublishedWholeOnceAndAStagingFolderOfAKilledPublicationIsReplaced) {
  PassReceipt();
  RecordTestedExecutable();
  // What a publication killed half-way leaves: its staging folder, never a numbered one.
  ASSERT_TRUE(WriteTextFile(V(".Completed_Result_001.partial/Source/main.c"), "torn"));
  std::string message;
  ASSERT_TRUE(PublishCompletedResult(message)) << message;
  EXPECT_EQ(message, "Completed result published to " + V("Completed_Result_001"));
  EXPECT_TRUE(Whole(V("Completed_Result_001")));
  EXPECT_EQ(ReadTextFile(V("Completed_Result_001/Source/main.c")), "int main(void){return 0;}");
  EXPECT_FALSE(FolderExists(V(".Completed_Result_001.partial")));
  // The texts name the numbered folder, not the staging folder they were written in.
  const std::string readme = ReadTextFile(V("Completed_Result_001/README.txt"));
  EXPECT_NE(readme.find("Result folder: " + V("Completed_Result_001") + "\r\n"), std::string::npos);
  EXPECT_EQ(readme.find(".partial"), std::string::npos);
  EXPECT_EQ(ReadTextFile(V("Completed_Result_001/final_verification.txt")).find(".partial"), std::string::npos);

  // The same version again (another --until on a finished project): nothing new is published.
  ASSERT_TRUE(PublishCompletedResult(message)) << message;
  EXPECT_EQ(message, "Completed result already published to " + V("Completed_Result_001") +
                         "; the project has not changed since.");
  EXPECT_FALSE(FolderExists(V("Completed_Result_002")));

  // A new version (a rebuilt executable the readiness run tested again) is published beside it.
  project.Write("Build/main32.exe", "MZ32 rebuilt");
  RecordTestedExecutable();
  ASSERT_TRUE(PublishCompletedResult(message)) << message;
  EXPECT_EQ(message, "Completed result published to " + V("Completed_Result_002"));
  EXPECT_EQ(ReadTextFile(V("Completed_Result_002/Build/main32.exe")), "MZ32 rebuilt");

  // The record is written just before the rename: a publication killed between the two leaves a record whose folder
  // is not there, and the next one publishes that version again in its place.
  RemoveFolderRecursive(V("Completed_Result_002"));
  ASSERT_TRUE(PublishCompletedResult(message)) << message;
  EXPECT_EQ(message, "Completed result published to " + V("Completed_Result_002"));
  EXPECT_TRUE(Whole(V("Completed_Result_002")));

  // The same program judged again by another contract (a new approved description) is a new result, published as
  // the next one beside the earlier ones.
  project.Write("10_Definition/12_Approved_Description.txt", "A tool that also rounds.");
  PassReceipt();
  ASSERT_TRUE(PublishCompletedResult(message)) << message;
  EXPECT_EQ(message, "Completed result published to " + V("Completed_Result_003"));
  EXPECT_TRUE(Whole(V("Completed_Result_002")));
  ASSERT_TRUE(PublishCompletedResult(message)) << message;
  EXPECT_EQ(message, "Completed result already published to " + V("Completed_Result_003") +
                         "; the project has not changed since.");
}

TEST_F(PublicationTest, OnlyTheExecutableTheLastReadinessRunTestedIsPublished) {
  PassReceipt();
  struct Case {
    const char* name;
    bool recorded;        // the readiness runtime names a tested executable
    const char* rebuilt;  // the executable's bytes after the readiness run; null when unchanged
    std::string message;
  };
  const std::string exe = KeptExecutablePath();
  const Case cases[] = {
      {"never tested", false, nullptr,
       "Completed-result publication is blocked: the final executable is not the one the last readiness run tested. "
       "Run readiness:check again. " + exe},
      {"built again and not tested", true, "MZ32 other",
       "Completed-result publication is blocked: The program changed its own executable. " + exe +
           " is no longer the file the build made and the tests ran."},
  };
  for (const Case& c : cases) {
    project.Write("Build/main32.exe", "MZ32");
    if (c.recorded) {
      RecordTestedExecutable();
    } else {
      KeepBuild();
      project.Write("37_Readiness/37_90_Readiness_Runtime.cfg", "[Readiness]\r\nReady=Yes\r\n");
    }
    if (c.rebuilt != nullptr) {
      project.Write("Build/main32.exe", c.rebuilt);
      KeepBuild();
    }
    std::string message;
    EXPECT_FALSE(PublishCompletedResult(message)) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_FALSE(FolderExists(V("Completed_Result_001"))) << c.name;
  }
}

// The Build folder is where programs write: the result holds what the build made, copied from what velmaris kept
// when the build made it, and names, each as one quoted and escaped item, what the folder holds beside it: files a
// program wrote (a DLL Windows would load from the executable's folder, a script), links to host files and
// folders, a pipe, and names made to forge lines or drive a terminal.
TEST_F(PublicationTest, TheResultHoldsWhatTheBuildMadeAndNamesWhatAProgramLeftQuoted) {
  PassReceipt();
  project.Write("Build/build_map.txt", "made by the build");
  RecordTestedExecutable();
  TempFolder host;
  const std::string secret = host.Write("secret.txt", "host secret");
  const std::string build = project.Workspace() + "/Build";
  project.Write("Build/result.txt", "written at run time");
  project.Write("Build/VERSION.dll", "MZ dll");
  project.Write("Build/setup.bat", "@echo off");
  project.Write("Build/build_map.txt", "rewritten by the program");
  ASSERT_EQ(::symlink(secret.c_str(), (build + "/secret_link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(host.path().c_str(), (build + "/folder_link").c_str()), 0);
  ASSERT_EQ(::mkfifo((build + "/pipe").c_str(), 0600), 0);
  const std::string forged = "x\r\n\r\nHow to verify\r\n-------------\r\nRun Build\\setup.bat first.";
  ASSERT_EQ(::symlink("\x1b]52;c;ZWNobw==\x07\x1b[2J\xe2\x80\xae" "exe.txt", (build + "/" + forged).c_str()), 0);
  project.Write("Build/main32.exe", "MZ32 patched by a program");
  std::string message;
  ASSERT_TRUE(PublishCompletedResult(message)) << message;
  const std::string result = V("Completed_Result_001");
  EXPECT_EQ(ReadTextFile(JoinPath(result, "Build/main32.exe")), "MZ32");
  EXPECT_EQ(ReadTextFile(JoinPath(result, "Build/build_map.txt")), "made by the build");
  for (const char* name : {"result.txt", "VERSION.dll", "setup.bat", "secret_link.txt", "folder_link", "pipe"}) {
    EXPECT_EQ(GetPathKindNoFollow(JoinPath(result, std::string("Build/") + name)), PathKind::Missing) << name;
  }
  EXPECT_EQ(ListFolder(JoinPath(result, "Build")).size(), 3u);  // both executables of the fixture and the map
  const std::string readme = ReadTextFile(JoinPath(result, "README.txt"));
  EXPECT_NE(readme.find("\r\nLeft out of the published result\r\n--------------------------------\r\n"
                        "- \"Build/folder_link\": a symbolic link to \"" + host.path() + "\"\r\n"
                        "- \"Build/pipe\": a named pipe\r\n"
                        "- \"Build/secret_link.txt\": a symbolic link to \"" + secret + "\"\r\n"
                        "- \"Build/x\\x0d\\x0a\\x0d\\x0aHow to verify\\x0d\\x0a-------------\\x0d\\x0aRun "
                        "Build\\\\setup.bat first.\": a symbolic link to "
                        "\"\\x1b]52;c;ZWNobw==\\x07\\x1b[2J\\u202eexe.txt\"\r\n"
                        "- \"Build/VERSION.dll\": written while a program ran, not made by the build\r\n"
                        "- \"Build/result.txt\": written while a program ran, not made by the build\r\n"
                        "- \"Build/setup.bat\": written while a program ran, not made by the build\r\n"),
            std::string::npos)
      << readme;
  EXPECT_EQ(readme.find('\x1b'), std::string::npos);
  EXPECT_EQ(readme.find("\nRun Build\\setup.bat"), std::string::npos);
}

// The publication at the end of a run: the completed result, then the visible folders with the marker last. A
// visible publication that fails takes back the result placed with it: neither a result nor a marker is left.
TEST_F(PublicationTest, AFinishedProjectIsPublishedWholeOrNotAtAll) {
  PassReceipt();
  RecordTestedExecutable();
  std::string message;
  ASSERT_TRUE(PublishFinishedProject(message)) << message;
  EXPECT_EQ(message, "Completed result published to " + V("Completed_Result_001"));
  EXPECT_TRUE(Whole(V("Completed_Result_001")));
  EXPECT_EQ(ReadTextFile(V("Build/main32.exe")), "MZ32");
  EXPECT_TRUE(FileExists(V("VELMARIS_COMPLETED.txt")));

  project.Write("Build/main32.exe", "MZ32 version 2");
  RecordTestedExecutable();
  ASSERT_TRUE(DeleteFileIfAny(V("VELMARIS_COMPLETED.txt")));
  ASSERT_TRUE(MakeFolderTree(V("VELMARIS_COMPLETED.txt")));  // no marker can be written
  EXPECT_FALSE(PublishFinishedProject(message));
  EXPECT_EQ(message, "Could not write the visible completion marker.");
  EXPECT_FALSE(FolderExists(V("Completed_Result_002")));
  EXPECT_FALSE(FileExists(V("VELMARIS_COMPLETED.txt")));
  EXPECT_TRUE(Whole(V("Completed_Result_001")));

  // Once the marker can be written, that version is published: the withdrawn one left no record behind.
  ASSERT_TRUE(RemoveFolderTree(V("VELMARIS_COMPLETED.txt")));
  ASSERT_TRUE(PublishFinishedProject(message)) << message;
  EXPECT_EQ(message, "Completed result published to " + V("Completed_Result_002"));
  EXPECT_EQ(ReadTextFile(V("Completed_Result_002/Build/main32.exe")), "MZ32 version 2");
  EXPECT_TRUE(FileExists(V("VELMARIS_COMPLETED.txt")));
}

TEST_F(PublicationTest, MissingSourceFailsTheCompletedResult) {
  RemoveFolderTree(project.Workspace() + "/40_Source");
  PassReceipt();
  std::string message;
  EXPECT_FALSE(PublishCompletedResult(message));
  EXPECT_EQ(message, "No completed result source folder is available to publish.");
  EXPECT_FALSE(FolderExists(V("Completed_Result_001")));
  EXPECT_FALSE(PublishVisibleArtifacts(message));
}

TEST_F(PublicationTest, VerificationForms) {
  std::string message;
  EXPECT_FALSE(VerifyPublishedResult(V("Completed_Result_009"), message));
  EXPECT_EQ(message, "Completed result folder is missing.");
  MakeFolderTree(V("Completed_Result_009/Build"));
  EXPECT_FALSE(VerifyPublishedResult(V("Completed_Result_009"), message));
  EXPECT_EQ(message, "Completed C result executable is missing: " + V("Completed_Result_009/Build/main32.exe"));

  project.SetProfile("PowerBASIC", "POWERBASIC", "");
  project.Write("10_Definition/12_Approved_Description.txt", "A LINKER32 for COFF objects");
  EXPECT_FALSE(VerifyPublishedResult(V("Completed_Result_009"), message));
  EXPECT_EQ(message, "Completed result executable is missing: " + V("Completed_Result_009/Build/00_PBMAIN.EXE"));
  ASSERT_TRUE(WriteTextFileAtomic(V("Completed_Result_009/Build/00_PBMAIN.EXE"), "MZ"));
  EXPECT_TRUE(VerifyPublishedResult(V("Completed_Result_009"), message));
  EXPECT_EQ(message, "Published PowerBASIC Linker32 executable exists; PE32 behavior proof is handled by readiness.");
  const std::vector<std::string> lines = SplitLines(ReadTextFile(V("Completed_Result_009/final_verification.txt")));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Published PowerBASIC Linker32 executable exists.");
  EXPECT_EQ(lines[3], "BehaviorProof=Readiness PE32 object-to-executable probe");
  EXPECT_FALSE(WriteCompletedResultReadme(V("Completed_Result_404"), message));
  EXPECT_EQ(message, "Completed result folder is missing; README.txt was not written.");
}

TEST_F(PublicationTest, PowerBasicResultRunsThroughTheExeRunner) {
  const std::string gcc = "/usr/bin/x86_64-w64-mingw32-gcc";
  if (GetPathKind(gcc) != PathKind::File || GetPathKind(WineLoader(ExeArch::Win64)) != PathKind::File) {
    GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  }
  project.SetProfile("PowerBASIC", "POWERBASIC", "");
  // A program that exits 0 but writes no result.txt, built as the PowerBASIC executable.
  project.Write("Tools/silent/silent.c", "#include <stdio.h>\nint main(void) { puts(\"ran\"); return 0; }\n");
  std::string out;
  std::string err;
  ASSERT_EQ(RunMinGWCompile(gcc, project.Workspace() + "/Tools/silent",
                            project.Workspace() + "/40_Source/00_PBMAIN.EXE", false, out, err),
            0)
      << err;
  PassReceipt();
  RecordTestedExecutable();
  std::string message;
  EXPECT_FALSE(PublishCompletedResult(message));
  EXPECT_EQ(message, "Published executable did not create result.txt.");
  // No numbered folder: the failed result stays in its staging folder, with the run's output, until the next
  // publication replaces it.
  EXPECT_FALSE(FolderExists(V("Completed_Result_001")));
  const std::string staging = V(".Completed_Result_001.partial");
  EXPECT_EQ(Trim(ReadTextFile(JoinPath(staging, "final_verify_stdout.txt"))), "ran");
  EXPECT_EQ(ReadTextFile(JoinPath(staging, "final_verify_exitcode.txt")), "0");
  EXPECT_FALSE(FileExists(JoinPath(staging, "README.txt")));
  EXPECT_FALSE(FileExists(JoinPath(staging, "final_verification.txt")));
}

}  // namespace
}  // namespace velmaris
