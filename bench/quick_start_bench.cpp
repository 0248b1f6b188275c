// The Quick Start wizard offscreen. BM_QuickStartOpen: the wizard built, loaded with LM Studio selected and a
// 5,000-line model list, shown, painted and closed, beside a plain QDialog of the same size whose combo box gets the
// same 5,000 lines. BM_QuickStartPollTick: one tick of the worker timer while a child runs (manifest progress read,
// child state asked), beside reading the manifest's bytes once. Aims: the opening under 150 ms, a tick under 1 ms.
#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "offscreen_bench.h"
#include "platform/qt/qt_dialog_host.h"
#include "providers/endpoint_models.h"
#include "ui/quick_start.h"

namespace {

using namespace velmaris;
using bench::Milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kModelLines = 5000;
QtGuiSession* g_session = nullptr;  // lives in main

std::string ModelList() {
  std::string text;
  for (int i = 1; i <= kModelLines; ++i) text += "vendor/model-" + std::to_string(i) + "-instruct@q4_k_m\r\n";
  return text;
}

double PlainDialogMilliseconds(const std::string& models) {
  constexpr int kRounds = 5;
  QStringList items;
  for (const std::string& line : SplitLines(models)) {
    if (!line.empty()) items << QString::fromStdString(line);
  }
  const auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    QDialog dialog;
    dialog.setFixedSize(720, 520);
    QLabel label(QStringLiteral("Reference"), &dialog);
    label.setGeometry(16, 14, 396, 16);
    QComboBox combo(&dialog);
    combo.setGeometry(364, 138, 220, 24);
    combo.addItems(items);
    dialog.show();
    benchmark::DoNotOptimize(dialog.grab());
    dialog.hide();
  }
  return Milliseconds(start) / kRounds;
}

/// Opens the wizard with `while_open` run from its shown hook, then closes it.
void WithWizard(const std::function<void(QtDialogHost&)>& while_open) {
  bench::WithShownDialog(*g_session, [] { ShowQuickStartDialog(); }, while_open);
}

void BM_QuickStartOpen(benchmark::State& state) {
  bench::BenchFolder folder;
  ApplyDefaultSettings();
  const std::string models = ModelList();
  MakeFolderTree(ParentFolder(ProviderModelListPath(kProviderLmStudio)));
  WriteTextFile(ProviderModelListPath(kProviderLmStudio), models);
  CurrentSettings().PreferredProviderKey = ProviderKeyOf(kProviderLmStudio);
  Provider(kProviderLmStudio).ModelName = "vendor/model-4000-instruct@q4_k_m";
  const double reference_ms = PlainDialogMilliseconds(models);
  int items = 0;
  auto paint = [&](QtDialogHost& host) {
    benchmark::DoNotOptimize(host.Window().grab());
    items = host.ItemCount(kQsModelComboId);
  };
  WithWizard(paint);  // warm-up: fonts and styles load once per process
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    WithWizard(paint);
    total_ms += Milliseconds(start);
  }
  const double per_open = total_ms / static_cast<double>(state.iterations());
  state.counters["ms_per_open"] = per_open;
  state.counters["plain_qt_ms"] = reference_ms;
  state.counters["x_plain_qt"] = per_open / reference_ms;
  state.SetLabel(std::to_string(items) + " models listed");
}
BENCHMARK(BM_QuickStartOpen)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_QuickStartPollTick(benchmark::State& state) {
  bench::BenchFolder folder;
  ApplyDefaultSettings();
  const std::string child = folder.File("child.sh");
  WriteTextFile(child, "#!/bin/sh\nsleep 60\n");
  chmod(child.c_str(), 0755);
  SetQuickStartSeams({child, "", 5000});
  CurrentQuickStart().ProjectFolder = folder.File("project");
  double reference_ms = 0;
  double total_ms = 0;
  WithWizard([&](QtDialogHost& host) {
    CurrentQuickStart().ProjectFolder = folder.File("project");
    if (!QS_DoSuggest(host)) return;
    const std::string manifest = CurrentQuickStartWorker().ManifestPath;
    WriteTextFile(manifest, "[Run]\r\nLastItem=provider:suggest-improvement\r\nLastStatus=Asking the provider\r\n");
    const auto reference_start = Clock::now();
    benchmark::DoNotOptimize(ReadTextFile(manifest));
    reference_ms = Milliseconds(reference_start);
    for (auto _ : state) {
      const auto start = Clock::now();
      QS_PollWorker(host);
      total_ms += Milliseconds(start);
    }
  });
  SetQuickStartSeams({});
  const double per_tick = total_ms / static_cast<double>(state.iterations());
  state.counters["ms_per_tick"] = per_tick;
  state.counters["read_manifest_ms"] = reference_ms;
  state.counters["x_read_manifest"] = reference_ms > 0 ? per_tick / reference_ms : 0;
}
BENCHMARK(BM_QuickStartPollTick)->Iterations(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmaris::bench::RunOffscreenBenchmarks(argc, argv, g_session); }
