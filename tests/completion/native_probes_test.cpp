#include "completion/native_probes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "app/probe_commands.h"
#include "completion/completion_fixture.h"
#include "completion/completion_workspace.h"
#include "definition/builtin_presets.h"
#include "definition/mingw_compiler.h"
#include "foundation/pe_image.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

constexpr const char* kGcc64 = "/usr/bin/x86_64-w64-mingw32-gcc";
constexpr const char* kGcc32 = "/usr/bin/i686-w64-mingw32-gcc";

/// A scratch folder for probe runs, also the application root while it exists (the exe runner's Wine prefix goes
/// there, not into the checkout). Its name holds no "test", so a command line naming it never passes for a
/// self-test run.
class ProbeFolder {
 public:
  ProbeFolder() : app_root_("VELMARIS_APP_ROOT", folder_.path()) {}
  std::string File(std::string_view name) const { return folder_.File(name); }
  std::string Write(std::string_view name, std::string_view text) const { return folder_.Write(name, text); }
  const std::string& path() const { return folder_.path(); }

 private:
  TempFolder folder_{"velmaris-probe-"};
  ScopedEnvironment app_root_;
};

bool CanRunWindowsPrograms() {
  return GetPathKind(kGcc64) == PathKind::File && GetPathKind(WineLoader(ExeArch::Win64)) == PathKind::File;
}

int Probe(const std::vector<std::string>& args) {
  std::string out;
  std::string err;
  return RunProbeCommand(args, out, err);
}

/// A minimal PE32 image of 4096 bytes laid out as the linker rules describe.
std::string Pe32Image() {
  std::string b(4096, '\0');
  auto put16 = [&](size_t at, unsigned v) { b[at] = char(v & 0xFF); b[at + 1] = char(v >> 8); };
  auto put32 = [&](size_t at, unsigned v) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); };
  b[0] = 'M';
  b[1] = 'Z';
  put32(60, 64);
  b[64] = 'P';
  b[65] = 'E';
  put16(68, 0x14C);
  put16(70, 1);
  put16(84, 224);
  put16(86, 0x102);
  put16(88, 0x10B);
  put32(92, 512);
  put32(104, 0x1000);
  put16(136, 4);
  put32(144, 0x2000);
  put32(180, 16);
  b.replace(312, 5, ".text");
  put32(328, 512);
  put32(332, 512);
  return b;
}

TEST(PeImage, Pe32Checks) {
  EXPECT_EQ(CheckPe32Image(Pe32Image()).code, 0) << CheckPe32Image(Pe32Image()).text;
  struct Case {
    size_t at;
    std::string bytes;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {0, "ZM", 21, "PE32 output does not start with MZ"},
      {60, std::string("\x20\0", 2), 22, "PE header offset cannot contain COFF, optional, and section headers"},
      {65, "X", 22, "PE signature is missing or invalid"},
      {68, std::string("\x64\x86", 2), 23, "COFF Machine is not i386 0x014C"},
      {70, std::string("\0", 1), 23, "COFF header declares no sections"},
      {84, std::string("\x10\0", 2), 23, "PE32 optional header is smaller than 224 bytes"},
      {86, std::string("\0", 1), 23, "COFF Characteristics does not mark an executable image"},
      {88, std::string("\x0B\x02", 2), 24, "Optional header magic is not PE32 0x010B"},
      {93, std::string("\0", 1), 24, "SizeOfCode is smaller than the raw .text section"},
      {105, std::string("\0", 1), 24, "AddressOfEntryPoint is zero"},
      {136, std::string("\x03", 1), 24, "MajorSubsystemVersion is less than 4"},
      {180, std::string("\x0F", 1), 24, "NumberOfRvaAndSizes is less than 16"},
      {312, std::string(8, '\0'), 26, "First section header has no name"},
      {333, std::string("\x10", 1), 26, "First section raw data extends beyond file length"},
  };
  for (const Case& c : cases) {
    std::string image = Pe32Image();
    image.replace(c.at, c.bytes.size(), c.bytes);
    const PeCheck check = CheckPe32Image(image);
    EXPECT_EQ(check.code, c.code) << c.text;
    EXPECT_EQ(check.text, c.text);
  }
  EXPECT_EQ(CheckPe32Image(Pe32Image().substr(0, 3000)).text, "PE32 output is smaller than 4096 bytes");
}

TEST(NativeProbes, HelpOnlyCommands) {
  struct Case {
    const char* command;
    bool helpOnly;
  };
  const Case cases[] = {
      {"  ", true},         {"run main.exe -h", true},          {"run main.exe --help", true},
      {"run main.exe /?", true}, {"run main.exe --self-test", false}, {"run_tests.cmd --help", false},
      {"run main.exe demo", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsMissingOrHelpOnlyTestCommand(c.command), c.helpOnly) << c.command;
}

/// A registry of the root S000001 and its leaf S000004 (owner file node.c, procedure VL_S000004_Name004).
void SetRootAndLeaf(const FrozenCompletionProject& project) {
  FixtureStub root;
  root.id = "S000001";
  root.children = "S000004";
  FixtureStub leaf;
  leaf.id = "S000004";
  project.SetRegistry({root, leaf});
}

/// The leaf probe command while `target` is the active completion target.
std::string LeafProbeCommandFor(std::string_view target) {
  WriteTextFile(ExecutionRuntimePath(),
                ExecutionRuntimeText("run", 1, target, "Generated", "", "", "", "", "", "", "", "", "now"));
  return LeafProbeCommand();
}

TEST(NativeProbes, LeafProbeCommandOnlyForCLeaves) {
  FrozenCompletionProject project;
  SetRootAndLeaf(project);
  const auto withTarget = LeafProbeCommandFor;
  EXPECT_EQ(withTarget("S000001"), "");
  EXPECT_EQ(withTarget(""), "");
  const std::string command = withTarget("S000004");
  EXPECT_NE(command.find(" leaf-probe "), std::string::npos);
  EXPECT_NE(command.find("/40_Source/node.c' 'VL_S000004_Name004' "), std::string::npos) << command;
  EXPECT_EQ(command.find("%MINGW32_GCC%"), std::string::npos);  // falls back to the preset's own compiler
  project.SetProfile("PowerBASIC", "POWERBASIC", "");
  EXPECT_EQ(withTarget("S000004"), "");
  EXPECT_NE(MiniCompilerProbeCommand().find(" minicompiler-probe "), std::string::npos);
  EXPECT_NE(Linker32ProbeCommand().find("00_PBMAIN.EXE"), std::string::npos);
}

// The Linker32 probe of a C project outside the MinGW presets (MINGW64_INLINE_ASM) compiles with its preset's
// CompilerExeFallback when it is set, else with the 32-bit MinGW compiler; a PowerBASIC project always with the
// latter.
TEST(NativeProbes, Linker32ProbeUsesTheProjectPresetsCompiler) {
  FrozenCompletionProject project;
  const std::string mingw32 = ShellQuote(ProjectMinGWCompiler("MINGW32").gcc);
  struct Case {
    const char* language;
    const char* preset;
    const char* fallback;
    std::string compiler;
  };
  const Case cases[] = {
      {"C", "MINGW64_INLINE_ASM", "/opt/cross/bin/i686-gcc", "'/opt/cross/bin/i686-gcc'"},
      {"C", "MINGW64_INLINE_ASM", "  ", mingw32},
      {"PowerBASIC", "POWERBASIC", "/opt/pb/bin/pbwin.exe", mingw32},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WritePresetConfig(c.preset, c.preset, "", "%COMPILER%", c.fallback, "", "", "", "", "", "", "", "",
                                  "No"));
    project.SetProfile(c.language, c.preset, "");
    const std::string command = Linker32ProbeCommand();
    EXPECT_NE(command.find(" linker32-probe " + c.compiler + " "), std::string::npos) << c.fallback << ": " << command;
  }
}

// The leaf probe of a 32-bit MinGW C project compiles with the MinGW helper's compiler (the 32-bit gcc where this
// host runs 32-bit programs, else the 64-bit one) and accepts a correct leaf.
TEST(NativeProbes, LeafProbePassesForACorrectMinGW32Leaf) {
  if (!CanRunWindowsPrograms()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  FrozenCompletionProject project;
  project.SetProfile("C", "MINGW32", "");
  SetRootAndLeaf(project);
  project.Write("40_Source/node.c", "#include <stdio.h>\nvoid VL_S000004_Name004(void) { printf(\"rows=%d\\n\", 3); }\n");
  const std::string command = LeafProbeCommandFor("S000004");
  const std::string gcc = ProjectMinGWCompiler("MINGW32").gcc;
  std::vector<std::string> words;
  std::string error;
  ASSERT_TRUE(SplitCommandWords(command, words, error)) << error;
  ASSERT_EQ(words.size(), 7u) << command;
  EXPECT_EQ(words[2], gcc);
  std::string reason;
  EXPECT_EQ(gcc, ExeRunnerRuns32Bit(reason) ? kGcc32 : kGcc64) << reason;
  std::string out;
  std::string err;
  EXPECT_EQ(RunProbeCommand(std::vector<std::string>(words.begin() + 1, words.end()), out, err), 0) << err;
  EXPECT_EQ(out, "rows=3\r\nVELMARIS_LEAF_PROBE=PASS\n");
}

TEST(NativeProbes, LeafProbeCodes) {
  if (!CanRunWindowsPrograms()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  ProbeFolder folder;
  // A refused run says why on the error stream: the exit code, and the runner's failure text when it has one.
  struct Case {
    const char* body;
    int code;
    const char* reason;
  };
  const Case cases[] = {
      {"void VL_S4(void) { int x = ; }", 60, ""},
      {"#include <stdlib.h>\nvoid VL_S4(void) { exit(3); }", 61, "The probe program ended with exit code 3.\n"},
      {"void VL_S4(void) { *(volatile int *)0 = 1; }", 61, "): The program crashed: "},
      // Entered is not done: a leaf that computes and shows nothing is refused, saying so.
      {"void VL_S4(void) { int x = 2 * 3; (void)x; }", 62,
       "The probe program printed nothing: the procedure ran but showed no value or output of its own.\n"},
      {"#include <stdio.h>\nvoid VL_S4(void) { printf(\"placeholder\\n\"); }", 63,
       "The probe program printed placeholder text.\n"},
      {"#include <stdio.h>\nvoid VL_S4(void) { printf(\"rows=%d\\n\", 3); }", 0, ""},
  };
  for (const Case& c : cases) {
    const std::string source = folder.Write("node.c", c.body);
    std::string out;
    std::string err;
    EXPECT_EQ(RunProbeCommand({"leaf-probe", kGcc64, source, "VL_S4", folder.File("Build"), "S000004"}, out, err),
              c.code)
        << c.body << "\n" << err;
    if (*c.reason != '\0') {
      EXPECT_NE(err.find(c.reason), std::string::npos) << c.body << "\n" << err;
    } else {
      EXPECT_EQ(err.find("The probe program"), std::string::npos) << c.body << "\n" << err;
    }
  }
}

// Where the project has expected runs, a procedure below the root is judged without being asked to print: one that
// prints nothing passes, one that prints on a stream a run fixes whole is refused at once, naming that run.
TEST(NativeProbes, LeafProbeJudgesByTheStreamsTheRunsFix) {
  if (!CanRunWindowsPrograms()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  ProbeFolder folder;
  const std::string runs = folder.Write(
      "26_Expected_Runs.txt",
      "RUN 1: the self-test passes\r\nSHOWS: REQ-000001\r\nARGS: --self-test\r\nEXIT: 0\r\nSTDOUT EXACTLY:\r\n"
      "| SUM=5\r\nEND RUN\r\n\r\nRUN 2: the usage line\r\nSHOWS: REQ-000001\r\nARGS:\r\nEXIT: 2\r\n"
      "STDERR EXACTLY:\r\n| Usage: sum --self-test\r\nEND RUN\r\n");
  const std::string printing = "#include <stdio.h>\nvoid VL_S4(void) { int sum = 2 + 3; printf(\"SUM=%d\\n\", sum); }";
  const std::string silent = "void VL_S4(void) { volatile int sum = 2 + 3; (void)sum; }";
  const std::string onError = "#include <stdio.h>\nvoid VL_S4(void) { fprintf(stderr, \"sum %d\\n\", 2 + 3); }";
  const struct {
    const char* name;
    const std::string& body;
    std::vector<std::string> rules;  // the probe's last values
    int code;
    std::string reason;  // on the error stream; empty: no refusal
  } cases[] = {
      {"printf where run 1 fixes standard output", printing, {runs, "1", "0"}, 65,
       "The procedure prints on standard output, which Expected run 1 (\"the self-test passes\") fixes whole: only "
       "the root's output code prints there, so a line of this procedure would be a line the runs do not allow. It "
       "printed \"SUM=5\". Keep or return the values and print nothing on standard output.\n"},
      {"nothing printed", silent, {runs, "1", "0"}, 0, ""},
      {"standard error left free", onError, {runs, "1", "0"}, 0, ""},
      {"standard error fixed by run 2", onError, {runs, "1", "2"}, 65,
       "The procedure prints on standard error, which Expected run 2 (\"the usage line\") fixes whole"},
      {"no runs: nothing printed is refused", silent, {}, 62, "The probe program printed nothing"},
      {"a run number that is no number", silent, {runs, "one", "0"}, 64, "The run number \"one\" is no number."},
  };
  for (const auto& c : cases) {
    const std::string source = folder.Write("node.c", c.body);
    std::vector<std::string> args = {"leaf-probe", kGcc64, source, "VL_S4", folder.File("Build"), "S000004"};
    args.insert(args.end(), c.rules.begin(), c.rules.end());
    std::string out;
    std::string err;
    EXPECT_EQ(RunProbeCommand(args, out, err), c.code) << c.name << "\n" << err;
    if (c.reason.empty()) {
      EXPECT_NE(out.find("VELMARIS_LEAF_PROBE=PASS"), std::string::npos) << c.name << "\n" << err;
    } else {
      EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << "\n" << err;
    }
  }
}

// The leaf probe's command carries the runs' file and the runs that fix each stream where the project has runs.
TEST(NativeProbes, LeafProbeCommandNamesTheRunsThatFixTheStreams) {
  FrozenCompletionProject project;
  SetRootAndLeaf(project);
  EXPECT_EQ(LeafProbeCommandFor("S000004").find("26_Expected_Runs.txt"), std::string::npos);
  project.Write("10_Definition/12_Approved_Description.txt", "Running it with --self-test prints \"Hello\".");
  project.Write("20_Structure/26_Expected_Runs.txt",
                "RUN 1: the usage line\r\nSHOWS: REQ-000001\r\nARGS: --bogus\r\nREFUSED ARGUMENT\r\nEXIT: 2\r\n"
                "STDOUT EXACTLY:\r\n| Usage\r\nEND RUN\r\n\r\nRUN 2: the self-test passes\r\nSHOWS: REQ-000001\r\n"
                "ARGS: --self-test\r\nEXIT: 0\r\nSTDOUT EXACTLY:\r\n| Hello\r\nEND RUN\r\n");
  const std::string command = LeafProbeCommandFor("S000004");
  // The test argument's run names standard output, though an earlier run fixes it too.
  const std::string tail = "/20_Structure/26_Expected_Runs.txt' '2' '0'";
  ASSERT_GE(command.size(), tail.size());
  EXPECT_EQ(command.substr(command.size() - tail.size()), tail) << command;
}

// An owner file past the source size limit is written as <base>_01.c, <base>_02.c, ...: the leaf probe compiles
// the parts, and names the file when neither it nor parts exist.
TEST(NativeProbes, LeafProbeCompilesTheSplitPartsOfItsOwnerFile) {
  if (!CanRunWindowsPrograms()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  ProbeFolder folder;
  const std::string owner = folder.File("infrastructure.c");
  std::string out;
  std::string err;
  EXPECT_EQ(RunProbeCommand({"leaf-probe", kGcc64, owner, "VL_S4", folder.File("Build"), "S000004"}, out, err), 60);
  EXPECT_NE(err.find("no split parts of it exist: " + owner), std::string::npos) << err;

  folder.Write("infrastructure_01.c", "int VL_Rows(void) { return 3; }\n");
  folder.Write("infrastructure_02.c",
               "#include <stdio.h>\nint VL_Rows(void);\nvoid VL_S4(void) { printf(\"rows=%d\\n\", VL_Rows()); }\n");
  out.clear();
  err.clear();
  EXPECT_EQ(RunProbeCommand({"leaf-probe", kGcc64, owner, "VL_S4", folder.File("Build"), "S000004"}, out, err), 0)
      << err;
  EXPECT_EQ(out, "rows=3\r\nVELMARIS_LEAF_PROBE=PASS\n");
}

// A coordinator below the root runs with the rest of the program: its children in other files, the command-line
// globals main.c would define, main.c itself left out. Judged as the leaf probe is.
TEST(NativeProbes, CoordinatorProbeCodes) {
  if (!CanRunWindowsPrograms()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  ProbeFolder folder;
  CreateFolder(folder.File("src"));
  folder.Write("src/project_stubs.h", "void VL_S3_Child(void);\nextern int g_vl_argc;\n");
  folder.Write("src/main.c", "int g_vl_argc = 0; char **g_vl_argv = 0; int main(void) { return 9; }\n");
  folder.Write("src/coordinator.c", "int VL_S000001_Main(int argc, char **argv) { (void)argc; (void)argv; return 0; }\n");
  folder.Write("src/20_Stage.c", "#include \"project_stubs.h\"\nvoid VL_S2_Stage(void) { VL_S3_Child(); }\n");
  struct Case {
    const char* child;
    int code;
    const char* out;
    const char* reason;  // in the error stream of a refused run: the exit code, or the runner's failure text
  };
  const Case cases[] = {
      {"void VL_S3_Other(void) {}", 60, "", ""},
      {"#include <stdlib.h>\nvoid VL_S3_Child(void) { exit(3); }", 61, "", "The probe program ended with exit code 3.\n"},
      {"void VL_S3_Child(void) { *(volatile int *)0 = 1; }", 61, "wine: Unhandled page fault on write access to ",
       "): The program crashed: "},
      {"#include \"project_stubs.h\"\nvoid VL_S3_Child(void) { (void)g_vl_argc; }", 62, "",
       "The probe program printed nothing: "},
      {"#include <stdio.h>\nvoid VL_S3_Child(void) { printf(\"placeholder\\n\"); }", 63, "placeholder\r\n", ""},
      {"#include <stdio.h>\nvoid VL_S3_Child(void) { printf(\"SUM=5\\n\"); }", 0,
       "SUM=5\r\nVELMARIS_COORDINATOR_PROBE=PASS\n", ""},
  };
  for (const Case& c : cases) {
    folder.Write("src/infrastructure.c", c.child);
    std::string out;
    std::string err;
    EXPECT_EQ(RunProbeCommand({"coordinator-probe", kGcc64, folder.File("src"), "VL_S2_Stage", folder.File("Build"),
                               "S000002"},
                              out, err),
              c.code)
        << c.child << "\n" << err;
    // A crash's output is Wine's line about it, which goes on with addresses.
    const bool crashed = std::string_view(c.reason).find("crashed") != std::string_view::npos;
    EXPECT_EQ(crashed ? out.substr(0, std::string_view(c.out).size()) : out, c.out) << c.child;
    if (*c.reason != '\0') {
      EXPECT_NE(err.find(c.reason), std::string::npos) << c.child << "\n" << err;
    }
  }
}

/// Builds a Windows program from C source with the 64-bit MinGW gcc; empty when the compile failed.
/// The folder must hold no other .c file.
std::string BuildProgram(const ProbeFolder& folder, std::string_view name, std::string_view source) {
  folder.Write(std::string(name) + ".c", source);
  const std::string exe = folder.File(std::string(name) + ".exe");
  return Probe({"mingw-build", kGcc64, folder.path(), exe}) == 0 ? exe : std::string();
}

constexpr const char* kCopyingTool =
    "#include <stdio.h>\n#include <string.h>\n"
    "static int copy(const char* from, const char* to) { FILE* in = fopen(from, \"rb\"); FILE* out = fopen(to, \"wb\");\n"
    "  char b[4096]; size_t n; if (!in || !out) return 2; while ((n = fread(b, 1, sizeof b, in)) > 0) fwrite(b, 1, n, out);\n"
    "  fclose(in); fclose(out); return 0; }\n";

TEST(NativeProbes, FakeLinkerCodes) {
  if (!CanRunWindowsPrograms() || GetPathKind(kGcc32) != PathKind::File) GTEST_SKIP() << "MinGW or Wine is missing";
  struct Case {
    const char* behaviour;  // what the fake linker writes as its output
    int code;
  };
  const Case cases[] = {
      {"FILE* f = fopen(argv[3], \"wb\"); char b[3000] = {'M', 'Z'}; fwrite(b, 1, sizeof b, f); fclose(f); return 0;", 21},
      {"return copy(\"Z:\\\\LINKDIR\\\\ret64.exe\", argv[3]);", 23},
      {"return copy(\"Z:\\\\LINKDIR\\\\pe32.bin\", argv[3]);", 27},
  };
  for (const Case& c : cases) {
    ProbeFolder folder;
    ProbeFolder tools;
    const std::string ret64 = BuildProgram(tools, "ret64", "int main(void){return 0;}");
    ASSERT_FALSE(ret64.empty());
    WriteFileBytes(tools.File("pe32.bin"), Pe32Image());
    DeleteFileIfAny(tools.File("ret64.c"));
    const std::string linker =
        BuildProgram(tools, "main32", std::string(kCopyingTool) + "int main(int argc, char** argv) { (void)argc; " +
                                          ReplaceAll(c.behaviour, "\\\\LINKDIR", ReplaceAll(tools.path(), "/", "\\\\")) +
                                          " }");
    ASSERT_FALSE(linker.empty()) << c.behaviour;
    std::string out;
    std::string err;
    EXPECT_EQ(RunProbeCommand({"linker32-probe", kGcc32, linker, folder.path()}, out, err), c.code) << err;
    EXPECT_EQ(ReadTextFile(folder.File("vl_linker32_probe_failure.txt")) + "\n", err);
  }
}

TEST(NativeProbes, MiniCompilerWrongControlCase) {
  if (!CanRunWindowsPrograms()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  ProbeFolder folder;
  // The prepared programs lie in the probe's own folder: a generated program sees nothing of the host's /tmp.
  const std::string tools = folder.File("tools");
  ASSERT_TRUE(CreateFolder(tools));
  const int codes[] = {42, 5, 99, 21, 9};  // "control" should give 11
  const char* names[] = {"arith", "stack", "control", "pop_jump", "sub_mul"};
  for (int i = 0; i < 5; ++i) {
    ProbeFolder one;
    const std::string exe = BuildProgram(one, "r", "int main(void){return " + std::to_string(codes[i]) + ";}");
    ASSERT_FALSE(exe.empty());
    WriteFileBytes(tools + "/" + names[i] + ".bin", [&] {
      std::string bytes;
      ReadFileBytes(exe, bytes);
      return bytes;
    }());
  }
  // The fake compiler copies the prepared program of the case named by the source file.
  const std::string toolsDir = ReplaceAll(tools, "/", "\\\\");
  const std::string compiler = BuildProgram(
      folder, "main64",
      std::string(kCopyingTool) +
          "int main(int argc, char** argv) { if (argc == 2) return 0; const char* base = strrchr(argv[1], '\\\\');\n"
          "  char name[256]; snprintf(name, sizeof name, \"Z:" + toolsDir + "\\\\%s\", base + 1);\n"
          "  strcpy(strstr(name, \".vl10\"), \".bin\"); return copy(name, argv[3]); }");
  ASSERT_FALSE(compiler.empty());
  std::string out;
  std::string err;
  EXPECT_EQ(RunProbeCommand({"minicompiler-probe", compiler, folder.path()}, out, err), 45);
  EXPECT_EQ(err, "control returned 99, expected 11\n");
  EXPECT_EQ(Probe({"minicompiler-probe", folder.File("missing.exe"), folder.path()}), 40);
}

}  // namespace
}  // namespace velmaris
