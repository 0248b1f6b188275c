#pragma once
// A process-wide free list of equal-sized blocks for the container objects that come and go in large numbers (a
// JSON document holds one list or tree per array and object). Blocks are carved from slabs that the pool keeps for
// the life of the process; a released block goes to the front of the free list and is the next one handed out.

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "lib/containers/spin_lock.h"

namespace velmaris::detail {

class BlockPool {
 public:
  explicit BlockPool(std::size_t block_size);
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  std::size_t BlockSize() const { return block_size_; }
  /// A block of BlockSize() bytes, aligned for any object; throws std::bad_alloc.
  void* Allocate();
  void Deallocate(void* block) noexcept;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };

  std::size_t block_size_;
  SpinLock mutex_;
  std::vector<std::unique_ptr<std::byte[]>> slabs_;
  std::size_t used_in_slab_ = 0;
  std::size_t blocks_per_slab_ = 0;
  FreeBlock* free_ = nullptr;
};

/// The pool of blocks of sizeof(T); never destroyed, so objects released during static destruction still find it.
template <class T>
BlockPool& PoolOf() {
  static BlockPool& pool = *std::make_unique<BlockPool>(sizeof(T)).release();
  return pool;
}

/// Class-level allocation through PoolOf<T>() (a derived class of another size goes to the global heap).
template <class T>
void* PooledNew(std::size_t size) {
  return size == sizeof(T) ? PoolOf<T>().Allocate() : ::operator new(size);
}
template <class T>
void PooledDelete(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (size == sizeof(T)) {
    PoolOf<T>().Deallocate(block);
  } else {
    ::operator delete(block);
  }
}

}  // namespace velmaris::detail
