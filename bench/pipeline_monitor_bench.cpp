// The pipeline window offscreen while a child runs. BM_PipelinePollTick: one tick of its timer (manifest read
// through the stamped INI cache, stage caption, split progress text, a new line appended to the run log) with a
// changed manifest before every tick, timed over ticks 1-200 (`early_ms`) and over ticks 9,801-10,000 (`late_ms`,
// with 10,000 distinct lines in the log); the reference reads the manifest's bytes once in the same run
// (`late_x_read`). Aim: a tick under 1 ms, also after 10,000 lines.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <string>

#include "bench_files.h"
#include "foundation/text_files.h"
#include "offscreen_bench.h"
#include "platform/qt/qt_dialog_host.h"
#include "ui/pipeline_monitor.h"

namespace {

using namespace velmaris;
using bench::Clock;
using bench::Milliseconds;

constexpr int kTicks = 10000;
constexpr int kWindow = 200;
QtGuiSession* g_session = nullptr;  // lives in main

std::string Manifest(int tick) {
  return "[Run]\r\nLastItem=stubs:run-round\r\nLastStatus=Splitting stub " + std::to_string(tick) +
         "\r\nDetail=- Total stubs: 10000 | batch\r\nCurrentRound=3\r\nCurrentFrontier=12\r\nProcessedStubs=" +
         std::to_string(tick) + "\r\nLastStubId=S" + std::to_string(tick) + "\r\nLastStubName=Parse\r\n";
}

void BM_PipelinePollTick(benchmark::State& state) {
  bench::BenchOpenProject project({"10_Definition"});
  const std::string child = project.Workspace() + "/../child.sh";
  WriteTextFile(child, "#!/bin/sh\nsleep 120\n");
  chmod(child.c_str(), 0755);
  SetPipelineExecutable(child);
  double early_ms = 0;
  double late_ms = 0;
  double read_ms = 0;
  int lines = 0;
  for (auto _ : state) {
    bench::WithShownDialog(*g_session, [] { ShowPipelineWindow(); }, [&](QtDialogHost& host) {
      host.StopTimer(kPipeTimerId);  // the benchmark ticks by hand
      PollBackgroundRun(host);
      const std::string manifest = CurrentPipelineRun().ManifestPath;
      for (int tick = 1; tick <= kTicks; ++tick) {
        bench::WriteBenchFile(manifest, Manifest(tick));
        const auto start = Clock::now();
        PollBackgroundRun(host);
        const double ms = Milliseconds(start);
        if (tick <= kWindow) early_ms += ms;
        if (tick > kTicks - kWindow) late_ms += ms;
      }
      const auto start = Clock::now();
      for (int i = 0; i < kWindow; ++i) benchmark::DoNotOptimize(ReadTextFile(manifest));
      read_ms = Milliseconds(start);
      lines = host.ItemCount(kPipeLogId);
      ClosePipelineWindow(&host);
    });
  }
  // Cancel's path ends the child's group; closing the window would leave it running unwatched.
  if (CurrentPipelineRun().Child.Running()) CurrentPipelineRun().Child.TerminateGroup(1000);
  SetPipelineExecutable("");
  state.counters["early_ms"] = early_ms / kWindow;
  state.counters["late_ms"] = late_ms / kWindow;
  state.counters["late_x_read"] = read_ms > 0 ? late_ms / read_ms : 0;
  state.counters["log_lines"] = lines;
}
BENCHMARK(BM_PipelinePollTick)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmaris::bench::RunOffscreenBenchmarks(argc, argv, g_session); }
