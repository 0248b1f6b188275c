#pragma once
// The local model-server client's one-thread-at-a-time guards: a byte set by an atomic exchange, waited for by
// yielding, cleared when the guarded operation returns.

#include <atomic>
#include <thread>

namespace velmaris::detail {

struct LmsGuardByte {
  std::atomic<bool> busy{false};
};

/// Admits one thread at a time into the scope that holds it.
class LmsGuardScope {
 public:
  explicit LmsGuardScope(LmsGuardByte& guard) : guard_(guard) {
    while (guard_.busy.exchange(true)) std::this_thread::yield();
  }
  ~LmsGuardScope() { guard_.busy.store(false); }
  LmsGuardScope(const LmsGuardScope&) = delete;
  LmsGuardScope& operator=(const LmsGuardScope&) = delete;

 private:
  LmsGuardByte& guard_;
};

}  // namespace velmaris::detail
