#include "lib/json/json_paths.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "lib/containers/numeric_text.h"
#include "lib/json/json_collections.h"
#include "lib/json/json_escape.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_text.h"

namespace velmaris {

using detail::JsonNode;
using detail::JsonTables;
using detail::PaddedNumber;
using detail::PlainNumber;
using detail::Tables;

namespace detail {

namespace {

/// The ASCII characters at the start of a text (a number is never longer than a few hundred of them).
std::string AsciiPrefix(std::u16string_view text) {
  std::string ascii;
  ascii.reserve(std::min<size_t>(text.size(), 64));
  for (char16_t c : text) {
    if (c >= 0x80) break;
    ascii.push_back(static_cast<char>(c));
  }
  return ascii;
}

}  // namespace

double NumberTextValue(std::u16string_view text) { return NumberValue(AsciiPrefix(text)); }

int32_t RoundedNumberText(std::u16string_view text) { return RoundedNumber(AsciiPrefix(text)); }

int32_t RoundedJsonNumber(std::u16string_view text) {
  const double rounded = std::nearbyint(JsonNumberValue(text));
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

double JsonNumberValue(std::u16string_view text) {
  const std::string ascii = AsciiPrefix(text);
  double value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double: the sign of an overflow, 0 for an underflow.
    const size_t exponent = ascii.find_first_of("eE");
    const bool underflow = exponent != std::string::npos && exponent + 1 < ascii.size() && ascii[exponent + 1] == '-';
    if (underflow) return 0;
    return !ascii.empty() && ascii[0] == '-' ? -std::numeric_limits<double>::infinity()
                                             : std::numeric_limits<double>::infinity();
  }
  return error == std::errc() ? value : 0;
}

}  // namespace detail

namespace {

constexpr int32_t kKeySegment = 0;
constexpr int32_t kIndexSegment = 1;

std::u16string LowerTrimmed(std::u16string_view text) {
  std::u16string out(detail::TrimmedView(text));
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return out;
}

int32_t TypeOf(int32_t id) {
  const JsonTables& t = Tables();
  if (id < 1 || id > t.nodeCount) return kJsonFreed;
  return t.nodes[static_cast<size_t>(id)].type;
}

/// INT_SplitWide with a one-character delimiter, as views into the text (no copies).
void SplitViews(std::u16string_view text, char16_t delimiter, std::vector<std::u16string_view>& out) {
  out.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t hit = text.find(delimiter, pos);
    if (hit == std::u16string_view::npos) {
      out.push_back(text.substr(pos));
      return;
    }
    out.push_back(text.substr(pos, hit - pos));
    pos = hit + 1;
  }
}

}  // namespace

bool INT_ValidatePathInput(std::u16string_view path) { return !detail::TrimmedView(path).empty(); }

bool INT_DetectAndSplitPath(std::u16string_view path, bool& pointer, std::vector<std::u16string>& rawSegments) {
  rawSegments.clear();
  pointer = false;
  if (path.empty()) {
    W_JSON_SetError(u"INT_DetectAndSplitPath", u"Input path string is empty.", kJsonSyntaxError);
    return false;
  }
  if (path[0] == u'/') {
    pointer = true;
    if (path.size() == 1) return true;
    INT_SplitWide(path.substr(1), u"/", rawSegments);
  } else {
    INT_SplitWide(path, u".", rawSegments);
  }
  if (rawSegments.empty()) {
    W_JSON_SetError(u"INT_DetectAndSplitPath",
                    u"Path splitting failed or produced no segments for path: '" + std::u16string(path) + u"'",
                    kJsonSyntaxError);
    return false;
  }
  return true;
}

bool INT_ParsePointerSegment(std::u16string_view raw, int32_t& kind, std::u16string& key, int64_t& index) {
  std::u16string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == u'~' && i + 1 < raw.size() && raw[i + 1] == u'1') {
      text.push_back(u'/');
      ++i;
    } else {
      text.push_back(raw[i]);
    }
  }
  std::u16string unescaped;
  unescaped.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'~' && i + 1 < text.size() && text[i + 1] == u'0') {
      unescaped.push_back(u'~');
      ++i;
    } else {
      unescaped.push_back(text[i]);
    }
  }
  bool digits = !unescaped.empty() && (unescaped[0] != u'0' || unescaped.size() == 1);
  for (char16_t c : unescaped) digits = digits && c >= u'0' && c <= u'9';
  if (digits) {
    kind = kIndexSegment;
    key.clear();
    index = 0;
    for (char16_t c : unescaped) {
      index = index > std::numeric_limits<int64_t>::max() / 10 ? std::numeric_limits<int64_t>::max()
                                                                : index * 10 + (c - u'0');
    }
  } else {
    kind = kKeySegment;
    key = std::move(unescaped);
    index = -1;
  }
  return true;
}

bool INT_StoreSegment(JsonPathSegments& segments, int32_t kind, std::u16string_view key, int64_t index) {
  try {
    detail::JsonPathSegment segment;
    segment.kind = kind;
    segment.key.assign(key);
    segment.index = index;
    segments.push_back(std::move(segment));
  } catch (const std::bad_alloc&) {
    W_JSON_SetError(u"INT_StoreSegment",
                    u"REDIM PRESERVE failed during segment storage. Error: " + std::u16string(detail::kOutOfMemory), 6);
    return false;
  }
  return true;
}

bool INT_ProcessDotBracketSegment(std::u16string_view raw, JsonPathSegments& segments) {
  constexpr std::u16string_view proc = u"INT_ProcessDotBracketSegment";
  const std::u16string_view segment = raw;  // the part's whole text, for the messages
  std::u16string_view rest = raw;
  while (!rest.empty()) {
    const size_t open = rest.find(u'[');
    if (open == std::u16string_view::npos) return INT_StoreSegment(segments, kKeySegment, rest, -1);
    if (open > 0 && !INT_StoreSegment(segments, kKeySegment, rest.substr(0, open), -1)) return false;
    const size_t close = rest.find(u']', open + 1);
    if (close == std::u16string_view::npos) {
      W_JSON_SetError(proc, u"Malformed bracket structure in segment: '" + std::u16string(segment) + u"'", kJsonSyntaxError);
      return false;
    }
    const std::u16string_view inner = rest.substr(open + 1, close - open - 1);
    if (inner.empty()) {
      W_JSON_SetError(proc, u"Empty array index '[]' encountered in segment: '" + std::u16string(segment) + u"'", kJsonSyntaxError);
      return false;
    }
    // Plain digits (the usual "[12]") need no number reading.
    bool plain = inner.size() <= 18 && (inner[0] != u'0' || inner.size() == 1);
    for (char16_t c : inner) plain = plain && c >= u'0' && c <= u'9';
    if (plain) {
      int64_t index = 0;
      for (char16_t c : inner) index = index * 10 + (c - u'0');
      if (!INT_StoreSegment(segments, kIndexSegment, u"", index)) return false;
      rest = rest.substr(close + 1);
      continue;
    }
    if (!W_JSON_IsValidNumber(inner)) {
      W_JSON_SetError(proc,
                      u"Non-numeric array index found: '[" + std::u16string(inner) + u"]' in segment: '" + std::u16string(segment) + u"'",
                      kJsonSyntaxError);
      return false;
    }
    double value = std::nearbyint(detail::JsonNumberValue(detail::TrimmedView(inner)));  // halves to even
    if (value < 0) {
      W_JSON_SetError(proc,
                      u"Negative array index found: '[" + PaddedNumber(static_cast<int64_t>(std::max(value, -9.0e18))) +
                          u"]' in segment: '" + std::u16string(segment) + u"'",
                      kJsonIndexOutOfRange);
      return false;
    }
    const int64_t index = value >= 9.0e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(value);
    if (!INT_StoreSegment(segments, kIndexSegment, u"", index)) return false;
    rest = rest.substr(close + 1);
  }
  return true;
}

bool INT_FinalizeArrays(std::u16string_view path, JsonPathSegments& segments) {
  if (segments.empty()) {
    if (path == u"/") return true;
    W_JSON_SetError(u"INT_FinalizeArrays",
                    u"Internal Error: Zero path segments were generated for a non-root path: '" + std::u16string(path) +
                        u"'.",
                    kJsonSyntaxError);
    return false;
  }
  return true;
}

bool INT_ParseUniversalPath_Parallel(std::u16string_view path, JsonPathSegments& segments) {
  segments.clear();
  if (!INT_ValidatePathInput(path)) {
    W_JSON_SetError(u"INT_ParseUniversalPath_Parallel", u"JSON path input cannot be empty or whitespace.",
                    kJsonEmptyPath);
    return false;
  }
  bool pointer = false;
  bool ok = true;
  thread_local std::vector<std::u16string_view> raw;  // reused: a path lookup allocates nothing for its parts
  if (path[0] == u'/') {
    pointer = true;
    if (path.size() > 1) SplitViews(path.substr(1), u'/', raw);
  } else {
    SplitViews(path, u'.', raw);
  }
  if (raw.empty() && path != u"/") {
    W_JSON_SetError(u"INT_DetectAndSplitPath",
                    u"Path splitting failed or produced no segments for path: '" + std::u16string(path) + u"'",
                    kJsonSyntaxError);
    ok = false;
  }
  if (ok && path != u"/") {
    for (const std::u16string_view part : raw) {
      if (pointer) {
        int32_t kind;
        std::u16string key;
        int64_t index;
        INT_ParsePointerSegment(part, kind, key, index);
        ok = INT_StoreSegment(segments, kind, key, index);
      } else {
        ok = INT_ProcessDotBracketSegment(part, segments);
      }
      if (!ok) break;
    }
  }
  if (ok) ok = INT_FinalizeArrays(path, segments);
  if (!ok) segments.clear();
  return ok;
}

namespace {

/// Where the `count` units at `a` and at `b` first differ; `count` when they are the same. Compared four
/// units at a time (paths are short, and a library call would cost more than the comparison).
size_t FirstDifference(const char16_t* a, const char16_t* b, size_t count) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x != y) {
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(x ^ y) : std::countl_zero(x ^ y);
      return i + static_cast<size_t>(bits) / 16;
    }
  }
  while (i < count && a[i] == b[i]) ++i;
  return i;
}

/// True when the `count` units at `a` and at `b` are the same.
bool SameUnits(const char16_t* a, const char16_t* b, size_t count) { return FirstDifference(a, b, count) == count; }

bool SameText(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && SameUnits(a.data(), b.data(), a.size());
}

/// Makes `text` equal to `value`, reusing its buffer.
void AssignText(std::u16string& text, std::u16string_view value) {
  if (text.size() == value.size()) {
    std::memcpy(text.data(), value.data(), value.size() * sizeof(char16_t));
  } else {
    text.assign(value);
  }
}

/// No segment (the answer of the index updates when no index explains a change).
constexpr size_t kNoSegment = static_cast<size_t>(-1);

/// Writes segment `used` of `segments`, reusing the storage of an earlier parse.
void PutSegment(JsonPathSegments& segments, size_t used, int32_t kind, std::u16string_view key, int64_t index,
                size_t digitsAt = 0, size_t digits = 0) {
  if (used == segments.size()) segments.emplace_back();
  detail::JsonPathSegment& segment = segments[used];
  segment.kind = kind;
  if (!SameText(segment.key, key)) AssignText(segment.key, key);  // paths read in a loop repeat their keys
  segment.index = index;
  segment.digitsAt = static_cast<uint32_t>(digitsAt);
  segment.digits = static_cast<uint32_t>(digits);
}

/// The value of a plain index text: 1 to 18 digits without a leading zero (or "0"); -1 for anything else.
int64_t PlainIndex(std::u16string_view digits) {
  if (digits.empty() || digits.size() > 18 || (digits.size() > 1 && digits[0] == u'0')) return -1;
  int64_t index = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return -1;
    index = index * 10 + (c - u'0');
  }
  return index;
}

/// The usual dotted path of plain keys and plain decimal indexes ("data[12].id"), read in one pass with
/// the same result as the general reading; false, with `segments` unspecified, for any path that needs
/// the general reading (pointers, blanks, other index texts, errors).
bool ParsePlainDottedPath(std::u16string_view path, JsonPathSegments& segments) {
  if (path.empty() || path[0] == u'/') return false;
  size_t used = 0;
  size_t i = 0;
  const size_t n = path.size();
  while (i < n) {
    const char16_t c = path[i];
    if (c == u' ') return false;
    if (c == u'.') {
      ++i;
      continue;
    }
    if (c == u'[') {
      size_t j = i + 1;
      int64_t index = 0;
      while (j < n && path[j] >= u'0' && path[j] <= u'9' && j - i <= 18) index = index * 10 + (path[j++] - u'0');
      const size_t digits = j - i - 1;
      if (digits == 0 || j >= n || path[j] != u']' || (digits > 1 && path[i + 1] == u'0')) return false;
      PutSegment(segments, used++, kIndexSegment, u"", index, i + 1, digits);
      i = j + 1;
      continue;
    }
    size_t end = i;
    while (end < n && path[end] != u'.' && path[end] != u'[') {
      if (path[end] == u' ') return false;
      ++end;
    }
    PutSegment(segments, used++, kKeySegment, path.substr(i, end - i), -1);
    i = end;
  }
  if (used == 0) return false;
  segments.resize(used);
  return true;
}


/// A loop over an array reads paths that differ from the cached one only in the digits of one index
/// ("data[12].id", then "data[13].id"): when the new path equals the cached one outside an index's digits
/// and has plain digits there, that index is updated in place, with the result a full reading would give.
/// The innermost index, the one a loop changes, is tried first. Answers the updated segment, or
/// kNoSegment when no index explains the change.
size_t ShiftCachedIndex(std::u16string_view cached, std::u16string_view path, JsonPathSegments& segments) {
  const int64_t delta = static_cast<int64_t>(path.size()) - static_cast<int64_t>(cached.size());
  for (size_t k = segments.size(); k-- > 0;) {
    detail::JsonPathSegment& segment = segments[k];
    if (segment.digits == 0) continue;
    const size_t at = segment.digitsAt;
    const int64_t newDigits = static_cast<int64_t>(segment.digits) + delta;
    if (newDigits < 1 || newDigits > 18) continue;
    const size_t oldEnd = at + segment.digits;
    const size_t newEnd = at + static_cast<size_t>(newDigits);
    if (!SameUnits(cached.data(), path.data(), at) ||
        !SameUnits(cached.data() + oldEnd, path.data() + newEnd, cached.size() - oldEnd)) {
      continue;
    }
    const int64_t index = PlainIndex(path.substr(at, static_cast<size_t>(newDigits)));
    if (index < 0) return kNoSegment;  // the texts differ only there, so no other index explains the change
    segment.index = index;
    segment.digits = static_cast<uint32_t>(newDigits);
    for (size_t later = k + 1; later < segments.size(); ++later) {
      if (segments[later].digits != 0) segments[later].digitsAt = static_cast<uint32_t>(segments[later].digitsAt + delta);
    }
    return k;
  }
  return kNoSegment;
}

/// The usual loop step keeps the path's length ("data[12].id", then "data[13].id"): when the path
/// differs from the cached one, first at `first`, only inside one index's digits, and has plain digits
/// there, that index and the cached text's digits are updated in place, with the result a full reading
/// would give. Only the digits from `first` on are read: those before it are the cached index's. Answers
/// the updated segment, or kNoSegment when the paths differ anywhere else (the cached text is then
/// replaced by the caller).
size_t ShiftIndexInPlace(std::u16string& cached, std::u16string_view path, size_t first, JsonPathSegments& segments) {
  for (size_t k = 0; k < segments.size(); ++k) {
    detail::JsonPathSegment& segment = segments[k];
    const size_t end = segment.digitsAt + segment.digits;
    if (segment.digits == 0 || first < segment.digitsAt || first >= end) continue;
    const size_t rest = path.size() - end;
    if (FirstDifference(cached.data() + end, path.data() + end, rest) != rest) return kNoSegment;
    if (first == segment.digitsAt && segment.digits > 1 && path[first] == u'0') return kNoSegment;  // a leading zero
    int64_t was = 0;
    int64_t now = 0;
    for (size_t i = first; i < end; ++i) {
      const char16_t c = path[i];
      if (c < u'0' || c > u'9') return kNoSegment;
      was = was * 10 + (cached[i] - u'0');
      now = now * 10 + (c - u'0');
      cached[i] = c;
    }
    segment.index += now - was;
    return k;
  }
  return kNoSegment;
}

/// After segment `changed` of the cached path took a new index: a walk remembered for the segments
/// before it still holds, one that went through it does not.
void KeepResolvedBefore(detail::JsonResolvedPrefix& resolved, size_t changed) {
  if (changed < resolved.segment) resolved = {};
}

/// CachePath for a path of another length, or one of the same length that differs from the cached one
/// elsewhere than in an index's digits (kept apart, so that the loop step stays short).
[[gnu::noinline]] void RecachePath(detail::JsonThreadState& st, std::u16string_view path) {
  std::u16string& cached = st.cachedPath;
  if (cached.size() != path.size() && !st.cachedSegments.empty()) {
    const size_t changed = ShiftCachedIndex(cached, path, st.cachedSegments);
    if (changed != kNoSegment) {
      AssignText(cached, path);
      return KeepResolvedBefore(st.resolved, changed);
    }
  }
  st.resolved = {};
  AssignText(cached, path);
  if (ParsePlainDottedPath(path, st.cachedSegments)) return;
  st.cachedSegments.clear();
  if (!INT_ParseUniversalPath_Parallel(path, st.cachedSegments)) st.cachedSegments.clear();
}

/// INT_SetPathCache on the thread's state the caller already holds.
void CachePath(detail::JsonThreadState& st, std::u16string_view path) {
  std::u16string& cached = st.cachedPath;
  if (cached.size() == path.size()) {
    const size_t first = FirstDifference(cached.data(), path.data(), path.size());
    if (first == path.size()) return;
    const size_t changed = ShiftIndexInPlace(cached, path, first, st.cachedSegments);
    if (changed != kNoSegment) return KeepResolvedBefore(st.resolved, changed);
  }
  RecachePath(st, path);
}

/// Records why an array index of a path led nowhere (kept out of the read's way).
[[gnu::noinline, gnu::cold]] bool IndexFailed(int64_t index, bool outOfRange) {
  constexpr std::u16string_view proc = u"W_JSON_FindNodeByPath";
  if (outOfRange) {
    W_JSON_SetError(proc, u"Array index " + PlainNumber(index) + u" is out of range.", kJsonIndexOutOfRange);
  } else {
    W_JSON_SetError(proc, u"Path traversal failed at an invalid intermediate node.", kJsonMemberNotFound);
  }
  return false;
}

/// The element `index` of an array node whose element list is `elements`, into `element`; false with the
/// reason recorded when there is none.
inline bool IndexedElement(const JsonNode& array, const LnLst* elements, int64_t index, int32_t& element) {
  if (index < 0 || index >= array.count()) return IndexFailed(index, true);
  if (array.packed) {
    element = detail::PackedElement(array, index);
    return true;
  }
  const detail::ListElement entry =
      elements != nullptr && index <= INT32_MAX ? elements->At(static_cast<int32_t>(index)) : nullptr;
  if (entry == nullptr) return IndexFailed(index, false);
  element = entry->value;
  return true;
}

}  // namespace

void INT_SetPathCache(std::u16string_view path) { CachePath(detail::ThreadState(), path); }

bool W_JSON_GetCachedSegments(JsonPathSegments& segments) {
  const detail::JsonThreadState& st = detail::ThreadState();
  segments.clear();
  if (st.cachedSegments.empty()) return st.cachedPath == u"/";
  segments = st.cachedSegments;
  return true;
}

namespace detail {

const JsonPathSegments* CachedPathSegments(std::u16string_view path) {
  JsonThreadState& st = ThreadState();
  CachePath(st, path);
  if (st.cachedSegments.empty() && st.cachedPath != u"/") return nullptr;
  return &st.cachedSegments;
}

}  // namespace detail

int32_t W_JSON_FindNodeByPath(JsonDocHandle handle, std::u16string_view path) {
  constexpr std::u16string_view proc = u"W_JSON_FindNodeByPath";
  detail::JsonThreadState& st = detail::ThreadState();
  detail::ClearError(st);
  int32_t root = detail::LiveRoot(handle);
  if (root == 0) root = W_JSON_Node_GetRootNode(handle);  // records why there is none
  if (root == 0) return 0;
  const bool blank = path.empty() || (path[0] == u' ' && detail::TrimmedView(path).empty());
  if (blank || (path.size() == 1 && path[0] == u'/')) return root;
  CachePath(st, path);
  const JsonPathSegments& segments = st.cachedSegments;
  if (segments.empty()) return 0;  // the path did not parse (now or when it was cached)
  const JsonTables& t = Tables();
  // An index loop ("data[i].id") walks the same way up to the index each time: while nothing changed
  // since, the walk starts where the segments before the index led last time.
  detail::JsonResolvedPrefix& resolved = st.resolved;
  const uint64_t changes = detail::ContainerChanges();
  int32_t current = root;
  size_t k = 0;
  if (resolved.segment != 0 && resolved.changes == changes && resolved.handle == handle && resolved.root == root) {
    // The array is still live and its element list the one remembered: only the index is checked.
    k = resolved.segment;
    if (!IndexedElement(t.nodes[static_cast<size_t>(resolved.node)], resolved.elements,
                        segments[k].index, current)) {
      return 0;
    }
    ++k;
  }
  for (; k < segments.size(); ++k) {
    const detail::JsonPathSegment& segment = segments[k];
    if (!detail::IsLiveNode(t, current)) {
      W_JSON_SetError(proc, u"Path traversal failed at an invalid intermediate node.", kJsonMemberNotFound);
      return 0;
    }
    const JsonNode& node = t.nodes[static_cast<size_t>(current)];
    if (segment.kind == kKeySegment) {
      if (node.type != kJsonObject) {
        W_JSON_SetError(proc, u"Path attempted object key '" + segment.key + u"' on a non-object node.", kJsonWrongType);
        return 0;
      }
      // A member that is there is read straight from the tree; anything else takes the checked
      // lookups, which record why it failed.
      const WsLnTre* members = node.packed ? nullptr : WsLnTreObject(node.tree());
      const WsLnTreNode* hit = members != nullptr ? members->Find(segment.key) : nullptr;
      if (hit != nullptr && hit->value != 0) {
        current = hit->value;
        continue;
      }
      const int32_t member = node.packed ? detail::PackedMember(node, segment.key) : 0;
      if (member != 0) {
        current = member;
        continue;
      }
      current = detail::FindMember(current, segment.key);
      if (current == 0) return 0;
    } else {
      if (node.type != kJsonArray) {
        W_JSON_SetError(proc, u"Path attempted array index on a non-array node.", kJsonWrongType);
        return 0;
      }
      const LnLst* elements = node.packed ? nullptr : LnLstObject(node.list());
      const int32_t array = current;
      if (!IndexedElement(node, elements, segment.index, current)) return 0;
      if (k != 0) resolved = {changes, handle, root, static_cast<uint32_t>(k), array, elements};
    }
  }
  if (!detail::IsLiveNode(t, current)) {
    W_JSON_SetError(proc, u"Path resolved to an invalid final node.", kJsonInvalidNode);
    return 0;
  }
  return current;
}

int32_t W_JSON_GetTypeByPath(JsonDocHandle handle, std::u16string_view path) {
  const int32_t id = W_JSON_FindNodeByPath(handle, path);
  return id == 0 ? 0 : TypeOf(id);
}

int32_t W_JSON_GetObjectByPath(JsonDocHandle handle, std::u16string_view path) {
  const int32_t id = W_JSON_FindNodeByPath(handle, path);
  if (id == 0) return 0;
  const int32_t type = TypeOf(id);
  if (type != kJsonObject) {
    W_JSON_SetError(u"W_JSON_GetObjectByPath",
                    u"Node found at path is not an object (Type: " + PaddedNumber(type) + u", ID: " + PaddedNumber(id) +
                        u").",
                    kJsonWrongType);
    return 0;
  }
  return id;
}

std::u16string W_JSON_GetStringByPath(JsonDocHandle handle, std::u16string_view path) {
  const int32_t id = W_JSON_FindNodeByPath(handle, path);
  if (id == 0) return u"";
  const int32_t type = TypeOf(id);
  if (type != kJsonString) {
    W_JSON_SetError(u"W_JSON_GetStringByPath",
                    u"Node found at path is not a string (Type: " + PaddedNumber(type) + u", ID: " + PaddedNumber(id) +
                        u").",
                    kJsonWrongType);
    return u"";
  }
  return std::u16string(detail::ValueView(id));
}

std::u16string W_JSON_GetNumberByPath(JsonDocHandle handle, std::u16string_view path) {
  const int32_t id = W_JSON_FindNodeByPath(handle, path);
  if (id == 0) return u"0";
  const int32_t type = TypeOf(id);
  if (type == kJsonString || type == kJsonNumber) return std::u16string(detail::ValueView(id));
  if (type == kJsonBoolean) return LowerTrimmed(detail::ValueView(id)) == u"true" ? u"1" : u"0";
  W_JSON_SetError(u"W_JSON_GetNumberByPath",
                  u"Node found at path is not a number (Type: " + PaddedNumber(type) + u", ID: " + PaddedNumber(id) + u").",
                  kJsonWrongType);
  return u"0";
}

int32_t W_JSON_GetBooleanByPath(JsonDocHandle handle, std::u16string_view path) {
  const int32_t id = W_JSON_FindNodeByPath(handle, path);
  if (id == 0) return 0;
  const int32_t type = TypeOf(id);
  if (type == kJsonBoolean) {
    const std::u16string v = LowerTrimmed(detail::ValueView(id));
    return v == u"true" || v == u"1" ? 1 : 0;
  }
  if (type == kJsonString) {
    const std::u16string v = LowerTrimmed(detail::ValueView(id));
    return v == u"true" || v == u"1" || v == u"yes" || v == u"on" ? 1 : 0;
  }
  if (type == kJsonNumber) return detail::NumberTextValue(detail::ValueView(id)) != 0 ? 1 : 0;
  W_JSON_SetError(u"W_JSON_GetBooleanByPath",
                  u"Node found at path is not a boolean (Type: " + PaddedNumber(type) + u", ID: " + PaddedNumber(id) +
                      u").",
                  kJsonWrongType);
  return 0;
}

int32_t W_JSON_IsNullByPath(JsonDocHandle handle, std::u16string_view path) {
  const int32_t id = W_JSON_FindNodeByPath(handle, path);
  return id != 0 && TypeOf(id) == kJsonNull ? 1 : 0;
}

std::u16string W_JSON_GetValueAsString(JsonDocHandle handle, std::u16string_view path) {
  const int32_t id = W_JSON_FindNodeByPath(handle, path);
  if (id == 0) return u"";
  const int32_t type = TypeOf(id);
  switch (type) {
    case kJsonString:
    case kJsonNumber:
    case kJsonBoolean:
      return std::u16string(detail::ValueView(id));
    case kJsonNull:
      return u"null";
    case kJsonObject:
    case kJsonArray:
      W_JSON_SetError(u"W_JSON_GetValueAsString",
                      u"Cannot get simple string value for complex type (Object/Array) at Node ID: " + PaddedNumber(id) +
                          u", Type: " + PaddedNumber(type),
                      kJsonWrongType);
      return u"";
    default:
      W_JSON_SetError(u"W_JSON_GetValueAsString",
                      u"Cannot get string value for unknown or invalid type " + PaddedNumber(type) + u" at Node ID: " +
                          PaddedNumber(id),
                      kJsonWrongType);
      return u"";
  }
}

int32_t W_JSON_ArrayGetLength(JsonDocHandle handle, std::u16string_view path) {
  constexpr std::u16string_view proc = u"W_JSON_ArrayGetLength";
  const JsonTables& t = Tables();
  if (handle < 1 || handle > t.docCount || t.docInUse[static_cast<size_t>(handle)] != 1) {
    W_JSON_SetError(proc, u"Invalid document handle provided: " + PaddedNumber(handle), kJsonBadArgument);
    return -1;
  }
  const std::u16string_view trimmed = detail::TrimmedView(path);
  int32_t id;
  if (!trimmed.empty()) {
    id = W_JSON_FindNodeByPath(handle, trimmed);
    if (id == 0) return -1;
  } else {
    id = W_JSON_Node_GetRootNode(handle);
    if (id < 1) {
      W_JSON_SetError(proc, u"Path resolved to an invalid Node ID: " + PaddedNumber(id), kJsonInvalidNode);
      return -1;
    }
  }
  if (id > t.nodeCount) {
    W_JSON_SetError(proc, u"Path resolved to an invalid Node ID: " + PaddedNumber(id), kJsonInvalidNode);
    return -1;
  }
  const int32_t type = TypeOf(id);
  if (type == kJsonFreed) {
    W_JSON_SetError(proc, u"Target node (ID: " + PaddedNumber(id) + u") appears to be freed or invalid.", kJsonInvalidNode);
    return -1;
  }
  if (type != kJsonArray) {
    W_JSON_SetError(proc,
                    u"Target node (ID: " + PaddedNumber(id) + u") is not an array (Type: " + PaddedNumber(type) + u").",
                    kJsonWrongType);
    return -1;
  }
  const int32_t count = W_JSON_Node_GetChildCount(id);
  if (count < 0) {
    W_JSON_SetError(proc, u"Internal Error: Child count returned negative for array node ID: " + PaddedNumber(id),
                    kJsonCollectionFailure);
    return -1;
  }
  return count;
}

namespace {

/// The parent checks of the child lookups: a live node of the expected type, else the reason is recorded.
bool CheckParentNode(int32_t node, int32_t expected, std::u16string_view kind, std::u16string_view proc) {
  if (!detail::IsLiveNode(Tables(), node)) {
    W_JSON_SetError(proc, u"Invalid or freed parent Node ID provided: " + PaddedNumber(node), kJsonInvalidNode);
    return false;
  }
  const int32_t type = TypeOf(node);
  if (type == expected) return true;
  W_JSON_SetError(proc,
                  u"Parent node (ID: " + PaddedNumber(node) + u") is not " + std::u16string(kind) + u" (Type: " +
                      PaddedNumber(type) + u").",
                  kJsonWrongType);
  return false;
}

}  // namespace

int32_t W_JSON_Node_FindChildByName(int32_t node, std::u16string_view key) {
  constexpr std::u16string_view proc = u"W_JSON_Node_FindChildByName";
  const std::u16string_view trimmed = detail::TrimmedView(key);
  if (!CheckParentNode(node, kJsonObject, u"an object", proc)) return 0;
  if (trimmed.empty()) {
    W_JSON_SetError(proc, u"Child key name cannot be empty.", kJsonBadArgument);
    return 0;
  }
  return detail::FindMember(node, trimmed);
}

int32_t W_JSON_Node_GetChildByIndex(int32_t node, int32_t index) {
  constexpr std::u16string_view proc = u"W_JSON_Node_GetChildByIndex";
  if (!CheckParentNode(node, kJsonArray, u"an array", proc)) return 0;
  const JsonNode& n = Tables().nodes[static_cast<size_t>(node)];
  if (n.list() == 0 && !n.packed) {
    std::vector<int32_t> ids;
    W_JSON_Node_GetChildIDs(node, ids);  // records why
    return 0;
  }
  const int32_t count = n.packed ? n.count() : detail::ListCount(n.list());
  if (index < 1 || index > count) {
    W_JSON_SetError(proc,
                    u"Target index " + PaddedNumber(index) + u" is out of the valid range [1.." + PaddedNumber(count) +
                        u"] for parent node ID: " + PaddedNumber(node),
                    kJsonIndexOutOfRange);
    return 0;
  }
  const detail::ListElement element = n.packed ? nullptr : detail::ListAt(n.list(), index - 1);
  if (!n.packed && element == nullptr) {
    W_JSON_SetError(proc,
                    u"Internal Error: Index " + PaddedNumber(index) + u" exceeds bounds of retrieved child ID array (" +
                        PaddedNumber(count) + u").",
                    kJsonCollectionFailure);
    return 0;
  }
  const int32_t child = n.packed ? detail::PackedElement(n, index - 1) : element->value;
  if (!detail::IsLiveNode(Tables(), child)) {
    W_JSON_SetError(proc,
                    u"Index " + PaddedNumber(index) + u" for parent " + PaddedNumber(node) +
                        u" resolved to an invalid or freed child Node ID (" + PaddedNumber(child) + u").",
                    kJsonInvalidNode);
    return 0;
  }
  return child;
}

int32_t W_JSON_Node_GetNextSibling(int32_t node) {
  constexpr std::u16string_view proc = u"W_JSON_Node_GetNextSibling";
  const JsonTables& t = Tables();
  if (!detail::IsLiveNode(t, node)) {
    W_JSON_SetError(proc, u"Invalid or freed current Node ID provided: " + PaddedNumber(node), kJsonInvalidNode);
    return 0;
  }
  const int32_t parent = t.nodes[static_cast<size_t>(node)].parent;
  if (parent <= 0) return 0;
  if (!detail::IsLiveNode(t, parent)) {
    W_JSON_SetError(proc,
                    u"Node " + PaddedNumber(node) + u" has invalid or freed parent Node ID: " + PaddedNumber(parent),
                    kJsonInvalidNode);
    return 0;
  }
  const int32_t type = TypeOf(parent);
  if (type == kJsonObject) {
    W_JSON_SetError(proc, u"GetNextSibling is not reliably applicable to children of Object nodes due to undefined key order.",
                    kJsonWrongType);
    return 0;
  }
  if (type != kJsonArray) {
    W_JSON_SetError(proc, u"Parent node (ID: " + PaddedNumber(parent) + u") is not an Array or Object.", kJsonWrongType);
    return 0;
  }
  const ContainerHandle list = detail::ElementList(parent);
  // A walk asks for the sibling of the node it was given last time: while no list changed and the node is
  // listed only once, the element remembered then is the node's first (and only) place, so each step is
  // one read instead of a search from the first element.
  struct SiblingCursor {
    ContainerHandle list = 0;
    uint64_t epoch = 0;
    detail::ListElement element = nullptr;
  };
  thread_local SiblingCursor cursor;
  detail::ListElement at = nullptr;
  if (cursor.list == list && cursor.epoch == detail::ContainerChanges() && cursor.element != nullptr &&
      cursor.element->value == node && t.nodes[static_cast<size_t>(node)].holders == 1) {
    at = cursor.element;
  } else {
    for (at = detail::ListFirst(list); at != nullptr && at->value != node; at = at->next) {
    }
  }
  if (at == nullptr || at->next == nullptr) return 0;
  cursor = {list, detail::ContainerChanges(), at->next};
  return detail::IsLiveNode(t, at->next->value) ? at->next->value : 0;
}

}  // namespace velmaris
