// Saving and loading the application settings, as the GUI and its children do after every change.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/app_settings.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "platform/environment.h"

namespace {

using namespace velmaris;

/// Points the executable's folder, the application root and the key folder into a temporary folder.
class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmaris-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    OverrideExecutableFolder(path_);
    SetEnvironmentValue("VELMARIS_APP_ROOT", path_);
    SetEnvironmentValue("XDG_CONFIG_HOME", path_ + "/xdg");
  }
  ~BenchFolder() {
    OverrideExecutableFolder("");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::string path_;
};

void BM_SaveThenLoadSettings(benchmark::State& state) {
  BenchFolder folder;
  LoadAppConfig();
  Provider(kProviderDeepSeek).ApiKey = "sk-in-memory-only";
  for (auto _ : state) {
    CurrentSettings().MainLeft += 1;
    CurrentSettings().MainWidth = 800;
    CurrentSettings().MainHeight = 600;
    benchmark::DoNotOptimize(SaveAppConfig());
    benchmark::DoNotOptimize(LoadAppConfig());
  }
}
BENCHMARK(BM_SaveThenLoadSettings)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_LoadUnchangedSettings(benchmark::State& state) {
  BenchFolder folder;
  LoadAppConfig();
  for (auto _ : state) benchmark::DoNotOptimize(LoadAppConfig());
}
BENCHMARK(BM_LoadUnchangedSettings)->Iterations(1000)->Unit(benchmark::kMicrosecond);

/// The floor under every save: one atomic replacement (temporary file, fsync, rename) of a text of the same size.
void BM_AtomicWriteOfTheSameSize(benchmark::State& state) {
  BenchFolder folder;
  LoadAppConfig();
  const std::string text = ReadTextFile(AppConfigPath());
  const std::string path = AppConfigPath() + ".copy";
  for (auto _ : state) benchmark::DoNotOptimize(WritePrivateTextFileAtomic(path, text));
}
BENCHMARK(BM_AtomicWriteOfTheSameSize)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
