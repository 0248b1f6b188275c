// How the completion stage's target choice grows with the registry: the dependency order, the master-list
// target, the caller-first resolution and a whole PrepareCompletion (workspace, metadata sync, order, gate,
// registry rewrite, dossiers, package and status) on binary-tree registries of 5,000 and 50,000 rows. Each
// benchmark reports ms per call and `tenfold`, time(50,000) / time(5,000) measured in the same run: linear growth
// gives about 10, the goal is at most 15.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "completion/completion_prepare.h"
#include "completion/target_selection.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/dependency_order.h"
#include "stubs/stub_registry.h"
#include "tree_registry.h"

namespace velmaris {
namespace {

constexpr int kSmall = 5000;
constexpr int kLarge = 50000;

/// A frozen C project in a temporary folder, opened as the current project.
std::string OpenFrozenProject(int rows) {
  const std::string root = (std::filesystem::temp_directory_path() / ("velmaris_prepare_bench_" +
                                                                       std::to_string(rows))).string();
  std::filesystem::remove_all(root);
  setenv("VELMARIS_APP_ROOT", root.c_str(), 1);
  const std::string ws = JoinPath(root, "project/.Velmaris");
  WriteTextFile(JoinPath(ws, "40_Source/main.c"), "int main(void){return 0;}\r\n");
  WriteTextFile(JoinPath(ws, "40_Source/project_stubs.h"), "void VL_S000002_X(void);\r\n");
  WriteTextFile(JoinPath(ws, "31_ProgramGraph/31_00_Program_Graph.csv"), "NodeID\r\n");
  WriteTextFile(JoinPath(ws, "31_ProgramGraph/31_10_Program_Graph_Runtime.cfg"), "[ProgramGraph]\r\nGraphFrozen=Yes\r\n");
  WriteProjectProfile(ws, "C", "MINGW64", "");
  CurrentProject().ProjectFolder = ws;
  CurrentProject().StubForceApproved = 1;
  CurrentCliRun().UseTestProviders = 1;
  WriteTextFile(StubRegistryPath(), TreeRegistry(rows));
  return root;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Times `work` on the small and the large registry text; reports the large time and the ratio.
void RunOnTexts(benchmark::State& state, const std::function<void(const std::string&)>& work) {
  const std::string small = TreeRegistry(kSmall);
  const std::string large = TreeRegistry(kLarge);
  for (auto _ : state) {
    const double s = Seconds([&] { work(small); });
    const double l = Seconds([&] { work(large); });
    state.SetIterationTime(l);
    state.counters["ms_5k"] = s * 1000;
    state.counters["ms_50k"] = l * 1000;
    state.counters["tenfold"] = l / s;
  }
}

void BM_DependencyOrder(benchmark::State& state) {
  RunOnTexts(state, [](const std::string& text) {
    std::string cycle;
    benchmark::DoNotOptimize(DependencyOrderText(text, cycle));
  });
}

void BM_MasterListTarget(benchmark::State& state) {
  RunOnTexts(state, [](const std::string& text) { benchmark::DoNotOptimize(SelectMasterListTarget(text)); });
}

void BM_Resolution(benchmark::State& state) {
  RunOnTexts(state, [](const std::string& text) {
    const CompletionRegistry registry(text);
    CompletionResolution result;
    // A deep leaf of the tree: its callers are coordinators, so the whole chain is walked.
    benchmark::DoNotOptimize(ResolveCompletionTarget(registry, SelectMasterListTarget(registry), result));
  });
}

void BM_PrepareCompletion(benchmark::State& state) {
  for (auto _ : state) {
    double seconds[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      OpenFrozenProject(i == 0 ? kSmall : kLarge);
      std::string message;
      PrepareCompletion(message, "");  // the first call writes every dossier once
      seconds[i] = Seconds([&] {
        if (!PrepareCompletion(message, "S000002")) state.SkipWithError(message.c_str());
      });
    }
    state.SetIterationTime(seconds[1]);
    state.counters["ms_5k"] = seconds[0] * 1000;
    state.counters["ms_50k"] = seconds[1] * 1000;
    state.counters["tenfold"] = seconds[1] / seconds[0];
  }
}

BENCHMARK(BM_DependencyOrder)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MasterListTarget)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resolution)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareCompletion)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmaris

BENCHMARK_MAIN();
