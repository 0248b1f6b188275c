#pragma once
// The one lock every rewrite of the stub registry holds from its read to its last write: an flock on
// 31_StubRegistry/.lock, so that two Velmaris processes never rewrite the registry over each other.

#include <chrono>
#include <memory>
#include <string>

namespace velmaris {

class FileLock;

/// "Stub registry is in use by another Velmaris process."
inline constexpr char kStubRegistryBusyMessage[] = "Stub registry is in use by another Velmaris process.";

/// Holds the registry lock for its lifetime; waits up to 30 s for another holder. Nested locks of one thread
/// do not wait. Without an open project or a registry folder there is nothing to keep out and it counts as held.
class StubRegistryLock {
 public:
  StubRegistryLock();
  ~StubRegistryLock();
  StubRegistryLock(const StubRegistryLock&) = delete;
  StubRegistryLock& operator=(const StubRegistryLock&) = delete;

  bool held() const { return held_; }
  /// Why the lock is not held: kStubRegistryBusyMessage while another process holds it, else a message naming
  /// the lock file that cannot be used.
  std::string refusal() const;

 private:
  std::unique_ptr<FileLock> lock_;
  bool held_ = false;
};

/// The lock file 31_StubRegistry/.lock of the open project; empty without one.
std::string StubRegistryLockPath();

namespace detail {
/// How long a registry lock waits for another holder (30 s unless a test shortens it).
void SetStubRegistryLockWait(std::chrono::milliseconds wait);
}  // namespace detail

}  // namespace velmaris
