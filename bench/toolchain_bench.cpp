// The tool chain's share of a whole run and the work behind it, so the next change that adds compiles, program runs
// or sandbox starts shows it:
// - BM_ReadmeRun: the README's offline run (what scripts/run.sh runs without arguments: `velmaris --run
//   acceptance:a2z --target-spec fixtures/offline/TargetScope.manifest.cfg --use-test-providers --max-iterations N`,
//   N the manifest's OfflineMaxIterations) in a fresh application root holding a copy of the fixture.
// - BM_LiveRehearsal: the live rehearsal's path, `velmaris --run acceptance:a2z --primary-language MinGW64` with
//   every stage routed to LM Studio's route, pointed at the scripted model endpoint of the tests (it answers at
//   once), in a fresh application root.
// Each runs once (a new root: a new prefix and Wine server, as a user's first run) and reports `seconds` (wall time),
// `toolchain_s` (the time of velmaris's child processes the run records), `compiles` (translation units compiled),
// `cache_hits` (units taken from the object cache), `wine_runs` (programs run under Wine), `wine_sessions` (Wine
// servers started), `sandbox_starts` (bubblewrap processes of every kind: the kept sandboxes of builds, single
// compiles, Wine sessions, probes; programs and the compiles of a build join a sandbox instead) and `gcc_runs`
// (compiler processes: compiles and links).
// The compiles, cache hits, program runs and compiler runs come from the run's own count file
// (VELMARIS_WORK_COUNTS); the others from a bwrap stand-in that notes each start and then runs /usr/bin/bwrap. Where the host cannot make the sandbox, or MinGW or
// Wine is missing, the benchmarks stop with the reason. Run from the build folder: build/bench/toolchain_bench.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/confinement/exe_runner.h"
#include "platform/process.h"
#include "platform/confinement/sandbox.h"
#include "platform/work_counts.h"
#include "support/key_value_text.h"
#include "live_rehearsal.h"
#include "toolchain_host.h"
#include "support/scripted_model.h"

namespace {

namespace fs = std::filesystem;
using velmaris::ChildProcess;
using velmaris::DrainResult;
using velmaris::FileText;
using velmaris::KeyValueIn;
using velmaris::bench::ReadmeRunHostProblem;
using velmaris::bench::kOfflineManifest;
using velmaris::bench::ScratchFolder;
using velmaris::bench::ToolchainHostProblem;

constexpr int kRunTimeoutMs = 900000;
constexpr char kFieldSeparator = '\x1f';



/// The bwrap stand-in: notes its arguments (one line, fields split by the unit separator) in `log`, then runs bwrap.
fs::path WriteCountingBwrap(const fs::path& folder, const fs::path& log) {
  const fs::path script = folder / "counting-bwrap";
  std::ofstream(script) << "#!/bin/sh\nline=$(printf '%s\\037' \"$@\")\nprintf '%s\\n' \"$line\" >> '"
                        << log.string() << "'\nexec " << velmaris::SandboxProgram() << " \"$@\"\n";
  ::chmod(script.c_str(), 0755);
  return script;
}

struct Counts {
  int compiles = 0;
  int cacheHits = 0;
  int wineRuns = 0;
  int wineSessions = 0;
  int sandboxStarts = 0;
  int gccRuns = 0;
};


/// The counts of one run: its count file and the stand-in's notes.
Counts ReadCounts(const fs::path& countFile, const fs::path& bwrapLog) {
  Counts counts;
  std::istringstream work(FileText(countFile));
  std::string what;
  int count = 0;
  while (work >> what >> count) {
    if (what == "compile") counts.compiles += count;
    if (what == "cache-hit") counts.cacheHits += count;
    if (what == "wine-run") counts.wineRuns += count;
    if (what == "gcc-run") counts.gccRuns += count;
  }
  std::istringstream starts(FileText(bwrapLog));
  for (std::string line; std::getline(starts, line);) {
    ++counts.sandboxStarts;
    std::vector<std::string> words;
    std::istringstream fields(line);
    for (std::string word; std::getline(fields, word, kFieldSeparator);) words.push_back(word);
    // The confined command follows the first "--".
    size_t at = 0;
    while (at < words.size() && words[at] != "--") ++at;
    if (at + 1 >= words.size()) continue;
    const std::string& command = words[at + 1];
    const std::vector<std::string> args(words.begin() + static_cast<std::ptrdiff_t>(at) + 2, words.end());
    const bool started = std::find(args.begin(), args.end(), "-p") != args.end();
    if (command.ends_with("wineserver") && started) ++counts.wineSessions;
  }
  return counts;
}

struct Run {
  double seconds = -1;
  double toolchainSeconds = 0;
  Counts counts;
  std::string failure;
};

/// Runs velmaris with `arguments` in the application root `root` (its working folder too), with `extra`
/// environment entries, through the counting bwrap; the time, the recorded tool-chain time and the counts.
Run RunVelmaris(const fs::path& root, const std::vector<std::string>& arguments,
                const std::vector<std::string>& extra) {
  Run run;
  const fs::path records = root / "bench-records";
  fs::create_directories(records);
  const fs::path timing = records / "timing.cfg";
  const fs::path countFile = records / "work-counts.txt";
  const fs::path bwrapLog = records / "bwrap-starts.txt";
  const fs::path bwrap = WriteCountingBwrap(records, bwrapLog);
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    bool dropped = false;
    for (const char* name : {"VELMARIS_APP_ROOT=", "VELMARIS_TIMING_FILE=", "VELMARIS_BWRAP=", "VELMARIS_WORK_COUNTS=",
                             "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "AGNES_API_KEY="}) {
      dropped = dropped || text.rfind(name, 0) == 0;
    }
    if (!dropped) environment.push_back(text);
  }
  environment.push_back("VELMARIS_APP_ROOT=" + root.string());
  environment.push_back("VELMARIS_TIMING_FILE=" + timing.string());
  environment.push_back("VELMARIS_BWRAP=" + bwrap.string());
  environment.push_back(std::string(velmaris::kWorkCountsVariable) + "=" + countFile.string());
  environment.insert(environment.end(), extra.begin(), extra.end());
  const std::string program = (fs::path(velmaris::ExecutableFolder()).parent_path() / "velmaris").string();
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto start = std::chrono::steady_clock::now();
  ChildProcess child;
  std::string error;
  if (!child.Start(argv, root.string(), error, &environment)) {
    run.failure = "velmaris did not start: " + error;
    return run;
  }
  child.CloseStdin();
  const DrainResult result = child.Drain(kRunTimeoutMs, 100, nullptr);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result.exitCode != 0) {
    const size_t last = result.err.find_last_of('\n', result.err.size() > 1 ? result.err.size() - 2 : 0);
    run.failure = "the run ended with exit code " + std::to_string(result.exitCode) + ": " +
                  result.err.substr(last == std::string::npos ? 0 : last + 1);
    return run;
  }
  run.seconds = seconds;
  run.toolchainSeconds = std::strtod(KeyValueIn(FileText(timing), "ToolchainSeconds").c_str(), nullptr);
  run.counts = ReadCounts(countFile, bwrapLog);
  // With TOOLCHAIN_BENCH_KEEP naming a folder, the run's notes stay there for a closer look.
  if (const std::string keep = velmaris::EnvironmentValue("TOOLCHAIN_BENCH_KEEP"); !keep.empty()) {
    std::error_code ignored;
    fs::copy(records, fs::path(keep) / root.filename(), fs::copy_options::recursive, ignored);
  }
  return run;
}

void Report(benchmark::State& state, const Run& run) {
  state.counters["seconds"] = run.seconds;
  state.counters["toolchain_s"] = run.toolchainSeconds;
  state.counters["compiles"] = run.counts.compiles;
  state.counters["cache_hits"] = run.counts.cacheHits;
  state.counters["wine_runs"] = run.counts.wineRuns;
  state.counters["wine_sessions"] = run.counts.wineSessions;
  state.counters["sandbox_starts"] = run.counts.sandboxStarts;
  state.counters["gcc_runs"] = run.counts.gccRuns;
}

void BM_ReadmeRun(benchmark::State& state) {
  fs::path repository;
  if (const std::string problem = ReadmeRunHostProblem(repository); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const ScratchFolder scratch("velmaris-toolchain-bench-readme");
  const fs::path root = scratch.path() / "root";
  fs::create_directories(root / "fixtures");
  fs::copy(repository / "fixtures" / "offline", root / "fixtures" / "offline", fs::copy_options::recursive);
  const std::string iterations = KeyValueIn(FileText(repository / kOfflineManifest), "OfflineMaxIterations");
  Run run;
  for (auto _ : state) {
    run = RunVelmaris(root, {"--run", "acceptance:a2z", "--target-spec", kOfflineManifest, "--use-test-providers",
                             "--max-iterations", iterations.empty() ? "40" : iterations, "--run-id", "offline_a2z"},
                      {});
  }
  if (!run.failure.empty()) {
    state.SkipWithError(run.failure.c_str());
    return;
  }
  Report(state, run);
}
BENCHMARK(BM_ReadmeRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LiveRehearsal(benchmark::State& state) {
  if (const std::string problem = ToolchainHostProblem(); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const ScratchFolder scratch("velmaris-toolchain-bench-live");
  const fs::path root = scratch.path() / "approot";
  velmaris::testing_support::ScriptedModelEndpoint endpoint;
  velmaris::bench::WriteLiveRehearsalSettings(root, endpoint);
  Run run;
  for (auto _ : state) {
    run = RunVelmaris(root, {"--run", "acceptance:a2z", "--primary-language", "MinGW64", "--max-iterations", "100",
                             "--run-id", "live64"},
                      {"VL_INTERNAL_LOGGING=yes", "XDG_CONFIG_HOME=" + (scratch.path() / "xdg-config").string()});
  }
  if (!run.failure.empty()) {
    state.SkipWithError(run.failure.c_str());
    return;
  }
  Report(state, run);
  state.counters["endpoint_s"] = endpoint.AnsweringSeconds();
}
BENCHMARK(BM_LiveRehearsal)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
