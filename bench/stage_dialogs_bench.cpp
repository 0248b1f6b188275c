// The Stub System dialog offscreen on an open project whose registry holds 50,000 stubs (a third of them on the
// frontier of rounds 1 to 3): BM_StubSystemOpen builds, fills (board list, board status, round summary), shows,
// paints and closes the dialog; the reference reads the registry's bytes in the same run. Aim: under 300 ms.
// BM_TodoOpenAndRefresh opens the Todo / Interfaces dialog and presses Refresh on a project whose completion gate
// passes, with a 50,000-row binary-tree registry (so the preview selects and resolves a target), a 100 MB
// application log and a 20 MB completion log, and again with logs ten times smaller: the protocol reads only the
// logs' tails, so the larger logs may cost at most twice as much. `after_change_ms` is the same open and Refresh
// right after another writer replaced the registry (the metadata sync and the dependency order then do their
// whole work once). The reference reads the registry's bytes in the same run. Aim: under 500 ms.
#include <benchmark/benchmark.h>

#include <QAbstractButton>

#include <chrono>
#include <string>
#include <vector>

#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "completion/completion_services.h"
#include "completion/completion_workspace.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "offscreen_bench.h"
#include "platform/qt/qt_dialog_host.h"
#include "stubs/stub_registry.h"
#include "support/stub_rows.h"
#include "tree_registry.h"
#include "ui/stage_dialogs.h"
#include "ui/todo_dialog.h"

namespace {

using namespace velmaris;
using Clock = bench::Clock;
using bench::Milliseconds;

constexpr int kRegistryRows = 50000;
QtGuiSession* g_session = nullptr;  // lives in main

/// One open project in a temporary application root with the built-in boards and a 50,000-row registry.
class BenchProject {
 public:
  BenchProject() {
    EnsureBuiltInExperts();
    EnsureBuiltInBoards();
    std::vector<StubRegistryRow> registry;
    registry.reserve(kRegistryRows);
    for (int n = 1; n <= kRegistryRows; ++n) {
      StubRegistryRow row = FinishedStubRow(FormatStubId(n));
      row.ParentID = n == 1 ? "" : FormatStubId(n / 2);
      if (n % 3 == 0) {
        row.LifecycleState = "Frontier";
        row.RoundAssigned = 1 + n % 3;
      }
      registry.push_back(std::move(row));
    }
    WriteTextFile(StubRegistryPath(), BuildStubRegistryText(registry));
  }

 private:
  bench::BenchOpenProject open_{{"10_Definition", "20_Structure", "25_CodeContext", "31_StubRegistry", "90_Logs"}};
};

void OpenStubSystem() {
  bench::WithShownDialog(*g_session, ShowStubSystemDialog,
                         [](QtDialogHost& host) { benchmark::DoNotOptimize(host.Window().grab()); });
}

void BM_StubSystemOpen(benchmark::State& state) {
  BenchProject project;
  const auto reference_start = Clock::now();
  benchmark::DoNotOptimize(ReadTextFile(StubRegistryPath()));
  const double reference_ms = Milliseconds(reference_start);
  OpenStubSystem();  // warm-up: fonts and styles load once per process
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    OpenStubSystem();
    total_ms += Milliseconds(start);
  }
  const double per_open = total_ms / static_cast<double>(state.iterations());
  state.counters["ms_per_open"] = per_open;
  state.counters["read_registry_ms"] = reference_ms;
  state.counters["x_read_registry"] = per_open / reference_ms;
  state.SetLabel(per_open < 300 ? "under 300 ms, 50000 rows" : "OVER 300 ms, 50000 rows");
}
BENCHMARK(BM_StubSystemOpen)->Iterations(10)->Unit(benchmark::kMillisecond);

/// A log of about `megabytes` MB of time-stamped lines, every 50th one an error.
void WriteLog(const std::string& path, int megabytes) {
  std::string text;
  text.reserve(static_cast<std::size_t>(megabytes) * 1024 * 1024 + 200);
  for (int n = 0; text.size() < static_cast<std::size_t>(megabytes) * 1024 * 1024; ++n) {
    text += "2026-12-14 10:00:00 | ";
    text += n % 50 == 0 ? "ERROR build failed for stub " : "Completion step for stub ";
    text += std::to_string(n);
    text += " with some detail text to fill the line\r\n";
  }
  WriteTextFile(path, text);
}

void OpenTodoAndRefresh() {
  bench::WithShownDialog(*g_session, ShowTodoInterfacesDialog, [](QtDialogHost& host) {
    if (auto* refresh = host.Window().findChild<QAbstractButton*>("ctl_1809")) refresh->click();
    benchmark::DoNotOptimize(host.Window().grab());
  });
}

double MeanOpenAndRefreshMs(int runs) {
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) OpenTodoAndRefresh();
  return Milliseconds(start) / runs;
}

/// The open project of the Todo benchmark: a frozen graph, a forced structure approval, the C root sources, a
/// 50,000-row binary-tree registry and a latest attempt on one of its stubs.
class TodoBenchProject {
 public:
  TodoBenchProject() {
    const std::string& ws = open_.Workspace();
    WriteTextFile(ws + "/40_Source/main.c", "int main(void){return 0;}\r\n");
    WriteTextFile(ws + "/40_Source/project_stubs.h", "void VL_S000002_X(void);\r\n");
    WriteTextFile(ws + "/31_ProgramGraph/31_00_Program_Graph.csv", "NodeID\r\n");
    WriteTextFile(ws + "/31_ProgramGraph/31_10_Program_Graph_Runtime.cfg", "[ProgramGraph]\r\nGraphFrozen=Yes\r\n");
    WriteProjectProfile(ws, "C", "MINGW64", "");
    CurrentProject().StubForceApproved = 1;
    ReplaceRegistry();
    WriteExecutionRuntime("run1", 1, FormatStubId(kRegistryRows), "Built", "40_Source/unit1.c", "Passed", "Failed",
                          "", "", "Test failed.", ws + "/35_Completion/Attempts/run1/attempt_01");
  }
  /// What another writer of the registry leaves: the tree registry as written, before any metadata sync.
  void ReplaceRegistry() { WriteTextFile(StubRegistryPath(), TreeRegistry(kRegistryRows)); }

 private:
  bench::BenchOpenProject open_{{"10_Definition", "20_Structure", "25_CodeContext", "31_StubRegistry", "90_Logs"}};
};

void BM_TodoOpenAndRefresh(benchmark::State& state) {
  TodoBenchProject project;
  benchmark::DoNotOptimize(ReadTextFile(StubRegistryPath()));  // warm the page cache
  constexpr int kReferenceRuns = 5;
  const auto reference_start = Clock::now();
  for (int i = 0; i < kReferenceRuns; ++i) benchmark::DoNotOptimize(ReadTextFile(StubRegistryPath()));
  const double reference_ms = Milliseconds(reference_start) / kReferenceRuns;
  WriteLog(AppLogPath(), 10);
  WriteLog(CompletionLogPath(), 2);
  OpenTodoAndRefresh();  // warm-up
  const double small_ms = MeanOpenAndRefreshMs(5);
  WriteLog(AppLogPath(), 100);
  WriteLog(CompletionLogPath(), 20);
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    OpenTodoAndRefresh();
    total_ms += Milliseconds(start);
  }
  double changed_ms = 0;
  constexpr int kChangedRuns = 3;
  for (int i = 0; i < kChangedRuns; ++i) {
    project.ReplaceRegistry();
    const auto start = Clock::now();
    OpenTodoAndRefresh();
    changed_ms += Milliseconds(start) / kChangedRuns;
  }
  const double per_open = total_ms / static_cast<double>(state.iterations());
  state.counters["ms_per_open_refresh"] = per_open;
  state.counters["after_change_ms"] = changed_ms;
  state.counters["small_logs_ms"] = small_ms;
  state.counters["x_small_logs"] = per_open / small_ms;
  state.counters["read_registry_ms"] = reference_ms;
  state.counters["x_read_registry"] = per_open / reference_ms;
  state.counters["x_read_registry_after_change"] = changed_ms / reference_ms;
  state.SetLabel(std::string(per_open < 500 && changed_ms < 500 ? "under 500 ms" : "OVER 500 ms") +
                 (per_open <= 2 * small_ms ? ", 10x logs at most 2x" : ", 10x logs ABOVE 2x"));
}
BENCHMARK(BM_TodoOpenAndRefresh)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmaris::bench::RunOffscreenBenchmarks(argc, argv, g_session); }
