/*
 * Keeps ordered maps from UTF-16 keys to 32-bit integers in height-balanced binary trees and
 * offers them through container handles. The handle functions resolve a handle or node reference,
 * raise a run-time error when it is not live, and pass the work to the tree object. Insertion and
 * deletion change the tree at a leaf and then walk up the parent links, refreshing heights and
 * rotating. The trees share one locked node pool, which takes back their nodes. A tree's compare
 * mode decides where keys are placed, so it must be set before entries go in. Storing writes the
 * entries in key order as a byte text, and restoring builds a second tree from it before
 * exchanging the contents.
 */
#include "lib/containers/ws_ln_tre.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "lib/containers/linked_lists.h"
#include "lib/containers/run_error.h"
#include "lib/containers/spin_lock.h"
#include "lib/containers/string_boxes.h"

namespace velmaris {
namespace {

// Process-wide pool of tree nodes. Released nodes keep their memory (tag 0) and are reused, so a node reference
// can always be tested for liveness without touching freed memory.
class NodePool {
 public:
  static NodePool& Instance() {
    // Never destroyed, so trees released during static destruction still find their pool.
    static NodePool& pool = *std::make_unique<NodePool>().release();
    return pool;
  }

  // Takes the most recently released node first and otherwise the next unused node of the newest
  // chunk. A node from either source has zero heights and no links, which Set relies on when it
  // hangs the node in as a leaf.
  WsLnTreNode* Acquire() {
    std::lock_guard<detail::SpinLock> lock(mutex_);
    if (free_ != nullptr) {
      WsLnTreNode* node = free_;
      free_ = node->parent;
      node->parent = nullptr;
      return node;
    }
    // With no released nodes to reuse, the 4097th request finds used_ at 4096 and starts a second
    // chunk. The counter is reset only after the allocation succeeded, so a refused one leaves the
    // pool as it was.
    if (chunks_.empty() || used_ == kChunkSize) {
      chunks_.push_back(std::make_unique<WsLnTreNode[]>(kChunkSize));
      used_ = 0;
    }
    return &chunks_.back()[used_++];
  }

  void Release(WsLnTreNode* node) {
    // Resetting comes before the lock because it touches only this node and may free the key's
    // buffer. It must also precede the linking below, since it clears the parent field that the
    // free list uses.
    Reset(node);
    std::lock_guard<detail::SpinLock> lock(mutex_);
    node->parent = free_;
    free_ = node;
  }

  /// Releases a whole chain linked through `parent` (built by the caller after resetting each node).
  void ReleaseChain(WsLnTreNode* first, WsLnTreNode* last) {
    std::lock_guard<detail::SpinLock> lock(mutex_);
    last->parent = free_;
    free_ = first;
  }

  // Counts whole chunks, including nodes that are free or not yet handed out, but not the
  // separately allocated buffers of long keys. The figure does not fall when trees are cleared,
  // because chunks stay in the pool.
  std::size_t Bytes() {
    std::lock_guard<detail::SpinLock> lock(mutex_);
    return chunks_.size() * kChunkSize * sizeof(WsLnTreNode);
  }

  static void Reset(WsLnTreNode* node) {
    node->tag = 0;
    node->parent = node->left = node->right = nullptr;
    node->left_height = node->right_height = 0;
    node->value = 0;
    // Swapping with a temporary gives the key's buffer back, whereas clear() would normally keep
    // the capacity in the pooled node.
    std::u16string().swap(node->key);
  }

 private:
  static constexpr std::size_t kChunkSize = 4096;
  detail::SpinLock mutex_;
  // Growing this vector moves only the owning pointers, so the addresses of nodes already handed
  // out stay valid.
  std::vector<std::unique_ptr<WsLnTreNode[]>> chunks_;
  // Nodes handed out from the last chunk; earlier chunks have been handed out completely.
  std::size_t used_ = 0;
  // Head of the released nodes, linked through their parent fields, last released first.
  WsLnTreNode* free_ = nullptr;
};

// Height of the subtree including the child itself: 0 for no child, 1 for a leaf, 2 for a node
// whose children are leaves. It reads the child's recorded heights, so they must be refreshed from
// the bottom up.
std::uint16_t HeightOf(const WsLnTreNode* child) {
  return child == nullptr ? 0 : static_cast<std::uint16_t>(1 + std::max(child->left_height, child->right_height));
}

void RecomputeHeights(WsLnTreNode* node) {
  node->left_height = HeightOf(node->left);
  node->right_height = HeightOf(node->right);
}

// The in-order successor within the node's own subtree, or null when there is no right child.
WsLnTreNode* MinRight(const WsLnTreNode* node) {
  WsLnTreNode* walk = node->right;
  while (walk != nullptr && walk->left != nullptr) walk = walk->left;
  return walk;
}

WsLnTreNode* MaxLeft(const WsLnTreNode* node) {
  WsLnTreNode* walk = node->left;
  while (walk != nullptr && walk->right != nullptr) walk = walk->right;
  return walk;
}

// Climbs until it leaves a left subtree; that parent is the next larger entry. Null means the
// climb came from the right all the way to the root, so the node was the last entry.
WsLnTreNode* UpToSuccessor(const WsLnTreNode* node) {
  const WsLnTreNode* child = node;
  WsLnTreNode* parent = node->parent;
  while (parent != nullptr && parent->left != child) {
    child = parent;
    parent = parent->parent;
  }
  return parent;
}

WsLnTreNode* UpToPredecessor(const WsLnTreNode* node) {
  const WsLnTreNode* child = node;
  WsLnTreNode* parent = node->parent;
  while (parent != nullptr && parent->right != child) {
    child = parent;
    parent = parent->parent;
  }
  return parent;
}

/// Negative, 0 or positive as `sought` orders before, with or after `visited` in ordinal order, compared in place.
inline int OrdinalOrder(std::u16string_view sought, std::u16string_view visited) {
  const std::size_t common = std::min(sought.size(), visited.size());
  std::size_t i = 0;
  while (i < common && sought[i] == visited[i]) ++i;
  // Units are compared as numbers, so a surrogate such as 0xD83D orders before 0xFF21 although its
  // code point is larger. When one key is a prefix of the other the shorter comes first: "ab"
  // against "abc" gives -1.
  if (i < common) return sought[i] < visited[i] ? -1 : 1;
  if (sought.size() != visited.size()) return sought.size() < visited.size() ? -1 : 1;
  return 0;
}

// The tag shows only that the node is in use by some tree. Membership in a particular tree is what
// FreeNode checks through the parent chain.
bool LiveNode(const WsLnTreNode* node) { return node != nullptr && node->tag == kWsLnTreNodeTag; }

// The dereference relies on RaiseRunError not returning for a handle that resolves to nothing.
WsLnTre& LiveTree(ContainerHandle handle, std::string_view procedure) {
  WsLnTre* tree = WsLnTreObject(handle);
  if (tree == nullptr) RaiseRunError(procedure, kErrInvalidHandle);
  return *tree;
}

/// Runs a tree operation, turning a refused allocation into run-time error 158.
template <class Work>
auto Guarded(std::string_view procedure, Work&& work) -> decltype(work()) {
  // Standard strings and vectors throw length_error when a requested size exceeds their maximum,
  // so it is reported like bad_alloc. Other exceptions pass through.
  try {
    return work();
  } catch (const std::bad_alloc&) {
    RaiseRunError(procedure, kErrOutOfMemory);
  } catch (const std::length_error&) {
    RaiseRunError(procedure, kErrOutOfMemory);
  }
}

// Does nothing for an ordinal source, so the target must still be in ordinal mode, as the newly
// made trees of both callers are. It has to run before the first Set, which places keys by the
// mode.
void CopyMode(const WsLnTre& from, WsLnTre& to) {
  if (from.Mode() == WsLnTreCompareMode::Collation) {
    to.SetCompareMode(0, from.Collation());
  } else if (from.Mode() == WsLnTreCompareMode::NoCase) {
    to.SetCompareMode(1, std::u16string_view());
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// The tree object

WsLnTre::~WsLnTre() { Clear(); }

// A non-empty table takes precedence over ignore_case. Existing nodes are not reordered, so keys
// placed under another order may not be found afterwards. A table of the wrong length returns
// false and leaves the tree in ordinal mode.
bool WsLnTre::SetCompareMode(std::int32_t ignore_case, std::u16string_view table) {
  detail::NoteContainerChange();
  mode_ = WsLnTreCompareMode::Ordinal;
  collation_.clear();
  if (!table.empty()) {
    if (table.size() != detail::kCollationUnits) return false;
    // The mode is switched after the copy, so a refused allocation leaves ordinal mode rather than
    // collation mode without a table.
    collation_.assign(table);
    mode_ = WsLnTreCompareMode::Collation;
  } else if (ignore_case != 0) {
    mode_ = WsLnTreCompareMode::NoCase;
  }
  return true;
}

std::int32_t WsLnTre::Compare(std::u16string_view sought, std::u16string_view visited) const {
  switch (mode_) {
    case WsLnTreCompareMode::Ordinal:
      return detail::CompareOrdinal(sought, visited);
    case WsLnTreCompareMode::NoCase:
      return detail::CompareNoCase(sought, visited);
    case WsLnTreCompareMode::Collation:
      return detail::CompareWeights(sought, visited, collation_);
  }
  return 0;
}

WsLnTreNode* WsLnTre::Find(std::u16string_view key) const {
  WsLnTreNode* walk = root_;
  if (mode_ == WsLnTreCompareMode::Ordinal) {
    // The usual mode, compared unit by unit in place: member lookups of JSON objects go through here.
    while (walk != nullptr) {
      const int order = OrdinalOrder(key, walk->key);
      if (order == 0) return walk;
      walk = order < 0 ? walk->left : walk->right;
    }
    return nullptr;
  }
  while (walk != nullptr) {
    const std::int32_t order = Compare(key, walk->key);
    if (order == 0) return walk;
    walk = order < 0 ? walk->left : walk->right;
  }
  return nullptr;
}

// Returns the entry's node, whether found or new. For a key that compares equal the stored
// spelling stays and only the value may change; keep_existing leaves the value alone too.
WsLnTreNode* WsLnTre::Set(std::u16string_view key, std::int32_t value, bool keep_existing) {
  detail::NoteContainerChange();
  WsLnTreNode* parent = nullptr;
  std::int32_t order = 0;
  const bool ordinal = mode_ == WsLnTreCompareMode::Ordinal;
  for (WsLnTreNode* walk = root_; walk != nullptr;) {
    order = ordinal ? OrdinalOrder(key, walk->key) : Compare(key, walk->key);
    if (order == 0) {
      if (!keep_existing) walk->value = value;
      return walk;
    }
    parent = walk;
    walk = order < 0 ? walk->left : walk->right;
  }
  std::u16string stored(key);  // copied first, so a refused allocation changes nothing
  // Acquire may be refused memory as well, so it runs before the count or any link of the tree
  // changes.
  WsLnTreNode* node = NodePool::Instance().Acquire();
  node->tag = kWsLnTreNodeTag;
  node->key.swap(stored);
  node->value = value;
  node->parent = parent;
  ++count_;
  if (parent == nullptr) {
    root_ = node;
    return node;
  }
  // The order still holds the last comparison, the one made against the parent, and so tells which
  // side is empty.
  if (order < 0) {
    parent->left = node;
  } else {
    parent->right = node;
  }
  RebalanceAfterInsert(parent);
  return node;
}

bool WsLnTre::Remove(std::u16string_view key) {
  WsLnTreNode* node = Find(key);
  if (node == nullptr) return false;
  DeleteNode(node);
  return true;
}

// Entries move between nodes here, so a node reference can change its meaning. Deleting 2 from a
// root 2 with children 1 and 3 puts 1 into the root node and releases the leaf that held 1.
void WsLnTre::DeleteNode(WsLnTreNode* node) {
  detail::NoteContainerChange();
  WsLnTreNode* x = node;
  while (x->left != nullptr || x->right != nullptr) {
    // Exchanging with the in-order neighbour keeps the key order once the doomed entry is gone.
    // The taller side is used, the left on a tie; since x has a child, that side is not empty and
    // y is not null. The loop repeats because y may itself have one child.
    WsLnTreNode* y = x->left_height < x->right_height ? MinRight(x) : MaxLeft(x);
    x->key.swap(y->key);
    std::swap(x->value, y->value);
    x = y;
  }
  // The root can be a leaf only when it is the last entry, so Clear releases it and resets both
  // root and count.
  if (x == root_) {
    Clear();
    return;
  }
  // The parent must be read before FreeNode, because releasing the node reuses its parent field
  // for the free list.
  WsLnTreNode* parent = x->parent;
  if (parent == nullptr) RaiseRunError("WsLnTreDeleteNode", kErrNodeUnreadable);
  FreeNode(x);
  Rebalance(parent);
}

// Expects a leaf that is not the root: children are not looked at, and root_ is not updated here.
// DeleteNode ensures both.
void WsLnTre::FreeNode(WsLnTreNode* node) {
  if (node == nullptr) return;
  if (!LiveNode(node)) RaiseRunError("WsLnTreFreeNode", kErrNodeUnreadable);
  if (count_ <= 0) RaiseRunError("WsLnTreFreeNode", kErrTreeInconsistent);
  // The node must belong to this tree: its parent chain reaches the root within count + 2 steps.
  const WsLnTreNode* walk = node;
  std::int32_t steps = 0;
  // The step limit ends the walk even if the parent links form a cycle; the check after the loop
  // then finds a remaining parent and raises.
  while (walk->parent != nullptr && steps <= count_ + 2) {
    walk = walk->parent;
    ++steps;
    if (!LiveNode(walk)) RaiseRunError("WsLnTreFreeNode", kErrInvalidHandle);
  }
  if (walk != root_ || walk->parent != nullptr) RaiseRunError("WsLnTreFreeNode", kErrTreeInconsistent);
  if (WsLnTreNode* parent = node->parent) {
    if (parent->left == node) {
      parent->left = nullptr;
    } else if (parent->right == node) {
      parent->right = nullptr;
    }
  }
  NodePool::Instance().Release(node);
  --count_;
}

// Used after a deletion, which can shorten a subtree and unbalance ancestors further up, so it
// walks to the root. A rotation returns the new top of the subtree, which is examined again before
// the walk moves up.
void WsLnTre::Rebalance(WsLnTreNode* node) {
  while (node != nullptr) {
    RecomputeHeights(node);
    if (node->left_height > node->right_height + 1) {
      node = RotateRight(node);
    } else if (node->right_height > node->left_height + 1) {
      node = RotateLeft(node);
    } else {
      node = node->parent;
    }
  }
}

void WsLnTre::RebalanceAfterInsert(WsLnTreNode* node) {
  // As Rebalance, but the walk ends where the parent already records the height the subtree now has: the
  // parent and every node above it keep their heights, so walking on would change nothing.
  while (node != nullptr) {
    RecomputeHeights(node);
    if (node->left_height > node->right_height + 1) {
      node = RotateRight(node);
      continue;
    }
    if (node->right_height > node->left_height + 1) {
      node = RotateLeft(node);
      continue;
    }
    WsLnTreNode* parent = node->parent;
    if (parent == nullptr) return;
    // Rotations do not touch the heights recorded in the parent above, so this is still the height
    // from before the insertion. A node with one leaf child that gains a second keeps height 2,
    // and the walk stops there.
    const std::uint16_t recorded = parent->left == node ? parent->left_height : parent->right_height;
    if (recorded == HeightOf(node)) return;
    node = parent;
  }
}

// Must run while the parent still points to old_child; otherwise the right link is overwritten by
// default. A null parent means that old_child was the root.
void WsLnTre::ReplaceChild(WsLnTreNode* parent, WsLnTreNode* old_child, WsLnTreNode* new_child) {
  if (parent == nullptr) {
    root_ = new_child;
  } else if (parent->left == old_child) {
    parent->left = new_child;
  } else {
    parent->right = new_child;
  }
}

// Lifts the right child over n and returns the new top of the subtree. The caller guarantees a
// right child, since the right side is taller by at least 2.
WsLnTreNode* WsLnTre::RotateLeft(WsLnTreNode* n) {
  WsLnTreNode* r = n->right;
  // A right child that leans left is first turned the other way, as a single rotation would only
  // move the excess across. With 1 above 3 above 2, the 2 goes over 3 and then over 1, ending with
  // 1 and 3 below it.
  if (r->left_height > r->right_height) {
    WsLnTreNode* l = r->left;
    n->right = l;
    l->parent = n;
    r->left = l->right;
    if (r->left != nullptr) r->left->parent = r;
    l->right = r;
    r->parent = l;
    RecomputeHeights(r);
    r = l;
  }
  r->parent = n->parent;
  ReplaceChild(n->parent, n, r);
  n->right = r->left;
  if (n->right != nullptr) n->right->parent = n;
  r->left = n;
  n->parent = r;
  // n is now below r, so its heights must be refreshed first.
  RecomputeHeights(n);
  RecomputeHeights(r);
  return r;
}

// Mirror image of RotateLeft. With 3 above 1 above 2, the left child leans right, so 2 is lifted
// over 1 and then over 3.
WsLnTreNode* WsLnTre::RotateRight(WsLnTreNode* n) {
  WsLnTreNode* l = n->left;
  if (l->right_height > l->left_height) {
    WsLnTreNode* r = l->right;
    n->left = r;
    r->parent = n;
    l->right = r->left;
    if (l->right != nullptr) l->right->parent = l;
    r->left = l;
    l->parent = r;
    RecomputeHeights(l);
    l = r;
  }
  l->parent = n->parent;
  ReplaceChild(n->parent, n, l);
  n->left = l->right;
  if (n->left != nullptr) n->left->parent = n;
  l->right = n;
  n->parent = l;
  RecomputeHeights(n);
  RecomputeHeights(l);
  return l;
}

// Needs neither recursion nor extra memory. The compare mode and its table stay.
void WsLnTre::Clear() {
  detail::NoteContainerChange();
  // Post-order through the parent links: every node is reset after its children, none is read once released.
  WsLnTreNode* first = nullptr;
  WsLnTreNode* last = nullptr;
  WsLnTreNode* walk = root_;
  while (walk != nullptr) {
    if (walk->left != nullptr) {
      walk = walk->left;
    } else if (walk->right != nullptr) {
      walk = walk->right;
    } else {
      WsLnTreNode* parent = walk->parent;
      // Cutting the parent's link makes the parent a leaf once both sides are done, so the walk
      // then releases it in turn.
      if (parent != nullptr) {
        if (parent->left == walk) {
          parent->left = nullptr;
        } else {
          parent->right = nullptr;
        }
      }
      NodePool::Reset(walk);
      // The released nodes are chained locally, with the first one as the tail, so the pool is
      // locked once for the whole tree rather than once per node.
      walk->parent = first;
      first = walk;
      if (last == nullptr) last = walk;
      walk = parent;
    }
  }
  if (first != nullptr) NodePool::Instance().ReleaseChain(first, last);
  root_ = nullptr;
  count_ = 0;
}

WsLnTreNode* WsLnTre::First() const {
  WsLnTreNode* walk = root_;
  while (walk != nullptr && walk->left != nullptr) walk = walk->left;
  return walk;
}

WsLnTreNode* WsLnTre::Last() const {
  WsLnTreNode* walk = root_;
  while (walk != nullptr && walk->right != nullptr) walk = walk->right;
  return walk;
}

WsLnTreNode* WsLnTre::Next(const WsLnTreNode* node) {
  return node->right != nullptr ? MinRight(node) : UpToSuccessor(node);
}

WsLnTreNode* WsLnTre::Prev(const WsLnTreNode* node) {
  return node->left != nullptr ? MaxLeft(node) : UpToPredecessor(node);
}

// The compare modes are not exchanged, so both trees must order keys alike, as WsLnTreRestore
// arranges with CopyMode.
void WsLnTre::SwapEntries(WsLnTre& other) {
  detail::NoteContainerChange();
  std::swap(count_, other.count_);
  std::swap(root_, other.root_);
}

namespace detail {
std::size_t WsLnTreNodePoolBytes() { return NodePool::Instance().Bytes(); }
}  // namespace detail

// ---------------------------------------------------------------------------------------------------------------
// Handle operations

ContainerHandle WsLnTreNew() {
  const ContainerHandle handle = Guarded("WsLnTreNew", [] { return detail::Register(std::make_unique<WsLnTre>()); });
  if (handle == 0) RaiseRunError("WsLnTreNew", kErrOutOfMemory);
  return handle;
}

// Returns 0 in the normal case so that the caller can overwrite its handle with the result.
// Freeing 0 is allowed, but a non-zero handle that is no live tree raises.
ContainerHandle WsLnTreFree(ContainerHandle tree) {
  if (tree == 0) return 0;
  if (!detail::Destroy<WsLnTre>(tree)) RaiseRunError("WsLnTreFree", kErrInvalidHandle);
  return 0;
}

std::uint32_t WsLnTreTag(ContainerHandle tree) { return WsLnTreObject(tree) != nullptr ? kWsLnTreTag : 0; }

void WsLnTreSetCompareMode(ContainerHandle tree, std::int32_t ignore_case, std::u16string_view table) {
  WsLnTre& object = LiveTree(tree, "WsLnTreSetCompareMode");
  const bool accepted = Guarded("WsLnTreSetCompareMode", [&] { return object.SetCompareMode(ignore_case, table); });
  if (!accepted) RaiseRunError("WsLnTreSetCompareMode", kErrInvalidData);
}

void WsLnTreClear(ContainerHandle tree) { LiveTree(tree, "WsLnTreClear").Clear(); }

// Gives 0 for a dead handle instead of raising, unlike most operations here.
std::int32_t WsLnTreCount(ContainerHandle tree) {
  const WsLnTre* object = WsLnTreObject(tree);
  return object == nullptr ? 0 : object->Count();
}

void WsLnTreSet(ContainerHandle tree, std::u16string_view key, std::int32_t value, std::int32_t keep_existing) {
  WsLnTre& object = LiveTree(tree, "WsLnTreSet");
  Guarded("WsLnTreSet", [&] { return object.Set(key, value, keep_existing != 0); });
}

// A missing key gives 0, the same as a stored 0; WsLnTreGot tells them apart by returning null.
std::int32_t WsLnTreGet(ContainerHandle tree, std::u16string_view key) {
  const WsLnTreNode* node = LiveTree(tree, "WsLnTreGet").Find(key);
  return node == nullptr ? 0 : node->value;
}

WsLnTreNode* WsLnTreGot(ContainerHandle tree, std::u16string_view key) { return LiveTree(tree, "WsLnTreGot").Find(key); }

// A missing key is ignored, since the result of Remove is dropped.
void WsLnTreDel(ContainerHandle tree, std::u16string_view key) { LiveTree(tree, "WsLnTreDel").Remove(key); }

WsLnTreNode* WsLnTreFirst(ContainerHandle tree) { return LiveTree(tree, "WsLnTreFirst").First(); }

WsLnTreNode* WsLnTreLast(ContainerHandle tree) { return LiveTree(tree, "WsLnTreLast").Last(); }

// Null is passed through, so stepping past the end stays null, while a released node raises.
WsLnTreNode* WsLnTreNext(const WsLnTreNode* node) {
  if (node == nullptr) return nullptr;
  if (!LiveNode(node)) RaiseRunError("WsLnTreNext", kErrInvalidHandle);
  return WsLnTre::Next(node);
}

WsLnTreNode* WsLnTrePrev(const WsLnTreNode* node) {
  if (node == nullptr) return nullptr;
  if (!LiveNode(node)) RaiseRunError("WsLnTrePrev", kErrInvalidHandle);
  return WsLnTre::Prev(node);
}

std::u16string WsLnTreKey(const WsLnTreNode* node) {
  if (!LiveNode(node)) RaiseRunError("WsLnTreKey", kErrInvalidHandle);
  return Guarded("WsLnTreKey", [&] { return node->key; });
}

std::int32_t WsLnTreValue(const WsLnTreNode* node) {
  if (!LiveNode(node)) RaiseRunError("WsLnTreValue", kErrInvalidHandle);
  return node->value;
}

// The value plays no part in the key order, so it can be changed in place without rebalancing.
void WsLnTreSetNodeValue(WsLnTreNode* node, std::int32_t value) {
  if (!LiveNode(node)) RaiseRunError("WsLnTreSetNodeValue", kErrInvalidHandle);
  detail::NoteContainerChange();
  node->value = value;
}

ContainerHandle WsLnTreClone(ContainerHandle tree) {
  const WsLnTre& source = LiveTree(tree, "WsLnTreClone");
  return Guarded("WsLnTreClone", [&] {
    auto copy = std::make_unique<WsLnTre>();
    CopyMode(source, *copy);
    for (const WsLnTreNode* node = source.First(); node != nullptr; node = WsLnTre::Next(node)) {
      copy->Set(node->key, node->value);
    }
    const ContainerHandle handle = detail::Register(std::move(copy));
    // Thrown so that Guarded reports a refused registration as out of memory too.
    if (handle == 0) throw std::bad_alloc();
    return handle;
  });
}

// The text holds the number 2, then the byte length and content of a key block and of a value
// block. Both blocks begin with the entry count. With four bytes per number, one entry "ab" with
// value 7 takes 16 bytes of keys (1, 2 and two units) and 8 of values, 36 in all. The compare mode
// is not stored.
std::string WsLnTreStore(ContainerHandle tree) {
  const WsLnTre& object = LiveTree(tree, "WsLnTreStore");
  // An empty tree becomes an empty text, which WsLnTreRestore takes as a request to clear.
  if (object.Count() == 0) return {};
  return Guarded("WsLnTreStore", [&] {
    std::string keys;
    std::string values;
    detail::AppendInt32(keys, object.Count());
    detail::AppendInt32(values, object.Count());
    for (const WsLnTreNode* node = object.First(); node != nullptr; node = WsLnTre::Next(node)) {
      detail::AppendInt32(keys, static_cast<std::int32_t>(node->key.size()));
      for (char16_t unit : node->key) detail::AppendInt32(keys, static_cast<std::int32_t>(unit));
      detail::AppendInt32(values, node->value);
    }
    std::string text;
    text.reserve(12 + keys.size() + values.size());
    detail::AppendInt32(text, 2);
    detail::AppendInt32(text, static_cast<std::int32_t>(keys.size()));
    text += keys;
    detail::AppendInt32(text, static_cast<std::int32_t>(values.size()));
    text += values;
    return text;
  });
}

void WsLnTreRestore(ContainerHandle tree, std::string_view text) {
  WsLnTre& target = LiveTree(tree, "WsLnTreRestore");
  if (text.empty()) {
    target.Clear();
    return;
  }
  Guarded("WsLnTreRestore", [&] {
    AsLst parts;
    if (!parts.FromBin(text)) RaiseRunError("AsLstFromBin", kErrInvalidData);
    if (parts.Count() != 2) RaiseRunError("WsLnTreRestore", kErrTreeInconsistent);
    WsLst keys;
    if (!keys.FromBin(parts.items[0])) RaiseRunError("WsLstFromBin", kErrInvalidData);
    LnLst values;
    values.FromBin(parts.items[1]);
    // Equal counts let the loop below step through the values without testing for the end of the
    // list.
    if (keys.Count() != values.Count()) RaiseRunError("WsLnTreRestore", kErrTreeInconsistent);
    // Filling a scratch tree keeps the target's entries intact if the text is rejected or memory
    // runs out. Keys that compare equal under the target's mode merge into one entry.
    WsLnTre scratch;
    CopyMode(target, scratch);
    const LnLstNode* value = values.First();
    for (const std::u16string& key : keys.items) {
      scratch.Set(key, value->value);
      value = value->next;
    }
    // The old entries now belong to scratch and return to the pool when it is destroyed.
    target.SwapEntries(scratch);
    return 0;
  });
}

void WsLnTreFileStore(ContainerHandle tree, const std::string& path) {
  LiveTree(tree, "WsLnTreFileStore");
  // The text is built before the file is opened, so an error while building it does not truncate
  // an existing file.
  const std::string text = WsLnTreStore(tree);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) RaiseRunError("WsLnTreFileStore", kErrFileOperation);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing writes out buffered data, so the stream is tested afterwards to catch a late write
  // error.
  file.close();
  if (!file) RaiseRunError("WsLnTreFileStore", kErrFileOperation);
}

void WsLnTreFileRestore(ContainerHandle tree, const std::string& path) {
  LiveTree(tree, "WsLnTreFileRestore");
  std::ifstream file(path, std::ios::binary);
  if (!file) RaiseRunError("WsLnTreFileRestore", kErrFileOperation);
  // The whole file is read before the tree is touched. An empty file, as written for an empty
  // tree, clears the tree.
  std::string text = Guarded("WsLnTreFileRestore", [&] {
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  });
  if (file.bad()) RaiseRunError("WsLnTreFileRestore", kErrFileOperation);
  WsLnTreRestore(tree, text);
}

}  // namespace velmaris
