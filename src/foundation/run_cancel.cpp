/*
 * Holds one atomic integer for the whole process, so threads can set and poll it without a lock.
 */
#include "foundation/run_cancel.h"

#include <atomic>

namespace velmaris {
namespace {

std::atomic<int>& Flag() {
  static std::atomic<int> flag{0};
  return flag;
}

}  // namespace

int RunCancelRequested() { return Flag().load(); }

void SetRunCancelRequested(int value) { Flag().store(value); }

bool CancelRequested() { return RunCancelRequested() != 0; }

}  // namespace velmaris
