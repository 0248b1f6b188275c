#include "platform/large_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace velmaris {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

constexpr std::size_t kPage = 4096;

std::size_t RoundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }
std::uintptr_t RoundDown(std::uintptr_t at, std::size_t unit) { return at / unit * unit; }

/// True when the page at `page` has never been touched (or was given back).
bool PageAbsent(std::uintptr_t page) {
  unsigned char resident = 0;
  return mincore(reinterpret_cast<void*>(page), kPage, &resident) == 0 && (resident & 1) == 0;
}

}  // namespace

void* AllocateLargeBlock(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  if (bytes < kHugePage) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
  }
  // Huge pages need a 2 MiB aligned range: map one huge page more and give back what lies outside it.
  const std::size_t length = RoundUp(bytes, kHugePage);
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = RoundUp(start, kHugePage);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = aligned + length;
  const std::uintptr_t rawEnd = start + length + kHugePage;
  if (rawEnd > end) munmap(reinterpret_cast<void*>(end), rawEnd - end);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(block, length, MADV_HUGEPAGE);  // only advice: without huge pages the block still works
#endif
  return block;
}

void FreeLargeBlock(void* block, std::size_t bytes) {
  if (block == nullptr || bytes == 0) return;
  munmap(block, bytes < kHugePage ? bytes : RoundUp(bytes, kHugePage));
}

void PrepareForFilling(void* start, std::size_t bytes) {
  const auto from = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t end = RoundDown(from + bytes, kPage);
  const std::uintptr_t first = RoundUp(from, kPage);
  if (end <= first) return;
#ifdef MADV_HUGEPAGE
  const std::uintptr_t hugeFirst = RoundUp(from, kHugePage);
  const std::uintptr_t hugeEnd = RoundDown(from + bytes, kHugePage);
  if (hugeEnd > hugeFirst) madvise(reinterpret_cast<void*>(hugeFirst), hugeEnd - hugeFirst, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  // Memory already in use is left alone: walking its pages again would cost about as much as filling them.
  if (PageAbsent(end - kPage)) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
}

}  // namespace velmaris
