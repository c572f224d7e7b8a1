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

TEST(MakeDateTest, CountsDaysFromTheEndOf1899) {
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
  EXPECT_EQ(Year(Date{45291.99999999}), 2024);
  EXPECT_EQ(DateOnly(Date{45291.99999999}).serial, 45292) << "the day Parts names";
  EXPECT_EQ(DateOnly(Date{45292.75}).serial, 45292);
  EXPECT_EQ(DateOnly(Date{-1.25}).serial, -1);
}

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
