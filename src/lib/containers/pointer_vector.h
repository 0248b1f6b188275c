#pragma once
// LnVec: a growable vector of 32-bit values behind a container handle. It never interprets or frees what its
// values stand for.

#include <cstdint>
#include <vector>

#include "lib/containers/container_handles.h"

namespace velmaris {

class LnVec : public detail::ContainerObject {
 public:
  static constexpr ContainerTag kTag = ContainerTag::LnVec;
  std::int32_t count = 0;
  std::vector<std::int32_t> items;  // items.size() is the capacity
};

inline LnVec* LnVecObject(ContainerHandle vector) { return detail::Lookup<LnVec>(vector); }

ContainerHandle LnVecNew();
ContainerHandle LnVecFree(ContainerHandle vector);
std::int32_t LnVecValid(ContainerHandle vector);
void LnVecClear(ContainerHandle vector);
std::int32_t LnVecCount(ContainerHandle vector);
std::int32_t LnVecCapacity(ContainerHandle vector);
std::int32_t LnVecReserve(ContainerHandle vector, std::int32_t n);
void LnVecAdd(ContainerHandle vector, std::int32_t value);
void LnVecSet(ContainerHandle vector, std::int32_t index, std::int32_t value);
std::int32_t LnVecGet(ContainerHandle vector, std::int32_t index);
void LnVecIns(ContainerHandle vector, std::int32_t index, std::int32_t value);
std::int32_t LnVecDel(ContainerHandle vector, std::int32_t index);
std::int32_t LnVecFind(ContainerHandle vector, std::int32_t value);

}  // namespace velmaris
