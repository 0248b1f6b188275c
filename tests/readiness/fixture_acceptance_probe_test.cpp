#include "readiness/fixture_acceptance_probe.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "app/probe_commands.h"
#include "completion/native_probes.h"
#include "definition/mingw_compiler.h"
#include "definition/mingw_object_cache.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/settings_sandbox.h"
#include "support/stage_project.h"
#include "support/temp_folder.h"
#include "support/unloadable_library.h"

namespace velmaris {
namespace {

/// The compiler of the fixture's 32-bit build: the 32-bit gcc where this host runs 32-bit programs.
std::string Gcc() { return ProjectMinGWCompiler("MINGW32").gcc; }

bool CanRunWindowsPrograms() {
  return GetPathKind(Gcc()) == PathKind::File && GetPathKind(WineLoader(ExeArch::Win64)) == PathKind::File;
}

/// The tool chain's entry point; `change` replaces one of its lines to break it.
std::string ToolchainSource(std::string_view search = "", std::string_view replacement = "") {
  const std::string text =
      "#include <stdio.h>\n#include <string.h>\n"
      "int main(int argc, char **argv) {\n"
      "  if (argc > 1 && strcmp(argv[1], \"--invalid\") == 0) return 2;\n"
      "  if (argc > 1 && strcmp(argv[1], \"--unresolved\") == 0) return 3;\n"
      "  puts(\"ISO_STANDARD_MODULES=PASS\");\n"
      "  puts(\"ISO_MODULA2_SELF_TEST=PASS\");\n"
      "  return 0;\n}\n";
  return search.empty() ? text : ReplaceAll(text, search, replacement);
}

/// A project-like tree: 40_Source with the sources and Build/main32.exe built from them the way the build does.
class AcceptanceTree {
 public:
  AcceptanceTree() {
    MakeFolderTree(JoinPath(root_.path(), "Build"));
    MakeFolderTree(JoinPath(root_.path(), "40_Source"));
  }
  void Source(std::string_view name, std::string_view text) const {
    WriteFileBytes(JoinPath(root_.path(), "40_Source/" + std::string(name)), text);
  }
  /// Builds main32.exe; with `kept`, through the object folder of its path, as the project's build does.
  bool Build(bool kept = false) const {
    std::string out;
    std::string err;
    return RunMinGWCompile(Gcc(), JoinPath(root_.path(), "40_Source"), Exe(), true, out, err,
                           kept ? MinGWObjectCacheFolder(Exe()) : std::string()) == 0;
  }
  std::string Exe() const { return JoinPath(root_.path(), "Build/main32.exe"); }
  std::string In(std::string_view relative) const { return JoinPath(root_.path(), relative); }

 private:
  TempFolder root_{"velmaris-acceptance-"};
};

TEST(FixtureAcceptanceProbe, ExitCodesOfBrokenTrees) {
  if (!CanRunWindowsPrograms()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  const SettingsSandbox sandbox;  // a Wine prefix of this test's own
  struct Case {
    const char* what;
    std::string source;     // main.c of 40_Source
    const char* leftover;   // a file placed in Build, or nullptr
    bool build;             // whether main32.exe is built
    bool removeSources;     // 40_Source emptied after the build
    int code;
  };
  const Case cases[] = {
      {"no executable", ToolchainSource(), nullptr, false, false, 40},
      {"self-test fails", ToolchainSource("return 0;\n}", "return 1;\n}"), nullptr, true, false, 41},
      {"self-test marker missing", ToolchainSource("  puts(\"ISO_MODULA2_SELF_TEST=PASS\");\n"), nullptr, true, false,
       42},
      {"modules marker missing", ToolchainSource("  puts(\"ISO_STANDARD_MODULES=PASS\");\n"), nullptr, true, false, 43},
      {"--invalid returns 0", ToolchainSource("return 2;", "return 0;"), nullptr, true, false, 44},
      {"--unresolved returns 0", ToolchainSource("return 3;", "return 0;"), nullptr, true, false, 45},
      {"failed build left its object", ToolchainSource(), "invalid.obj", true, false, 46},
      {"failed build left its executable", ToolchainSource(), "invalid.exe", true, false, 47},
      {"no sources to repeat", ToolchainSource(), nullptr, true, true, 57},
      {"build time in the source", ToolchainSource("int main", "const char *stamp = __TIME__;\nint main"), nullptr,
       true, false, 59},
      {"passing tree", ToolchainSource(), nullptr, true, false, 0},
  };
  for (const Case& c : cases) {
    AcceptanceTree tree;
    tree.Source("main.c", c.source);
    if (c.build) {
      ASSERT_TRUE(tree.Build()) << c.what;
    }
    if (c.leftover != nullptr) WriteFileBytes(tree.In("Build/" + std::string(c.leftover)), "x");
    if (c.removeSources) DeleteFileIfAny(tree.In("40_Source/main.c"));
    if (c.code == 59) std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the repeat sees a new time
    std::string out;
    std::string err;
    EXPECT_EQ(RunProbeCommand({"fixture-acceptance", tree.Exe(), Gcc(), "--self-test"}, out, err), c.code)
        << c.what << ": " << err;
    // The repeat build compiles beside the program's runs in a folder of its own, which is gone afterwards; its
    // program is placed as main32_repeat.exe only when the checks reach it, and left only when it differs.
    for (const FolderEntry& entry : ListFolder(tree.In("Build"))) {
      EXPECT_EQ(entry.name.find("main32_repeat.exe."), std::string::npos) << c.what << ": " << entry.name;
    }
    EXPECT_EQ(FileExists(tree.In("Build/main32_repeat.exe")), c.code == 59) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(out, "OFFLINE_BUILD_REPAIR=PASS\nISO_MODULA2_X86_ACCEPTANCE=PASS\n");
      // The repair probe cleans up after itself and leaves its compiler log.
      EXPECT_FALSE(FileExists(tree.In("Build/repair_probe.c")));
      EXPECT_FALSE(FileExists(tree.In("Build/repair_probe.obj")));
      EXPECT_FALSE(FileExists(tree.In("Build/main32_repeat.exe")));
      EXPECT_NE(ReadTextFile(tree.In("Build/repair_failure.stderr.txt")), "");
    } else {
      EXPECT_EQ(out.find("PASS"), std::string::npos) << c.what;
    }
  }
}

/// The modification time of the repeat build's kept object of a source of the tree; 0 when none is kept.
std::int64_t RepeatObjectTime(const AcceptanceTree& tree, std::string_view source) {
  FileStamp stamp;
  const std::string folder = MinGWObjectCacheFolder(tree.In("Build/main32_repeat.exe"));
  return GetFileStamp(JoinPath(folder, std::string(source) + ".o"), stamp) ? stamp.modified_ns : 0;
}

/// True when the repeat build keeps no object of `source`, or one compiled at least 1.1 s after the build's own (a
/// repeat build right after the build keeps none on a quick machine, but a busy one may take that long to start it).
bool KeptOnlyApart(const AcceptanceTree& tree, std::string_view source) {
  const std::int64_t kept = RepeatObjectTime(tree, source);
  FileStamp built;
  const std::string object = JoinPath(MinGWObjectCacheFolder(tree.Exe()), std::string(source) + ".o");
  return kept == 0 || (GetFileStamp(object, built) && kept - built.modified_ns >= 1'100'000'000);
}

TEST(FixtureAcceptanceProbe, TheRepeatBuildKeepsOnlyObjectsMadeApartFromTheBuildsAndCatchesACompileTime) {
  if (!CanRunWindowsPrograms()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  const SettingsSandbox sandbox;
  const auto probe = [](const AcceptanceTree& tree) {
    std::string out;
    std::string err;
    return RunProbeCommand({"fixture-acceptance", tree.Exe(), Gcc(), "--self-test"}, out, err);
  };
  const auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1200)); };
  {
    AcceptanceTree tree;
    tree.Source("main.c", ToolchainSource());
    tree.Source("helper.c", "int helper(void) { return 1; }\n");
    ASSERT_TRUE(tree.Build(true));
    // Compiled right after the build's objects: compared, but not kept.
    EXPECT_EQ(probe(tree), 0);
    EXPECT_TRUE(KeptOnlyApart(tree, "main.c"));
    later();
    EXPECT_EQ(probe(tree), 0);
    const std::int64_t main = RepeatObjectTime(tree, "main.c");
    EXPECT_NE(main, 0);
    EXPECT_NE(RepeatObjectTime(tree, "helper.c"), 0);
    // Kept: the next repeat build links it without compiling it again, and still gives the same program.
    EXPECT_EQ(probe(tree), 0);
    EXPECT_EQ(RepeatObjectTime(tree, "main.c"), main);
    // A changed source is compiled again by both builds; the unchanged one's kept object serves on.
    const std::int64_t helper = RepeatObjectTime(tree, "helper.c");
    tree.Source("helper.c", "int helper(void) { return 2; }\n");
    ASSERT_TRUE(tree.Build(true));
    EXPECT_EQ(probe(tree), 0);
    EXPECT_EQ(RepeatObjectTime(tree, "main.c"), main);
    EXPECT_NE(RepeatObjectTime(tree, "helper.c"), helper);
    EXPECT_TRUE(KeptOnlyApart(tree, "helper.c"));
  }
  {
    // A source that takes the time of its compile: a repeat build in the build's second may give the same program,
    // but its object is not kept, so a later one compiles it again and the difference shows, every time.
    AcceptanceTree tree;
    tree.Source("main.c", ToolchainSource("int main", "const char *stamp = __TIME__;\nint main"));
    ASSERT_TRUE(tree.Build(true));
    const int first = probe(tree);
    EXPECT_TRUE(first == 0 || first == 59) << first;
    later();
    EXPECT_EQ(probe(tree), 59);
    EXPECT_EQ(probe(tree), 59);
  }
}

/// A passing tree, built, in a Wine prefix of the test's own; skipped without MinGW or Wine.
class BuiltAcceptanceTree : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CanRunWindowsPrograms()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
    tree.Source("main.c", ToolchainSource());
    ASSERT_TRUE(tree.Build());
  }

  const SettingsSandbox sandbox;
  AcceptanceTree tree;
};

TEST_F(BuiltAcceptanceTree, CompilerChecks) {
  std::string out;
  std::string err;
  EXPECT_EQ(RunFixtureAcceptanceProbe({"fixture-acceptance", tree.Exe(), tree.In("nowhere/gcc"), "--self-test"}, out,
                                      err),
            50);
  // A "compiler" that accepts the broken probe source.
  const std::string fakeGcc = tree.In("fake-gcc");
  WriteFileBytes(fakeGcc, "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(::chmod(fakeGcc.c_str(), 0755), 0);
  EXPECT_EQ(RunFixtureAcceptanceProbe({"fixture-acceptance", tree.Exe(), fakeGcc, "--self-test"}, out, err), 51);
  // One that fails but leaves the object behind.
  WriteFileBytes(fakeGcc, "#!/bin/sh\nfor a; do last=$a; done\necho x > \"$last\"\nexit 1\n");
  EXPECT_EQ(RunFixtureAcceptanceProbe({"fixture-acceptance", tree.Exe(), fakeGcc, "--self-test"}, out, err), 52);
  // One that always fails without output: the repaired source does not compile.
  WriteFileBytes(fakeGcc, "#!/bin/sh\nexit 1\n");
  DeleteFileIfAny(tree.In("Build/repair_probe.obj"));
  EXPECT_EQ(RunFixtureAcceptanceProbe({"fixture-acceptance", tree.Exe(), fakeGcc, "--self-test"}, out, err), 53);
  EXPECT_EQ(RunFixtureAcceptanceProbe({"fixture-acceptance", tree.Exe(), Gcc()}, out, err), 64);
}

TEST(FixtureAcceptanceProbe, ChecksThatRunTogetherCountInTheirOrder) {
  if (!CanRunWindowsPrograms()) GTEST_SKIP() << "MinGW or Wine is missing: run scripts/setup.sh";
  const SettingsSandbox sandbox;
  // --invalid is accepted and the repair has no compiler: both fail while they run at the same time, and the
  // earlier check is the one reported.
  AcceptanceTree tree;
  tree.Source("main.c", ToolchainSource("return 2;", "return 0;"));
  ASSERT_TRUE(tree.Build());
  std::string out;
  std::string err;
  EXPECT_EQ(RunFixtureAcceptanceProbe({"fixture-acceptance", tree.Exe(), tree.In("nowhere/gcc"), "--self-test"}, out,
                                      err),
            44);
  EXPECT_NE(err.find("--invalid exited with 0."), std::string::npos) << err;
  EXPECT_EQ(err.find("Compiler is missing"), std::string::npos) << err;
}

TEST_F(BuiltAcceptanceTree, WithoutLibcryptoTheRepeatBuildNeverCountsAsIdentical) {
  // The probe program, so that libcrypto is looked for afresh: two digests that could not be computed are both
  // empty, and must not pass for the same bytes.
  const UnloadableLibrary crypto("libcrypto.so.3");
  const std::string probe = EnvironmentValue("VELMARIS_BUILD_DIR") + "/velmaris-probe";
  ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.Start({probe, "fixture-acceptance", tree.Exe(), Gcc(), "--self-test"}, tree.In("Build"), error))
      << error;
  child.CloseStdin();
  const DrainResult run = child.Drain(300000, 50, nullptr);
  EXPECT_EQ(run.exitCode, 59) << run.err;
  EXPECT_NE(run.err.find("The SHA-256 digest of " + tree.Exe() + " could not be computed."), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("PASS"), std::string::npos) << run.out;
}

TEST(FixtureAcceptanceProbe, TestCommandNamesTheBuildAndTheSelfTest) {
  StageProject project;
  project.SetProfile("MinGW32", "MINGW32", "");
  const std::string command = FixtureAcceptanceTestCommand();
  EXPECT_NE(command.find(" fixture-acceptance "), std::string::npos) << command;
  EXPECT_NE(command.find(ShellQuote(JoinPath(BuildFolder(), "main32.exe"))), std::string::npos) << command;
  EXPECT_NE(command.find(ShellQuote(ProjectMinGWCompiler("MINGW32").gcc)), std::string::npos) << command;
  EXPECT_EQ(command.substr(command.size() - 12), " --self-test");
  EXPECT_FALSE(IsMissingOrHelpOnlyTestCommand(command));
}

}  // namespace
}  // namespace velmaris
