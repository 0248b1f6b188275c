// How the stub registry's whole-registry operations grow with the number of rows: reading and parsing every
// row, finding every stub by its id, counting by a column value, rewriting the file, the completion metadata
// sync (with an upstream ledger of one open request per ten stubs) and the coverage matrix rebuild, beside a
// reference that only reads the file's bytes.
// BM_RegistryOperation runs each on 10,000 and 50,000 rows and reports ms per 10,000 rows; BM_TenfoldRatio
// times each (best of five) on 10,000 and 100,000 rows in the same run and reports time(100,000) /
// time(10,000): linear growth gives about 10. The machine's memory caches make even the reference read grow
// faster than the bytes it reads, so read the ratios beside the reference's.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_files.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "stubs/completion_metadata.h"
#include "stubs/coverage_matrix.h"
#include "foundation/ledger_headers.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

constexpr int kSmall = 10000;
constexpr int kLarge = 100000;
constexpr int kRegistryRows = 50000;

StubRegistryRow BenchRow(int n) {
  StubRegistryRow row;
  row.StubID = FormatStubId(n);
  row.StubName = "Procedure_" + std::to_string(n);
  row.StubType = "ExecutionGraph";
  row.ParentID = n == 1 ? "" : FormatStubId(n / 2);
  row.OwnerFile = "20_Unit" + std::to_string(n % 97) + ".inc";
  row.NodeRole = n < 1000 ? "Coordinator" : "Leaf";
  row.LifecycleState = n % 10 == 0 ? "Frontier" : "Frozen";
  row.CompletenessState = "Complete";
  row.QaState = "Passed";
  row.NeedsSplit = "No";
  row.RoundCreated = 1 + n % 5;
  row.RoundAssigned = 1 + n % 5;
  row.ImplementationReady = "Yes";
  row.CoverageRefs = n == 1 ? "ROOT" : "GRAPH";
  row.EstimatedSize = 200 + n % 700;
  row.PurposeSummary = "Owns one bounded responsibility of the generated program, number " + std::to_string(n);
  row.InterfaceSummary = "SUB " + row.StubName + "()";
  row.ChildIDs = FormatStubId(2 * n) + ";" + FormatStubId(2 * n + 1);
  row.CompletionState = n % 3 == 0 ? "Completed" : "NotStarted";
  return row;
}

// An open project in a temporary folder holding a registry of `rows` stubs and its upstream ledger.
class BenchProject {
 public:
  explicit BenchProject(int rows) {
    folder_ = std::filesystem::temp_directory_path() / ("velmaris_registry_bench_" + std::to_string(rows));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    CurrentProject().ProjectFolder = folder_.string();
    std::vector<StubRegistryRow> registry;
    registry.reserve(rows);
    for (int n = 1; n <= rows; ++n) registry.push_back(BenchRow(n));
    WriteStubRegistryRows(registry);
    std::string ledger = std::string(kUpstreamTodoHeader) + "\r\n";
    for (int n = 10; n <= rows; n += 10) {
      std::string id = FormatStubId(n);
      id[0] = 'T';
      ledger += id + "," + FormatStubId(n) + ",S000001,1,Interface,Add a flag,,Open\r\n";
    }
    bench::WriteBenchFile(UpstreamTodoPath(), ledger);
  }
  ~BenchProject() {
    CurrentProject() = ProjectStateRecord{};
    std::filesystem::remove_all(folder_);
  }

 private:
  std::filesystem::path folder_;
};

struct Operation {
  const char* name;
  std::function<void(int rows)> run;
};

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
      // The reference: the registry file's bytes read from the page cache, nothing else.
      {"file_read_reference",
       [](int) {
         std::string bytes;
         ReadFileBytes(ToDiskPath(StubRegistryPath()), bytes);
         benchmark::DoNotOptimize(bytes);
       }},
      {"read",
       [](int) {
         const std::vector<std::string> lines = ReadStubRegistryDataRows();
         std::vector<StubRegistryRow> rows;
         rows.reserve(lines.size());
         for (const std::string& line : lines) rows.push_back(ParseStubRegistryRow(line));
         benchmark::DoNotOptimize(rows);
       }},
      {"find_by_id",
       [](int rows) {
         const StubRegistryIndex index(ReadStubRegistryDataRows());
         size_t found = 0;
         for (int n = 1; n <= rows; ++n) found += index.Find(FormatStubId(n)) != nullptr;
         benchmark::DoNotOptimize(found);
       }},
      {"count_by_value", [](int) { benchmark::DoNotOptimize(CountStubRowsByValue(kLifecycleStateColumn, "Frozen")); }},
      {"rewrite",
       [](int) {
         std::vector<StubRegistryRow> rows;
         for (const std::string& line : ReadStubRegistryDataRows()) rows.push_back(ParseStubRegistryRow(line));
         benchmark::DoNotOptimize(WriteStubRegistryRows(rows));
       }},
      {"metadata_sync",
       [](int) {
         std::string message;
         benchmark::DoNotOptimize(SyncCompletionMetadata(message));
       }},
      {"coverage_rebuild", [](int) { benchmark::DoNotOptimize(RebuildCoverageMatrix()); }},
  };
  return operations;
}

void BM_RegistryOperation(benchmark::State& state) {
  const Operation& operation = Operations()[static_cast<size_t>(state.range(0))];
  const int rows = static_cast<int>(state.range(1));
  const BenchProject project(rows);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) operation.run(rows);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  state.SetLabel(operation.name);
  state.counters["ms_per_10k_rows"] = ms / static_cast<double>(state.iterations()) / (rows / 10000.0);
}
BENCHMARK(BM_RegistryOperation)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {kSmall, kRegistryRows}})
    ->Unit(benchmark::kMillisecond);

// Best of five runs of an operation on `rows` rows, in seconds.
double BestSeconds(const Operation& operation, int rows) {
  const BenchProject project(rows);
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    operation.run(rows);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_TenfoldRatio(benchmark::State& state) {
  for (auto _ : state) {
    for (const Operation& operation : Operations()) {
      const double small = BestSeconds(operation, kSmall);
      const double large = BestSeconds(operation, kLarge);
      state.counters[std::string(operation.name) + "_x10"] = large / small;
    }
  }
}
BENCHMARK(BM_TenfoldRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmaris

int main(int argc, char** argv) {
  // Freed memory stays with the process, so both registry sizes reuse warm pages: the ratios then show how the
  // work grows rather than how often the kernel hands out fresh zeroed pages for large buffers.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
