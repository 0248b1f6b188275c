#pragma once
// The lock of the containers' process-wide pools and handle table. Their critical sections are a few pointer
// moves and the lock is nearly always free, so taking it is one atomic exchange instead of a system mutex call
// (a parsed document takes it several times per value); a thread that finds it held yields until it is free.

#include <atomic>
#include <thread>

namespace velmaris::detail {

class SpinLock {
 public:
  void lock() noexcept {
    while (held_.exchange(true, std::memory_order_acquire)) {
      while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() noexcept { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

}  // namespace velmaris::detail
