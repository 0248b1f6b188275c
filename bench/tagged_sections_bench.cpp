// Reading sections of a large provider answer: the work must grow linearly with the answer.
#include "providers/tagged_sections.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// An answer of `sections` sections whose body lines fill about `totalBytes`.
std::string BuildAnswer(int sections, size_t totalBytes) {
  const std::string line = "    value = compute(input, 42); // a typical line of generated code\r\n";
  const size_t linesPerSection = totalBytes / static_cast<size_t>(sections) / line.size() + 1;
  std::string answer;
  answer.reserve(totalBytes + static_cast<size_t>(sections) * 32);
  for (int s = 0; s < sections; ++s) {
    answer += "===SECTION_" + std::to_string(s) + "===\r\n";
    for (size_t i = 0; i < linesPerSection; ++i) answer += line;
  }
  return answer;
}

// The last section of an answer: the whole text is walked once.
void BM_ExtractLastSection(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  const std::string answer = BuildAnswer(500, bytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmaris::ExtractMarkerSection(answer, "SECTION_499"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
  state.SetComplexityN(static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_ExtractLastSection)->RangeMultiplier(2)->Range(1 << 19, 5 << 20)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// A section that is absent: the worst case of one call.
void BM_ExtractMissingSection(benchmark::State& state) {
  const std::string answer = BuildAnswer(500, 5u << 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmaris::ExtractMarkerSection(answer, "ABSENT"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_ExtractMissingSection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
