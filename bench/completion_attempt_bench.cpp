// What a completion attempt costs beside the provider, the build and the test, and how its answer handling grows.
// BM_AttemptOwnWork runs a whole attempt on a small C fixture tree with an instant scripted provider and
// "true" as build and test, and reports `share`: that time / the time of the tree's real MinGW build plus a run of
// the built program, both measured in the same run (goal: below 0.10). BM_AnswerHandling reads, checks and
// normalises a C answer of 100 KB and of 1 MB and reports `tenfold`, time(1 MB) / time(100 KB): linear growth gives
// about 10, the goal is at most 15.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "completion/completion_answer.h"
#include "completion/completion_services.h"
#include "completion/source_normalization.h"
#include "definition/builtin_presets.h"
#include "definition/mingw_compiler.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

// Stub numbers run one ahead of unit numbers: unit1.c holds S000002 and unit12.c holds S000013.
constexpr int kUnits = 12;
// The file and symbol named here must match what OpenFixtureTree writes for n = 1: unit1.c with
// VL_S000002_P2. A change to the numbering there needs the same change here.
constexpr const char* kAnswer =
    "=TARGETFILE\r\n40_Source\\unit1.c\r\n=MODE\r\nReplaceProcedureBody\r\n=SYMBOL\r\nVL_S000002_P2\r\n=CODE\r\n"
    "int rows = 3;\r\nrows = rows * 2;\r\nprintf(\"%d\\n\", rows);\r\n=BUILD_NOTES\r\nCounts rows.\r\n";

// Uses the steady clock, so an adjustment of the system time during a run cannot distort the
// result.
double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// A frozen C project of kUnits source files, stub S000002 in work, build and test "true".
std::string OpenFixtureTree() {
  const std::string root = (std::filesystem::temp_directory_path() / "velmaris_attempt_bench").string();
  // The folder name is fixed, so a tree left by an earlier run is removed first; otherwise its
  // changed sources and registry would carry over.
  std::filesystem::remove_all(root);
  setenv("VELMARIS_APP_ROOT", root.c_str(), 1);
  const std::string ws = JoinPath(root, "project/.Velmaris");
  std::string header;
  std::string mainText = "#include <stdio.h>\r\n#include \"project_stubs.h\"\r\nint main(void){\r\n";
  std::string registry = StubRegistryHeader() + "\r\n";
  for (int n = 1; n <= kUnits; ++n) {
    const std::string id = FormatStubId(n + 1);
    // For n = 1 this gives "VL_S000002_P2", for n = 12 "VL_S000013_P13". The same name goes into
    // the header, the call in main and the unit, so the tree compiles and links.
    const std::string name = "VL_" + id + "_P" + std::to_string(n + 1);
    header += "void " + name + "(void);\r\n";
    mainText += "  " + name + "();\r\n";
    std::string unit = "#include <stdio.h>\r\n#include \"project_stubs.h\"\r\n/* Stub ID: " + id + " */\r\n";
    unit += "void " + name + "(void) {\r\n  int total = 0;\r\n  for (int i = 0; i < 10; ++i) total += i;\r\n"
            "  printf(\"%d\\n\", total);\r\n}\r\n";
    WriteTextFile(JoinPath(ws, "40_Source/unit" + std::to_string(n) + ".c"), unit);
    StubRegistryRow row;
    row.StubID = id;
    row.StubName = "P" + std::to_string(n + 1);
    row.OwnerFile = "unit" + std::to_string(n) + ".c";
    row.NodeRole = "Leaf";
    row.LifecycleState = "Frozen";
    row.ImplementationReady = "Yes";
    row.PurposeSummary = "Sums the first ten numbers";
    row.CompletionIndex = n;
    // Only the first stub is InWork, the one kAnswer delivers code for; the other eleven are
    // NotStarted.
    row.CompletionState = n == 1 ? "InWork" : "NotStarted";
    AppendStubRegistryRow(registry, row);
  }
  WriteTextFile(JoinPath(ws, "40_Source/main.c"), mainText + "  return 0;\r\n}\r\n");
  WriteTextFile(JoinPath(ws, "40_Source/project_stubs.h"), header);
  WriteTextFile(JoinPath(ws, "31_ProgramGraph/31_00_Program_Graph.csv"), "NodeID\r\n");
  WriteTextFile(JoinPath(ws, "31_ProgramGraph/31_10_Program_Graph_Runtime.cfg"), "[ProgramGraph]\r\nGraphFrozen=Yes\r\n");
  // Both commands are "true", which succeeds at once, so the attempt's time holds next to nothing
  // for build and test. The folder name must equal the preset name passed to WriteProjectProfile.
  WriteTextFile(JoinPath(root, "Presets/Languages/MINGW64_INLINE_ASM/preset.cfg"),
                "[Preset]\r\nRebuildCommand=true\r\nTestCommand=true\r\n");
  WriteProjectProfile(ws, "C", "MINGW64_INLINE_ASM", "");
  // Set before StubRegistryPath() is asked for the registry's place, since that call is given no
  // folder.
  CurrentProject().ProjectFolder = ws;
  CurrentProject().StubForceApproved = 1;
  CurrentCliRun().UseTestProviders = 1;
  WriteTextFile(StubRegistryPath(), registry);
  // The defaults come first so that the choices below are made on top of them.
  ApplyDefaultProviderSettings();
  SetStageProviderKey("CODING", "CODEX");
  SetStageProviderKey("INSPECTOR", "CODEX");
  Provider(kProviderCodex).Enabled = 1;
  Provider(kProviderCodex).PathOrUrl = "codex";
  // Answers at once in place of a real provider and stays installed until an empty function
  // replaces it, which both benchmarks do at their end.
  detail::SetScriptedProvider([](int, std::string_view, std::string_view tag, std::string& result, std::string&) {
    // "completion_inspect_" has 19 characters, so the comparison is a prefix test; a shorter tag
    // simply does not match. Inspection calls get an approval, all others the C answer.
    result = tag.substr(0, 19) == "completion_inspect_" ? "===VERDICT===\r\nAPPROVE\r\n" : kAnswer;
    return 0;
  });
  return ws;
}

void BM_AttemptOwnWork(benchmark::State& state) {
  const std::string gcc = "/usr/bin/x86_64-w64-mingw32-gcc";
  // Checked before the tree is made, because the reference needs both the compiler and Wine; a
  // machine without them skips this benchmark.
  if (GetPathKind(gcc) != PathKind::File || GetPathKind(WineLoader(ExeArch::Win64)) != PathKind::File) {
    state.SkipWithError("MinGW or Wine is missing");
    return;
  }
  // Opened once and outside the timed work, so all three iterations run on the same tree and a
  // later one finds what the earlier ones left.
  const std::string ws = OpenFixtureTree();
  for (auto _ : state) {
    std::string message;
    const double attempt = Seconds([&] {
      if (!RunCompletionAttempt("", message)) state.SkipWithError(message.c_str());
    });
    const std::string exe = JoinPath(ws, "Build/main64.exe");
    // Measured right after the attempt in the same iteration, so both figures come from a similar
    // machine load. This is the real cost that the "true" commands leave out of the attempt.
    const double buildAndTest = Seconds([&] {
      std::string out;
      std::string err;
      RunMinGWCompile(gcc, SourceFolder(), exe, false, out, err);
      ExeRunResult result;
      std::string error;
      RunExe(ExeRunnerPrefixFolder(), exe, {}, ParentFolder(exe), 60000, result, error);
    });
    // Only the attempt counts as the iteration's time; the reference build appears in the counters
    // alone.
    state.SetIterationTime(attempt);
    state.counters["attempt_ms"] = attempt * 1000;
    state.counters["build_test_ms"] = buildAndTest * 1000;
    // Each iteration overwrites the counters, so the report shows the last one. An attempt of 50
    // ms beside a build and run of 1,000 ms gives 0.05.
    state.counters["share"] = attempt / buildAndTest;
  }
  detail::SetScriptedProvider({});
}

/// A C answer of about `bytes` bytes: the marked sections around many short statements.
std::string LargeAnswer(size_t bytes) {
  // Grows by whole statement pairs until the size is reached, so the code overshoots by less than
  // one pair and the section lines come on top. The number in each name keeps the declarations
  // distinct.
  std::string code;
  for (int n = 0; code.size() < bytes; ++n) {
    code += "int value" + std::to_string(n) + " = " + std::to_string(n) + "; total += value" + std::to_string(n) +
            ";\r\nif (total > 10) { printf(\"%d\\n\", total); }\r\n";
  }
  // BUILD_NOTES stands after the code, so the whole code lies in front of that section when it is
  // read.
  return "=TARGETFILE\r\n40_Source\\unit1.c\r\n=MODE\r\nReplaceProcedureBody\r\n=SYMBOL\r\nVL_S000002_P2\r\n=CODE\r\n" +
         code + "=BUILD_NOTES\r\nCounts rows.\r\n";
}

void BM_AnswerHandling(benchmark::State& state) {
  // Opens the project and also installs the scripted provider, which is why this benchmark has to
  // clear it at the end too.
  OpenFixtureTree();
  const std::string small = LargeAnswer(100 * 1024);
  const std::string large = LargeAnswer(1024 * 1024);
  auto handle = [](const std::string& answer) {
    std::string message;
    // The section is extracted once and shared by the check and the normalisation, so its cost is
    // counted a single time.
    const std::string code = ReadCompletionSection(answer, "CODE");
    benchmark::DoNotOptimize(ReadCompletionSection(answer, "BUILD_NOTES"));
    benchmark::DoNotOptimize(ValidateProviderCode(code, message));
    benchmark::DoNotOptimize(NormalizeCBody(StripMarkdownFenceLines(code)));
  };
  for (auto _ : state) {
    const double s = Seconds([&] { handle(small); });
    const double l = Seconds([&] { handle(large); });
    state.SetIterationTime(l);
    state.counters["ms_100k"] = s * 1000;
    state.counters["ms_1m"] = l * 1000;
    // The sizes differ by 1,024 / 100 = 10.24, so linear work gives about 10 while quadratic work
    // would give about 105.
    state.counters["tenfold"] = l / s;
  }
  detail::SetScriptedProvider({});
}

// Manual time makes the library use the value given to SetIterationTime, so every completed
// iteration has to set it.
BENCHMARK(BM_AttemptOwnWork)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerHandling)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmaris

BENCHMARK_MAIN();
