#pragma once
// The process-wide node and document tables of the JSON library, the per-thread error state and
// last result, start-up and reset.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/containers/large_table_allocator.h"

namespace velmaris {

class LnLst;

using JsonDocHandle = int32_t;

enum JsonNodeType : int32_t {
  kJsonFreed = 0,
  kJsonObject = 1,
  kJsonArray = 2,
  kJsonString = 3,
  kJsonNumber = 4,
  kJsonBoolean = 5,
  kJsonNull = 6,
};

enum JsonErrorCode : int32_t {
  kJsonOk = 0,
  kJsonBadArgument = 1,
  kJsonMemberNotFound = 2,
  kJsonIndexOutOfRange = 4,
  kJsonWrongType = 5,
  kJsonAllocationFailed = 6,
  kJsonCollectionFailure = 7,
  kJsonSyntaxError = 8,
  kJsonArrayTooLong = 11,
  kJsonMergeCopyFailed = 13,
  kJsonInvalidNode = 14,
  kJsonEmptyPath = 16,
  kJsonTreeFailure = 17,
};

void W_JSON_Initialize();
void W_JSON_Reset();
void W_JSON_EnsureCapacity(int32_t nodes, int32_t documents);
void W_JSON_SetError(std::u16string_view procedure, std::u16string_view message, int32_t code);
int32_t W_JSON_GetLastErrorCode();
std::u16string W_JSON_GetLastError();
std::u16string W_JSON_GetLastResult();
std::string W_JSON_GetLastResultUtf8();
void INT_SetLastResult(std::u16string text);
void INT_SetLastResultUtf8(std::string bytes);
void INT_StoreResult(std::u16string_view text);
void W_JSON_SetCopyToClipboard(uint8_t flag);
uint8_t W_JSON_GetCopyToClipboard();
/// Diagnostic hook of the library: does nothing.
void DEBUG_Trace(int32_t level, std::u16string_view message);

namespace detail {

/// A text of the node table (a value or a member name): `size` units from `at` in the table's text store
/// (JsonTables::text), where the texts of all nodes lie back to back, so a document's texts cost no allocation
/// of their own. A text is never changed in place: assigning writes the new text at the end of the store and
/// leaves the old units dead (two entries may share units). Writing into the store can move it, so a view of
/// a text (TextView) holds only until the next text is assigned or a document is read.
struct JsonText {
  uint32_t at = 0;
  uint32_t size = 0;
  bool empty() const { return size == 0; }
};

/// Wide text written at its end, in memory that grows by doubling and is kept from one use to the next: the
/// table's text store and the thread's last result. From 256 KiB on it grows in whole huge pages.
class WideBuffer {
 public:
  WideBuffer() = default;
  WideBuffer(const WideBuffer&) = delete;
  WideBuffer& operator=(const WideBuffer&) = delete;
  ~WideBuffer() { Reallocate(0); }

  char16_t* data() { return data_; }
  const char16_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

  /// Makes `units` more units at the end, moving the store when they do not fit; their offset.
  size_t Grow(size_t units) {
    if (units > capacity_ - size_) return GrowMoving(units);
    const size_t at = size_;
    size_ += units;
    return at;
  }
  /// Makes room for `units` more units without writing them (no memory is touched).
  void Reserve(size_t units) {
    if (units <= capacity_ - size_) return;
    Grow(units);
    size_ -= units;
  }
  /// Cuts the store to `size` units (no more than it has).
  void Truncate(size_t size) { size_ = size; }
  /// Empties the store; memory beyond `kept` units goes back.
  void Clear(size_t kept);
  /// Gives back memory far beyond what the text uses.
  void Fit() {
    if (capacity_ > 4 * size_ + (size_t{1} << 20)) Reallocate(size_);
  }
  /// Replaces the whole text (which must not be a view of this buffer).
  void Assign(std::u16string_view text) {
    size_ = 0;
    if (text.empty()) return;
    const size_t at = Grow(text.size());  // may move the buffer
    std::memcpy(data_ + at, text.data(), text.size() * sizeof(char16_t));
  }
  std::u16string_view view() const { return std::u16string_view(data_, size_); }
  void Swap(WideBuffer& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  size_t GrowMoving(size_t units);
  void Reallocate(size_t capacity);

  char16_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

/// One entry of the node table (the member-name column lives apart in JsonTables::keys, since
/// walks rarely read it). `onWalk` marks nodes on the path of a running tree walk, so that a walk
/// never enters a node that is already its own ancestor. `holders` counts the containers and document
/// handles that list the node (it stays at its maximum once reached), so a graft can refuse a node that
/// is already attached somewhere.
///
/// A leaf keeps its text in `value`; a container keeps its children in the same eight bytes (`kids`), so
/// an entry is 16 bytes. A container the reader made keeps its children as one run in JsonTables::runs
/// (`packed`): the member ids in key order, or the element ids in order, count() of them from run(). Its
/// tree or list is made from the run when something changes it or asks for its handle (Unpack), so reading
/// a large document creates no collection at all. A node that changes between leaf and container has its
/// old part given up first (ClearText, or the collection freed and the run dropped) and the new one reset.
struct JsonNode {
  uint16_t holders = 0;
  uint8_t type = kJsonFreed;  // a JsonNodeType
  bool packed : 1 = false;
  bool onWalk : 1 = false;
  int32_t parent = 0;
  struct Kids {
    uint32_t slot;  // the run's start while packed, else the object's WsLnTre or the array's LnLst handle
    int32_t count;  // elements of an array; members too while packed
  };
  union {
    JsonText value = {};  // a leaf's text
    Kids kids;  // a container's children
  };

  bool IsContainer() const { return type == kJsonObject || type == kJsonArray; }
  /// The object's member tree handle (0 while packed, or for any other node).
  int32_t tree() const { return type == kJsonObject && !packed ? static_cast<int32_t>(kids.slot) : 0; }
  /// The array's element list handle (0 while packed, or for any other node).
  int32_t list() const { return type == kJsonArray && !packed ? static_cast<int32_t>(kids.slot) : 0; }
  /// Where the children's run starts while packed.
  uint32_t run() const { return packed ? kids.slot : 0; }
  /// A container's child count as kept in the entry (0 for any other node).
  int32_t count() const { return IsContainer() ? kids.count : 0; }
  /// Gives a container its tree or list handle, or the start of its run; and its count.
  void SetCollection(int32_t handle) { kids.slot = static_cast<uint32_t>(handle); }
  void SetRun(uint32_t at) { kids.slot = at; }
  void SetCount(int32_t n) { kids.count = n; }
  /// Makes the entry a container of `containerType` with no children (its leaf text given up before).
  void StartContainer(int32_t containerType) {
    type = static_cast<uint8_t>(containerType);
    packed = false;
    kids = {0, 0};
  }
};
static_assert(sizeof(JsonNode) == 16, "four entries to a cache line");

template <class T>
using LargeVector = std::vector<T, LargeTableAllocator<T>>;

struct JsonTables {
  LargeVector<JsonNode> nodes = LargeVector<JsonNode>(1);  // index 0 is never a node; size > nodeCount
  LargeVector<JsonText> keys = LargeVector<JsonText>(1);  // the key column, same indexes
  int32_t nodeCapacity = 0;
  int32_t nodeCount = 0;  // gNodeCount: the highest id handed out
  std::vector<int32_t> nodeFree;
  int32_t nodeFreeCapacity = 0;

  std::vector<int32_t> docRoot{0};  // index 0 unused; size == docCapacity + 1
  std::vector<int32_t> docInUse{0};
  int32_t docCapacity = 0;
  int32_t docCount = 0;
  std::vector<int32_t> docFree;
  int32_t docFreeCapacity = 0;

  LargeVector<int32_t> runs;  // the children of packed containers, one run each
  size_t runsDead = 0;  // units of `runs` that no live container owns any more
  int32_t packedLive = 0;  // live packed containers

  WideBuffer text;  // the texts of values and member names
  size_t textDead = 0;  // units of `text` that the entries no longer use (an estimate from above)
  WideBuffer textSpare;  // where a compaction writes the live texts; the two then change places
  LargeVector<int32_t> runsSpare;  // the same for the runs
};

/// The one process-wide instance (no lock: the library is used by one thread at a time).
extern JsonTables gJsonTables;
inline JsonTables& Tables() { return gJsonTables; }

/// One step of a parsed path: a member key (kind 0) or a 0-based array index (kind 1).
struct JsonPathSegment {
  int32_t kind = 0;
  std::u16string key;
  int64_t index = -1;  // may exceed 32 bits; such an index is out of range when resolved
  uint32_t digitsAt = 0;  // where a plain index's digits stand in the path text, when `digits` is not 0
  uint32_t digits = 0;
};

/// Where the cached path's segments before `segment` lead in one document: the walk of a read starts there
/// while the document, its root and the process-wide container change count are those it was found under.
/// `segment` 0 means nothing is remembered.
struct JsonResolvedPrefix {
  uint64_t changes = 0;
  int32_t handle = 0;
  int32_t root = 0;
  uint32_t segment = 0;
  int32_t node = 0;  // the array that segment indexes
  const LnLst* elements = nullptr;  // its element list, alive while the count stands
};

struct JsonThreadState {
  int32_t code = 0;
  std::u16string text;
  uint64_t serial = 0;  // raised by every recorded non-zero error
  WideBuffer lastResult;
  WideBuffer utf8Input;  // the wide form of the last UTF-8 text read (JSON_ParseA), its memory kept for the next
  std::string lastResultUtf8;  // made from lastResult on first request while utf8Pending
  bool utf8Pending = false;
  uint8_t copyToClipboard = 0;
  std::u16string cachedPath;  // the path cache: the last parsed path text and its segments
  std::vector<JsonPathSegment> cachedSegments;
  JsonResolvedPrefix resolved;  // only valid for cachedSegments as they stand
};

JsonThreadState& ThreadState();

/// W_JSON_SetError with code 0 on the thread's state the caller already holds.
inline void ClearError(JsonThreadState& st) {
  st.code = 0;
  st.text.clear();
}

/// Number of errors recorded by this thread so far; a step compares it before and after.
inline uint64_t ErrorSerial() { return ThreadState().serial; }

inline bool IsLiveNode(const JsonTables& t, int64_t id) {
  return id >= 1 && id <= t.nodeCount && t.nodes[static_cast<size_t>(id)].type != kJsonFreed;
}
inline bool IsLive(int64_t id) { return IsLiveNode(Tables(), id); }
/// The node table entry of an id the caller has checked.
inline JsonNode& NodeAt(int32_t id) { return Tables().nodes[static_cast<size_t>(id)]; }

/// The units of a text, valid until the next text is assigned.
inline std::u16string_view TextView(const JsonText& text) {
  return std::u16string_view(Tables().text.data() + text.at, text.size);
}
/// The member name of a node.
inline std::u16string_view KeyView(int32_t id) { return TextView(Tables().keys[static_cast<size_t>(id)]); }
/// The value text of a node.
inline std::u16string_view ValueView(int32_t id) {
  const JsonNode& n = Tables().nodes[static_cast<size_t>(id)];
  return n.IsContainer() ? std::u16string_view() : TextView(n.value);
}

/// AssignText for a text that does not fit the store's memory.
void AssignTextMoving(JsonText& target, std::u16string_view text);
/// Gives an entry a new text (which may be a view of the store itself).
inline void AssignText(JsonText& target, std::u16string_view text) {
  JsonTables& t = Tables();
  WideBuffer& store = t.text;
  const size_t at = store.size();
  if (text.size() > store.capacity() - at) return AssignTextMoving(target, text);
  // It fits, so the store does not move and the text may come from the store itself.
  if (!text.empty()) std::memcpy(store.data() + at, text.data(), text.size() * sizeof(char16_t));
  store.Truncate(at + text.size());
  t.textDead += target.size;
  target.at = static_cast<uint32_t>(at);
  target.size = static_cast<uint32_t>(text.size());
}
/// Empties an entry's text.
inline void ClearText(JsonText& target) {
  Tables().textDead += target.size;
  target = {};
}
/// Room for `units` more units at the end of the text store, for writing a text in place: their offset in
/// the store (which may have moved). CommitText then makes the first `used` of them the entry's text and
/// gives back the rest.
inline size_t TextRoom(size_t units) { return Tables().text.Grow(units); }
inline void CommitText(JsonText& target, size_t at, size_t used) {
  JsonTables& t = Tables();
  t.text.Truncate(at + used);
  t.textDead += target.size;
  target.at = static_cast<uint32_t>(at);
  target.size = static_cast<uint32_t>(used);
}
/// True when the view lies in the text store.
inline bool InWideBuffer(std::u16string_view text) {
  const auto& store = Tables().text;
  return !text.empty() && text.data() >= store.data() && text.data() < store.data() + store.size();
}
/// Gives the store's dead units back: all of them when no node is live, else by moving the live texts
/// together once most of the store is dead. Moves the store: no view of a text may be held across it.
void TidyTexts();
/// TidyTexts when it has something to do.
inline void TidyTextsWhenDue() {
  const JsonTables& t = Tables();
  const bool noneLive = t.nodeFree.size() == static_cast<size_t>(t.nodeCount);
  if (noneLive ? t.text.size() != 0 : t.textDead > t.text.size() / 2) TidyTexts();
}

/// One more container or document handle lists the node.
inline void HoldNode(int32_t id) {
  if (!IsLive(id)) return;
  uint16_t& holders = NodeAt(id).holders;
  if (holders != UINT16_MAX) ++holders;
}
/// A container or document handle no longer lists the node.
inline void ReleaseNode(int32_t id) {
  if (!IsLive(id)) return;
  uint16_t& holders = NodeAt(id).holders;
  if (holders != 0 && holders != UINT16_MAX) --holders;
}

/// Tidies the text store when due, then makes room in memory (not in the counted capacity, and touching none of
/// it) for reading a text of `units` units: its nodes beyond the freed ids, their runs and their texts, so that a
/// large parse does not move the columns again and again while they grow.
void ReserveReadRoom(size_t units);

/// MakeNodeSlot for an id beyond the columns' entries.
bool GrowNodeSlots(JsonTables& t, int32_t id);
/// Makes sure the node and key columns have entries up to `id` (an id about to be handed out); false, with
/// the error recorded, when memory ran out.
inline bool MakeNodeSlot(JsonTables& t, int32_t id) {
  return static_cast<size_t>(id) < t.nodes.size() || GrowNodeSlots(t, id);
}

/// The thread's last error code when a step recorded one, else the given fallback code.
int32_t LastCodeOr(int32_t fallback);

/// INT_StoreResult for a text the caller gives away.
void StoreResultOwned(std::u16string text);
/// INT_StoreResult for a text written straight into the thread's last result.
void ResultWritten();

/// Hands the thread's last result to the clipboard (copy-to-clipboard flag set).
void CopyResultToClipboard(const std::u16string& text);

/// "Out of memory" and the like, for "REDIM PRESERVE failed. Error: " messages.
constexpr std::u16string_view kOutOfMemory = u"Out of memory";

}  // namespace detail
}  // namespace velmaris
