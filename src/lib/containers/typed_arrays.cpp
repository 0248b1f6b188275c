/*
 * Implements three array families behind handles: 64-bit integers, extended floats and fixed-size
 * text slots. A public function such as QdArrAdd forwards to ArrayOps, which resolves the handle,
 * checks the arguments and reports failures, while a traits struct supplies the conversions that
 * differ between families. TypedArray owns the storage: the first count slots are in use, the rest
 * are spare, and room must be reserved before an element is written there. Search and AddSorted
 * halve the array and so need it sorted beforehand. Functions ending in Pos count from 1, as do
 * Search results; plain indexes start at 0.
 */
#include "lib/containers/typed_arrays.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "lib/containers/linked_lists.h"

namespace velmaris {
namespace detail {

// Makes at least n slots available without touching count. Growth starts at 8 or the present
// capacity and adds half plus 2 each round: 8, 14, 23, 36, so n = 20 on a fresh array gives 23.
// The new storage is filled aside and swapped in at the end, so a refused allocation answers false
// with the array unchanged.
template <class Element, ContainerTag Tag>
bool TypedArray<Element, Tag>::Reserve(std::int32_t n) {
  if (Capacity() >= n) return true;
  std::int64_t capacity = std::max<std::int64_t>(Capacity(), 8);
  while (capacity < n) capacity += capacity / 2 + 2;
  // The 64-bit sum may pass the 32-bit limit in its last round; capping it keeps Capacity()
  // representable, and n itself still fits.
  capacity = std::min<std::int64_t>(capacity, std::numeric_limits<std::int32_t>::max());
  try {
    std::vector<Element> grown;
    grown.reserve(static_cast<std::size_t>(capacity));
    grown.assign(slots.begin(), slots.end());
    grown.resize(static_cast<std::size_t>(capacity), Element{});
    slots.swap(grown);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// Sets the number of elements, with new ones starting as zero or empty text and dropped ones
// blanked. Zero also releases the storage, unlike any other shrinking. Negative n is not handled
// here; callers have to refuse it first.
template <class Element, ContainerTag Tag>
bool TypedArray<Element, Tag>::SetCount(std::int32_t n) {
  if (n == 0) {
    Clear();
    return true;
  }
  if (!Reserve(n)) return false;
  if (n > count) {
    std::fill(slots.begin() + count, slots.begin() + n, Element{});
  } else {
    std::fill(slots.begin() + n, slots.begin() + count, Element{});
  }
  count = n;
  return true;
}

// Swapping with an empty vector frees the memory, where slots.clear() would keep the capacity.
template <class Element, ContainerTag Tag>
void TypedArray<Element, Tag>::Clear() {
  count = 0;
  std::vector<Element>().swap(slots);
}

// The member templates above are defined in this source file, so other sources can link only
// against the combinations instantiated here; a further family needs its own line.
template class TypedArray<std::int64_t, ContainerTag::QdArr>;
template class TypedArray<long double, ContainerTag::ExArr>;
template class TypedArray<FsSlot, ContainerTag::FsArr>;

// Blanks the whole slot first, so no rest of a longer earlier text remains behind the new one. The
// text is cut to one byte less than the slot, which leaves a terminating zero in place.
void FsSlotPut(FsSlot& slot, std::string_view text) {
  slot.fill('\0');
  const std::size_t length = std::min<std::size_t>(text.size(), slot.size() - 1);
  std::memcpy(slot.data(), text.data(), length);
}

// Reads up to the first zero byte, so a text stored with a zero inside comes back shortened. The
// search stops one short of the slot's end, because the last byte is reserved for the terminator.
std::string FsSlotGet(const FsSlot& slot) {
  const auto end = std::find(slot.begin(), slot.end() - 1, '\0');
  return std::string(slot.begin(), end);
}

// Orders two slots by the first differing byte, answering the difference and not just -1 or 1.
// Mode 1 folds ASCII lower case to upper case, mode 2 replaces bytes by their table weights, and
// other modes compare the raw bytes as unsigned values. In mode 1, "abc" and "ABD" differ at the
// third byte: 67 - 68 gives -1.
std::int32_t FsArrCompareText(const FsSlot& a, const FsSlot& b, std::int32_t mode,
                              const std::vector<unsigned char>& table) {
  // Mode 2 without a full table falls back to raw bytes, so the lookups below stay within 256
  // entries.
  const bool mapped = mode == 2 && table.size() == 256;
  for (std::size_t i = 0; i < 255; ++i) {
    std::int32_t ca = static_cast<unsigned char>(a[i]);
    std::int32_t cb = static_cast<unsigned char>(b[i]);
    if (mode == 1) {
      if (ca >= 'a' && ca <= 'z') ca -= 32;
      if (cb >= 'a' && cb <= 'z') cb -= 32;
    } else if (mapped) {
      ca = table[static_cast<std::size_t>(ca)];
      cb = table[static_cast<std::size_t>(cb)];
    }
    if (ca != cb) return ca - cb;
    // Both values are equal at this point, so a zero in one means a zero in the other and the
    // comparison ends as equal.
    if (ca == 0) return 0;
  }
  return 0;
}

// The byte functions below copy the first 10 bytes of a long double, which carry the whole value
// only in the x87 format; on a platform with another long double the build stops here.
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the x87 extended format");

void ExtendedToBytes(long double value, char bytes[10]) { std::memcpy(bytes, &value, 10); }

long double ExtendedFromBytes(const char bytes[10]) {
  // Starts from zero because only 10 bytes are overwritten, and the type usually takes up more
  // room than that in memory.
  long double value = 0.0L;
  std::memcpy(&value, bytes, 10);
  return value;
}

// Matches a whole name against a pattern in which "*" stands for any run of characters and "?" for
// exactly one, with ASCII letters compared regardless of case.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Treated as "everything", so a name without a point, such as "README", matches too.
  if (pattern == "*.*") return true;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  // Greedy matching with one backtrack point for the last star: linear in practice, never exponential.
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  // When a character fails after a star, the star takes in one more character and matching resumes
  // behind it. With "a*b" and "axbyb", the star first covers "x", the pattern is used up at "y",
  // and the star then grows to "xby" so that the last "b" matches.
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up here; it matches only if nothing but stars was left of the pattern.
  return p == pattern.size();
}

}  // namespace detail

namespace {

namespace fs = std::filesystem;

// Describes one family to ArrayOps: its array and element types, the types that values enter and
// leave with, the prefix for error reports, and the binary form of an element.
struct QdTraits {
  using Array = QdArr;
  using Element = std::int64_t;
  using In = std::int64_t;
  using Out = std::int64_t;
  static constexpr std::string_view kPrefix = "QdArr";
  static constexpr std::size_t kImageSize = 8;
  static Element ToElement(In value) { return value; }
  static Out FromElement(const Element& element) { return element; }
  static void ToBytes(const Element& element, char* bytes) {
    const auto bits = static_cast<std::uint64_t>(element);
    // Writes the lowest byte first by shifting, so the image does not depend on the machine's byte
    // order: 258 becomes 2, 1 and six zero bytes.
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  }
  static Element FromBytes(const char* bytes) {
    std::uint64_t bits = 0;
    // Runs from the last byte to the first, the reverse of ToBytes. The cast to unsigned char
    // prevents sign extension, which would set all higher bits for a byte of 128 or more.
    for (std::size_t i = 8; i-- > 0;) bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<Element>(bits);
  }
};

struct ExTraits {
  using Array = ExArr;
  using Element = long double;
  using In = long double;
  using Out = long double;
  static constexpr std::string_view kPrefix = "ExArr";
  static constexpr std::size_t kImageSize = 10;
  static Element ToElement(In value) { return value; }
  static Out FromElement(const Element& element) { return element; }
  static void ToBytes(const Element& element, char* bytes) { detail::ExtendedToBytes(element, bytes); }
  static Element FromBytes(const char* bytes) { return detail::ExtendedFromBytes(bytes); }
};

// Has no kImageSize and no byte functions, since texts are stored with their lengths; Image and
// ParseImage choose that form at compile time. Values enter as views and leave as separate
// strings.
struct FsTraits {
  using Array = FsArr;
  using Element = FsSlot;
  using In = std::string_view;
  using Out = std::string;
  static constexpr std::string_view kPrefix = "FsArr";
  static Element ToElement(In value) {
    FsSlot slot;
    detail::FsSlotPut(slot, value);
    return slot;
  }
  static Out FromElement(const Element& element) { return detail::FsSlotGet(element); }
};

// Joins prefix and operation into the public name, so "QdArr" and "Get" are reported as
// "QdArrGet".
void Fail(std::string_view prefix, std::string_view operation, std::int32_t code) {
  std::string procedure(prefix);
  procedure += operation;
  RaiseLibError(procedure, code);
}

/// The quicksort of the typed arrays (median of three, recursion into the smaller part); every exchange is
/// also reported to `on_swap`.
template <class Array, class OnSwap>
void QuickSort(Array& array, std::int32_t lo, std::int32_t hi, OnSwap&& on_swap) {
  auto& s = array.slots;
  auto exchange = [&](std::int32_t i, std::int32_t j) {
    std::swap(s[static_cast<std::size_t>(i)], s[static_cast<std::size_t>(j)]);
    // Called after the keys have moved, with the same two indexes, so a companion array can repeat
    // the exchange. The indexes may be equal, and on_swap has to tolerate that.
    on_swap(i, j);
  };
  auto at = [&](std::int32_t i) -> const auto& { return s[static_cast<std::size_t>(i)]; };
  while (lo < hi) {
    // Three exchanges put the first, middle and last element in order, so the middle one is their
    // median. This keeps input that is already sorted from splitting badly.
    const std::int32_t mid = lo + (hi - lo) / 2;
    if (detail::CompareElements(array, at(lo), at(mid)) > 0) exchange(lo, mid);
    if (detail::CompareElements(array, at(lo), at(hi)) > 0) exchange(lo, hi);
    if (detail::CompareElements(array, at(mid), at(hi)) > 0) exchange(mid, hi);
    // A copy is needed because the exchanges below may move the middle element while it still
    // serves as the pivot.
    const auto pivot = at(mid);
    std::int32_t i = lo;
    std::int32_t j = hi;
    while (i <= j) {
      while (detail::CompareElements(array, at(i), pivot) < 0 && i < hi) ++i;
      while (detail::CompareElements(array, at(j), pivot) > 0 && j > lo) --j;
      // Elements equal to the pivot stop both scans and are exchanged too, which splits long runs
      // of equal keys evenly. Equal keys may therefore change their relative order.
      if (i <= j) {
        exchange(i, j);
        ++i;
        --j;
      }
    }
    // The smaller part is sorted by recursion and the larger one by the next round of the loop, so
    // the recursion depth grows only with the logarithm of the count.
    if (j - lo < hi - i) {
      if (lo < j) QuickSort(array, lo, j, on_swap);
      lo = i;
    } else {
      if (i < hi) QuickSort(array, i, hi, on_swap);
      hi = j;
    }
  }
}

// The operations common to the three families, as static functions on handles. Most resolve the
// handle first, report a bad one under the public name and then answer a neutral value. The
// helpers that take an Array reference leave index checks and reserving room to their callers.
template <class Traits>
struct ArrayOps {
  using Array = typename Traits::Array;
  using Element = typename Traits::Element;
  using In = typename Traits::In;
  using Out = typename Traits::Out;

  // Answers nullptr after reporting, so callers must still test the result before using it.
  static Array* Resolve(ContainerHandle handle, std::string_view operation) {
    Array* array = detail::Lookup<Array>(handle);
    if (array == nullptr) Fail(Traits::kPrefix, operation, kErrInvalidHandle);
    return array;
  }

  static const Element& At(const Array& array, std::int32_t index) { return array.slots[static_cast<std::size_t>(index)]; }
  static Element& At(Array& array, std::int32_t index) { return array.slots[static_cast<std::size_t>(index)]; }

  static ContainerHandle New() {
    ContainerHandle handle = 0;
    try {
      handle = detail::Register(std::make_unique<Array>());
    } catch (const std::bad_alloc&) {
    }
    if (handle == 0) Fail(Traits::kPrefix, "New", kErrOutOfMemory);
    return handle;
  }

  static ContainerHandle Free(ContainerHandle handle) {
    // Freeing handle 0 is allowed and silent. The result is 0 in either case, ready to be stored
    // over the caller's handle.
    if (handle != 0 && !detail::Destroy<Array>(handle)) Fail(Traits::kPrefix, "Free", kErrInvalidHandle);
    return 0;
  }

  static std::int32_t Valid(ContainerHandle handle) {
    return detail::Lookup<Array>(handle) != nullptr ? static_cast<std::int32_t>(Array::kTag) : 0;
  }

  static void Clear(ContainerHandle handle) {
    if (Array* array = Resolve(handle, "Clear")) array->Clear();
  }

  static std::int32_t Count(ContainerHandle handle) {
    const Array* array = Resolve(handle, "Count");
    return array == nullptr ? 0 : array->count;
  }

  static std::int32_t Capacity(ContainerHandle handle) {
    const Array* array = Resolve(handle, "Capacity");
    return array == nullptr ? 0 : array->Capacity();
  }

  static std::int32_t Reserve(ContainerHandle handle, std::int32_t n) {
    Array* array = Resolve(handle, "Reserve");
    if (array == nullptr) return 0;
    if (n < 0) {
      Fail(Traits::kPrefix, "Reserve", kErrBadArgument);
      return 0;
    }
    // Asking for no more than the present capacity succeeds without any change, so this call
    // cannot shrink an array.
    if (!array->Reserve(n)) {
      Fail(Traits::kPrefix, "Reserve", kErrOutOfMemory);
      return 0;
    }
    return 1;
  }

  /// Room for one more element; reports 158 when it cannot be had.
  static bool RoomForOne(Array& array, std::string_view operation) {
    // The count is tested first, because count + 1 would overflow at the 32-bit maximum.
    if (array.count < std::numeric_limits<std::int32_t>::max() && array.Reserve(array.count + 1)) return true;
    Fail(Traits::kPrefix, operation, kErrOutOfMemory);
    return false;
  }

  // Opens a gap at index and fills it. The caller must have reserved one more slot and checked
  // that index lies in 0..count. With 3 elements and index 1, slots 1 and 2 move to 2 and 3, the
  // last one first, so that none is overwritten before it has moved.
  static void InsertAt(Array& array, std::int32_t index, Element element) {
    auto first = array.slots.begin() + index;
    std::move_backward(first, array.slots.begin() + array.count, array.slots.begin() + array.count + 1);
    *first = std::move(element);
    ++array.count;
  }

  static Element RemoveAt(Array& array, std::int32_t index) {
    // Taken out before the move below overwrites its slot.
    Element removed = At(array, index);
    std::move(array.slots.begin() + index + 1, array.slots.begin() + array.count, array.slots.begin() + index);
    --array.count;
    // Blanks the slot that fell free behind the new end, so spare slots hold no leftover values.
    // The capacity stays as it was.
    At(array, array.count) = Element{};
    return removed;
  }

  static void Add(ContainerHandle handle, In value) {
    Array* array = Resolve(handle, "Add");
    if (array == nullptr || !RoomForOne(*array, "Add")) return;
    // Room was reserved above, so the slot at the old count exists; count then grows to include
    // it.
    At(*array, array->count++) = Traits::ToElement(value);
  }

  static void Set(ContainerHandle handle, std::int32_t index, In value) {
    Array* array = Resolve(handle, "Set");
    if (array == nullptr) return;
    if (index < 0 || index >= array->count) {
      Fail(Traits::kPrefix, "Set", kErrOutOfRange);
      return;
    }
    At(*array, index) = Traits::ToElement(value);
  }

  static Out Get(ContainerHandle handle, std::int32_t index) {
    const Array* array = Resolve(handle, "Get");
    if (array == nullptr) return Out{};
    if (index < 0 || index >= array->count) {
      Fail(Traits::kPrefix, "Get", kErrOutOfRange);
      return Out{};
    }
    return Traits::FromElement(At(*array, index));
  }

  static void Ins(ContainerHandle handle, std::int32_t index, In value) {
    Array* array = Resolve(handle, "Ins");
    if (array == nullptr) return;
    // Unlike Set and Get, this accepts an index equal to count, which appends.
    if (index < 0 || index > array->count) {
      Fail(Traits::kPrefix, "Ins", kErrOutOfRange);
      return;
    }
    if (!RoomForOne(*array, "Ins")) return;
    InsertAt(*array, index, Traits::ToElement(value));
  }

  static Out Del(ContainerHandle handle, std::int32_t index) {
    Array* array = Resolve(handle, "Del");
    if (array == nullptr) return Out{};
    if (index < 0 || index >= array->count) {
      Fail(Traits::kPrefix, "Del", kErrOutOfRange);
      return Out{};
    }
    return Traits::FromElement(RemoveAt(*array, index));
  }

  static std::int32_t Find(ContainerHandle handle, In value) {
    const Array* array = Resolve(handle, "Find");
    if (array == nullptr) return -1;
    // The key goes through the same conversion as stored values. A text too long for a slot is cut
    // first and can so match its stored, equally cut form.
    const Element key = Traits::ToElement(value);
    for (std::int32_t i = 0; i < array->count; ++i) {
      if (detail::CompareElements(*array, At(*array, i), key) == 0) return i;
    }
    return -1;
  }

  static void SetCount(ContainerHandle handle, std::int32_t n) {
    Array* array = Resolve(handle, "SetCount");
    if (array == nullptr) return;
    if (n < 0) {
      Fail(Traits::kPrefix, "SetCount", kErrBadArgument);
    } else if (!array->SetCount(n)) {
      Fail(Traits::kPrefix, "SetCount", kErrOutOfMemory);
    }
  }

  static void SetPos(ContainerHandle handle, std::int32_t position, In value) {
    Array* array = Resolve(handle, "SetPos");
    if (array == nullptr) return;
    if (position < 1) {
      Fail(Traits::kPrefix, "SetPos", kErrOutOfRange);
      return;
    }
    // Writing past the end lengthens the array: with 2 elements and position 5, the count becomes
    // 5, elements 3 and 4 are zero or empty, and the fifth takes the value.
    if (array->count < position && !array->SetCount(position)) {
      Fail(Traits::kPrefix, "SetPos", kErrOutOfMemory);
      return;
    }
    At(*array, position - 1) = Traits::ToElement(value);
  }

  static void DelPos(ContainerHandle handle, std::int32_t position) {
    Array* array = Resolve(handle, "DelPos");
    if (array == nullptr) return;
    if (position < 1 || position > array->count) {
      Fail(Traits::kPrefix, "DelPos", kErrOutOfRange);
      return;
    }
    // Positions start at 1 while the slots start at 0, hence the subtraction after the range
    // check.
    RemoveAt(*array, position - 1);
  }

  static void InsPos(ContainerHandle handle, std::int32_t position, In value) {
    Array* array = Resolve(handle, "InsPos");
    if (array == nullptr) return;
    // Position count + 1 is the place just behind the last element and appends.
    if (position < 1 || position > array->count + 1) {
      Fail(Traits::kPrefix, "InsPos", kErrOutOfRange);
      return;
    }
    if (!RoomForOne(*array, "InsPos")) return;
    InsertAt(*array, position - 1, Traits::ToElement(value));
  }

  static void Reverse(ContainerHandle handle) {
    // Stops at count rather than at the end of the slots; otherwise spare slots would be turned to
    // the front.
    if (Array* array = Resolve(handle, "Reverse")) std::reverse(array->slots.begin(), array->slots.begin() + array->count);
  }

  static void SortArray(Array& array) {
    // With fewer than two elements there is nothing to order. The empty callback is there because
    // a plain sort has no companion.
    if (array.count >= 2) QuickSort(array, 0, array.count - 1, [](std::int32_t, std::int32_t) {});
  }

  static void Sort(ContainerHandle handle) {
    if (Array* array = Resolve(handle, "Sort")) SortArray(*array);
  }

  static void Unique(ContainerHandle handle) {
    Array* array = Resolve(handle, "Unique");
    if (array == nullptr || array->count < 2) return;
    // Equal elements have to be neighbours for the pass below, so the array comes out sorted and
    // its original order is lost.
    SortArray(*array);
    // Keeps the first element of every run of equal elements, in one pass.
    std::int32_t kept = 0;
    // For 3, 3, 5, 5 the element at index 2 is the first to differ and moves to index 1; kept ends
    // at 1 and the count becomes 2.
    for (std::int32_t i = 1; i < array->count; ++i) {
      if (detail::CompareElements(*array, At(*array, kept), At(*array, i)) != 0) {
        ++kept;
        if (kept != i) At(*array, kept) = At(*array, i);
      }
    }
    std::fill(array->slots.begin() + kept + 1, array->slots.begin() + array->count, Element{});
    array->count = kept + 1;
  }

  /// The halving of Search and AddSorted: the index of an equal element met first, or -(insertion index) - 1.
  static std::int32_t Halve(const Array& array, const Element& key) {
    std::int32_t lo = 0;
    std::int32_t hi = array.count - 1;
    while (lo <= hi) {
      const std::int32_t mid = lo + (hi - lo) / 2;
      const std::int32_t order = detail::CompareElements(array, key, At(array, mid));
      if (order > 0) {
        lo = mid + 1;
      } else if (order == 0) {
        return mid;
      } else {
        hi = mid - 1;
      }
    }
    // Here lo is the place where the key belongs. For 10, 20, 30 and key 25 it ends at 2 and the
    // result is -3; the extra 1 keeps a miss at index 0 (-1) apart from a hit at index 0.
    return -lo - 1;
  }

  // Answers the 1-based position of an equal element, or 0 for none. Among several equal elements
  // it may be any of them, not necessarily the first. An unsorted array can give a miss for a
  // value that is present.
  static std::int32_t Search(ContainerHandle handle, In value) {
    const Array* array = Resolve(handle, "Search");
    if (array == nullptr) return 0;
    const std::int32_t found = Halve(*array, Traits::ToElement(value));
    return found >= 0 ? found + 1 : 0;
  }

  static void AddSorted(ContainerHandle handle, In value) {
    Array* array = Resolve(handle, "AddSorted");
    if (array == nullptr || !RoomForOne(*array, "AddSorted")) return;
    Element key = Traits::ToElement(value);
    const std::int32_t found = Halve(*array, key);
    // A new element equal to existing ones goes directly before the one that Halve met. On a miss,
    // -found - 1 undoes the encoding: -3 gives index 2.
    InsertAt(*array, found >= 0 ? found : -found - 1, std::move(key));
  }

  // Builds an independent copy with its own handle, which the caller has to free. The comparison
  // settings go along, so the copy keeps the same ordering rule.
  static ContainerHandle Clone(ContainerHandle handle) {
    const Array* source = Resolve(handle, "Clone");
    if (source == nullptr) return 0;
    ContainerHandle copy_handle = 0;
    try {
      auto copy = std::make_unique<Array>();
      // Room is sized by count and not by the source's capacity, so spare slots are not carried
      // over.
      if (copy->Reserve(source->count)) {
        std::copy(source->slots.begin(), source->slots.begin() + source->count, copy->slots.begin());
        copy->count = source->count;
        copy->compare_mode = source->compare_mode;
        copy->collation = source->collation;
        copy_handle = detail::Register(std::move(copy));
      }
    } catch (const std::bad_alloc&) {
      copy_handle = 0;
    }
    if (copy_handle == 0) Fail(Traits::kPrefix, "Clone", kErrOutOfMemory);
    return copy_handle;
  }

  // Produces the binary form that ParseImage reads. Integers and floats are packed without a
  // header, so 3 integers take 24 bytes. Texts are preceded by their number and each by its
  // length: "ab" and "c" take 4 + 4 + 2 + 4 + 1 = 15 bytes.
  static std::string Image(const Array& array) {
    std::string image;
    if constexpr (std::is_same_v<Traits, FsTraits>) {
      // An empty text array gives an empty image rather than a stored count of 0, as the other
      // families do; ApplyImage takes an empty image as "no elements".
      if (array.count == 0) return image;
      detail::AppendInt32(image, array.count);
      for (std::int32_t i = 0; i < array.count; ++i) {
        const std::string text = detail::FsSlotGet(At(array, i));
        detail::AppendInt32(image, static_cast<std::int32_t>(text.size()));
        image += text;
      }
    } else {
      image.resize(static_cast<std::size_t>(array.count) * Traits::kImageSize);
      for (std::int32_t i = 0; i < array.count; ++i) {
        Traits::ToBytes(At(array, i), &image[static_cast<std::size_t>(i) * Traits::kImageSize]);
      }
    }
    return image;
  }

  static std::string ToBin(ContainerHandle handle) {
    const Array* array = Resolve(handle, "ToBin");
    if (array == nullptr) return {};
    try {
      return Image(*array);
    } catch (const std::bad_alloc&) {
      Fail(Traits::kPrefix, "ToBin", kErrOutOfMemory);
      return {};
    }
  }

  /// Builds the image's content in `scratch`; 0 or the failure code.
  static std::int32_t ParseImage(std::string_view image, Array& scratch) {
    if constexpr (std::is_same_v<Traits, FsTraits>) {
      std::size_t pos = 0;
      std::int32_t count = 0;
      // A negative count is refused before it is converted to an unsigned size, where it would
      // turn into a huge number.
      if (!detail::ReadInt32(image, pos, count) || count < 0) return kErrInvalidData;
      // Every element needs at least its 4 length bytes, so a count the image cannot hold is refused before sizing.
      if (static_cast<std::size_t>(count) > (image.size() - pos) / 4) return kErrInvalidData;
      // Reserves slots but leaves the count at 0 until all elements have been read.
      if (!scratch.Reserve(count)) return kErrOutOfMemory;
      for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t length = 0;
        if (!detail::ReadInt32(image, pos, length) || length < 0) return kErrInvalidData;
        // Compares with the bytes that remain instead of adding to pos, so a huge length cannot
        // overflow the sum.
        if (static_cast<std::size_t>(length) > image.size() - pos) return kErrInvalidData;
        detail::FsSlotPut(At(scratch, i), image.substr(pos, static_cast<std::size_t>(length)));
        // Advances by the stored length even if the slot took only part of the text, so the next
        // length is read from the right place.
        pos += static_cast<std::size_t>(length);
      }
      // Left-over bytes mean that the counts do not describe the image, which is then refused as a
      // whole.
      if (pos != image.size()) return kErrInvalidData;
      scratch.count = count;
    } else {
      // There is no stored count, so the size must be a whole number of elements; 20 bytes are
      // refused for 8-byte integers.
      if (image.size() % Traits::kImageSize != 0) return kErrInvalidData;
      const std::size_t count = image.size() / Traits::kImageSize;
      if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return kErrOutOfMemory;
      if (!scratch.Reserve(static_cast<std::int32_t>(count))) return kErrOutOfMemory;
      for (std::size_t i = 0; i < count; ++i) {
        At(scratch, static_cast<std::int32_t>(i)) = Traits::FromBytes(&image[i * Traits::kImageSize]);
      }
      scratch.count = static_cast<std::int32_t>(count);
    }
    return 0;
  }

  // Replaces the content of an array by an image, for both FromBin and LoadFile; operation names
  // the one to report.
  static void ApplyImage(Array& array, std::string_view image, std::string_view operation) {
    if (image.empty()) {
      array.Clear();
      return;
    }
    // Parsing goes into a separate array, so a damaged image or a lack of memory leaves the
    // caller's content as it was.
    Array scratch;
    std::int32_t failure = 0;
    try {
      failure = ParseImage(image, scratch);
    } catch (const std::bad_alloc&) {
      failure = kErrOutOfMemory;
    }
    if (failure != 0) {
      Fail(Traits::kPrefix, operation, failure);
      return;
    }
    // Only count and storage change hands; the comparison settings of the target array stay in
    // force.
    std::swap(array.count, scratch.count);
    array.slots.swap(scratch.slots);
  }

  static void FromBin(ContainerHandle handle, std::string_view image) {
    if (Array* array = Resolve(handle, "FromBin")) ApplyImage(*array, image, "FromBin");
  }

  static void SaveFile(ContainerHandle handle, const std::string& path) {
    const Array* array = Resolve(handle, "SaveFile");
    if (array == nullptr) return;
    std::string image;
    try {
      // The image is complete before the file is opened, because opening truncates it; running out
      // of memory here leaves an existing file alone.
      image = Image(*array);
    } catch (const std::bad_alloc&) {
      Fail(Traits::kPrefix, "SaveFile", kErrOutOfMemory);
      return;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file.write(image.data(), static_cast<std::streamsize>(image.size()));
    // Closing writes out buffered data, so the stream is tested afterwards to catch a late write
    // failure. A file that could not be opened is reported by the same test.
    file.close();
    if (!file) Fail(Traits::kPrefix, "SaveFile", kErrFileOperation);
  }

  static void LoadFile(ContainerHandle handle, const std::string& path) {
    Array* array = Resolve(handle, "LoadFile");
    if (array == nullptr) return;
    { std::ofstream create(path, std::ios::binary | std::ios::app); }  // a missing file is created empty
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      Fail(Traits::kPrefix, "LoadFile", kErrFileOperation);
      return;
    }
    std::string image;
    try {
      image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::bad_alloc&) {
      Fail(Traits::kPrefix, "LoadFile", kErrOutOfMemory);
      return;
    }
    if (file.bad()) {
      Fail(Traits::kPrefix, "LoadFile", kErrFileOperation);
      return;
    }
    // A file that was just created is empty, so loading it clears the array without a report.
    ApplyImage(*array, image, "LoadFile");
  }

  /// Peek and pop views: an invalid handle or an empty array answers the neutral result without a report.
  static Out Peek(ContainerHandle handle, bool front, bool remove) {
    // Uses Lookup directly instead of Resolve, because Resolve would report a bad handle.
    Array* array = detail::Lookup<Array>(handle);
    if (array == nullptr || array->count == 0) return Out{};
    const std::int32_t index = front ? 0 : array->count - 1;
    // Taking the last element moves nothing, while taking the first shifts all the others down by
    // one, so emptying a long queue costs more than emptying a stack.
    return remove ? Traits::FromElement(RemoveAt(*array, index)) : Traits::FromElement(At(*array, index));
  }
};

using QdArrOps = ArrayOps<QdTraits>;
using ExArrOps = ArrayOps<ExTraits>;
using FsArrOps = ArrayOps<FsTraits>;

/// Names of the regular, not hidden files of a folder that match the pattern, sorted ASCII case-insensitively.
std::vector<std::string> MatchingFiles(std::string folder, std::string_view pattern) {
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  std::vector<std::string> names;
  std::error_code error;
  // Separators were stripped above, so "/" has become empty by now and is restored as the root. A
  // folder that cannot be opened sets error, which skips the loop and yields an empty list without
  // a report.
  fs::directory_iterator it(folder.empty() ? fs::path("/") : fs::path(folder), error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // Kept apart from error, so one entry whose type cannot be read is skipped without ending the
    // whole listing.
    std::error_code kind_error;
    if (!it->is_regular_file(kind_error)) continue;
    if (detail::WildcardMatch(pattern, name)) names.push_back(name);
  }
  auto lower = [](std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return text;
  };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    const std::string la = lower(a), lb = lower(b);
    // Names that differ only in case are ordered by their bytes, "A.txt" before "a.txt", so the
    // result does not depend on the order in which the folder delivers them.
    return la != lb ? la < lb : a < b;
  });
  return names;
}

/// Appends texts to an FsArr, reporting a refused growth.
bool AppendText(FsArr& array, std::string_view text, std::string_view operation) {
  // Room is made before the count goes up, so a refused growth leaves the array as it was.
  if (!FsArrOps::RoomForOne(array, operation)) return false;
  detail::FsSlotPut(FsArrOps::At(array, array.count++), text);
  return true;
}

// Fills the array with the matching names, with the folder in front of each if with_folder is set.
// Previous elements are dropped even when nothing matches.
void ListFolder(ContainerHandle handle, const std::string& folder, std::string_view pattern, bool with_folder,
                std::string_view operation) {
  FsArr* array = FsArrOps::Resolve(handle, operation);
  if (array == nullptr) return;
  array->Clear();
  std::string prefix = folder;
  while (!prefix.empty() && (prefix.back() == '/' || prefix.back() == '\\')) prefix.pop_back();
  for (const std::string& name : MatchingFiles(folder, pattern)) {
    // The prefix has lost its trailing separators, so "/tmp/" and "/tmp" both give "/tmp/name",
    // and "/" gives "/name". If growth is refused, the names added so far remain.
    if (!AppendText(*array, with_folder ? prefix + "/" + name : name, operation)) return;
  }
}

}  // namespace

// ---- QdArr ----
ContainerHandle QdArrNew() { return QdArrOps::New(); }
// As in ArrayOps::Free, the result is 0 whether or not the handle was live.
ContainerHandle QdArrFree(ContainerHandle array) { return QdArrOps::Free(array); }
std::int32_t QdArrValid(ContainerHandle array) { return QdArrOps::Valid(array); }
void QdArrClear(ContainerHandle array) { QdArrOps::Clear(array); }
std::int32_t QdArrCount(ContainerHandle array) { return QdArrOps::Count(array); }
std::int32_t QdArrCapacity(ContainerHandle array) { return QdArrOps::Capacity(array); }
std::int32_t QdArrReserve(ContainerHandle array, std::int32_t n) { return QdArrOps::Reserve(array, n); }
void QdArrAdd(ContainerHandle array, std::int64_t value) { QdArrOps::Add(array, value); }
void QdArrSet(ContainerHandle array, std::int32_t index, std::int64_t value) { QdArrOps::Set(array, index, value); }
std::int64_t QdArrGet(ContainerHandle array, std::int32_t index) { return QdArrOps::Get(array, index); }
void QdArrIns(ContainerHandle array, std::int32_t index, std::int64_t value) { QdArrOps::Ins(array, index, value); }
std::int64_t QdArrDel(ContainerHandle array, std::int32_t index) { return QdArrOps::Del(array, index); }
std::int32_t QdArrFind(ContainerHandle array, std::int64_t value) { return QdArrOps::Find(array, value); }
void QdArrSetCount(ContainerHandle array, std::int32_t n) { QdArrOps::SetCount(array, n); }
void QdArrSetPos(ContainerHandle array, std::int32_t position, std::int64_t value) { QdArrOps::SetPos(array, position, value); }
void QdArrDelPos(ContainerHandle array, std::int32_t position) { QdArrOps::DelPos(array, position); }
void QdArrInsPos(ContainerHandle array, std::int32_t position, std::int64_t value) { QdArrOps::InsPos(array, position, value); }
void QdArrReverse(ContainerHandle array) { QdArrOps::Reverse(array); }
void QdArrSort(ContainerHandle array) { QdArrOps::Sort(array); }
void QdArrUnique(ContainerHandle array) { QdArrOps::Unique(array); }
std::int32_t QdArrSearch(ContainerHandle array, std::int64_t value) { return QdArrOps::Search(array, value); }
void QdArrAddSorted(ContainerHandle array, std::int64_t value) { QdArrOps::AddSorted(array, value); }
ContainerHandle QdArrClone(ContainerHandle array) { return QdArrOps::Clone(array); }
std::string QdArrToBin(ContainerHandle array) { return QdArrOps::ToBin(array); }
void QdArrFromBin(ContainerHandle array, std::string_view image) { QdArrOps::FromBin(array, image); }
void QdArrSaveFile(ContainerHandle array, const std::string& path) { QdArrOps::SaveFile(array, path); }
void QdArrLoadFile(ContainerHandle array, const std::string& path) { QdArrOps::LoadFile(array, path); }
// The stack, queue and deque functions are views of the same array: pushing at the back is a plain
// Add, and the end chosen for removal makes the difference.
void QdArrStkPush(ContainerHandle array, std::int64_t value) { QdArrOps::Add(array, value); }
void QdArrQuePush(ContainerHandle array, std::int64_t value) { QdArrOps::Add(array, value); }
void QdArrDeqPushBack(ContainerHandle array, std::int64_t value) { QdArrOps::Add(array, value); }
// Inserts at index 0 and so moves all elements up by one; a failure is reported under the name
// QdArrIns.
void QdArrDeqPushFront(ContainerHandle array, std::int64_t value) { QdArrOps::Ins(array, 0, value); }
// In Peek, the first flag selects the front and the second removes the element. On an empty array
// the answer is 0, which cannot be told from a stored 0 without asking for the count.
std::int64_t QdArrStkPeek(ContainerHandle array) { return QdArrOps::Peek(array, false, false); }
std::int64_t QdArrDeqPeekBack(ContainerHandle array) { return QdArrOps::Peek(array, false, false); }
std::int64_t QdArrQuePeek(ContainerHandle array) { return QdArrOps::Peek(array, true, false); }
std::int64_t QdArrDeqPeekFront(ContainerHandle array) { return QdArrOps::Peek(array, true, false); }
std::int64_t QdArrStkPop(ContainerHandle array) { return QdArrOps::Peek(array, false, true); }
std::int64_t QdArrDeqPopBack(ContainerHandle array) { return QdArrOps::Peek(array, false, true); }
// Takes from the front what was pushed at the back, so the oldest value leaves first.
std::int64_t QdArrQuePop(ContainerHandle array) { return QdArrOps::Peek(array, true, true); }
std::int64_t QdArrDeqPopFront(ContainerHandle array) { return QdArrOps::Peek(array, true, true); }

// ---- ExArr ----
ContainerHandle ExArrNew() { return ExArrOps::New(); }
ContainerHandle ExArrFree(ContainerHandle array) { return ExArrOps::Free(array); }
std::int32_t ExArrValid(ContainerHandle array) { return ExArrOps::Valid(array); }
void ExArrClear(ContainerHandle array) { ExArrOps::Clear(array); }
std::int32_t ExArrCount(ContainerHandle array) { return ExArrOps::Count(array); }
std::int32_t ExArrCapacity(ContainerHandle array) { return ExArrOps::Capacity(array); }
std::int32_t ExArrReserve(ContainerHandle array, std::int32_t n) { return ExArrOps::Reserve(array, n); }
void ExArrAdd(ContainerHandle array, long double value) { ExArrOps::Add(array, value); }
void ExArrSet(ContainerHandle array, std::int32_t index, long double value) { ExArrOps::Set(array, index, value); }
long double ExArrGet(ContainerHandle array, std::int32_t index) { return ExArrOps::Get(array, index); }
void ExArrIns(ContainerHandle array, std::int32_t index, long double value) { ExArrOps::Ins(array, index, value); }
long double ExArrDel(ContainerHandle array, std::int32_t index) { return ExArrOps::Del(array, index); }
// Compares without a tolerance argument; the value is matched through CompareElements as given.
std::int32_t ExArrFind(ContainerHandle array, long double value) { return ExArrOps::Find(array, value); }
void ExArrSetCount(ContainerHandle array, std::int32_t n) { ExArrOps::SetCount(array, n); }
void ExArrSetPos(ContainerHandle array, std::int32_t position, long double value) { ExArrOps::SetPos(array, position, value); }
void ExArrDelPos(ContainerHandle array, std::int32_t position) { ExArrOps::DelPos(array, position); }
void ExArrInsPos(ContainerHandle array, std::int32_t position, long double value) { ExArrOps::InsPos(array, position, value); }
void ExArrReverse(ContainerHandle array) { ExArrOps::Reverse(array); }
void ExArrSort(ContainerHandle array) { ExArrOps::Sort(array); }
void ExArrUnique(ContainerHandle array) { ExArrOps::Unique(array); }
std::int32_t ExArrSearch(ContainerHandle array, long double value) { return ExArrOps::Search(array, value); }
void ExArrAddSorted(ContainerHandle array, long double value) { ExArrOps::AddSorted(array, value); }
ContainerHandle ExArrClone(ContainerHandle array) { return ExArrOps::Clone(array); }
// Each value takes 10 bytes in the image, without the padding it may have in memory.
std::string ExArrToBin(ContainerHandle array) { return ExArrOps::ToBin(array); }
void ExArrFromBin(ContainerHandle array, std::string_view image) { ExArrOps::FromBin(array, image); }
void ExArrSaveFile(ContainerHandle array, const std::string& path) { ExArrOps::SaveFile(array, path); }
void ExArrLoadFile(ContainerHandle array, const std::string& path) { ExArrOps::LoadFile(array, path); }
void ExArrStkPush(ContainerHandle array, long double value) { ExArrOps::Add(array, value); }
void ExArrQuePush(ContainerHandle array, long double value) { ExArrOps::Add(array, value); }
void ExArrDeqPushBack(ContainerHandle array, long double value) { ExArrOps::Add(array, value); }
void ExArrDeqPushFront(ContainerHandle array, long double value) { ExArrOps::Ins(array, 0, value); }
long double ExArrStkPeek(ContainerHandle array) { return ExArrOps::Peek(array, false, false); }
long double ExArrDeqPeekBack(ContainerHandle array) { return ExArrOps::Peek(array, false, false); }
long double ExArrQuePeek(ContainerHandle array) { return ExArrOps::Peek(array, true, false); }
long double ExArrDeqPeekFront(ContainerHandle array) { return ExArrOps::Peek(array, true, false); }
// Stack and back-of-deque removal are the same operation, as are the queue and front-of-deque
// removal below.
long double ExArrStkPop(ContainerHandle array) { return ExArrOps::Peek(array, false, true); }
long double ExArrDeqPopBack(ContainerHandle array) { return ExArrOps::Peek(array, false, true); }
long double ExArrQuePop(ContainerHandle array) { return ExArrOps::Peek(array, true, true); }
long double ExArrDeqPopFront(ContainerHandle array) { return ExArrOps::Peek(array, true, true); }

// ---- FsArr ----
ContainerHandle FsArrNew() { return FsArrOps::New(); }
ContainerHandle FsArrFree(ContainerHandle array) { return FsArrOps::Free(array); }
std::int32_t FsArrValid(ContainerHandle array) { return FsArrOps::Valid(array); }
void FsArrClear(ContainerHandle array) { FsArrOps::Clear(array); }
std::int32_t FsArrCount(ContainerHandle array) { return FsArrOps::Count(array); }
std::int32_t FsArrCapacity(ContainerHandle array) { return FsArrOps::Capacity(array); }
std::int32_t FsArrReserve(ContainerHandle array, std::int32_t n) { return FsArrOps::Reserve(array, n); }
// The view is copied into a slot, so the caller's text need not outlive the call; what exceeds the
// slot is cut off.
void FsArrAdd(ContainerHandle array, std::string_view value) { FsArrOps::Add(array, value); }
void FsArrSet(ContainerHandle array, std::int32_t index, std::string_view value) { FsArrOps::Set(array, index, value); }
std::string FsArrGet(ContainerHandle array, std::int32_t index) { return FsArrOps::Get(array, index); }
void FsArrIns(ContainerHandle array, std::int32_t index, std::string_view value) { FsArrOps::Ins(array, index, value); }
std::string FsArrDel(ContainerHandle array, std::int32_t index) { return FsArrOps::Del(array, index); }
std::int32_t FsArrFind(ContainerHandle array, std::string_view value) { return FsArrOps::Find(array, value); }
void FsArrSetCount(ContainerHandle array, std::int32_t n) { FsArrOps::SetCount(array, n); }
void FsArrSetPos(ContainerHandle array, std::int32_t position, std::string_view value) { FsArrOps::SetPos(array, position, value); }
void FsArrDelPos(ContainerHandle array, std::int32_t position) { FsArrOps::DelPos(array, position); }
void FsArrInsPos(ContainerHandle array, std::int32_t position, std::string_view value) { FsArrOps::InsPos(array, position, value); }
void FsArrReverse(ContainerHandle array) { FsArrOps::Reverse(array); }
void FsArrSort(ContainerHandle array) { FsArrOps::Sort(array); }
void FsArrUnique(ContainerHandle array) { FsArrOps::Unique(array); }
std::int32_t FsArrSearch(ContainerHandle array, std::string_view value) { return FsArrOps::Search(array, value); }
void FsArrAddSorted(ContainerHandle array, std::string_view value) { FsArrOps::AddSorted(array, value); }
ContainerHandle FsArrClone(ContainerHandle array) { return FsArrOps::Clone(array); }
std::string FsArrToBin(ContainerHandle array) { return FsArrOps::ToBin(array); }
void FsArrFromBin(ContainerHandle array, std::string_view image) { FsArrOps::FromBin(array, image); }
void FsArrSaveFile(ContainerHandle array, const std::string& path) { FsArrOps::SaveFile(array, path); }
void FsArrLoadFile(ContainerHandle array, const std::string& path) { FsArrOps::LoadFile(array, path); }
void FsArrStkPush(ContainerHandle array, std::string_view value) { FsArrOps::Add(array, value); }
void FsArrQuePush(ContainerHandle array, std::string_view value) { FsArrOps::Add(array, value); }
void FsArrDeqPushBack(ContainerHandle array, std::string_view value) { FsArrOps::Add(array, value); }
void FsArrDeqPushFront(ContainerHandle array, std::string_view value) { FsArrOps::Ins(array, 0, value); }
std::string FsArrStkPeek(ContainerHandle array) { return FsArrOps::Peek(array, false, false); }
std::string FsArrDeqPeekBack(ContainerHandle array) { return FsArrOps::Peek(array, false, false); }
std::string FsArrQuePeek(ContainerHandle array) { return FsArrOps::Peek(array, true, false); }
std::string FsArrDeqPeekFront(ContainerHandle array) { return FsArrOps::Peek(array, true, false); }
// An empty array answers an empty text, the same as a stored empty text; check the count first
// where that matters.
std::string FsArrStkPop(ContainerHandle array) { return FsArrOps::Peek(array, false, true); }
std::string FsArrDeqPopBack(ContainerHandle array) { return FsArrOps::Peek(array, false, true); }
std::string FsArrQuePop(ContainerHandle array) { return FsArrOps::Peek(array, true, true); }
std::string FsArrDeqPopFront(ContainerHandle array) { return FsArrOps::Peek(array, true, true); }
// ---- FsArr only ----

void FsArrSetCompare(ContainerHandle array, std::int32_t no_case, std::string_view table) {
  FsArr* object = FsArrOps::Resolve(array, "SetCompare");
  if (object == nullptr) return;
  // Reset first, so a table refused below leaves the array on plain byte comparison and not on its
  // previous setting. The elements are not reordered, so an array sorted earlier needs a new sort
  // before Search or AddSorted.
  object->compare_mode = 0;
  if (table.empty()) {
    // The case flag counts only without a table. An older table may stay in collation, but it is
    // ignored unless the mode is 2.
    object->compare_mode = no_case != 0 ? 1 : 0;
    return;
  }
  if (table.size() != 256) {
    Fail("FsArr", "SetCompare", kErrInvalidData);
    return;
  }
  try {
    object->collation.assign(table.begin(), table.end());
  } catch (const std::bad_alloc&) {
    Fail("FsArr", "SetCompare", kErrOutOfMemory);
    return;
  }
  // Set last, once the table has been stored completely.
  object->compare_mode = 2;
}

std::string FsArrJoin(ContainerHandle array) {
  const FsArr* object = FsArrOps::Resolve(array, "Join");
  std::string joined;
  if (object == nullptr) return joined;
  // The texts follow one another without a separator, so the boundaries between elements cannot be
  // recovered from the result.
  for (std::int32_t i = 0; i < object->count; ++i) joined += detail::FsSlotGet(FsArrOps::At(*object, i));
  return joined;
}

std::string FsArrJoinLines(ContainerHandle array) {
  const FsArr* object = FsArrOps::Resolve(array, "JoinLines");
  std::string joined;
  if (object == nullptr) return joined;
  for (std::int32_t i = 0; i < object->count; ++i) {
    joined += detail::FsSlotGet(FsArrOps::At(*object, i));
    // The last element gets a line end too, which lets SplitLines restore the same number of
    // elements, empty ones included.
    joined += "\r\n";
  }
  return joined;
}

void FsArrSplitLines(ContainerHandle array, std::string_view text) {
  FsArr* object = FsArrOps::Resolve(array, "SplitLines");
  if (object == nullptr) return;
  object->Clear();
  std::size_t start = 0;
  // "a", CR LF, "b", CR LF gives two elements: after the last line end start equals the text's
  // size, so no empty element is added. Two line ends in a row do give an empty element between
  // them.
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    // The rest without a line end becomes the last element. A lone CR or LF does not split and
    // stays inside its element.
    if (end == std::string_view::npos) {
      AppendText(*object, text.substr(start), "SplitLines");
      return;
    }
    if (!AppendText(*object, text.substr(start, end - start), "SplitLines")) return;
    start = end + 2;
  }
}

void FsArrLoadLines(ContainerHandle array, const std::string& path) {
  FsArr* object = FsArrOps::Resolve(array, "LoadLines");
  if (object == nullptr) return;
  // Cleared before the file is opened, so a file that cannot be read leaves an empty array.
  object->Clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    Fail("FsArr", "LoadLines", kErrFileOperation);
    return;
  }
  std::string line;
  while (std::getline(file, line)) {
    // Lines are split at LF and one CR before it is dropped, so files with either line ending load
    // alike, unlike in SplitLines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!AppendText(*object, line, "LoadLines")) return;
  }
  // Reaching the end of the file also ends the loop and is no failure, so only a real read error
  // is tested for.
  if (file.bad()) Fail("FsArr", "LoadLines", kErrFileOperation);
}

void FsArrSaveLines(ContainerHandle array, const std::string& path) {
  const FsArr* object = FsArrOps::Resolve(array, "SaveLines");
  if (object == nullptr) return;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // Stops at the first failed write; the test after close reports it, as it does a file that could
  // not be opened.
  for (std::int32_t i = 0; file && i < object->count; ++i) {
    file << detail::FsSlotGet(FsArrOps::At(*object, i)) << "\r\n";
  }
  file.close();
  if (!file) Fail("FsArr", "SaveLines", kErrFileOperation);
}

void FsArrListFiles(ContainerHandle array, const std::string& folder, std::string_view pattern) {
  ListFolder(array, folder, pattern, false, "ListFiles");
}

void FsArrListPaths(ContainerHandle array, const std::string& folder, std::string_view pattern) {
  ListFolder(array, folder, pattern, true, "ListPaths");
}

// Sorts the texts and applies each exchange to an integer array. With keys "b", "a" and an empty
// companion, the companion starts as 1, 2 and ends as 2, 1, the former positions of "a" and "b".
void FsArrSortIndex(ContainerHandle array, ContainerHandle companion) {
  FsArr* keys = FsArrOps::Resolve(array, "SortIndex");
  if (keys == nullptr) return;
  QdArr* positions = QdArrObject(companion);
  if (positions == nullptr) {
    Fail("FsArr", "SortIndex", kErrInvalidHandle);
    return;
  }
  // A companion of equal length keeps its values, which are then carried along as they are; clear
  // it first to obtain positions.
  if (positions->count != keys->count) {
    if (!positions->SetCount(keys->count)) {
      Fail("FsArr", "SortIndex", kErrOutOfMemory);
      return;
    }
    for (std::int32_t i = 0; i < positions->count; ++i) QdArrOps::At(*positions, i) = i + 1;
  }
  // Tested after the filling, so a single key still gets its position 1.
  if (keys->count < 2) return;
  QuickSort(*keys, 0, keys->count - 1, [&](std::int32_t i, std::int32_t j) {
    std::swap(QdArrOps::At(*positions, i), QdArrOps::At(*positions, j));
  });
}

}  // namespace velmaris
