// Cost of starting and reaping a trivial child: the platform child with drained pipes, the whole
// RunCommandCapture with its three files, and std::system as a reference point.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "foundation/process_runner.h"

namespace {

// The folder is made on the first call and its path kept for the process, so repeated benchmark
// runs share it.
std::string ScratchFolder() {
  static std::string folder = [] {
    char pattern[] = "/tmp/velmaris-bench-XXXXXX";
    // mkdtemp fills in the X's in place and returns a pointer into this local array, hence a
    // writable array and the copy into a string before the lambda returns.
    const char* made = ::mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

void BM_ChildProcessStartAndReap(benchmark::State& state) {
  for (auto _ : state) {
    // Declared inside the loop, so each iteration also times the child's construction and
    // destruction.
    velmaris::ChildProcess child;
    std::string error;
    if (!child.Start({"/bin/true"}, "", error)) state.SkipWithError(error.c_str());
    child.CloseStdin();
    velmaris::DrainResult r = child.Drain(10000, 0, nullptr);
    benchmark::DoNotOptimize(r.exitCode);
  }
}
BENCHMARK(BM_ChildProcessStartAndReap)->Unit(benchmark::kMillisecond);

void BM_RunCommandCaptureTrivial(benchmark::State& state) {
  // Fetched before the loop to keep mkdtemp out of the timing; every iteration then names the same
  // three files.
  const std::string folder = ScratchFolder();
  for (auto _ : state) {
    int code = 0;
    std::string error;
    bool ok = velmaris::RunCommandCapture(folder, "/bin/true", folder + "/out.txt", folder + "/err.txt",
                                          folder + "/code.txt", code, error, 10000);
    if (!ok) state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_RunCommandCaptureTrivial)->Unit(benchmark::kMillisecond);

void BM_StdSystemReference(benchmark::State& state) {
  // std::system goes through a shell, so this figure includes the shell's start.
  for (auto _ : state) benchmark::DoNotOptimize(std::system("/bin/true"));
}
BENCHMARK(BM_StdSystemReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
