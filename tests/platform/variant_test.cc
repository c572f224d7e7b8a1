/*
 * Checks Variant's conversions with table-driven cases. Each row holds a value, the user decimal
 * separator in force and the expected result, or no result when the conversion must throw
 * DispatchError. SeparatorScope sets the separator for one row or test and puts the old one back
 * when it ends, so no case leaks its separator into the next. Further tests cover IsNumeric,
 * object identity, strict type equality and DebugString.
 */
#include "platform/variant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "platform/date.h"
#include "platform/number_text.h"
#include "support/print.h"

namespace quovera::platform {

namespace {

// Feeds the NaN cases of ToInteger and ToDate, and the Date that DebugString shows as a bare
// serial.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets the user's decimal separator for one test and puts the old one back.
class SeparatorScope {
 public:
  // The old separator is read in the initializer, before the new one is set, so the destructor
  // restores whatever was in force when the scope began.
  explicit SeparatorScope(char separator) : before_(UserDecimalSeparator()) {
    SetUserDecimalSeparator(separator);
  }
  ~SeparatorScope() { SetUserDecimalSeparator(before_); }
  // Copies are deleted because each copy would restore the same old separator again when
  // destroyed.
  SeparatorScope(const SeparatorScope&) = delete;
  SeparatorScope& operator=(const SeparatorScope&) = delete;

 private:
  char before_;
};

// An empty Object subclass, only so that Variant has an object to hold.
class Thing : public Object {};

struct TextCase {
  const char* name;
  Variant value;
  char separator;
  const char* expected;
};

// 0.1 + 0.2 comes out as "0.3" here, while DebugString prints every digit of the same sum. A Date
// with a half-day fraction gains "12:00:00", and a whole day shows the date alone.
TEST(VariantTest, ToTextWritesEachTypeAsTheHostShowsIt) {
  const TextCase kCases[] = {
      {"Empty", Variant(), '.', ""},
      {"True", Variant(true), '.', "True"},
      {"False", Variant(false), '.', "False"},
      {"Integer", Variant(std::int64_t{-9223372036854775807}), '.', "-9223372036854775807"},
      {"Double", Variant(1234.5), '.', "1234.5"},
      {"Double without binary noise", Variant(0.1 + 0.2), '.', "0.3"},
      {"Double with a comma", Variant(1.3), ',', "1,3"},
      {"Date", Variant(Date{45292}), ',', "2024-01-01"},
      {"Date with time", Variant(Date{45292.5}), '.', "2024-01-01 12:00:00"},
      {"String", Variant("1.5 abc"), ',', "1.5 abc"},
  };
  for (const auto& c : kCases) {
    // Declared inside the loop, so each row's separator is undone before the next row sets its
    // own.
    SeparatorScope scope(c.separator);
    EXPECT_EQ(c.value.ToText(), c.expected) << c.name;
  }
}

struct ErrorCase {
  const char* name;
  Variant value;
  const char* message;
};

// Every conversion refuses Null and objects with the host's messages.
TEST(VariantTest, NullAndObjectsConvertToNothing) {
  const ErrorCase kCases[] = {
      {"Null", Variant::Null(), "Invalid use of Null"},
      {"Object", Variant(std::make_shared<Thing>()), "Type mismatch"},
  };
  for (const auto& c : kCases) {
    // The unary plus turns each captureless lambda into a plain function pointer. This gives the
    // braced list one element type; without it, every lambda has its own type and the list cannot
    // be deduced.
    for (const auto& convert : {+[](const Variant& v) { (void)v.ToText(); },
                                +[](const Variant& v) { (void)v.ToDouble(); },
                                +[](const Variant& v) { (void)v.ToInteger(); },
                                +[](const Variant& v) { (void)v.ToBool(); },
                                +[](const Variant& v) { (void)v.ToDate(); }}) {
      try {
        convert(c.value);
        // ADD_FAILURE records the miss without leaving the loop, so the remaining conversions are
        // still tried.
        ADD_FAILURE() << c.name << ": no error";
      } catch (const DispatchError& e) {
        // Only DispatchError is caught here. Any other exception escapes the loop and fails the
        // whole test.
        EXPECT_STREQ(e.what(), c.message) << c.name;
      }
    }
  }
}

struct DoubleCase {
  const char* name;
  Variant value;
  char separator;
  std::optional<double> expected;  // nullopt: "Type mismatch"
};

// Text is read only with the user's separator, so the other mark gives a mismatch. True counts as
// -1. Empty counts as 0, but empty text throws, and ISO date text is not a number.
TEST(VariantTest, ToDoubleReadsTextWithTheUserSeparator) {
  const DoubleCase kCases[] = {
      {"Empty", Variant(), '.', 0},
      {"True", Variant(true), '.', -1},
      {"False", Variant(false), '.', 0},
      {"Integer", Variant(7), '.', 7},
      {"Date", Variant(Date{45292.5}), '.', 45292.5},
      {"text with blanks", Variant(" 1.5 "), '.', 1.5},
      {"text with comma", Variant("-1,5"), ',', -1.5},
      {"text with exponent", Variant("1e3"), '.', 1000},
      {"point when the user writes commas", Variant("1.5"), ',', std::nullopt},
      {"comma when the user writes points", Variant("1,5"), '.', std::nullopt},
      {"empty text", Variant(""), '.', std::nullopt},
      {"words", Variant("abc"), '.', std::nullopt},
      {"ISO date text", Variant("2024-01-02"), '.', std::nullopt},
  };
  for (const auto& c : kCases) {
    SeparatorScope scope(c.separator);
    if (c.expected) {
      // The expected doubles are exactly representable (1.5, -1.5, 1000, 45292.5), so exact
      // equality holds.
      EXPECT_EQ(c.value.ToDouble(), *c.expected) << c.name;
    } else {
      EXPECT_THROW(c.value.ToDouble(), DispatchError) << c.name;
    }
  }
}

struct IntegerCase {
  const char* name;
  Variant value;
  std::optional<std::int64_t> expected;  // nullopt: "Overflow"
};

// Ties go to the even integer: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. 2.51 is no tie and
// gives 3. 9007199254740993 is 2^53 + 1, which no double can hold, so it survives only if an
// Integer is not routed through double. 2^63 is one past the largest int64.
TEST(VariantTest, ToIntegerRoundsHalfToEven) {
  // The point separator lets "7.5" read as a number before it is rounded.
  SeparatorScope scope('.');
  const IntegerCase kCases[] = {
      {"half down", Variant(2.5), 2},
      {"half up", Variant(3.5), 4},
      {"negative half", Variant(-2.5), -2},
      {"above half", Variant(2.51), 3},
      {"text", Variant("7.5"), 8},
      {"True", Variant(true), -1},
      {"Integer beyond double precision", Variant(std::int64_t{9007199254740993}),
       9007199254740993},
      {"beyond 64 bits", Variant(1e19), std::nullopt},
      {"2^63", Variant(9223372036854775808.0), std::nullopt},
      {"NaN", Variant(kNaN), std::nullopt},
  };
  for (const auto& c : kCases) {
    if (c.expected) {
      EXPECT_EQ(c.value.ToInteger(), *c.expected) << c.name;
    } else {
      // Only the exception type is checked, not the "Overflow" message named on the struct field.
      EXPECT_THROW(c.value.ToInteger(), DispatchError) << c.name;
    }
  }
}

struct BoolCase {
  const char* name;
  Variant value;
  std::optional<bool> expected;  // nullopt: "Type mismatch"
};

TEST(VariantTest, ToBoolTakesWordsAndNumbers) {
  // With a comma separator, "0,5" reads as a nonzero number and so as true. Words other than True
  // and False, and empty text, throw.
  SeparatorScope scope(',');
  const BoolCase kCases[] = {
      {"Empty", Variant(), false},
      {"Integer 0", Variant(0), false},
      {"negative Double", Variant(-0.1), true},
      {"Date", Variant(Date{1}), true},
      {"word in capitals", Variant("TRUE"), true},
      {"word with blanks", Variant(" False "), false},
      {"number text 0", Variant("0"), false},
      {"number text with the user separator", Variant("0,5"), true},
      {"other word", Variant("yes"), std::nullopt},
      {"empty text", Variant(""), std::nullopt},
  };
  for (const auto& c : kCases) {
    if (c.expected) {
      EXPECT_EQ(c.value.ToBool(), *c.expected) << c.name;
    } else {
      EXPECT_THROW(c.value.ToBool(), DispatchError) << c.name;
    }
  }
}

struct DateCase {
  const char* name;
  Variant value;
  std::optional<Date> expected;  // nullopt: throws
};

// Only ISO text converts from a string. "45292" as text throws, though the Integer 45292 converts.
// 2023 is not a leap year, so February 29 has no day.
TEST(VariantTest, ToDateTakesDayNumbersAndIsoText) {
  const DateCase kCases[] = {
      {"Date", Variant(Date{45292.25}), Date{45292.25}},
      {"Double", Variant(45292.5), Date{45292.5}},
      {"Integer", Variant(45292), Date{45292}},
      {"ISO text", Variant("2024-01-02 10:30"), MakeDate(2024, 1, 2, 10, 30)},
      {"number text", Variant("45292"), std::nullopt},
      {"no such day", Variant("2023-02-29"), std::nullopt},
      {"NaN", Variant(kNaN), std::nullopt},
      {"beyond the calendar", Variant(1e12), std::nullopt},
  };
  for (const auto& c : kCases) {
    if (c.expected) {
      EXPECT_EQ(c.value.ToDate(), *c.expected) << c.name;
    } else {
      EXPECT_THROW(c.value.ToDate(), DispatchError) << c.name;
    }
  }
}

TEST(VariantTest, IsNumericForNumbersDatesAndBooleansOnly) {
  EXPECT_TRUE(Variant(true).IsNumeric());
  EXPECT_TRUE(Variant(1).IsNumeric());
  EXPECT_TRUE(Variant(1.5).IsNumeric());
  EXPECT_TRUE(Variant(Date{1}).IsNumeric());
  EXPECT_FALSE(Variant().IsNumeric());
  EXPECT_FALSE(Variant::Null().IsNumeric());
  EXPECT_FALSE(Variant("1").IsNumeric());
  EXPECT_FALSE(Variant(std::make_shared<Thing>()).IsNumeric());
}

// As<Thing> hands back the same shared pointer that was stored. Two Variants are equal only when
// they hold the same object. ToObject on a non-object gives nullptr rather than throwing.
TEST(VariantTest, ObjectsAreSharedAndComparedByIdentity) {
  auto thing = std::make_shared<Thing>();
  const Variant v(thing);
  EXPECT_EQ(v.As<Thing>(), thing);
  EXPECT_EQ(v, Variant(thing));
  EXPECT_NE(v, Variant(std::make_shared<Thing>()));
  EXPECT_EQ(Variant(1.5).ToObject(), nullptr);
}

TEST(VariantTest, EqualityIsStrictAboutType) {
  // An Integer and a Double of equal value still differ, because equality compares the type first.
  EXPECT_NE(Variant(1), Variant(1.0));
  EXPECT_NE(Variant("1"), Variant(1));
  EXPECT_NE(Variant(), Variant::Null());
  EXPECT_NE(Variant(45292.0), Variant(Date{45292}));
}

TEST(VariantTest, DebugStringNamesTypeAndValue) {
  // The comma separator is set, yet "Double(1.5)" keeps a point, so DebugString does not follow
  // the user's separator.
  SeparatorScope scope(',');
  EXPECT_EQ(DebugString(Variant()), "Empty");
  EXPECT_EQ(DebugString(Variant::Null()), "Null");
  EXPECT_EQ(DebugString(Variant(true)), "Boolean(True)");
  EXPECT_EQ(DebugString(Variant(7)), "Integer(7)");
  EXPECT_EQ(DebugString(Variant(1.5)), "Double(1.5)");
  EXPECT_EQ(DebugString(Variant(0.1 + 0.2)), "Double(0.30000000000000004)") << "every digit";
  EXPECT_EQ(DebugString(Variant(Date{45292})), "Date(2024-01-01)");
  // A NaN Date has no calendar day, so its serial is printed instead.
  EXPECT_EQ(DebugString(Variant(Date{kNaN})), "Date(serial nan)");
  EXPECT_EQ(DebugString(Variant("a")), "String(\"a\")");
}

}  // namespace
}  // namespace quovera::platform
