/*
 * Checks the day-number date type, where a date is a serial counting days from 1899-12-30 with the
 * time of day as a fraction. MakeDate builds such a serial and normalizes out-of-range parts, and
 * Parts, Year and DateOnly split it back with the time rounded to the nearest second.
 * MoveYearsBack shifts a serial by whole years, and ParseIsoDate and FormatIsoDate convert strict
 * ISO text. ReadDateText reads looser page dates, with MonthOfName, DateOrderOfSample,
 * DateOrderOfLocale and FormatShortDate supplying month names, orders and short text.
 */
#include "platform/date.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace quovera::platform {
namespace {

struct MakeCase {
  const char* name;
  int year, month, day, hour, minute, second;
  double expected;
};

// With 1899-12-31 as 1, 1900-01-01 is 2. 1900-03-01 is 61 because January covers 2 to 32 and
// February 33 to 60, with no leap day. Month 13 of 2024 is 2025-01-01: 45292 plus the 366 days of
// 2024 gives 45658. Day 0 of March is 29 February: 45292 + 31 + 28 = 45351.
TEST(MakeDateTest, CountsDaysFromTheEndOf1899) {
  // Before day zero the whole part still names the day and the fraction counts forward from its
  // midnight. So 06:00 on 29 December is -1.25, not -0.75.
  static const MakeCase kCases[] = {
      {"2024", 2024, 1, 1, 0, 0, 0, 45292},
      {"day zero", 1899, 12, 30, 0, 0, 0, 0},
      {"1900 starts at 2", 1900, 1, 1, 0, 0, 0, 2},
      {"1900 has no 29 February", 1900, 3, 1, 0, 0, 0, 61},
      {"leap day", 2024, 2, 29, 0, 0, 0, 45351},
      {"before day zero", 1899, 12, 29, 0, 0, 0, -1},
      {"noon", 2024, 1, 1, 12, 0, 0, 45292.5},
      {"time before day zero runs forward", 1899, 12, 29, 6, 0, 0, -1.25},
      {"month 13 carries", 2024, 13, 1, 0, 0, 0, 45658},
      {"day 0 is the last of the month before", 2024, 3, 0, 0, 0, 0, 45351},
      {"hour 24 carries", 2024, 1, 1, 24, 0, 0, 45293},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MakeDate(c.year, c.month, c.day, c.hour, c.minute, c.second).serial, c.expected)
        << c.name;
  }
}

struct PartsCase {
  const char* name;
  double serial;
  DateParts expected;
};

// 37815 seconds are 10 h 30 min 15 s, and 14.9999 seconds round up to 15. 45292.9999999999 is
// within a second of midnight, so it rounds into 2 January instead of showing 23:59:59.
TEST(PartsTest, RoundsTheTimeToTheNearestSecond) {
  static const PartsCase kCases[] = {
      {"day zero", 0, {1899, 12, 30, 0, 0, 0}},
      {"noon", 45292.5, {2024, 1, 1, 12, 0, 0}},
      {"time with seconds", 45292 + 37815.0 / 86400, {2024, 1, 1, 10, 30, 15}},
      {"just below the next second", 45292 + 14.9999 / 86400, {2024, 1, 1, 0, 0, 15}},
      {"last instant rolls into the next day", 45292.9999999999, {2024, 1, 2, 0, 0, 0}},
      {"last instant of the year", 45291.99999999, {2024, 1, 1, 0, 0, 0}},
      {"negative serial, time forward", -1.25, {1899, 12, 29, 6, 0, 0}},
      {"negative half day is day zero", -0.5, {1899, 12, 30, 12, 0, 0}},
  };
  for (const auto& c : kCases) {
    const DateParts p = Parts(Date{c.serial});
    const DateParts& e = c.expected;
    EXPECT_TRUE(p.year == e.year && p.month == e.month && p.day == e.day && p.hour == e.hour &&
                p.minute == e.minute && p.second == e.second)
        << c.name << ": got " << p.year << "-" << p.month << "-" << p.day << " " << p.hour << ":"
        << p.minute << ":" << p.second;
  }
  // Year and DateOnly round the same way Parts does, so 45291.99999999 gives year 2024 and day
  // 45292, not 45291. DateOnly of -1.25 drops the forward time and keeps day -1.
  EXPECT_EQ(Year(Date{45291.99999999}), 2024);
  EXPECT_EQ(DateOnly(Date{45291.99999999}).serial, 45292) << "the day Parts names";
  EXPECT_EQ(DateOnly(Date{45292.75}).serial, 45292);
  EXPECT_EQ(DateOnly(Date{-1.25}).serial, -1);
}

// NaN, infinity and serials a hundred million days either way have no calendar date. Parts throws
// DispatchError for them instead of returning parts.
TEST(PartsTest, DayNumbersOutsideTheCalendarOverflow) {
  for (double serial : {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), 1e8, -1e8}) {
    EXPECT_THROW(Parts(Date{serial}), DispatchError) << serial;
  }
}

struct MoveCase {
  const char* name;
  const char* date;
  int years;
  const char* expected;
};

TEST(MoveYearsBackTest, KeepsDayAndTime) {
  // A 29 February moved into a common year lands on 28 February. The time of day survives a move
  // that crosses day zero, where the serial's sign flips.
  static const MoveCase kCases[] = {
      {"leap day into a common year", "2024-02-29", 1, "2023-02-28"},
      {"leap day into a leap year", "2024-02-29", 4, "2020-02-29"},
      {"time kept", "2024-01-15 10:30:00", 10, "2014-01-15 10:30:00"},
      {"negative moves forward", "2023-02-28", -1, "2024-02-28"},
      {"across day zero keeps the time", "1900-01-01 06:00", 1, "1899-01-01 06:00:00"},
      {"back from before day zero", "1899-06-30 18:00", -1, "1900-06-30 18:00:00"},
  };
  for (const auto& c : kCases) {
    const std::optional<Date> date = ParseIsoDate(c.date);
    ASSERT_TRUE(date) << c.name;
    EXPECT_EQ(FormatIsoDate(MoveYearsBack(*date, c.years)), c.expected) << c.name;
  }
}

struct ParseCase {
  const char* name;
  const char* text;
  std::optional<Date> expected;
};

TEST(ParseIsoDateTest, AcceptsIsoDatesOfExistingDays) {
  // Only YYYY-MM-DD with two-digit parts is accepted, optionally followed by a space or T and
  // HH:MM or HH:MM:SS, with blanks around allowed. Unlike MakeDate, the parser never carries: a
  // day the month lacks, month 13, hour 24 and minute 60 all give nullopt.
  static const ParseCase kCases[] = {
      {"date", "2024-01-02", MakeDate(2024, 1, 2)},
      {"minutes", "2024-01-02 10:30", MakeDate(2024, 1, 2, 10, 30)},
      {"seconds", "2024-01-02 10:30:15", MakeDate(2024, 1, 2, 10, 30, 15)},
      {"T separator", "2024-01-02T10:30:00", MakeDate(2024, 1, 2, 10, 30)},
      {"blanks around", " 2024-01-02\n", MakeDate(2024, 1, 2)},
      {"before day zero", "1899-12-29 06:00", Date{-1.25}},
      {"no such leap day", "2023-02-29", std::nullopt},
      {"no 31 April", "2024-04-31", std::nullopt},
      {"month 13", "2024-13-01", std::nullopt},
      {"month 0", "2024-00-10", std::nullopt},
      {"trailing junk", "2024-01-02x", std::nullopt},
      {"junk after the time", "2024-01-02 10:30x", std::nullopt},
      {"fraction of a second", "2024-01-02 10:30:15.5", std::nullopt},
      {"T without time", "2024-01-02T", std::nullopt},
      {"hour 24", "2024-01-02 24:00", std::nullopt},
      {"minute 60", "2024-01-02 10:60", std::nullopt},
      {"single-digit parts", "2024-1-2", std::nullopt},
      {"slashes", "2024/01/02", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseIsoDate(c.text), c.expected) << c.name;
  }
}

struct FormatCase {
  const char* name;
  double serial;
  const char* expected;
};

TEST(FormatIsoDateTest, AddsTheTimeOnlyWhenThereIsOne) {
  // The time is written only when the serial, rounded to the second, is not a whole day. Years
  // below 1000 are zero-padded to four digits.
  static const FormatCase kCases[] = {
      {"date", 45292, "2024-01-01"},
      {"noon", 45292.5, "2024-01-01 12:00:00"},
      {"time with seconds", 45292 + 37815.0 / 86400, "2024-01-01 10:30:15"},
      {"rounds to midnight", 45292.9999999999, "2024-01-02"},
      {"before day zero", -1.25, "1899-12-29 06:00:00"},
      {"early year padded", MakeDate(812, 3, 4).serial, "0812-03-04"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatIsoDate(Date{c.serial}), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quovera::platform

namespace quovera::platform {
namespace {

struct DateTextCase {
  const char* name;
  const char* text;
  // Tells which of two leading numbers is the day. It is applied as given and never swapped to
  // make an impossible date valid.
  DateOrder order;
  std::optional<Date> expected;
};

// A month written as a word settles the order whatever order is passed, and a year-first form is
// always year, month, day. Text that could name two dates or none gives nullopt rather than a
// guess: two month names, a stray number, a missing year or a three-digit year.
TEST(ReadDateTextTest, ReadsDatesOfPagesForCertainOrNotAtAll) {
  constexpr DateOrder kDM = DateOrder::kDayMonth;
  constexpr DateOrder kMD = DateOrder::kMonthDay;
  // 12:05 AM reads as 00:05 and 12:05 pm as 12:05, while 4:00 PM adds twelve hours. The two-digit
  // year 25 reads as 2025.
  const DateTextCase kCases[] = {
      {"English day month year", "23 Dec 2024", kMD, MakeDate(2024, 12, 23)},
      {"with hyphens", "23-Dec-2024", kMD, MakeDate(2024, 12, 23)},
      {"month first with a comma", "Dec 23, 2024", kDM, MakeDate(2024, 12, 23)},
      {"German abbreviation", "23. Dez. 2024", kMD, MakeDate(2024, 12, 23)},
      {"French accent in capitals",
       "23 D\xC3\x89"
       "C. 2024",
       kMD, MakeDate(2024, 12, 23)},
      {"French name", "5 mars 2025", kMD, MakeDate(2025, 3, 5)},
      {"Spanish", "2 ene 2025", kMD, MakeDate(2025, 1, 2)},
      {"Italian", "3 ott 2024", kMD, MakeDate(2024, 10, 3)},
      {"Dutch", "4 mei 2024", kMD, MakeDate(2024, 5, 4)},
      {"German umlaut", "1. M\xC3\xA4rz 2024", kMD, MakeDate(2024, 3, 1)},
      {"weekday passed over", "Mon, 23 Dec 2024", kMD, MakeDate(2024, 12, 23)},
      {"month first by order", "12/20/2024 16:00", kMD, MakeDate(2024, 12, 20, 16, 0)},
      {"afternoon", "12/23/2024 4:00 PM", kMD, MakeDate(2024, 12, 23, 16, 0)},
      {"noon", "12/23/2024 12:05 pm", kMD, MakeDate(2024, 12, 23, 12, 5)},
      {"midnight", "12/23/2024 12:05 AM", kMD, MakeDate(2024, 12, 23, 0, 5)},
      {"day first with seconds", "23.12.2024 17:35:10", kDM, MakeDate(2024, 12, 23, 17, 35, 10)},
      {"four-digit year, day first", "01/02/2025", kDM, MakeDate(2025, 2, 1)},
      {"two-digit year, day first", "01/02/25", kDM, MakeDate(2025, 2, 1)},
      {"two-digit year, month first", "01/02/25", kMD, MakeDate(2025, 1, 2)},
      {"year first whatever the order", "2024-12-23", kMD, MakeDate(2024, 12, 23)},
      {"ISO with a time", "2024-12-23T16:00:00Z", kDM, MakeDate(2024, 12, 23, 16, 0)},
      {"words around", "As of 12/20/2024 4:00 PM ET", kMD, MakeDate(2024, 12, 20, 16, 0)},
      {"month beyond 12 in the order", "12/23/2024", kDM, std::nullopt},
      {"day that does not exist", "31/02/2024", kDM, std::nullopt},
      {"time alone", "16:00", kMD, std::nullopt},
      {"year missing", "23 Dec", kMD, std::nullopt},
      {"number too many", "23.12.2024 5", kDM, std::nullopt},
      {"two month names",
       "mar. 24 d\xC3\xA9"
       "c. 2024",
       kDM, std::nullopt},
      {"hour out of range", "23.12.2024 25:00", kDM, std::nullopt},
      {"three-digit year", "23.12.202", kDM, std::nullopt},
      {"no date", "N/A", kDM, std::nullopt},
  };
  for (const auto& c : kCases) {
    const std::optional<Date> read = ReadDateText(c.text, c.order);
    ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.name;
    if (read) {
      // The formatted text compares to the second, so small differences between the read and built
      // serials do not fail the check.
      EXPECT_EQ(FormatIsoDate(*read), FormatIsoDate(*c.expected)) << c.name;
    }
  }
}

// A word names a month only as its full name or as an abbreviation no other month shares, in any
// case and with an optional trailing dot. Ma could be March or May, and ju June or July, so both
// give nullopt.
TEST(MonthOfNameTest, NamesAndAbbreviationsThatOneMonthOwns) {
  const std::pair<const char*, std::optional<int>> kCases[] = {
      {"Dec", 12},           {"dez.", 12},         {"DECEMBER", 12},
      {"janv.", 1},          {"Mrz", 3},           {"juin", 6},
      {"juil", 7},           {"Juli", 7},          {"agosto", 8},
      {"sept", 9},           {"Ma", std::nullopt}, {"ju", std::nullopt},
      {"Mon", std::nullopt}, {"", std::nullopt},   {"USD", std::nullopt},
  };
  for (const auto& [word, month] : kCases) EXPECT_EQ(MonthOfName(word), month) << word;
}

// Only a number above 12 in one of the first two places decides the order. 01/02, a month name or
// a year-first date leaves the order open.
TEST(DateOrderOfSampleTest, ADayAbove12SettlesTheOrder) {
  EXPECT_EQ(DateOrderOfSample("20/12/2024"), DateOrder::kDayMonth);
  EXPECT_EQ(DateOrderOfSample("12/20/2024 16:00"), DateOrder::kMonthDay);
  EXPECT_EQ(DateOrderOfSample("01/02/2025"), std::nullopt);
  EXPECT_EQ(DateOrderOfSample("20 Dec 2024"), std::nullopt);
  EXPECT_EQ(DateOrderOfSample("2024-12-20"), std::nullopt);
}

TEST(DateOrderOfLocaleTest, MonthFirstOnlyWhereTheLocaleWritesIt) {
  EXPECT_EQ(DateOrderOfLocale("C"), DateOrder::kMonthDay);
  EXPECT_EQ(DateOrderOfLocale("en_US.UTF-8"), DateOrder::kMonthDay);
  EXPECT_EQ(DateOrderOfLocale("de_DE.UTF-8"), DateOrder::kDayMonth);
  EXPECT_EQ(DateOrderOfLocale("fr_FR.UTF-8"), DateOrder::kDayMonth);
}

TEST(FormatShortDateTest, WritesTheLocalesOrderWithFourDigitYears) {
  const struct {
    const char* locale;
    const char* text;
  } kCases[] = {
      {"C", "12/31/2024"},
      {"en_US.UTF-8", "12/31/2024"},
      {"xx_XX.UTF-8", "31/12/2024"},  // not installed: its order, with "/"
  };
  for (const auto& c : kCases) {
    // The 18:00 on the date is left out of the short form, and the year keeps four digits.
    EXPECT_EQ(FormatShortDate(MakeDate(2024, 12, 31, 18, 0), c.locale), c.text) << c.locale;
  }
}

}  // namespace
}  // namespace quovera::platform
