// What the guards of a Wine session cost (a program's own /dev/shm and IPC namespace, the session's processes and
// threads taken before and after each program, the processes the session started for a program put under its
// limits, the session watch that boots each session), each figure
// a ratio to the same work with the guards off (VELMARIS_SESSION_GUARDS=off), both sides measured in the same run,
// alternating, the side that goes first changing from pair to pair:
// - BM_ReadmeRunGuards: the README's offline run (scripts/run.sh without arguments) in a fresh application root each
//   time, four pairs. Counters: `guarded_s`, `unguarded_s` (mean wall time of one run) and `ratio` (the bound is
//   1.05).
// - BM_ProgramRunGuards: one small MinGW program through the exe runner against its warm session, 40 pairs, each
//   side with a runner folder of its own: `guarded_ms`, `unguarded_ms` and `ratio`.
// Where the host cannot make the sandbox, or MinGW or Wine is missing, the benchmarks stop with the reason. Run from
// the build folder: build/bench/session_guards_bench.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/confinement/exe_runner.h"
#include "platform/process.h"
#include "readme_run.h"
#include "toolchain_host.h"

namespace {

namespace fs = std::filesystem;
using velmaris::bench::ReadmeRunHostProblem;
using velmaris::bench::kMinGw64;
using velmaris::bench::ReadmeRun;
using velmaris::bench::RunReadme;
using velmaris::bench::ScopedVariable;
using velmaris::bench::ScratchFolder;
using velmaris::bench::ToolchainHostProblem;

/// The environment entries of a side: the guards off for the unguarded one.
std::vector<std::pair<const char*, std::string>> SideVariables(bool guarded) {
  if (guarded) return {};
  return {{velmaris::kSessionGuardsVariable, "off"}};
}

void BM_ReadmeRunGuards(benchmark::State& state) {
  fs::path repository;
  if (const std::string problem = ReadmeRunHostProblem(repository); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const ScratchFolder scratch("velmaris-guards-bench-readme");
  double seconds[2] = {0, 0};  // guarded, unguarded
  int pairs = 0;
  for (auto _ : state) {
    ReadmeRun runs[2];
    for (int n = 0; n < 2; ++n) {
      const int side = (n + pairs) % 2;  // the side that goes first changes from pair to pair
      runs[side] = RunReadme(repository, scratch.path() / ((side == 0 ? "guarded_" : "unguarded_") + std::to_string(pairs)),
                             "", SideVariables(side == 0), side == 0 ? "a guarded" : "an unguarded");
    }
    const std::string failure = runs[0].failure.empty() ? runs[1].failure : runs[0].failure;
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    seconds[0] += runs[0].seconds;
    seconds[1] += runs[1].seconds;
    ++pairs;
  }
  if (pairs == 0) return;
  state.counters["guarded_s"] = seconds[0] / pairs;
  state.counters["unguarded_s"] = seconds[1] / pairs;
  state.counters["ratio"] = seconds[0] / seconds[1];
}
BENCHMARK(BM_ReadmeRunGuards)->Iterations(4)->Unit(benchmark::kSecond)->UseRealTime();

constexpr const char* kProgram =
    "#include <stdio.h>\n"
    "int main(void) { puts(\"HELLO\"); return 0; }\n";

/// Runs the program once on one side; the wall time in milliseconds, or -1 with `failure`.
double RunProgramMs(bool guarded, velmaris::ExeRunner& runner, const std::string& exe, const fs::path& work,
                    std::string& failure) {
  std::optional<ScopedVariable> off;
  if (!guarded) off.emplace(velmaris::kSessionGuardsVariable, "off");
  velmaris::ExeRunResult result;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  const bool ran = runner.Run(exe, {}, work.string(), 60000, result, error);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!ran || result.exitCode != 0 || result.out.find("HELLO") == std::string::npos) {
    failure = "the program run failed: " + error + result.failure + " " + result.err;
    return -1;
  }
  return ms;
}

void BM_ProgramRunGuards(benchmark::State& state) {
  if (const std::string problem = ToolchainHostProblem(); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const ScratchFolder scratch("velmaris-guards-bench-program");
  fs::create_directories(scratch.path() / "bin");
  std::ofstream(scratch.path() / "bin" / "hello.c") << kProgram;
  velmaris::ChildProcess gcc;
  std::string failure;
  if (!gcc.Start({kMinGw64, "hello.c", "-o", "hello.exe"}, (scratch.path() / "bin").string(), failure)) {
    state.SkipWithError(failure.c_str());
    return;
  }
  gcc.CloseStdin();
  if (gcc.Drain(120000, 100, nullptr).exitCode != 0) {
    state.SkipWithError("MinGW could not build the program");
    return;
  }
  const std::string exe = (scratch.path() / "bin" / "hello.exe").string();
  const fs::path work[2] = {scratch.path() / "guarded" / "work", scratch.path() / "unguarded" / "work"};
  velmaris::ExeRunner runners[2] = {velmaris::ExeRunner((scratch.path() / "guarded" / "runner").string()),
                                    velmaris::ExeRunner((scratch.path() / "unguarded" / "runner").string())};
  for (int side = 0; side < 2 && failure.empty(); ++side) {
    fs::create_directories(work[side]);
    RunProgramMs(side == 0, runners[side], exe, work[side], failure);  // the session's start, unmeasured
  }
  double ms[2] = {0, 0};
  int pairs = 0;
  for (auto _ : state) {
    for (int n = 0; n < 2 && failure.empty(); ++n) {
      const int side = (n + pairs) % 2;
      ms[side] += RunProgramMs(side == 0, runners[side], exe, work[side], failure);
    }
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    ++pairs;
  }
  for (int side = 0; side < 2; ++side) velmaris::EndExeRunnerServers(runners[side].folder());
  if (!failure.empty() || pairs == 0) return;
  state.counters["guarded_ms"] = ms[0] / pairs;
  state.counters["unguarded_ms"] = ms[1] / pairs;
  state.counters["ratio"] = ms[0] / ms[1];
}
BENCHMARK(BM_ProgramRunGuards)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
