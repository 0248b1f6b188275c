// The JSON library beside nlohmann-json and RapidJSON on the same generated inputs: parse and write,
// reported as bytes per second of the UTF-8 input.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/json/json_nodes.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_parser.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_tables.h"
#include "lib/json/json_text.h"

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

BENCHMARK_MAIN();
