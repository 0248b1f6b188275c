// Whole `velmaris --run todos:status` and `velmaris --run stubs:status` processes on a project whose stub
// registry holds 50,000 rows (start, project load, the status lines over the registry, step report and manifest,
// exit), beside `velmaris --help` started from the same executable folder in the same run. The counters `<key>_ms`
// are the status runs' mean wall times; `x_help` is each one as a multiple of the help run. Run it from the build
// folder: build/bench/status_actions_bench.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "executable_sandbox.h"
#include "foundation/text_files.h"
#include "platform/files.h"
#include "stubs/stub_registry.h"

namespace {

using velmaris::bench::RunExecutableMs;

double RunMs(const std::string& folder, const std::vector<std::string>& arguments) {
  return RunExecutableMs(folder, arguments, 60000);
}

constexpr int kRows = 50000;

/// A registry of a root coordinator and its children in every lifecycle and completion state.
std::string LargeRegistry() {
  static const char* lifecycles[] = {"Frozen", "Frontier", "Blocked", "Frozen"};
  static const char* completions[] = {"NotStarted", "InWork", "Completed", "Blocked", "NotStarted"};
  std::vector<velmaris::StubRegistryRow> rows;
  rows.reserve(kRows);
  for (int i = 1; i <= kRows; ++i) {
    velmaris::StubRegistryRow row;
    row.StubID = velmaris::FormatStubId(i);
    row.StubName = "Unit_" + std::to_string(i);
    row.StubType = "ExecutionGraph";
    row.ParentID = i == 1 ? "" : "S000001";
    row.OwnerFile = "20_Core.inc";
    row.NodeRole = i == 1 ? "Coordinator" : "Leaf";
    row.LifecycleState = i == 1 ? "Frozen" : lifecycles[i % 4];
    row.CompletenessState = "Complete";
    row.QaState = "Passed";
    row.RoundCreated = 1 + i % 7;
    row.RoundAssigned = 1 + i % 7;
    row.EstimatedSize = 100;
    row.InterfaceSummary = "SUB Unit" + std::to_string(i) + "()";
    row.CompletionIndex = i;
    row.CompletionState = i == 2 ? "InWork" : completions[i % 5 == 1 ? 0 : i % 5];
    rows.push_back(std::move(row));
  }
  return velmaris::BuildStubRegistryText(rows);
}

void BM_StatusActionsOnLargeRegistry(benchmark::State& state) {
  const std::string folder = velmaris::bench::PrepareExecutableSandbox("velmaris-status-actions-bench");
  const std::string workspace = folder + "/TargetProjects/Testing/Bench_001/.Velmaris";
  if (RunMs(folder, {"--run", "project:create", "--test-project", "Bench"}) < 0 ||
      !velmaris::WriteTextFile(workspace + "/31_StubRegistry/31_00_Stub_Registry.csv", LargeRegistry())) {
    state.SkipWithError("could not prepare the project");
    return;
  }
  const std::vector<std::string> keys = {"todos:status", "stubs:status"};
  std::vector<double> totals(keys.size(), 0);
  double helpTotal = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    bool failed = false;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const double ms = RunMs(folder, {"--run", keys[k], "--project-folder", workspace, "--run-id",
                                       "bench_" + std::to_string(runs) + "_" + std::to_string(k)});
      failed = failed || ms < 0;
      totals[k] += ms;
    }
    state.PauseTiming();
    const double help = RunMs(folder, {"--help"});
    state.ResumeTiming();
    if (failed || help < 0) {
      state.SkipWithError("a run did not exit with 0");
      break;
    }
    helpTotal += help;
    ++runs;
  }
  if (runs > 0) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::string name = keys[k].substr(0, keys[k].find(':'));
      state.counters[name + "_ms"] = totals[k] / static_cast<double>(runs);
      state.counters[name + "_x_help"] = totals[k] / helpTotal;
    }
    state.counters["help_ms"] = helpTotal / static_cast<double>(runs);
  }
  velmaris::RemoveFolderRecursive(folder);
}
BENCHMARK(BM_StatusActionsOnLargeRegistry)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
