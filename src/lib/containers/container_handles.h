#pragma once
// Handles of the container library: every container is handed out as a 32-bit value that indexes a process-wide
// table of live objects. A slot remembers its family tag and a generation, so a freed, stale or foreign handle is
// answered by a table lookup and never by a read of released memory.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "lib/containers/spin_lock.h"

namespace velmaris {

/// A container handle: 0 stands for no container.
using ContainerHandle = std::int32_t;

/// The tag word of each container family.
enum class ContainerTag : std::uint32_t {
  QdArr = 0x4D5E6F75,
  ExArr = 0x4D5E6F7A,
  FsArr = 0x4D5E6F7B,
  LnVec = 0x4D5E6F73,
  AsBox = 0xE570DC61,
  WsBox = 0xBD47C81B,
  WsLst = 0x3C4D5E7B,
  AsLst = 0x3C4D5E7A,
  LnLst = 0x3C4D5E72,
  WsLnTreHeader = 0xF34DEDBF,
  WsLnTreNode = 0x4EBAE3B2,
};

/// Failure classes of the container library.
inline constexpr std::int32_t kErrBadArgument = 151;
inline constexpr std::int32_t kErrOutOfRange = 152;
inline constexpr std::int32_t kErrFileOperation = 154;
inline constexpr std::int32_t kErrInvalidHandle = 155;
inline constexpr std::int32_t kErrOutOfMemory = 158;
inline constexpr std::int32_t kErrNodeUnreadable = 161;
inline constexpr std::int32_t kErrInvalidData = 163;
inline constexpr std::int32_t kErrTreeInconsistent = 164;

/// The failure hook of the typed arrays and string boxes. It changes nothing a caller can observe; it only writes
/// "<procedure>: <code>" to the System Messages sink, which is off unless the application switched it on.
void RaiseLibError(std::string_view procedure, std::int32_t code);

// Zero-filling memory wrappers. Blocks remember their size so that a resize can zero the new tail.
void* MemAllocZ(std::int32_t bytes);
void* MemReAllocZ(void* block, std::int32_t bytes);
void* MemFree(void* block);
void* GMemAllocZ(std::int32_t bytes);
void* GMemReAllocZ(void* block, std::int32_t bytes);
void* GMemFree(void* block);

namespace detail {

/// Raised by every change to the entries of an `LnLst` or a `WsLnTre` (node values included), to a tree's
/// compare mode and to the table of live containers, and by the JSON library's node and document changes:
/// a reader may keep what it found in them while the count has not moved. Relaxed, not a read-modify-write:
/// the readers that rely on it run on the thread that makes the changes.
inline std::atomic<std::uint64_t> gContainerChanges{0};
inline void NoteContainerChange() {
  gContainerChanges.store(gContainerChanges.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
inline std::uint64_t ContainerChanges() { return gContainerChanges.load(std::memory_order_relaxed); }

/// Base of every object that lives behind a handle.
class ContainerObject {
 public:
  virtual ~ContainerObject() = default;
};

/// The process-wide table of live containers. Registration and release take a lock; lookups do not.
class HandleTable {
 public:
  /// The process-wide table (inline: every handle lookup starts here). Never destroyed: containers still
  /// alive at exit may be released from other static destructors.
  static HandleTable& Instance() {
    static HandleTable& table = Create();
    return table;
  }

  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  /// Stores the object and answers its new handle; 0 when the table is full.
  ContainerHandle Register(ContainerTag tag, std::unique_ptr<ContainerObject> object);
  /// Takes the object out of the table (the handle turns dead); nullptr when the handle is not a live `tag`.
  std::unique_ptr<ContainerObject> Release(ContainerHandle handle, ContainerTag tag);
  /// The live object behind the handle when it carries `tag`, else nullptr.
  ContainerObject* Lookup(ContainerHandle handle, ContainerTag tag) const {
    const Slot* slot = SlotOf(handle);
    if (slot == nullptr) return nullptr;
    if (slot->key.load(std::memory_order_acquire) != KeyOf(static_cast<std::uint32_t>(tag), Generation(handle))) {
      return nullptr;
    }
    return slot->object.get();
  }
  /// The family tag of a live handle, 0 otherwise.
  std::uint32_t TagOf(ContainerHandle handle) const;
  /// Number of live containers (for tests and diagnostics).
  std::size_t LiveCount() const;

 private:
  static HandleTable& Create();

  static constexpr std::uint32_t kIndexBits = 24;
  static constexpr std::uint32_t kChunkBits = 12;
  static constexpr std::uint32_t kChunkSize = 1u << kChunkBits;
  static constexpr std::uint32_t kChunkCount = 1u << (kIndexBits - kChunkBits);

  struct Slot {
    std::atomic<std::uint64_t> key{0};  // tag << 32 | generation while live, 0 while free
    std::uint32_t generation = 0;       // last generation handed out
    std::unique_ptr<ContainerObject> object;
  };

  static std::uint64_t KeyOf(std::uint32_t tag, std::uint32_t generation) {
    return (static_cast<std::uint64_t>(tag) << 32) | generation;
  }
  static std::uint32_t Index(ContainerHandle handle) {
    return static_cast<std::uint32_t>(handle) & ((1u << kIndexBits) - 1);
  }
  static std::uint32_t Generation(ContainerHandle handle) { return static_cast<std::uint32_t>(handle) >> kIndexBits; }

  const Slot* SlotOf(ContainerHandle handle) const {
    if (handle <= 0) return nullptr;
    const std::uint32_t index = Index(handle);
    const Slot* chunk = chunks_[index >> kChunkBits].load(std::memory_order_acquire);
    return chunk == nullptr ? nullptr : &chunk[index & (kChunkSize - 1)];
  }

  mutable SpinLock mutex_;
  std::array<std::atomic<Slot*>, kChunkCount> chunks_{};
  std::vector<std::unique_ptr<Slot[]>> owned_chunks_;
  std::deque<std::uint32_t> free_slots_;  // released slot indexes, reused oldest first
  std::uint32_t next_unused_ = 0;
  std::size_t live_ = 0;
};

/// The live object of family T (T::kTag) behind the handle, or nullptr.
template <class T>
T* Lookup(ContainerHandle handle) {
  return static_cast<T*>(HandleTable::Instance().Lookup(handle, T::kTag));
}

/// Registers a new T and answers its handle (0 when the table is full).
template <class T>
ContainerHandle Register(std::unique_ptr<T> object) {
  return HandleTable::Instance().Register(T::kTag, std::move(object));
}

/// Destroys the live T behind the handle; false when the handle is not one.
template <class T>
bool Destroy(ContainerHandle handle) {
  return HandleTable::Instance().Release(handle, T::kTag) != nullptr;
}

}  // namespace detail
}  // namespace velmaris
