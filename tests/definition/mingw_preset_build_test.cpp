// Builds a two-file C project with the MINGW64 preset's own commands and runs the program under the exe runner.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "definition/builtin_presets.h"
#include "definition/mingw_compiler.h"
#include "definition/mingw_object_cache.h"
#include "definition/preset_store.h"
#include "foundation/text_helpers.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/confinement/sandbox.h"
#include "support/as_unprivileged_user.h"
#include "support/mingw_program.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

constexpr const char* kMainSource =
    "#include <stdio.h>\n"
    "#include <string.h>\n"
    "int vl_sum(int a, int b);\n"
    "int main(int argc, char **argv) {\n"
    "  if (argc > 1 && strcmp(argv[1], \"--help\") == 0) { printf(\"usage: main64 [n]\\n\"); return 0; }\n"
    "  printf(\"SUM=%d\\n\", vl_sum(7, 8));\n"
    "  return argc == 2 ? 3 : 0;\n"
    "}\n";
constexpr const char* kSumSource = "int vl_sum(int a, int b) { return a + b; }\n";

/// Replaces each token by its value quoted for the shell, as the build steps do.
std::string Expand(std::string command, const std::vector<std::pair<std::string, std::string>>& tokens) {
  for (const auto& [token, value] : tokens) command = ReplaceAll(command, token, value);
  return command;
}

DrainResult RunShell(const std::string& command, const std::string& folder) {
  ChildProcess child;
  std::string error;
  EXPECT_TRUE(child.Start({"/bin/sh", "-c", command}, folder, error)) << error;
  child.CloseStdin();
  return child.Drain(120000, 100, {});
}

TEST(MinGWPresetBuildTest, CompilesTwoFilesAndRunsThemUnderTheExeRunner) {
  TempFolder root;
  ScopedEnvironment appRoot("VELMARIS_APP_ROOT", root.path());
  // %EXE_RUNNER% runs the program through velmaris-probe beside the executable.
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "velmaris-probe is built only with the whole build: run it under ctest";
  const ScopedExecutableFolder executable(root.path());
  LinkProbeInto(root.path());
  EnsureBuiltInLanguagePresets();
  const std::string compiler = PresetValue("MINGW64", "CompilerExeFallback", "");
  if (GetPathKind(compiler) != PathKind::File) GTEST_SKIP() << compiler << " is missing: run scripts/setup.sh";

  // A project folder with a blank and a quote in its name: token values must stay single shell words.
  const std::string project = root.File("My Tool's/.Velmaris");
  const std::string source = project + "/40_Source";
  const std::string build = project + "/Build";
  root.Write("My Tool's/.Velmaris/40_Source/main.c", kMainSource);
  root.Write("My Tool's/.Velmaris/40_Source/sum.c", kSumSource);

  const std::vector<std::pair<std::string, std::string>> tokens = {
      {"%PROJECT_DIR%", ShellQuote(project)},
      {"%PROJECT_BUILD_DIR%", ShellQuote(build)},
      {"%PROJECT_C_SOURCES%", ShellQuote(source + "/main.c") + " " + ShellQuote(source + "/sum.c")},
      {"%MINGW64_GCC%", ShellQuote(compiler)},
      {std::string(kExeRunnerToken), ExeRunnerCommand()},
  };
  const DrainResult built = RunShell(Expand(PresetValue("MINGW64", "CompileCommand", ""), tokens), project);
  ASSERT_EQ(built.exitCode, 0) << built.err;
  ASSERT_EQ(GetPathKind(build + "/main64.exe"), PathKind::File);

  std::string error;
  if (!PrepareExeRunner(ExeRunnerPrefixFolder(), error)) GTEST_SKIP() << "The exe runner cannot run here: " << error;

  const DrainResult tested = RunShell(Expand(PresetValue("MINGW64", "TestCommand", ""), tokens), project);
  EXPECT_EQ(tested.exitCode, 0) << tested.err;
  EXPECT_EQ(tested.out, "usage: main64 [n]\r\n");

  ExeRunResult run;
  ASSERT_TRUE(RunExe(ExeRunnerPrefixFolder(), build + "/main64.exe", {"two words"}, project, 60000, run, error))
      << error;
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.out, "SUM=15\r\n");
  EXPECT_FALSE(run.timedOut);
}

TEST(ExeRunnerTest, ArgvCarriesTheWineSettingsAndTheArgumentsUnchanged) {
  const std::vector<std::string> argv = ExeRunnerArgv("/b/a.exe", {"a b", "'c'"});
  const std::vector<std::string> expected = {"/usr/lib/wine/wine64", "/b/a.exe", "a b", "'c'"};
  EXPECT_EQ(argv, expected);
  const std::vector<std::string> settings = {"WINEDEBUG=-all,err+module,err+virtual",
                                             "WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe=d", "WINEPREFIX=/p x/win64",
                                             "TMPDIR=/p x/tmp"};
  EXPECT_EQ(ExeRunnerSettings("/p x", ExeArch::Win64), settings);
  EXPECT_EQ(ExeRunnerShellPrefix("/p x"),
            "'/usr/bin/env' 'WINEDEBUG=-all,err+module,err+virtual' 'WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe=d' "
            "'WINEPREFIX=/p x/win64' 'TMPDIR=/p x/tmp' '/usr/lib/wine/wine64'");
}

// The 64-bit fallback of 32-bit MinGW projects, through the Wine folder seam: a 32-bit loader that starts gives
// the 32-bit compiler; one the kernel refuses ("Exec format error") or a missing one gives the 64-bit compiler,
// and the build says why.
TEST(MinGWCompilerTest, MinGW32UsesThe32BitCompilerOnlyWhereThe32BitLoaderRuns) {
  TempFolder root;
  ScopedEnvironment appRoot("VELMARIS_APP_ROOT", root.path());
  EnsureBuiltInLanguagePresets();
  const std::string gcc64 = "/usr/bin/x86_64-w64-mingw32-gcc";
  struct Case {
    const char* loader;  // the text of <seam>/wine; nullptr: no such file
    std::string gcc;
    std::string reason;
  };
  const std::string wine = root.File("wine/wine");
  const Case cases[] = {
      {"#!/bin/sh\nexit 0\n", "/usr/bin/i686-w64-mingw32-gcc", ""},
      {"\x7f" "ELF, but not for this kernel", gcc64, "This host cannot start 32-bit programs (" + wine + " does not run)."},
      {nullptr, gcc64, "Wine 32-bit is not installed (" + wine + " is missing)."},
  };
  ScopedEnvironment seam("VELMARIS_WINE_DIR", root.File("wine"));
  for (const Case& c : cases) {
    RemoveFile(wine);
    if (c.loader != nullptr) {
      root.Write("wine/wine", c.loader);
      ::chmod(wine.c_str(), 0755);
    }
    const MinGWCompiler compiler = ProjectMinGWCompiler("MINGW32");
    EXPECT_EQ(compiler.gcc, c.gcc) << c.reason;
    EXPECT_EQ(compiler.note, c.reason.empty() ? "" : "MINGW32 builds with x86_64-w64-mingw32-gcc: " + c.reason);
  }
  if (GetPathKind(gcc64) != PathKind::File) GTEST_SKIP() << gcc64 << " is missing: run scripts/setup.sh";
  root.Write("src/main.c", "int main(void) { return 0; }\n");
  std::string out, err;
  ASSERT_EQ(RunMinGWCompile(gcc64, root.File("src"), root.File("main32.exe"), false, out, err), 0) << err;
  EXPECT_EQ(out.substr(0, out.find('\n')), "MinGW build with " + gcc64 + ": 1 C files into " + root.File("main32.exe") +
                                               ". Wine 32-bit is not installed (" + wine +
                                               " is missing). The 32-bit build is made with the 64-bit compiler.");
}

// A *.c entry that is not a regular file stops the build, with or without the object folder, by its name and
// kind: a pipe is not left out to fail the link, a link out of the folder is not compiled.
TEST(MinGWCompilerTest, ASourceThatIsNotARegularFileStopsTheBuildByName) {
  TempFolder root;
  ScopedEnvironment appRoot("VELMARIS_APP_ROOT", root.path());
  root.Write("src/main.c", "int vl_other(void);\nint main(void) { return vl_other(); }\n");
  const std::string outside = root.Write("elsewhere/other.c", "int vl_other(void) { return 0; }\n");
  const std::string other = root.File("src/other.c");
  struct Case {
    const char* kind;
    bool cached;
  };
  const Case cases[] = {{"a named pipe (FIFO)", false}, {"a named pipe (FIFO)", true},
                        {"a symbolic link", false},     {"a symbolic link", true}};
  for (const Case& c : cases) {
    const std::string kind = c.kind;
    RemoveFile(other);
    const bool link = kind == "a symbolic link";
    ASSERT_EQ(link ? ::symlink(outside.c_str(), other.c_str()) : ::mkfifo(other.c_str(), 0644), 0);
    const std::string program = root.File("main.exe");
    std::string out, err;
    EXPECT_EQ(RunMinGWCompile("/usr/bin/x86_64-w64-mingw32-gcc", root.File("src"), program, false, out, err,
                              c.cached ? root.File("objects") : ""),
              1)
        << kind;
    EXPECT_EQ(err, "Source file " + other + " is " + kind + ", not a regular file.\n");
    EXPECT_EQ(GetPathKind(program), PathKind::Missing) << kind;
  }
  EXPECT_EQ(root.Read("elsewhere/other.c"), "int vl_other(void) { return 0; }\n");
}

// What a program run from the build folder left at the build's output (a folder, one its owner may not change, a
// link to a file elsewhere, a pipe) would fail every later link: it is removed before the link, and the program is
// built; the file a link named stays as it was. Where it cannot be removed (a folder in a build folder this user
// may not change) the build does not run, and the leftover is named as an earlier program's.
TEST(MinGWCompilerTest, WhatAnEarlierProgramLeftAtTheOutputIsRemovedBeforeTheLink) {
  TempFolder root;
  ScopedEnvironment appRoot("VELMARIS_APP_ROOT", root.path());
  root.Write("src/main.c", "int main(void) { return 0; }\n");
  const std::string outside = root.Write("elsewhere/kept.txt", "kept");
  const std::string program = root.File("Build/main64.exe");
  struct Case {
    const char* leftover;
    bool cached;
  };
  const Case cases[] = {{"folder", false}, {"locked folder", true}, {"link", false}, {"link", true}, {"pipe", false}};
  for (const Case& c : cases) {
    const std::string leftover = c.leftover;
    SCOPED_TRACE(leftover);
    ASSERT_TRUE(RemoveFolderRecursive(root.File("Build")));
    if (leftover == "link") {
      ASSERT_TRUE(CreateFolder(root.File("Build")));
      ASSERT_EQ(::symlink(outside.c_str(), program.c_str()), 0);
    } else if (leftover == "pipe") {
      ASSERT_TRUE(CreateFolder(root.File("Build")));
      ASSERT_EQ(::mkfifo(program.c_str(), 0644), 0);
    } else {
      root.Write("Build/main64.exe/inner/left.txt", "left");
      if (leftover == "locked folder") {
        ASSERT_EQ(::chmod(root.File("Build/main64.exe/inner").c_str(), 0), 0);
        ASSERT_EQ(::chmod(program.c_str(), 0500), 0);
      }
    }
    std::string out, err;
    EXPECT_EQ(RunMinGWCompile("/usr/bin/x86_64-w64-mingw32-gcc", root.File("src"), program, false, out, err,
                              c.cached ? root.File("objects") : ""),
              0)
        << err;
    EXPECT_EQ(GetPathKindNoFollow(program), PathKind::File);
    EXPECT_EQ(root.Read("elsewhere/kept.txt"), "kept");
  }
  if (::geteuid() == 0) return;  // root removes any folder
  ASSERT_TRUE(RemoveFolderRecursive(root.File("Build")));
  root.Write("Build/main64.exe/left.txt", "left");
  ASSERT_EQ(::chmod(root.File("Build").c_str(), 0500), 0);
  std::string out, err;
  EXPECT_EQ(RunMinGWCompile("/usr/bin/x86_64-w64-mingw32-gcc", root.File("src"), program, false, out, err),
            kMinGWOutputLeftoverExitCode);
  EXPECT_EQ(err, "The build's output " + program + " is a folder that an earlier program left there, and it could "
                 "not be removed: the build did not run, and the code is not at fault. Remove it, then build again.\n");
  ::chmod(root.File("Build").c_str(), 0700);
}

TEST(MinGWCompilerTest, AsAnUnprivilegedUserALeftoverThatStaysIsNamed) {
  if (::getuid() != 0) GTEST_SKIP() << "not run as root: the test ran as this unprivileged user already";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "/usr/bin/setpriv is missing (package util-linux)";
  testing_support::ExpectPassesAsUnprivilegedUser(
      "velmaris-leftover-output-", "MinGWCompilerTest.WhatAnEarlierProgramLeftAtTheOutputIsRemovedBeforeTheLink",
      true);
}

TEST(ExeRunnerTest, Tells32BitSupportWithAReason) {
  std::string reason = "stale";
  const bool runs = ExeRunnerRuns32Bit(reason);
  if (GetPathKind(WineLoader(ExeArch::Win32)) == PathKind::Missing) {
    EXPECT_FALSE(runs);
    EXPECT_EQ(reason, "Wine 32-bit is not installed (/usr/lib/wine/wine is missing).");
  } else {
    EXPECT_EQ(reason.empty(), runs) << reason;
  }
}


// Compiler messages go back to a model, so a compile of generated code reaches nothing but the project's source
// folder, its tool chain and its output folder: an `#include` of any other file is "not found", whether the
// root lies outside the home folder or not, and no byte of the file reaches a message. What the project holds it
// still includes. Both ways a build compiles (kept objects and a private folder) are confined alike.
TEST(MinGWPresetBuildTest, GeneratedCodeIncludesNothingOutsideItsProject) {
  TempFolder root;
  if (GetPathKind(kMinGW64Gcc) != PathKind::File) GTEST_SKIP() << kMinGW64Gcc << " is missing: run scripts/setup.sh";
  if (const std::string problem = SandboxProblem(); !problem.empty()) GTEST_SKIP() << problem;
  const ScopedEnvironment appRoot("VELMARIS_APP_ROOT", root.path());
  const ScopedEnvironment home("HOME", root.File("home"));
  const ScopedEnvironment key("OPENAI_API_KEY", "sk-compile-env-marker");
  const std::string credentials =
      root.Write("Config/Velmaris-Secrets.local.cfg", "[OpenAI]\nApiKey=sk-credential-marker\n");
  const std::string settings = root.Write("Config/Velmaris-App.cfg", "[General]\nsettings_marker=1\n");
  const std::string other = root.Write("Projects/P2/40_Source/other.c", "int other_project_marker = 1;\n");
  const std::string homeFile = root.Write("home/notes.h", "home_marker\n");
  root.Write("Projects/P1/40_Source/beside.h", "#define VALUE 7\n");
  CreateFolder(root.File("Projects/P1/Build"));
  std::string passwd;
  ReadFileBytes("/etc/passwd", passwd);
  struct Case {
    const char* name;
    std::string include;
    std::string content;  // a piece of the file that must appear in no message
  };
  const Case cases[] = {
      {"a header of the project", "\"beside.h\"", ""},
      {"the credential file", "\"" + credentials + "\"", "sk-credential-marker"},
      {"the credential file by a relative path", "\"../../../Config/Velmaris-Secrets.local.cfg\"",
       "sk-credential-marker"},
      {"the settings file", "\"" + settings + "\"", "settings_marker"},
      {"another project's source", "\"" + other + "\"", "other_project_marker"},
      {"a file of the home folder", "\"" + homeFile + "\"", "home_marker"},
      {"/etc/passwd", "\"/etc/passwd\"", passwd.substr(0, passwd.find(':'))  + ":x:"},
  };
  for (const bool kept : {false, true}) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + (kept ? " (kept objects)" : "");
      root.Write("Projects/P1/40_Source/main.c",
                 "#include " + c.include +
                     "\n#ifndef VALUE\n#define VALUE 1\n#endif\nint main(void) { return VALUE; }\n");
      std::string out, err;
      const std::string program = root.File("Projects/P1/Build/main.exe");
      const int code = RunMinGWCompile(kMinGW64Gcc, root.File("Projects/P1/40_Source"), program, false, out, err,
                                       kept ? MinGWObjectCacheFolder(program) : "");
      if (c.content.empty()) {
        EXPECT_EQ(code, 0) << name << ": " << err;
        continue;
      }
      EXPECT_NE(code, 0) << name;
      EXPECT_NE(err.find("No such file or directory"), std::string::npos) << name << ": " << err;
      EXPECT_EQ((out + err).find(c.content), std::string::npos) << name << ": " << out << err;
      EXPECT_EQ((out + err).find("sk-compile-env-marker"), std::string::npos) << name;
    }
  }
}

}  // namespace
}  // namespace velmaris
