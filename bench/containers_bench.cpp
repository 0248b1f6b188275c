// WsLnTre beside std::map<std::u16string, std::int32_t> on the same keys: insert, find and delete per key, and the
// heap bytes each holds per key (counted by the replaced global operator new) at two sizes to show linear memory.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "lib/containers/ws_ln_tre.h"

namespace {

// Counts the bytes requested from the global heap and uses that count, with fixed-seed keys, to
// compare a tree reached through handles with std::map. The replaced operators keep one shared
// total for the whole process, so a memory figure is the difference between two readings taken
// around a build. Keys are generated once per size and reused; each benchmark builds its container
// from them, and the find and delete runs walk a shuffled copy. Building, freeing and checking
// stay outside the timed part unless they are what is measured.
std::atomic<std::int64_t> g_live_bytes{0};

}  // namespace

// Counting allocator: every block carries its size in front.
void* operator new(std::size_t size) {
  // The 16 bytes in front hold the size and keep the returned address on the 16-byte alignment
  // that malloc gives on 64-bit platforms.
  void* raw = std::malloc(size + 16);
  if (raw == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(raw) = size;
  // Counts requested bytes only, without the 16-byte header or malloc's own overhead. Relaxed
  // order is enough because no other data is published through the counter.
  g_live_bytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
  return static_cast<char*>(raw) + 16;
}

void operator delete(void* block) noexcept {
  // Deleting null is legal, and stepping back 16 bytes from it would read an invalid header.
  if (block == nullptr) return;
  void* raw = static_cast<char*>(block) - 16;
  g_live_bytes.fetch_sub(static_cast<std::int64_t>(*static_cast<std::size_t*>(raw)), std::memory_order_relaxed);
  std::free(raw);
}

// The size argument is ignored, since the header already holds the figure that was added.
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

using velmaris::ContainerHandle;

/// Distinct keys of 6 to 21 code units, some beyond the ASCII range, in random order.
const std::vector<std::u16string>& Keys(std::size_t count) {
  // References into a std::map survive later insertions, so a returned key list stays valid when
  // another size is added.
  static std::map<std::size_t, std::vector<std::u16string>> cache;
  auto& keys = cache[count];
  if (keys.empty()) {
    std::mt19937_64 random(42);
    keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::u16string key(u"key_");
      std::uint64_t value = random() ^ i;
      const std::size_t extra = random() % 10;
      for (std::size_t j = 0; j < extra; ++j) key += static_cast<char16_t>(u'a' + random() % 26);
      key += u'_';
      // Takes one byte of value per step and keeps its low six bits, giving U+0030 to U+006F; the
      // eighth unit is raised by 0x400 into Cyrillic. A byte of 0x41 gives '1', or U+0431 in the
      // last step. With the prefix, 0 to 9 letters, the underscore and the final digit, a key has
      // 14 to 23 units.
      for (std::size_t j = 0; j < 8; ++j, value >>= 8) key += static_cast<char16_t>(u'0' + (value & 0x3F) + (j == 7 ? 0x400 : 0));
      key += static_cast<char16_t>(u'0' + i % 10);
      keys.push_back(std::move(key));
    }
  }
  return keys;
}

std::vector<std::u16string> Shuffled(const std::vector<std::u16string>& keys) {
  std::vector<std::u16string> copy = keys;
  // The fixed seed gives both containers the same visiting order, which differs from insertion
  // order.
  std::shuffle(copy.begin(), copy.end(), std::mt19937_64(7));
  return copy;
}

// The caller owns the handle and must pass it to WsLnTreFree.
ContainerHandle BuildTree(const std::vector<std::u16string>& keys) {
  const ContainerHandle tree = velmaris::WsLnTreNew();
  std::int32_t value = 0;
  for (const auto& key : keys) velmaris::WsLnTreSet(tree, key, value++, 0);
  return tree;
}

std::map<std::u16string, std::int32_t> BuildMap(const std::vector<std::u16string>& keys) {
  std::map<std::u16string, std::int32_t> map;
  std::int32_t value = 0;
  for (const auto& key : keys) map[key] = value++;
  return map;
}

void BM_WsLnTreInsert(benchmark::State& state) {
  const auto& keys = Keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Pool growth is left out of the heap delta and the nodes this tree uses are counted instead.
    const auto outside_pool = [] {
      return g_live_bytes.load() - static_cast<std::int64_t>(velmaris::detail::WsLnTreNodePoolBytes());
    };
    const std::int64_t before = outside_pool();
    const ContainerHandle tree = BuildTree(keys);
    state.PauseTiming();
    // One node per key is charged here, because the pool's bytes were subtracted from both
    // readings. With 64-byte nodes and 4,000,000 other bytes for 100,000 keys, the result would be
    // 104 bytes per key.
    const auto node_bytes = static_cast<std::int64_t>(keys.size() * sizeof(velmaris::WsLnTreNode));
    state.counters["bytes_per_key"] =
        static_cast<double>(outside_pool() - before + node_bytes) / static_cast<double>(keys.size());
    velmaris::WsLnTreFree(tree);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_StdMapInsert(benchmark::State& state) {
  const auto& keys = Keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const std::int64_t before = g_live_bytes.load();
    auto map = BuildMap(keys);
    state.PauseTiming();
    state.counters["bytes_per_key"] = static_cast<double>(g_live_bytes.load() - before) / static_cast<double>(keys.size());
    // Frees the nodes while the timer is paused, leaving only an empty map to destroy once it
    // resumes.
    map.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_WsLnTreFind(benchmark::State& state) {
  const auto& keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto order = Shuffled(keys);
  const ContainerHandle tree = BuildTree(keys);
  for (auto _ : state) {
    // The sum needs 64 bits: values 0 to 99,999 already add up to 4,999,950,000. Handing it to
    // DoNotOptimize keeps the lookups from being removed.
    std::int64_t sum = 0;
    for (const auto& key : order) sum += velmaris::WsLnTreGet(tree, key);
    benchmark::DoNotOptimize(sum);
  }
  velmaris::WsLnTreFree(tree);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_StdMapFind(benchmark::State& state) {
  const auto& keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto order = Shuffled(keys);
  const auto map = BuildMap(keys);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& key : order) {
      const auto found = map.find(key);
      sum += found == map.end() ? 0 : found->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_WsLnTreDelete(benchmark::State& state) {
  const auto& keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto order = Shuffled(keys);
  for (auto _ : state) {
    // Deleting empties the tree, so every iteration needs a new one, built off the clock.
    state.PauseTiming();
    const ContainerHandle tree = BuildTree(keys);
    state.ResumeTiming();
    for (const auto& key : order) velmaris::WsLnTreDel(tree, key);
    state.PauseTiming();
    // A leftover entry would mean that some deletes did not take effect, so the run is reported as
    // an error instead of a time.
    if (velmaris::WsLnTreCount(tree) != 0) state.SkipWithError("tree not empty");
    velmaris::WsLnTreFree(tree);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_StdMapDelete(benchmark::State& state) {
  const auto& keys = Keys(static_cast<std::size_t>(state.range(0)));
  const auto order = Shuffled(keys);
  for (auto _ : state) {
    state.PauseTiming();
    auto map = BuildMap(keys);
    state.ResumeTiming();
    for (const auto& key : order) map.erase(key);
    state.PauseTiming();
    if (!map.empty()) state.SkipWithError("map not empty");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

// The argument is the key count read through range(0). Similar bytes_per_key at both sizes
// indicates memory growing linearly.
BENCHMARK(BM_WsLnTreInsert)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapInsert)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WsLnTreFind)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapFind)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WsLnTreDelete)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapDelete)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
