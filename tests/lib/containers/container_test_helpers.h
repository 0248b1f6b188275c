#pragma once
// Small helpers shared by the container tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "lib/containers/linked_lists.h"
#include "lib/containers/typed_arrays.h"

namespace velmaris::testing_support {

/// Little-endian int32 values one after another, as the byte images write them.
inline std::string Int32Image(std::initializer_list<std::int32_t> values) {
  std::string out;
  for (std::int32_t v : values) detail::AppendInt32(out, v);
  return out;
}

inline std::vector<std::int64_t> QdItems(ContainerHandle array) {
  std::vector<std::int64_t> items;
  for (std::int32_t i = 0; i < QdArrCount(array); ++i) items.push_back(QdArrGet(array, i));
  return items;
}

inline std::vector<std::string> FsItems(ContainerHandle array) {
  std::vector<std::string> items;
  for (std::int32_t i = 0; i < FsArrCount(array); ++i) items.push_back(FsArrGet(array, i));
  return items;
}

}  // namespace velmaris::testing_support
