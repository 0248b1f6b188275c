/*
 * Tells the time through one replaceable clock. The free functions go through CurrentClock, which
 * picks the installed clock or falls back to the system one, so a single UseClock call changes
 * them all.
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cstdio>

namespace velmaris {
namespace {

class SystemClock final : public Clock {
 public:
  LocalDateTime LocalNow() const override {
    // One reading supplies both the seconds and the milliseconds, so they belong to the same
    // instant.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm parts {};
    time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &parts);
    LocalDateTime local;
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 become January 2025.
    local.year = parts.tm_year + 1900;
    local.month = parts.tm_mon + 1;
    local.day = parts.tm_mday;
    local.hour = parts.tm_hour;
    local.minute = parts.tm_min;
    local.second = parts.tm_sec;
    local.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    local.weekday = parts.tm_wday;
    return local;
  }

  std::int64_t UnixSeconds() const override {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec);
  }

  std::uint64_t MonotonicMilliseconds() const override {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec / 1000000);
  }
};

const SystemClock kSystemClock;
// Null means kSystemClock is in use.
std::atomic<const Clock*> g_clock{nullptr};

}  // namespace

const Clock& CurrentClock() {
  const Clock* clock = g_clock.load();
  return clock ? *clock : kSystemClock;
}

void UseClock(const Clock* clock) { g_clock.store(clock); }

LocalDateTime LocalNow() { return CurrentClock().LocalNow(); }
std::int64_t UnixSeconds() { return CurrentClock().UnixSeconds(); }
std::uint64_t MonotonicMilliseconds() { return CurrentClock().MonotonicMilliseconds(); }
std::string LocalStampText() {
  const LocalDateTime now = LocalNow();
  char text[48];
  std::snprintf(text, sizeof(text), "%02d-%02d-%04d %02d:%02d:%02d", now.month, now.day, now.year, now.hour,
                now.minute, now.second);
  return text;
}

// Wraps to 0 after 4294967296 ms, about 49.7 days; an unsigned 32-bit subtraction still gives the
// right span across one wrap.
std::uint32_t TickCount32() { return static_cast<std::uint32_t>(MonotonicMilliseconds()); }

}  // namespace velmaris
