// What the sandbox of generated programs costs, as ratios to running them unconfined (RunUnconfined=1, the way they
// ran before the sandbox), both measured in the same run and alternating, so a machine that slows down or speeds up
// meanwhile weighs on both sides alike:
// - BM_ReadmeRun: the README's offline run, what scripts/run.sh runs without arguments (`velmaris --run
//   acceptance:a2z --target-spec fixtures/offline/TargetScope.manifest.cfg --use-test-providers --max-iterations N`,
//   N the manifest's OfflineMaxIterations), each run in a fresh application root holding a copy of the fixture. Its
//   completion builds the targets with MinGW and runs the programs under Wine: both go through the sandbox unless
//   unconfined. Every run is that of a new root (a new prefix and Wine server), as the README's is, so no run is a
//   warm-up left out. Counters: `sandboxed_s` and `unconfined_s` (mean wall time of one run), `ratio` (sandboxed /
//   unconfined; the bound is 1.1, judged on a quiet machine) and the same for the tool-chain time the run records
//   (`toolchain_ratio`). Both roots start with a settings file that holds only that one setting.
// - BM_ProgramRun: one small MinGW program run through the exe runner, sandboxed and unconfined, each mode with a
//   runner folder of its own. `cold_*`: the first run of a fresh runner folder (prefix copy, server start, session
//   boot); `warm_*`: later runs against the warm server. The cold figures count as much as the warm ones.
// The unconfined runs are given a sandbox program that does not exist, so a run that still tried the sandbox fails
// instead of being measured on the wrong side. Where the host cannot make the sandbox, or MinGW or Wine is missing,
// the benchmarks stop with the reason. Run from the build folder: build/bench/sandbox_bench.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/confinement/exe_runner.h"
#include "platform/process.h"
#include "platform/confinement/sandbox.h"
#include "support/key_value_text.h"
#include "readme_run.h"
#include "toolchain_host.h"

namespace {

namespace fs = std::filesystem;
using velmaris::ChildProcess;
using velmaris::DrainResult;
using velmaris::bench::ReadmeRunHostProblem;
using velmaris::bench::kMinGw64;
using velmaris::bench::ReadmeRun;
using velmaris::bench::RunReadme;
using velmaris::bench::ScopedVariable;
using velmaris::bench::ScratchFolder;
using velmaris::bench::ToolchainHostProblem;

constexpr const char* kNoSandboxProgram = "/nonexistent/bwrap";
constexpr const char* kProgram =
    "#include <stdio.h>\n"
    "int main(void) {\n"
    "  FILE* f = fopen(\"hello.txt\", \"w\");\n"
    "  if (f == NULL) return 2;\n"
    "  fputs(\"written\\n\", f);\n"
    "  fclose(f);\n"
    "  puts(\"HELLO\");\n"
    "  return 0;\n"
    "}\n";


// ---- the README run ----

/// One README run in a fresh application root below `scratch`, sandboxed or unconfined.
ReadmeRun RunReadmeSide(const fs::path& repository, const fs::path& scratch, bool unconfined, int number) {
  const fs::path root = scratch / ((unconfined ? "unconfined_" : "sandboxed_") + std::to_string(number));
  // Both roots start with the same settings file, which differs in the one setting.
  return RunReadme(repository, root, std::string("[Sandbox]\r\nRunUnconfined=") + (unconfined ? "1" : "0") + "\r\n",
                   {{"VELMARIS_BWRAP", unconfined ? kNoSandboxProgram : velmaris::SandboxProgram()}},
                   unconfined ? "an unconfined" : "a sandboxed");
}

void BM_ReadmeRun(benchmark::State& state) {
  fs::path repository;
  if (const std::string problem = ReadmeRunHostProblem(repository); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const ScratchFolder scratch("velmaris-sandbox-bench-readme");
  double sandboxed = 0, unconfined = 0, sandboxedTools = 0, unconfinedTools = 0;
  int pairs = 0;
  for (auto _ : state) {
    // The side that goes first changes from pair to pair.
    ReadmeRun runs[2];
    for (int side = 0; side < 2; ++side) {
      const bool open = (side == 0) == (pairs % 2 == 1);
      runs[open ? 1 : 0] = RunReadmeSide(repository, scratch.path(), open, pairs);
    }
    const std::string failure = runs[0].failure.empty() ? runs[1].failure : runs[0].failure;
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    sandboxed += runs[0].seconds;
    unconfined += runs[1].seconds;
    sandboxedTools += runs[0].toolchainSeconds;
    unconfinedTools += runs[1].toolchainSeconds;
    ++pairs;
  }
  if (pairs == 0) return;
  state.counters["sandboxed_s"] = sandboxed / pairs;
  state.counters["unconfined_s"] = unconfined / pairs;
  state.counters["ratio"] = sandboxed / unconfined;
  state.counters["toolchain_ratio"] = unconfinedTools > 0 ? sandboxedTools / unconfinedTools : 0;
}
BENCHMARK(BM_ReadmeRun)->Iterations(4)->Unit(benchmark::kSecond)->UseRealTime();

// ---- one program through the exe runner ----

/// One mode's runner: its own runner and working folders, so each mode keeps a server of its own warm.
struct Mode {
  bool unconfined;
  fs::path runnerFolder;
  fs::path workFolder;
};

/// Runs the program once in `mode`; the wall time in milliseconds, or -1 with `failure`.
double RunProgramMs(const Mode& mode, velmaris::ExeRunner& runner, const std::string& exe, std::string& failure) {
  std::optional<ScopedVariable> allowed;
  std::optional<ScopedVariable> noSandbox;
  if (mode.unconfined) {
    allowed.emplace(velmaris::kUnconfinedRunsVariable, "1");
    noSandbox.emplace("VELMARIS_BWRAP", kNoSandboxProgram);
  }
  velmaris::ExeRunResult result;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  const bool ran = runner.Run(exe, {}, mode.workFolder.string(), 60000, result, error);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const bool notice = result.err.find(velmaris::UnconfinedRunNotice()) != std::string::npos;
  if (!ran || result.exitCode != 0 || result.out.find("HELLO") == std::string::npos || notice != mode.unconfined ||
      !fs::exists(mode.workFolder / "hello.txt")) {
    failure = std::string(mode.unconfined ? "the unconfined" : "the sandboxed") + " program run failed: " + error +
              result.failure + " (exit code " + std::to_string(result.exitCode) + ") " + result.err;
    return -1;
  }
  fs::remove(mode.workFolder / "hello.txt");
  return ms;
}

bool BuildProgram(const fs::path& folder, std::string& failure) {
  std::ofstream(folder / "hello.c") << kProgram;
  ChildProcess gcc;
  std::string error;
  if (!gcc.Start({kMinGw64, "hello.c", "-o", "hello.exe"}, folder.string(), error)) {
    failure = "MinGW did not start: " + error;
    return false;
  }
  gcc.CloseStdin();
  const DrainResult result = gcc.Drain(120000, 100, nullptr);
  if (result.exitCode != 0) failure = "MinGW could not build the program: " + result.err;
  return result.exitCode == 0;
}

void BM_ProgramRun(benchmark::State& state) {
  if (const std::string problem = ToolchainHostProblem(); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const ScratchFolder scratch("velmaris-sandbox-bench-program");
  std::string failure;
  fs::create_directories(scratch.path() / "bin");
  if (!BuildProgram(scratch.path() / "bin", failure)) {
    state.SkipWithError(failure.c_str());
    return;
  }
  const std::string exe = (scratch.path() / "bin" / "hello.exe").string();
  // The per-user prefix every runner folder copies is made once per user; a first use ever does it here, unmeasured.
  const std::string warmUp = (scratch.path() / "warm_up").string();
  if (!velmaris::PrepareExeRunner(warmUp, failure)) {
    state.SkipWithError(failure.c_str());
    return;
  }
  velmaris::EndExeRunnerServers(warmUp);
  fs::remove_all(warmUp);
  Mode modes[2] = {{false, scratch.path() / "sandboxed" / "runner", scratch.path() / "sandboxed" / "work"},
                   {true, scratch.path() / "unconfined" / "runner", scratch.path() / "unconfined" / "work"}};
  for (const Mode& mode : modes) fs::create_directories(mode.workFolder);
  velmaris::ExeRunner sandboxedRunner(modes[0].runnerFolder.string());
  velmaris::ExeRunner unconfinedRunner(modes[1].runnerFolder.string());
  velmaris::ExeRunner* runners[2] = {&sandboxedRunner, &unconfinedRunner};
  const auto endServers = [&modes] {
    for (const Mode& mode : modes) velmaris::EndExeRunnerServers(mode.runnerFolder.string());
  };

  // The first run of each fresh runner folder: the prefix is copied, the server started and the session booted.
  double cold[2] = {0, 0};
  for (int side = 0; side < 2 && failure.empty(); ++side) {
    cold[side] = RunProgramMs(modes[side], *runners[side], exe, failure);
  }
  if (!failure.empty()) {
    endServers();
    state.SkipWithError(failure.c_str());
    return;
  }
  double warm[2] = {0, 0};
  int pairs = 0;
  for (auto _ : state) {
    for (int n = 0; n < 2 && failure.empty(); ++n) {
      const int side = (n + pairs) % 2;  // the side that goes first changes from pair to pair
      warm[side] += RunProgramMs(modes[side], *runners[side], exe, failure);
    }
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    ++pairs;
  }
  endServers();
  if (!failure.empty() || pairs == 0) return;
  state.counters["cold_sandboxed_ms"] = cold[0];
  state.counters["cold_unconfined_ms"] = cold[1];
  state.counters["cold_ratio"] = cold[0] / cold[1];
  state.counters["warm_sandboxed_ms"] = warm[0] / pairs;
  state.counters["warm_unconfined_ms"] = warm[1] / pairs;
  state.counters["warm_ratio"] = warm[0] / warm[1];
}
BENCHMARK(BM_ProgramRun)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
