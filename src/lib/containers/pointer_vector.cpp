/*
 * Implements a growable array of 32-bit values reached through a handle. A handle that does not
 * resolve raises no error here: reads answer 0 (-1 from the search) and changes do nothing. Slots
 * 0 to count - 1 hold values and the rest of items is spare room. Adding and inserting go through
 * Grow before they write, so count stays within items.size().
 */
#include "lib/containers/pointer_vector.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

namespace velmaris {
namespace {

// Doubles from the present size, or from 8, until n fits: 8 slots and n = 20 give 32. The larger
// vector is filled aside and swapped in last, so a failed allocation answers false and leaves the
// old values intact.
bool Grow(LnVec& vector, std::int32_t n) {
  if (static_cast<std::int32_t>(vector.items.size()) >= n) return true;
  // Counted in 64 bits, since doubling beyond 2^30 would overflow a 32-bit integer before the cap
  // below applies.
  std::int64_t capacity = vector.items.empty() ? 8 : static_cast<std::int64_t>(vector.items.size());
  while (capacity < n) capacity *= 2;
  capacity = std::min<std::int64_t>(capacity, std::numeric_limits<std::int32_t>::max());
  try {
    std::vector<std::int32_t> grown;
    grown.reserve(static_cast<std::size_t>(capacity));
    grown.assign(vector.items.begin(), vector.items.end());
    grown.resize(static_cast<std::size_t>(capacity), 0);
    vector.items.swap(grown);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace

ContainerHandle LnVecNew() {
  try {
    return detail::Register(std::make_unique<LnVec>());
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

ContainerHandle LnVecFree(ContainerHandle vector) {
  if (vector == 0) return 0;
  // Answers 0 once the vector is gone, so a caller can store the result over its handle; getting
  // the same handle back means nothing was freed.
  return detail::Destroy<LnVec>(vector) ? 0 : vector;
}

std::int32_t LnVecValid(ContainerHandle vector) {
  return LnVecObject(vector) != nullptr ? static_cast<std::int32_t>(LnVec::kTag) : 0;
}

void LnVecClear(ContainerHandle vector) {
  if (LnVec* object = LnVecObject(vector)) {
    object->count = 0;
    // Swapping with an empty vector gives the memory back, so the capacity drops to 0 as well.
    std::vector<std::int32_t>().swap(object->items);
  }
}

std::int32_t LnVecCount(ContainerHandle vector) {
  const LnVec* object = LnVecObject(vector);
  return object == nullptr ? 0 : object->count;
}

std::int32_t LnVecCapacity(ContainerHandle vector) {
  const LnVec* object = LnVecObject(vector);
  return object == nullptr ? 0 : static_cast<std::int32_t>(object->items.size());
}

std::int32_t LnVecReserve(ContainerHandle vector, std::int32_t n) {
  LnVec* object = LnVecObject(vector);
  return (object != nullptr && Grow(*object, n)) ? 1 : 0;
}

void LnVecAdd(ContainerHandle vector, std::int32_t value) {
  LnVec* object = LnVecObject(vector);
  if (object == nullptr || object->count == std::numeric_limits<std::int32_t>::max()) return;
  if (!Grow(*object, object->count + 1)) return;
  object->items[static_cast<std::size_t>(object->count++)] = value;
}

void LnVecSet(ContainerHandle vector, std::int32_t index, std::int32_t value) {
  LnVec* object = LnVecObject(vector);
  if (object == nullptr || index < 0 || index >= object->count) return;
  object->items[static_cast<std::size_t>(index)] = value;
}

std::int32_t LnVecGet(ContainerHandle vector, std::int32_t index) {
  const LnVec* object = LnVecObject(vector);
  if (object == nullptr || index < 0 || index >= object->count) return 0;
  return object->items[static_cast<std::size_t>(index)];
}

void LnVecIns(ContainerHandle vector, std::int32_t index, std::int32_t value) {
  LnVec* object = LnVecObject(vector);
  // An index equal to count is allowed and appends.
  if (object == nullptr || index < 0 || index > object->count ||
      object->count == std::numeric_limits<std::int32_t>::max()) {
    return;
  }
  if (!Grow(*object, object->count + 1)) return;
  auto first = object->items.begin() + index;
  // Works from the back because source and target overlap; a forward move would overwrite values
  // not yet moved.
  std::move_backward(first, object->items.begin() + object->count, object->items.begin() + object->count + 1);
  *first = value;
  ++object->count;
}

std::int32_t LnVecDel(ContainerHandle vector, std::int32_t index) {
  LnVec* object = LnVecObject(vector);
  if (object == nullptr || index < 0 || index >= object->count) return 0;
  const std::int32_t value = object->items[static_cast<std::size_t>(index)];
  std::move(object->items.begin() + index + 1, object->items.begin() + object->count, object->items.begin() + index);
  --object->count;
  return value;
}

std::int32_t LnVecFind(ContainerHandle vector, std::int32_t value) {
  const LnVec* object = LnVecObject(vector);
  if (object == nullptr) return -1;
  // Ends at count instead of items.end(); otherwise a search for 0 would find the zeros in the
  // spare slots.
  const auto end = object->items.begin() + object->count;
  const auto found = std::find(object->items.begin(), end, value);
  return found == end ? -1 : static_cast<std::int32_t>(found - object->items.begin());
}

}  // namespace velmaris
