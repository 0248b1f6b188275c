#include "lib/json/json_serializer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/json/json_collections.h"
#include "lib/json/json_escape.h"
#include "lib/json/json_files.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_text.h"
#include "platform/large_memory.h"

namespace velmaris {

using detail::JsonNode;
using detail::JsonTables;
using detail::PaddedNumber;
using detail::Tables;

namespace {

/// Strings of this length or more that need no escaping are written unchanged.
constexpr size_t kLiteralStringThreshold = 1025;

/// Output text written through a pointer into a buffer that grows by doubling; Finish() cuts it to length.
class Out {
 public:
  explicit Out(detail::WideBuffer& text) : text_(text), length_(text.size()) {}

  [[gnu::hot]] char16_t* Room(size_t n) {
    if (n > text_.capacity() - length_) {
      text_.Truncate(length_);
      text_.Grow(n);  // moves the text into room for at least n more units
    }
    return text_.data() + length_;
  }
  void Advance(size_t n) { length_ += n; }
  void Put(char16_t c) {
    *Room(1) = c;
    ++length_;
  }
  void Put(std::u16string_view text) {
    std::memcpy(Room(text.size()), text.data(), text.size() * sizeof(char16_t));
    length_ += text.size();
  }
  [[gnu::hot]] void PutEscaped(std::u16string_view text) {
    // Usually the room left holds the whole text even if every unit is escaped.
    if (text.size() <= kPiece && text.size() * kLongest <= text_.capacity() - length_) {
      char16_t* start = text_.data() + length_;
      length_ += static_cast<size_t>(detail::WriteEscaped(text, false, start) - start);
      return;
    }
    PutEscapedInPieces(text);
  }
  void Finish() { text_.Truncate(length_); }

 private:
  static constexpr size_t kLongest = 6;  // \uXXXX
  static constexpr size_t kPiece = 4096;

  /// Piece by piece (every unit is escaped on its own), each no longer than the room left holds in its longest
  /// form, so the text grows only when little room is left, not whenever a long string could be all escapes.
  void PutEscapedInPieces(std::u16string_view text) {
    constexpr size_t kSmallestPiece = 64;
    while (!text.empty()) {
      size_t fits = (text_.capacity() - length_) / kLongest;
      if (fits < std::min(text.size(), kSmallestPiece)) {
        Room(std::min(text.size(), kPiece) * kLongest);
        fits = (text_.capacity() - length_) / kLongest;
      }
      const std::u16string_view piece = text.substr(0, std::min(fits, kPiece));
      char16_t* start = text_.data() + length_;
      length_ += static_cast<size_t>(detail::WriteEscaped(piece, false, start) - start);
      text.remove_prefix(piece.size());
    }
  }

  detail::WideBuffer& text_;
  size_t length_;
};

bool NeedsNoEscape(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x20 || c == u'"' || c == u'\\') return false;
  }
  return true;
}

[[gnu::hot]] void AppendString(std::u16string_view value, Out& out) {
  out.Put(u'"');
  if (value.size() >= kLiteralStringThreshold && NeedsNoEscape(value)) {
    out.Put(value);
  } else {
    out.PutEscaped(value);
  }
  out.Put(u'"');
}

/// Writes one node and its subtree into `out` without recursion, so any depth is safe. A node that
/// is already on the walk's path (a document whose links loop) is passed over like a freed id.
class Writer {
 public:
  Writer(detail::WideBuffer& out, bool pretty, std::u16string_view unit)
      : t_(Tables()), out_(out), pretty_(pretty), unit_(unit) {}
  ~Writer() { out_.Finish(); }

  /// False when an error was recorded; the caller then discards the text.
  [[gnu::hot]] bool Write(int32_t node, int32_t level) {
    if (!detail::IsLiveNode(t_, node)) return Refuse(node);
    Open(node, level);
    while (!stack_.empty() && !failed_) Step();
    for (const Frame& f : stack_) t_.nodes[static_cast<size_t>(f.id)].onWalk = false;
    stack_.clear();
    return !failed_;
  }

 private:
  struct Frame {
    Frame(int32_t container, int32_t depth, const JsonNode& n, bool isObject)
        : id(container), level(depth), children(n), object(isObject) {}
    int32_t id;
    int32_t level;
    detail::ChildCursor children;
    bool object;
    bool wroteAny = false;
  };

  void Indent(int32_t level) {
    out_.Put(u"\r\n");
    for (int32_t i = 0; i < level; ++i) out_.Put(unit_);
  }

  // The failures are kept out of the way of the writing code.
  [[gnu::cold]] bool Refuse(int32_t node) {
    if (W_JSON_GetLastErrorCode() == 0) {
      if (node < 1 || node > t_.nodeCount) {
        W_JSON_SetError(u"INT_NodeToStringRecursive", u"Invalid Node ID provided: " + PaddedNumber(node), 14);
      } else {
        W_JSON_SetError(u"INT_NodeToStringRecursive",
                        u"Attempted to serialize a freed/invalid node ID: " + PaddedNumber(node), 14);
      }
    }
    return false;
  }
  [[gnu::cold]] void Fail(std::u16string_view procedure, std::u16string_view message, int32_t code) {
    W_JSON_SetError(procedure, message, code);
    failed_ = true;
  }
  [[gnu::cold]] void FailNullList(int32_t id) {
    Fail(u"W_JSON_Node_GetChildIDs", u"Array node " + detail::PlainNumber(id) + u" has a null child list handle.", 7);
  }
  [[gnu::cold]] void FailUnknownType(int32_t type, int32_t id) {
    Fail(u"INT_NodeToStringRecursive",
         u"Unknown node type encountered during dispatch: " + PaddedNumber(type) + u" for Node ID: " + PaddedNumber(id),
         5);
  }

  /// Writes a primitive in full, or the opening of a container (pushing its frame).
  [[gnu::hot]] void Open(int32_t id, int32_t level) {
    JsonNode& n = t_.nodes[static_cast<size_t>(id)];
    switch (n.type) {
      case kJsonObject: {
        const WsLnTre* tree = n.packed ? nullptr : WsLnTreObject(n.tree());
        if (!n.packed && tree == nullptr) {
          if (JSON_ObjTree_GetHandle(id) == 0) failed_ = true;  // records why
          return;
        }
        if ((n.packed ? n.count() : tree->Count()) <= 0) {
          out_.Put(u"{}");
          return;
        }
        out_.Put(u'{');
        OpenContainer(id, level, true);
        return;
      }
      case kJsonArray: {
        if (!n.packed && LnLstObject(n.list()) == nullptr) {
          FailNullList(id);
          return;
        }
        if ((n.packed ? n.count() : LnLstObject(n.list())->Count()) <= 0) {
          out_.Put(u"[]");
          return;
        }
        out_.Put(u'[');
        OpenContainer(id, level, false);
        return;
      }
      case kJsonString:
        if (n.value.empty()) {
          out_.Put(u"\"\"");
        } else {
          AppendString(detail::TextView(n.value), out_);
        }
        return;
      case kJsonNumber:
      case kJsonBoolean:
        if (n.value.empty()) {
          Fail(u"INT_SerializePrimitive", u"Empty primitive value", 1);
          return;
        }
        out_.Put(detail::TextView(n.value));
        return;
      case kJsonNull:
        out_.Put(u"null");
        return;
      default:
        FailUnknownType(n.type, id);
        return;
    }
  }

  /// Marks a container that has children as on the walk and pushes its frame.
  [[gnu::hot]] void OpenContainer(int32_t id, int32_t level, bool object) {
    JsonNode& n = t_.nodes[static_cast<size_t>(id)];
    n.onWalk = true;
    stack_.emplace_back(id, level, n, object);
    const detail::ChildCursor& children = stack_.back().children;
    for (uint32_t k = 0; k < kPrefetchAhead; ++k) Prefetch(children.Ahead(k));
  }

  /// Writes the next member or element of the innermost open container, or closes it.
  [[gnu::hot]] void Step() {
    Frame& f = stack_.back();
    int32_t child = 0;
    if (!f.children.Next(child)) return Close();
    Prefetch(f.children.Ahead(kPrefetchAhead - 1));
    if (child < 1 || child > t_.nodeCount) {
      if (!f.object) DEBUG_Trace(1, u"INT_SerializeArray: element id out of range");
      return;
    }
    const std::u16string_view key = f.object ? f.children.Key(child) : std::u16string_view();
    const JsonNode& c = t_.nodes[static_cast<size_t>(child)];
    if (c.type == kJsonFreed || c.onWalk) return;
    if (f.wroteAny) out_.Put(u',');
    f.wroteAny = true;
    const int32_t level = f.level + 1;
    if (pretty_) Indent(level);
    if (f.object) {
      out_.Put(u'"');
      out_.PutEscaped(key);
      out_.Put(u'"');
      out_.Put(u':');
      if (pretty_) out_.Put(u' ');
    }
    Open(child, level);  // may push a frame; `f` is not used after this
  }

  static constexpr uint32_t kPrefetchAhead = 16;

  /// Asks for a child's table entry early; walks are bound by memory latency.
  void Prefetch(int32_t id) const {
    if (id < 1 || id > t_.nodeCount) return;
    const JsonNode& n = t_.nodes[static_cast<size_t>(id)];
    __builtin_prefetch(&n);
  }

  [[gnu::hot]] void Close() {
    const Frame& f = stack_.back();
    if (pretty_) Indent(f.level);
    out_.Put(f.object ? u'}' : u']');
    t_.nodes[static_cast<size_t>(f.id)].onWalk = false;
    stack_.pop_back();
  }

  JsonTables& t_;
  Out out_;
  bool pretty_;
  std::u16string_view unit_;
  bool failed_ = false;
  std::vector<Frame> stack_;
};

[[gnu::hot]] std::u16string IndentUnit(int32_t indent) {
  int32_t width = indent == 0 ? 2 : indent <= 1 ? 1 : indent;
  return std::u16string(static_cast<size_t>(width), u' ');
}

/// Writes a node into `out` (emptied first); an empty text when an error was recorded.
[[gnu::hot]] void WriteInto(detail::WideBuffer& out, int32_t node, int32_t pretty, int32_t level, std::u16string_view unit) {
  out.Truncate(0);
  bool ok;
  {
    Writer w(out, pretty != 0, unit);
    ok = w.Write(node, level);
  }
  if (!ok) out.Truncate(0);
}

std::u16string WriteNode(int32_t node, int32_t pretty, int32_t level, std::u16string_view unit) {
  detail::WideBuffer out;
  WriteInto(out, node, pretty, level, unit);
  return std::u16string(out.view());
}

/// Texts of this many bytes or more are copied for the caller into memory readied for filling.
constexpr size_t kPreparedCopyBytes = size_t{256} << 10;

/// The caller's copy of a written text. A large copy is usually fresh memory, which would otherwise be
/// faulted in page by page while it is filled.
[[gnu::hot]] std::u16string CallerCopy(std::u16string_view text) {
  if (text.size() * sizeof(char16_t) < kPreparedCopyBytes) return std::u16string(text);
  std::u16string copy;
  copy.reserve(text.size());
  PrepareForFilling(copy.data(), text.size() * sizeof(char16_t));
  copy.assign(text);
  return copy;
}

/// Room for a written text in a last result that has no memory yet (the thread's first write, or the first after
/// a reset), so that the text is not moved from block to block as it grows: about what the live texts of the
/// table and the punctuation around them come to. Large room comes in huge pages, where room never written costs
/// nothing, so it is doubled to hold strings full of escapes too.
[[gnu::hot]] void ReserveFirstResult(detail::WideBuffer& result) {
  if (result.capacity() != 0) return;
  constexpr size_t kLargeRoom = size_t{128} << 10;
  const JsonTables& t = Tables();
  const size_t texts = t.text.size() - std::min(t.textDead, t.text.size());
  const size_t room = texts + texts / 8 + 4 * static_cast<size_t>(t.nodeCount);
  result.Reserve(room < kLargeRoom ? room : 2 * room);
}

/// The text is written straight into the thread's last result, whose memory stays from one write to the next.
[[gnu::hot]] void WriteWholeDocument(int32_t node, int32_t pretty, int32_t level, std::u16string_view unit) {
  detail::WideBuffer& result = detail::ThreadState().lastResult;
  ReserveFirstResult(result);
  WriteInto(result, node, pretty, level, unit);
  detail::ResultWritten();
}

}  // namespace

std::u16string INT_NodeToStringRecursive(int32_t node, int32_t pretty, int32_t level, std::u16string_view indentUnit) {
  return WriteNode(node, pretty, level, indentUnit);
}

std::u16string INT_SerializeObject(int32_t node, int32_t pretty, int32_t level, std::u16string_view indentUnit) {
  return WriteNode(node, pretty, level, indentUnit);
}

std::u16string INT_SerializeArray(int32_t node, int32_t pretty, int32_t level, std::u16string_view indentUnit) {
  return WriteNode(node, pretty, level, indentUnit);
}

std::u16string INT_SerializePrimitive(int32_t type, std::u16string_view value) {
  std::u16string out;
  switch (type) {
    case kJsonString:
      if (value.empty()) {
        out = u"\"\"";
      } else {
        detail::WideBuffer written;
        Out sink(written);
        AppendString(value, sink);
        sink.Finish();
        out.assign(written.view());
      }
      break;
    case kJsonNumber:
    case kJsonBoolean:
      if (value.empty()) {
        W_JSON_SetError(u"INT_SerializePrimitive", u"Empty primitive value", 1);
      } else {
        out.assign(value);
      }
      break;
    case kJsonNull:
      out = u"null";
      break;
    default:
      W_JSON_SetError(u"INT_SerializePrimitive", u"Unknown type: " + PaddedNumber(type), 5);
      break;
  }
  return out;
}

namespace {

/// W_JSON_Node_ToString for a node that is not live.
[[gnu::cold]] std::u16string RefuseNodeWrite(int32_t node) {
  DEBUG_Trace(1, u"W_JSON_Node_ToString: invalid node");
  W_JSON_SetError(u"W_JSON_Node_ToString", u"Invalid or freed Node ID provided: " + PaddedNumber(node), 14);
  INT_StoreResult(u"");
  return u"";
}

}  // namespace

[[gnu::hot]] std::u16string W_JSON_Node_ToString(int32_t node, int32_t pretty, int32_t indent) {
  if (!detail::IsLiveNode(Tables(), node)) return RefuseNodeWrite(node);
  WriteWholeDocument(node, pretty != 0 ? 1 : 0, 0, IndentUnit(indent));
  return CallerCopy(detail::ThreadState().lastResult.view());
}

namespace {

/// The root of a document to write, or 0 with the reason recorded.
[[gnu::cold]] int32_t DocumentRootForWrite(JsonDocHandle handle) {
  JsonTables& t = Tables();
  constexpr std::u16string_view proc = u"W_JSON_ToString";
  if (handle < 1 || handle > t.docCapacity) {
    DEBUG_Trace(1, u"W_JSON_ToString: handle out of range");
    W_JSON_SetError(proc, u"Document handle " + PaddedNumber(handle) + u" is out of valid range.", 1);
    return 0;
  }
  if (t.docInUse[static_cast<size_t>(handle)] != 1) {
    DEBUG_Trace(1, u"W_JSON_ToString: handle not in use");
    W_JSON_SetError(proc, u"Document handle " + PaddedNumber(handle) + u" is inactive/not in use.", 1);
    return 0;
  }
  const int32_t root = t.docRoot[static_cast<size_t>(handle)];
  if (root < 1 || root > t.nodeCount) {
    DEBUG_Trace(1, u"W_JSON_ToString: invalid root");
    W_JSON_SetError(proc,
                    u"Document handle " + PaddedNumber(handle) + u" references an invalid root Node ID (" +
                        PaddedNumber(root) + u").",
                    14);
    return 0;
  }
  if (t.nodes[static_cast<size_t>(root)].type == kJsonFreed) {
    DEBUG_Trace(1, u"W_JSON_ToString: freed root");
    W_JSON_SetError(proc,
                    u"Document handle " + PaddedNumber(handle) + u" references a freed root Node ID (" +
                        PaddedNumber(root) + u").",
                    14);
    return 0;
  }
  return root;
}

/// DocumentRootForWrite for the usual case, a live document with a live root, apart from the reporting of the others.
[[gnu::hot]] int32_t WritableRoot(JsonDocHandle handle) {
  const int32_t root = detail::LiveRoot(handle);
  return root != 0 ? root : DocumentRootForWrite(handle);
}

}  // namespace

[[gnu::hot]] std::u16string W_JSON_ToString(JsonDocHandle handle, int32_t pretty, int32_t indent) {
  int32_t root = WritableRoot(handle);
  if (root == 0) return u"";
  return W_JSON_Node_ToString(root, pretty, indent);
}

int32_t W_JSON_SaveToFile(JsonDocHandle handle, std::u16string_view path, int32_t pretty, int32_t indent) {
  constexpr std::u16string_view proc = u"W_JSON_SaveToFile";
  std::u16string_view trimmed = detail::TrimmedView(path);
  if (trimmed.empty()) {
    W_JSON_SetError(proc, u"File path cannot be empty.", 1);
    return 1;
  }
  const uint64_t before = detail::ErrorSerial();
  std::u16string text = W_JSON_ToString(handle, pretty, indent);
  if (detail::ErrorSerial() != before) return W_JSON_GetLastErrorCode();
  std::string bytes;
  bytes.resize(2 + text.size() * 2);
  bytes[0] = static_cast<char>(0xFF);
  bytes[1] = static_cast<char>(0xFE);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 + 2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[3 + 2 * i] = static_cast<char>(text[i] >> 8);
  }
  int32_t error = detail::WriteWholeFileReplacing(JSON_WideToUtf8(trimmed), bytes);
  if (error != 0) {
    W_JSON_SetError(proc,
                    u"File I/O Error #" + detail::PlainNumber(error) + u" occurred processing file '" +
                        std::u16string(trimmed) + u"'.",
                    7);
    return 7;
  }
  return 0;
}

bool W_JSON_ValidateInput(JsonDocHandle handle, std::u16string_view path) {
  JsonTables& t = Tables();
  constexpr std::u16string_view proc = u"W_JSON_ValidateInput";
  if (handle < 1 || handle > t.docCount) {
    W_JSON_SetError(proc,
                    u"Document handle " + PaddedNumber(handle) + u" is out of the valid range [1.." +
                        PaddedNumber(t.docCount) + u"]}",
                    1);
    return false;
  }
  if (t.docInUse[static_cast<size_t>(handle)] != 1) {
    W_JSON_SetError(proc, u"Document handle " + PaddedNumber(handle) + u" is not currently in use.", 1);
    return false;
  }
  if (detail::TrimmedView(path).empty()) {
    W_JSON_SetError(proc, u"Path input cannot be empty or contain only whitespace.", 16);
    return false;
  }
  return true;
}

int32_t W_JSON_GetStartingNode(JsonDocHandle handle) {
  int32_t root = W_JSON_Node_GetRootNode(handle);
  if (root == 0) return 0;
  if (!detail::IsLiveNode(Tables(), root)) {
    W_JSON_SetError(u"W_JSON_GetStartingNode",
                    u"Root node ID (" + PaddedNumber(root) + u") for handle " + PaddedNumber(handle) +
                        u" is invalid or refers to a freed node.",
                    14);
    return 0;
  }
  return root;
}

}  // namespace velmaris
