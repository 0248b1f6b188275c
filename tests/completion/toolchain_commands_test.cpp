/*
 * Checks how a project's profile, preset files and description become shell command lines, and
 * what those commands do when they run. The ToolchainTest cases set up a project and compare the
 * text from BuildCommandForPreset, SelectTestCommand and ExpandToolchainTokens, and some also run
 * it through a shell. The VelmarisProbe cases skip the command line and call the probe's functions
 * directly, checking exit codes and messages. The command functions take no project argument: they
 * read the current project, so profile and files must be in place before a command is asked for.
 */
#include "completion/toolchain_commands.h"

#include <gtest/gtest.h>

#include "app/probe_commands.h"
#include "completion/completion_fixture.h"
#include "definition/builtin_presets.h"
#include "definition/mingw_compiler.h"
#include "foundation/text_digest.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"
#include "foundation/process_runner.h"
#include "support/temp_folder.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

// Tests start from a C project with the MINGW64 preset, and those that need another language call
// SetProfile again. The project is a member, so it exists before SetUp runs and lasts until the
// test object is destroyed.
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
  // Only the token's value is quoted and the text after it is appended as it stands, so a suffix
  // such as \run.cmd lies outside the quotes. A bare main.c expands just like %PROJECT_MAIN%, an
  // unknown token is kept, and a blank command becomes empty.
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
  // Each path is quoted on its own. Inside single quotes an apostrophe cannot be escaped, so the
  // quote is closed, \' is added and the quote is opened again: it's becomes 'it'\''s'.
  EXPECT_EQ(MinGWBuildCommand("/usr/bin/gcc", "/p/it's a/40_Source", "/p/o.exe", false),
            ShellQuote(ProbeExecutablePath()) + " mingw-build '/usr/bin/gcc' '/p/it'\\''s a/40_Source' '/p/o.exe'");
}

TEST_F(ToolchainTest, MinGWBuildsUseTheProbe) {
  project_.SetProfile("C", "MINGW32", "");
  // The preset asks for make all, which must not reach the command: a MinGW build goes through the
  // probe whatever RebuildCommand says.
  project_.WriteAppFile("Presets/Languages/MINGW32/preset.cfg",
                        "[Preset]\r\nRebuildCommand=make all\r\nCompilerExeFallback=/usr/bin/i686-w64-mingw32-gcc\r\n");
  const std::string command = BuildCommandForPreset();
  EXPECT_EQ(command.find("make all"), std::string::npos);
  EXPECT_EQ(command, MinGWBuildCommand(ProjectMinGWCompiler("MINGW32").gcc, project_.Workspace() + "/40_Source",
                                       project_.Workspace() + "/Build/main32.exe", false));
  std::string reason;
  // The compiler depends on the machine: the 32-bit one is used only where the runner can start
  // 32-bit programs, otherwise the 64-bit one stands in. The expected value asks the same
  // question, so the test holds on both kinds of machine.
  EXPECT_EQ(ProjectMinGWCompiler("MINGW32").gcc, ExeRunnerRuns32Bit(reason) ? "/usr/bin/i686-w64-mingw32-gcc"
                                                                             : "/usr/bin/x86_64-w64-mingw32-gcc");
  EXPECT_EQ(MinGWBuildCommand("g", "s", "o", true), ShellQuote(ProbeExecutablePath()) +
                                                        " mingw-build 'g' 's' 'o' --no-insert-timestamp");
}

// The approved description chooses the argument, and each write replaces the one before. The
// starting text gives --help, a mention of self-test in any case gives --self-test, and a text
// that only promises deterministic output gives no command at all.
TEST_F(ToolchainTest, TestCommandRows) {
  const std::string exe64 = project_.Workspace() + "/Build/main64.exe";
  EXPECT_EQ(SelectTestCommand(), ExeRunCommand(exe64, "--help"));
  project_.Write("10_Definition/12_Approved_Description.txt", "A tool with a SELF-TEST mode.");
  EXPECT_EQ(SelectTestCommand(), ExeRunCommand(exe64, "--self-test"));
  project_.Write("10_Definition/12_Approved_Description.txt", "Deterministic output.");
  EXPECT_EQ(SelectTestCommand(), "");
  project_.SetProfile("FreeBASIC", "FREEBASICX64", "");
  // Deterministic output is still the description here, yet a command comes back, because this
  // preset brings its own test command. Finding the text at position 0 makes this a starts-with
  // check, and only the folder part of the path is quoted.
  EXPECT_EQ(SelectTestCommand().rfind("if [ -f " + ShellQuote(project_.Workspace() + "/Build") + "/Main64.exe ]", 0),
            0u);
}

// The root is proved by the program's self-test; below it a leaf by itself and a coordinator with the rest of the
// program, because the root that would run it comes later.
TEST_F(ToolchainTest, BelowTheRootACoordinatorAndALeafAreTestedByTheirProbes) {
  const std::string exe64 = project_.Workspace() + "/Build/main64.exe";
  // This description speaks of both deterministic output and a self-test. The S000001 case below
  // shows that the self-test then wins, where deterministic output alone would give no command.
  project_.Write("10_Definition/12_Approved_Description.txt", "A deterministic tool with a self-test mode.");
  project_.Write("31_StubRegistry/31_00_Stub_Registry.csv",
                 StubRegistryHeader() + "\r\n" + CompletionRow("S000002", "Stage", "20_Stage.c", "Coordinator") +
                     "\r\n" + CompletionRow("S000003", "Stage_01_Sum", "infrastructure.c", "Leaf") + "\r\n");
  // An empty probe name stands for running the whole program, as for S000001, which has no row in
  // this registry. The blanks around the other names make them match as whole words in the
  // command.
  const std::pair<const char*, const char*> cases[] = {
      {"S000001", ""}, {"S000002", " coordinator-probe "}, {"S000003", " leaf-probe "}};
  for (const auto& [target, probe] : cases) {
    // SelectTestCommand takes no target, so it is passed through ActiveTargetId in the runtime
    // file, which is written anew for each case.
    project_.Write("35_Completion/35_10_Execution_Runtime.cfg",
                   std::string("[Execution]\r\nActiveTargetId=") + target + "\r\n");
    const std::string command = SelectTestCommand();
    if (*probe != '\0') {
      EXPECT_NE(command.find(probe), std::string::npos) << target << ": " << command;
    } else {
      EXPECT_EQ(command, ExeRunCommand(exe64, "--self-test")) << target;
    }
  }
  // The loop ended on S000003, so the coordinator has to be made the active target again.
  project_.Write("35_Completion/35_10_Execution_Runtime.cfg", "[Execution]\r\nActiveTargetId=S000002\r\n");
  // The probe gets the source folder and then a name made of VL_, the stub's id and its name:
  // S000002 and Stage give VL_S000002_Stage.
  EXPECT_NE(SelectTestCommand().find("/40_Source' 'VL_S000002_Stage' "), std::string::npos) << SelectTestCommand();
}

TEST_F(ToolchainTest, CapabilitySummaryAndWorkingDirectory) {
  const std::string summary = ToolchainCapabilitySummary();
  // Both lines are searched as one string, so their order and the CRLF between them are checked
  // too.
  EXPECT_NE(summary.find("- Preset: MinGW64 [MINGW64]\r\n- Root family: C"), std::string::npos);
  EXPECT_NE(summary.find("- Build: ready\r\n- Rebuild: ready"), std::string::npos);
  EXPECT_NE(summary.find("- C runtime contract:"), std::string::npos);
  EXPECT_EQ(ResolveWorkingDirectory(), project_.Workspace());
}

TEST(VelmarisProbe, RunExeOfAMissingProgramFails) {
  std::string out, err;
  EXPECT_EQ(RunProbeCommand({"run-exe", "/nonexistent/main64.exe", "--help"}, out, err), 1);
  EXPECT_EQ(err, "Executable is missing: /nonexistent/main64.exe\n");
  // An unknown probe command has its own exit code, 64, apart from the 1 of a program that is
  // missing.
  EXPECT_EQ(RunProbeCommand({"frobnicate"}, out, err), 64);
}

// The source folder exists but holds only a text file, so exit code 2 stands for having no C file
// to compile, and nothing is written to the output text.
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
  ScopedEnvironment appRoot("VELMARIS_APP_ROOT", folder.path());  // the build keeps its objects under it
  // main in a.c calls twice from b.c, so the link succeeds only if both files are compiled. That
  // also gives the count of 2 in the message checked below.
  folder.Write("src/b.c", "int twice(int x) { return 2 * x; }\n");
  folder.Write("src/a.c", "int twice(int x);\nint main(void) { return twice(3); }\n");
  std::string digests[2];
  for (int i = 0; i < 2; ++i) {
    std::string out, err;
    // The two builds write to different names, out0.exe and out1.exe, so equal digests also show
    // that the output name does not reach the bytes.
    const std::string exe = folder.File("out" + std::to_string(i) + ".exe");
    // Without this option the linker may store the build time in the executable, and two builds
    // made at different seconds would differ.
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

namespace velmaris {
namespace {

TEST_F(ToolchainTest, OfflineFixtureBuildsWithoutTimestampsElseWithTheManifestCommand) {
  project_.Write("30_Requirements/TargetScope.manifest.cfg",
                 "[Target]\r\nTargetId=DEMO\r\nRequiredBuildCommand=scripts/build.sh\r\n");
  CurrentProject().TargetSpecPath = project_.Workspace() + "/30_Requirements/TargetScope.manifest.cfg";
  detail::ForgetTargetScopeManifest();
  const std::string ws = project_.Workspace();
  // In the fixture's starting mode the manifest's RequiredBuildCommand is passed over and the
  // probe builds with the timestamp left out, which is what the last argument true asks for.
  EXPECT_EQ(BuildCommandForPreset(), MinGWBuildCommand("/usr/bin/x86_64-w64-mingw32-gcc", ws + "/40_Source",
                                                       ws + "/Build/main64.exe", true));
  project_.UseTestProviders(false);
  // With that mode off the manifest decides. Its relative script path is joined to the workspace
  // and handed to /bin/sh as one quoted word. Only the text is compared, so the script need not
  // exist.
  EXPECT_EQ(BuildCommandForPreset(), "/bin/sh " + ShellQuote(ws + "/scripts/build.sh"));
  EXPECT_EQ(ResolveWorkingDirectory(), ws);
}

TEST(ToolchainPaths, BlankAndApostropheStayOneShellWord) {
  WorkspaceSandbox sandbox;
  const std::string ws = sandbox.MakeProject("it's a project");
  CurrentProject().ProjectFolder = ws;
  // printf repeats its format for each argument, so every shell word ends in a bar. Two paths must
  // give two bars, and a path split at its blanks would give more. The %s in the format is no
  // token and passes through unchanged.
  const std::string expanded = ExpandToolchainTokens("printf '%s|' %PROJECT_SOURCE_DIR% %PROJECT_DIR%/x.c");
  EXPECT_EQ(expanded, "printf '%s|' " + ShellQuote(ws + "/40_Source") + " " + ShellQuote(ws) + "/x.c");
  std::string out, error;
  int code = -1;
  const std::string folder = sandbox.folder.File("out");
  MakeFolderTree(folder);
  // The words go to a file of their own, and the folder is made beforehand because a shell
  // redirect does not create one.
  ASSERT_TRUE(RunCommandCapture(folder, expanded + " > " + ShellQuote(folder + "/words.txt"), folder + "/o.txt",
                                folder + "/e.txt", folder + "/c.txt", code, error))
      << error;
  EXPECT_EQ(ReadTextFile(folder + "/words.txt"), ws + "/40_Source|" + ws + "/x.c|");
}

// The Build folder is made but no Main64.exe is put in it, so the preset command takes the branch
// for a missing file. A non-zero exit makes RunCommandCapture return false, and since code starts
// at -1 the 1 must come from the command.
TEST_F(ToolchainTest, PresetTestCommandOfAMissingProgramFails) {
  project_.SetProfile("FreeBASIC", "FREEBASICX64", "");
  const std::string command = SelectTestCommand();
  const std::string build = project_.Workspace() + "/Build";
  MakeFolderTree(build);
  int code = -1;
  std::string error;
  EXPECT_FALSE(RunCommandCapture(build, command, build + "/o.txt", build + "/e.txt", build + "/c.txt", code, error));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ReadTextFile(build + "/e.txt"), "Executable is missing: " + build + "/Main64.exe");
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

TEST_F(ToolchainTest, PowerBasicBuildsFailCleanlyWithoutACompilerAndWorkInTheSourceFolder) {
  project_.SetProfile("PowerBASIC", "POWERBASIC", "");
  // For PowerBASIC the preset's WorkingDirToken has no effect: the working folder stays the source
  // folder.
  project_.WriteAppFile("Presets/Languages/POWERBASIC/preset.cfg",
                        "[Preset]\r\nWorkingDirToken=%PROJECT_DIR%/elsewhere\r\n");
  EXPECT_EQ(ResolveWorkingDirectory(), project_.Workspace() + "/40_Source");
  const std::string build = project_.Workspace() + "/Build";
  MakeFolderTree(build);
  int code = -1;
  std::string error;
  // With no compiler path set, a build command is still returned. It fails when it runs, so the
  // reason reaches the user through the error file like any other build error.
  EXPECT_FALSE(RunCommandCapture(build, BuildCommandForPreset(), build + "/o.txt", build + "/e.txt",
                                 build + "/c.txt", code, error));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ReadTextFile(build + "/e.txt"),
            "The PowerBASIC compiler path is not set: set CompilerExeFallback of the project's preset.");
}

TEST(VelmarisProbe, FirstLineSaysWhenMain32IsBuiltWithThe64BitCompiler) {
  const std::string gcc = "/usr/bin/x86_64-w64-mingw32-gcc";
  if (GetPathKind(gcc) != PathKind::File) GTEST_SKIP() << "MinGW is missing: run scripts/setup.sh";
  TempFolder folder;
  folder.Write("src/main.c", "int main(void) { return 0; }\n");
  std::string out, err, reason;
  ASSERT_EQ(RunMinGWCompile(gcc, folder.File("src"), folder.File("main32.exe"), false, out, err), 0) << err;
  const std::string first = out.substr(0, out.find('\n'));
  EXPECT_EQ(first.rfind("MinGW build with " + gcc + ": 1 C files into " + folder.File("main32.exe") + ".", 0), 0u);
  const bool fallback = !ExeRunnerRuns32Bit(reason);
  // The note must appear exactly when the runner cannot start 32-bit programs. Comparing both
  // sides as booleans also catches a note printed where it does not belong.
  EXPECT_EQ(first.find("The 32-bit build is made with the 64-bit compiler.") != std::string::npos, fallback);
}

}  // namespace
}  // namespace velmaris
