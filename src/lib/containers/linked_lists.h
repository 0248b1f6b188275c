#pragma once
// Doubly linked lists behind container handles: `LnLst` of 32-bit values (the child list of every JSON array, walked
// and edited node by node), `WsLst` of wide texts and `AsLst` of byte texts. Their byte images (little-endian int32
// counts and lengths) are also the pieces of the string-keyed tree's stored image.
//
// Fast access: resolve a handle once with LnLstObject/WsLstObject/AsLstObject and work on the object directly.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/containers/block_pool.h"
#include "lib/containers/container_handles.h"

namespace velmaris {

/// One element of an `LnLst`. A node stays valid until it is removed (pop, LnLstDel, Clear, FromBin, Free).
struct LnLstNode {
  LnLstNode* prev = nullptr;
  LnLstNode* next = nullptr;
  std::int32_t value = 0;
};

class LnLst : public detail::ContainerObject {
 public:
  static constexpr ContainerTag kTag = ContainerTag::LnLst;

  LnLst() = default;
  LnLst(const LnLst&) = delete;
  LnLst& operator=(const LnLst&) = delete;

  // List objects come from a process-wide pool: documents create and free them by the hundred thousand.
  static void* operator new(std::size_t size) { return detail::PooledNew<LnLst>(size); }
  static void operator delete(void* block, std::size_t size) noexcept { detail::PooledDelete<LnLst>(block, size); }

  std::int32_t Count() const { return count_; }
  LnLstNode* First() const { return head_; }
  LnLstNode* Last() const { return tail_; }
  /// The node at a 0-based position, nullptr outside 0..Count()-1. Positions near either end are walked to; any
  /// other read builds a position table in one walk, which appending and erasing the last node keep up to date, so
  /// reading every position of a list, in any order, costs one walk plus one step per read.
  LnLstNode* At(std::int32_t index) const {
    if (positions_ != nullptr && index >= 0 && index < count_) return (*positions_)[static_cast<std::size_t>(index)];
    return Walk(index);
  }
  void PushBack(std::int32_t value);   // may throw std::bad_alloc, the list unchanged
  void PushFront(std::int32_t value);  // may throw std::bad_alloc, the list unchanged
  /// Unlinks and frees a node of this list.
  void Erase(LnLstNode* node);
  void Clear();
  /// The byte image: count, then every value.
  std::string ToBin() const;
  /// Lenient restore: clears, then appends as many values as the image holds (up to its count).
  void FromBin(std::string_view image);

 private:
  /// At without a position table: walks near either end, else builds the table.
  LnLstNode* Walk(std::int32_t index) const;
  LnLstNode* NewNode();
  void FreeNode(LnLstNode* node);
  void ForgetPositions() { positions_.reset(); }

  LnLstNode* head_ = nullptr;
  LnLstNode* tail_ = nullptr;
  std::int32_t count_ = 0;
  // The first nodes live inside the list object (most lists are short); further nodes come from chunks owned by the
  // list. Released nodes are reused.
  static constexpr std::size_t kInlineNodes = 4;
  LnLstNode inline_nodes_[kInlineNodes];
  std::size_t inline_used_ = 0;
  std::vector<std::unique_ptr<LnLstNode[]>> chunks_;
  std::size_t used_in_chunk_ = 0;
  std::size_t chunk_size_ = 0;
  LnLstNode* free_nodes_ = nullptr;
  mutable std::unique_ptr<std::vector<LnLstNode*>> positions_;  // the node of each position, when built
};

/// A list of texts (std::u16string for `WsLst`, std::string for `AsLst`).
template <class Text, ContainerTag Tag>
class TextList : public detail::ContainerObject {
 public:
  static constexpr ContainerTag kTag = Tag;
  std::deque<Text> items;

  std::int32_t Count() const { return static_cast<std::int32_t>(items.size()); }
  /// The byte image: count, then per text its length and its units (bytes, or code units as 4-byte integers).
  std::string ToBin() const;
  /// Strict restore: the image must follow the layout exactly, else false and the list unchanged.
  bool FromBin(std::string_view image);
};

using WsLst = TextList<std::u16string, ContainerTag::WsLst>;
using AsLst = TextList<std::string, ContainerTag::AsLst>;

inline LnLst* LnLstObject(ContainerHandle list) { return detail::Lookup<LnLst>(list); }
inline WsLst* WsLstObject(ContainerHandle list) { return detail::Lookup<WsLst>(list); }
inline AsLst* AsLstObject(ContainerHandle list) { return detail::Lookup<AsLst>(list); }

// ---- LnLst ----
ContainerHandle LnLstNew();
ContainerHandle LnLstFree(ContainerHandle list);
std::int32_t LnLstValid(ContainerHandle list);
void LnLstClear(ContainerHandle list);
std::int32_t LnLstCount(ContainerHandle list);
void LnLstPushFront(ContainerHandle list, std::int32_t value);
void LnLstPushBack(ContainerHandle list, std::int32_t value);
std::int32_t LnLstPopFront(ContainerHandle list);
std::int32_t LnLstPopBack(ContainerHandle list);
std::int32_t LnLstPeekFront(ContainerHandle list);
std::int32_t LnLstPeekBack(ContainerHandle list);
ContainerHandle LnLstClone(ContainerHandle list);
std::string LnLstToBin(ContainerHandle list);
void LnLstFromBin(ContainerHandle list, std::string_view image);
// Node access.
LnLstNode* LnLstFirst(ContainerHandle list);
LnLstNode* LnLstNext(const LnLstNode* node);
std::int32_t LnLstValue(const LnLstNode* node);
void LnLstSet(LnLstNode* node, std::int32_t value);
void LnLstDel(ContainerHandle list, LnLstNode* node);

// ---- WsLst ----
ContainerHandle WsLstNew();
ContainerHandle WsLstFree(ContainerHandle list);
std::int32_t WsLstValid(ContainerHandle list);
void WsLstClear(ContainerHandle list);
std::int32_t WsLstCount(ContainerHandle list);
void WsLstPushFront(ContainerHandle list, std::u16string_view text);
void WsLstPushBack(ContainerHandle list, std::u16string_view text);
std::u16string WsLstPopFront(ContainerHandle list);
std::u16string WsLstPopBack(ContainerHandle list);
std::u16string WsLstPeekFront(ContainerHandle list);
std::u16string WsLstPeekBack(ContainerHandle list);
ContainerHandle WsLstClone(ContainerHandle list);
std::string WsLstToBin(ContainerHandle list);
void WsLstFromBin(ContainerHandle list, std::string_view image);

// ---- AsLst ----
ContainerHandle AsLstNew();
ContainerHandle AsLstFree(ContainerHandle list);
std::int32_t AsLstValid(ContainerHandle list);
void AsLstClear(ContainerHandle list);
std::int32_t AsLstCount(ContainerHandle list);
void AsLstPushFront(ContainerHandle list, std::string_view text);
void AsLstPushBack(ContainerHandle list, std::string_view text);
std::string AsLstPopFront(ContainerHandle list);
std::string AsLstPopBack(ContainerHandle list);
std::string AsLstPeekFront(ContainerHandle list);
std::string AsLstPeekBack(ContainerHandle list);
ContainerHandle AsLstClone(ContainerHandle list);
std::string AsLstToBin(ContainerHandle list);
void AsLstFromBin(ContainerHandle list, std::string_view image);

// ---- Views: each one call of a core operation ----
inline void LnLstAdd(ContainerHandle list, std::int32_t value) { LnLstPushBack(list, value); }
inline void LnLstStkPush(ContainerHandle list, std::int32_t value) { LnLstPushBack(list, value); }
inline void LnLstQuePush(ContainerHandle list, std::int32_t value) { LnLstPushBack(list, value); }
inline void LnLstDeqPushBack(ContainerHandle list, std::int32_t value) { LnLstPushBack(list, value); }
inline void LnLstPrepend(ContainerHandle list, std::int32_t value) { LnLstPushFront(list, value); }
inline void LnLstDeqPushFront(ContainerHandle list, std::int32_t value) { LnLstPushFront(list, value); }
inline std::int32_t LnLstStkPeek(ContainerHandle list) { return LnLstPeekBack(list); }
inline std::int32_t LnLstDeqPeekBack(ContainerHandle list) { return LnLstPeekBack(list); }
inline std::int32_t LnLstStkPop(ContainerHandle list) { return LnLstPopBack(list); }
inline std::int32_t LnLstDeqPopBack(ContainerHandle list) { return LnLstPopBack(list); }
inline std::int32_t LnLstQuePeek(ContainerHandle list) { return LnLstPeekFront(list); }
inline std::int32_t LnLstDeqPeekFront(ContainerHandle list) { return LnLstPeekFront(list); }
inline std::int32_t LnLstQuePop(ContainerHandle list) { return LnLstPopFront(list); }
inline std::int32_t LnLstDeqPopFront(ContainerHandle list) { return LnLstPopFront(list); }

inline void WsLstAdd(ContainerHandle list, std::u16string_view text) { WsLstPushBack(list, text); }
inline void WsLstStkPush(ContainerHandle list, std::u16string_view text) { WsLstPushBack(list, text); }
inline void WsLstQuePush(ContainerHandle list, std::u16string_view text) { WsLstPushBack(list, text); }
inline void WsLstDeqPushBack(ContainerHandle list, std::u16string_view text) { WsLstPushBack(list, text); }
inline void WsLstPrepend(ContainerHandle list, std::u16string_view text) { WsLstPushFront(list, text); }
inline void WsLstDeqPushFront(ContainerHandle list, std::u16string_view text) { WsLstPushFront(list, text); }
inline std::u16string WsLstStkPeek(ContainerHandle list) { return WsLstPeekBack(list); }
inline std::u16string WsLstDeqPeekBack(ContainerHandle list) { return WsLstPeekBack(list); }
inline std::u16string WsLstStkPop(ContainerHandle list) { return WsLstPopBack(list); }
inline std::u16string WsLstDeqPopBack(ContainerHandle list) { return WsLstPopBack(list); }
inline std::u16string WsLstQuePeek(ContainerHandle list) { return WsLstPeekFront(list); }
inline std::u16string WsLstDeqPeekFront(ContainerHandle list) { return WsLstPeekFront(list); }
inline std::u16string WsLstQuePop(ContainerHandle list) { return WsLstPopFront(list); }
inline std::u16string WsLstDeqPopFront(ContainerHandle list) { return WsLstPopFront(list); }

inline void AsLstAdd(ContainerHandle list, std::string_view text) { AsLstPushBack(list, text); }
inline void AsLstStkPush(ContainerHandle list, std::string_view text) { AsLstPushBack(list, text); }
inline void AsLstQuePush(ContainerHandle list, std::string_view text) { AsLstPushBack(list, text); }
inline void AsLstDeqPushBack(ContainerHandle list, std::string_view text) { AsLstPushBack(list, text); }
inline void AsLstPrepend(ContainerHandle list, std::string_view text) { AsLstPushFront(list, text); }
inline void AsLstDeqPushFront(ContainerHandle list, std::string_view text) { AsLstPushFront(list, text); }
inline std::string AsLstStkPeek(ContainerHandle list) { return AsLstPeekBack(list); }
inline std::string AsLstDeqPeekBack(ContainerHandle list) { return AsLstPeekBack(list); }
inline std::string AsLstStkPop(ContainerHandle list) { return AsLstPopBack(list); }
inline std::string AsLstDeqPopBack(ContainerHandle list) { return AsLstPopBack(list); }
inline std::string AsLstQuePeek(ContainerHandle list) { return AsLstPeekFront(list); }
inline std::string AsLstDeqPeekFront(ContainerHandle list) { return AsLstPeekFront(list); }
inline std::string AsLstQuePop(ContainerHandle list) { return AsLstPopFront(list); }
inline std::string AsLstDeqPopFront(ContainerHandle list) { return AsLstPopFront(list); }

namespace detail {
/// Little-endian int32 helpers of the byte images.
void AppendInt32(std::string& out, std::int32_t value);
/// Reads the int32 at `pos` and advances it; false when fewer than 4 bytes remain.
bool ReadInt32(std::string_view image, std::size_t& pos, std::int32_t& value);
}  // namespace detail

}  // namespace velmaris
