// The readiness checks that grow with the project: the quality receipt's source hash over 2,000 source files of
// 20 MB in all, beside a reference that reads the same files' bytes and hashes them in one piece (the hash's
// MB/s and its ratio to the reference; the goal is 200 MB/s or more), and the registry procedure coverage check
// and hollow-stub recovery over 1,000 and 10,000 completed C stubs, whose ms per 1,000 stubs stay flat when each
// source file is read and indexed once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "platform/files.h"
#include "readiness/quality_receipt.h"
#include "readiness/readiness_repair.h"
#include "readiness/source_inspection.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

constexpr int kSourceFiles = 2000;
constexpr size_t kSourceFileBytes = 10000;  // 2,000 x 10,000 bytes = 20 MB

/// An open C project (MINGW64) in a temporary folder.
class BenchProject {
 public:
  explicit BenchProject(const std::string& name) {
    folder_ = std::filesystem::temp_directory_path() / ("velmaris_readiness_bench_" + name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "40_Source");
    CurrentProject().ProjectFolder = folder_.string();
    WriteProjectProfile(folder_.string(), "C", "MINGW64", "");
    WriteSupervisorRuntime(3, "bench");
  }
  ~BenchProject() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  BenchProject(const BenchProject&) = delete;
  BenchProject& operator=(const BenchProject&) = delete;

 private:
  std::filesystem::path folder_;
};

double BestSeconds(const std::function<void()>& operation, int runs = 5) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    operation();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_SourceHash(benchmark::State& state) {
  BenchProject project("hash");
  std::string line = "  total = total + compute_value(index, \"text\"); /* keep */\n";
  std::string body;
  while (body.size() < kSourceFileBytes) body += line;
  body.resize(kSourceFileBytes - 1);
  body += '\n';
  std::vector<std::string> paths;
  for (int n = 0; n < kSourceFiles; ++n) {
    paths.push_back(SourceFilePath("unit_" + std::to_string(10000 + n) + ".c"));
    WriteTextFile(paths.back(), body);
  }
  const double megabytes = kSourceFiles * kSourceFileBytes / 1e6;
  for (auto _ : state) {
    std::string digest;
    const double hash = BestSeconds([&] { digest = ComputeSourceHash(); });
    benchmark::DoNotOptimize(digest);
    const double reference = BestSeconds([&] {
      std::string all;
      std::string bytes;
      for (const std::string& path : paths) {
        ReadFileBytes(path, bytes);
        all += bytes;
      }
      benchmark::DoNotOptimize(Sha256Hex(all));
    });
    state.counters["hash_MB_per_s"] = megabytes / hash;
    state.counters["reference_MB_per_s"] = megabytes / reference;
    state.counters["hash_to_reference"] = hash / reference;
  }
}
BENCHMARK(BM_SourceHash)->Iterations(1)->Unit(benchmark::kMillisecond);

/// A registry of `stubs` completed C leaves whose functions (two statements each) live in features.c.
void WriteCompletedCStubs(int stubs) {
  std::vector<StubRegistryRow> rows;
  std::string source;
  for (int n = 1; n <= stubs; ++n) {
    StubRegistryRow row;
    row.StubID = FormatStubId(n);
    row.StubName = "Unit_" + std::to_string(n);
    row.OwnerFile = "features.c";
    row.LifecycleState = "Frozen";
    row.CompletenessState = "Complete";
    row.QaState = "Passed";
    row.CompletionState = "Completed";
    row.ImplementationReady = "Yes";
    rows.push_back(row);
    source += "int " + StubProcedureName(row.StubID, row.StubName) + "(int value) {\r\n  int doubled = value * 2;\r\n" +
              "  return doubled + " + std::to_string(n) + ";\r\n}\r\n";
  }
  WriteStubRegistryRows(rows);
  WriteTextFile(SourceFilePath("features.c"), source);
  WriteTextFile(SourceFilePath("main.c"), "int main(void) { return 0; }\r\n");
}

void BM_CompletedStubScans(benchmark::State& state) {
  const int stubs = static_cast<int>(state.range(0));
  BenchProject project("scan_" + std::to_string(stubs));
  WriteCompletedCStubs(stubs);
  for (auto _ : state) {
    std::string message;
    const double coverage = BestSeconds([&] { benchmark::DoNotOptimize(CheckRegistryProcedureCoverage(message)); }, 3);
    const double hollow = BestSeconds([&] { benchmark::DoNotOptimize(RecoverHollowCompletedStubs(message)); }, 3);
    const double reference = BestSeconds([&] { benchmark::DoNotOptimize(ReadStubRegistryDataRows().size()); }, 3);
    const double perThousand = 1000.0 / stubs * 1000.0;
    state.counters["coverage_ms_per_1000"] = coverage * perThousand;
    state.counters["hollow_ms_per_1000"] = hollow * perThousand;
    state.counters["registry_read_ms_per_1000"] = reference * perThousand;
  }
}
BENCHMARK(BM_CompletedStubScans)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmaris

BENCHMARK_MAIN();
