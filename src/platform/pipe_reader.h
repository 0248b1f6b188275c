#pragma once
// Reading only what already waits on a pipe, for callers that poll a child's output from a timer and must never
// block on it.

#include <cstddef>

namespace velmaris {

/// Reads and drops at most `max` bytes that already wait on the pipe `fd`, without blocking. Returns how many were
/// read: 0 when nothing waits, the pipe is at its end, or `fd` is -1.
std::size_t DiscardWaitingBytes(int fd, std::size_t max);

}  // namespace velmaris
