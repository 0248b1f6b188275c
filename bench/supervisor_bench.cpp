// One supervisor iteration's own work on a frozen project of 50,000 registry rows: the workflow selector's
// milestone tests, registry scans, repairs and the state fingerprint, with the dispatched action answered at once
// (a limit of one iteration). The reference, measured in the same run, is one read of the registry file with a
// walk over its rows. Counters: `seconds` per iteration (goal under 2) and `ratio`, iteration / reference.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/supervisor.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/stub_registry.h"
#include "tree_registry.h"

namespace velmaris {
namespace {

// TreeRegistry turns this into 25,000 coordinators (rows 1 to 25,000) and 25,000 leaves. Row
// 25,000 has a single child, row 50,000, since 50,001 is past the end.
constexpr int kRows = 50000;

void OpenProject() {
  // The folder name is the same in every run, so what an earlier run left is removed first. The
  // tree stays on disk when the benchmark ends.
  const std::string root = (std::filesystem::temp_directory_path() / "velmaris_supervisor_bench").string();
  std::filesystem::remove_all(root);
  // The last argument replaces a value already in the environment, so a root inherited from the
  // shell does not decide where the bench works.
  setenv("VELMARIS_APP_ROOT", root.c_str(), 1);
  const std::string ws = JoinPath(root, "project/.Velmaris");
  const auto write = [&](const char* relative, const char* text) { WriteTextFile(JoinPath(ws, relative), text); };
  write("40_Source/00_PBMAIN.bas", "' root\r\n");
  write("31_ProgramGraph/31_10_Program_Graph_Runtime.cfg", "[ProgramGraph]\r\nGraphFrozen=Yes\r\n");
  write("10_Definition/11_AI_Refined_Description.txt", "Feature: count words\r\n");
  write("10_Definition/12_Approved_Description.txt", "Feature: count words\r\n");
  write("20_Structure/20_Feature_List.txt", "Count words\r\n");
  write("20_Structure/21_Process_Flow.txt", "Read file then count\r\n");
  write("20_Structure/22_Subsystems.txt", "Counter\r\n");
  write("20_Structure/23_Commands.txt", "count <file>\r\n");
  write("20_Structure/24_Languages.txt", "PowerBASIC\r\n");
  write("25_CodeContext/25_00_Project_Code_Context.md", "# context\r\n");
  write("25_CodeContext/Presets/01_Powerbasic/preset.cfg", "[Preset]\r\n");
  write("33_Coverage/33_00_Target_Coverage.csv", "StubID\r\n");
  WriteProjectProfile(ws, "PowerBASIC", "POWERBASIC", "");
  CurrentProject().ProjectFolder = ws;
  CurrentProject().DescriptionApproved = 1;
  CurrentProject().StructureApproved = 1;
  CurrentProject().CodeContextReady = 1;
  CurrentProject().SplitThresholdOverride = 1024;
  CurrentCliRun().UseTestProviders = 1;
  // StubRegistryPath() takes no folder, so this comes after the environment and the project fields
  // are set. The reference below reads the file through the same call.
  WriteTextFile(StubRegistryPath(), TreeRegistry(kRows));
}

// The steady clock never runs backwards, so a change of the system time during `work` cannot give
// a negative or inflated duration.
double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The project is built once, before the timed loop, so all iterations share it and a later one
// sees whatever an earlier one wrote to it.
void BM_SupervisorIteration(benchmark::State& state) {
  OpenProject();
  SupervisorServices services = DefaultSupervisorServices();
  int dispatched = 0;
  // Only this service is replaced; the others stay the default ones. Returning 0 with a message at
  // once keeps the time of a real action out of the measurement.
  services.dispatch = [&](const std::string&, const std::string&, const std::string&, std::string&, std::string& m) {
    ++dispatched;
    m = "done";
    return 0;
  };
  std::string lastMessage;
  double iteration = 0;
  double reference = 0;
  // The loop body holds both the iteration and the reference, so the time the library prints
  // covers the two together. The counters tell them apart.
  for (auto _ : state) {
    iteration += Seconds([&] {
      benchmark::DoNotOptimize(RunSupervisor(services, "workflow:project-completed", "", "bench", 1, lastMessage));
    });
    // The file is read again in each pass, so the reference pays for the read as well as for the
    // walk.
    reference += Seconds([] {
      int rows = 0;
      ForEachStubRegistryRow(ReadTextFile(StubRegistryPath()), [&](std::string_view) { ++rows; });
      benchmark::DoNotOptimize(rows);
    });
  }
  // Sums of 3.0 s and 0.6 s over three passes give `seconds` 1.0 and `ratio` 5. The ratio needs no
  // division by the passes, as both sums cover the same ones.
  state.counters["seconds"] = iteration / static_cast<double>(state.iterations());
  state.counters["ratio"] = iteration / reference;
  // A total over all passes, not an average: one dispatch in each of the three passes shows as 3.
  state.counters["dispatched"] = dispatched;
  state.SetLabel(lastMessage);
}

BENCHMARK(BM_SupervisorIteration)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace velmaris

BENCHMARK_MAIN();
