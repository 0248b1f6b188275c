/*
 * Holds the zero-filling memory wrappers and the locked half of the handle table. Register puts an
 * object into a slot and packs the slot's index and generation into the handle; Release checks
 * that handle against the slot's key and hands the object back. The key is an atomic that lookups
 * read without the lock, so the order in which it and the object are written matters.
 */
#include "lib/containers/container_handles.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/containers/system_messages.h"

namespace velmaris {

void RaiseLibError(std::string_view procedure, std::int32_t code) {
  if (!SystemMessagesEnabled()) return;
  std::string line(procedure);
  line += ": ";
  line += std::to_string(code);
  DEBUG_ConsolePrint(line, "");
}

namespace {

// Every block carries its size in front of the caller's bytes.
constexpr std::size_t kBlockPrefix = alignof(std::max_align_t);

// `block` must come from AllocZero or ReAllocZero. The prefix is a full maximum alignment wide, so
// the caller's bytes stay aligned for ordinary types.
std::size_t& BlockSize(void* block) {
  return *reinterpret_cast<std::size_t*>(static_cast<unsigned char*>(block) - kBlockPrefix);
}

void* AllocZero(std::int32_t bytes) {
  if (bytes <= 0) return nullptr;
  void* raw = std::calloc(1, kBlockPrefix + static_cast<std::size_t>(bytes));
  if (raw == nullptr) return nullptr;
  void* block = static_cast<unsigned char*>(raw) + kBlockPrefix;
  BlockSize(block) = static_cast<std::size_t>(bytes);
  return block;
}

// On nullptr for a non-null block, whether from a size of 0 or less or a refused realloc, the old
// block is still allocated and belongs to the caller. Growing from 10 to 16 bytes zeroes the last
// 6.
void* ReAllocZero(void* block, std::int32_t bytes) {
  if (block == nullptr) return AllocZero(bytes);
  if (bytes <= 0) return nullptr;
  const std::size_t old_size = BlockSize(block);
  void* raw = std::realloc(static_cast<unsigned char*>(block) - kBlockPrefix,
                           kBlockPrefix + static_cast<std::size_t>(bytes));
  if (raw == nullptr) return nullptr;
  void* moved = static_cast<unsigned char*>(raw) + kBlockPrefix;
  const std::size_t new_size = static_cast<std::size_t>(bytes);
  if (new_size > old_size) std::memset(static_cast<unsigned char*>(moved) + old_size, 0, new_size - old_size);
  BlockSize(moved) = new_size;
  return moved;
}

void* FreeBlock(void* block) {
  if (block != nullptr) std::free(static_cast<unsigned char*>(block) - kBlockPrefix);
  return nullptr;
}

}  // namespace

void* MemAllocZ(std::int32_t bytes) { return AllocZero(bytes); }
void* MemReAllocZ(void* block, std::int32_t bytes) { return ReAllocZero(block, bytes); }
void* MemFree(void* block) { return FreeBlock(block); }
void* GMemAllocZ(std::int32_t bytes) { return AllocZero(bytes); }
void* GMemReAllocZ(void* block, std::int32_t bytes) { return ReAllocZero(block, bytes); }
void* GMemFree(void* block) { return FreeBlock(block); }

namespace detail {

HandleTable& HandleTable::Create() { return *std::make_unique<HandleTable>().release(); }

ContainerHandle HandleTable::Register(ContainerTag tag, std::unique_ptr<ContainerObject> object) {
  if (!object) return 0;
  std::lock_guard<SpinLock> lock(mutex_);
  std::uint32_t index = 0;
  if (!free_slots_.empty() && (next_unused_ >= kChunkSize * kChunkCount || free_slots_.size() > 1024)) {
    // Reuse the slot released longest ago once enough are waiting, so a stale handle rarely meets its slot again.
    index = free_slots_.front();
    free_slots_.pop_front();
  } else if (next_unused_ < kChunkSize * kChunkCount) {
    // Index 5000 lies in chunk 1 at slot 904. Chunks are created on first use and don't move
    // afterwards, so slot addresses stay valid for readers without the lock.
    index = next_unused_++;
    const std::uint32_t chunk = index >> kChunkBits;
    if (chunks_[chunk].load(std::memory_order_relaxed) == nullptr) {
      owned_chunks_.push_back(std::make_unique<Slot[]>(kChunkSize));
      chunks_[chunk].store(owned_chunks_.back().get(), std::memory_order_release);
    }
  } else {
    return 0;
  }
  Slot& slot = chunks_[index >> kChunkBits].load(std::memory_order_relaxed)[index & (kChunkSize - 1)];
  // Generations run 1..127 so that every handle is a positive 32-bit value.
  slot.generation = slot.generation % 127 + 1;
  slot.object = std::move(object);
  // Stored after the object with release order, so a lookup that sees this key also sees the
  // object.
  slot.key.store(KeyOf(static_cast<std::uint32_t>(tag), slot.generation), std::memory_order_release);
  ++live_;
  NoteContainerChange();
  // Generation 3 and index 5 give 50331653. After generation 127 a slot starts again at 1, so 0 is
  // never part of a live handle.
  return static_cast<ContainerHandle>((slot.generation << kIndexBits) | index);
}

std::unique_ptr<ContainerObject> HandleTable::Release(ContainerHandle handle, ContainerTag tag) {
  std::unique_ptr<ContainerObject> object;
  {
    std::lock_guard<SpinLock> lock(mutex_);
    const Slot* found = SlotOf(handle);
    if (found == nullptr ||
        found->key.load(std::memory_order_relaxed) != KeyOf(static_cast<std::uint32_t>(tag), Generation(handle))) {
      return nullptr;
    }
    Slot& slot = const_cast<Slot&>(*found);
    // Cleared before the object is moved out, so later lookups with the old handle fail.
    slot.key.store(0, std::memory_order_release);
    object = std::move(slot.object);
    free_slots_.push_back(Index(handle));
    --live_;
    NoteContainerChange();
  }
  return object;  // destroyed by the caller, outside the lock
}

std::uint32_t HandleTable::TagOf(ContainerHandle handle) const {
  const Slot* slot = SlotOf(handle);
  if (slot == nullptr) return 0;
  const std::uint64_t key = slot->key.load(std::memory_order_acquire);
  // The low half of the key is the generation, so a stale handle to a reused slot answers 0 unless
  // its generation has come round again.
  if (key == 0 || static_cast<std::uint32_t>(key) != Generation(handle)) return 0;
  return static_cast<std::uint32_t>(key >> 32);
}

std::size_t HandleTable::LiveCount() const {
  std::lock_guard<SpinLock> lock(mutex_);
  return live_;
}

}  // namespace detail
}  // namespace velmaris
