/*
 * Keeps the linked lists of 32-bit values and the two kinds of text list, and turns them into byte
 * images and back. A caller passes a handle; each handle function resolves it to an object, works
 * on that object and gives a neutral result (0, null or empty text) when nothing is found. `LnLst`
 * recycles its own nodes and may hold a table of node positions, so every edit that links or
 * unlinks nodes must keep that table right or drop it. Text lists sit on a deque and share one set
 * of templates. Node pointers handed out are borrowed from their list and end with the node.
 */
#include "lib/containers/linked_lists.h"

#include <new>
#include <stdexcept>

namespace velmaris {

namespace detail {

// The value goes through unsigned so that the shifts are well defined for negatives, and the low
// byte comes first on any machine: 258 becomes 02 01 00 00 and -2 becomes FE FF FF FF.
void AppendInt32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const char bytes[4] = {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
                         static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
  out.append(bytes, 4);
}

bool ReadInt32(std::string_view image, std::size_t& pos, std::int32_t& value) {
  // The size is tested first because `image.size() - 4` is unsigned and would wrap for a shorter
  // image. On failure `pos` and `value` stay as they were.
  if (image.size() < 4 || pos > image.size() - 4) return false;
  std::uint32_t bits = 0;
  // Goes from the highest byte down, so each shift makes room for the next lower one. The cast to
  // unsigned char stops bytes of 0x80 and above from being sign-extended over the bits already
  // gathered.
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(image[pos + static_cast<std::size_t>(i)]);
  value = static_cast<std::int32_t>(bits);
  pos += 4;
  return true;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------------------------
// LnLst object

LnLstNode* LnLst::NewNode() {
  // Nodes are sought in three places in turn: released nodes, the nodes inside the list object,
  // then the newest chunk. The first two are blanked before use, since they can still hold links
  // from an earlier life; chunk nodes are value-initialised when made and handed out once.
  if (free_nodes_ != nullptr) {
    LnLstNode* node = free_nodes_;
    free_nodes_ = node->next;
    *node = LnLstNode{};
    return node;
  }
  if (inline_used_ < kInlineNodes) {
    LnLstNode* node = &inline_nodes_[inline_used_++];
    *node = LnLstNode{};
    return node;
  }
  if (chunks_.empty() || used_in_chunk_ == chunk_size_) {
    // The first chunk holds 8 nodes and each later one doubles (16, 32 and so on) until 65536,
    // which then repeats. The fifth live node of a new list is the one that opens the first chunk.
    const std::size_t size = chunk_size_ == 0 ? 2 * kInlineNodes : (chunk_size_ < 65536 ? chunk_size_ * 2 : chunk_size_);
    chunks_.push_back(std::make_unique<LnLstNode[]>(size));
    // Recorded after the chunk is stored, so an allocation that throws leaves the bookkeeping
    // matching the chunks that exist.
    chunk_size_ = size;
    used_in_chunk_ = 0;
  }
  return &chunks_.back()[used_in_chunk_++];
}

// Puts the node on the free list, chained through `next`. Its memory stays with the list until
// Clear or destruction, so an old pointer to it still points at storage that NewNode may hand out
// again.
void LnLst::FreeNode(LnLstNode* node) {
  node->prev = nullptr;
  node->value = 0;
  node->next = free_nodes_;
  free_nodes_ = node;
}

void LnLst::PushBack(std::int32_t value) {
  detail::NoteContainerChange();
  // The one step that can throw out of this method, taken before any link is changed, which is
  // what keeps the list intact on failure.
  LnLstNode* node = NewNode();
  node->value = value;
  node->prev = tail_;
  if (tail_ != nullptr) {
    tail_->next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
  ++count_;
  if (positions_) {
    // The value is already linked at this point. If the table cannot grow, it is dropped rather
    // than left one entry short, and Walk can build it again later.
    try {
      positions_->push_back(node);
    } catch (const std::bad_alloc&) {
      ForgetPositions();
    }
  }
}

void LnLst::PushFront(std::int32_t value) {
  detail::NoteContainerChange();
  LnLstNode* node = NewNode();
  node->value = value;
  node->next = head_;
  if (head_ != nullptr) {
    head_->prev = node;
  } else {
    tail_ = node;
  }
  head_ = node;
  ++count_;
  // Every existing node has moved up one position, so the whole table would be off by one.
  ForgetPositions();
}

// The node must belong to this list; nothing here checks it. A node from another list would upset
// the head, tail and count of this one.
void LnLst::Erase(LnLstNode* node) {
  detail::NoteContainerChange();
  // Must be tested while `tail_` still names the old last node. Removing the last node shortens
  // the table by one entry; removing any other shifts the positions after it, so the table is
  // dropped.
  if (positions_ && node == tail_ && !positions_->empty()) {
    positions_->pop_back();
  } else {
    ForgetPositions();
  }
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    head_ = node->next;
  }
  if (node->next != nullptr) {
    node->next->prev = node->prev;
  } else {
    tail_ = node->prev;
  }
  if (count_ > 0) --count_;
  // Comes last because it overwrites the `prev` and `next` that the unlinking above reads.
  FreeNode(node);
}

// Drops all storage at once instead of freeing node by node. The free list has to be reset too,
// since it may lead into the chunks released here. Every node pointer taken from the list before
// this call is void.
void LnLst::Clear() {
  detail::NoteContainerChange();
  ForgetPositions();
  head_ = tail_ = nullptr;
  count_ = 0;
  inline_used_ = 0;
  chunks_.clear();
  used_in_chunk_ = 0;
  chunk_size_ = 0;
  free_nodes_ = nullptr;
}

// Reached from At when there is no table or the index is out of range. In a list of 100, index 7
// takes 7 steps from the head, index 92 takes 7 steps back from the tail, and index 50 builds the
// table.
LnLstNode* LnLst::Walk(std::int32_t index) const {
  if (index < 0 || index >= count_) return nullptr;
  constexpr std::int32_t kNearEnd = 8;
  if (index < kNearEnd) {
    LnLstNode* node = head_;
    for (std::int32_t i = 0; i < index; ++i) node = node->next;
    return node;
  }
  if (count_ - 1 - index < kNearEnd) {
    LnLstNode* node = tail_;
    for (std::int32_t i = count_ - 1; i > index; --i) node = node->prev;
    return node;
  }
  // The table is filled completely before it is stored in `positions_`, so At cannot see a partial
  // one. When memory runs out, the read still succeeds by a plain walk from the head.
  try {
    auto table = std::make_unique<std::vector<LnLstNode*>>();
    table->reserve(static_cast<std::size_t>(count_));
    for (LnLstNode* node = head_; node != nullptr; node = node->next) table->push_back(node);
    positions_ = std::move(table);
    return (*positions_)[static_cast<std::size_t>(index)];
  } catch (const std::bad_alloc&) {
    LnLstNode* node = head_;
    for (std::int32_t i = 0; i < index; ++i) node = node->next;
    return node;
  }
}

// The image takes 4 bytes for the count and 4 per value: a list of 7 and -1 gives 02 00 00 00, 07
// 00 00 00, FF FF FF FF.
std::string LnLst::ToBin() const {
  std::string image;
  image.reserve(4 + 4 * static_cast<std::size_t>(count_));
  detail::AppendInt32(image, count_);
  for (const LnLstNode* node = head_; node != nullptr; node = node->next) detail::AppendInt32(image, node->value);
  return image;
}

// The old content is gone even when the image is unusable. An image under 4 bytes or with a
// negative count leaves the list empty, a count of 3 followed by 8 bytes gives two values, and
// bytes beyond the count are ignored.
void LnLst::FromBin(std::string_view image) {
  Clear();
  std::size_t pos = 0;
  std::int32_t count = 0;
  if (!detail::ReadInt32(image, pos, count)) return;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t value = 0;
    if (!detail::ReadInt32(image, pos, value)) break;
    PushBack(value);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Text lists

namespace {

// The length counts code units, not bytes, and each unit takes 4 bytes: "AB" is stored as the
// integers 2, 65, 66, which is 12 bytes.
void AppendText(std::string& out, const std::u16string& text) {
  detail::AppendInt32(out, static_cast<std::int32_t>(text.size()));
  for (char16_t unit : text) detail::AppendInt32(out, static_cast<std::int32_t>(unit));
}

void AppendText(std::string& out, const std::string& text) {
  detail::AppendInt32(out, static_cast<std::int32_t>(text.size()));
  out.append(text);
}

// Relies on the caller for `length` being zero or more and `pos` lying within the image.
bool ReadText(std::string_view image, std::size_t& pos, std::int32_t length, std::u16string& text) {
  // Dividing the remaining bytes avoids a product that could overflow, and the test precedes the
  // resize so that a false length cannot cause a huge allocation. With 10 bytes left, 2 units fit
  // and a length of 3 is refused.
  if (static_cast<std::size_t>(length) > (image.size() - pos) / 4) return false;
  text.resize(static_cast<std::size_t>(length));
  for (std::int32_t i = 0; i < length; ++i) {
    std::int32_t unit = 0;
    detail::ReadInt32(image, pos, unit);
    // A unit is stored in 32 bits but must fit in 16; a larger or negative one fails the image
    // instead of being cut.
    if (unit < 0 || unit > 65535) return false;
    text[static_cast<std::size_t>(i)] = static_cast<char16_t>(unit);
  }
  return true;
}

bool ReadText(std::string_view image, std::size_t& pos, std::int32_t length, std::string& text) {
  if (static_cast<std::size_t>(length) > image.size() - pos) return false;
  text.assign(image.substr(pos, static_cast<std::size_t>(length)));
  pos += static_cast<std::size_t>(length);
  return true;
}

}  // namespace

template <class Text, ContainerTag Tag>
std::string TextList<Text, Tag>::ToBin() const {
  std::string image;
  detail::AppendInt32(image, Count());
  for (const Text& text : items) AppendText(image, text);
  return image;
}

template <class Text, ContainerTag Tag>
bool TextList<Text, Tag>::FromBin(std::string_view image) {
  // An empty image counts as an empty list and succeeds, although ToBin writes four zero bytes for
  // a list without texts.
  if (image.empty()) {
    items.clear();
    return true;
  }
  std::size_t pos = 0;
  std::int32_t count = 0;
  if (!detail::ReadInt32(image, pos, count) || count < 0) return false;
  // Texts are collected aside and swapped in after the last check, so a false return or an
  // exception leaves `items` untouched. No room is reserved from `count`, so an inflated count
  // just fails at the first missing length.
  std::deque<Text> scratch;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t length = 0;
    if (!detail::ReadInt32(image, pos, length) || length < 0) return false;
    Text text;
    if (!ReadText(image, pos, length, text)) return false;
    scratch.push_back(std::move(text));
  }
  // Leftover bytes mean the image does not follow the layout, so it is refused as a whole.
  if (pos != image.size()) return false;
  items.swap(scratch);
  return true;
}

// The member bodies above are visible in this source alone, so both text types are instantiated
// here for the code that includes the header.
template class TextList<std::u16string, ContainerTag::WsLst>;
template class TextList<std::string, ContainerTag::AsLst>;

// ---------------------------------------------------------------------------------------------------------------
// Handle operations shared by the three families. Out-of-memory and wrong-tag failures change nothing and are
// seen only through the neutral result.

namespace {

template <class List>
ContainerHandle NewList() {
  try {
    return detail::Register(std::make_unique<List>());
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Gives 0 once the list is destroyed and the same handle when it was not, so a caller can assign
// the result back to its own variable.
template <class List>
ContainerHandle FreeList(ContainerHandle handle) {
  if (handle == 0) return 0;
  return detail::Destroy<List>(handle) ? 0 : handle;
}

template <class List>
std::int32_t ValidList(ContainerHandle handle) {
  return detail::Lookup<List>(handle) != nullptr ? static_cast<std::int32_t>(List::kTag) : 0;
}

// Works for lists with an `items` member; LnLst has none and is copied node by node in LnLstClone.
template <class List>
ContainerHandle CloneList(ContainerHandle handle) {
  const List* source = detail::Lookup<List>(handle);
  if (source == nullptr) return 0;
  try {
    auto copy = std::make_unique<List>();
    copy->items = source->items;
    return detail::Register(std::move(copy));
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
}

template <class List, class View>
void PushText(ContainerHandle handle, View text, bool front) {
  List* list = detail::Lookup<List>(handle);
  if (list == nullptr) return;
  try {
    if (front) {
      list->items.emplace_front(text);
    } else {
      list->items.emplace_back(text);
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

// Serves both peek and pop: `remove` false copies the text, true moves it out before the emptied
// slot is dropped. An unresolved handle and an empty list both give an empty text, which a stored
// empty text also looks like, so the count is needed to tell them apart.
template <class List>
auto TakeText(ContainerHandle handle, bool front, bool remove) -> typename decltype(List::items)::value_type {
  List* list = detail::Lookup<List>(handle);
  if (list == nullptr || list->items.empty()) return {};
  auto& items = list->items;
  if (!remove) return front ? items.front() : items.back();
  auto text = std::move(front ? items.front() : items.back());
  if (front) {
    items.pop_front();
  } else {
    items.pop_back();
  }
  return text;
}

// A resolved list without texts still gives four zero bytes, so an empty result means the handle
// was not resolved or memory ran out.
template <class List>
std::string TextListToBin(ContainerHandle handle) {
  const List* list = detail::Lookup<List>(handle);
  if (list == nullptr) return {};
  try {
    return list->ToBin();
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// The verdict of FromBin is dropped here. A caller is not told of a refused image, and the list
// then keeps its earlier content.
template <class List>
void TextListFromBin(ContainerHandle handle, std::string_view image) {
  List* list = detail::Lookup<List>(handle);
  if (list == nullptr) return;
  try {
    list->FromBin(image);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

}  // namespace

// ---- LnLst ----
ContainerHandle LnLstNew() { return NewList<LnLst>(); }
ContainerHandle LnLstFree(ContainerHandle list) { return FreeList<LnLst>(list); }
std::int32_t LnLstValid(ContainerHandle list) { return ValidList<LnLst>(list); }

void LnLstClear(ContainerHandle list) {
  if (LnLst* object = LnLstObject(list)) object->Clear();
}

std::int32_t LnLstCount(ContainerHandle list) {
  const LnLst* object = LnLstObject(list);
  return object == nullptr ? 0 : object->Count();
}

void LnLstPushFront(ContainerHandle list, std::int32_t value) {
  LnLst* object = LnLstObject(list);
  if (object == nullptr) return;
  try {
    object->PushFront(value);
  } catch (const std::bad_alloc&) {
  }
}

void LnLstPushBack(ContainerHandle list, std::int32_t value) {
  LnLst* object = LnLstObject(list);
  if (object == nullptr) return;
  try {
    object->PushBack(value);
  } catch (const std::bad_alloc&) {
  }
}

std::int32_t LnLstPopFront(ContainerHandle list) {
  LnLst* object = LnLstObject(list);
  if (object == nullptr || object->First() == nullptr) return 0;
  // The value is read before Erase, which resets the node to 0. A result of 0 may be a stored 0 or
  // an empty list; LnLstCount tells which.
  const std::int32_t value = object->First()->value;
  object->Erase(object->First());
  return value;
}

std::int32_t LnLstPopBack(ContainerHandle list) {
  LnLst* object = LnLstObject(list);
  if (object == nullptr || object->Last() == nullptr) return 0;
  const std::int32_t value = object->Last()->value;
  object->Erase(object->Last());
  return value;
}

std::int32_t LnLstPeekFront(ContainerHandle list) {
  const LnLst* object = LnLstObject(list);
  return (object == nullptr || object->First() == nullptr) ? 0 : object->First()->value;
}

std::int32_t LnLstPeekBack(ContainerHandle list) {
  const LnLst* object = LnLstObject(list);
  return (object == nullptr || object->Last() == nullptr) ? 0 : object->Last()->value;
}

ContainerHandle LnLstClone(ContainerHandle list) {
  const LnLst* source = LnLstObject(list);
  if (source == nullptr) return 0;
  try {
    // Until Register takes it, the copy is owned locally, so running out of memory halfway
    // destroys the partial copy and gives 0.
    auto copy = std::make_unique<LnLst>();
    for (const LnLstNode* node = source->First(); node != nullptr; node = node->next) copy->PushBack(node->value);
    return detail::Register(std::move(copy));
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

std::string LnLstToBin(ContainerHandle list) {
  const LnLst* object = LnLstObject(list);
  if (object == nullptr) return {};
  try {
    return object->ToBin();
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// Unlike the text lists, this one is cleared first, so when memory runs out the list keeps the
// values appended up to that point.
void LnLstFromBin(ContainerHandle list, std::string_view image) {
  LnLst* object = LnLstObject(list);
  if (object == nullptr) return;
  try {
    object->FromBin(image);
  } catch (const std::bad_alloc&) {
  }
}

LnLstNode* LnLstFirst(ContainerHandle list) {
  const LnLst* object = LnLstObject(list);
  return object == nullptr ? nullptr : object->First();
}

LnLstNode* LnLstNext(const LnLstNode* node) { return node == nullptr ? nullptr : node->next; }

std::int32_t LnLstValue(const LnLstNode* node) { return node == nullptr ? 0 : node->value; }

// Needs no list handle because the value changes in place: order and count stay the same, and a
// position table remains right.
void LnLstSet(LnLstNode* node, std::int32_t value) {
  detail::NoteContainerChange();
  if (node != nullptr) node->value = value;
}

// When deleting during a walk, fetch the next node first. After the call, `next` of the deleted
// node belongs to the free list, not to this list.
void LnLstDel(ContainerHandle list, LnLstNode* node) {
  LnLst* object = LnLstObject(list);
  if (object == nullptr || node == nullptr) return;
  object->Erase(node);
}

// ---- WsLst ----
ContainerHandle WsLstNew() { return NewList<WsLst>(); }
ContainerHandle WsLstFree(ContainerHandle list) { return FreeList<WsLst>(list); }
std::int32_t WsLstValid(ContainerHandle list) { return ValidList<WsLst>(list); }
void WsLstClear(ContainerHandle list) {
  if (WsLst* object = WsLstObject(list)) object->items.clear();
}
std::int32_t WsLstCount(ContainerHandle list) {
  const WsLst* object = WsLstObject(list);
  return object == nullptr ? 0 : object->Count();
}
// The last argument picks the end: true for the front, false for the back.
void WsLstPushFront(ContainerHandle list, std::u16string_view text) { PushText<WsLst>(list, text, true); }
void WsLstPushBack(ContainerHandle list, std::u16string_view text) { PushText<WsLst>(list, text, false); }
// The two flags are front, then remove, so peeks differ from pops just in the second one.
std::u16string WsLstPopFront(ContainerHandle list) { return TakeText<WsLst>(list, true, true); }
std::u16string WsLstPopBack(ContainerHandle list) { return TakeText<WsLst>(list, false, true); }
std::u16string WsLstPeekFront(ContainerHandle list) { return TakeText<WsLst>(list, true, false); }
std::u16string WsLstPeekBack(ContainerHandle list) { return TakeText<WsLst>(list, false, false); }
ContainerHandle WsLstClone(ContainerHandle list) { return CloneList<WsLst>(list); }
std::string WsLstToBin(ContainerHandle list) { return TextListToBin<WsLst>(list); }
void WsLstFromBin(ContainerHandle list, std::string_view image) { TextListFromBin<WsLst>(list, image); }

// ---- AsLst ----
ContainerHandle AsLstNew() { return NewList<AsLst>(); }
ContainerHandle AsLstFree(ContainerHandle list) { return FreeList<AsLst>(list); }
std::int32_t AsLstValid(ContainerHandle list) { return ValidList<AsLst>(list); }
void AsLstClear(ContainerHandle list) {
  if (AsLst* object = AsLstObject(list)) object->items.clear();
}
std::int32_t AsLstCount(ContainerHandle list) {
  const AsLst* object = AsLstObject(list);
  return object == nullptr ? 0 : object->Count();
}
// The flags passed in this family have the same meaning as in the wide-text one.
void AsLstPushFront(ContainerHandle list, std::string_view text) { PushText<AsLst>(list, text, true); }
void AsLstPushBack(ContainerHandle list, std::string_view text) { PushText<AsLst>(list, text, false); }
std::string AsLstPopFront(ContainerHandle list) { return TakeText<AsLst>(list, true, true); }
std::string AsLstPopBack(ContainerHandle list) { return TakeText<AsLst>(list, false, true); }
std::string AsLstPeekFront(ContainerHandle list) { return TakeText<AsLst>(list, true, false); }
std::string AsLstPeekBack(ContainerHandle list) { return TakeText<AsLst>(list, false, false); }
ContainerHandle AsLstClone(ContainerHandle list) { return CloneList<AsLst>(list); }
std::string AsLstToBin(ContainerHandle list) { return TextListToBin<AsLst>(list); }
void AsLstFromBin(ContainerHandle list, std::string_view image) { TextListFromBin<AsLst>(list, image); }

}  // namespace velmaris
