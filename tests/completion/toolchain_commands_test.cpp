#include "completion/toolchain_commands.h"

#include <gtest/gtest.h>

#include "app/probe_commands.h"
#include "completion/completion_fixture.h"
#include "definition/builtin_presets.h"
#include "definition/mingw_compiler.h"
#include "foundation/text_digest.h"
#include "platform/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

class ToolchainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureBuiltInLanguagePresets();
    project_.SetProfile("C", "MINGW64", "");
  }
  FrozenCompletionProject project_;
};

TEST_F(ToolchainTest, TokensExpandToQuotedValues) {
  const std::string ws = project_.Workspace();
  struct Case {
    std::string command;
    std::string expanded;
  };
  const Case cases[] = {
      {"%PROJECT_DIR%\\run.cmd", ShellQuote(ws) + "\\run.cmd"},
      {"cc %PROJECT_MAIN%", "cc " + ShellQuote(ws + "/40_Source/main.c")},
      {"cc main.c", "cc " + ShellQuote(ws + "/40_Source/main.c")},
      {"%MINGW64_GCC% -v", ShellQuote("/usr/bin/x86_64-w64-mingw32-gcc") + " -v"},
      {"%UNKNOWN% x", "%UNKNOWN% x"},
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandToolchainTokens(c.command), c.expanded) << c.command;
  // A folder with a blank and an apostrophe stays one shell word.
  EXPECT_EQ(ShellQuote("/tmp/it's a dir"), "'/tmp/it'\\''s a dir'");
  EXPECT_EQ(MinGWBuildCommand("/usr/bin/gcc", "/p/it's a/40_Source", "/p/o.exe", false),
            ShellQuote(ProbeExecutablePath()) + " mingw-build '/usr/bin/gcc' '/p/it'\\''s a/40_Source' '/p/o.exe'");
}

TEST_F(ToolchainTest, MinGWBuildsUseTheProbe) {
  project_.SetProfile("C", "MINGW32", "");
  project_.WriteAppFile("Presets/Languages/MINGW32/preset.cfg",
                        "[Preset]\r\nRebuildCommand=make all\r\nCompilerExeFallback=/usr/bin/i686-w64-mingw32-gcc\r\n");
  const std::string command = BuildCommandForPreset();
  EXPECT_EQ(command.find("make all"), std::string::npos);
  EXPECT_EQ(command, MinGWBuildCommand(ProjectMinGWCompiler("MINGW32").gcc, project_.Workspace() + "/40_Source",
                                       project_.Workspace() + "/Build/main32.exe", false));
  std::string reason;
  EXPECT_EQ(ProjectMinGWCompiler("MINGW32").gcc, ExeRunnerRuns32Bit(reason) ? "/usr/bin/i686-w64-mingw32-gcc"
                                                                             : "/usr/bin/x86_64-w64-mingw32-gcc");
  EXPECT_EQ(MinGWBuildCommand("g", "s", "o", true), ShellQuote(ProbeExecutablePath()) +
                                                        " mingw-build 'g' 's' 'o' --no-insert-timestamp");
}

TEST_F(ToolchainTest, TestCommandRows) {
  const std::string exe64 = project_.Workspace() + "/Build/main64.exe";
  EXPECT_EQ(SelectTestCommand(), ExeRunCommand(exe64, "--help"));
  project_.Write("10_Definition/12_Approved_Description.txt", "A tool with a SELF-TEST mode.");
  EXPECT_EQ(SelectTestCommand(), ExeRunCommand(exe64, "--self-test"));
  project_.Write("10_Definition/12_Approved_Description.txt", "Deterministic output.");
  EXPECT_EQ(SelectTestCommand(), "");
  project_.SetProfile("FreeBASIC", "FREEBASICX64", "");
  EXPECT_EQ(SelectTestCommand().rfind("if [ -f " + ShellQuote(project_.Workspace() + "/Build") + "/Main64.exe ]", 0),
            0u);
}

TEST_F(ToolchainTest, CapabilitySummaryAndWorkingDirectory) {
  const std::string summary = ToolchainCapabilitySummary();
  EXPECT_NE(summary.find("- Preset: MinGW64 [MINGW64]\r\n- Root family: C"), std::string::npos);
  EXPECT_NE(summary.find("- Build: ready\r\n- Rebuild: ready"), std::string::npos);
  EXPECT_NE(summary.find("- C runtime contract:"), std::string::npos);
  EXPECT_EQ(ResolveWorkingDirectory(), project_.Workspace());
}

TEST(VelmarisProbe, RunExeOfAMissingProgramFails) {
  std::string out, err;
  EXPECT_EQ(RunProbeCommand({"run-exe", "/nonexistent/main64.exe", "--help"}, out, err), 1);
  EXPECT_EQ(err, "Executable is missing: /nonexistent/main64.exe\n");
  EXPECT_EQ(RunProbeCommand({"frobnicate"}, out, err), 64);
}

TEST(VelmarisProbe, MinGWBuildWithoutSourcesExitsTwo) {
  TempFolder folder;
  folder.Write("src/readme.txt", "x");
  std::string out, err;
  EXPECT_EQ(RunProbeCommand({"mingw-build", "/usr/bin/x86_64-w64-mingw32-gcc", folder.File("src"),
                             folder.File("o.exe")},
                            out, err),
            2);
  EXPECT_EQ(out, "");
}

TEST(VelmarisProbe, TwoBuildsOfOneTreeAreIdentical) {
  const std::string gcc = "/usr/bin/x86_64-w64-mingw32-gcc";
  if (GetPathKind(gcc) != PathKind::File) GTEST_SKIP() << "MinGW is missing: run scripts/setup.sh";
  TempFolder folder;
  folder.Write("src/b.c", "int twice(int x) { return 2 * x; }\n");
  folder.Write("src/a.c", "int twice(int x);\nint main(void) { return twice(3); }\n");
  std::string digests[2];
  for (int i = 0; i < 2; ++i) {
    std::string out, err;
    const std::string exe = folder.File("out" + std::to_string(i) + ".exe");
    ASSERT_EQ(RunProbeCommand({"mingw-build", gcc, folder.File("src"), exe, "--no-insert-timestamp"}, out, err), 0)
        << err;
    EXPECT_EQ(out.rfind("MinGW build with " + gcc + ": 2 C files into " + exe + ".", 0), 0u) << out;
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(exe, bytes));
    digests[i] = Sha256Hex(bytes);
  }
  EXPECT_EQ(digests[0], digests[1]);
}

}  // namespace
}  // namespace velmaris
