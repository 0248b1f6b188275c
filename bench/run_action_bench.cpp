// A whole `velmaris --use-test-providers --run definition:refine` process on a small project (start, project load,
// the refinement through the test provider, step report and manifest, exit), beside `velmaris --help` started from
// the same executable folder in the same run. The counter `x_help` is the refinement's time as a multiple of the
// help run's. Run it from the build folder: build/bench/run_action_bench.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "executable_sandbox.h"
#include "platform/files.h"

namespace {

using velmaris::bench::RunExecutableMs;

void BM_RunDefinitionRefine(benchmark::State& state) {
  const std::string folder = velmaris::bench::PrepareExecutableSandbox("velmaris-run-action-bench");
  const std::string workspace = folder + "/TargetProjects/Testing/Bench_001/.Velmaris";
  if (RunExecutableMs(folder, {"--run", "project:create", "--test-project", "Bench"}) < 0 ||
      RunExecutableMs(folder, {"--run", "definition:seed", "--project-folder", workspace, "--input-text",
                                "A command-line tool that counts the words of a text file."}) < 0) {
    state.SkipWithError("could not prepare the project");
    return;
  }
  double refineTotal = 0;
  double helpTotal = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const std::string runId = "bench_" + std::to_string(runs);
    const double refine = RunExecutableMs(folder, {"--use-test-providers", "--run", "definition:refine",
                                                   "--project-folder", workspace, "--run-id", runId});
    state.PauseTiming();
    const double help = RunExecutableMs(folder, {"--help"});
    state.ResumeTiming();
    if (refine < 0 || help < 0) {
      state.SkipWithError("a run did not exit with 0");
      break;
    }
    refineTotal += refine;
    helpTotal += help;
    ++runs;
  }
  if (runs > 0) {
    state.counters["refine_ms"] = refineTotal / static_cast<double>(runs);
    state.counters["help_ms"] = helpTotal / static_cast<double>(runs);
    state.counters["x_help"] = refineTotal / helpTotal;
  }
  velmaris::RemoveFolderRecursive(folder);
}
BENCHMARK(BM_RunDefinitionRefine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
