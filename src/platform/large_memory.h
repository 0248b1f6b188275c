#pragma once
// Memory for large tables: whole pages straight from the kernel, in huge pages where it offers them, so that
// filling a table of many megabytes costs a few page faults instead of one per 4 KiB.

#include <cstddef>

namespace velmaris {

/// `bytes` of zeroed, page-aligned memory; nullptr when the kernel refuses it. Blocks of 2 MiB or more are
/// aligned to 2 MiB and asked to be backed by huge pages.
void* AllocateLargeBlock(std::size_t bytes);
/// Gives back a block of AllocateLargeBlock with the size it was asked for.
void FreeLargeBlock(void* block, std::size_t bytes);
/// Readies `bytes` from `start` (memory of any origin, a heap block too) that are about to be written in full:
/// the whole 2 MiB pages inside the range are asked to be huge pages and, when the range is not in memory yet
/// (its last page has never been touched), its pages are mapped in one call instead of one fault at a time.
/// Only advice: the memory works the same whatever the kernel makes of it.
void PrepareForFilling(void* start, std::size_t bytes);

}  // namespace velmaris
