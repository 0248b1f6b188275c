// The timing line that scripts/run.sh prints after the offline run (scripts/timing_summary.awk), run by awk in a
// temporary folder as the script runs it; and which packages scripts/setup.sh, which every run starts with, installs
// (with dpkg and apt-get replaced by scripts).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

/// A file of the source tree: the first folder above the test program that holds it.
std::string SourceFile(const std::string& relative) {
  std::error_code error;
  for (fs::path folder = fs::read_symlink("/proc/self/exe", error); !folder.empty() && folder != folder.root_path();
       folder = folder.parent_path()) {
    const fs::path file = folder / relative;
    if (fs::exists(file, error)) return file.string();
  }
  return {};
}

std::string TimingSummaryScript() { return SourceFile("scripts/timing_summary.awk"); }

TEST(RunScript, TimingSummaryGoesToStandardOutputAndWritesNoFile) {
  const std::string script = TimingSummaryScript();
  ASSERT_FALSE(script.empty()) << "scripts/timing_summary.awk is missing";
  const struct {
    const char* timing;
    const char* line;
  } cases[] = {
      {"TotalSeconds=16.9\nToolchainSeconds=16.1\n",
       "Tool-chain time: 16.1 s; orchestration time: 0.8 s (5.0% of the tool-chain time)\n"},
      {"TotalSeconds=3\nToolchainSeconds=0\n",
       "Tool-chain time: 0.0 s; orchestration time: 3.0 s (0.0% of the tool-chain time)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timing);
    TempFolder folder;
    folder.Write("timing.cfg", c.timing);
    ChildProcess awk;
    std::string error;
    ASSERT_TRUE(awk.Start({"awk", "-F=", "-f", script, "timing.cfg"}, folder.path(), error)) << error;
    awk.CloseStdin();
    const DrainResult result = awk.Drain(10000, 100, {});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, c.line);
    // Nothing beside the timing file: no stray file named after a piece of the expression.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"timing.cfg"});
  }
}

TEST(RunScript, SetupInstallsExactlyTheMissingPackages) {
  const std::string setup = SourceFile("scripts/setup.sh");
  ASSERT_FALSE(setup.empty()) << "scripts/setup.sh is missing";
  struct Case {
    std::vector<std::string> absent;  // not installed; "xclip" stays with its configuration files only
    std::string install;              // what apt-get is asked to install, "" for no call
  };
  const Case cases[] = {
      {{}, ""},
      {{"sox", "wine32:i386", "xclip"}, "install -y -qq --no-install-recommends xclip sox wine32:i386"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    // dpkg-query prints "<status> <name> <name>:<architecture>" for the packages it knows, as the script asks it.
    folder.Write("bin/dpkg-query", "#!/bin/sh\nfor a; do\n  case \"$a\" in -*|*'$'*) continue;; esac\n"
                                   "  n=${a%%:*}; arch=amd64; case \"$a\" in *:*) arch=${a#*:};; esac\n"
                                   "  if grep -qx \"$a\" '" + folder.File("absent") + "'; then\n"
                                   "    [ \"$a\" = xclip ] && echo \"config-files $n $n:$arch\"\n"
                                   "  else echo \"installed $n $n:$arch\"; fi\ndone\n");
    folder.Write("bin/dpkg", "#!/bin/sh\necho i386\n");
    folder.Write("bin/apt-get", "#!/bin/sh\n[ \"$1\" = update ] || echo \"$*\" >> '" + folder.File("apt.log") + "'\n");
    folder.Write("bin/npm", "#!/bin/sh\nexit 0\n");
    folder.Write("bin/sudo", "#!/bin/sh\nexec \"$@\"\n");
    for (const char* tool : {"dpkg-query", "dpkg", "apt-get", "npm", "sudo"}) {
      fs::permissions(folder.File(std::string("bin/") + tool), fs::perms::owner_all);
    }
    std::string absent;
    for (const std::string& name : c.absent) absent += name + "\n";
    folder.Write("absent", absent);
    folder.Write("build/third_party/mock-llm/node_modules/@dwmkerr/mock-llm/dist/main.js", "");
    ChildProcess script;
    std::string error;
    ASSERT_TRUE(script.Start({"/usr/bin/env", "PATH=" + folder.File("bin") + ":/usr/bin:/bin",
                              "VELMARIS_BUILD_DIR=" + folder.File("build"), "bash", setup},
                             folder.path(), error))
        << error;
    script.CloseStdin();
    const DrainResult result = script.Drain(30000, 100, {});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(folder.Read("apt.log"), c.install.empty() ? "" : c.install + "\n");
  }
}

}  // namespace
}  // namespace velmaris
