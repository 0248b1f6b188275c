// The Model Test dialog offscreen: listing a result table of 10,000 rows into the real Qt list box, and one poll
// tick of a running worker (drain the pipes, read the progress record, compare the status line, ask for the
// child's end), with the line unchanged and with a changed line that repaints the status. References measured in
// the same run: the same rows added straight to a plain QListWidget, and one plain read of the progress file.
// Aim: the listing under 200 ms, a tick under 1 ms.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QApplication>
#include <QListWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "bench_files.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/qt/qt_dialog_host.h"
#include "offscreen_bench.h"
#include "platform/qt/qt_gui_session.h"
#include "providers/model_tests.h"
#include "ui/model_test_dialog.h"

namespace {

using namespace velmaris;
using velmaris::bench::BenchFolder;
using Clock = std::chrono::steady_clock;

QtGuiSession* g_session = nullptr;  // lives in main

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string ResultTable(int rows) {
  std::string table = std::string(ModelTestsHeader) + "\r\n";
  for (int i = 1; i <= rows; ++i) {
    const int score = i % 98;
    table += "DEEPSEEK|model-" + std::to_string(i) + "|" + std::to_string(score) + "|" + (score >= 70 ? "yes" : "no") +
             "|12-14-2026 10:00:00|65|" + std::to_string(i % 33) + "|16384|ok\r\n";
  }
  return table;
}

/// Opens the Model Test dialog of DeepSeek offscreen and runs `inside` on its host before closing it.
void InsideDialog(const std::function<void(QtDialogHost&)>& inside) {
  QtPlatformServices& services = g_session->Services();
  services.SetWorkAreaOverride(Rect{0, 0, 1920, 1080});
  services.SetShownHook([&](QtDialogHost& host) {
    inside(host);
    if (!host.Ended()) host.Deliver({DialogEvent::Command, kModelTestCloseId});
  });
  ShowModelTestDialog(kProviderDeepSeek);
  services.SetShownHook(nullptr);
}

/// The reference of the listing: the same file read and its rows added to a plain QListWidget.
double PlainListMilliseconds(const std::string& path) {
  constexpr int kRounds = 5;
  const auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    QListWidget list;
    list.resize(856, 350);
    for (const std::string& line : SplitLines(ReadTextFile(path))) {
      if (!line.empty() && !line.starts_with("Provider|")) list.addItem(QString::fromStdString(line));
    }
    list.show();
    benchmark::DoNotOptimize(list.grab());
  }
  return MillisecondsSince(start) / kRounds;
}

void BM_ListSavedResults(benchmark::State& state) {
  BenchFolder folder;
  const int rows = static_cast<int>(state.range(0));
  WriteTextFile(ModelTestsResultPath(kProviderDeepSeek), ResultTable(rows));
  const double reference = PlainListMilliseconds(ModelTestsResultPath(kProviderDeepSeek));
  double total = 0;
  InsideDialog([&](QtDialogHost& host) {
    for (auto _ : state) {
      const auto start = Clock::now();
      LoadSavedModelTestResults(host, kProviderDeepSeek);
      benchmark::DoNotOptimize(host.Window().grab());
      total += MillisecondsSince(start);
    }
    // The walk reads at most 10,000 lines, the header among them.
    if (host.ItemCount(kModelTestResultsId) != std::min(rows, 9999)) state.SkipWithError("rows are missing");
  });
  const double perList = total / static_cast<double>(state.iterations());
  state.counters["ms_per_list"] = perList;
  state.counters["plain_qt_ms"] = reference;
  state.counters["x_plain_qt"] = perList / reference;
  state.SetLabel(std::to_string(rows) + " rows, listed and painted");
}
BENCHMARK(BM_ListSavedResults)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond);

/// A worker that only waits, so the ticks measure the dialog's side alone.
void UseWaitingWorker(const BenchFolder& folder) {
  const std::string path = folder.File("waiting-worker.sh");
  WriteTextFile(path, "#!/bin/sh\nexec sleep 120\n");
  ::chmod(path.c_str(), 0755);
  detail::SetModelTestWorkerProgram(path);
}

std::string ProgressText(int completed) {
  return "[ModelTest]\r\nStatus=Running\r\nCurrentModel=model-" + std::to_string(completed) + "\r\nCompleted=" +
         std::to_string(completed) + "\r\nTotal=200\r\nDetail=Testing model-" + std::to_string(completed) +
         "...\r\nUpdated=12-14-2026 10:00:00\r\n";
}

void BM_PollTick(benchmark::State& state) {
  BenchFolder folder;
  UseWaitingWorker(folder);
  const bool changing = state.range(0) != 0;
  const std::string progress = ModelTestsProgressPath(kProviderDeepSeek);
  double reference = 0;
  double total = 0;
  InsideDialog([&](QtDialogHost& host) {
    host.Deliver({DialogEvent::Command, kModelTestRunId});
    host.StopTimer(kModelTestTimerId);  // the benchmark drives the ticks
    bench::WriteBenchFile(progress, ProgressText(0));
    PollModelTestWorker(host);
    int completed = 0;
    for (auto _ : state) {
      if (changing) {
        state.PauseTiming();
        bench::WriteBenchFile(progress, ProgressText(++completed));
        state.ResumeTiming();
      }
      const auto start = Clock::now();
      PollModelTestWorker(host);
      total += MillisecondsSince(start);
    }
    if (!ModelTestWorkerRunning()) state.SkipWithError("the worker ended during the ticks");
    constexpr int kReads = 1000;
    const auto start = Clock::now();
    for (int i = 0; i < kReads; ++i) benchmark::DoNotOptimize(ReadTextFile(progress));
    reference = MillisecondsSince(start) / kReads;
  });
  detail::SetModelTestWorkerProgram("");
  const double perTick = total / static_cast<double>(state.iterations());
  state.counters["ms_per_tick"] = perTick;
  state.counters["file_read_ms"] = reference;
  state.counters["x_file_read"] = perTick / reference;
  state.SetLabel(changing ? "progress changed before every tick" : "progress unchanged");
}
BENCHMARK(BM_PollTick)->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return velmaris::bench::RunOffscreenBenchmarks(argc, argv, g_session); }
