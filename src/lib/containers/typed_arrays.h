#pragma once
// Typed arrays behind container handles: `QdArr` (signed 64-bit integers), `ExArr` (80-bit extended floats, held
// as long double) and `FsArr` (texts in fixed 256-byte slots with compare modes). One operation set: indexed and
// 1-based positional access, sorting, binary search, sorted insertion, stack/queue/deque views, byte images and
// files. Failures return the neutral result, leave the array unchanged and go to the silent RaiseLibError hook.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/containers/container_handles.h"

namespace velmaris {

/// One `FsArr` slot: the text's bytes (at most 255), then zero bytes.
using FsSlot = std::array<char, 256>;

namespace detail {

template <class Element, ContainerTag Tag>
class TypedArray : public ContainerObject {
 public:
  static constexpr ContainerTag kTag = Tag;

  std::int32_t count = 0;
  std::vector<Element> slots;  // slots.size() is the capacity; slots from count on are zero
  // `FsArr` only: 0 bytewise, 1 ASCII case-insensitive, 2 through the 256-byte collation table.
  std::int32_t compare_mode = 0;
  std::vector<unsigned char> collation;

  std::int32_t Capacity() const { return static_cast<std::int32_t>(slots.size()); }
  /// Ensures capacity >= n by the growth rule (from max(capacity, 8), add half plus 2); false when refused.
  bool Reserve(std::int32_t n);
  /// n == 0 clears; otherwise grows to n elements (new ones zero) or shrinks keeping the capacity.
  bool SetCount(std::int32_t n);
  /// Frees the buffer: count and capacity 0 (compare mode and table stay).
  void Clear();
};

}  // namespace detail

using QdArr = detail::TypedArray<std::int64_t, ContainerTag::QdArr>;
using ExArr = detail::TypedArray<long double, ContainerTag::ExArr>;
using FsArr = detail::TypedArray<FsSlot, ContainerTag::FsArr>;

inline QdArr* QdArrObject(ContainerHandle array) { return detail::Lookup<QdArr>(array); }
inline ExArr* ExArrObject(ContainerHandle array) { return detail::Lookup<ExArr>(array); }
inline FsArr* FsArrObject(ContainerHandle array) { return detail::Lookup<FsArr>(array); }

// ---- QdArr ----
ContainerHandle QdArrNew();
ContainerHandle QdArrFree(ContainerHandle array);
std::int32_t QdArrValid(ContainerHandle array);
void QdArrClear(ContainerHandle array);
std::int32_t QdArrCount(ContainerHandle array);
std::int32_t QdArrCapacity(ContainerHandle array);
std::int32_t QdArrReserve(ContainerHandle array, std::int32_t n);
void QdArrAdd(ContainerHandle array, std::int64_t value);
void QdArrSet(ContainerHandle array, std::int32_t index, std::int64_t value);
std::int64_t QdArrGet(ContainerHandle array, std::int32_t index);
void QdArrIns(ContainerHandle array, std::int32_t index, std::int64_t value);
std::int64_t QdArrDel(ContainerHandle array, std::int32_t index);
std::int32_t QdArrFind(ContainerHandle array, std::int64_t value);
void QdArrSetCount(ContainerHandle array, std::int32_t n);
void QdArrSetPos(ContainerHandle array, std::int32_t position, std::int64_t value);
void QdArrDelPos(ContainerHandle array, std::int32_t position);
void QdArrInsPos(ContainerHandle array, std::int32_t position, std::int64_t value);
void QdArrReverse(ContainerHandle array);
void QdArrSort(ContainerHandle array);
void QdArrUnique(ContainerHandle array);
std::int32_t QdArrSearch(ContainerHandle array, std::int64_t value);
void QdArrAddSorted(ContainerHandle array, std::int64_t value);
ContainerHandle QdArrClone(ContainerHandle array);
std::string QdArrToBin(ContainerHandle array);
void QdArrFromBin(ContainerHandle array, std::string_view image);
void QdArrSaveFile(ContainerHandle array, const std::string& path);
void QdArrLoadFile(ContainerHandle array, const std::string& path);
void QdArrStkPush(ContainerHandle array, std::int64_t value);
void QdArrQuePush(ContainerHandle array, std::int64_t value);
void QdArrDeqPushBack(ContainerHandle array, std::int64_t value);
void QdArrDeqPushFront(ContainerHandle array, std::int64_t value);
std::int64_t QdArrStkPeek(ContainerHandle array);
std::int64_t QdArrDeqPeekBack(ContainerHandle array);
std::int64_t QdArrQuePeek(ContainerHandle array);
std::int64_t QdArrDeqPeekFront(ContainerHandle array);
std::int64_t QdArrStkPop(ContainerHandle array);
std::int64_t QdArrDeqPopBack(ContainerHandle array);
std::int64_t QdArrQuePop(ContainerHandle array);
std::int64_t QdArrDeqPopFront(ContainerHandle array);

// ---- ExArr ----
ContainerHandle ExArrNew();
ContainerHandle ExArrFree(ContainerHandle array);
std::int32_t ExArrValid(ContainerHandle array);
void ExArrClear(ContainerHandle array);
std::int32_t ExArrCount(ContainerHandle array);
std::int32_t ExArrCapacity(ContainerHandle array);
std::int32_t ExArrReserve(ContainerHandle array, std::int32_t n);
void ExArrAdd(ContainerHandle array, long double value);
void ExArrSet(ContainerHandle array, std::int32_t index, long double value);
long double ExArrGet(ContainerHandle array, std::int32_t index);
void ExArrIns(ContainerHandle array, std::int32_t index, long double value);
long double ExArrDel(ContainerHandle array, std::int32_t index);
std::int32_t ExArrFind(ContainerHandle array, long double value);
void ExArrSetCount(ContainerHandle array, std::int32_t n);
void ExArrSetPos(ContainerHandle array, std::int32_t position, long double value);
void ExArrDelPos(ContainerHandle array, std::int32_t position);
void ExArrInsPos(ContainerHandle array, std::int32_t position, long double value);
void ExArrReverse(ContainerHandle array);
void ExArrSort(ContainerHandle array);
void ExArrUnique(ContainerHandle array);
std::int32_t ExArrSearch(ContainerHandle array, long double value);
void ExArrAddSorted(ContainerHandle array, long double value);
ContainerHandle ExArrClone(ContainerHandle array);
std::string ExArrToBin(ContainerHandle array);
void ExArrFromBin(ContainerHandle array, std::string_view image);
void ExArrSaveFile(ContainerHandle array, const std::string& path);
void ExArrLoadFile(ContainerHandle array, const std::string& path);
void ExArrStkPush(ContainerHandle array, long double value);
void ExArrQuePush(ContainerHandle array, long double value);
void ExArrDeqPushBack(ContainerHandle array, long double value);
void ExArrDeqPushFront(ContainerHandle array, long double value);
long double ExArrStkPeek(ContainerHandle array);
long double ExArrDeqPeekBack(ContainerHandle array);
long double ExArrQuePeek(ContainerHandle array);
long double ExArrDeqPeekFront(ContainerHandle array);
long double ExArrStkPop(ContainerHandle array);
long double ExArrDeqPopBack(ContainerHandle array);
long double ExArrQuePop(ContainerHandle array);
long double ExArrDeqPopFront(ContainerHandle array);

// ---- FsArr ----
ContainerHandle FsArrNew();
ContainerHandle FsArrFree(ContainerHandle array);
std::int32_t FsArrValid(ContainerHandle array);
void FsArrClear(ContainerHandle array);
std::int32_t FsArrCount(ContainerHandle array);
std::int32_t FsArrCapacity(ContainerHandle array);
std::int32_t FsArrReserve(ContainerHandle array, std::int32_t n);
void FsArrAdd(ContainerHandle array, std::string_view value);
void FsArrSet(ContainerHandle array, std::int32_t index, std::string_view value);
std::string FsArrGet(ContainerHandle array, std::int32_t index);
void FsArrIns(ContainerHandle array, std::int32_t index, std::string_view value);
std::string FsArrDel(ContainerHandle array, std::int32_t index);
std::int32_t FsArrFind(ContainerHandle array, std::string_view value);
void FsArrSetCount(ContainerHandle array, std::int32_t n);
void FsArrSetPos(ContainerHandle array, std::int32_t position, std::string_view value);
void FsArrDelPos(ContainerHandle array, std::int32_t position);
void FsArrInsPos(ContainerHandle array, std::int32_t position, std::string_view value);
void FsArrReverse(ContainerHandle array);
void FsArrSort(ContainerHandle array);
void FsArrUnique(ContainerHandle array);
std::int32_t FsArrSearch(ContainerHandle array, std::string_view value);
void FsArrAddSorted(ContainerHandle array, std::string_view value);
ContainerHandle FsArrClone(ContainerHandle array);
std::string FsArrToBin(ContainerHandle array);
void FsArrFromBin(ContainerHandle array, std::string_view image);
void FsArrSaveFile(ContainerHandle array, const std::string& path);
void FsArrLoadFile(ContainerHandle array, const std::string& path);
void FsArrStkPush(ContainerHandle array, std::string_view value);
void FsArrQuePush(ContainerHandle array, std::string_view value);
void FsArrDeqPushBack(ContainerHandle array, std::string_view value);
void FsArrDeqPushFront(ContainerHandle array, std::string_view value);
std::string FsArrStkPeek(ContainerHandle array);
std::string FsArrDeqPeekBack(ContainerHandle array);
std::string FsArrQuePeek(ContainerHandle array);
std::string FsArrDeqPeekFront(ContainerHandle array);
std::string FsArrStkPop(ContainerHandle array);
std::string FsArrDeqPopBack(ContainerHandle array);
std::string FsArrQuePop(ContainerHandle array);
std::string FsArrDeqPopFront(ContainerHandle array);
// ---- FsArr only ----
void FsArrSetCompare(ContainerHandle array, std::int32_t no_case, std::string_view table);
std::string FsArrJoin(ContainerHandle array);
std::string FsArrJoinLines(ContainerHandle array);
void FsArrSplitLines(ContainerHandle array, std::string_view text);
void FsArrLoadLines(ContainerHandle array, const std::string& path);
void FsArrSaveLines(ContainerHandle array, const std::string& path);
void FsArrListFiles(ContainerHandle array, const std::string& folder, std::string_view pattern);
void FsArrListPaths(ContainerHandle array, const std::string& folder, std::string_view pattern);
void FsArrSortIndex(ContainerHandle array, ContainerHandle companion);

namespace detail {

/// Stores the first 255 bytes of the text into a zero-filled slot.
void FsSlotPut(FsSlot& slot, std::string_view text);
/// The bytes before the slot's first zero byte.
std::string FsSlotGet(const FsSlot& slot);
/// Compares at most 255 bytes under the mode (1 folds a-z, 2 maps through the table); ca - cb at the first
/// difference, 0 when both end together.
std::int32_t FsArrCompareText(const FsSlot& a, const FsSlot& b, std::int32_t mode,
                              const std::vector<unsigned char>& table);

inline std::int32_t CompareElements(const QdArr&, std::int64_t a, std::int64_t b) { return (a > b) - (a < b); }
/// Numeric order; a NaN orders after every number and equals only another NaN.
inline std::int32_t CompareElements(const ExArr&, long double a, long double b) {
  const bool a_nan = a != a;
  const bool b_nan = b != b;
  if (a_nan || b_nan) return static_cast<std::int32_t>(a_nan) - static_cast<std::int32_t>(b_nan);
  return (a > b) - (a < b);
}
inline std::int32_t CompareElements(const FsArr& array, const FsSlot& a, const FsSlot& b) {
  return FsArrCompareText(a, b, array.compare_mode, array.collation);
}

/// The 10-byte x87 image of an extended value, and back.
void ExtendedToBytes(long double value, char bytes[10]);
long double ExtendedFromBytes(const char bytes[10]);

/// Matches a file name against a wildcard pattern (* and ?), ASCII case-insensitively; "*.*" matches every name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace detail
}  // namespace velmaris
