/*
 * Drives the output artifact checks through real files in temporary stage projects and compares
 * both the verdict and the exact message. The table test damages one in-memory PE image per case
 * and writes it to the path the validator reads; the size test uses undamaged images of different
 * lengths. The other two tests work on the current project instead of a path argument, adding
 * files step by step to show which binary is chosen and which files cleaning may delete. Later
 * expectations there depend on the files written earlier.
 */
#include "readiness/output_artifact.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/text_files.h"
#include "readiness/pe_fixture.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

TEST(BinaryArtifact, EachStructuralCheckFailsOnItsOwnField) {
  struct Case {
    const char* name;
    std::function<void(PeFixture&)> change;
    const char* message;  // empty: the image passes
  };
  // Several cases sit on a limit of the 4096-byte image. SizeOfImage passes at 64 * 4096 = 262144
  // and fails one higher, and 4095 is also refused. Raw data starts at 512, so 3584 bytes end
  // exactly at 4096 and pass, while 3585 run one byte past the end. An e_lfanew of 4080 lies
  // inside the file but leaves just 16 bytes, fewer than the 24 that the signature and file header
  // take.
  const std::vector<Case> cases = {
      {"fixture", [](PeFixture&) {}, ""},
      {"not MZ", [](PeFixture& pe) { pe.bytes()[1] = 'X'; }, "Binary artifact does not start with MZ signature: "},
      {"e_lfanew 63", [](PeFixture& pe) { pe.MovePeHeader(63); }, "Binary artifact has invalid PE header offset: "},
      {"e_lfanew 128", [](PeFixture& pe) { pe.MovePeHeader(128); }, ""},
      {"e_lfanew negative", [](PeFixture& pe) { pe.Set32(60, 0x80000000u); },
       "Binary artifact has invalid PE header offset: "},
      {"e_lfanew past the end", [](PeFixture& pe) { pe.Set32(60, 4080); },
       "Binary artifact has invalid PE header offset: "},
      {"PE signature", [](PeFixture& pe) { pe.bytes()[66] = 'X'; },
       "Binary artifact does not contain a valid PE signature: "},
      {"machine", [](PeFixture& pe) { pe.SetFile(0, 0x0200); }, "Binary artifact has unsupported PE machine type: "},
      {"x64 machine", [](PeFixture& pe) { pe.SetFile(0, 0x8664); }, ""},
      {"no sections", [](PeFixture& pe) { pe.SetFile(2, 0); }, "Binary artifact has no PE sections: "},
      {"optional header 223", [](PeFixture& pe) { pe.SetFile(16, 223); },
       "Binary artifact is missing optional or section headers: "},
      {"not executable", [](PeFixture& pe) { pe.SetFile(18, 0x0100); },
       "Binary artifact is not marked executable or DLL: "},
      {"magic", [](PeFixture& pe) { pe.SetOptional16(0, 0x107); },
       "Binary artifact has invalid PE optional-header magic: "},
      {"exe without entry", [](PeFixture& pe) { pe.SetOptional32(16, 0); },
       "Executable artifact has no entry point RVA: "},
      {"DLL without entry",
       [](PeFixture& pe) {
         // 0x2100 has the DLL bit (0x2000) but not the executable bit (0x0002), so this case also
         // shows that the DLL bit alone satisfies the executable-or-DLL check.
         pe.SetFile(18, 0x2100);
         pe.SetOptional32(16, 0);
       },
       ""},
      {"SizeOfImage 64x", [](PeFixture& pe) { pe.SetOptional32(56, 64 * 4096); }, ""},
      {"SizeOfImage 64x + 1", [](PeFixture& pe) { pe.SetOptional32(56, 64 * 4096 + 1); },
       "Binary artifact has implausible SizeOfImage: "},
      {"SizeOfImage 4095", [](PeFixture& pe) { pe.SetOptional32(56, 4095); },
       "Binary artifact has implausible SizeOfImage: "},
      {"SizeOfImage negative", [](PeFixture& pe) { pe.SetOptional32(56, 0x80000000u); },
       "Binary artifact has implausible SizeOfImage: "},
      {"15 data directories", [](PeFixture& pe) { pe.SetOptional32(92, 15); },
       "Binary artifact has too few PE data directories: "},
      {"PE32+ reads directories at 108",
       [](PeFixture& pe) {
         pe.SetOptional16(0, 0x20B);
         // Zeroing the PE32 position makes the case fail if the count is still read at 92. The
         // machine stays i386, so it is the magic that selects the offset.
         pe.SetOptional32(92, 0);
         pe.SetOptional32(108, 16);
       },
       ""},
      {"PE32+ with 15 directories at 108",
       [](PeFixture& pe) {
         pe.SetOptional16(0, 0x20B);
         // Offset 92 still holds the fixture's 16, so a check reading the PE32 position would
         // wrongly pass this image.
         pe.SetOptional32(108, 15);
       },
       "Binary artifact has too few PE data directories: "},
      {"blank section name", [](PeFixture& pe) { pe.bytes().replace(pe.Section(), 8, "        "); },
       "Binary artifact first section has no name: "},
      {"NUL section name", [](PeFixture& pe) { pe.bytes().replace(pe.Section(), 8, std::string(8, '\0')); }, ""},
      {"raw pointer 511", [](PeFixture& pe) { pe.SetSection32(20, 511); },
       "Binary artifact first section raw data is missing or outside the file: "},
      {"raw data past the end", [](PeFixture& pe) { pe.SetSection32(16, 4096 - 512 + 1); },
       "Binary artifact first section raw data is missing or outside the file: "},
      {"raw data to the end", [](PeFixture& pe) { pe.SetSection32(16, 4096 - 512); }, ""},
      {"no raw data", [](PeFixture& pe) { pe.SetSection32(16, 0); },
       "Binary artifact first section raw data is missing or outside the file: "},
      {"no virtual size", [](PeFixture& pe) { pe.SetSection32(8, 0); },
       "Binary artifact first section has no virtual size: "},
  };
  StageProject project;
  const std::string path = JoinPath(project.Workspace(), "Build/main32.exe");
  for (const Case& c : cases) {
    // A fresh image for each case keeps one case's damage from leaking into the next.
    PeFixture pe;
    c.change(pe);
    project.Write("Build/main32.exe", pe.bytes());
    // The sentinel shows that a passing check leaves the caller's message untouched; an empty
    // start value could not tell that from a cleared one.
    std::string message = "before";
    const bool expectPass = std::string(c.message).empty();
    EXPECT_EQ(ValidateBinaryArtifact(path, message), expectPass) << c.name;
    // The table holds just the fixed part of each message, and the path is appended here.
    EXPECT_EQ(message, expectPass ? "before" : c.message + path) << c.name;
  }
}

// The missing-file case has to run before the first write. The 4095-byte image has the same valid
// headers as the 4096-byte one, so length alone decides between them.
TEST(BinaryArtifact, SizeFloorAndMissingFile) {
  StageProject project;
  const std::string path = JoinPath(project.Workspace(), "Build/main32.exe");
  std::string message;
  EXPECT_FALSE(ValidateBinaryArtifact(path, message));
  EXPECT_EQ(message, "Binary artifact is missing: " + path);
  project.Write("Build/main32.exe", PeFixture(4095).bytes());
  EXPECT_FALSE(ValidateBinaryArtifact(path, message));
  EXPECT_EQ(message, "Binary artifact is too small for a credible generated EXE/DLL: " + path + " (4095 bytes).");
  project.Write("Build/main32.exe", PeFixture(4096).bytes());
  EXPECT_TRUE(ValidateBinaryArtifact(path, message));
}

TEST(OutputArtifact, LocatesTheBinaryByPresetAndRecordsAPass) {
  StageProject project;
  project.SetProfile("C", "MINGW64", "");
  project.Write("Build/other.exe", PeFixture().bytes());
  // An executable under another name does not count as found for this preset, yet the locator
  // still falls back to it.
  EXPECT_FALSE(OutputArtifactFound());
  EXPECT_EQ(LocateOutputBinary(), JoinPath(project.Workspace(), "Build/other.exe"));
  // One byte is enough here because locating goes by path, not content. Each file added from here
  // on outranks the one located before it.
  project.Write("40_Source/00_PBMAIN.EXE", "x");
  EXPECT_EQ(LocateOutputBinary(), JoinPath(project.Workspace(), "40_Source/00_PBMAIN.EXE"));
  project.Write("Build/main64.exe", PeFixture().bytes());
  EXPECT_TRUE(OutputArtifactFound());
  EXPECT_EQ(LocateOutputBinary(), JoinPath(project.Workspace(), "Build/main64.exe"));
  std::string message;
  ASSERT_TRUE(CheckOutputArtifactQuality(message)) << message;
  // Passing also leaves a record in the workspace, naming the full path of the binary and ending
  // in CRLF.
  EXPECT_EQ(project.Read("37_Readiness/Readiness/binary_artifact_quality.txt"),
            "Binary artifact quality passed: " + JoinPath(project.Workspace(), "Build/main64.exe") + "\r\n");

  // Constructing a second project makes it the current one, although the first is still alive: the
  // calls without a path now answer for this workspace.
  StageProject other;
  other.SetProfile("C", "GCC", "");
  EXPECT_FALSE(OutputArtifactFound());
  // With nothing written yet, the locator still returns a default path, so a returned path is no
  // proof that the file exists.
  EXPECT_EQ(LocateOutputBinary(), JoinPath(other.Workspace(), "40_Source/00_PBMAIN.EXE"));
  other.Write("40_Source/lib.dll", "x");
  EXPECT_EQ(LocateOutputBinary(), JoinPath(other.Workspace(), "40_Source/lib.dll"));
  other.Write("Build/tool.exe", "x");
  EXPECT_TRUE(OutputArtifactFound());
  // Both candidate files hold a single byte, far below the 4096 floor, so the check fails
  // whichever is located, and no pass record may appear.
  EXPECT_FALSE(CheckOutputArtifactQuality(message));
  EXPECT_FALSE(other.Exists("37_Readiness/Readiness/binary_artifact_quality.txt"));
}

TEST(OutputArtifact, PatternsAreSplitAndCleanedOnlyInsideTheWorkspace) {
  StageProject project;
  const std::string build = JoinPath(project.Workspace(), "Build");
  // Pieces that are empty or hold just blanks or line ends are dropped, so four separators yield
  // one pattern.
  EXPECT_EQ(SplitOutputPatterns(build + "/*.exe; ;\r\n;"), std::vector<std::string>{build + "/*.exe"});
  project.Write("Build/a.exe", "x");
  project.Write("Build/b.exe", "x");
  project.Write("Build/keep.txt", "x");
  // This file lies under the application root but outside the workspace, as bait for the last two
  // cleaning patterns.
  project.WriteAppFile("outside/c.exe", "x");
  const std::string outside = JoinPath(project.AppRootFolder(), "outside/*.exe");
  EXPECT_TRUE(OutputPatternMatches("%PROJECT_BUILD_DIR%/*.exe"));
  EXPECT_FALSE(OutputPatternMatches(build + "/*.obj"));
  // Of the four patterns, the first matches two files, the second matches none, the third points
  // outside, and the fourth starts with the workspace path but climbs out through "..". The result
  // is 1 although two files are deleted, so it is not a count of files.
  EXPECT_EQ(CleanPreviousOutputs("%PROJECT_BUILD_DIR%/*.exe;" + build + "/*.obj;" + outside + ";" +
                                 project.Workspace() + "/Build/../../outside/*.exe"),
            1);
  EXPECT_FALSE(project.Exists("Build/a.exe"));
  EXPECT_FALSE(project.Exists("Build/b.exe"));
  EXPECT_TRUE(project.Exists("Build/keep.txt"));
  EXPECT_TRUE(FileExists(JoinPath(project.AppRootFolder(), "outside/c.exe")));
}

}  // namespace
}  // namespace velmaris
