#include "readiness/behavior_probes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "readiness/pe_fixture.h"
#include "readiness/readiness_fixture.h"

namespace velmaris {
namespace {

TEST(BehaviorProbes, ExtractStubId) {
  const std::pair<const char*, const char*> cases[] = {
      {"Completed C stub S000012 Demo has no body.", "S000012"},
      {"stub s000034 failed", "S000034"},
      {"S00001 only five digits", ""},
      {"S12345X and then S000099", "S000099"},
      {"end S000007", "S000007"},
      {"", ""},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(ExtractStubId(text), id) << text;
}

/// A PE32 image a generated linker would produce: the binary fixture plus code size and subsystem version.
PeFixture LinkedImage() {
  PeFixture pe;
  pe.SetOptional32(4, 512);
  pe.SetOptional16(48, 4);
  return pe;
}

TEST(BehaviorProbes, LinkerImageChecks) {
  struct Case {
    const char* name;
    std::function<void(PeFixture&)> change;
    const char* message;
  };
  // The three read failures of the DOS header, the signature and the COFF header cannot happen once the size
  // checks before them passed; every other message has its case.
  const std::vector<Case> cases = {
      {"linked image", [](PeFixture&) {}, ""},
      {"too small", [](PeFixture& pe) { pe.bytes().resize(4095); }, "Generated PE32 output image is too small: "},
      {"MZ", [](PeFixture& pe) { pe.bytes()[0] = 'Z'; }, "Generated linker output does not start with MZ DOS signature: "},
      {"offset", [](PeFixture& pe) { pe.MovePeHeader(63); }, "Generated linker output has invalid PE header offset: "},
      {"offset past the end", [](PeFixture& pe) { pe.Set32(60, 4093); },
       "Generated linker output has invalid PE header offset: "},
      {"signature", [](PeFixture& pe) { pe.bytes()[67] = 'x'; },
       "Generated linker output does not contain a valid PE signature: "},
      {"headers beyond the end",
       [](PeFixture& pe) {
         pe.Set32(60, 4096 - 280);
         pe.bytes().replace(4096 - 280, 4, std::string("PE\0\0", 4));
       },
       "Generated PE32 output image is missing COFF, optional, or section headers: "},
      {"x64", [](PeFixture& pe) { pe.SetFile(0, 0x8664); }, "Generated PE32 output is not i386 machine type 0x014C: "},
      {"no sections", [](PeFixture& pe) { pe.SetFile(2, 0); }, "Generated PE32 output has no sections: "},
      {"optional 223", [](PeFixture& pe) { pe.SetFile(16, 223); },
       "Generated PE32 output has too small optional header: "},
      {"a DLL", [](PeFixture& pe) { pe.SetFile(18, 0x2100); },
       "Generated PE32 output is not marked as an executable image: "},
      {"optional header unreadable", [](PeFixture& pe) { pe.SetFile(16, 0xF000); },
       "Unable to read generated PE32 optional header: "},
      {"PE32+", [](PeFixture& pe) { pe.SetOptional16(0, 0x20B); },
       "Generated PE output is not PE32 optional-header magic 0x010B: "},
      {"code 511", [](PeFixture& pe) { pe.SetOptional32(4, 511); }, "Generated PE32 output has too small SizeOfCode: "},
      {"no entry", [](PeFixture& pe) { pe.SetOptional32(16, 0); }, "Generated PE32 output has no entry point RVA: "},
      {"image 511", [](PeFixture& pe) { pe.SetOptional32(56, 511); },
       "Generated PE32 output has implausible SizeOfImage: "},
      {"image 512", [](PeFixture& pe) { pe.SetOptional32(56, 512); }, ""},
      {"image above 64x", [](PeFixture& pe) { pe.SetOptional32(56, 64 * 4096 + 1); },
       "Generated PE32 output has implausible SizeOfImage: "},
      {"subsystem 3", [](PeFixture& pe) { pe.SetOptional16(48, 3); },
       "Generated PE32 output has too small MajorSubsystemVersion: "},
      {"directories", [](PeFixture& pe) { pe.SetOptional32(92, 15); },
       "Generated PE32 output has too few data directories: "},
      {"section header unreadable", [](PeFixture& pe) { pe.SetFile(16, 4096 - 88 - 20); },
       "Unable to read generated PE32 first section header: "},
      {"blank name", [](PeFixture& pe) { pe.bytes().replace(pe.Section(), 8, "        "); },
       "Generated PE32 first section header has no name: "},
      {"raw data beyond", [](PeFixture& pe) { pe.SetSection32(16, 4096); },
       "Generated PE32 first section raw data extends beyond file length: "},
      {"raw pointer 0 allowed", [](PeFixture& pe) { pe.SetSection32(20, 0); }, ""},
  };
  StageProject project;
  const std::string path = JoinPath(project.Workspace(), "Build/vl_linker32_probe_linked.exe");
  for (const Case& c : cases) {
    PeFixture pe = LinkedImage();
    c.change(pe);
    project.Write("Build/vl_linker32_probe_linked.exe", pe.bytes());
    std::string message = "before";
    const bool passes = std::string(c.message).empty();
    EXPECT_EQ(ValidateLinkerOutputImage(path, message), passes) << c.name;
    EXPECT_EQ(message, passes ? std::string("before") : c.message + path) << c.name;
  }
  std::string message;
  DeleteFileIfAny(path);
  EXPECT_FALSE(ValidateLinkerOutputImage(path, message));
  EXPECT_EQ(message, "PE32 linker test did not create output image: " + path);
}

TEST(BehaviorProbes, LinkerProjectWithoutALinkerFailsOnTheMissingImage) {
  ReadinessProject project;
  project.SetProfile("C", "MINGW32", "");
  project.Write("10_Definition/12_Approved_Description.txt", "A PE32 linker for COFF objects (Linker32).");
  std::string message;
  EXPECT_FALSE(RunBehaviorProbes(message));
  EXPECT_EQ(message, "PE32 linker test did not create output image: " +
                         JoinPath(project.Workspace(), "Build/vl_linker32_probe_linked.exe"));
}

TEST(BehaviorProbes, PowerBasicResultFile) {
  struct Case {
    const char* name;
    const char* description;
    const char* result;  // nullptr: no result.txt
    const char* message;
  };
  const Case cases[] = {
      {"missing", "A tool", nullptr, "PowerBASIC runtime did not create result.txt."},
      {"empty", "A tool", "  ", "PowerBASIC runtime created an empty result.txt."},
      {"todo", "A tool", "sum=3 TODO", "PowerBASIC runtime result.txt still contains placeholder text."},
      {"ready alone", "A tool", "READY",
       "PowerBASIC runtime result.txt contains generic ready/completed text instead of domain output."},
      {"ready after a blank", "A tool", "System is ready",
       "PowerBASIC runtime result.txt contains generic ready/completed text instead of domain output."},
      {"completed", "A tool", "Job completed",
       "PowerBASIC runtime result.txt contains generic ready/completed text instead of domain output."},
      {"domain output", "A tool", "sum=3", ""},
      {"contract line missing", "Writes VELMARIS_MINIBASIC_OK to result.txt", "VELMARIS_MINIBASIC_OK\r\nSUM=15",
       "Missing required result contract line: MIN=2"},
      {"contract in lower case", "Writes VELMARIS_MINIBASIC_OK to result.txt",
       "velmaris_minibasic_ok\r\nsum=15\r\nmin=2\r\nmax=8",
       "PowerBASIC runtime result.txt does not satisfy the approved MiniBasic output contract."},
      {"contract", "Writes VELMARIS_MINIBASIC_OK to result.txt", "VELMARIS_MINIBASIC_OK\r\nSUM=15\r\nMIN=2\r\nMAX=8",
       ""},
      {"table in lower case", "Writes VELMARIS_TABLE_OK", "velmaris_table_ok\r\nrows=4\r\ntotal=42\r\nmax=17",
       "PowerBASIC runtime result.txt does not satisfy the approved table statistics output contract."},
  };
  for (const Case& c : cases) {
    ReadinessProject project;
    project.Write("10_Definition/12_Approved_Description.txt", c.description);
    if (c.result != nullptr) project.Write("40_Source/result.txt", c.result);
    std::string message;
    EXPECT_EQ(RunBehaviorProbes(message), std::string(c.message).empty()) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
}

TEST(BehaviorProbes, OnlyTheOutputLeafMayWriteFiles) {
  ReadinessProject project;
  project.Write("10_Definition/12_Approved_Description.txt", "Writes result.txt");
  project.Rows()[1].OwnerFile = "20_Core.inc";
  project.WriteRows();
  project.Write("40_Source/20_Core.inc",
                "SUB VL_S000002()\r\n  OPEN \"x.txt\" FOR OUTPUT AS #1\r\n  CLOSE #1\r\nEND SUB");
  std::string message;
  EXPECT_FALSE(CheckPowerBasicOutputOwnership(message));
  EXPECT_EQ(message, "PowerBASIC output ownership violated: non-output leaf S000002 Demo_Parser performs file/output "
                     "I/O.");
  project.Write("40_Source/20_Core.inc", "SUB VL_S000002()\r\n  x = 1\r\n  y = 2\r\nEND SUB");
  EXPECT_TRUE(CheckPowerBasicOutputOwnership(message));
}

TEST(BehaviorProbes, OfflineFixtureNeedsTheAcceptanceMarker) {
  ReadinessProject project;
  project.UseTestProviders(true);
  project.UseTargetManifest("[Target]\r\nTargetId=ISO-M2\r\n");
  std::string message;
  EXPECT_FALSE(RunBehaviorProbes(message));
  EXPECT_EQ(message, "Offline target fixture acceptance output is missing.");
  project.Write("37_Readiness/Readiness/test_stderr.txt", "iso_modula2_x86_acceptance=pass");
  EXPECT_TRUE(RunBehaviorProbes(message));
}

TEST(BehaviorProbes, ShapeChecks) {
  ReadinessProject project;
  std::string message;
  EXPECT_FALSE(CheckEntrypoint(message));
  EXPECT_EQ(message, "Main source is missing.");
  project.Write("40_Source/00_PBMAIN.bas", "FUNCTION WinMain()\r\nEND FUNCTION");
  EXPECT_FALSE(CheckEntrypoint(message));
  EXPECT_EQ(message, "PowerBASIC entry point does not define PBMAIN.");
  project.Write("40_Source/00_PBMAIN.bas", "FUNCTION PBMain()\r\nEND FUNCTION");
  EXPECT_TRUE(CheckEntrypoint(message));
  EXPECT_TRUE(CheckHelpUsageOutput(""));

  project.SetProfile("C", "MINGW64", "");
  EXPECT_TRUE(CheckEntrypoint(message));
  project.Write("40_Source/main.c", "int start(void) { return 0; }");
  EXPECT_FALSE(CheckEntrypoint(message));
  EXPECT_EQ(message, "C entry point does not define main(...).");
  EXPECT_FALSE(CheckHelpUsageOutput("done"));
  EXPECT_TRUE(CheckHelpUsageOutput("usage: tool [file]"));
  // With expected runs the self-test's output is judged by them alone.
  project.Write("10_Definition/12_Approved_Description.txt", "A tool with --self-test.");
  project.Write("20_Structure/26_Expected_Runs.txt",
                "RUN 1: t\nSHOWS: REQ-000001\nARGS: --self-test\nEXIT: 0\nSTDOUT EXACTLY:\n| done\nEND RUN\n");
  EXPECT_TRUE(CheckHelpUsageOutput("done"));
  project.Write("20_Structure/26_Expected_Runs.txt", "RUN 1: t\n");
  EXPECT_FALSE(CheckHelpUsageOutput("done"));

  EXPECT_FALSE(CheckProgramGraphCompletion(message));
  EXPECT_EQ(message, "ProgramGraph completion gate failed: graph is missing.");
  project.Write("31_ProgramGraph/31_00_Program_Graph.csv", "NodeID");
  EXPECT_FALSE(CheckProgramGraphCompletion(message));
  EXPECT_EQ(message, "ProgramGraph completion gate failed: graph is not frozen.");
}

}  // namespace
}  // namespace velmaris
