#pragma once
// A hermetic home for the settings records: the executable's folder, the application root and the
// per-user key folder all point into one temporary folder, the key variables of the environment are
// unset, and the settings and the provider table start from their defaults.

#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "support/temp_folder.h"

namespace velmaris {

class SettingsSandbox {
 public:
  SettingsSandbox() : exe_(folder.path()) {
    env_.emplace_back("VELMARIS_APP_ROOT", folder.path());
    env_.emplace_back("XDG_CONFIG_HOME", folder.File("xdg"));
    for (const char* name : {"DEEPSEEK_API_KEY", "DEEPSEEK_APIKEY", "AGNES_API_KEY", "LM_API_TOKEN",
                             "LMSTUDIO_API_KEY", "LM_STUDIO_API_KEY", "OPENAI_API_KEY", "VL_INTERNAL_LOGGING"}) {
      env_.push_back(ScopedEnvironment::Unset(name));
    }
    SetStartedWithArguments(true);
    ApplyDefaultSettings();
  }
  ~SettingsSandbox() {
    SetStartedWithArguments(true);
    ApplyDefaultSettings();
  }

  /// Sets a variable until the sandbox goes away.
  void SetEnv(const std::string& name, const std::string& value) { env_.emplace_back(name, value); }
  std::string ConfigFile() const { return folder.File("Config/Velmaris-App.cfg"); }
  std::string CredentialFile() const { return folder.File("Config/Velmaris-Secrets.local.cfg"); }

  TempFolder folder;

 private:
  ScopedExecutableFolder exe_;
  std::vector<ScopedEnvironment> env_;
};

}  // namespace velmaris
