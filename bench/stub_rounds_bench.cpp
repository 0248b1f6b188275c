// One stub round with an instant provider over registries of 5,000 rows with 100 frontier stubs and of 50,000
// rows with 1,000 frontier stubs whose dossiers exist (every frontier stub frozen as a leaf, then the registry
// rewritten and the dossiers, the coverage matrix, the completion columns and the source tree refreshed), and the dossier
// synchronisation of 50,000 rows with a 5,000-row upstream ledger (first over an empty dossier folder, then after
// 1,000 rows changed). Each figure is given as a ratio to a reference
// measured in the same run at the same size, reading the registry file and splitting it into rows
// ("x_read_registry"); the round also gives "ms_per_frontier_stub", which stays flat when the round grows
// linearly (10 times the stubs should take at most 12 times as long), and the synchronisation its seconds
// (under 5 once the dossiers exist; the first one writes all 50,000 files through the atomic writer).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "providers/provider_dispatch.h"
#include "rounds/stub_round_engine.h"
#include "stubs/stub_dossier_sync.h"
#include "stubs/stub_registry.h"
#include "stubs/upstream_todo.h"

namespace {

std::string ScratchProject() {
  static std::string folder = [] {
    char pattern[] = "/tmp/velmaris-rounds-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

/// Answers every round prompt at once: a leaf decision, passing reviews, a leaf contract.
int InstantProvider(int, std::string_view prompt, std::string_view, std::string& result, std::string&) {
  if (prompt.find("You are refining one Velmaris stub.") != std::string_view::npos) {
    result = "===NODE_ROLE===\r\nLeaf\r\n===NEEDS_SPLIT===\r\nNo\r\n===PURPOSE===\r\nAdds\r\n===INTERFACE===\r\nSUB A()";
  } else if (prompt.find("Review this") != std::string_view::npos) {
    result = "===VERDICT===\r\nPASS\r\n===SUMMARY===\r\nFine.\r\n===ISSUES===\r\nPASS";
  } else {
    result = "===PURPOSE===\r\nAdds\r\n===INTERFACE===\r\nSUB A()\r\n===DEPENDENCIES===\r\nnone\r\n===CALLERS===\r\n"
             "parent\r\n===SPLITNOTES===\r\nsmall\r\n===GUIDANCE===\r\nadd\r\n";
  }
  return 0;
}

/// Opens a PowerBASIC scratch project whose registry holds the root and `rows` - 1 stubs, the last `frontier` of
/// them Frontier stubs of round 2, the others frozen leaves of round 1.
void MakeProject(int rows, int frontier) {
  const std::string workspace = ScratchProject() + "/.Velmaris";
  velmaris::CurrentProject().ProjectFolder = workspace;
  velmaris::WriteProjectProfile(workspace, "PowerBASIC", "POWERBASIC", "");
  velmaris::RemoveFolderTree(workspace + "/32_StubDossiers");
  velmaris::RemoveFolderTree(workspace + "/40_Source");
  velmaris::MakeFolderTree(workspace + "/40_Source");
  std::vector<velmaris::StubRegistryRow> registry;
  for (int i = 1; i <= rows; ++i) {
    velmaris::StubRegistryRow row;
    row.StubID = velmaris::FormatStubId(i);
    row.StubName = i == 1 ? "MAIN_Program" : "Unit_" + std::to_string(i);
    row.StubType = i == 1 ? "ROOT" : "ExecutionGraph";
    row.ParentID = i == 1 ? "" : "S000001";
    row.OwnerFile = i == 1 ? "00_PBMAIN.bas" : "20_Unit_" + std::to_string(i % 50) + ".inc";
    const bool open = i > rows - frontier;
    row.NodeRole = i == 1 ? "Coordinator" : open ? "Undecided" : "Leaf";
    row.LifecycleState = open ? "Frontier" : "Frozen";
    row.CompletenessState = "Incomplete";
    row.QaState = "Pending";
    row.NeedsSplit = "No";
    row.RoundCreated = open ? 2 : 1;
    row.RoundAssigned = open ? 2 : 1;
    row.EstimatedSize = 300;
    row.PurposeSummary = "Does one bounded thing";
    row.InterfaceSummary = "SUB VL_" + row.StubID + "()";
    row.CoverageRefs = "GRAPH";
    registry.push_back(row);
  }
  velmaris::MakeFolderTree(workspace + "/31_StubRegistry");
  if (!velmaris::WriteStubRegistryRows(registry)) throw std::runtime_error("registry not written");
}

void ConfigureProviders() {
  velmaris::ApplyDefaultSettings();
  for (const char* stage : {"STUBREFINEMENT", "INSPECTOR"}) {
    velmaris::SetStageProviderKey(stage, velmaris::ProviderKeyOf(4));
  }
  velmaris::Provider(4).Enabled = 1;
  velmaris::Provider(4).PathOrUrl = "http://127.0.0.1:9/v1";
  velmaris::detail::SetScriptedProvider(InstantProvider);
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ReadRegistrySeconds() {
  double total = 0;
  for (int i = 0; i < 5; ++i) total += Seconds([] { benchmark::DoNotOptimize(velmaris::ReadStubRegistryDataRows()); });
  return total / 5;
}

void BM_RoundOverFrontier(benchmark::State& state) {
  const int frontier = static_cast<int>(state.range(0));
  const int rows = frontier * 50;
  ConfigureProviders();
  double seconds = 0;
  double reference = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MakeProject(rows, frontier);
    velmaris::CurrentCliRun().UseTestProviders = 1;  // the dossiers a project has before its round
    velmaris::SyncStubDossiers();
    velmaris::CurrentCliRun().UseTestProviders = 0;
    reference += ReadRegistrySeconds();
    state.ResumeTiming();
    seconds += Seconds([] {
      std::string message;
      if (!velmaris::RunCurrentStubRound(message)) throw std::runtime_error(message);
    });
  }
  const double perRun = seconds / state.iterations();
  state.counters["ms_per_frontier_stub"] = perRun * 1e3 / frontier;
  state.counters["x_read_registry"] = perRun / (reference / state.iterations());
  velmaris::detail::SetScriptedProvider({});
}

void BM_SyncStubDossiers(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  MakeProject(rows, 0);
  velmaris::CurrentCliRun().UseTestProviders = 1;  // no board rework, only the dossiers
  velmaris::DeleteFileIfAny(velmaris::UpstreamTodoPath());
  for (int i = 1; i <= rows / 10; ++i) {
    std::string todoId = "T";
    todoId += std::to_string(100000 + i);
    velmaris::AppendUpstreamTodoRow(todoId, velmaris::FormatStubId(i * 7 % rows + 1), "S000001", 1, "Param",
                                    "add a parameter", "needed", "Open");
  }
  // The first synchronisation writes every dossier; the measured ones follow a change of 1,000 rows, as after a
  // round over 1,000 frontier stubs.
  state.counters["first_sync_seconds"] = Seconds([] { velmaris::SyncStubDossiers(); });
  std::vector<velmaris::StubRegistryRow> changed;
  for (const std::string& line : velmaris::ReadStubRegistryDataRows()) {
    changed.push_back(velmaris::ParseStubRegistryRow(line));
    if (changed.size() % 50 == 0) changed.back().QaState = "Passed";
  }
  velmaris::WriteStubRegistryRows(changed);
  double seconds = 0;
  double reference = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reference += ReadRegistrySeconds();
    state.ResumeTiming();
    seconds += Seconds([] { velmaris::SyncStubDossiers(); });
  }
  state.counters["seconds"] = seconds / state.iterations();
  state.counters["x_read_registry"] = seconds / reference;
  velmaris::CurrentCliRun().UseTestProviders = 0;
}

BENCHMARK(BM_RoundOverFrontier)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncStubDossiers)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
