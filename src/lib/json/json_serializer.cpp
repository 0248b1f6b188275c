#include "lib/json/json_serializer.h"

#include <vector>

#include "lib/json/json_collections.h"
#include "lib/json/json_escape.h"
#include "lib/json/json_files.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_text.h"

namespace velmaris {

using detail::JsonNode;
using detail::JsonTables;
using detail::PaddedNumber;
using detail::Tables;

namespace {

/// Strings of this length or more that need no escaping are written unchanged.
constexpr size_t kLiteralStringThreshold = 1025;

bool NeedsNoEscape(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x20 || c == u'"' || c == u'\\') return false;
  }
  return true;
}

void AppendString(std::u16string_view value, std::u16string& out) {
  out.push_back(u'"');
  if (value.size() >= kLiteralStringThreshold && NeedsNoEscape(value)) {
    out.append(value);
  } else {
    detail::AppendEscaped(value, false, out);
  }
  out.push_back(u'"');
}

/// Writes one node and its subtree into `out` without recursion, so any depth is safe. A node that
/// is already on the walk's path (a document whose links loop) is passed over like a freed id.
class Writer {
 public:
  Writer(std::u16string& out, bool pretty, std::u16string_view unit) : out_(out), pretty_(pretty), unit_(unit) {}

  /// False when an error was recorded; the caller then discards the text.
  bool Write(int32_t node, int32_t level) {
    JsonTables& t = Tables();
    if (node < 1 || node > t.nodeCount) {
      if (W_JSON_GetLastErrorCode() == 0) {
        W_JSON_SetError(u"INT_NodeToStringRecursive", u"Invalid Node ID provided: " + PaddedNumber(node), 14);
      }
      return false;
    }
    if (t.nodes[static_cast<size_t>(node)].type == kJsonFreed) {
      if (W_JSON_GetLastErrorCode() == 0) {
        W_JSON_SetError(u"INT_NodeToStringRecursive",
                        u"Attempted to serialize a freed/invalid node ID: " + PaddedNumber(node), 14);
      }
      return false;
    }
    const uint64_t before = detail::ErrorSerial();
    Open(node, level);
    while (!stack_.empty() && detail::ErrorSerial() == before) Step();
    for (const Frame& f : stack_) t.nodes[static_cast<size_t>(f.id)].onWalk = false;
    stack_.clear();
    return detail::ErrorSerial() == before;
  }

 private:
  struct Frame {
    int32_t id;
    bool object;
    int32_t level;
    detail::TreeEntry entry;
    detail::ListElement element;
    bool started;
    bool wroteAny;
  };

  void Indent(int32_t level) {
    out_.append(u"\r\n");
    for (int32_t i = 0; i < level; ++i) out_.append(unit_);
  }

  /// Writes a primitive in full, or the opening of a container (pushing its frame).
  void Open(int32_t id, int32_t level) {
    JsonTables& t = Tables();
    JsonNode& n = t.nodes[static_cast<size_t>(id)];
    switch (n.type) {
      case kJsonObject: {
        if (JSON_ObjTree_GetHandle(id) == 0) return;
        if (detail::TreeCount(n.tree) <= 0) {
          out_.append(u"{}");
          return;
        }
        out_.push_back(u'{');
        break;
      }
      case kJsonArray: {
        if (n.list == 0) {
          W_JSON_SetError(u"W_JSON_Node_GetChildIDs",
                          u"Array node " + detail::PlainNumber(id) + u" has a null child list handle.", 7);
          return;
        }
        if (detail::ListCount(n.list) <= 0) {
          out_.append(u"[]");
          return;
        }
        out_.push_back(u'[');
        break;
      }
      case kJsonString:
      case kJsonNumber:
      case kJsonBoolean:
      case kJsonNull:
        AppendPrimitive(n.type, n.value);
        return;
      default:
        W_JSON_SetError(u"INT_NodeToStringRecursive",
                        u"Unknown node type encountered during dispatch: " + PaddedNumber(n.type) + u" for Node ID: " +
                            PaddedNumber(id),
                        5);
        return;
    }
    n.onWalk = true;
    stack_.push_back({id, n.type == kJsonObject, level, nullptr, nullptr, false, false});
  }

  void AppendPrimitive(int32_t type, const std::u16string& value) {
    switch (type) {
      case kJsonString:
        if (value.empty()) {
          out_.append(u"\"\"");
        } else {
          AppendString(value, out_);
        }
        return;
      case kJsonNumber:
      case kJsonBoolean:
        if (value.empty()) {
          W_JSON_SetError(u"INT_SerializePrimitive", u"Empty primitive value", 1);
          return;
        }
        out_.append(value);
        return;
      case kJsonNull:
        out_.append(u"null");
        return;
      default:
        W_JSON_SetError(u"INT_SerializePrimitive", u"Unknown type: " + PaddedNumber(type), 5);
        return;
    }
  }

  /// Writes the next member or element of the innermost open container, or closes it.
  void Step() {
    JsonTables& t = Tables();
    Frame& f = stack_.back();
    const JsonNode& n = t.nodes[static_cast<size_t>(f.id)];
    int32_t child = 0;
    bool more;
    if (f.object) {
      f.entry = f.started ? detail::TreeNext(f.entry) : detail::TreeFirst(n.tree);
      more = f.entry != nullptr;
      child = detail::TreeValue(f.entry);
    } else {
      f.element = f.started ? detail::ListNext(f.element) : detail::ListFirst(n.list);
      more = f.element != nullptr;
      child = detail::ListValue(f.element);
    }
    f.started = true;
    if (!more) {
      if (pretty_) Indent(f.level);
      out_.push_back(f.object ? u'}' : u']');
      t.nodes[static_cast<size_t>(f.id)].onWalk = false;
      stack_.pop_back();
      return;
    }
    if (child < 1 || child > t.nodeCount) {
      if (!f.object) DEBUG_Trace(1, u"INT_SerializeArray: element id out of range");
      return;
    }
    const JsonNode& c = t.nodes[static_cast<size_t>(child)];
    if (c.type == kJsonFreed || c.onWalk) return;
    if (f.wroteAny) out_.push_back(u',');
    f.wroteAny = true;
    const int32_t level = f.level + 1;
    if (pretty_) Indent(level);
    if (f.object) {
      out_.push_back(u'"');
      detail::AppendEscaped(detail::TreeKeyRef(f.entry), false, out_);
      out_.push_back(u'"');
      out_.push_back(u':');
      if (pretty_) out_.push_back(u' ');
    }
    Open(child, level);  // may push a frame; `f` is not used after this
  }

  std::u16string& out_;
  bool pretty_;
  std::u16string_view unit_;
  std::vector<Frame> stack_;
};

std::u16string IndentUnit(int32_t indent) {
  int32_t width = indent == 0 ? 2 : indent <= 1 ? 1 : indent;
  return std::u16string(static_cast<size_t>(width), u' ');
}

std::u16string WriteNode(int32_t node, int32_t pretty, int32_t level, std::u16string_view unit) {
  std::u16string out;
  Writer w(out, pretty != 0, unit);
  if (!w.Write(node, level)) out.clear();
  return out;
}

void WriteWholeDocument(int32_t node, int32_t pretty, int32_t level, std::u16string_view unit) {
  // The text moves into the thread's last result without a copy.
  std::u16string out;
  Writer w(out, pretty != 0, unit);
  if (!w.Write(node, level)) out.clear();
  detail::StoreResultOwned(std::move(out));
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
        AppendString(value, out);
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

std::u16string W_JSON_Node_ToString(int32_t node, int32_t pretty, int32_t indent) {
  if (!detail::IsLiveNode(Tables(), node)) {
    DEBUG_Trace(1, u"W_JSON_Node_ToString: invalid node");
    W_JSON_SetError(u"W_JSON_Node_ToString", u"Invalid or freed Node ID provided: " + PaddedNumber(node), 14);
    INT_StoreResult(u"");
    return u"";
  }
  WriteWholeDocument(node, pretty != 0 ? 1 : 0, 0, IndentUnit(indent));
  return detail::ThreadState().lastResult;
}

namespace {

int32_t DocumentRootForWrite(JsonDocHandle handle) {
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

}  // namespace

std::u16string W_JSON_ToString(JsonDocHandle handle, int32_t pretty, int32_t indent) {
  int32_t root = DocumentRootForWrite(handle);
  if (root == 0) return u"";
  return W_JSON_Node_ToString(root, pretty, indent);
}

int32_t W_JSON_SaveToFile(JsonDocHandle handle, std::u16string_view path, int32_t pretty, int32_t indent) {
  constexpr std::u16string_view proc = u"W_JSON_SaveToFile";
  std::u16string_view trimmed = detail::TrimBlanks(path);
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
  if (detail::TrimBlanks(path).empty()) {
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
