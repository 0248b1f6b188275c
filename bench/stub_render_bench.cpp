// Rendering the stub-only C tree of registries of 1,000, 5,000 and 10,000 stubs: from an empty 40_Source and
// again over the tree of the previous pass (bodies are looked up in the existing files, which are split into
// parts above the size limit). Each figure is given per 1,000 stubs ("ms_per_1000_stubs", which stays flat when
// the work grows linearly) and as a ratio to a reference measured in the same run at the same size: reading the
// registry file and splitting it into rows ("x_read_registry").

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "stubs/c_stub_renderer.h"
#include "stubs/stub_registry.h"

namespace {

std::string ScratchProject() {
  static std::string folder = [] {
    char pattern[] = "/tmp/velmaris-render-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

/// Opens a scratch MinGW project whose registry holds `stubs` stubs: the root, coordinators of 100 leaves each,
/// coordinators and leaves in infrastructure.c, a tenth of the leaves in features.c and a tenth in one own owner
/// file per coordinator.
void MakeProject(int stubs) {
  const std::string workspace = ScratchProject() + "/.Velmaris";
  velmaris::CurrentProject().ProjectFolder = workspace;
  velmaris::WriteProjectProfile(workspace, "MinGW32", "MINGW32", "");
  velmaris::RemoveFolderTree(workspace + "/40_Source");
  velmaris::MakeFolderTree(workspace + "/40_Source");
  std::vector<velmaris::StubRegistryRow> rows;
  std::string rootChildren;
  for (int i = 1; i <= stubs; ++i) {
    velmaris::StubRegistryRow row;
    row.StubID = velmaris::FormatStubId(i);
    const bool root = i == 1;
    const bool coordinator = !root && (i - 2) % 101 == 0;
    row.StubName = root ? "MAIN_Program" : "Unit_" + std::to_string(i);
    row.ParentID = root ? "" : "S000001";
    row.NodeRole = root || coordinator ? "Coordinator" : "Leaf";
    row.OwnerFile = root          ? "main.c"
                    : coordinator ? "infrastructure.c"
                    : i % 10 == 3 ? "features.c"
                    : i % 10 == 7 ? "unit_" + std::to_string(i / 101) + ".c"
                                  : "infrastructure.c";
    row.PurposeSummary = "Does one bounded thing for the program, deterministically";
    row.InterfaceSummary = "void VL_" + row.StubID + "_" + row.StubName + "(void)";
    row.CoverageRefs = "GRAPH";
    if (coordinator) {
      for (int child = i + 1; child <= std::min(stubs, i + 100); ++child) {
        row.ChildIDs += (row.ChildIDs.empty() ? "" : ";") + velmaris::FormatStubId(child);
      }
      rootChildren += (rootChildren.empty() ? "" : ";") + row.StubID;
    }
    rows.push_back(row);
  }
  rows[0].ChildIDs = rootChildren;
  velmaris::MakeFolderTree(workspace + "/31_StubRegistry");
  velmaris::WriteStubRegistryRows(rows);
}

double SecondsPerRun(const std::function<void()>& work, int runs) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void ReadRegistryReference() { benchmark::DoNotOptimize(velmaris::ReadStubRegistryDataRows()); }

void Render() {
  std::string message;
  if (!velmaris::RenderCStubSourceTree(message)) throw std::runtime_error(message);
}

void Report(benchmark::State& state, double secondsPerRun, int stubs) {
  const double reference = SecondsPerRun(ReadRegistryReference, 10);
  state.SetItemsProcessed(state.iterations() * stubs);
  state.counters["ms_per_1000_stubs"] = secondsPerRun * 1e3 / (stubs / 1000.0);
  state.counters["x_read_registry"] = secondsPerRun / reference;
}

void BM_ReadRegistryReference(benchmark::State& state) {
  const int stubs = static_cast<int>(state.range(0));
  MakeProject(stubs);
  ReadRegistryReference();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) ReadRegistryReference();
  Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations(),
         stubs);
}

void BM_RenderFresh(benchmark::State& state) {
  const int stubs = static_cast<int>(state.range(0));
  MakeProject(stubs);
  const std::string source = velmaris::SourceFolder();
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    velmaris::RemoveFolderTree(source);
    velmaris::MakeFolderTree(source);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    Render();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Report(state, seconds / state.iterations(), stubs);
}

void BM_RenderOverExistingTree(benchmark::State& state) {
  const int stubs = static_cast<int>(state.range(0));
  MakeProject(stubs);
  Render();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) Render();
  Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations(),
         stubs);
}

BENCHMARK(BM_ReadRegistryReference)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFresh)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOverExistingTree)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
