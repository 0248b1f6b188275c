#include "lib/json/json_tables.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "lib/json/json_collections.h"
#include "lib/json/json_text.h"
#include "platform/clock.h"

namespace velmaris {
namespace detail {

JsonTables gJsonTables;

[[gnu::hot]] JsonThreadState& ThreadState() {
  thread_local JsonThreadState state;
  return state;
}

namespace {

/// "MM-DD-YYYY HH:MM:SS" in local time.
std::u16string LocalStamp() {
  const std::string stamp = LocalStampText();
  return std::u16string(stamp.begin(), stamp.end());
}

void ClearThreadState() {
  JsonThreadState& st = ThreadState();
  st.code = 0;
  st.text.clear();
  st.lastResult.Clear(0);
  st.lastResultUtf8.clear();
  st.utf8Pending = false;
  st.copyToClipboard = 0;
  st.cachedPath.assign(1, u'|');
  st.cachedSegments.clear();
  st.resolved = {};
}

/// Frees the trees and lists that live nodes still hold.
void FreeAllCollections(JsonTables& t) {
  for (int32_t id = 1; id <= t.nodeCount && id <= t.nodeCapacity; ++id) {
    JsonNode& n = t.nodes[static_cast<size_t>(id)];
    if (n.type == kJsonObject && n.tree() != 0) {
      TreeFree(n.tree());
      n.SetCollection(0);
    }
    if (n.type == kJsonArray && n.list() != 0) {
      ListFree(n.list());
      n.SetCollection(0);
    }
  }
}

// Memory up to the start-up size is kept across a reset, so that callers that start up and reset around every
// small document (the endpoint client does so per request) do not allocate and fault in the tables each time.
constexpr size_t kKeptNodeCapacity = 5001;

/// Writes the texts of the live entries back to back into the spare store, which then becomes the store; both
/// keep their memory for the next time.
void CompactTexts(JsonTables& t) {
  WideBuffer& kept = t.textSpare;
  kept.Truncate(0);
  kept.Reserve(t.text.capacity());  // as large as the store, so that the two change places without growing again
  auto move = [&](JsonText& text) {
    if (text.empty()) return;
    const size_t at = kept.Grow(text.size);
    std::memcpy(kept.data() + at, t.text.data() + text.at, text.size * sizeof(char16_t));
    text.at = static_cast<uint32_t>(at);
  };
  for (int32_t id = 1; id <= t.nodeCount; ++id) {
    JsonNode& n = t.nodes[static_cast<size_t>(id)];
    if (!n.IsContainer()) move(n.value);  // a container keeps its children where a leaf keeps its text
    move(t.keys[static_cast<size_t>(id)]);
  }
  t.text.Swap(kept);
  kept.Truncate(0);
  t.textDead = 0;
}

void Recreate(JsonTables& t, int32_t nodes, int32_t docs, int32_t nodeFree, int32_t docFree) {
  NoteContainerChange();
  t.nodes.clear();
  t.keys.clear();
  if (t.nodes.capacity() > kKeptNodeCapacity) t.nodes.shrink_to_fit();
  if (t.keys.capacity() > kKeptNodeCapacity) t.keys.shrink_to_fit();
  t.nodes.resize(1);  // entries are made as ids are handed out (MakeNodeSlot)
  t.keys.resize(1);
  t.nodeCapacity = nodes;
  t.nodeCount = 0;
  t.docRoot.assign(static_cast<size_t>(docs) + 1, 0);
  t.docInUse.assign(static_cast<size_t>(docs) + 1, 0);
  t.docCapacity = docs;
  t.docCount = 0;
  t.nodeFree.clear();
  t.nodeFreeCapacity = nodeFree;
  t.docFree.clear();
  t.docFreeCapacity = docFree;
  t.runs.clear();
  if (t.runs.capacity() > kKeptNodeCapacity) t.runs.shrink_to_fit();
  t.runsDead = 0;
  t.packedLive = 0;
  t.text.Clear(16 * kKeptNodeCapacity);
  t.textSpare.Clear(0);
  t.textDead = 0;
  t.runsSpare.clear();
  t.runsSpare.shrink_to_fit();
}

}  // namespace
}  // namespace detail

void W_JSON_Initialize() {
  detail::JsonTables& t = detail::Tables();
  // Collections of nodes that existed before are released too, so a second start-up leaks nothing.
  detail::FreeAllCollections(t);
  detail::Recreate(t, 5000, 50, 100, 20);
  detail::ClearThreadState();
}

void W_JSON_Reset() {
  detail::JsonTables& t = detail::Tables();
  detail::FreeAllCollections(t);
  detail::Recreate(t, 10, 5, 10, 5);
  detail::ClearThreadState();
}

namespace {

/// Lengthens a column to `size` entries, the new ones 0 (written here rather than by the library's out-of-line
/// resize, so that a process's first document does not wait for that code to be paged in).
[[gnu::hot]] void Lengthen(std::vector<int32_t>& column, size_t size) {
  if (size <= column.size()) return;
  std::vector<int32_t> longer(size);
  std::copy(column.begin(), column.end(), longer.begin());
  column.swap(longer);
}

}  // namespace

[[gnu::hot]] void W_JSON_EnsureCapacity(int32_t nodes, int32_t documents) {
  detail::JsonTables& t = detail::Tables();
  constexpr std::u16string_view proc = u"W_JSON_EnsureCapacity";
  if (t.nodeCapacity < nodes) {
    // The counted capacity only: the entries are made as ids are handed out, so a table grown for a large
    // document touches no memory its nodes do not use.
    int64_t wanted = std::max<int64_t>(nodes, static_cast<int64_t>(t.nodeCapacity) + 500);
    if (wanted > INT32_MAX - 1) wanted = INT32_MAX - 1;
    t.nodeCapacity = static_cast<int32_t>(wanted);
  }
  if (t.docCapacity < documents) {
    int64_t wanted = std::max<int64_t>(documents, static_cast<int64_t>(t.docCapacity) + 10);
    if (wanted > INT32_MAX - 1) wanted = INT32_MAX - 1;
    try {
      Lengthen(t.docRoot, static_cast<size_t>(wanted) + 1);
      Lengthen(t.docInUse, static_cast<size_t>(wanted) + 1);
      t.docCapacity = static_cast<int32_t>(wanted);
    } catch (const std::exception&) {
      t.docRoot.resize(static_cast<size_t>(t.docCapacity) + 1);
      t.docInUse.resize(static_cast<size_t>(t.docCapacity) + 1);
      W_JSON_SetError(proc, std::u16string(u"REDIM PRESERVE failed. Error: ") + std::u16string(detail::kOutOfMemory), 6);
      return;
    }
    if (t.docCapacity != wanted) {
      W_JSON_SetError(proc, u"Doc array resize failed.", 6);
    }
  }
}

namespace detail {

[[gnu::hot]] void WideBuffer::Reallocate(size_t capacity) {
  // From 256 KiB on the buffer grows in whole huge pages: a page fault costs far more than the units it
  // brings, and a huge page takes one fault.
  constexpr size_t kHugeUnits = (size_t{2} << 20) / sizeof(char16_t);
  if (capacity >= kHugeUnits / 8) capacity = std::min<size_t>(UINT32_MAX, (capacity + kHugeUnits - 1) / kHugeUnits * kHugeUnits);
  LargeTableAllocator<char16_t> allocator;
  char16_t* moved = nullptr;
  size_ = std::min(size_, capacity);
  if (capacity != 0) {
    moved = allocator.allocate(capacity);
    if (size_ != 0) std::memcpy(moved, data_, size_ * sizeof(char16_t));
  }
  if (data_ != nullptr) allocator.deallocate(data_, capacity_);
  data_ = moved;
  capacity_ = capacity;
}

[[gnu::hot]] size_t WideBuffer::GrowMoving(size_t units) {
  const size_t at = size_;
  // Offsets into the store are 32-bit (the capacity never exceeds that, so Grow's own case is safe).
  if (units > UINT32_MAX - at) throw std::bad_alloc();
  Reallocate(std::min<size_t>(UINT32_MAX, std::max({at + units, 2 * capacity_, size_t{1024}})));
  size_ = at + units;
  return at;
}

void WideBuffer::Clear(size_t kept) {
  size_ = 0;
  if (capacity_ > kept) Reallocate(0);
}


void AssignTextMoving(JsonText& target, std::u16string_view text) {
  JsonTables& t = Tables();
  const bool inStore = InWideBuffer(text);
  const size_t from = inStore ? static_cast<size_t>(text.data() - t.text.data()) : 0;
  const size_t at = TextRoom(text.size());  // moves the store, and with it a view of it
  const char16_t* source = inStore ? t.text.data() + from : text.data();
  std::memcpy(t.text.data() + at, source, text.size() * sizeof(char16_t));
  CommitText(target, at, text.size());
}

[[gnu::hot]] void TidyTexts() {
  JsonTables& t = Tables();
  if (t.nodeFree.size() == static_cast<size_t>(t.nodeCount)) {  // no node is live: every text is dead
    t.text.Truncate(0);
    t.textDead = 0;
  } else if (t.textDead > t.text.size() / 2 &&
             t.textDead > std::max<size_t>(size_t{1} << 16, 2 * static_cast<size_t>(t.nodeCount))) {
    // A compaction visits every id handed out, so it waits for more dead units than there are ids.
    CompactTexts(t);
  }
}

[[gnu::hot]] bool GrowNodeSlots(JsonTables& t, int32_t id) {
  try {
    t.nodes.resize(static_cast<size_t>(id) + 1);
    t.keys.resize(static_cast<size_t>(id) + 1);
  } catch (const std::exception&) {
    t.nodes.resize(std::min(t.nodes.size(), t.keys.size()));
    t.keys.resize(t.nodes.size());
    W_JSON_SetError(u"W_JSON_EnsureCapacity",
                    std::u16string(u"REDIM PRESERVE failed. Error: ") + std::u16string(kOutOfMemory), 6);
    return false;
  }
  return true;
}

constexpr size_t kReserveFromUnits = 16384;

[[gnu::hot]] void ReserveReadRoom(size_t units) {
  TidyTextsWhenDue();  // first, so that the room reserved is that of the store the reading writes into
  JsonTables& t = Tables();
  // Freed ids are taken before new ones, so only what they cannot hold needs room beyond the ids handed out.
  const size_t more = units / 8;
  const size_t reused = std::min(more, t.nodeFree.size());
  const size_t wanted = static_cast<size_t>(t.nodeCount) + 1 + (more - reused);
  try {
    t.text.Reserve(units);  // read texts are never longer than the text they are read from
    // A short text's few nodes are left to the columns' own growth: reserving for them would spread a first
    // read over more fresh pages than it fills.
    if (units < kReserveFromUnits) return;
    // Grown at least twofold, so that repeated reads reserve in amortised constant time.
    if (wanted > t.nodes.capacity()) {
      t.nodes.reserve(std::max(wanted, 2 * t.nodes.capacity()));
      t.keys.reserve(t.nodes.capacity());
    }
    if (t.runs.size() + more > t.runs.capacity()) t.runs.reserve(std::max(t.runs.size() + more, 2 * t.runs.capacity()));
  } catch (const std::exception&) {
    // Only an optimisation: the columns grow as they need to.
  }
}

}  // namespace detail

[[gnu::hot]] void W_JSON_SetError(std::u16string_view procedure, std::u16string_view message, int32_t code) {
  detail::JsonThreadState& st = detail::ThreadState();
  if (code == 0) {
    detail::ClearError(st);
    return;
  }
  st.code = code;
  ++st.serial;
  std::u16string text;
  text.reserve(40 + procedure.size() + message.size());
  text += u"[";
  text += detail::LocalStamp();
  text += u"] [JSON:";
  text += procedure;
  text += u"] Error (";
  text += detail::PlainNumber(code);
  text += u"): ";
  text += message;
  st.text = std::move(text);
}

int32_t W_JSON_GetLastErrorCode() { return detail::ThreadState().code; }

int32_t detail::LastCodeOr(int32_t fallback) {
  const int32_t code = ThreadState().code;
  return code != 0 ? code : fallback;
}
std::u16string W_JSON_GetLastError() { return detail::ThreadState().text; }
std::u16string W_JSON_GetLastResult() { return std::u16string(detail::ThreadState().lastResult.view()); }
namespace {

/// The UTF-8 form of a stored result is made when first asked for.
void MaterializeUtf8(detail::JsonThreadState& st) {
  if (!st.utf8Pending) return;
  JSON_WideToUtf8Into(st.lastResult.view(), st.lastResultUtf8);
  st.utf8Pending = false;
}

}  // namespace

std::string W_JSON_GetLastResultUtf8() {
  detail::JsonThreadState& st = detail::ThreadState();
  MaterializeUtf8(st);
  return st.lastResultUtf8;
}

void INT_SetLastResult(std::u16string text) {
  detail::JsonThreadState& st = detail::ThreadState();
  MaterializeUtf8(st);
  st.lastResult.Assign(text);
}

void INT_SetLastResultUtf8(std::string bytes) {
  detail::JsonThreadState& st = detail::ThreadState();
  st.utf8Pending = false;
  st.lastResultUtf8 = std::move(bytes);
}

void INT_StoreResult(std::u16string_view text) { detail::StoreResultOwned(std::u16string(text)); }

namespace detail {

void StoreResultOwned(std::u16string text) {
  JsonThreadState& st = ThreadState();
  st.lastResult.Assign(text);
  st.utf8Pending = true;
  if (st.copyToClipboard) CopyResultToClipboard(text);
}

[[gnu::hot]] void ResultWritten() {
  JsonThreadState& st = ThreadState();
  st.lastResult.Fit();  // keep no large idle buffer
  st.utf8Pending = true;
  if (st.copyToClipboard) CopyResultToClipboard(std::u16string(st.lastResult.view()));
}

}  // namespace detail

void W_JSON_SetCopyToClipboard(uint8_t flag) { detail::ThreadState().copyToClipboard = flag != 0 ? 1 : 0; }
uint8_t W_JSON_GetCopyToClipboard() { return detail::ThreadState().copyToClipboard; }

void DEBUG_Trace(int32_t, std::u16string_view) {}

}  // namespace velmaris
