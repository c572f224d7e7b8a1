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

// Which of day and month a date written in numbers names first. A date
// whose first number has four digits is year, month, day whatever the order.
enum class DateOrder { kDayMonth, kMonthDay };

// The order of the user's locale (LC_ALL, LC_TIME or LANG, the first one
// set): month first where its date format names the month before the day,
// as the C locale does.
DateOrder UserDateOrder();
DateOrder DateOrderOfLocale(const char* locale_name);

// The number 1 to 12 of a month name or its common abbreviation in English,
// German, French, Spanish, Italian, Dutch or Portuguese, in any case, with or
// without a final "." ('Dec', 'Dez.', 'déc', 'mars', 'Mrz', 'ott');
// nullopt for any other word, for abbreviations shorter than three letters
// and for ones that two months share.
std::optional<int> MonthOfName(std::string_view word);

// A date as a page or a person writes it, read for certain or not at all:
// the day, month and year as three numbers ('23.12.2024', '12/23/24',
// '2024-12-23', day and month in `order` unless the year comes first) or as
// a day, a month name and a year ('23 Dec 2024', '23-Dec-2024',
// 'Dec 23, 2024', '23. Dez. 2024'), with or without a time of day
// ('16:00', '4:00 PM', '17:35:10'). Years have four digits or two (00-29
// this century, 30-99 the last). Other words (weekdays, "as of", time zones)
// are passed over. nullopt for no date, a day that does not exist, a part
// too many (a number more than a date and a time hold, two month names) or
// a time out of range.
std::optional<Date> ReadDateText(std::string_view text, DateOrder order);

// The order a sample settles: a first number above 12 names the day, a
// second one above 12 the month before it, numbers joined by points
// ('04.06.2020') are day first; nullopt when the sample leaves it open
// ('01/02/2025', a month name, the year first) or is no date.
std::optional<DateOrder> DateOrderOfSample(std::string_view sample);

// The day in the short date format of a locale: its own order and
// separators with four-digit years ("12/31/2024" in the C locale and in
// en_US, "31/12/2024" in en_GB, "31.12.2024" in de_DE). A locale that is not
// installed writes the day as its date order says, with "/".
std::string FormatShortDate(Date date, const char* locale_name);
// The same in the user's locale (LC_ALL, LC_TIME or LANG, the first one set).
std::string FormatShortDate(Date date);

// "YYYY-MM-DD", followed by " HH:MM:SS" when the date carries a time.
std::string FormatIsoDate(Date date);

}  // namespace quovera::platform
