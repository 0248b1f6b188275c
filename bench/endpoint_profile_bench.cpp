// The endpoint-profile client's text work for large inputs: parsing a model selector with a long options text,
// building a chat payload around a long prompt, and turning a long chat reply into a result envelope. Each is
// timed at 20 KB and at 200 KB in the same iteration: `ms_200k` is one operation at 200 KB, `growth` the 200 KB
// time over the 20 KB time (10 when linear, 100 when quadratic), and `ratio` the 200 KB time over a reference
// measured in the same iteration: the JSON library parsing and writing back the same 200 KB document.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>

#include "ai_clients/endpoint_envelope.h"
#include "ai_clients/endpoint_profile.h"
#include "ai_clients/endpoint_selector.h"
#include "ai_clients/endpoint_send.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_parser.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_text.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kSmall = 20 * 1024;
constexpr size_t kLarge = 200 * 1024;

double Milliseconds(const std::function<void()>& work) {
  const Clock::time_point start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// Prose of `size` bytes with quotes, line breaks and non-ASCII letters, as a JSON string body (escaped).
std::string EscapedProse(size_t size) {
  std::string text;
  while (text.size() < size) text += R"(The reviewer said \"fix the loop\".\n Gr\u00fc\u00dfe, ok. )";
  return text;
}

std::string SelectorText(size_t size) {
  std::string selector = "zr/research+trading";
  while (selector.size() < size) selector += ";cot_steps=7;scanner_timeframe=h1;chain_of_thought=off";
  return selector;
}

std::string Messages(size_t size) {
  return R"([{"role":"system","content":"Be brief."},{"role":"user","content":")" + EscapedProse(size) + R"("}])";
}

std::string Reply(size_t size) {
  return R"({"choices":[{"message":{"content":")" + EscapedProse(size) +
         R"("}}],"usage":{"prompt_tokens":10,"completion_tokens":20,"total_tokens":30}})";
}

double ReferenceRoundTrip(const std::string& json) {
  return Milliseconds([&] {
    const velmaris::JsonDocHandle doc = velmaris::W_JSON_ParseString(velmaris::JSON_Utf8ToWide(json));
    benchmark::DoNotOptimize(velmaris::JSON_WideToUtf8(velmaris::W_JSON_ToString(doc, 0, 0)));
    velmaris::W_JSON_FreeHandle(doc);
  });
}

/// Runs `operation` on the small and the large input each iteration and reports the three figures.
void Measure(benchmark::State& state, const std::function<std::string(size_t)>& input,
             const std::function<void(const std::string&)>& operation, const std::string& referenceJson) {
  const std::string small = input(kSmall);
  const std::string large = input(kLarge);
  double smallMs = 0, largeMs = 0, referenceMs = 0;
  for (auto _ : state) {
    smallMs += Milliseconds([&] { operation(small); });
    largeMs += Milliseconds([&] { operation(large); });
    referenceMs += ReferenceRoundTrip(referenceJson);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms_200k"] = largeMs / n;
  state.counters["growth"] = largeMs / smallMs;
  state.counters["ratio"] = largeMs / referenceMs;
}

void BM_SelectorParse(benchmark::State& state) {
  velmaris::EndpointProfile_Reset();
  Measure(
      state, SelectorText,
      [](const std::string& selector) {
        std::string model, profiles, options, warning;
        benchmark::DoNotOptimize(
            velmaris::EndpointOption_ParseModelSelector(selector, model, profiles, options, warning));
      },
      Messages(kLarge));
}

void BM_PayloadBuild(benchmark::State& state) {
  velmaris::EndpointProfile_Reset();
  velmaris::EndpointProfile_SetProvider("api-provider");
  velmaris::EndpointProfile_SetModel("zr/research;cot_steps=3");
  Measure(
      state, Messages,
      [](const std::string& messages) {
        std::string payload;
        benchmark::DoNotOptimize(velmaris::EndpointOption_BuildPayload(messages, 0, 0.5, "sys", payload));
      },
      Messages(kLarge));
}

void BM_EnvelopeParse(benchmark::State& state) {
  velmaris::EndpointProfile_Reset();
  Measure(
      state, Reply,
      [](const std::string& reply) {
        std::string envelope;
        benchmark::DoNotOptimize(velmaris::EndpointOption_ParseResponse(reply, 200, "http://h/v1", "", envelope));
      },
      Reply(kLarge));
}

}  // namespace

BENCHMARK(BM_SelectorParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PayloadBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnvelopeParse)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
