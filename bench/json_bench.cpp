// The JSON library beside nlohmann-json and RapidJSON on the same generated inputs: parse and write,
// reported as bytes per second of the UTF-8 input. The Versus* benchmarks time ours and nlohmann-json
// back to back in every iteration and report `speed_vs_nlohmann` (nlohmann's time divided by ours: 1 or
// more means at least nlohmann's speed): the 10 MB parse warm (pools and tables filled by earlier parses),
// cold (the first parse of a fresh process, run in a child started for that one parse) and the 2,000
// model ids read by path.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json_nodes.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_parser.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_tables.h"
#include "lib/json/json_text.h"
#include "platform/process.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define VELMARIS_HAVE_NLOHMANN 1
#endif
#if __has_include(<rapidjson/document.h>)
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#define VELMARIS_HAVE_RAPIDJSON 1
#endif

namespace {

using namespace velmaris;

std::string ChatReply(const std::string& content) {
  return "{\"id\":\"chatcmpl-8x2\",\"object\":\"chat.completion\",\"created\":1765700000,\"model\":\"qwen2.5-coder-7b\","
         "\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\",\"content\":\"" +
         content +
         "\"},\"logprobs\":null,\"finish_reason\":\"stop\"}],\"usage\":{\"prompt_tokens\":512,\"completion_tokens\":"
         "318,\"total_tokens\":830},\"system_fingerprint\":\"fp_44709d6fcb\"}";
}

/// About 2 KB: an ordinary short answer.
std::string SmallReply() {
  std::string content;
  while (content.size() < 1700) {
    content += "The function returns the sum of both arguments.\\nIt checks for overflow first. ";
  }
  return ChatReply(content);
}

/// About 1 MiB of content dense with escapes: quotes, backslashes, line breaks, tabs and non-ASCII text.
std::string EscapeHeavyReply() {
  std::string content;
  const std::string piece =
      "if (s[i] == \\\"\\\\\\\\\\\") {\\n\\tprintf(\\\"caf\\u00e9 \\u20ac %d\\\\n\\\", i);\\r\\n}\\n// \xC3\xA9t\xC3\xA9 "
      "\xE2\x82\xAC \xF0\x9F\x98\x80\\n";
  while (content.size() < (1u << 20)) content += piece;
  return ChatReply(content);
}

/// A model list of 2,000 entries as an OpenAI-compatible server returns it.
std::string ModelList() {
  std::string text = "{\"object\":\"list\",\"data\":[";
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) text += ",";
    char entry[256];
    std::snprintf(entry, sizeof entry,
                  "{\"id\":\"vendor/model-%04d-instruct-q4_k_m\",\"object\":\"model\",\"created\":%d,"
                  "\"owned_by\":\"organization_owner\",\"max_context_length\":%d}",
                  i, 1700000000 + i, 4096 << (i % 4));
    text += entry;
  }
  return text + "]}";
}

/// About 10 MB of mixed records: numbers, literals, nested arrays and objects, plain and escaped strings.
std::string MixedDocument() {
  std::string text = "{\"records\":[";
  for (int i = 0; text.size() < 10u * 1000 * 1000; ++i) {
    if (i > 0) text += ",";
    char entry[512];
    std::snprintf(entry, sizeof entry,
                  "{\"id\":%d,\"name\":\"record %d\",\"score\":%d.%03de-2,\"active\":%s,\"tags\":[\"alpha\",\"beta\","
                  "\"gamma\"],\"owner\":null,\"note\":\"line one\\nline \\\"two\\\" caf\xC3\xA9\",\"nested\":{\"depth\":"
                  "[1,[2,[3,[4]]]],\"ratio\":-0.5E+10}}",
                  i, i, i % 997, i % 1000, (i % 3) ? "true" : "false");
    text += entry;
  }
  return text + "]}";
}

const std::string& Input(int which) {
  static const std::string inputs[] = {SmallReply(), EscapeHeavyReply(), ModelList(), MixedDocument()};
  return inputs[which];
}

const char* const kInputNames[] = {"chat_reply_2KB", "escape_heavy_1MiB", "model_list_2000", "mixed_10MB"};

void OursParse(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  W_JSON_Initialize();
  std::u16string wide;  // the caller's conversion buffer, reused from call to call
  for (auto _ : state) {
    JSON_Utf8ToWideInto(input, wide);
    JsonDocHandle doc = W_JSON_ParseString(wide);
    if (doc == 0) state.SkipWithError("parse failed");
    W_JSON_FreeHandle(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.SetLabel(kInputNames[state.range(0)]);
  W_JSON_Reset();
}

void OursWrite(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  W_JSON_Initialize();
  JsonDocHandle doc = W_JSON_ParseString(JSON_Utf8ToWide(input));
  for (auto _ : state) benchmark::DoNotOptimize(W_JSON_ToString(doc, 0, 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.SetLabel(kInputNames[state.range(0)]);
  W_JSON_Reset();
}

/// The writer plus the UTF-8 form a caller sends (the thread's last result as UTF-8).
void OursWriteUtf8(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  W_JSON_Initialize();
  JsonDocHandle doc = W_JSON_ParseString(JSON_Utf8ToWide(input));
  for (auto _ : state) {
    W_JSON_ToString(doc, 0, 0);
    benchmark::DoNotOptimize(W_JSON_GetLastResultUtf8());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.SetLabel(kInputNames[state.range(0)]);
  W_JSON_Reset();
}

#ifdef VELMARIS_HAVE_NLOHMANN
void NlohmannParse(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.SetLabel(kInputNames[state.range(0)]);
}

void NlohmannWrite(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  nlohmann::json doc = nlohmann::json::parse(input);
  for (auto _ : state) benchmark::DoNotOptimize(doc.dump());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.SetLabel(kInputNames[state.range(0)]);
}
#endif

#ifdef VELMARIS_HAVE_RAPIDJSON
void RapidParse(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(input.c_str(), input.size());
    benchmark::DoNotOptimize(doc.HasParseError());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.SetLabel(kInputNames[state.range(0)]);
}

void RapidWrite(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  rapidjson::Document doc;
  doc.Parse(input.c_str(), input.size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetSize());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.SetLabel(kInputNames[state.range(0)]);
}
#endif

/// Every data[i].id of the parsed 2,000-entry model list, read by path.
void OursModelIdsByPath(benchmark::State& state) {
  W_JSON_Initialize();
  JsonDocHandle doc = W_JSON_ParseString(JSON_Utf8ToWide(Input(2)));
  std::vector<std::u16string> paths;
  for (int i = 0; i < 2000; ++i) {
    std::u16string path = u"data[";
    const std::string number = std::to_string(i);
    path.append(number.begin(), number.end());
    path.append(u"].id");
    paths.push_back(std::move(path));
  }
  for (auto _ : state) {
    size_t total = 0;
    for (const std::u16string& path : paths) total += W_JSON_GetStringByPath(doc, path).size();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2000));
  W_JSON_Reset();
}
BENCHMARK(OursModelIdsByPath)->Unit(benchmark::kMicrosecond);

#ifdef VELMARIS_HAVE_NLOHMANN
void NlohmannModelIdsByPath(benchmark::State& state) {
  const nlohmann::json doc = nlohmann::json::parse(Input(2));
  std::vector<nlohmann::json::json_pointer> paths;
  for (int i = 0; i < 2000; ++i) paths.emplace_back("/data/" + std::to_string(i) + "/id");
  for (auto _ : state) {
    size_t total = 0;
    for (const auto& path : paths) total += doc.at(path).get_ref<const std::string&>().size();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2000));
}
BENCHMARK(NlohmannModelIdsByPath)->Unit(benchmark::kMicrosecond);
#endif

#ifdef VELMARIS_HAVE_RAPIDJSON
void RapidModelIdsByIndex(benchmark::State& state) {
  rapidjson::Document doc;
  doc.Parse(Input(2).c_str());
  for (auto _ : state) {
    size_t total = 0;
    const auto& data = doc["data"];
    for (rapidjson::SizeType i = 0; i < 2000; ++i) total += data[i]["id"].GetStringLength();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2000));
}
BENCHMARK(RapidModelIdsByIndex)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK(OursParse)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
#ifdef VELMARIS_HAVE_NLOHMANN
BENCHMARK(NlohmannParse)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
#endif
#ifdef VELMARIS_HAVE_RAPIDJSON
BENCHMARK(RapidParse)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(OursWrite)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursWriteUtf8)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
#ifdef VELMARIS_HAVE_NLOHMANN
BENCHMARK(NlohmannWrite)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
#endif
#ifdef VELMARIS_HAVE_RAPIDJSON
BENCHMARK(RapidWrite)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
#endif

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// One parse of the 10 MB document with our library, as a caller does it: UTF-8 to wide text, parse, free.
double OursParseSeconds(const std::string& input) {
  const auto start = std::chrono::steady_clock::now();
  std::u16string wide;
  JSON_Utf8ToWideInto(input, wide);
  const JsonDocHandle doc = W_JSON_ParseString(wide);
  if (doc == 0) std::abort();
  W_JSON_FreeHandle(doc);
  return SecondsSince(start);
}

#ifdef VELMARIS_HAVE_NLOHMANN
double NlohmannParseSeconds(const std::string& input) {
  const auto start = std::chrono::steady_clock::now();
  {
    nlohmann::json doc = nlohmann::json::parse(input);
    benchmark::DoNotOptimize(doc);
  }
  return SecondsSince(start);
}

/// Runs this program again as "--cold-parse <ours|nlohmann>": a fresh process that parses the 10 MB
/// document once and prints the seconds it took.
double ColdParseSeconds(const char* which) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 0;
  self[length] = '\0';
  ChildProcess child;
  std::string error;
  if (!child.Start({self, "--cold-parse", which}, "", error)) return 0;
  const DrainResult result = child.Drain(120000, 100, [] {});
  return result.exitCode == 0 ? std::atof(result.out.c_str()) : 0;
}

void Report(benchmark::State& state, double ours, double theirs, double scale, const char* unit) {
  state.counters[std::string("ours_") + unit] = ours * scale;
  state.counters[std::string("nlohmann_") + unit] = theirs * scale;
  state.counters["speed_vs_nlohmann"] = ours > 0 ? theirs / ours : 0;
}

void VersusWarmParse10MB(benchmark::State& state) {
  const std::string& input = Input(3);
  W_JSON_Initialize();
  OursParseSeconds(input);  // fills the tables and pools
  NlohmannParseSeconds(input);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double o = OursParseSeconds(input);
    const double t = NlohmannParseSeconds(input);
    ours += o;
    theirs += t;
    state.SetIterationTime(o + t);
  }
  Report(state, ours / state.iterations(), theirs / state.iterations(), 1e3, "ms");
  W_JSON_Reset();
}
BENCHMARK(VersusWarmParse10MB)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void VersusColdParse10MB(benchmark::State& state) {
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double o = ColdParseSeconds("ours");
    const double t = ColdParseSeconds("nlohmann");
    if (o <= 0 || t <= 0) state.SkipWithError("the cold child failed");
    ours += o;
    theirs += t;
    state.SetIterationTime(o + t);
  }
  Report(state, ours / state.iterations(), theirs / state.iterations(), 1e3, "ms");
}
BENCHMARK(VersusColdParse10MB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void VersusModelIdsByPath(benchmark::State& state) {
  W_JSON_Initialize();
  const JsonDocHandle doc = W_JSON_ParseString(JSON_Utf8ToWide(Input(2)));
  const nlohmann::json theirDoc = nlohmann::json::parse(Input(2));
  std::vector<std::u16string> paths;
  std::vector<std::string> pointerTexts;
  std::vector<nlohmann::json::json_pointer> pointers;
  for (int i = 0; i < 2000; ++i) {
    const std::string number = std::to_string(i);
    paths.push_back(u"data[" + std::u16string(number.begin(), number.end()) + u"].id");
    pointerTexts.push_back("/data/" + number + "/id");
    pointers.emplace_back(pointerTexts.back());
  }
  double ours = 0, theirs = 0, theirsFromText = 0;
  size_t total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (const std::u16string& path : paths) total += W_JSON_GetStringByPath(doc, path).size();
    ours += SecondsSince(start);
    start = std::chrono::steady_clock::now();
    for (const auto& pointer : pointers) total += theirDoc.at(pointer).get_ref<const std::string&>().size();
    theirs += SecondsSince(start);
    start = std::chrono::steady_clock::now();
    for (const std::string& text : pointerTexts) {
      total += theirDoc.at(nlohmann::json::json_pointer(text)).get_ref<const std::string&>().size();
    }
    theirsFromText += SecondsSince(start);
  }
  benchmark::DoNotOptimize(total);
  // Beside the pointers made once beforehand, nlohmann reading from the pointer text on each read, as we
  // read from the path text.
  Report(state, ours / state.iterations(), theirs / state.iterations(), 1e6, "us");
  state.counters["nlohmann_from_text_us"] = theirsFromText / state.iterations() * 1e6;
  state.counters["speed_vs_nlohmann_from_text"] = ours > 0 ? theirsFromText / ours : 0;
  W_JSON_Reset();
}
BENCHMARK(VersusModelIdsByPath)->Unit(benchmark::kMicrosecond);
#endif

/// The child of VersusColdParse10MB: the document is made first, then the one parse is timed.
int ColdParseChild(std::string_view which) {
  const std::string input = MixedDocument();
#ifdef VELMARIS_HAVE_NLOHMANN
  const double seconds = which == "nlohmann" ? NlohmannParseSeconds(input) : OursParseSeconds(input);
#else
  const double seconds = OursParseSeconds(input);
#endif
  std::printf("%.6f\n", seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--cold-parse") return ColdParseChild(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
