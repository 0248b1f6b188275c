#pragma once
// Runs one piece of work in several forked processes that start at the same moment, as concurrent starts of the
// program would: each child waits on a shared pipe until all are forked, runs the work and ends with its result.

#include <functional>

namespace velmaris {

/// Forks `count` children, releases them together and waits for all. `work(index)` runs in child `index`
/// (0 to count-1); its result is the child's exit code. True when every child ended with 0.
bool RunInConcurrentChildren(int count, const std::function<int(int index)>& work);

}  // namespace velmaris
