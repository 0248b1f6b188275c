// The whole process: `velmaris --help` started from its own executable folder, start to exit.
// Run it from the build folder: build/bench/cli_startup_bench.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

std::string PrepareSandbox() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/velmaris-startup-bench";
  velmaris::RemoveFolderRecursive(folder);
  velmaris::CreateFolder(folder);
  const std::string exe = folder + "/velmaris";
  velmaris::CopyFileBytes(velmaris::JoinPath(velmaris::ParentFolder(velmaris::ExecutableFolder()), "velmaris"), exe);
  ::chmod(exe.c_str(), 0755);
  return folder;
}

void BM_VelmarisHelp(benchmark::State& state) {
  const std::string folder = PrepareSandbox();
  const std::vector<std::string> argv{folder + "/velmaris", "--help"};
  for (auto _ : state) {
    velmaris::ChildProcess child;
    std::string error;
    if (!child.Start(argv, folder, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    child.CloseStdin();
    const velmaris::DrainResult result = child.Drain(10000, 100, nullptr);
    if (result.exitCode != 0) {
      state.SkipWithError("velmaris --help did not exit with 0");
      break;
    }
  }
  velmaris::RemoveFolderRecursive(folder);
}
BENCHMARK(BM_VelmarisHelp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
