// Whether six numbers from a log are an instant that happened. Damaged records give month 154
// or hour 71; a table, a capture file or a WiGLE row must not carry such a time.
#pragma once

namespace orvane {

// Years of the receivers' era: satellite time starts in 1980, and the receivers' own clocks
// count two-digit years from 2000.
inline constexpr int kFirstLogYear = 1980;
inline constexpr int kLastLogYear = 2099;

constexpr bool IsRealInstant(int year, int month, int day, int hour, int minute, int second) {
  if (year < kFirstLogYear || year > kLastLogYear || month < 1 || month > 12 || day < 1)
    return false;
  constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = month == 2 && !leap ? 28 : kDays[month - 1];
  // Second 60 is a leap second, which receivers report as such.
  return day <= days && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 &&
         second <= 60;
}

}  // namespace orvane
