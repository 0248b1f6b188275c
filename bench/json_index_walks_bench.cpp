// Index walks over JSON arrays at 20,000 and 100,000 elements: reading x[i] backward, x[i].b[0], two arrays in
// turn, building an array through x[i] setters, removing the last element in a loop and a GetNextSibling walk.
// Each benchmark times both sizes in the same run and reports `growth`, the 100,000-element time divided by the
// 20,000-element time: 5 for a walk linear in the number of elements, 25 for a quadratic one.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "lib/json/json_arrays.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_parser.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_tables.h"
#include "lib/json/json_text.h"

namespace {

using namespace velmaris;

/// {"x":[e(0),e(1),...],"y":[...]} with n elements in each array, parsed.
JsonDocHandle ArraysDocument(int n, const std::function<std::string(int)>& element) {
  std::string text = "{\"x\":[";
  for (const char* next : {"],\"y\":[", "]}"}) {
    for (int i = 0; i < n; ++i) {
      if (i > 0) text += ',';
      text += element(i);
    }
    text += next;
  }
  return W_JSON_ParseString(JSON_Utf8ToWide(text));
}

std::vector<std::u16string> IndexPaths(std::u16string_view array, int n, std::u16string_view member) {
  std::vector<std::u16string> paths;
  paths.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::u16string path(array);
    path += u"[";
    for (char c : std::to_string(i)) path.push_back(static_cast<char16_t>(c));
    path += u"]";
    path += member;
    paths.push_back(std::move(path));
  }
  return paths;
}

/// One walk over n elements: `prepare` builds what the walk needs (untimed), `walk` is timed.
struct Walk {
  std::function<void(int n)> prepare;
  std::function<void(int n)> walk;
};

double SecondsFor(const Walk& w, int n) {
  W_JSON_Initialize();
  w.prepare(n);
  const auto start = std::chrono::steady_clock::now();
  w.walk(n);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  W_JSON_Reset();
  return seconds;
}

void RunWalk(benchmark::State& state, const Walk& w) {
  double small = 0, large = 0;
  for (auto _ : state) {
    small = SecondsFor(w, 20000);
    large = SecondsFor(w, 100000);
    state.SetIterationTime(small + large);
  }
  state.counters["ms_20k"] = small * 1e3;
  state.counters["ms_100k"] = large * 1e3;
  state.counters["growth"] = large / small;
}

JsonDocHandle gDoc = 0;
std::vector<std::u16string> gPaths, gOtherPaths;

/// Reads x[i] followed by `member` for every i, backward or forward, in a document of `element`s.
Walk IndexReads(std::string (*element)(int), std::u16string_view member, bool backward) {
  return {[element, member](int n) {
            gDoc = ArraysDocument(n, element);
            gPaths = IndexPaths(u"x", n, member);
          },
          [backward](int n) {
            size_t total = 0;
            for (int k = 0; k < n; ++k) {
              total += W_JSON_GetNumberByPath(gDoc, gPaths[static_cast<size_t>(backward ? n - 1 - k : k)]).size();
            }
            benchmark::DoNotOptimize(total);
          }};
}

std::string NumberElement(int i) { return std::to_string(i); }
std::string NestedElement(int i) { return "{\"b\":[" + std::to_string(i) + "]}"; }

void ReverseIndexReads(benchmark::State& state) { RunWalk(state, IndexReads(NumberElement, u"", true)); }

void ReverseNestedReads(benchmark::State& state) { RunWalk(state, IndexReads(NestedElement, u".b[0]", true)); }

void TwoArraysInTurn(benchmark::State& state) {
  RunWalk(state, {[](int n) {
                    gDoc = ArraysDocument(n, NumberElement);
                    gPaths = IndexPaths(u"x", n, u"");
                    gOtherPaths = IndexPaths(u"y", n, u"");
                  },
                  [](int n) {
                    size_t total = 0;
                    for (int i = 0; i < n; ++i) {
                      total += W_JSON_GetNumberByPath(gDoc, gPaths[i]).size();
                      total += W_JSON_GetNumberByPath(gDoc, gOtherPaths[i]).size();
                    }
                    benchmark::DoNotOptimize(total);
                  }});
}

void BuildThroughIndexSetters(benchmark::State& state) {
  RunWalk(state, {[](int n) {
                    gDoc = W_JSON_ParseString(u"{}");
                    gPaths = IndexPaths(u"x", n, u"");
                  },
                  [](int n) {
                    for (int i = 0; i < n; ++i) W_JSON_ObjectSetStringByPath(gDoc, gPaths[i], u"v");
                  }});
}

void RemoveLastInALoop(benchmark::State& state) {
  RunWalk(state, {[](int n) { gDoc = ArraysDocument(n, NumberElement); },
                  [](int n) {
                    for (int i = n - 1; i >= 0; --i) W_JSON_ArrayRemoveElement(gDoc, u"x", i);
                  }});
}

void NextSiblingWalk(benchmark::State& state) {
  RunWalk(state, {[](int n) { gDoc = ArraysDocument(n, NumberElement); },
                  [](int) {
                    int steps = 0;
                    for (int32_t node = W_JSON_FindNodeByPath(gDoc, u"x[0]"); node != 0;
                         node = W_JSON_Node_GetNextSibling(node)) {
                      ++steps;
                    }
                    benchmark::DoNotOptimize(steps);
                  }});
}

/// The reference: one forward walk of x[i], the one pattern that was linear before.
void ForwardIndexReads(benchmark::State& state) { RunWalk(state, IndexReads(NumberElement, u"", false)); }

}  // namespace

BENCHMARK(ForwardIndexReads)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReverseIndexReads)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReverseNestedReads)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(TwoArraysInTurn)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildThroughIndexSetters)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(RemoveLastInALoop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(NextSiblingWalk)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
