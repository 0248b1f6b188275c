/*
 * Serves a block from the free list first and otherwise cuts the next one from the newest slab,
 * with both paths under one lock.
 */
#include "lib/containers/block_pool.h"

namespace velmaris::detail {

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kSlabBytes = 64 * 1024;

}  // namespace

BlockPool::BlockPool(std::size_t block_size) {
  const std::size_t least = block_size < sizeof(FreeBlock) ? sizeof(FreeBlock) : block_size;
  // Rounds up to a multiple of kAlign: with an alignment of 16, 20 bytes become 32, giving 2048
  // blocks per slab.
  block_size_ = (least + kAlign - 1) / kAlign * kAlign;
  blocks_per_slab_ = block_size_ >= kSlabBytes ? 1 : kSlabBytes / block_size_;
  // Marks the slab as used up, so the first Allocate creates one.
  used_in_slab_ = blocks_per_slab_;
}

void* BlockPool::Allocate() {
  std::lock_guard<SpinLock> lock(mutex_);
  if (free_ != nullptr) {
    FreeBlock* block = free_;
    free_ = block->next;
    return block;
  }
  if (used_in_slab_ == blocks_per_slab_) {
    slabs_.reserve(slabs_.size() + 1);  // a refused allocation leaves the pool as it was
    slabs_.push_back(std::make_unique<std::byte[]>(block_size_ * blocks_per_slab_));
    used_in_slab_ = 0;
  }
  return slabs_.back().get() + block_size_ * used_in_slab_++;
}

void BlockPool::Deallocate(void* block) noexcept {
  if (block == nullptr) return;
  std::lock_guard<SpinLock> lock(mutex_);
  FreeBlock* freed = ::new (block) FreeBlock{free_};
  free_ = freed;
}

}  // namespace velmaris::detail
