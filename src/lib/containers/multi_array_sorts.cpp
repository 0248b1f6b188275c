/*
 * Sorts one typed array by its keys while a second array, the companion, goes through the same
 * exchanges, so that elements at equal indexes stay together. The public SortWith and SortPair
 * functions check type tags and go through Dispatch to a routine for the exact pair of types,
 * which can also be called directly. Each such routine runs the SortWith template: resolve both
 * handles, bring the companion to size, then sort. TypArrSwap is separate and exchanges two
 * elements of one array.
 */
#include "lib/containers/multi_array_sorts.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/containers/typed_arrays.h"

namespace velmaris {
namespace {

// Says what happens when the sizes differ. The first way sets the companion to the key count and
// overwrites it with positions 1 to n; the second just grows a shorter one and leaves a longer one
// alone.
enum class Companion { FilledWithPositions, Lengthened };

// Positions count from 1. Index 0 is stored as the number 1, or in a text array as " 1" with a
// leading space.
template <class Array>
void StorePosition(Array& array, std::int32_t index) {
  auto& slot = array.slots[static_cast<std::size_t>(index)];
  if constexpr (std::is_same_v<Array, FsArr>) {
    std::string text(" ");
    text += std::to_string(index + 1);
    detail::FsSlotPut(slot, text);
  } else {
    slot = static_cast<std::remove_reference_t<decltype(slot)>>(index + 1);
  }
}

/// Brings the companion to n elements as the combination asks; false when it could not be resized.
template <class Comp>
bool PrepareCompanion(Comp& companion, std::int32_t n, Companion how) {
  if (how == Companion::FilledWithPositions) {
    // A companion of matching size is taken as the caller's data and carried along. Otherwise it
    // ends up telling where each key came from: keys 30, 10, 20 sort to 10, 20, 30 and the
    // companion reads 2, 3, 1.
    if (companion.count == n) return true;
    if (!companion.SetCount(n)) return false;
    for (std::int32_t i = 0; i < n; ++i) StorePosition(companion, i);
    return true;
  }
  return companion.count >= n || companion.SetCount(n);
}

/// Iterative quicksort on a stack of index ranges; the pivot is the middle key; every key exchange is applied to
/// the companion where both indexes fall inside its count.
template <class Key, class Comp>
void SortKeysCarrying(Key& keys, Comp& companion) {
  // With text keys the two scans also stop once the indexes have crossed; for other keys just the
  // ends of the range bound them.
  constexpr bool kTextKeys = std::is_same_v<Key, FsArr>;
  auto key = [&](std::int32_t i) -> auto& { return keys.slots[static_cast<std::size_t>(i)]; };
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
  ranges.emplace_back(0, keys.count - 1);
  while (!ranges.empty()) {
    // Copied out by value, since the next line removes the entry from the stack.
    const auto [lo, hi] = ranges.back();
    ranges.pop_back();
    // The pivot is a copy because the exchanges below may move the slot it came from. The midpoint
    // is formed from the difference so that the sum of two large indexes cannot overflow: 1 and 4
    // give 2.
    const auto pivot = key(lo + (hi - lo) / 2);
    std::int32_t i = lo;
    std::int32_t j = hi;
    while (i <= j) {
      while (i < hi && (!kTextKeys || i <= j) && detail::CompareElements(keys, key(i), pivot) < 0) ++i;
      while (j > lo && (!kTextKeys || j >= i) && detail::CompareElements(keys, key(j), pivot) > 0) --j;
      // Keys equal to the pivot are exchanged too, which moves both indexes on and lets the loop
      // end. Equal keys can therefore change their order, so the sort is not stable.
      if (i <= j) {
        std::swap(key(i), key(j));
        if (i < companion.count && j < companion.count) {
          std::swap(companion.slots[static_cast<std::size_t>(i)], companion.slots[static_cast<std::size_t>(j)]);
        }
        ++i;
        --j;
      }
    }
    // After the split, the keys from `lo` to `j` belong before those from `i` to `hi`. Parts of
    // one element are not pushed, which is how the stack runs empty.
    if (lo < j) ranges.emplace_back(lo, j);
    if (i < hi) ranges.emplace_back(i, hi);
  }
}

template <class Key, class Comp>
void SortWith(ContainerHandle key_handle, ContainerHandle companion_handle, const char* procedure, Companion how) {
  constexpr bool kWideKeys = std::is_same_v<Key, QdArr>;
  // Unresolved handles raise an error for QdArr keys and for FsArr keys with a QdArr companion;
  // the other pairs return silently.
  constexpr bool kReportsInvalid = kWideKeys || (std::is_same_v<Key, FsArr> && std::is_same_v<Comp, QdArr>);
  Key* keys = detail::Lookup<Key>(key_handle);
  Comp* companion = detail::Lookup<Comp>(companion_handle);
  if (keys == nullptr || companion == nullptr) {
    if (kReportsInvalid) RaiseLibError(procedure, kErrInvalidHandle);
    return;
  }
  const std::int32_t n = keys->count;
  // With fewer than two keys the companion is left as it is, neither resized nor filled.
  if (n < 2) return;
  if (!PrepareCompanion(*companion, n, how)) {
    RaiseLibError(procedure, kErrOutOfMemory);
    // QdArr keys stay unsorted after a failed resize. Other keys are still sorted, and the index
    // test in SortKeysCarrying keeps exchanges within the companion's real count.
    if (kWideKeys) return;
  }
  SortKeysCarrying(*keys, *companion);
}

std::uint32_t TagOf(ContainerHandle handle) { return detail::HandleTable::Instance().TagOf(handle); }

constexpr std::uint32_t Tag(ContainerTag tag) { return static_cast<std::uint32_t>(tag); }

// Relies on TypArrSwap having matched the tag to `Array` and refused positions below 1; the upper
// bound is tested here, where the count is known. Positions 1 and 3 exchange slots 0 and 2.
template <class Array>
void SwapPositions(ContainerHandle handle, std::int32_t position1, std::int32_t position2) {
  Array* array = detail::Lookup<Array>(handle);
  if (position1 > array->count || position2 > array->count) {
    RaiseLibError("TypArrSwap", kErrOutOfRange);
    return;
  }
  std::swap(array->slots[static_cast<std::size_t>(position1 - 1)], array->slots[static_cast<std::size_t>(position2 - 1)]);
}

}  // namespace

void QdArrSortWithQd(ContainerHandle k, ContainerHandle c) {
  SortWith<QdArr, QdArr>(k, c, "QdArrSortWithQd", Companion::FilledWithPositions);
}
void QdArrSortWithEx(ContainerHandle k, ContainerHandle c) {
  SortWith<QdArr, ExArr>(k, c, "QdArrSortWithEx", Companion::FilledWithPositions);
}
void QdArrSortWithFs(ContainerHandle k, ContainerHandle c) {
  SortWith<QdArr, FsArr>(k, c, "QdArrSortWithFs", Companion::FilledWithPositions);
}
void ExArrSortWithEx(ContainerHandle k, ContainerHandle c) {
  SortWith<ExArr, ExArr>(k, c, "ExArrSortWithEx", Companion::FilledWithPositions);
}
void ExArrSortWithQd(ContainerHandle k, ContainerHandle c) {
  SortWith<ExArr, QdArr>(k, c, "ExArrSortWithQd", Companion::FilledWithPositions);
}
void ExArrSortWithFs(ContainerHandle k, ContainerHandle c) {
  SortWith<ExArr, FsArr>(k, c, "ExArrSortWithFs", Companion::FilledWithPositions);
}
void FsArrSortWithFs(ContainerHandle k, ContainerHandle c) {
  SortWith<FsArr, FsArr>(k, c, "FsArrSortWithFs", Companion::FilledWithPositions);
}
void FsArrSortWithQd(ContainerHandle k, ContainerHandle c) {
  SortWith<FsArr, QdArr>(k, c, "FsArrSortWithQd", Companion::FilledWithPositions);
}
void FsArrSortWithEx(ContainerHandle k, ContainerHandle c) {
  SortWith<FsArr, ExArr>(k, c, "FsArrSortWithEx", Companion::FilledWithPositions);
}
// The two pair routines differ from their SortWith namesakes just in how the companion is sized,
// so a longer companion keeps its tail.
void QdArrSortPairQd(ContainerHandle k, ContainerHandle c) {
  SortWith<QdArr, QdArr>(k, c, "QdArrSortPairQd", Companion::Lengthened);
}
void QdArrSortPairFs(ContainerHandle k, ContainerHandle c) {
  SortWith<QdArr, FsArr>(k, c, "QdArrSortPairFs", Companion::Lengthened);
}

namespace {

using SortRoutine = void (*)(ContainerHandle, ContainerHandle);

// A null routine marks a companion type the caller does not support. That gives kErrBadArgument,
// as an unknown companion tag does, while wrong keys or a zero companion give kErrInvalidHandle.
void Dispatch(ContainerHandle keys, ContainerHandle companion, ContainerTag key_tag, const char* procedure,
              SortRoutine with_qd, SortRoutine with_ex, SortRoutine with_fs) {
  if (TagOf(keys) != Tag(key_tag) || companion == 0) {
    RaiseLibError(procedure, kErrInvalidHandle);
    return;
  }
  const std::uint32_t tag = TagOf(companion);
  if (tag == Tag(ContainerTag::QdArr) && with_qd != nullptr) {
    with_qd(keys, companion);
  } else if (tag == Tag(ContainerTag::ExArr) && with_ex != nullptr) {
    with_ex(keys, companion);
  } else if (tag == Tag(ContainerTag::FsArr) && with_fs != nullptr) {
    with_fs(keys, companion);
  } else {
    RaiseLibError(procedure, kErrBadArgument);
  }
}

}  // namespace

void QdArrSortWith(ContainerHandle keys, ContainerHandle companion) {
  Dispatch(keys, companion, ContainerTag::QdArr, "QdArrSortWith", QdArrSortWithQd, QdArrSortWithEx, QdArrSortWithFs);
}

void ExArrSortWith(ContainerHandle keys, ContainerHandle companion) {
  Dispatch(keys, companion, ContainerTag::ExArr, "ExArrSortWith", ExArrSortWithQd, ExArrSortWithEx, ExArrSortWithFs);
}

void FsArrSortWith(ContainerHandle keys, ContainerHandle companion) {
  Dispatch(keys, companion, ContainerTag::FsArr, "FsArrSortWith", FsArrSortWithQd, FsArrSortWithEx, FsArrSortWithFs);
}

void QdArrSortPair(ContainerHandle keys, ContainerHandle companion) {
  if (keys == 0 || companion == 0) {
    RaiseLibError("QdArrSortPair", kErrInvalidHandle);
    return;
  }
  // Tested ahead of Dispatch, which would report keys of another type as an invalid handle instead
  // of a bad argument.
  if (TagOf(keys) != Tag(ContainerTag::QdArr)) {
    RaiseLibError("QdArrSortPair", kErrBadArgument);
    return;
  }
  Dispatch(keys, companion, ContainerTag::QdArr, "QdArrSortPair", QdArrSortPairQd, nullptr, QdArrSortPairFs);
}

void TypArrSwap(ContainerHandle array, std::int32_t position1, std::int32_t position2) {
  if (array == 0) {
    RaiseLibError("TypArrSwap", kErrInvalidHandle);
    return;
  }
  if (position1 < 1 || position2 < 1) {
    RaiseLibError("TypArrSwap", kErrOutOfRange);
    return;
  }
  // Equal positions return before the type and the array's length are looked at, so 9 and 9 on an
  // array of three elements raises nothing.
  if (position1 == position2) return;
  const std::uint32_t tag = TagOf(array);
  if (tag == Tag(ContainerTag::QdArr)) {
    SwapPositions<QdArr>(array, position1, position2);
  } else if (tag == Tag(ContainerTag::ExArr)) {
    SwapPositions<ExArr>(array, position1, position2);
  } else if (tag == Tag(ContainerTag::FsArr)) {
    SwapPositions<FsArr>(array, position1, position2);
  } else {
    RaiseLibError("TypArrSwap", kErrBadArgument);
  }
}

}  // namespace velmaris
