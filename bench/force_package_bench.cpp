// The rule checks of one force-split package and the branch depth of a stub.
// BM_PackageCheck runs what the force dialog does after each round of child contracts: canonicalise 8 child
// lines of about 4 KB each, the structural gaps and the deterministic QA (whose off-target test reads the
// approved texts), and reports ms per check beside a reference that copies the package and splits it into lines
// and columns. BM_BranchDepth times StubBranchDepth (best of five) on registries of 10,000 and 50,000 rows in the
// same run, beside reading the registry file, and reports time(50,000) / time(10,000): linear growth gives about 5.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_files.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "rounds/contract_qa.h"
#include "rounds/force_dialog_records.h"
#include "rounds/interface_canonicalisation.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

constexpr int kChildren = 8;
constexpr size_t kLineBytes = 4096;
constexpr int kSmallRegistry = 10000;
constexpr int kLargeRegistry = 50000;

constexpr std::string_view kParentRow =
    "S000004,CalcMain,FEATURE,S000001,20_CalcMain.inc,Leaf,Frontier,Incomplete,Pending,Yes,1,2,0,No,REQ1,900,"
    "Sums,SUB VL_S000004(),,,4,S000001,,NotStarted,,0,,,,No";

// An open PowerBASIC project in a temporary folder with an approved description and, optionally, a registry of
// `rows` stubs that form chains of 50.
class BenchProject {
 public:
  explicit BenchProject(int rows) {
    folder_ = std::filesystem::temp_directory_path() / ("velmaris_force_bench_" + std::to_string(rows));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    CurrentProject().ProjectFolder = folder_.string();
    WriteProjectProfile(folder_.string(), "PowerBASIC", "POWERBASIC", "");
    bench::WriteBenchFile(ApprovedDescriptionPath(), "A calculator that sums numbers from a COFF object listing.");
    if (rows == 0) return;
    std::vector<StubRegistryRow> registry;
    registry.reserve(rows);
    for (int n = 1; n <= rows; ++n) {
      StubRegistryRow row;
      row.StubID = FormatStubId(n);
      row.StubName = "Procedure_" + std::to_string(n);
      row.ParentID = n % 50 == 1 ? "" : FormatStubId(n - 1);
      row.PurposeSummary = "Owns one bounded responsibility of the generated program, number " + std::to_string(n);
      registry.push_back(row);
    }
    WriteStubRegistryRows(registry);
  }
  ~BenchProject() {
    CurrentProject() = ProjectStateRecord{};
    std::filesystem::remove_all(folder_);
  }

 private:
  std::filesystem::path folder_;
};

std::string Filler(std::string_view words, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += words;
  return text.substr(0, bytes);
}

std::string Package() {
  std::string lines;
  for (int i = 1; i <= kChildren; ++i) {
    const std::string name = "CalcMain_0" + std::to_string(i) + "_Step";
    lines += name + "|300|" + Filler("Reads the numbers and keeps a total. ", kLineBytes / 4) + "|" +
             Filler("FUNCTION Step(BYVAL StateRef AS LONG) AS LONG ", kLineBytes / 4) + "|none|CalcMain|" +
             Filler("Never keeps static state; returns VL_ERR_INPUT on bad data. ", kLineBytes / 2) + "|x.inc\r\n";
  }
  return lines;
}

void CopyAndSplit(const std::string& package) {
  std::string lines = package;
  size_t columns = 0;
  for (const std::string& line : SplitLines(lines)) columns += SplitFields(line, '|').size();
  benchmark::DoNotOptimize(columns);
}

struct PackageParent {
  std::string interfaceText = Filler("FUNCTION CalcMain(BYVAL StateRef AS LONG) AS LONG reads COFF. ", 4096);
  std::string guidance = Filler("Stateless children; VL_ERR_INPUT = -1 is parent-owned. ", 4096);
};

void CheckPackage(const std::string& package, const PackageParent& parent) {
  std::string lines = package;
  CanonicalizeChildContracts(lines, parent.interfaceText, parent.guidance, kParentRow);
  std::string gaps = ChildPackageGaps(kChildren, lines, "Sums.", parent.interfaceText, "Eight steps.", parent.guidance);
  gaps += DeterministicContractQa(kChildren, lines, "Sums.", parent.interfaceText, "Eight steps.", parent.guidance);
  benchmark::DoNotOptimize(gaps);
}

// Best of five runs of `repeat` calls, in seconds per call.
double BestSecondsPerCall(const std::function<void()>& run, int repeat) {
  double best = 1e9;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i) run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeat);
  }
  return best;
}

void BM_PackageCheck(benchmark::State& state) {
  const BenchProject project(0);
  const std::string package = Package();
  const PackageParent parent;
  for (auto _ : state) CheckPackage(package, parent);
  const double check = BestSecondsPerCall([&] { CheckPackage(package, parent); }, 50);
  const double reference = BestSecondsPerCall([&] { CopyAndSplit(package); }, 50);
  state.counters["check_ms"] = check * 1000.0;
  state.counters["ratio_to_copy_and_split"] = check / reference;
}
BENCHMARK(BM_PackageCheck)->Unit(benchmark::kMicrosecond);

// Best of five runs, in seconds.
double BestSeconds(const std::function<void()>& run) {
  double best = 1e9;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

struct DepthTimes {
  double read;
  double depth;
};

DepthTimes TimeRegistry(int rows) {
  const BenchProject project(rows);
  const std::string deepest = FindStubRegistryRow(ReadTextFile(StubRegistryPath()), FormatStubId(rows));
  DepthTimes times{};
  times.read = BestSeconds([] { benchmark::DoNotOptimize(ReadTextFile(StubRegistryPath())); });
  times.depth = BestSeconds([&deepest] { benchmark::DoNotOptimize(StubBranchDepth(deepest)); });
  return times;
}

void BM_BranchDepth(benchmark::State& state) {
  for (auto _ : state) {
    const DepthTimes small = TimeRegistry(kSmallRegistry);
    const DepthTimes large = TimeRegistry(kLargeRegistry);
    state.counters["file_read_reference_x5"] = large.read / small.read;
    state.counters["branch_depth_x5"] = large.depth / small.depth;
    state.counters["branch_depth_50k_ms"] = large.depth * 1000.0;
  }
}
BENCHMARK(BM_BranchDepth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmaris

BENCHMARK_MAIN();
