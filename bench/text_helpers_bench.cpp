// How the text helpers scale on registry-sized texts, and what repeated configuration reads cost.
// LineAt/ParseField in a loop over all lines re-scan the text each time (quadratic); SplitLines/SplitFields walk it
// once. IniRead on an unchanged file is served from its parsed copy.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"

namespace velmaris {
namespace {

// The result has `lines` rows plus a header. Adding 1000000 pads the number and the leading 1 then
// becomes S, so row 42 gets 1000042 and then S000042. Ids stay unique and seven characters wide up
// to row 999,999, far above the sizes used here.
std::string RegistryText(int lines) {
  std::string text = "StubID,Name,State,Parent,Round,Owner\r\n";
  for (int i = 1; i <= lines; ++i) {
    std::string id = std::to_string(1000000 + i);
    id[0] = 'S';
    text.append(id).append(",Procedure").append(std::to_string(i)).append(",Frontier,S000001,3,main.c\r\n");
  }
  return text;
}

// Each field is followed by a comma, the last one too: Row(3) is "field0,field1,field2,".
std::string Row(std::int64_t fields) {
  std::string row;
  for (std::int64_t i = 0; i < fields; ++i) row.append("field").append(std::to_string(i)).push_back(',');
  return row;
}

// The lines are numbered from 1 and include the header. CountLines is part of the timed work.
// Summing the sizes gives each LineAt result a use, so the calls cannot be dropped.
void BM_LineAtLoop(benchmark::State& state) {
  const std::string text = RegistryText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::size_t total = 0;
    const int count = CountLines(text);
    for (int i = 1; i <= count; ++i) total += LineAt(text, i).size();
    benchmark::DoNotOptimize(total);
  }
  state.SetComplexityN(state.range(0));
}
// Runs 256, 1024 and 4096 rows. With quadratic growth four times the rows cost about sixteen times
// the time, which is why the range ends earlier than that of BM_SplitLines.
BENCHMARK(BM_LineAtLoop)->RangeMultiplier(4)->Range(256, 4096)->Complexity();

void BM_SplitLines(benchmark::State& state) {
  const std::string text = RegistryText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::size_t total = 0;
    for (const std::string& line : SplitLines(text)) total += line.size();
    benchmark::DoNotOptimize(total);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SplitLines)->RangeMultiplier(4)->Range(256, 65536)->Complexity();

// Asks for fields 1 to N, so the empty text after the last comma is never requested. If each call
// scans from the start, 1000 fields mean 1000 * 1001 / 2 = 500,500 field steps against 1000 for a
// single walk.
void BM_ParseFieldEveryField(benchmark::State& state) {
  const std::string row = Row(state.range(0));
  for (auto _ : state) {
    std::size_t total = 0;
    for (int i = 1; i <= state.range(0); ++i) total += ParseField(row, i, ',').size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ParseFieldEveryField)->Arg(30)->Arg(1000);

void BM_SplitFields(benchmark::State& state) {
  const std::string row = Row(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(SplitFields(row, ','));
}
BENCHMARK(BM_SplitFields)->Arg(30)->Arg(1000);

// "Frontier" stands once in each row and not in the header, so a pass makes 50,000 replacements
// and its result is 200,000 bytes shorter. The source text is const, so every pass starts from the
// same input, and the byte rate counts that input.
void BM_ReplaceAll50kLines(benchmark::State& state) {
  const std::string text = RegistryText(50000);
  for (auto _ : state) benchmark::DoNotOptimize(ReplaceAll(text, "Frontier", "Leaf"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReplaceAll50kLines);

// A settings-like file with 40 sections of 20 keys.
class SettingsFile {
 public:
  explicit SettingsFile(bool settled) {
    // The process id and the suffix keep parallel runs, and the two variants within one run, in
    // separate folders.
    folder_ = JoinPath(std::filesystem::temp_directory_path().string(),
                       "velmaris-bench-" + std::to_string(ProcessId()) + (settled ? "-settled" : "-fresh"));
    path_ = JoinPath(folder_, "Velmaris-App.cfg");
    std::string text;
    for (int s = 0; s < 40; ++s) {
      for (int k = 0; k < 20; ++k) {
        std::string number = std::to_string(k);
        // IniSetKey returns the changed text, which feeds the next call. The 800 keys are thus
        // collected in memory and the file is written once.
        text = IniSetKey(text, std::string("Section").append(std::to_string(s)), std::string("Key").append(number),
                         std::string("Value").append(number));
      }
    }
    bench::WriteBenchFile(path_, text);
    if (settled) {
      namespace fs = std::filesystem;
      // Both variants have the same contents; only this modification time, set back by an hour,
      // makes the file look long unchanged.
      fs::last_write_time(path_, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
  }
  // The folder goes with the object, so the object has to outlive every read of path().
  ~SettingsFile() { RemoveFolderTree(folder_); }
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

// A file left unchanged for a while: the parsed copy answers.
void BM_IniReadUnchangedFile(benchmark::State& state) {
  SettingsFile file(true);
  // Looks up the last key added, in the last section, whose value is "Value19"; the empty default
  // is for a key that is not found.
  for (auto _ : state) benchmark::DoNotOptimize(IniRead(file.path(), "Section39", "Key19", ""));
}
BENCHMARK(BM_IniReadUnchangedFile);

// A file written just now: every read goes to the disk and parses it again.
void BM_IniReadJustWrittenFile(benchmark::State& state) {
  SettingsFile file(false);
  // The same lookup as in BM_IniReadUnchangedFile, so the two results differ by the age of the
  // file alone.
  for (auto _ : state) benchmark::DoNotOptimize(IniRead(file.path(), "Section39", "Key19", ""));
}
BENCHMARK(BM_IniReadJustWrittenFile);

}  // namespace
}  // namespace velmaris

BENCHMARK_MAIN();
