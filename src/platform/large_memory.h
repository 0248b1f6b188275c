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

}  // namespace velmaris
