// The confinement of compiler runs of generated code, seen from inside: what a command run through
// CompileSandboxArgv finds of the host, its environment and its privileges.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/sandbox.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

Ran RunConfined(const CompileSandboxSpec& spec, const std::vector<std::string>& argv) {
  Ran ran;
  ChildProcess child;
  std::string error;
  const std::vector<std::string> environment = spec.environment;
  if (!child.Start(CompileSandboxArgv(spec, argv), "", error, &environment)) {
    ran.err = error;
    return ran;
  }
  child.CloseStdin();
  DrainResult drained = child.Drain(60000, 50, {});
  ran.code = drained.exitCode;
  ran.out = std::move(drained.out);
  ran.err = std::move(drained.err);
  return ran;
}

TEST(CompileSandboxTest, ACompileSeesOnlyItsFoldersTheSystemAndItsOwnEnvironment) {
  if (const std::string problem = SandboxProblem(); !problem.empty()) GTEST_SKIP() << problem;
  TempFolder root;
  const ScopedEnvironment key("OPENAI_API_KEY", "sk-env-marker");
  root.Write("src/main.c", "int main(void) { return 0; }\n");
  root.Write("Config/Velmaris-Secrets.local.cfg", "ApiKey=sk-file-marker\n");
  CreateFolder(root.File("out"));
  CompileSandboxSpec spec;
  spec.readable = {root.File("src")};
  spec.writable = {root.File("out")};
  spec.environment = {"PATH=/usr/bin:/bin", "LANG=C"};
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int code;
    std::string out;  // the whole standard output
  };
  const std::string sh = "/bin/sh";
  const Case cases[] = {
      // bwrap adds the working folder it sets.
      {"the environment is the given one only", {"/usr/bin/env"}, 0, "PATH=/usr/bin:/bin\nLANG=C\nPWD=/\n"},
      {"no capability, also as root", {sh, "-c", "grep CapEff /proc/self/status"}, 0, "CapEff:\t0000000000000000\n"},
      {"the source folder is read", {sh, "-c", "cat " + root.File("src/main.c")}, 0,
       "int main(void) { return 0; }\n"},
      {"the source folder takes no write", {sh, "-c", "echo x > " + root.File("src/new.c")}, 2, ""},
      {"the output folder takes writes", {sh, "-c", "echo x > " + root.File("out/a.o") + " && echo ok"}, 0, "ok\n"},
      {"the root's Config is absent", {sh, "-c", "test -e " + root.File("Config") + " || echo absent"}, 0,
       "absent\n"},
      {"no host folder beyond the system's", {sh, "-c", "ls -d /home /root /run /var /srv /mnt /media 2>/dev/null"}, 2,
       ""},
      {"/etc holds no account file", {sh, "-c", "test -e /etc/passwd || echo absent"}, 0, "absent\n"},
      {"no network but loopback", {sh, "-c", "sed -n '3,$p' /proc/net/dev | cut -d: -f1 | tr -d ' '"}, 0, "lo\n"},
      // A session led from outside the sandbox's process namespace would show as 0.
      {"a session of its own", {sh, "-c", "read -r pid comm state ppid group session rest < /proc/$$/stat; "
                                          "[ \"$session\" != 0 ] && echo own"},
       0, "own\n"},
  };
  for (const Case& c : cases) {
    const Ran ran = RunConfined(spec, c.argv);
    EXPECT_EQ(ran.code, c.code) << c.name << ": " << ran.err;
    EXPECT_EQ(ran.out, c.out) << c.name << ": " << ran.err;
    EXPECT_EQ(ran.out.find("sk-"), std::string::npos) << c.name;
  }
  EXPECT_EQ(root.Read("out/a.o"), "x\n");
  EXPECT_EQ(GetPathKind(root.File("src/new.c")), PathKind::Missing);
}

}  // namespace
}  // namespace velmaris
