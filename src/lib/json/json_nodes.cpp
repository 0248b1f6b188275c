/*
 * Owns the life of nodes and documents: it hands out ids and handles, links children to
 * containers, finds members, and frees whole subtrees. A container keeps its children either in a
 * collection (a tree for objects, a list for arrays) or packed, as a run of ids in one vector
 * shared by the packed containers. Nodes read from text can be packed, and a function that needs
 * the tree or list converts the container first through Unpack. The `holders` field tells whether
 * a container or document lists a node, so linking and unlinking must keep it in step. Freed ids
 * and handles wait on stacks and are reused before the counters grow.
 */
#include "lib/json/json_nodes.h"

#include <algorithm>
#include <new>

#include "lib/json/json_collections.h"
#include "lib/json/json_text.h"

namespace velmaris {

using detail::JsonNode;
using detail::NodeAt;
using detail::JsonTables;
using detail::PaddedNumber;
using detail::PlainNumber;
using detail::Tables;

namespace {


/// Pushes a freed id, raising the stack's counted capacity by `step` when it is full.
[[gnu::hot]] void PushFreeNode(JsonTables& t, int32_t id, int32_t step) {
  // nodeFreeCapacity is a counted figure beside the vector, which grows by itself: with 100 ids
  // held, a capacity of 100 and a step of 10 it becomes 110. The push can throw std::bad_alloc,
  // which FreeLeaf catches.
  if (static_cast<int32_t>(t.nodeFree.size()) >= t.nodeFreeCapacity) t.nodeFreeCapacity += step;
  t.nodeFree.push_back(id);
}


}  // namespace

// TakeNodeId calls this when 1000 or more freed ids are waiting; it changes nothing and gives 0.
int32_t INT_FreeListMaintenance() { return 0; }

// Makes sure one more id fits. With count and capacity both at 100 it asks for 200, so growth is
// not requested again for each node. The capacity is compared again afterwards because the request
// may not have been met.
[[gnu::hot]] bool INT_EnsureNodeCapacity() {
  JsonTables& t = Tables();
  if (t.nodeCapacity < t.nodeCount + 1) W_JSON_EnsureCapacity(t.nodeCount + 100, t.docCount);
  return t.nodeCapacity >= t.nodeCount + 1;
}

namespace {

/// The id for a new node, a freed one first, with its table entry made; 0 (the error recorded) when none can be
/// had.
[[gnu::hot]] int32_t TakeNodeId(JsonTables& t) {
  if (t.nodeFree.size() >= 1000) INT_FreeListMaintenance();
  int32_t id;
  if (t.nodeFree.empty()) {
    if (!INT_EnsureNodeCapacity()) return 0;
    id = ++t.nodeCount;
  } else {
    id = t.nodeFree.back();
    // The most recently freed id is used first, so its old entry must already have been reset, as
    // FreeLeaf does before pushing it.
    t.nodeFree.pop_back();
    // Freed ids come back in no order the processor can guess; the entries of the next ones are asked for now.
    for (size_t ahead = 1; ahead <= 4 && ahead <= t.nodeFree.size(); ++ahead) {
      const auto next = static_cast<size_t>(t.nodeFree[t.nodeFree.size() - ahead]);
      // The prefetch is a mere hint, but forming the address needs an index inside the table, so
      // each id is tested first.
      if (next < t.nodes.size()) {
        __builtin_prefetch(&t.nodes[next], 1);
        __builtin_prefetch(&t.keys[next], 1);
      }
    }
  }
  if (id >= 1 && id <= t.nodeCapacity && !detail::MakeNodeSlot(t, id)) {
    // A fresh id is the highest one, so lowering nodeCount takes it back and the next call tries
    // the same id again.
    if (id == t.nodeCount) --t.nodeCount;
    return 0;
  }
  if (id < 1 || id > t.nodeCapacity) {
    W_JSON_SetError(u"W_JSON_Node_Create",
                    u"Internal Error: New node index (" + PlainNumber(id) + u") is out of bounds (1 TO " +
                        PlainNumber(t.nodeCapacity) + u").",
                    7);
    return 0;
  }
  return id;
}

/// A new node; containers get their tree or list only when `withCollection`.
int32_t NewNode(int32_t type, int32_t parent, std::u16string_view key, std::u16string_view value,
                bool withCollection) {
  JsonTables& t = Tables();
  // Dead texts go back here, where ids are handed out; not while the new node's texts are views of the store.
  if (!detail::InWideBuffer(key) && !detail::InWideBuffer(value)) detail::TidyTextsWhenDue();
  const int32_t id = TakeNodeId(t);
  if (id == 0) return 0;
  ContainerHandle tree = 0, list = 0;
  int32_t err = 0;
  // The collection is made before the entry is written, so a failure has nothing to undo but the
  // id, which goes back onto the free list.
  if (type == kJsonObject && withCollection) err = detail::TreeNew(tree);
  if (type == kJsonArray && withCollection) err = detail::ListNew(list);
  if (err != 0) {
    W_JSON_SetError(u"W_JSON_Node_Create", u"Failed to create collection for container node.", 6);
    PushFreeNode(t, id, 10);
    return 0;
  }
  detail::NoteContainerChange();
  JsonNode& n = NodeAt(id);
  n = JsonNode{};  // a free slot has no texts
  n.type = static_cast<uint8_t>(type);
  n.parent = parent;
  std::u16string kept;  // a value read from the text store outlives the key's assignment as a copy
  if (detail::InWideBuffer(value) && !key.empty()) value = kept.assign(value);
  if (!key.empty()) detail::AssignText(t.keys[static_cast<size_t>(id)], key);  // a free slot's key is always empty
  // A container stores its collection and ignores `value`. Without `withCollection` the handle
  // stored is 0, and INT_AddChildToArray makes the list later when it is needed.
  if (n.IsContainer()) {
    n.SetCollection(type == kJsonObject ? tree : list);
  } else {
    detail::AssignText(NodeAt(id).value, value);
  }
  return id;
}

}  // namespace

// The parent is written into the node, but the parent does not list it yet: W_JSON_Node_AddChild
// has to follow. Until then the node has no holder, and freeing the parent does not free it.
int32_t W_JSON_Node_Create(int32_t type, int32_t parent, std::u16string_view key, std::u16string_view value) {
  return NewNode(type, parent, key, value, true);
}

namespace detail {

// Tells whether `inner` is `outer` itself or lies below it. Callers use it to refuse cycles: if A
// contains B, adding A to B asks SubtreeContains(A, B), gets true and is turned down.
bool SubtreeContains(int32_t outer, int32_t inner) {
  JsonTables& t = Tables();
  if (outer == inner) return true;
  if (!IsLiveNode(t, outer)) return false;
  const int32_t first = NodeAt(outer).type;
  if (first != kJsonObject && first != kJsonArray) return false;
  // Containers still to be opened wait here instead of on the call stack, so deep nesting cannot
  // exhaust it.
  std::vector<int32_t> pending{outer};
  std::vector<int32_t> seen;  // nodes whose mark we set, cleared at the end
  NodeAt(outer).onWalk = true;
  seen.push_back(outer);
  bool found = false;
  auto visit = [&](int32_t id) {
    if (id == inner) found = true;
    if (!IsLiveNode(t, id)) return;
    JsonNode& c = NodeAt(id);
    // A container already marked is not opened twice, even when two parents list it. Leaves are
    // compared with `inner` but not kept, since they have no children.
    if (c.onWalk || (c.type != kJsonObject && c.type != kJsonArray)) return;
    c.onWalk = true;
    seen.push_back(id);
    pending.push_back(id);
  };
  while (!pending.empty() && !found) {
    int32_t id = pending.back();
    pending.pop_back();
    ChildCursor children(NodeAt(id));
    for (int32_t child = 0; !found && children.Next(child);) visit(child);
  }
  // The marks must be cleared whether or not the node was found: INT_FreeNodeRecursive uses the
  // same flag and would pass over a node that still carried it.
  for (int32_t id : seen) NodeAt(id).onWalk = false;
  return found;
}

}  // namespace detail

// Returns nothing, so a caller learns of a refusal from the last error. The key matters for
// objects and is ignored for arrays. The child's parent field is not written on this route, so the
// child should have been created with this parent.
void W_JSON_Node_AddChild(int32_t parent, int32_t child, std::u16string_view key) {
  JsonTables& t = Tables();
  constexpr std::u16string_view proc = u"W_JSON_Node_AddChild";
  if (parent < 1 || parent > t.nodeCount) {
    W_JSON_SetError(proc, u"Invalid parent ID: " + PaddedNumber(parent), 14);
    return;
  }
  const int32_t ptype = NodeAt(parent).type;
  if (ptype == kJsonFreed) {
    W_JSON_SetError(proc, u"Parent node ID Freed: " + PaddedNumber(parent), 14);
    return;
  }
  if (ptype != kJsonObject && ptype != kJsonArray) {
    W_JSON_SetError(proc, u"Parent node " + PaddedNumber(parent) + u" is not Object/Array.", 5);
    return;
  }
  if (child < 1 || child > t.nodeCount) {
    W_JSON_SetError(proc, u"Invalid child ID: " + PaddedNumber(child), 14);
    return;
  }
  if (NodeAt(child).type == kJsonFreed) {
    W_JSON_SetError(proc, u"Child node ID Freed: " + PaddedNumber(child), 14);
    return;
  }
  // A node never becomes its own ancestor: walks over the document then always end.
  if (detail::SubtreeContains(child, parent)) {
    W_JSON_SetError(proc,
                    u"Child node " + PaddedNumber(child) + u" is the parent node " + PaddedNumber(parent) +
                        u" or one of its ancestors.",
                    1);
    return;
  }
  if (ptype == kJsonObject) {
    INT_AddChildToObject(parent, child, key);
  } else {
    INT_AddChildToArray(parent, child);
  }
}

// The key is trimmed before use, so " a " and "a" name the same member, and a key of nothing but
// blanks is refused with code 1.
int32_t INT_AddChildToObject(int32_t parent, int32_t child, std::u16string_view key) {
  JsonTables& t = Tables();
  std::u16string_view trimmed = detail::TrimmedView(key);
  if (trimmed.empty()) {
    W_JSON_SetError(u"INT_AddChildToObject", u"Missing key for Object parent " + PaddedNumber(parent) + u".", 1);
    return 1;
  }
  // The serial shows whether JSON_ObjTree_GetHandle recorded an error of its own; without it, a
  // code left by some earlier call could be returned as the reason.
  const uint64_t before = detail::ErrorSerial();
  ContainerHandle tree = JSON_ObjTree_GetHandle(parent);
  if (tree == 0) return detail::ErrorSerial() != before ? W_JSON_GetLastErrorCode() : kJsonCollectionFailure;
  detail::AssignText(t.keys[static_cast<size_t>(child)], trimmed);
  JSON_ObjTree_AddOrUpdate(tree, trimmed, child);
  return 0;
}

int32_t INT_AddChildToArray(int32_t parent, int32_t child) {
  JsonTables& t = Tables();
  detail::ClearText(t.keys[static_cast<size_t>(child)]);
  // A packed run has no list to append to, so the array is converted first; if that fails, the
  // child is not linked.
  if (NodeAt(parent).packed && !detail::Unpack(parent)) return kJsonAllocationFailed;
  JsonNode& p = NodeAt(parent);
  if (p.list() == 0) {
    ContainerHandle list = 0;
    if (detail::ListNew(list) != 0) {
      W_JSON_SetError(u"INT_AddChildToArray", u"Failed to create new list for array node " + PaddedNumber(parent), 6);
      return 6;
    }
    p.SetCollection(list);
  }
  int32_t result = 0;
  if (detail::ListAdd(p.list(), child) != 0) {
    W_JSON_SetError(u"INT_AddChildToArray",
                    u"LnLstAdd failed for ChildID=" + PaddedNumber(child) + u" to Parent Array ID=" +
                        PaddedNumber(parent),
                    7);
    result = 7;
  } else {
    // Held once it is really listed, so a failed append leaves the child free to be attached
    // elsewhere.
    detail::HoldNode(child);
  }
  // Read back from the list on success and failure alike, because W_JSON_Node_GetChildCount trusts
  // the count in the entry.
  p.SetCount(detail::ListCount(p.list()));
  return result;
}

// Takes the first element with this id out of an array. The child is released but not freed, so
// the caller still has to free it or attach it again. An id that is not in the list changes no
// element and records no error.
void W_JSON_Node_RemoveChild(int32_t parent, int32_t child) {
  JsonTables& t = Tables();
  if (parent < 1 || parent > t.nodeCount) return;
  JsonNode& p = NodeAt(parent);
  if (p.type != kJsonArray) {
    W_JSON_SetError(u"W_JSON_Node_RemoveChild", u"Parent node is not an Array.", 5);
    return;
  }
  if (child <= 0 || (p.list() == 0 && !p.packed)) return;
  // Called for its effect: a packed array now has a real list, and `p`, being a reference, sees
  // the new handle in the loop below.
  if (detail::ElementList(parent) == 0) return;
  for (detail::ListElement e = detail::ListFirst(p.list()); e != nullptr; e = detail::ListNext(e)) {
    if (detail::ListValue(e) != child) continue;
    if (detail::ListDel(p.list(), e) != 0) {
      W_JSON_SetError(u"W_JSON_Node_RemoveChild", u"LnLstDel failed.", 7);
    } else {
      p.SetCount(detail::ListCount(p.list()));
      detail::ReleaseNode(child);
    }
    return;
  }
}

// Fills `ids` with the elements in order and returns how many there are, or -1 with an error. The
// vector is emptied first, so old contents never survive a failure. Packed arrays are read as they
// are, without conversion.
int32_t W_JSON_Node_GetChildIDs(int32_t node, std::vector<int32_t>& ids) {
  JsonTables& t = Tables();
  constexpr std::u16string_view proc = u"W_JSON_Node_GetChildIDs";
  ids.clear();
  if (!detail::IsLiveNode(t, node)) {
    W_JSON_SetError(proc, u"Invalid or freed node ID: " + PaddedNumber(node), 14);
    return -1;
  }
  const JsonNode& n = NodeAt(node);
  if (n.type != kJsonArray) {
    W_JSON_SetError(proc, u"Node " + PlainNumber(node) + u" is not an Array.", 5);
    return -1;
  }
  if (n.list() == 0 && !n.packed) {
    W_JSON_SetError(proc, u"Array node " + PlainNumber(node) + u" has a null child list handle.", 7);
    return -1;
  }
  int32_t count = n.packed ? n.count() : detail::ListCount(n.list());
  if (count < 0) {
    W_JSON_SetError(proc, u"LnLstCount returned negative count for node " + PlainNumber(node), 7);
    return -1;
  }
  // Reserving at the start brings an allocation failure to light before an id has been appended.
  try {
    ids.reserve(static_cast<size_t>(count));
  } catch (const std::exception&) {
    W_JSON_SetError(proc, u"Failed to REDIM output array.", 6);
    return -1;
  }
  detail::ChildCursor children(n);
  for (int32_t child = 0; children.Next(child);) ids.push_back(child);
  return static_cast<int32_t>(ids.size());
}

// Gives 0 for a bad id, a leaf and an empty container alike, and records no error.
int32_t W_JSON_Node_GetChildCount(int32_t node) {
  JsonTables& t = Tables();
  if (node < 1 || node > t.nodeCount) return 0;
  const JsonNode& n = NodeAt(node);
  int32_t count = 0;
  if (n.type == kJsonObject) {
    // An object's entry holds a valid count only while it is packed. With three members the entry
    // says 3; after Unpack it says 0 and the tree is asked instead. Arrays keep the count in the
    // entry in both forms.
    count = n.packed ? n.count() : n.tree() == 0 ? 0 : detail::TreeCount(n.tree());
  } else if (n.type == kJsonArray) {
    count = n.count();
  }
  return count < 0 ? 0 : count;
}

// Gives 0 both for a node without a parent and for an id that is not live, without recording an
// error.
int32_t W_JSON_Node_GetParentID(int32_t node) {
  JsonTables& t = Tables();
  if (!detail::IsLiveNode(t, node)) return 0;
  int32_t parent = NodeAt(node).parent;
  return parent < 0 ? 0 : parent;
}

namespace {

/// Frees a node whose children are gone: its collection, its texts, and its id onto the free list. The caller
/// has noted the change (NoteContainerChange).
[[gnu::hot]] void FreeLeaf(JsonTables& t, int32_t id) {
  JsonNode& n = NodeAt(id);
  if (n.tree() != 0) detail::TreeFree(n.tree());
  if (n.list() != 0) detail::ListFree(n.list());
  // Must come before the entry is reset, because the run's length is read from it to count the
  // dead units.
  detail::DropRun(t, n);
  detail::JsonText& key = t.keys[static_cast<size_t>(id)];
  // Texts are not released one by one; their lengths are added to a running total of dead text. A
  // leaf with a key of 4 units and a value of 6 adds 10, a container with the same key adds 4.
  t.textDead += key.size + (n.IsContainer() ? 0 : n.value.size);
  key = {};
  n = JsonNode{};  // freed: no type, parent, texts or holders
  try {
    PushFreeNode(t, id, 100);
  } catch (const std::bad_alloc&) {
    // The id stays out of circulation; the table itself is intact.
  }
}

bool IsContainer(const JsonNode& n) { return n.type == kJsonObject || n.type == kJsonArray; }

/// Asks for the entry and key of an id (0 or out of range: nothing) ahead of their use.
[[gnu::hot]] void PrefetchEntry(const JsonTables& t, int32_t id) {
  const auto at = static_cast<size_t>(id);
  if (id < 1 || at >= t.nodes.size()) return;
  __builtin_prefetch(&t.nodes[at], 1);
  __builtin_prefetch(&t.keys[at], 1);
}

}  // namespace

// Frees a node and everything below it. It does not take the node out of whatever lists it, so the
// caller must unlink it first or drop the listing as well. For {"a":1,"b":[2]} the ids are pushed
// as a, 2, b, object, and the next new node then receives the object's id.
[[gnu::hot]] void INT_FreeNodeRecursive(int32_t node) {
  JsonTables& t = Tables();
  if (node < 1 || node > t.nodeCount || NodeAt(node).type == kJsonFreed) return;
  // Post-order walk with an explicit stack: children first (members in key order, elements in list
  // order), then the node itself, so the free list receives ids in the same order as a recursive free.
  // Only containers take a place on the stack; other nodes are freed where the walk meets them.
  struct Frame {
    Frame(int32_t container, const JsonNode& n) : id(container), children(n) {}
    int32_t id;
    detail::ChildCursor children;
  };
  std::vector<Frame> stack;
  detail::NoteContainerChange();
  if (!IsContainer(NodeAt(node))) return FreeLeaf(t, node);
  // The walk is bound by waiting for entries: those of a container's first children are asked for together
  // when it is entered, those further on as the walk gets near them, and the children of a packed container a
  // few places on before the walk enters it.
  constexpr uint32_t kAhead = 8;
  const auto entries = [&t](const detail::ChildCursor& children, uint32_t from, uint32_t to) {
    for (uint32_t k = from; k < to; ++k) PrefetchEntry(t, children.Ahead(k));
  };
  stack.emplace_back(node, NodeAt(node));
  // The mark makes the walk skip a container it has already entered, should it be listed more than
  // once.
  NodeAt(node).onWalk = true;
  entries(stack.back().children, 0, kAhead);
  while (!stack.empty()) {
    int32_t child = 0;
    // Taken anew on each round, because emplace_back below may move the frames and leave an older
    // reference dangling.
    const detail::ChildCursor& cursor = stack.back().children;
    PrefetchEntry(t, cursor.Ahead(kAhead));
    // Looks half as far ahead as the line above: this entry was asked for four rounds earlier, so
    // reading its packed flag should seldom have to wait.
    const int32_t next = cursor.Ahead(kAhead / 2);
    if (next >= 1 && next <= t.nodeCount && NodeAt(next).packed) entries(detail::ChildCursor(NodeAt(next)), 0, kAhead);
    if (stack.back().children.Next(child)) {
      if (child < 1 || child > t.nodeCount) continue;
      JsonNode& c = NodeAt(child);
      if (c.type == kJsonFreed || c.onWalk) continue;
      if (!IsContainer(c)) {
        FreeLeaf(t, child);
        continue;
      }
      c.onWalk = true;
      stack.emplace_back(child, c);  // made in place: a copied frame would be read back before it is written
      entries(stack.back().children, 0, kAhead);
      continue;
    }
    // The id is copied before the pop destroys the frame. The cursor goes with the frame, so
    // nothing still points into the tree or list that FreeLeaf now deletes.
    const int32_t id = stack.back().id;
    stack.pop_back();
    FreeLeaf(t, id);
  }
}

// The checked way to an object's tree, giving 0 with an error recorded when there is none. A
// packed object is converted on the spot, so a mere lookup through here can change its storage;
// FindMember avoids that.
ContainerHandle JSON_ObjTree_GetHandle(int32_t node) {
  JsonTables& t = Tables();
  constexpr std::u16string_view proc = u"JSON_ObjTree_GetHandle";
  if (node < 1 || node > t.nodeCount) {
    W_JSON_SetError(proc, u"Invalid node ID range: " + PaddedNumber(node) + u". Max is " + PaddedNumber(t.nodeCount) + u".",
                    14);
    return 0;
  }
  if (NodeAt(node).packed && NodeAt(node).type == kJsonObject && !detail::Unpack(node)) return 0;
  const JsonNode& n = NodeAt(node);
  if (n.type == kJsonFreed) {
    W_JSON_SetError(proc, u"Node ID " + PaddedNumber(node) + u" is freed or invalid (NodeType=0).", 14);
    return 0;
  }
  if (n.type != kJsonObject) {
    W_JSON_SetError(proc,
                    u"Node ID " + PaddedNumber(node) + u" is not a JSON Object (Type=" + PaddedNumber(n.type) + u").", 5);
    return 0;
  }
  if (n.tree() == 0) {
    W_JSON_SetError(proc, u"Node ID " + PaddedNumber(node) + u" is an Object but its tree handle is missing (0).", 7);
    return 0;
  }
  return n.tree();
}

// Points a key at a node and keeps the holder counts in step. Changing "a" from node 5 to node 9
// holds 9 and releases 5; setting the same id again changes neither. The released node is not
// freed, so the caller must deal with it.
int32_t JSON_ObjTree_AddOrUpdate(ContainerHandle tree, std::u16string_view key, int32_t id) {
  constexpr std::u16string_view proc = u"JSON_ObjTree_AddOrUpdate";
  const std::u16string k(key);
  int32_t previous = 0;
  bool existed = false;
  int32_t e = detail::TreeExchange(tree, key, id, previous, existed);
  if (e == 0 && (!existed || previous != id)) {
    detail::HoldNode(id);
    if (existed) detail::ReleaseNode(previous);
  }
  if (e != 0) {
    W_JSON_SetError(proc,
                    u"WsLnTreSet failed for key '" + k + u"', NodeID " + PlainNumber(id) + u". Tree Lib Error: " +
                        PlainNumber(e),
                    17);
    return 17;
  }
  // The entry is read back, so a 0 from this function means the tree really answers with this id
  // for the key.
  int32_t read = 0;
  e = detail::TreeGet(tree, key, read);
  if (e != 0) {
    W_JSON_SetError(proc, u"WsLnTreGet verification failed for key '" + k + u"'. Tree Lib Error: " + PlainNumber(e), 17);
    return 17;
  }
  if (read != id) {
    W_JSON_SetError(proc,
                    u"Verification failed: Key '" + k + u"' found, but retrieved NodeID (" + PlainNumber(read) +
                        u") does not match intended NodeID (" + PlainNumber(id) + u").",
                    17);
    return 17;
  }
  return 0;
}

// Takes a member out of the tree and hands its id back through removedId, which may be null. The
// node is released, not freed; INT_ReplaceNode_InObject, for one, frees it afterwards. A missing
// key is an error with code 2 and leaves 0 in removedId.
int32_t JSON_ObjTree_Remove(ContainerHandle tree, std::u16string_view key, int32_t* removedId) {
  constexpr std::u16string_view proc = u"JSON_ObjTree_Remove";
  if (removedId) *removedId = 0;
  detail::TreeEntry entry = nullptr;
  int32_t e = detail::TreeGot(tree, key, entry);
  if (e != 0) {
    W_JSON_SetError(proc,
                    u"WsLnTreGot failed while searching for key '" + std::u16string(key) + u"'. Tree Lib Error: " +
                        PlainNumber(e),
                    17);
    return 17;
  }
  if (entry == nullptr) {
    W_JSON_SetError(proc, u"Key '" + std::u16string(key) + u"' not found in the object's tree.", 2);
    return 2;
  }
  const int32_t removed = detail::TreeValue(entry);
  // Written before the deletion, so the id is known to the caller even when TreeDel fails and the
  // tree may still list it.
  if (removedId) *removedId = removed;
  e = detail::TreeDel(tree, key);
  if (e != 0) {
    W_JSON_SetError(proc,
                    u"WsLnTreDel failed while removing key '" + std::u16string(key) + u"'. Tree Lib Error: " +
                        PlainNumber(e),
                    17);
    return 17;
  }
  detail::ReleaseNode(removed);
  return 0;
}

int32_t JSON_ObjTree_FindNodeID(ContainerHandle tree, std::u16string_view key) {
  constexpr std::u16string_view proc = u"JSON_ObjTree_FindNodeID";
  int32_t id = 0;
  int32_t e = detail::TreeGet(tree, key, id);
  if (e != 0) {
    W_JSON_SetError(proc, u"WsLnTreGet failed for key '" + std::u16string(key) + u"'. Tree Lib Error: " + PlainNumber(e),
                    17);
    return 0;
  }
  // An id of 0 alone does not tell a missing key from a key stored with 0, so the entry itself is
  // looked up before the key is reported as missing.
  if (id == 0) {
    detail::TreeEntry entry = nullptr;
    e = detail::TreeGot(tree, key, entry);
    if (e != 0) {
      W_JSON_SetError(proc,
                      u"WsLnTreGot check failed for key '" + std::u16string(key) +
                          u"' after Get returned 0. Tree Lib Error: " + PlainNumber(e),
                      17);
      return 0;
    }
    if (entry == nullptr) {
      W_JSON_SetError(proc, u"Key '" + std::u16string(key) + u"' not found in the object's tree.", 2);
      return 0;
    }
  }
  // A successful lookup clears an earlier "not found", while errors with other codes stay for the
  // caller to read.
  if (W_JSON_GetLastErrorCode() == kJsonMemberNotFound) W_JSON_SetError(proc, u"", 0);
  return id;
}

// A handle of 0 counts as an empty tree and gives 0 without an error; a handle that is not live
// gives -1 with one.
int32_t JSON_ObjTree_GetCount(ContainerHandle tree) {
  if (tree == 0) return 0;
  if (!detail::TreeIsLive(tree)) {
    W_JSON_SetError(u"JSON_ObjTree_GetCount", u"Invalid WsLnTre handle provided: " + PaddedNumber(tree), 14);
    return -1;
  }
  int32_t count = detail::TreeCount(tree);
  return count < 0 ? 0 : count;
}

// Gives two matching lists in tree order: keys[i] belongs to ids[i].
void JSON_ObjTree_GetAllKeysValues(ContainerHandle tree, std::vector<std::u16string>& keys, std::vector<int32_t>& ids,
                                   int32_t& count) {
  count = 0;
  keys.clear();
  ids.clear();
  int32_t n = detail::TreeCount(tree);
  if (n <= 0) return;
  try {
    keys.reserve(static_cast<size_t>(std::max(n, 10)));
    ids.reserve(static_cast<size_t>(std::max(n, 10)));
    for (detail::TreeEntry e = detail::TreeFirst(tree); e != nullptr; e = detail::TreeNext(e)) {
      keys.push_back(detail::TreeKey(e));
      ids.push_back(detail::TreeValue(e));
    }
  } catch (const std::bad_alloc&) {
    // A key may have been added without its id when memory ran out, so both lists are emptied and
    // `count` stays 0.
    keys.clear();
    ids.clear();
    W_JSON_SetError(u"JSON_ObjTree_GetAllKeysValues", u"REDIM PRESERVE failed for output arrays. Error: 7", 6);
    return;
  }
  count = static_cast<int32_t>(keys.size());
}

WsLnTreNode* JSON_ObjTree_First(ContainerHandle tree) { return detail::TreeFirst(tree); }
WsLnTreNode* JSON_ObjTree_Last(ContainerHandle tree) { return detail::TreeLast(tree); }
// Null in gives null out, and the two readers below turn null into an empty key or 0. First, Next
// and EntryKey can therefore be chained without a test at the end of the tree.
WsLnTreNode* JSON_ObjTree_Next(const WsLnTreNode* entry) { return entry == nullptr ? nullptr : WsLnTre::Next(entry); }
WsLnTreNode* JSON_ObjTree_Prev(const WsLnTreNode* entry) { return entry == nullptr ? nullptr : WsLnTre::Prev(entry); }
std::u16string JSON_ObjTree_EntryKey(const WsLnTreNode* entry) { return entry == nullptr ? u"" : entry->key; }
int32_t JSON_ObjTree_EntryNodeID(const WsLnTreNode* entry) { return entry == nullptr ? 0 : entry->value; }

// Takes over the root: on success the document holds it, and when the tables cannot grow the root
// is freed here and 0 is returned. Callers must not free it themselves after a failure.
[[gnu::hot]] JsonDocHandle INT_NewDocHandle(int32_t root) {
  JsonTables& t = Tables();
  JsonDocHandle handle;
  if (t.docFree.empty()) {
    handle = ++t.docCount;
    W_JSON_EnsureCapacity(t.nodeCount, handle);
    if (t.docCapacity < handle) {
      // The counter was raised before the room was certain, so it is taken back and the handle can
      // be tried again.
      --t.docCount;
      if (root > 0) INT_FreeNodeRecursive(root);
      return 0;
    }
  } else {
    handle = t.docFree.back();
    t.docFree.pop_back();
  }
  detail::NoteContainerChange();
  t.docRoot[static_cast<size_t>(handle)] = root;
  t.docInUse[static_cast<size_t>(handle)] = 1;
  // The hold marks the root as attached, which is why W_JSON_ReplaceNode refuses to graft a
  // document's root somewhere else.
  detail::HoldNode(root);
  return handle;
}

[[gnu::hot]] void W_JSON_FreeHandle(JsonDocHandle handle) {
  JsonTables& t = Tables();
  constexpr std::u16string_view proc = u"W_JSON_FreeHandle";
  if (handle < 1 || handle > t.docCapacity) {
    W_JSON_SetError(proc, u"Document handle " + PaddedNumber(handle) + u" is out of valid range.", 1);
    return;
  }
  if (t.docInUse[static_cast<size_t>(handle)] != 1) {
    W_JSON_SetError(proc, u"Document handle " + PaddedNumber(handle) + u" is not currently in use.", 1);
    return;
  }
  W_JSON_SetError(proc, u"", 0);
  const int32_t root = t.docRoot[static_cast<size_t>(handle)];
  detail::NoteContainerChange();
  t.docInUse[static_cast<size_t>(handle)] = 0;
  t.docRoot[static_cast<size_t>(handle)] = 0;
  // After W_JSON_DetachRootNode the stored root is 0: the handle is given back while the detached
  // nodes live on.
  if (detail::IsLiveNode(t, root)) INT_FreeNodeRecursive(root);
  if (static_cast<int32_t>(t.docFree.size()) >= t.docFreeCapacity) t.docFreeCapacity += 20;
  t.docFree.push_back(handle);
}

// Frees the documents in use; nodes attached to none of them stay in the table.
void W_JSON_FreeAllHandles() {
  JsonTables& t = Tables();
  for (JsonDocHandle h = 1; h <= t.docCount; ++h) {
    if (t.docInUse[static_cast<size_t>(h)] == 1) W_JSON_FreeHandle(h);
  }
  t.docCount = 0;
  // Emptied together with the counter. If handle 3 stayed on this stack while counting began again
  // at 1, it could be handed out twice.
  t.docFree.clear();
  W_JSON_SetError(u"W_JSON_FreeAllHandles", u"All active document handles freed.", 0);
}

// Gives the id of a live root, or 0 with an error: code 1 when the handle is at fault, code 14
// when the root stored for it is.
int32_t W_JSON_Node_GetRootNode(JsonDocHandle handle) {
  JsonTables& t = Tables();
  constexpr std::u16string_view proc = u"W_JSON_Node_GetRootNode";
  if (handle < 1 || handle > t.docCapacity) {
    W_JSON_SetError(proc,
                    u"Invalid document handle range: " + PaddedNumber(handle) + u". Max handle is " +
                        PaddedNumber(t.docCapacity) + u".",
                    1);
    return 0;
  }
  if (t.docInUse[static_cast<size_t>(handle)] != 1) {
    W_JSON_SetError(proc, u"Document handle " + PaddedNumber(handle) + u" is not currently in use.", 1);
    return 0;
  }
  const int32_t root = t.docRoot[static_cast<size_t>(handle)];
  if (root < 1) {
    W_JSON_SetError(proc,
                    u"Document handle " + PaddedNumber(handle) + u" contains an invalid root node ID (" +
                        PaddedNumber(root) + u").",
                    14);
    return 0;
  }
  if (root > t.nodeCount) {
    W_JSON_SetError(proc,
                    u"Document handle " + PaddedNumber(handle) + u" points to a root node ID (" + PaddedNumber(root) +
                        u") greater than current gNodeCount (" + PaddedNumber(t.nodeCount) + u").",
                    14);
    return 0;
  }
  if (NodeAt(root).type == kJsonFreed) {
    W_JSON_SetError(proc,
                    u"Document handle " + PaddedNumber(handle) + u" points to a root node ID (" + PaddedNumber(root) +
                        u") which appears to be freed (NodeType=0).",
                    14);
    return 0;
  }
  return root;
}

// Separates the nodes from their document without freeing them. The root is released, so it can be
// attached elsewhere, and the caller must attach or free it. The handle stays in use with a root
// of 0 and still has to be freed.
void W_JSON_DetachRootNode(JsonDocHandle handle) {
  JsonTables& t = Tables();
  constexpr std::u16string_view proc = u"W_JSON_DetachRootNode";
  if (handle < 1 || handle > t.docCapacity) {
    W_JSON_SetError(proc, u"Document handle out of range: " + PaddedNumber(handle), 1);
    return;
  }
  if (t.docInUse[static_cast<size_t>(handle)] != 1) {
    W_JSON_SetError(proc, u"Document handle not in use: " + PaddedNumber(handle), 1);
    return;
  }
  detail::ReleaseNode(t.docRoot[static_cast<size_t>(handle)]);
  detail::NoteContainerChange();
  t.docRoot[static_cast<size_t>(handle)] = 0;
  W_JSON_SetError(proc, u"", 0);
}

namespace detail {

// A shorter route than W_JSON_Node_AddChild for nodes just read: ids and cycles are not checked,
// so the child must be new and listed nowhere. A blank key is refused, but other keys are stored
// as they are, so " a " keeps its blanks here.
int32_t AttachParsedMember(int32_t object, int32_t child, std::u16string_view key) {
  JsonTables& t = Tables();
  if (TrimmedView(key).empty()) {
    W_JSON_SetError(u"INT_AddChildToObject", u"Missing key for Object parent " + PaddedNumber(object) + u".", 1);
    return 1;
  }
  if (NodeAt(object).packed && !Unpack(object)) return kJsonAllocationFailed;
  int32_t previous = 0;
  bool existed = false;
  int32_t e = TreeExchange(NodeAt(object).tree(), key, child, previous, existed);
  if (e != 0) {
    W_JSON_SetError(u"JSON_ObjTree_AddOrUpdate",
                    u"WsLnTreSet failed for key '" + std::u16string(key) + u"', NodeID " + PlainNumber(child) +
                        u". Tree Lib Error: " + PlainNumber(e),
                    17);
    return 17;
  }
  AssignText(t.keys[static_cast<size_t>(child)], key);
  ++NodeAt(child).holders;  // a fresh node: nothing listed it before
  // A repeated member name replaces the earlier value; that value's nodes are released.
  if (existed && previous != child && previous > 0) INT_FreeNodeRecursive(previous);
  return 0;
}

// Appends a node just read, without checking ids or cycles. On success the count is raised by one;
// on failure it is taken from the list again.
int32_t AttachParsedElement(int32_t array, int32_t child) {
  if (NodeAt(array).packed && !Unpack(array)) return kJsonAllocationFailed;
  JsonNode& p = NodeAt(array);
  if (ListAdd(p.list(), child) != 0) {
    W_JSON_SetError(u"INT_AddChildToArray",
                    u"LnLstAdd failed for ChildID=" + PaddedNumber(child) + u" to Parent Array ID=" + PaddedNumber(array),
                    7);
    p.SetCount(ListCount(p.list()));
    return 7;
  }
  p.SetCount(p.count() + 1);
  ++NodeAt(child).holders;
  return 0;
}


void ChildCursor::StartCollection(const JsonNode& container) {
  if (container.type == kJsonObject && container.tree() != 0) {
    entry_ = TreeFirst(container.tree());
  } else if (container.type == kJsonArray && container.list() != 0) {
    element_ = ListFirst(container.list());
  }
}

// Makes an entry with neither texts nor a collection, which NewNode would have supplied. A
// container made here stays bare until PackMembers or PackElements gives it a run.
[[gnu::hot]] int32_t NewReadNodeSlow(int32_t type, int32_t parent) {
  JsonTables& t = Tables();
  const int32_t id = TakeNodeId(t);
  if (id == 0) return 0;
  NoteContainerChange();
  // A freed or fresh entry has no texts, so the entry is written whole.
  JsonNode& n = NodeAt(id);
  n = JsonNode{};
  n.type = static_cast<uint8_t>(type);
  n.parent = parent;
  return id;
}

namespace {

/// Moves the runs of live packed containers together, dropping the units nobody owns any more.
void CompactRuns(JsonTables& t) {
  LargeVector<int32_t>& kept = t.runsSpare;  // becomes the runs; both keep their memory for the next time
  kept.clear();
  kept.reserve(t.runs.capacity());  // as large as the runs, so that the two change places without growing again
  for (int32_t id = 1; id <= t.nodeCount; ++id) {
    JsonNode& n = t.nodes[static_cast<size_t>(id)];
    if (!n.packed) continue;
    // The old position is read before SetRun overwrites it. With live runs of 3 ids at 0 and at 7
    // and dead units between them, the second run moves to 3. Positions or pointers into the runs
    // taken earlier are no longer valid after this.
    const auto from = t.runs.begin() + n.run();
    n.SetRun(static_cast<uint32_t>(kept.size()));
    kept.insert(kept.end(), from, from + n.count());
  }
  t.runs.swap(kept);
  kept.clear();
  t.runsDead = 0;
}

/// Makes a run of `count` units room at the end of the runs; false when the runs cannot hold it.
[[gnu::hot]] bool MakeRunRoom(JsonTables& t, size_t count) {
  if (t.packedLive == 0) {
    t.runs.clear();  // every earlier run is dead
    t.runsDead = 0;
  } else if (t.runsDead > t.runs.size() / 2 &&
             t.runsDead > std::max<size_t>(size_t{1} << 16, static_cast<size_t>(t.nodeCount))) {
    CompactRuns(t);  // visits every id handed out, so it waits for as many dead units as there are ids
  }
  // A run's start is stored in 32 bits. Close to that limit the runs are compacted whatever the
  // limits above say, and the request fails if that does not free enough.
  if (t.runs.size() + count > UINT32_MAX) {
    if (t.runsDead != 0) CompactRuns(t);
    if (t.runs.size() + count > UINT32_MAX) return false;
  }
  return true;
}

/// Gives a bare container the run of its children; 0, or the error recorded.
[[gnu::hot]] int32_t SetRun(int32_t container, const int32_t* ids, size_t count) {
  JsonTables& t = Tables();
  try {
    // The count is stored as int32_t, so larger runs are refused. Throwing sends this case and a
    // failed insertion through the same error path.
    if (count > static_cast<size_t>(INT32_MAX) || !MakeRunRoom(t, count)) throw std::bad_alloc();
    // Read after MakeRunRoom, which may have shortened the runs. The container is marked packed
    // after the insertion, so a failed one leaves it bare.
    const size_t at = t.runs.size();
    t.runs.insert(t.runs.end(), ids, ids + count);
    JsonNode& n = NodeAt(container);
    n.packed = true;
    n.SetRun(static_cast<uint32_t>(at));
    n.SetCount(static_cast<int32_t>(count));
    ++t.packedLive;
  } catch (const std::bad_alloc&) {
    W_JSON_SetError(u"W_JSON_Node_Create", u"Failed to create collection for container node.", kJsonAllocationFailed);
    return kJsonAllocationFailed;
  }
  NoteContainerChange();
  return 0;
}

// Compares by UTF-16 units, so "Z" comes before "a" and an empty key before both. The order must
// agree with the plain comparison in PackedMember, or its binary search would miss members.
[[gnu::hot]] bool KeyBefore(const JsonTables& t, int32_t a, int32_t b) {
  const std::u16string_view x = TextView(t.keys[static_cast<size_t>(a)]);
  const std::u16string_view y = TextView(t.keys[static_cast<size_t>(b)]);
  // Names mostly differ in their first unit.
  if (!x.empty() && !y.empty() && x[0] != y[0]) return x[0] < y[0];
  return x < y;
}

/// Orders member ids by key, keeping the reading order of equal keys (insertion sort for the short lists
/// objects mostly have).
[[gnu::hot]] void SortByKey(const JsonTables& t, int32_t* ids, size_t count) {
  if (count > 24) {
    std::stable_sort(ids, ids + count, [&t](int32_t a, int32_t b) { return KeyBefore(t, a, b); });
    return;
  }
  for (size_t i = 1; i < count; ++i) {
    const int32_t id = ids[i];
    size_t j = i;
    // Moves past strictly greater keys and stops at an equal one, which keeps equal keys in
    // reading order. Ids 4, 5, 6 with keys b, a, a become 5, 6, 4.
    for (; j > 0 && KeyBefore(t, id, ids[j - 1]); --j) ids[j] = ids[j - 1];
    ids[j] = id;
  }
}

}  // namespace

// Sorts and shortens the caller's array in place, then stores it as the object's run. The result
// is ordered by key with no name twice, which PackedMember depends on.
[[gnu::hot]] int32_t PackMembers(int32_t object, int32_t* ids, size_t count) {
  JsonTables& t = Tables();
  SortByKey(t, ids, count);
  // Of members with the same name the one read last wins; the earlier ones are freed.
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    // Equal names are neighbours after sorting, in reading order, so a member followed by its own
    // name is an older one. With ids 5, 6, 4 and keys a, a, b, node 5 is freed and 6, 4 remain.
    if (i + 1 < count && KeyView(ids[i]) == KeyView(ids[i + 1])) {
      INT_FreeNodeRecursive(ids[i]);
      continue;
    }
    ids[kept++] = ids[i];
  }
  return SetRun(object, ids, kept);
}

// Elements are stored in the order given, because their position is their index.
[[gnu::hot]] int32_t PackElements(int32_t array, const int32_t* ids, size_t count) { return SetRun(array, ids, count); }

// The ids stay in the shared vector and are counted as dead until CompactRuns or a clearing
// removes them. Containers that are not packed are left alone, so FreeLeaf can call this without
// asking.
[[gnu::hot]] void DropRun(JsonTables& t, JsonNode& n) {
  if (!n.packed) return;
  t.runsDead += static_cast<size_t>(n.count());
  --t.packedLive;
  n.packed = false;
  n.SetRun(0);
  if (n.type == kJsonObject) n.SetCount(0);  // a tree counts its own members
}

// Turns a packed container into one with a tree or list, and gives true at once if it is not
// packed. The children stay the same nodes, listed once before and after, so their holder counts
// are not touched.
bool Unpack(int32_t container) {
  JsonTables& t = Tables();
  JsonNode& n = NodeAt(container);
  if (!n.packed) return true;
  ContainerHandle handle = 0;
  const bool object = n.type == kJsonObject;
  int32_t err = object ? TreeNew(handle) : ListNew(handle);
  for (uint32_t k = 0; err == 0 && k < static_cast<uint32_t>(n.count()); ++k) {
    const int32_t child = t.runs[n.run() + k];
    err = object ? TreeSet(handle, KeyView(child), child) : ListAdd(handle, child);
  }
  if (err != 0) {
    // The half-built collection is thrown away. The run has not been dropped yet, so the container
    // is still packed and complete.
    if (handle != 0) object ? TreeFree(handle) : ListFree(handle);
    W_JSON_SetError(u"W_JSON_Node_Create", u"Failed to create collection for container node.", kJsonAllocationFailed);
    return false;
  }
  const int32_t count = n.count();
  // DropRun resets the run's position in the entry, so it has to come before the new collection is
  // stored there. An array's count is then written again.
  DropRun(t, n);
  n.SetCollection(handle);
  if (!object) n.SetCount(count);
  NoteContainerChange();
  return true;
}

// Gives the tree, converting a packed object first, and 0 when that fails or there is none. Unlike
// JSON_ObjTree_GetHandle it checks neither id nor type, so the caller must know it has a live
// object.
ContainerHandle MemberTree(int32_t object) {
  if (NodeAt(object).packed && !Unpack(object)) return 0;
  return NodeAt(object).tree();
}

ContainerHandle ElementList(int32_t array) {
  if (NodeAt(array).packed && !Unpack(array)) return 0;
  return NodeAt(array).list();
}

// Searches a packed object where it lies and other nodes through the tree. Both ways record the
// same code for a missing key and clear an old "not found" on success, so callers cannot tell the
// two forms apart.
int32_t FindMember(int32_t object, std::u16string_view key) {
  const JsonNode& n = NodeAt(object);
  if (!n.packed || n.type != kJsonObject) {
    const ContainerHandle tree = JSON_ObjTree_GetHandle(object);
    return tree == 0 ? 0 : JSON_ObjTree_FindNodeID(tree, key);
  }
  const int32_t id = PackedMember(n, key);
  if (id == 0) {
    W_JSON_SetError(u"JSON_ObjTree_FindNodeID", u"Key '" + std::u16string(key) + u"' not found in the object's tree.",
                    kJsonMemberNotFound);
  } else if (W_JSON_GetLastErrorCode() == kJsonMemberNotFound) {
    W_JSON_SetError(u"JSON_ObjTree_FindNodeID", u"", 0);
  }
  return id;
}

// Binary search in the sorted run, giving 0 without recording an error when the key is missing.
int32_t PackedMember(const JsonNode& object, std::u16string_view key) {
  const JsonTables& t = Tables();
  const int32_t* first = t.runs.data() + object.run();
  const int32_t* last = first + object.count();
  const int32_t* at = std::lower_bound(first, last, key, [](int32_t id, std::u16string_view sought) {
    return KeyView(id) < sought;
  });
  // The search stops at the first key not less than the one sought. With a, c and e, "b" stops at
  // c, which differs, and gives 0; "z" stops at the end, which must be tested before reading.
  return at != last && KeyView(*at) == key ? *at : 0;
}

}  // namespace detail
}  // namespace velmaris
