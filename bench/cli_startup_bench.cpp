// The whole process: `velmaris --help` started from its own executable folder, start to exit.
// Run it from the build folder: build/bench/cli_startup_bench.

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
