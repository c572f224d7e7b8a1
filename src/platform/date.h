// Calendar arithmetic on day numbers (days since 30 December 1899).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/variant.h"

namespace quovera::platform {

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
};

// Day number of a calendar day: MakeDate(2024, 1, 1) is 45292.
Date MakeDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Calendar parts of a day number; the time is rounded to the nearest second.
DateParts Parts(Date date);
int Year(Date date);
int Month(Date date);
int Day(Date date);

// The day without its time of day.
Date DateOnly(Date date);

// The same day and time `years` years earlier (negative: later). 29 February
// in a year without it becomes 28 February.
Date MoveYearsBack(Date date, int years);

// Days added, fraction allowed.
inline Date AddDays(Date date, double days) { return Date{date.serial + days}; }

// ISO text: "2024-01-02", "2024-01-02 10:30", "2024-01-02 10:30:15" or with
// "T" between date and time. nullopt when the text is no such date or names a
// day that does not exist.
std::optional<Date> ParseIsoDate(std::string_view text);

// "YYYY-MM-DD", followed by " HH:MM:SS" when the date carries a time.
std::string FormatIsoDate(Date date);

}  // namespace quovera::platform
