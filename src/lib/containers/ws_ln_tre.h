#pragma once
// WsLnTre: an ordered map from wide-text keys to 32-bit values, kept as a height-balanced (AVL) binary search tree
// with parent links and the heights of both subtrees in every node. Failures raise RunError (155 dead handle or
// node, 158 memory, 154 file, 161/164 inconsistent links, 163 bad table or stored text).
//
// Fast access: resolve a handle once with WsLnTreObject and call the object's methods, which raise nothing but
// std::bad_alloc. Nodes live in a process-wide pool whose memory is never given back, so testing a stale node
// reference for liveness never reads released memory.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/containers/block_pool.h"
#include "lib/containers/container_handles.h"

namespace velmaris {

inline constexpr std::uint32_t kWsLnTreTag = static_cast<std::uint32_t>(ContainerTag::WsLnTreHeader);
inline constexpr std::uint32_t kWsLnTreNodeTag = static_cast<std::uint32_t>(ContainerTag::WsLnTreNode);

struct WsLnTreNode {
  std::uint32_t tag = 0;  // kWsLnTreNodeTag while the node lives
  WsLnTreNode* parent = nullptr;
  WsLnTreNode* left = nullptr;
  WsLnTreNode* right = nullptr;
  std::uint16_t left_height = 0;
  std::uint16_t right_height = 0;
  std::int32_t value = 0;
  std::u16string key;
};

enum class WsLnTreCompareMode { Ordinal, NoCase, Collation };

class WsLnTre : public detail::ContainerObject {
 public:
  static constexpr ContainerTag kTag = ContainerTag::WsLnTreHeader;

  WsLnTre() = default;
  WsLnTre(const WsLnTre&) = delete;
  WsLnTre& operator=(const WsLnTre&) = delete;
  ~WsLnTre() override;

  // Tree objects come from a process-wide pool: documents create and free them by the hundred thousand.
  static void* operator new(std::size_t size) { return detail::PooledNew<WsLnTre>(size); }
  static void operator delete(void* block, std::size_t size) noexcept { detail::PooledDelete<WsLnTre>(block, size); }

  std::int32_t Count() const { return count_; }
  WsLnTreNode* Root() const { return root_; }
  WsLnTreCompareMode Mode() const { return mode_; }
  const std::u16string& Collation() const { return collation_; }

  /// Ordinal, then case-insensitive (empty table, ignore_case != 0) or collation (a table of exactly 65536 units).
  /// A table of any other length leaves the tree ordinal and answers false.
  bool SetCompareMode(std::int32_t ignore_case, std::u16string_view table);
  /// Negative, 0 or positive as `sought` orders before, with or after `visited` under the tree's mode.
  std::int32_t Compare(std::u16string_view sought, std::u16string_view visited) const;

  /// The node of the key, nullptr when absent.
  WsLnTreNode* Find(std::u16string_view key) const;
  /// Inserts the key, or replaces its value unless keep_existing; answers the key's node.
  WsLnTreNode* Set(std::u16string_view key, std::int32_t value, bool keep_existing = false);
  /// Removes the key; false when it was absent.
  bool Remove(std::u16string_view key);
  /// Frees every node; the mode and table stay.
  void Clear();

  WsLnTreNode* First() const;
  WsLnTreNode* Last() const;
  static WsLnTreNode* Next(const WsLnTreNode* node);
  static WsLnTreNode* Prev(const WsLnTreNode* node);

  /// Exchanges the entries (count and root) with another tree; modes stay where they are.
  void SwapEntries(WsLnTre& other);

 private:
  void DeleteNode(WsLnTreNode* node);
  void FreeNode(WsLnTreNode* node);
  void Rebalance(WsLnTreNode* node);
  void RebalanceAfterInsert(WsLnTreNode* node);
  WsLnTreNode* RotateLeft(WsLnTreNode* node);
  WsLnTreNode* RotateRight(WsLnTreNode* node);
  void ReplaceChild(WsLnTreNode* parent, WsLnTreNode* old_child, WsLnTreNode* new_child);

  std::int32_t count_ = 0;
  WsLnTreNode* root_ = nullptr;
  WsLnTreCompareMode mode_ = WsLnTreCompareMode::Ordinal;
  std::u16string collation_;
};

/// The live tree behind the handle, or nullptr.
inline WsLnTre* WsLnTreObject(ContainerHandle tree) { return detail::Lookup<WsLnTre>(tree); }

ContainerHandle WsLnTreNew();
ContainerHandle WsLnTreFree(ContainerHandle tree);
std::uint32_t WsLnTreTag(ContainerHandle tree);
void WsLnTreSetCompareMode(ContainerHandle tree, std::int32_t ignore_case, std::u16string_view table);
void WsLnTreClear(ContainerHandle tree);
std::int32_t WsLnTreCount(ContainerHandle tree);
void WsLnTreSet(ContainerHandle tree, std::u16string_view key, std::int32_t value, std::int32_t keep_existing);
std::int32_t WsLnTreGet(ContainerHandle tree, std::u16string_view key);
WsLnTreNode* WsLnTreGot(ContainerHandle tree, std::u16string_view key);
void WsLnTreDel(ContainerHandle tree, std::u16string_view key);
WsLnTreNode* WsLnTreFirst(ContainerHandle tree);
WsLnTreNode* WsLnTreLast(ContainerHandle tree);
WsLnTreNode* WsLnTreNext(const WsLnTreNode* node);
WsLnTreNode* WsLnTrePrev(const WsLnTreNode* node);
std::u16string WsLnTreKey(const WsLnTreNode* node);
std::int32_t WsLnTreValue(const WsLnTreNode* node);
void WsLnTreSetNodeValue(WsLnTreNode* node, std::int32_t value);
ContainerHandle WsLnTreClone(ContainerHandle tree);
std::string WsLnTreStore(ContainerHandle tree);
void WsLnTreRestore(ContainerHandle tree, std::string_view text);
void WsLnTreFileStore(ContainerHandle tree, const std::string& path);
void WsLnTreFileRestore(ContainerHandle tree, const std::string& path);

inline void WsLnTreSetValue(ContainerHandle tree, std::u16string_view key, std::int32_t value) {
  WsLnTreSet(tree, key, value, 0);
}
inline std::int32_t WsLnTreGetValue(ContainerHandle tree, std::u16string_view key) { return WsLnTreGet(tree, key); }
inline std::int32_t WsLnTreHas(ContainerHandle tree, std::u16string_view key) {
  return WsLnTreGot(tree, key) != nullptr ? 1 : 0;
}
inline void WsLnTreRemove(ContainerHandle tree, std::u16string_view key) { WsLnTreDel(tree, key); }

namespace detail {
/// Bytes the process-wide node pool holds (used and free nodes; keys' own buffers not included).
std::size_t WsLnTreNodePoolBytes();
}  // namespace detail

}  // namespace velmaris
