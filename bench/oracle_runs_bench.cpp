// What making the runs of one check at once gains, and the whole live run against the README's offline run, each a
// ratio of two sides measured in the same run, alternating, every measurement in a fresh process (a cold first call
// counts as much as any other):
// - BM_OneJudgement: the live rehearsal's path (`velmaris --run acceptance:a2z --primary-language MinGW64` against
//   the tests' scripted model endpoint) run once in a fresh application root; then its program judged by the native
//   oracle as the readiness run judges it (the whole program, S000001), in a child of this program each time
//   (`--judge`), with the runs made at once (as many as there are processors) and one after another
//   (VELMARIS_ORACLE_RUNS_AT_ONCE=1), kJudgementPairs pairs. `at_once_s` and `one_by_one_s` (the means), `ratio` (at
//   once over one after another; the aim is 0.35 or less), `load` (the one-minute load average when it began).
// - BM_LiveAgainstReadme: the README's offline run (readme_run.h) and the live rehearsal's run, each in a fresh
//   application root, kRunPairs pairs: `live_s`, `readme_s` (the means), `ratio` (live over README; the aim is 2.0
//   or less), `load`.
// Where the host cannot make the sandbox, or MinGW or Wine is missing, the benchmarks stop with the reason. Run from
// the build folder: build/bench/oracle_runs_bench.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "completion/native_c_oracle.h"
#include "foundation/app_settings.h"
#include "foundation/project_state.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "live_rehearsal.h"
#include "readme_run.h"
#include "support/key_value_text.h"
#include "support/scripted_model.h"
#include "toolchain_host.h"

namespace {

namespace fs = std::filesystem;
using velmaris::ChildProcess;
using velmaris::DrainResult;
using velmaris::bench::ReadmeRunHostProblem;
using velmaris::bench::ScratchFolder;
using velmaris::bench::ToolchainHostProblem;

constexpr int kJudgementPairs = 3;
constexpr int kRunPairs = 1;
constexpr int kChildTimeoutMs = 900000;

double LoadAverage() {
  std::ifstream loadavg("/proc/loadavg");
  double load = -1;
  loadavg >> load;
  return load;
}

/// The build folder: velmaris and velmaris-probe are there, this program one folder below.
fs::path BuildFolder() { return fs::path(velmaris::ExecutableFolder()).parent_path(); }

/// The environment of a child: this one's without the entries `without` starts, then `extra`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& without,
                                          const std::vector<std::string>& extra) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    bool dropped = false;
    for (const std::string& name : without) dropped = dropped || text.rfind(name, 0) == 0;
    if (!dropped) environment.push_back(text);
  }
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

struct Timed {
  double seconds = -1;
  std::string output;
  std::string failure;
};

/// Runs `argv` in `folder` with `environment` and times it; a failure when it does not end with 0.
Timed RunTimed(const std::vector<std::string>& argv, const fs::path& folder,
               const std::vector<std::string>& environment) {
  Timed timed;
  const auto start = std::chrono::steady_clock::now();
  ChildProcess child;
  std::string error;
  if (!child.Start(argv, folder.string(), error, &environment)) {
    timed.failure = argv.front() + " did not start: " + error;
    return timed;
  }
  child.CloseStdin();
  const DrainResult result = child.Drain(kChildTimeoutMs, 100, nullptr);
  timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timed.output = result.out;
  if (result.exitCode != 0) {
    timed.failure = argv.front() + " ended with exit code " + std::to_string(result.exitCode) + ": " +
                    result.out.substr(result.out.size() > 400 ? result.out.size() - 400 : 0) +
                    result.err.substr(result.err.size() > 400 ? result.err.size() - 400 : 0);
  }
  return timed;
}

/// The live rehearsal's run in the fresh root `root` (its settings written for a scripted endpoint of its own).
Timed RunLive(const fs::path& root, const fs::path& scratch) {
  velmaris::testing_support::ScriptedModelEndpoint endpoint;
  velmaris::bench::WriteLiveRehearsalSettings(root, endpoint);
  return RunTimed({(BuildFolder() / "velmaris").string(), "--run", "acceptance:a2z", "--primary-language", "MinGW64",
                   "--max-iterations", "100", "--run-id", "live64"},
                  root,
                  ChildEnvironment({"VELMARIS_APP_ROOT=", "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
                                    "AGNES_API_KEY=", "VELMARIS_ORACLE_RUNS_AT_ONCE="},
                                   {"VELMARIS_APP_ROOT=" + root.string(), "VL_INTERNAL_LOGGING=yes",
                                    "XDG_CONFIG_HOME=" + (scratch / "xdg-config").string()}));
}

/// The project folder (the one holding 00_Project_State.cfg) whose program the live run built under `root`.
fs::path LiveProject(const fs::path& root) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (error) break;
    if (it->path().filename() == "main64.exe" && it->path().parent_path().filename() == "Build" &&
        fs::exists(it->path().parent_path().parent_path() / "00_Project_State.cfg")) {
      return it->path().parent_path().parent_path();
    }
  }
  return {};
}

/// The child's side: opens the project and judges its program once, printing the seconds it took.
int Judge(const std::string& project) {
  velmaris::OverrideExecutableFolder(BuildFolder().string());
  velmaris::LoadAppConfig();
  std::string message;
  if (!velmaris::OpenProjectFolder(project, message)) {
    std::cout << "The project " << project << " cannot be opened: " << message << "\n";
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const bool passed = velmaris::WriteNativeCOracle("S000001", true, message);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!passed) {
    std::cout << "The judgement failed: " << message << "\n";
    return 1;
  }
  std::cout << seconds << "\n";
  return 0;
}

void BM_OneJudgement(benchmark::State& state) {
  if (const std::string problem = ToolchainHostProblem(); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const double load = LoadAverage();
  const ScratchFolder scratch("velmaris-oracle-runs-bench-judgement");
  const fs::path root = scratch.path() / "approot";
  if (const Timed live = RunLive(root, scratch.path()); !live.failure.empty()) {
    state.SkipWithError(("The live run failed: " + live.failure).c_str());
    return;
  }
  const fs::path project = LiveProject(root);
  if (project.empty()) {
    state.SkipWithError("The live run left no built program.");
    return;
  }
  double sides[2] = {0, 0};  // at once, one after another
  for (auto _ : state) {
    for (int pair = 0; pair < kJudgementPairs; ++pair) {
      for (const int side : {0, 1}) {
        const Timed judged = RunTimed(
            {velmaris::ExecutablePath(), "--judge", project.string()}, root,
            ChildEnvironment({"VELMARIS_APP_ROOT=", "VELMARIS_ORACLE_RUNS_AT_ONCE="},
                             {"VELMARIS_APP_ROOT=" + root.string(),
                              std::string(velmaris::kOracleRunsAtOnceVariable) + "=" + (side == 0 ? "" : "1")}));
        if (!judged.failure.empty()) {
          state.SkipWithError(judged.failure.c_str());
          return;
        }
        sides[side] += std::strtod(judged.output.c_str(), nullptr);
      }
    }
  }
  state.counters["at_once_s"] = sides[0] / kJudgementPairs;
  state.counters["one_by_one_s"] = sides[1] / kJudgementPairs;
  state.counters["ratio"] = sides[0] / sides[1];
  state.counters["load"] = load;
}
BENCHMARK(BM_OneJudgement)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LiveAgainstReadme(benchmark::State& state) {
  fs::path repository;
  std::string problem = ToolchainHostProblem();
  if (problem.empty()) problem = ReadmeRunHostProblem(repository);
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const double load = LoadAverage();
  double live = 0;
  double readme = 0;
  for (auto _ : state) {
    for (int pair = 0; pair < kRunPairs; ++pair) {
      const ScratchFolder scratch("velmaris-oracle-runs-bench-pair");
      const velmaris::bench::ReadmeRun offline =
          velmaris::bench::RunReadme(repository, scratch.path() / "readme", "", {}, "README");
      if (!offline.failure.empty()) {
        state.SkipWithError(offline.failure.c_str());
        return;
      }
      readme += offline.seconds;
      const Timed whole = RunLive(scratch.path() / "live", scratch.path());
      if (!whole.failure.empty()) {
        state.SkipWithError(("The live run failed: " + whole.failure).c_str());
        return;
      }
      live += whole.seconds;
    }
  }
  state.counters["live_s"] = live / kRunPairs;
  state.counters["readme_s"] = readme / kRunPairs;
  state.counters["ratio"] = live / readme;
  state.counters["load"] = load;
}
BENCHMARK(BM_LiveAgainstReadme)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--judge") return Judge(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
