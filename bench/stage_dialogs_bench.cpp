// The Stub System dialog offscreen on an open project whose registry holds 50,000 stubs (a third of them on the
// frontier of rounds 1 to 3): BM_StubSystemOpen builds, fills (board list, board status, round summary), shows,
// paints and closes the dialog; the reference reads the registry's bytes in the same run. Aim: under 300 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "offscreen_bench.h"
#include "platform/qt/qt_dialog_host.h"
#include "stubs/stub_registry.h"
#include "support/stub_rows.h"
#include "ui/stage_dialogs.h"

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
  QtPlatformServices& services = g_session->Services();
  services.SetWorkAreaOverride(Rect{0, 0, 1920, 1080});
  services.SetShownHook([](QtDialogHost& host) {
    benchmark::DoNotOptimize(host.Window().grab());
    host.EndDialog(0);
  });
  ShowStubSystemDialog();
  services.SetShownHook(nullptr);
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

}  // namespace

int main(int argc, char** argv) { return velmaris::bench::RunOffscreenBenchmarks(argc, argv, g_session); }
