/*
 * Edits parsed JSON documents at a path: creates missing steps, sets scalar values, splices in
 * parsed fragments, removes members and builds small documents from plain lists. The setters
 * resolve their path through W_JSON_EnsurePath, which creates what is missing, while the append
 * and remove calls look it up with W_JSON_FindNodeByPath and fail when it is absent. Nodes are
 * integer ids into shared tables, and failures are reported through the shared last error. Return
 * values differ: functions giving a node or document return 0 on failure, but setters, appenders
 * and W_JSON_ObjectRemoveKey return 0 on success.
 */
#include "lib/json/json_mutation.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "lib/json/json_collections.h"
#include "lib/json/json_escape.h"
#include "lib/json/json_node_access.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_parser.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_text.h"

namespace velmaris {

using detail::IsLive;
using detail::JsonNode;
using detail::LastCodeOr;
using detail::NodeAt;
using detail::JsonTables;
using detail::PaddedNumber;
using detail::PlainNumber;
using detail::Tables;

namespace detail {

// Formats a number with up to fifteen significant digits: the digits and the exponent are taken
// from a scientific rendering and laid out anew, as plain decimal or in E notation. NaN and the
// infinities give words that W_JSON_IsValidNumber refuses, which is how the callers catch them.
// Negative zero compares equal to 0 and loses its sign.
std::u16string GeneralNumberText(double value) {
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value < 0 ? u"-INF" : u"INF";
  if (value == 0) return u"0";
  // to_chars writes the same digits as printf's "%.14e" but never a locale's decimal comma.
  char buffer[64];
  *std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::scientific, 14).ptr = '\0';
  // buffer: [-]d.dddddddddddddde[+-]xx
  const char* p = buffer;
  const bool negative = *p == '-';
  if (negative) ++p;
  std::string digits;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits.push_back(*p);
  }
  // The exponent belongs to the first digit: 1234.5 leaves the digits 12345 and exponent 3, so
  // four digits stand before the point.
  const int exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int k = static_cast<int>(digits.size());
  std::string text = negative ? "-" : "";
  // Plain notation is kept while the integer part has at most fifteen digits. 1200 has the digits
  // 12 and exponent 3, so two zeros are appended; 1e15 would need sixteen digits and ends up as
  // 1E+15.
  if (exponent >= 0 && exponent + 1 <= 15) {
    std::string integer = digits.substr(0, std::min(k, exponent + 1));
    integer.append(static_cast<size_t>(std::max(0, exponent + 1 - k)), '0');
    text += integer;
    if (k > exponent + 1) {
      text.push_back('.');
      text.append(digits, static_cast<size_t>(exponent + 1));
    }
  } else if (exponent < 0 && -exponent - 1 + k <= 15) {
    // The zeros after the point number one less than the negated exponent: 0.00012 has the digits
    // 12 and exponent -4, so three zeros go in. Zeros and digits together may take fifteen places,
    // so 1e-15 stays plain and 1e-16 becomes 1E-16.
    text.append("0.");
    text.append(static_cast<size_t>(-exponent - 1), '0');
    text.append(digits);
  } else {
    text.push_back(digits[0]);
    if (k > 1) {
      text.push_back('.');
      text.append(digits, 1);
    }
    text += exponent < 0 ? "E-" : "E+";
    text += std::to_string(std::abs(exponent));
  }
  return Widen(text);
}

// Formats with sixteen decimals and cuts the trailing zeros, so a finite value never gets an
// exponent: 0.1 is first 0.1000000000000000 and ends as 0.1.
std::u16string FixedNumberText(double value) {
  if (!std::isfinite(value)) return GeneralNumberText(value);
  char buffer[400];  // a finite double has at most 309 integer digits
  std::string text(buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 16).ptr);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    // A whole value loses all its decimals, and the point left at the end must go too, since a
    // JSON number cannot end in one.
    if (text.back() == '.') text.pop_back();
  }
  return Widen(text);
}

}  // namespace detail

namespace {



// Handles count from 1, and the range is checked before the handle serves as an index into
// docInUse.
bool DocumentInUse(JsonDocHandle handle) {
  const JsonTables& t = Tables();
  return handle >= 1 && handle <= t.docCount && t.docInUse[static_cast<size_t>(handle)] == 1;
}

/// Frees every member or element of a container and empties its collection.
void FreeContainerChildren(int32_t node) {
  // The walks below need a real tree or list, so a packed container is unpacked first. If that
  // fails, the children stay in their packed run, which W_JSON_ConvertNodeToType then drops.
  if (NodeAt(node).packed && !detail::Unpack(node)) return;
  JsonNode& n = NodeAt(node);
  if (n.type == kJsonObject && n.tree() != 0) {
    std::vector<int32_t> members;
    for (detail::TreeEntry e = detail::TreeFirst(n.tree()); e != nullptr; e = detail::TreeNext(e)) {
      members.push_back(e->value);
    }
    // The ids were copied out beforehand, so the walk over the tree is over before any member is
    // freed. Clearing the tree afterwards leaves it without ids of freed nodes.
    for (int32_t id : members) {
      if (id > 0) INT_FreeNodeRecursive(id);
    }
    if (WsLnTre* tree = WsLnTreObject(NodeAt(node).tree())) tree->Clear();
  } else if (n.type == kJsonArray && n.list() != 0) {
    std::vector<int32_t> elements;
    for (detail::ListElement e = detail::ListFirst(n.list()); e != nullptr; e = e->next) elements.push_back(e->value);
    for (int32_t id : elements) {
      if (id > 0) INT_FreeNodeRecursive(id);
    }
    detail::ListClear(NodeAt(node).list());
  }
}

/// Creates a node under a container and attaches it; 0 (the new node freed) when the add failed.
int32_t CreateAttached(int32_t parent, int32_t type, std::u16string_view key, std::u16string_view value) {
  const int32_t id = W_JSON_Node_Create(type, parent, key, value);
  if (id == 0) return 0;
  // The outcome of the add is read from the error serial: a change means an error was recorded
  // during the call, whereas the last code alone could be left from earlier work.
  const uint64_t before = detail::ErrorSerial();
  W_JSON_Node_AddChild(parent, id, key);
  if (detail::ErrorSerial() != before) {
    INT_FreeNodeRecursive(id);
    return 0;
  }
  return id;
}

}  // namespace

// Returns 1 when the node ends up with the target type and 0 on failure. A change of type discards
// the old contents, children included, and gives an object or array a new empty collection. The
// node keeps its id, so the parent's reference to it still holds.
int32_t W_JSON_ConvertNodeToType(int32_t node, int32_t target, std::u16string_view pathText) {
  constexpr std::u16string_view proc = u"W_JSON_ConvertNodeToType";
  if (!IsLive(node)) {
    W_JSON_SetError(proc, u"Invalid node ID: " + PlainNumber(node), kJsonInvalidNode);
    return 0;
  }
  if (target < 1 || target > 7) {
    W_JSON_SetError(proc, u"Invalid target type: " + PlainNumber(target), kJsonWrongType);
    return 0;
  }
  // A node that already has the type keeps its contents. W_JSON_TraverseAndEnsurePath relies on
  // this, since it asks for a conversion at every step, also where the container is already right.
  if (NodeAt(node).type == target) return 1;
  FreeContainerChildren(node);
  JsonNode& n = NodeAt(node);
  if (n.tree() != 0) detail::TreeFree(n.tree());  // the type changes, so the collection goes
  if (n.list() != 0) detail::ListFree(n.list());
  detail::DropRun(Tables(), n);  // a run left by an unpacking that failed
  detail::NoteContainerChange();
  // Only a scalar's value is released as text, and this is decided while the node still has its
  // old type.
  if (!n.IsContainer()) detail::ClearText(n.value);
  n.value = {};
  n.type = static_cast<uint8_t>(target);
  if (target == kJsonObject) {
    n.StartContainer(target);
    ContainerHandle tree = 0;
    if (detail::TreeNew(tree) != 0) {
      W_JSON_SetError(proc, u"Failed to allocate object tree at " + std::u16string(pathText), kJsonAllocationFailed);
      return 0;
    }
    NodeAt(node).SetCollection(tree);
  }
  if (target == kJsonArray) {
    n.StartContainer(target);
    ContainerHandle list = 0;
    if (detail::ListNew(list) != 0) {
      W_JSON_SetError(proc, u"Failed to allocate array list at " + std::u16string(pathText), kJsonAllocationFailed);
      return 0;
    }
    NodeAt(node).SetCollection(list);
  }
  return 1;
}

// Returns the element at a zero-based index, first filling the array with nulls up to it. With two
// elements and index 4, nulls are added at 2, 3 and 4, and the last one is returned.
int32_t W_JSON_EnsureArrayIndex(int32_t array, int64_t index) {
  constexpr std::u16string_view proc = u"W_JSON_EnsureArrayIndex";
  if (!IsLive(array)) {
    W_JSON_SetError(proc, u"Invalid parent node ID: " + PlainNumber(array), kJsonInvalidNode);
    return 0;
  }
  if (NodeAt(array).type != kJsonArray) {
    W_JSON_SetError(proc, u"Parent node is not an array.", kJsonWrongType);
    return 0;
  }
  if (index < 0) {
    W_JSON_SetError(proc, u"Negative index: " + PlainNumber(index), kJsonIndexOutOfRange);
    return 0;
  }
  // The limit is on the gap past the end, not on the index itself. It is checked before anything
  // is created, so a refused index leaves the array as it was.
  if (index - NodeAt(array).count() > kJsonMaxArrayFill) {
    W_JSON_SetError(proc,
                    u"Index " + PlainNumber(index) + u" lies more than " + PlainNumber(kJsonMaxArrayFill) +
                        u" elements past the end of the array.",
                    kJsonIndexOutOfRange);
    return 0;
  }
  // Elements are reached through the list below, so a packed array has to be unpacked before its
  // list is looked at.
  if (NodeAt(array).packed && !detail::Unpack(array)) return 0;
  if (NodeAt(array).list() == 0) {
    ContainerHandle list = 0;
    if (detail::ListNew(list) != 0) {
      W_JSON_SetError(proc, u"Failed to create array child list.", kJsonAllocationFailed);
      return 0;
    }
    NodeAt(array).SetCollection(list);
    NodeAt(array).SetCount(0);
  }
  // The loop ends because adding a child raises the count. If one addition fails, the nulls added
  // before it remain.
  while (NodeAt(array).count() <= index) {
    if (CreateAttached(array, kJsonNull, u"", u"") == 0) return 0;
  }
  const ContainerHandle list = NodeAt(array).list();
  if (detail::ListFirst(list) == nullptr) {
    W_JSON_SetError(proc, u"Array list traversal failed at first element.", kJsonCollectionFailure);
    return 0;
  }
  const detail::ListElement element = detail::ListAt(list, index);
  if (element == nullptr) {
    W_JSON_SetError(proc, u"Array list traversal failed at index " + PlainNumber(index), kJsonCollectionFailure);
    return 0;
  }
  if (!IsLive(element->value)) {
    W_JSON_SetError(proc, u"Invalid node at index " + PlainNumber(index), kJsonInvalidNode);
    return 0;
  }
  return element->value;
}

// Returns the member's node, creating it as null when the key is absent; 0 means that the lookup,
// the creation or the attachment failed.
int32_t INT_EnsureObjectMember(int32_t object, std::u16string_view key) {
  const ContainerHandle tree = JSON_ObjTree_GetHandle(object);
  if (tree == 0) return 0;
  const int32_t found = JSON_ObjTree_FindNodeID(tree, key);
  if (found > 0) return found;
  // A lookup without a result can be a plain miss or a failure, and only the last error code tells
  // them apart. Creating a member after a failed lookup could add a key that is already there.
  const int32_t code = W_JSON_GetLastErrorCode();
  if (code != 0 && code != kJsonMemberNotFound) return 0;
  // The miss is wiped from the last error, so it cannot pass for a failure once the member exists.
  W_JSON_SetError(u"INT_EnsureObjectMember", u"", 0);
  // The new member keeps the key exactly as the path spells it: paths do not trim keys, so " a " names a
  // member of its own and never replaces the member "a" behind the caller's back.
  const int32_t id = W_JSON_Node_Create(kJsonNull, object, key, u"");
  if (id == 0) return 0;
  // Until it is attached, the new node is known only here, so a failed attachment has to free it.
  if (detail::AttachParsedMember(object, id, key) != 0) {
    INT_FreeNodeRecursive(id);
    return 0;
  }
  return id;
}

// Walks the segments from the start node, turning each node into the container that the next
// segment calls for. Whatever is in the way is lost: stepping to a member below a node that holds
// the number 5 discards the 5 and makes the node an object. Steps completed before a failure are
// not undone.
int32_t W_JSON_TraverseAndEnsurePath(int32_t start, const JsonPathSegments& segments) {
  int32_t current = start;
  for (const detail::JsonPathSegment& segment : segments) {
    if (!IsLive(current)) {
      W_JSON_SetError(u"W_JSON_TraverseAndEnsurePath",
                      u"Traversal failed at invalid intermediate node ID: " + PlainNumber(current), kJsonInvalidNode);
      return 0;
    }
    // Kind 1 is an array index; any other kind is taken as a member key.
    if (segment.kind == 1) {
      if (W_JSON_ConvertNodeToType(current, kJsonArray, u"") == 0) return 0;
      current = W_JSON_EnsureArrayIndex(current, segment.index);
    } else {
      if (W_JSON_ConvertNodeToType(current, kJsonObject, u"") == 0) return 0;
      current = INT_EnsureObjectMember(current, segment.key);
    }
    if (current < 1) return 0;
  }
  return current;
}

int32_t W_JSON_EnsurePath(JsonDocHandle handle, std::u16string_view path) {
  if (!W_JSON_ValidateInput(handle, path)) return 0;
  const JsonPathSegments* cached = detail::CachedPathSegments(path);
  if (cached == nullptr) return 0;
  const JsonPathSegments segments = *cached;  // the walk may cache other paths
  const int32_t root = W_JSON_GetStartingNode(handle);
  if (root == 0) return 0;
  int32_t result;
  if (!segments.empty()) {
    result = W_JSON_TraverseAndEnsurePath(root, segments);
  } else {
    result = path == u"/" ? root : 0;
  }
  // A missing member met on the way is no failure once a node was obtained. Only that code is
  // cleared; any other stays for the caller to see.
  if (result > 0 && W_JSON_GetLastErrorCode() == kJsonMemberNotFound) W_JSON_SetError(u"W_JSON_EnsurePath", u"", 0);
  return result;
}

// A null pointer and a pointer to 0 both ask for a pure lookup; any other value lets missing steps
// be created.
int32_t W_JSON_GetNode(JsonDocHandle handle, std::u16string_view path, const int32_t* ensure) {
  if (ensure != nullptr && *ensure != 0) return W_JSON_EnsurePath(handle, path);
  return W_JSON_FindNodeByPath(handle, path);
}

namespace {

// Returns 0 on success, the reverse of the two calls inside, which use 0 for failure. A node of
// another type loses its contents in the conversion.
int32_t EnsureContainerByPath(JsonDocHandle handle, std::u16string_view path, int32_t type) {
  const int32_t node = W_JSON_EnsurePath(handle, path);
  if (node == 0) return LastCodeOr(kJsonCollectionFailure);
  if (W_JSON_ConvertNodeToType(node, type, path) == 0) return LastCodeOr(kJsonCollectionFailure);
  return 0;
}

}  // namespace

int32_t W_JSON_EnsureArrayByPath(JsonDocHandle handle, std::u16string_view path) {
  return EnsureContainerByPath(handle, path, kJsonArray);
}

int32_t W_JSON_EnsureObjectByPath(JsonDocHandle handle, std::u16string_view path) {
  return EnsureContainerByPath(handle, path, kJsonObject);
}

int32_t W_JSON_RootAsArray(JsonDocHandle handle) {
  if (handle <= 0) return 0;
  if (W_JSON_EnsureArrayByPath(handle, u"") == 0) return 0;
  return W_JSON_GetNode(handle, u"");
}

int32_t W_JSON_RootAsObject(JsonDocHandle handle) {
  if (handle <= 0) return 0;
  if (W_JSON_EnsureObjectByPath(handle, u"") == 0) return 0;
  return W_JSON_GetNode(handle, u"");
}

// Sets a scalar and creates the path as needed. The type and the number text are checked first, so
// a refused value adds no nodes to the document.
int32_t W_JSON_SetValueByPath(JsonDocHandle handle, std::u16string_view path, std::u16string_view value, int32_t type) {
  constexpr std::u16string_view proc = u"W_JSON_SetValueByPath";
  if (type < kJsonString || type > kJsonNull) {
    W_JSON_SetError(proc, u"Invalid value type: " + PlainNumber(type), kJsonWrongType);
    return kJsonWrongType;
  }
  if (type == kJsonNumber && !W_JSON_IsValidNumber(value)) {
    W_JSON_SetError(proc, u"Invalid number format provided: '" + std::u16string(value) + u"'}.", kJsonBadArgument);
    return kJsonBadArgument;
  }
  const int32_t node = W_JSON_EnsurePath(handle, path);
  if (node == 0) return LastCodeOr(kJsonCollectionFailure);
  const int32_t current = NodeAt(node).type;
  // A container is turned into a null first, which frees its children and its collection.
  // Overwriting the type directly would leave them allocated with nothing leading to them.
  if ((current == kJsonObject || current == kJsonArray) && W_JSON_ConvertNodeToType(node, kJsonNull, path) == 0) {
    return LastCodeOr(kJsonCollectionFailure);
  }
  detail::NoteContainerChange();
  JsonNode& n = NodeAt(node);
  n.type = type;
  detail::AssignText(n.value, value);
  return 0;
}

int32_t W_JSON_ObjectSetStringByPath(JsonDocHandle handle, std::u16string_view path, std::u16string_view text) {
  return W_JSON_SetValueByPath(handle, path, text, kJsonString);
}

// Whole numbers and fractions take different routes: 3.0 goes through GeneralNumberText and gives
// 3, one third goes through FixedNumberText and gives 0.3333333333333333. NaN and the infinities
// come out as words, fail the number check and are reported before the path is touched.
int32_t W_JSON_ObjectSetNumberByPath(JsonDocHandle handle, std::u16string_view path, double value) {
  const std::u16string text =
      std::isfinite(value) && value == std::trunc(value) ? detail::GeneralNumberText(value) : detail::FixedNumberText(value);
  if (!W_JSON_IsValidNumber(text)) {
    W_JSON_SetError(u"W_JSON_ObjectSetNumberByPath",
                    u"Input number '" + detail::GeneralNumberText(value) + u"' resulted in a non-JSON format: '" + text +
                        u"'.",
                    kJsonBadArgument);
    return kJsonBadArgument;
  }
  return W_JSON_SetValueByPath(handle, path, text, kJsonNumber);
}

// Every int32_t is exact as a double and has at most ten digits, within the fifteen that
// GeneralNumberText keeps, so the text is a plain integer.
int32_t W_JSON_ObjectSetIntegerByPath(JsonDocHandle handle, std::u16string_view path, int32_t value) {
  return W_JSON_ObjectSetNumberByPath(handle, path, static_cast<double>(value));
}

int32_t W_JSON_ObjectSetBooleanByPath(JsonDocHandle handle, std::u16string_view path, int32_t flag) {
  return W_JSON_SetValueByPath(handle, path, flag != 0 ? u"true" : u"false", kJsonBoolean);
}

int32_t W_JSON_ObjectSetNullByPath(JsonDocHandle handle, std::u16string_view path) {
  return W_JSON_SetValueByPath(handle, path, u"", kJsonNull);
}

// Replaces the node at the path with the root of a parsed fragment. The fragment is first a
// document of its own; once its root is detached, this function owns that root until
// W_JSON_ReplaceNode succeeds, and frees it otherwise.
int32_t W_JSON_SetRawJsonByPath(JsonDocHandle handle, std::u16string_view path, std::u16string_view rawJsonStringW) {
  constexpr std::u16string_view proc = u"W_JSON_SetRawJsonByPath";
  if (!DocumentInUse(handle)) {
    W_JSON_SetError(proc, u"Invalid document handle: " + PaddedNumber(handle), kJsonBadArgument);
    return kJsonBadArgument;
  }
  if (rawJsonStringW.empty()) {
    W_JSON_SetError(proc, u"rawJsonStringW cannot be empty", kJsonSyntaxError);
    return kJsonSyntaxError;
  }
  // The path is created up front, so that there is a node for W_JSON_ReplaceNode to replace.
  if (W_JSON_EnsurePath(handle, path) == 0) return LastCodeOr(kJsonCollectionFailure);
  const JsonDocHandle fragment = W_JSON_ParseString(rawJsonStringW);
  if (fragment == 0) {
    // The parser's message is read into the new text before W_JSON_SetError overwrites it.
    W_JSON_SetError(proc, u"Parse failed: " + W_JSON_GetLastError(), kJsonSyntaxError);
    return kJsonSyntaxError;
  }
  const int32_t root = W_JSON_Node_GetRootNode(fragment);
  if (root == 0) {
    W_JSON_SetError(proc, u"Parsed JSON has no root node", kJsonSyntaxError);
    W_JSON_FreeHandle(fragment);
    return kJsonSyntaxError;
  }
  // Detaching has to come before the handle is freed, or the root would go with its document.
  W_JSON_DetachRootNode(fragment);
  W_JSON_FreeHandle(fragment);
  const int32_t result = W_JSON_ReplaceNode(handle, path, root);
  if (result != 0) INT_FreeNodeRecursive(root);
  return result;
}

// Removes a member of an object together with everything below it. A node without a valid parent
// is refused by the range check, and an array element by the type of its parent.
int32_t W_JSON_ObjectRemoveKey(JsonDocHandle handle, std::u16string_view path) {
  constexpr std::u16string_view proc = u"W_JSON_ObjectRemoveKey";
  const int32_t node = W_JSON_FindNodeByPath(handle, path);
  if (node == 0) return LastCodeOr(kJsonMemberNotFound);
  const JsonTables& t = Tables();
  const int32_t parent = NodeAt(node).parent;
  if (parent < 1 || parent > t.nodeCount) {
    W_JSON_SetError(proc, u"Node to remove has an invalid parent.", kJsonInvalidNode);
    return kJsonInvalidNode;
  }
  if (NodeAt(parent).type != kJsonObject) {
    W_JSON_SetError(proc, u"Parent of the target node is not an object.", kJsonWrongType);
    return kJsonWrongType;
  }
  // The key is copied, so the removal does not depend on the node's own storage.
  const std::u16string key(detail::KeyView(node));
  if (key.empty()) {
    W_JSON_SetError(proc, u"Target node does not have a key name (might be an array element).", kJsonBadArgument);
    return kJsonBadArgument;
  }
  const ContainerHandle tree = JSON_ObjTree_GetHandle(parent);
  if (tree == 0) return LastCodeOr(kJsonCollectionFailure);
  // The node leaves the tree before it is freed, so the tree does not keep the id of a freed node.
  // If the removal fails, the node stays intact.
  const int32_t code = JSON_ObjTree_Remove(tree, key);
  if (code != 0) return code;
  INT_FreeNodeRecursive(node);
  return 0;
}

// Joins the member keys with commas, so the keys a and b give "a,b". A failure gives an empty
// text, just as an empty object does, and only the last error tells them apart. The text also goes
// to INT_StoreResult, whatever the outcome.
std::u16string W_JSON_ObjectGetKeys(JsonDocHandle handle, std::u16string_view path) {
  constexpr std::u16string_view proc = u"W_JSON_ObjectGetKeys";
  std::u16string result;
  const int32_t node = W_JSON_FindNodeByPath(handle, path);
  if (node != 0) {
    if (!IsLive(node)) {
      W_JSON_SetError(proc, u"Target node (ID: " + PaddedNumber(node) + u") is invalid or freed.", kJsonInvalidNode);
    } else if (NodeAt(node).type != kJsonObject) {
      W_JSON_SetError(proc, u"Node found at path is not an object.", kJsonWrongType);
    } else if (detail::MemberTree(node) != 0) {
      std::vector<std::u16string> keys;
      std::vector<int32_t> ids;
      int32_t count = 0;
      const uint64_t before = detail::ErrorSerial();
      JSON_ObjTree_GetAllKeysValues(NodeAt(node).tree(), keys, ids, count);
      if (detail::ErrorSerial() == before) {
        for (int32_t i = 0; i < count; ++i) {
          if (i > 0) result.push_back(u',');
          result += keys[static_cast<size_t>(i)];
        }
      }
    }
  }
  INT_StoreResult(result);
  return result;
}

namespace {

// Appends one scalar to an existing array. Unlike the setters, it neither creates a missing path
// nor converts a node of another type. The name in proc is the public caller's, for the error
// text.
int32_t AppendValue(JsonDocHandle handle, std::u16string_view path, int32_t type, std::u16string_view value,
                    std::u16string_view proc) {
  const int32_t node = W_JSON_FindNodeByPath(handle, path);
  if (node == 0) return LastCodeOr(kJsonMemberNotFound);
  if (!IsLive(node)) {
    W_JSON_SetError(proc, u"Target node (ID: " + PaddedNumber(node) + u") is invalid or freed.", kJsonInvalidNode);
    return kJsonInvalidNode;
  }
  if (NodeAt(node).type != kJsonArray) {
    W_JSON_SetError(proc, u"Node found at path is not an array.", kJsonWrongType);
    return kJsonWrongType;
  }
  const uint64_t before = detail::ErrorSerial();
  const int32_t id = W_JSON_Node_Create(type, node, u"", value);
  // When no new error was recorded, the last code may be an old one, so a failed allocation is
  // reported instead.
  if (id == 0) return detail::ErrorSerial() != before ? W_JSON_GetLastErrorCode() : kJsonAllocationFailed;
  W_JSON_Node_AddChild(node, id, u"");
  if (detail::ErrorSerial() != before) {
    INT_FreeNodeRecursive(id);
    return W_JSON_GetLastErrorCode();
  }
  return 0;
}

}  // namespace

int32_t W_JSON_ArrayAppendString(JsonDocHandle handle, std::u16string_view path, std::u16string_view text) {
  return AppendValue(handle, path, kJsonString, text, u"W_JSON_ArrayAppendString");
}

// Fractions also go through GeneralNumberText here, so one third is appended with fifteen digits
// as 0.333333333333333, where W_JSON_ObjectSetNumberByPath would write sixteen.
int32_t W_JSON_ArrayAppendNumber(JsonDocHandle handle, std::u16string_view path, double value) {
  const std::u16string text = detail::GeneralNumberText(value);
  if (!W_JSON_IsValidNumber(text)) {
    W_JSON_SetError(u"W_JSON_ArrayAppendNumber",
                    u"Internal conversion resulted in an invalid number format: '" + text + u"'", kJsonBadArgument);
    return kJsonBadArgument;
  }
  return AppendValue(handle, path, kJsonNumber, text, u"W_JSON_ArrayAppendNumber");
}

int32_t W_JSON_ArrayAppendBoolean(JsonDocHandle handle, std::u16string_view path, int32_t flag) {
  return AppendValue(handle, path, kJsonBoolean, flag != 0 ? u"true" : u"false", u"W_JSON_ArrayAppendBoolean");
}

int32_t W_JSON_ArrayAppendNull(JsonDocHandle handle, std::u16string_view path) {
  return AppendValue(handle, path, kJsonNull, u"", u"W_JSON_ArrayAppendNull");
}

// Parses a fragment and appends its root to an existing array. Every failure returns
// kJsonCollectionFailure; the more exact code is found in the last error.
int32_t W_JSON_ArrayAppendRaw(JsonDocHandle handle, std::u16string_view path, std::u16string_view fragment) {
  constexpr std::u16string_view proc = u"W_JSON_ArrayAppendRaw";
  const JsonTables& t = Tables();
  auto fail = [&](int32_t code, std::u16string_view message) {
    W_JSON_SetError(proc, message, code);
    return kJsonCollectionFailure;
  };
  if (handle < 1 || handle > t.docCount) return fail(kJsonBadArgument, u"Invalid document handle");
  if (t.docInUse[static_cast<size_t>(handle)] != 1) return fail(kJsonBadArgument, u"Document handle not in use");
  if (fragment.empty()) return fail(kJsonBadArgument, u"Raw JSON cannot be empty");
  const int32_t node = W_JSON_FindNodeByPath(handle, path);
  if (node == 0) return fail(kJsonMemberNotFound, u"Path not found");
  if (NodeAt(node).type != kJsonArray) return fail(kJsonWrongType, u"Node is not an array");
  const JsonDocHandle parsed = W_JSON_ParseString(fragment);
  if (parsed == 0) return fail(kJsonSyntaxError, u"Failed to parse raw JSON");
  const int32_t root = W_JSON_Node_GetRootNode(parsed);
  if (root == 0) {
    W_JSON_FreeHandle(parsed);
    return fail(kJsonSyntaxError, u"Parsed JSON has no root");
  }
  // From here until the add succeeds the root belongs to no document, so a failed add must free
  // it.
  W_JSON_DetachRootNode(parsed);
  W_JSON_FreeHandle(parsed);
  // The root comes from another document, so its parent has to be set to the array that takes it
  // in.
  NodeAt(root).parent = node;
  const uint64_t before = detail::ErrorSerial();
  W_JSON_Node_AddChild(node, root, u"");
  if (detail::ErrorSerial() != before) {
    INT_FreeNodeRecursive(root);
    return kJsonCollectionFailure;
  }
  return 0;
}

JsonDocHandle W_JSON_NewObjectDocument() { return W_JSON_ParseString(u"{}"); }
JsonDocHandle W_JSON_NewDocument() { return W_JSON_NewObjectDocument(); }

// Builds an object of string members from pairs split at semicolons. The text "a=1; b; =x; c=d=e"
// gives a as "1", b as an empty string and c as "d=e", since only the first equals sign divides;
// "=x" has no key and is skipped.
JsonDocHandle W_JSON_ObjectFromKeyValueList(std::u16string_view text) {
  W_JSON_SetError(u"W_JSON_ObjectFromKeyValueList", u"", 0);
  const JsonDocHandle doc = W_JSON_ParseString(u"{}");
  if (doc == 0) return 0;
  std::vector<std::u16string> parts;
  INT_SplitWide(text, u";", parts);
  for (const std::u16string& raw : parts) {
    const std::u16string_view part = detail::TrimmedView(raw);
    if (part.empty()) continue;
    const size_t eq = part.find(u'=');
    std::u16string_view key = part, value;
    if (eq != std::u16string_view::npos) {
      if (eq == 0) continue;
      key = detail::TrimmedView(part.substr(0, eq));
      value = detail::TrimmedView(part.substr(eq + 1));
      if (key.empty()) continue;
    }
    // The trimmed key is passed as a path. A key that comes twice finds the member made before, so
    // the later value stays.
    if (W_JSON_ObjectSetStringByPath(doc, key, value) != 0) {
      W_JSON_FreeHandle(doc);
      return 0;
    }
  }
  return doc;
}

// Builds an array of trimmed strings, split at a semicolon when no separator is given. Blank text
// gives an empty array, but a blank part of a longer text is appended as an empty string.
JsonDocHandle W_JSON_ArrayFromDelimitedText(std::u16string_view text, std::u16string_view separator) {
  if (separator.empty()) separator = u";";
  const JsonDocHandle doc = W_JSON_ParseString(u"[]");
  if (doc == 0) return 0;
  if (!detail::TrimmedView(text).empty()) {
    std::vector<std::u16string> parts;
    INT_SplitWide(text, separator, parts);
    for (const std::u16string& part : parts) {
      if (W_JSON_ArrayAppendString(doc, u"", detail::TrimmedView(part)) != 0) {
        W_JSON_FreeHandle(doc);
        return 0;
      }
    }
  }
  return doc;
}

// Builds an array with one string per entry, in order. Entries are converted from UTF-8 but not
// trimmed, and empty ones are kept. If one append fails, the unfinished document is freed and 0
// returned.
JsonDocHandle W_JSON_ArrayFromStringArray(const std::vector<std::string>& utf8Texts) {
  const JsonDocHandle doc = W_JSON_ParseString(u"[]");
  if (doc == 0) return 0;
  for (const std::string& text : utf8Texts) {
    if (W_JSON_ArrayAppendString(doc, u"", JSON_Utf8ToWide(text)) != 0) {
      W_JSON_FreeHandle(doc);
      return 0;
    }
  }
  return doc;
}

}  // namespace velmaris
