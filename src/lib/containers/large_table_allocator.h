#pragma once
// An allocator for tables that can grow to many megabytes (the JSON node table, its key column and runs): blocks
// of 1 MiB or more come straight from the kernel in huge pages where it offers them (platform/large_memory.h),
// smaller ones from the usual heap.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "platform/large_memory.h"

namespace velmaris {

template <class T>
struct LargeTableAllocator {
  using value_type = T;
  static constexpr std::size_t kLargeBytes = std::size_t{1} << 20;

  LargeTableAllocator() = default;
  template <class U>
  explicit LargeTableAllocator(const LargeTableAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBytes) return std::allocator<T>().allocate(n);
    void* block = AllocateLargeBlock(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBytes) {
      std::allocator<T>().deallocate(block, n);
    } else {
      FreeLargeBlock(block, bytes);
    }
  }

  /// Entries made without arguments are default-initialised: units of text are not zeroed before they are
  /// written.
  template <class U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const LargeTableAllocator<U>&) const {
    return true;
  }
};

}  // namespace velmaris
