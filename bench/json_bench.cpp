// The JSON library beside nlohmann-json and RapidJSON on the same generated inputs: parse and write,
// reported as bytes per second of the UTF-8 input. The Versus* benchmarks time the libraries back to back
// in the same iterations and report ours as a ratio to each (`x_rapidjson`, `x_nlohmann`: their time
// divided by ours, 1 or more means at least their speed): VersusWarm for parse and write of every input
// with pools and tables filled by earlier calls, VersusCold for the first call of a fresh process (a child
// started for that one call: "--cold <parse|write> <ours|rapidjson|nlohmann> <input 0-3>"), and
// VersusModelIdsByPath for the 2,000 model ids read by path beside nlohmann-json.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json_bytes.h"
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

/// The input, made on its first request (a cold child makes only its own).
const std::string& Input(int which) {
  static std::string inputs[4];
  std::string& input = inputs[which];
  if (input.empty()) {
    input = which == 0 ? SmallReply() : which == 1 ? EscapeHeavyReply() : which == 2 ? ModelList() : MixedDocument();
  }
  return input;
}

const char* const kInputNames[] = {"chat_reply_2KB", "escape_heavy_1MiB", "model_list_2000", "mixed_10MB"};

void OursParse(benchmark::State& state) {
  const std::string& input = Input(static_cast<int>(state.range(0)));
  W_JSON_Initialize();
  for (auto _ : state) {
    JsonDocHandle doc = JSON_ParseA(input);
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

// The Versus* figures put the three libraries side by side on one input and one operation, in the same
// iterations: `x_rapidjson` is RapidJSON's time divided by ours and `x_nlohmann` nlohmann-json's (1 or more
// means at least their speed). Parse is what a caller does: for ours the UTF-8 reply read with JSON_ParseA (as
// the endpoint clients read theirs: made wide, parsed) and the document freed; for the others parse and
// destruction. Write is the compact text of the parsed
// document (ours wide, the others UTF-8).
enum Engine { kOurs, kRapid, kNlohmann, kEngines };
const char* const kEngineNames[] = {"ours", "rapidjson", "nlohmann"};
enum Operation { kParse, kWrite };

/// One parse of an input, as a caller does it.
double ParseSeconds(Engine engine, const std::string& input) {
  const auto start = std::chrono::steady_clock::now();
  if (engine == kOurs) {
    const JsonDocHandle doc = JSON_ParseA(input);
    if (doc == 0) std::abort();
    W_JSON_FreeHandle(doc);
  } else if (engine == kRapid) {
#ifdef VELMARIS_HAVE_RAPIDJSON
    rapidjson::Document doc;
    doc.Parse(input.c_str(), input.size());
    if (doc.HasParseError()) std::abort();
#endif
  } else {
#ifdef VELMARIS_HAVE_NLOHMANN
    nlohmann::json doc = nlohmann::json::parse(input);
    benchmark::DoNotOptimize(doc);
#endif
  }
  return SecondsSince(start);
}

/// A parsed input held by all three libraries, for writing.
struct ParsedInput {
  explicit ParsedInput(const std::string& input) {
    ours = W_JSON_ParseString(JSON_Utf8ToWide(input));
#ifdef VELMARIS_HAVE_RAPIDJSON
    rapid.Parse(input.c_str(), input.size());
#endif
#ifdef VELMARIS_HAVE_NLOHMANN
    nloh = nlohmann::json::parse(input);
#endif
  }
  ~ParsedInput() { W_JSON_FreeHandle(ours); }
  ParsedInput(const ParsedInput&) = delete;
  ParsedInput& operator=(const ParsedInput&) = delete;

  JsonDocHandle ours = 0;
#ifdef VELMARIS_HAVE_RAPIDJSON
  rapidjson::Document rapid;
#endif
#ifdef VELMARIS_HAVE_NLOHMANN
  nlohmann::json nloh;
#endif
};

/// One write of a parsed input; the text is released inside the timing, as a caller's would be.
double WriteSeconds(Engine engine, const ParsedInput& doc) {
  const auto start = std::chrono::steady_clock::now();
  size_t length = 0;
  if (engine == kOurs) {
    length = W_JSON_ToString(doc.ours, 0, 0).size();
  } else if (engine == kRapid) {
#ifdef VELMARIS_HAVE_RAPIDJSON
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.rapid.Accept(writer);
    length = buffer.GetSize();
#endif
  } else {
#ifdef VELMARIS_HAVE_NLOHMANN
    length = doc.nloh.dump().size();
#endif
  }
  benchmark::DoNotOptimize(length);
  return SecondsSince(start);
}

/// Repetitions per engine and iteration: about 4 MB of input, so a small input is not timed call by call.
int RepsFor(const std::string& input) { return static_cast<int>(std::max<size_t>(1, (4u << 20) / input.size())); }

void ReportVersus(benchmark::State& state, const double (&seconds)[kEngines], double calls) {
  state.counters["ours_us"] = seconds[kOurs] / calls * 1e6;
#ifdef VELMARIS_HAVE_RAPIDJSON
  state.counters["rapidjson_us"] = seconds[kRapid] / calls * 1e6;
  state.counters["x_rapidjson"] = seconds[kOurs] > 0 ? seconds[kRapid] / seconds[kOurs] : 0;
#endif
#ifdef VELMARIS_HAVE_NLOHMANN
  state.counters["nlohmann_us"] = seconds[kNlohmann] / calls * 1e6;
  state.counters["x_nlohmann"] = seconds[kOurs] > 0 ? seconds[kNlohmann] / seconds[kOurs] : 0;
#endif
}

#ifdef VELMARIS_HAVE_RAPIDJSON
constexpr bool kHaveRapid = true;
#else
constexpr bool kHaveRapid = false;
#endif
#ifdef VELMARIS_HAVE_NLOHMANN
constexpr bool kHaveNlohmann = true;
#else
constexpr bool kHaveNlohmann = false;
#endif

bool EngineAvailable(Engine engine) {
  return engine == kOurs || (engine == kRapid && kHaveRapid) || (engine == kNlohmann && kHaveNlohmann);
}

/// Runs the benchmark's iterations: in each, every available engine in turn, starting with a different one each
/// time; `measure` gives the seconds of one engine's share, which are added up per engine in `seconds`.
template <class Measure>
void RunInTurns(benchmark::State& state, double (&seconds)[kEngines], Measure measure) {
  int turn = 0;
  for (auto _ : state) {
    double spent = 0;
    for (int k = 0; k < kEngines; ++k) {
      const auto engine = static_cast<Engine>((turn + k) % kEngines);
      if (!EngineAvailable(engine)) continue;
      const double s = measure(engine);
      seconds[engine] += s;
      spent += s;
    }
    ++turn;
    state.SetIterationTime(spent);
  }
}

/// Warm: the libraries' pools and tables filled by earlier calls; the engines take turns within each
/// iteration, starting with a different one each time.
void VersusWarm(benchmark::State& state) {
  const auto op = static_cast<Operation>(state.range(0));
  const int which = static_cast<int>(state.range(1));
  const std::string& input = Input(which);
  W_JSON_Initialize();
  const int reps = RepsFor(input);
  double seconds[kEngines] = {};
  {
    // Only a write needs the parsed documents; a parse runs with no other document held.
    std::optional<ParsedInput> doc;
    if (op == kWrite) doc.emplace(input);
    for (int e = 0; e < kEngines; ++e) {  // one untimed round fills pools and tables
      if (!EngineAvailable(static_cast<Engine>(e))) continue;
      op == kParse ? ParseSeconds(static_cast<Engine>(e), input) : WriteSeconds(static_cast<Engine>(e), *doc);
    }
    RunInTurns(state, seconds, [&](Engine engine) {
      double spent = 0;
      for (int r = 0; r < reps; ++r) spent += op == kParse ? ParseSeconds(engine, input) : WriteSeconds(engine, *doc);
      return spent;
    });
  }
  ReportVersus(state, seconds, static_cast<double>(state.iterations()) * reps);
  state.SetLabel(std::string(op == kParse ? "parse " : "write ") + kInputNames[which]);
  W_JSON_Reset();
}
BENCHMARK(VersusWarm)
    ->ArgsProduct({{kParse, kWrite}, {0, 1, 2, 3}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

/// Runs this program again as "--cold <parse|write> <engine> <input>": a fresh process that makes the input,
/// for a write also parses it, and then times the one operation and prints the seconds it took.
double ColdSeconds(Operation op, Engine engine, int which) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 0;
  self[length] = '\0';
  ChildProcess child;
  std::string error;
  if (!child.Start({self, "--cold", op == kParse ? "parse" : "write", kEngineNames[engine], std::to_string(which)}, "",
                   error)) {
    return 0;
  }
  const DrainResult result = child.Drain(120000, 100, [] {});
  return result.exitCode == 0 ? std::atof(result.out.c_str()) : 0;
}

/// Cold: the first call of a fresh process, one child per engine and iteration.
void VersusCold(benchmark::State& state) {
  const auto op = static_cast<Operation>(state.range(0));
  const int which = static_cast<int>(state.range(1));
  double seconds[kEngines] = {};
  RunInTurns(state, seconds, [&](Engine engine) {
    const double s = ColdSeconds(op, engine, which);
    if (s <= 0) state.SkipWithError("the cold child failed");
    return s;
  });
  ReportVersus(state, seconds, static_cast<double>(state.iterations()));
  state.SetLabel(std::string(op == kParse ? "parse " : "write ") + kInputNames[which]);
}
BENCHMARK(VersusCold)
    ->ArgsProduct({{kParse, kWrite}, {0, 1, 2, 3}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

#ifdef VELMARIS_HAVE_NLOHMANN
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
  state.counters["ours_us"] = ours / state.iterations() * 1e6;
  state.counters["nlohmann_us"] = theirs / state.iterations() * 1e6;
  state.counters["speed_vs_nlohmann"] = ours > 0 ? theirs / ours : 0;
  state.counters["nlohmann_from_text_us"] = theirsFromText / state.iterations() * 1e6;
  state.counters["speed_vs_nlohmann_from_text"] = ours > 0 ? theirsFromText / ours : 0;
  W_JSON_Reset();
}
BENCHMARK(VersusModelIdsByPath)->Unit(benchmark::kMicrosecond);
#endif

/// The child of VersusCold: the input is made (and for a write parsed) first, then the one call is timed.
int ColdChild(std::string_view op, std::string_view engineName, int which) {
  int engine = 0;
  while (engine < kEngines && engineName != kEngineNames[engine]) ++engine;
  if (engine == kEngines || which < 0 || which > 3 || !EngineAvailable(static_cast<Engine>(engine))) return 2;
  const std::string& input = Input(which);
  double seconds = 0;
  if (op == "parse") {
    seconds = ParseSeconds(static_cast<Engine>(engine), input);
  } else {
    const ParsedInput doc(input);
    seconds = WriteSeconds(static_cast<Engine>(engine), doc);
  }
  std::printf("%.6f\n", seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--cold") return ColdChild(argv[2], argv[3], std::atoi(argv[4]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
