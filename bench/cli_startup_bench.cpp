// The whole process: `velmaris --help` started from its own executable folder, start to exit.
// Run it from the build folder: build/bench/cli_startup_bench.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "executable_sandbox.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

void BM_VelmarisHelp(benchmark::State& state) {
  const std::string folder = velmaris::bench::PrepareExecutableSandbox("velmaris-startup-bench");
  const std::vector<std::string> argv{folder + "/velmaris", "--help"};
  for (auto _ : state) {
    velmaris::ChildProcess child;
    std::string error;
    if (!child.Start(argv, folder, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    child.CloseStdin();
    const velmaris::DrainResult result = child.Drain(10000, 100, nullptr);
    if (result.exitCode != 0) {
      state.SkipWithError("velmaris --help did not exit with 0");
      break;
    }
  }
  velmaris::RemoveFolderRecursive(folder);
}
BENCHMARK(BM_VelmarisHelp)->Unit(benchmark::kMillisecond);

/// `velmaris --help` of this build and of a previous one (the executable named by VELMARIS_OLD_BUILD) in turns,
/// each from a sandbox of its own, so both see the same machine load; reports both medians and their ratio.
void BM_VelmarisHelpAgainstOldBuild(benchmark::State& state) {
  const char* old = std::getenv("VELMARIS_OLD_BUILD");
  if (old == nullptr || *old == '\0') {
    state.SkipWithError("set VELMARIS_OLD_BUILD to the velmaris executable of the previous build");
    return;
  }
  const std::string current = velmaris::bench::PrepareExecutableSandbox("velmaris-startup-bench-new");
  const std::string previous = velmaris::bench::PrepareExecutableSandbox("velmaris-startup-bench-old");
  velmaris::CopyFileBytes(old, previous + "/velmaris");
  ::chmod((previous + "/velmaris").c_str(), 0755);
  std::vector<double> newMs;
  std::vector<double> oldMs;
  for (auto _ : state) {
    newMs.push_back(velmaris::bench::RunExecutableMs(current, {"--help"}));
    oldMs.push_back(velmaris::bench::RunExecutableMs(previous, {"--help"}));
    if (newMs.back() < 0 || oldMs.back() < 0) {
      state.SkipWithError("velmaris --help did not exit with 0");
      break;
    }
  }
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
  };
  const double newMedian = median(newMs);
  const double oldMedian = median(oldMs);
  state.counters["new_ms"] = newMedian;
  state.counters["old_ms"] = oldMedian;
  state.counters["new_to_old"] = oldMedian > 0 ? newMedian / oldMedian : 0;
  velmaris::RemoveFolderRecursive(current);
  velmaris::RemoveFolderRecursive(previous);
}
BENCHMARK(BM_VelmarisHelpAgainstOldBuild)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
