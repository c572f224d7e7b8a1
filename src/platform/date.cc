#include "platform/date.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/text.h"

namespace quovera::platform {
namespace {

namespace chr = std::chrono;

constexpr std::int64_t kSecondsPerDay = 86400;
// Day numbers beyond this are no calendar day std::chrono can name (its
// years end at +-32767); such values raise the host's "Overflow".
constexpr double kMaxDayNumber = 10'000'000;
constexpr chr::sys_days kDayZero = chr::sys_days{chr::year{1899} / chr::December / 30};

// A day number split the way the host reads it: the whole day, counted from
// 30 December 1899, and the time of day as a fraction in [0, 1). For days
// before day zero the serial is negative but the fraction still runs forward
// from midnight: -1.25 is 29 December 1899, 06:00, not 28 December 18:00.
struct SplitDate {
  std::int64_t day = 0;
  double time = 0;
};

[[noreturn]] void ThrowOverflow() { throw DispatchError("Overflow"); }

SplitDate Split(Date date) {
  if (!std::isfinite(date.serial) || std::fabs(date.serial) > kMaxDayNumber) ThrowOverflow();
  const double whole = std::trunc(date.serial);
  return {static_cast<std::int64_t>(whole), std::fabs(date.serial - whole)};
}

Date Join(std::int64_t day, double time) {
  if (std::fabs(static_cast<double>(day)) > kMaxDayNumber) ThrowOverflow();
  const double whole = static_cast<double>(day);
  return Date{day >= 0 ? whole + time : whole - time};
}

// The day and the second of that day, the time rounded to the nearest second.
// A time that rounds up to midnight belongs to the next day.
struct DaySecond {
  std::int64_t day = 0;
  std::int64_t second = 0;
};

DaySecond RoundToSecond(Date date) {
  SplitDate split = Split(date);
  std::int64_t second = std::llround(split.time * kSecondsPerDay);
  if (second >= kSecondsPerDay) {
    ++split.day;
    second -= kSecondsPerDay;
  }
  return {split.day, second};
}

chr::year_month_day Calendar(std::int64_t day) {
  return chr::year_month_day{kDayZero + chr::days{day}};
}

std::int64_t DayOf(chr::sys_days day) { return (day - kDayZero).count(); }

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Reads exactly `width` digits at `pos`; -1 when they are not all digits.
int ReadDigits(std::string_view text, std::size_t pos, std::size_t width) {
  if (pos + width > text.size()) return -1;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

// Like the host's DateSerial and TimeSerial, parts out of range carry into
// the next larger unit: month 13 is January of the next year, day 0 the last
// day of the previous month, hour 24 midnight of the next day.
Date MakeDate(int year, int month, int day, int hour, int minute, int second) {
  const std::int64_t month_index = static_cast<std::int64_t>(year) * 12 + (month - 1);
  const std::int64_t full_year = FloorDiv(month_index, 12);
  const unsigned month_of_year = static_cast<unsigned>(month_index - full_year * 12) + 1;
  if (full_year < -32767 || full_year > 32767) ThrowOverflow();
  const chr::sys_days first =
      chr::sys_days{chr::year{static_cast<int>(full_year)} / chr::month{month_of_year} / 1};

  const std::int64_t seconds =
      static_cast<std::int64_t>(hour) * 3600 + static_cast<std::int64_t>(minute) * 60 + second;
  const std::int64_t extra_days = FloorDiv(seconds, kSecondsPerDay);
  const std::int64_t second_of_day = seconds - extra_days * kSecondsPerDay;

  const std::int64_t day_number = DayOf(first) + (static_cast<std::int64_t>(day) - 1) + extra_days;
  return Join(day_number, static_cast<double>(second_of_day) / kSecondsPerDay);
}

// Throws DispatchError("Overflow") for a day number that is not finite or
// names no representable calendar day.
DateParts Parts(Date date) {
  const DaySecond rounded = RoundToSecond(date);
  const chr::year_month_day ymd = Calendar(rounded.day);
  DateParts parts;
  parts.year = static_cast<int>(ymd.year());
  parts.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  parts.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  parts.hour = static_cast<int>(rounded.second / 3600);
  parts.minute = static_cast<int>(rounded.second / 60 % 60);
  parts.second = static_cast<int>(rounded.second % 60);
  return parts;
}

int Year(Date date) { return Parts(date).year; }
int Month(Date date) { return Parts(date).month; }
int Day(Date date) { return Parts(date).day; }

// The day Parts names: a time that rounds to midnight gives the next day.
Date DateOnly(Date date) { return Join(RoundToSecond(date).day, 0); }

// The time of day is kept as it is, without rounding.
Date MoveYearsBack(Date date, int years) {
  const SplitDate split = Split(date);
  const chr::year_month_day ymd = Calendar(split.day);
  const std::int64_t year = static_cast<int>(ymd.year()) - static_cast<std::int64_t>(years);
  if (year < -32767 || year > 32767) ThrowOverflow();
  chr::year_month_day moved{chr::year{static_cast<int>(year)}, ymd.month(), ymd.day()};
  if (!moved.ok()) moved = chr::year{static_cast<int>(year)} / ymd.month() / chr::last;
  return Join(DayOf(chr::sys_days{moved}), split.time);
}

// Blanks around the text are allowed; seconds may be left out, fractions of
// a second may not.
std::optional<Date> ParseIsoDate(std::string_view text) {
  text = Trim(text, kBlanksAndLineEnds);

  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const int year = ReadDigits(text, 0, 4);
  const int month = ReadDigits(text, 5, 2);
  const int day = ReadDigits(text, 8, 2);
  if (year < 0 || month < 0 || day < 0) return std::nullopt;
  const chr::year_month_day ymd{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                                chr::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;

  int hour = 0, minute = 0, second = 0;
  if (text.size() > 10) {
    if (text[10] != ' ' && text[10] != 'T') return std::nullopt;
    if (text.size() != 16 && text.size() != 19) return std::nullopt;
    if (text[13] != ':') return std::nullopt;
    hour = ReadDigits(text, 11, 2);
    minute = ReadDigits(text, 14, 2);
    if (text.size() == 19) {
      if (text[16] != ':') return std::nullopt;
      second = ReadDigits(text, 17, 2);
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
      return std::nullopt;
    }
  }
  return MakeDate(year, month, day, hour, minute, second);
}

// Throws DispatchError("Overflow") like Parts.
std::string FormatIsoDate(Date date) {
  const DateParts p = Parts(date);
  char buffer[48];
  if (p.hour == 0 && p.minute == 0 && p.second == 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second);
  }
  return buffer;
}

}  // namespace quovera::platform
