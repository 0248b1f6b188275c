#pragma once
// A clock that shows a set local time and a monotonic counter the test moves by hand, installed for the lifetime of
// the object.

#include <cstdint>

#include "platform/clock.h"

namespace velmaris {

class FixedClock : public Clock {
 public:
  /// Installs itself showing the given local date and time.
  FixedClock(int year, int month, int day, int hour, int minute, int second);
  ~FixedClock() override;
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  LocalDateTime LocalNow() const override { return local_; }
  std::int64_t UnixSeconds() const override { return unix_seconds_; }
  std::uint64_t MonotonicMilliseconds() const override { return monotonic_ms_; }

  void SetLocal(const LocalDateTime& local) { local_ = local; }
  void SetUnixSeconds(std::int64_t seconds) { unix_seconds_ = seconds; }
  /// Moves the monotonic clock forward (the local time stays as set).
  void Advance(std::uint64_t milliseconds) { monotonic_ms_ += milliseconds; }

 private:
  LocalDateTime local_;
  std::int64_t unix_seconds_ = 1'700'000'000;
  std::uint64_t monotonic_ms_ = 1'000'000;
};

}  // namespace velmaris
