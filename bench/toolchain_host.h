#pragma once
// What the benchmarks of whole runs and Wine programs share: the source tree with the offline fixture, a scratch
// folder of their own and why this host cannot run them.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/environment.h"
#include "platform/confinement/exe_runner.h"
#include "platform/confinement/sandbox.h"

namespace velmaris::bench {

inline constexpr const char* kOfflineManifest = "fixtures/offline/TargetScope.manifest.cfg";
inline constexpr const char* kMinGw64 = "/usr/bin/x86_64-w64-mingw32-gcc";

/// The source tree: the first folder above this file, the benchmark program or the working folder that holds
/// the offline fixture.
inline std::filesystem::path FindRepository() {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::path start : {fs::absolute(__FILE__, error), fs::read_symlink("/proc/self/exe", error),
                         fs::current_path(error)}) {
    for (fs::path folder = start; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
      if (fs::exists(folder / kOfflineManifest, error) && fs::exists(folder / "src" / "app", error)) return folder;
    }
  }
  return {};
}

/// A fresh folder under $TMPDIR (or /tmp), removed with the object.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name) {
    const std::string tmp = EnvironmentValue("TMPDIR");
    path_ = std::filesystem::path(tmp.empty() ? "/tmp" : tmp) / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Why the benchmarks of MinGW programs under Wine cannot run here; empty when they can.
inline std::string ToolchainHostProblem() {
  if (!std::filesystem::exists(kMinGw64)) {
    return std::string("MinGW is missing (") + kMinGw64 + "): run scripts/setup.sh";
  }
  if (!std::filesystem::exists(WineLoader(ExeArch::Win64))) return "Wine is missing: run scripts/setup.sh";
  return SandboxProblem();
}

/// What keeps this machine from the README run: the source tree with fixtures/offline not found, or what
/// ToolchainHostProblem names; empty when nothing does, with `repository` set to the source tree.
inline std::string ReadmeRunHostProblem(std::filesystem::path& repository) {
  repository = FindRepository();
  if (repository.empty()) return "the source tree with fixtures/offline was not found";
  return ToolchainHostProblem();
}

}  // namespace velmaris::bench
