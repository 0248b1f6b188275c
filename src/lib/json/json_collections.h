/*
 * Wraps trees and lists in free functions that look the handle up again on each call that takes
 * one. With a dead handle, the calls that return a status give kErrInvalidHandle or the number of
 * the caught RunError, while those that return data give 0, false or nullptr. Walks use raw node
 * pointers: First, Got or At hands one out, and Next and Prev move on from it without the handle.
 * Such a pointer is good only while its node stays in the container.
 */
#pragma once
// The JSON library's one door to the container library: object member trees (WsLnTre) and array
// element lists (LnLst). Each call resolves the handle once and works on the object; failures come
// back as the container run-time error number (0 when none) instead of an exception.

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "lib/containers/container_handles.h"
#include "lib/containers/linked_lists.h"
#include "lib/containers/run_error.h"
#include "lib/containers/ws_ln_tre.h"

namespace velmaris::detail {

using TreeEntry = WsLnTreNode*;
using ListElement = LnLstNode*;

// Member trees.
inline int32_t TreeNew(ContainerHandle& tree) {
  try {
    tree = WsLnTreNew();
  } catch (const RunError& e) {
    tree = 0;
    return e.number();
  } catch (const std::bad_alloc&) {
    tree = 0;
  }
  // Reached after a bad_alloc too, which left tree at 0, so both kinds of failed creation give the
  // same error number.
  return tree != 0 ? 0 : kErrOutOfMemory;
}

inline int32_t TreeFree(ContainerHandle tree) {
  try {
    WsLnTreFree(tree);
  } catch (const RunError& e) {
    return e.number();
  }
  return 0;
}

// Tells a dead handle from an empty tree, which TreeCount cannot, as it gives 0 for both.
inline bool TreeIsLive(ContainerHandle tree) { return WsLnTreObject(tree) != nullptr; }

inline int32_t TreeCount(ContainerHandle tree) {
  const WsLnTre* t = WsLnTreObject(tree);
  return t == nullptr ? 0 : t->Count();
}

inline int32_t TreeSet(ContainerHandle tree, std::u16string_view key, int32_t id) {
  WsLnTre* t = WsLnTreObject(tree);
  if (t == nullptr) return kErrInvalidHandle;
  try {
    t->Set(key, id, false);
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  return 0;
}

// A missing key gives id 0 and still returns 0, the same as a key that stores 0. Use TreeGot where
// the difference matters, since its entry is nullptr only when nothing was found.
inline int32_t TreeGet(ContainerHandle tree, std::u16string_view key, int32_t& id) {
  id = 0;
  const WsLnTre* t = WsLnTreObject(tree);
  if (t == nullptr) return kErrInvalidHandle;
  const WsLnTreNode* node = t->Find(key);
  if (node != nullptr) id = node->value;
  return 0;
}

inline int32_t TreeGot(ContainerHandle tree, std::u16string_view key, TreeEntry& entry) {
  entry = nullptr;
  const WsLnTre* t = WsLnTreObject(tree);
  if (t == nullptr) return kErrInvalidHandle;
  entry = t->Find(key);
  return 0;
}

// Returns 0 whether or not the key was there.
inline int32_t TreeDel(ContainerHandle tree, std::u16string_view key) {
  WsLnTre* t = WsLnTreObject(tree);
  if (t == nullptr) return kErrInvalidHandle;
  t->Remove(key);
  return 0;
}

/// Sets key to id with one search; previous receives the id the key held before when it existed.
inline int32_t TreeExchange(ContainerHandle tree, std::u16string_view key, int32_t id, int32_t& previous,
                            bool& existed) {
  previous = 0;
  existed = false;
  WsLnTre* t = WsLnTreObject(tree);
  if (t == nullptr) return kErrInvalidHandle;
  try {
    const int32_t before = t->Count();
    // With true, Set has to leave the value of an existing key alone, because the old id is read
    // from the node afterwards. An unchanged count shows that the key existed: for a key holding 7
    // and a new id of 9, previous becomes 7 and the node then gets 9.
    WsLnTreNode* node = t->Set(key, id, true);
    if (t->Count() == before) {
      existed = true;
      previous = node->value;
      // The value is written straight into the node and not through Set, so the change is
      // announced here.
      NoteContainerChange();
      node->value = id;
    }
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  return 0;
}

inline TreeEntry TreeFirst(ContainerHandle tree) {
  const WsLnTre* t = WsLnTreObject(tree);
  return t == nullptr ? nullptr : t->First();
}
inline TreeEntry TreeLast(ContainerHandle tree) {
  const WsLnTre* t = WsLnTreObject(tree);
  return t == nullptr ? nullptr : t->Last();
}
inline TreeEntry TreeNext(TreeEntry entry) { return entry == nullptr ? nullptr : WsLnTre::Next(entry); }
inline TreeEntry TreePrev(TreeEntry entry) { return entry == nullptr ? nullptr : WsLnTre::Prev(entry); }
// Needs a non-null entry, unlike TreeKey. The reference points into the node and ends with it,
// while TreeKey returns a copy.
inline const std::u16string& TreeKeyRef(TreeEntry entry) { return entry->key; }
inline std::u16string TreeKey(TreeEntry entry) { return entry == nullptr ? std::u16string() : entry->key; }
inline int32_t TreeValue(TreeEntry entry) { return entry == nullptr ? 0 : entry->value; }

// Element lists.
inline int32_t ListNew(ContainerHandle& list) {
  try {
    list = LnLstNew();
  } catch (const RunError& e) {
    list = 0;
    return e.number();
  } catch (const std::bad_alloc&) {
    list = 0;
  }
  return list != 0 ? 0 : kErrOutOfMemory;
}

inline int32_t ListFree(ContainerHandle list) {
  try {
    LnLstFree(list);
  } catch (const RunError& e) {
    return e.number();
  }
  return 0;
}

inline int32_t ListCount(ContainerHandle list) {
  const LnLst* l = LnLstObject(list);
  return l == nullptr ? 0 : l->Count();
}

inline int32_t ListAdd(ContainerHandle list, int32_t value) {
  LnLst* l = LnLstObject(list);
  if (l == nullptr) return kErrInvalidHandle;
  try {
    l->PushBack(value);
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  return 0;
}

inline ListElement ListFirst(ContainerHandle list) {
  const LnLst* l = LnLstObject(list);
  return l == nullptr ? nullptr : l->First();
}
inline ListElement ListNext(ListElement element) { return element == nullptr ? nullptr : element->next; }
inline int32_t ListValue(ListElement element) { return element == nullptr ? 0 : element->value; }

// The element must belong to this list; nullptr is accepted and removes nothing. A loop that
// deletes as it walks has to call ListNext first, because the link is read from the element
// itself.
inline int32_t ListDel(ContainerHandle list, ListElement element) {
  LnLst* l = LnLstObject(list);
  if (l == nullptr) return kErrInvalidHandle;
  if (element != nullptr) l->Erase(element);
  return 0;
}

// Empties the list but keeps its handle usable; a dead handle is ignored.
inline void ListClear(ContainerHandle list) {
  if (LnLst* l = LnLstObject(list)) l->Clear();
}

/// The element at a 0-based position, nullptr outside the list. Index loops over a list, forward or backward
/// and interleaved with other lists, cost one step per read (LnLst::At).
inline ListElement ListAt(ContainerHandle list, int64_t index) {
  const LnLst* l = LnLstObject(list);
  // The range is tested before the cast to 32 bits; otherwise an index of 4294967296 would wrap to
  // 0 and return the first element.
  if (l == nullptr || index < 0 || index > INT32_MAX) return nullptr;
  return l->At(static_cast<int32_t>(index));
}

}  // namespace velmaris::detail
