// The dashboard offscreen. BM_RefreshSnapshot: RefreshProjectSnapshot on an open project whose stub structure is
// approved, so the structural gate walks a 50,000-row registry (every row finished, every dossier present); the
// reference reads the registry's bytes in the same run. BM_DashboardOpen: the dashboard built, loaded, shown,
// painted and closed, beside a plain QDialog of the same size. Aims: the refresh under 500 ms, the opening under
// 150 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "offscreen_bench.h"
#include "platform/qt/qt_dialog_host.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "support/stub_rows.h"
#include "ui/dashboard.h"

namespace {

using namespace velmaris;
using Clock = bench::Clock;
using bench::Milliseconds;

constexpr int kRegistryRows = 50000;
QtGuiSession* g_session = nullptr;  // lives in main

/// The executable's folder, the application root and one open project inside a temporary folder.
class BenchProject {
 public:
  BenchProject() {
    ProjectStateRecord& project = CurrentProject();
    project.DescriptionApproved = 1;
    project.StructureApproved = 1;
    project.CodeContextReady = 1;
    project.StubStructureApproved = 1;
  }

  /// A finished registry of `rows` stubs with their dossiers and the root source file.
  void WriteFinishedRegistry(int rows) const {
    std::vector<StubRegistryRow> registry;
    registry.reserve(static_cast<size_t>(rows));
    for (int n = 1; n <= rows; ++n) {
      StubRegistryRow row = FinishedStubRow(FormatStubId(n), n < 1000 ? "Coordinator" : "Leaf");
      row.ParentID = n == 1 ? "" : FormatStubId(n / 2);
      WriteTextFile(StubDossierPath(row.StubID, row.StubName), "dossier\r\n");
      registry.push_back(std::move(row));
    }
    WriteTextFile(StubRegistryPath(), BuildStubRegistryText(registry));
    WriteTextFile(open_.Workspace() + "/40_Source/00_PBMAIN.bas", "' root\r\n");
  }

 private:
  bench::BenchOpenProject open_{{"10_Definition", "20_Structure", "25_CodeContext", "31_StubRegistry", "40_Source"}};
};

/// Opens the dashboard with `while_open` run from its shown hook, then closes it.
void WithDashboard(const std::function<void(QtDialogHost&)>& while_open) {
  bench::WithShownDialog(*g_session, [] { ShowDashboard(); }, while_open);
}

void BM_RefreshSnapshot(benchmark::State& state) {
  BenchProject project;
  project.WriteFinishedRegistry(kRegistryRows);
  const auto reference_start = Clock::now();
  benchmark::DoNotOptimize(ReadTextFile(StubRegistryPath()));
  const double reference_ms = Milliseconds(reference_start);
  double total_ms = 0;
  std::string status;
  WithDashboard([&](QtDialogHost& host) {
    for (auto _ : state) {
      const auto start = Clock::now();
      benchmark::DoNotOptimize(RefreshProjectSnapshot());
      total_ms += Milliseconds(start);
    }
    status = host.Text(kDashStageStatusId);
  });
  const double per_refresh = total_ms / static_cast<double>(state.iterations());
  state.counters["ms_per_refresh"] = per_refresh;
  state.counters["read_registry_ms"] = reference_ms;
  state.counters["x_read_registry"] = per_refresh / reference_ms;
  state.SetLabel(status.find("Structural gate: ready") != std::string::npos ? "gate ready, 50000 rows"
                                                                            : "gate NOT ready: check the fixture");
}
BENCHMARK(BM_RefreshSnapshot)->Iterations(10)->Unit(benchmark::kMillisecond);

double PlainDialogMilliseconds() {
  constexpr int kRounds = 10;
  const auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    QDialog dialog;
    dialog.setFixedSize(1040, 730);
    QLabel label(QStringLiteral("Reference"), &dialog);
    label.setGeometry(16, 14, 396, 16);
    dialog.show();
    benchmark::DoNotOptimize(dialog.grab());
    dialog.hide();
  }
  return Milliseconds(start) / kRounds;
}

void BM_DashboardOpen(benchmark::State& state) {
  BenchProject project;
  const double reference_ms = PlainDialogMilliseconds();
  auto paint = [](QtDialogHost& host) { benchmark::DoNotOptimize(host.Window().grab()); };
  WithDashboard(paint);  // warm-up: fonts and styles load once per process
  double total_ms = 0;
  for (auto _ : state) {
    CurrentSettings().MainWidth = 0;
    CurrentSettings().MainHeight = 0;
    const auto start = Clock::now();
    WithDashboard(paint);
    total_ms += Milliseconds(start);
  }
  const double per_open = total_ms / static_cast<double>(state.iterations());
  state.counters["ms_per_open"] = per_open;
  state.counters["plain_qt_ms"] = reference_ms;
  state.counters["x_plain_qt"] = per_open / reference_ms;
}
BENCHMARK(BM_DashboardOpen)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmaris::bench::RunOffscreenBenchmarks(argc, argv, g_session); }
