#pragma once
// Wall clock, local time and the monotonic tick, behind a replaceable clock so tests can fix the time.

#include <cstdint>
#include <string>

namespace velmaris {

struct LocalDateTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 0;  // 0 = Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  /// Local date and time (localtime_r of the wall clock).
  virtual LocalDateTime LocalNow() const = 0;
  /// Seconds since the Unix epoch.
  virtual std::int64_t UnixSeconds() const = 0;
  /// Milliseconds of CLOCK_MONOTONIC; only differences mean anything.
  virtual std::uint64_t MonotonicMilliseconds() const = 0;
};

/// The clock in use: the system clock unless a test installed another.
const Clock& CurrentClock();

/// Installs `clock` for the whole process (tests only); nullptr restores the system clock. The caller keeps
/// ownership and must restore before the clock is destroyed.
void UseClock(const Clock* clock);

LocalDateTime LocalNow();
std::int64_t UnixSeconds();
std::uint64_t MonotonicMilliseconds();

/// The local date and time as logs and error lines show it: "MM-DD-YYYY HH:MM:SS".
std::string LocalStampText();

/// The monotonic milliseconds cut to 32 bits, where a tick count is printed or stored.
std::uint32_t TickCount32();

}  // namespace velmaris
