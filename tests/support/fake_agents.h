#pragma once
// Fake command-line agents for tests: small shell scripts written into a temporary bin folder that is put
// first on PATH, with HOME and TMPDIR pointing into the same temporary folder and the agents' own look-up
// variables unset. Scripts record what they received under record/ through the VELMARIS_FAKE_RECORD variable.

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.h"

namespace velmaris {

class FakeAgents {
 public:
  FakeAgents() {
    folder.Write("bin/.keep", "");
    folder.Write("home/.keep", "");
    folder.Write("runs/.keep", "");
    folder.Write("record/.keep", "");
    env_.emplace_back("PATH", folder.File("bin") + ":/usr/bin:/bin");
    env_.emplace_back("HOME", folder.File("home"));
    env_.emplace_back("TMPDIR", folder.File("runs"));
    env_.emplace_back("VELMARIS_FAKE_RECORD", folder.File("record"));
    for (const char* name : {"CODEX_CLI", "CODEX_PATH", "KIMI_CLI", "KIMI_PATH", "OPENCODE_CLI", "OPENCODE_PATH",
                             "VELMARIS_CODEX_MODEL", "CODEX_MODEL", "VELMARIS_KIMI_MODEL", "DORNHELM_KIMI_MODEL"}) {
      env_.push_back(ScopedEnvironment::Unset(name));
    }
  }

  /// Writes an executable script bin/<name> whose body follows "#!/bin/sh".
  std::string Script(std::string_view name, std::string_view body) const {
    const std::string path = folder.Write("bin/" + std::string(name), "#!/bin/sh\n" + std::string(body) + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  /// What a script wrote to record/<name>.
  std::string Recorded(std::string_view name) const { return folder.Read("record/" + std::string(name)); }
  /// Sets a variable until the fakes go away.
  void SetEnv(const std::string& name, const std::string& value) { env_.emplace_back(name, value); }
  /// True when no private run folder is left behind.
  bool RunsFolderEmpty() const;

  TempFolder folder;

 private:
  std::vector<ScopedEnvironment> env_;
};

}  // namespace velmaris
