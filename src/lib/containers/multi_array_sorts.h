#pragma once
// Sorts of one typed array (the keys) that apply every exchange to a second typed array (the companion), so that
// records split over parallel arrays stay aligned; and the exchange of two elements by 1-based positions.

#include <cstdint>

#include "lib/containers/container_handles.h"

namespace velmaris {

// Companion filled with positions (1, 2, ... or " 1", " 2", ...) when its count differs from the keys'.
void QdArrSortWithQd(ContainerHandle keys, ContainerHandle companion);
void QdArrSortWithEx(ContainerHandle keys, ContainerHandle companion);
void QdArrSortWithFs(ContainerHandle keys, ContainerHandle companion);
void ExArrSortWithEx(ContainerHandle keys, ContainerHandle companion);
void ExArrSortWithQd(ContainerHandle keys, ContainerHandle companion);
void ExArrSortWithFs(ContainerHandle keys, ContainerHandle companion);
void FsArrSortWithFs(ContainerHandle keys, ContainerHandle companion);
void FsArrSortWithQd(ContainerHandle keys, ContainerHandle companion);
void FsArrSortWithEx(ContainerHandle keys, ContainerHandle companion);
// Companion only lengthened (zeros or empty texts) when shorter; its values are carried unchanged.
void QdArrSortPairQd(ContainerHandle keys, ContainerHandle companion);
void QdArrSortPairFs(ContainerHandle keys, ContainerHandle companion);

/// Dispatchers: the companion's family selects the combination (151 for any other family).
void QdArrSortWith(ContainerHandle keys, ContainerHandle companion);
void ExArrSortWith(ContainerHandle keys, ContainerHandle companion);
void FsArrSortWith(ContainerHandle keys, ContainerHandle companion);
void QdArrSortPair(ContainerHandle keys, ContainerHandle companion);

/// Exchanges two elements of a QdArr, ExArr or FsArr by 1-based positions.
void TypArrSwap(ContainerHandle array, std::int32_t position1, std::int32_t position2);

}  // namespace velmaris
