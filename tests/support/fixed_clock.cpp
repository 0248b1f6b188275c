/*
 * Installs the clock only after its local time is filled in; destruction calls UseClock(nullptr)
 * rather than restoring an earlier clock.
 */
#include "support/fixed_clock.h"

namespace velmaris {

FixedClock::FixedClock(int year, int month, int day, int hour, int minute, int second) {
  local_.year = year;
  local_.month = month;
  local_.day = day;
  local_.hour = hour;
  local_.minute = minute;
  local_.second = second;
  UseClock(this);
}

FixedClock::~FixedClock() { UseClock(nullptr); }

}  // namespace velmaris
