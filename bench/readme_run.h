#pragma once
// The README's offline run (what scripts/run.sh runs without arguments) in a fresh application root, for the
// benchmarks that compare two ways of running it: each side's root starts with its own settings file and its own
// environment entries.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"
#include "support/key_value_text.h"
#include "toolchain_host.h"

namespace velmaris::bench {

/// Sets an environment entry for the life of the object and puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value)
      : name_(name), had_(HasEnvironmentValue(name)), old_(EnvironmentValue(name)) {
    SetEnvironmentValue(name_, value);
  }
  ~ScopedVariable() {
    if (had_) {
      SetEnvironmentValue(name_, old_);
    } else {
      UnsetEnvironmentValue(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

inline constexpr int kReadmeRunTimeoutMs = 900000;

struct ReadmeRun {
  double seconds = -1;
  double toolchainSeconds = 0;
  std::string failure;
};

/// One README run in the fresh application root `root` (removed afterwards), whose Config/Velmaris-App.cfg holds
/// `settings`, with `variables` set for velmaris meanwhile; `side` names the side in a failure.
inline ReadmeRun RunReadme(const std::filesystem::path& repository, const std::filesystem::path& root,
                           const std::string& settings,
                           const std::vector<std::pair<const char*, std::string>>& variables,
                           const std::string& side) {
  namespace fs = std::filesystem;
  ReadmeRun run;
  fs::create_directories(root / "fixtures");
  fs::copy(repository / "fixtures" / "offline", root / "fixtures" / "offline", fs::copy_options::recursive);
  fs::create_directories(root / "Config");
  std::ofstream(root / "Config" / "Velmaris-App.cfg") << settings;
  const std::string iterations = KeyValueIn(FileText(repository / kOfflineManifest), "OfflineMaxIterations");
  const fs::path timing = root / "timing.cfg";
  const std::string program = (fs::path(ExecutableFolder()).parent_path() / "velmaris").string();
  {
    const ScopedVariable appRoot("VELMARIS_APP_ROOT", root.string());
    const ScopedVariable timingFile("VELMARIS_TIMING_FILE", timing.string());
    std::vector<std::unique_ptr<ScopedVariable>> set;
    for (const auto& [name, value] : variables) set.push_back(std::make_unique<ScopedVariable>(name, value));
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child;
    std::string error;
    if (!child.Start({program, "--run", "acceptance:a2z", "--target-spec", kOfflineManifest, "--use-test-providers",
                      "--max-iterations", iterations.empty() ? "40" : iterations, "--run-id", "offline_a2z"},
                     root.string(), error)) {
      run.failure = "velmaris did not start: " + error;
      return run;
    }
    child.CloseStdin();
    const DrainResult result = child.Drain(kReadmeRunTimeoutMs, 100, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.exitCode != 0) {
      const size_t last = result.err.find_last_of('\n', result.err.size() > 1 ? result.err.size() - 2 : 0);
      run.failure = side + " README run ended with exit code " + std::to_string(result.exitCode) + ": " +
                    result.err.substr(last == std::string::npos ? 0 : last + 1);
      return run;
    }
    run.seconds = seconds;
  }
  run.toolchainSeconds = std::strtod(KeyValueIn(FileText(timing), "ToolchainSeconds").c_str(), nullptr);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return run;
}

}  // namespace velmaris::bench
