/*
 * Tests the number-text helpers. ReadLeadingNumber reads whatever number starts a text, while
 * ParseNumber accepts the whole text with a given separator or nothing. RoundHalfEven, FormatFixed
 * and FormatShortest round doubles and write them out. DecimalSeparatorOfLocale maps locale names
 * to a decimal mark, and UserDecimalSeparator takes it from the environment or an override.
 * ReadPageNumber reads numbers from page text given the page's known decimal mark. Each helper is
 * checked against a table of named cases.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace quovera::platform {
namespace {

// Infinity and NaN serve both as inputs and as expected results.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct LeadingCase {
  const char* name;
  const char* text;
  double expected;
};

// ReadLeadingNumber gives 0 when no number leads the text. It skips blanks, tabs, CR and LF, even
// inside the digits and around the sign and exponent, and stops at the first other character.
// Example: "1 e +2" reads as 1e2 = 100, and "2e" stops before the e, giving 2. Out-of-range
// exponents give infinity or 0.
TEST(ReadLeadingNumberTest, ReadsTheLeadingNumberOnly) {
  static const LeadingCase kCases[] = {
      {"blank inside the number", "1 234.5", 1234.5},
      {"text before the number", "USD 12.5", 0},
      {"empty", "", 0},
      {"sign alone", "-", 0},
      {"point first", ".5", 0.5},
      {"letters after", "12abc", 12},
      {"comma stops", "1,234", 1},
      {"blanks before the sign", " \t-12.5", -12.5},
      {"blank after the sign", "- 3", -3},
      {"plus sign", "+4", 4},
      {"tab, carriage return and line feed inside", "1\t2\r\n3", 123},
      {"second point stops", "1.2.3", 1.2},
      {"two signs", "--5", 0},
      {"exponent", "1e3", 1000},
      {"negative exponent in capitals", "25E-2", 0.25},
      {"exponent with blanks", "1 e +2", 100},
      {"e without digits stops before it", "2e", 2},
      {"e followed by a letter", "2ex", 2},
      {"e with sign only", "3e+", 3},
      {"beyond the double range", "1e999", kInf},
      {"below the double range", "1e-999", 0},
  };
  for (const auto& c : kCases) {
    // EXPECT_EQ compares doubles exactly, so every expected value must be the same double the
    // parse produces.
    EXPECT_EQ(ReadLeadingNumber(c.text), c.expected) << c.name;
  }
}

struct ParseCase {
  const char* name;
  const char* text;
  char separator;
  std::optional<double> expected;
};

// ParseNumber yields nullopt unless the whole text, apart from outer blanks, is one number written
// with the given separator. Unlike ReadLeadingNumber, it also rejects values that overflow the
// double range.
TEST(ParseNumberTest, ReadsTheWholeTextOrNothing) {
  static const ParseCase kCases[] = {
      {"point", "1.5", '.', 1.5},
      {"comma with blanks and sign", " -1,5 ", ',', -1.5},
      {"plus and point first", "+.5", '.', 0.5},
      {"trailing separator", "5.", '.', 5},
      {"exponent", "2.5E-1", '.', 0.25},
      {"comma when the separator is a point", "1,5", '.', std::nullopt},
      {"point when the separator is a comma", "1.5", ',', std::nullopt},
      {"empty", "", '.', std::nullopt},
      {"blanks only", "  ", '.', std::nullopt},
      {"separator alone", ".", '.', std::nullopt},
      {"sign alone", "-", '.', std::nullopt},
      {"two points", "1.2.3", '.', std::nullopt},
      {"letters after", "12abc", '.', std::nullopt},
      {"blank inside", "1 2", '.', std::nullopt},
      {"exponent without digits", "1e", '.', std::nullopt},
      {"beyond the double range", "1e999", '.', std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseNumber(c.text, c.separator), c.expected) << c.name;
  }
}

struct RoundCase {
  const char* name;
  double value;
  int decimals;
  double expected;
};

// Halves are judged on the shortest decimal text of the double, not its binary value. 2.675 is
// stored just below 2.675, but its shortest text is an exact half, so it rounds to the even 2.68.
// 1.005 goes to 1.00, because 0 is even. With -2 decimals, 1250 has the half "50" after "12" and
// rounds to 1200.
TEST(RoundHalfEvenTest, DecidesHalvesOnTheShortestDecimalText) {
  static const RoundCase kCases[] = {
      {"half down to even", 0.125, 2, 0.12},
      {"half up to even", 0.375, 2, 0.38},
      {"large value half", 1234.125, 2, 1234.12},
      {"typed half above a lower binary value", 2.675, 2, 2.68},
      {"typed half below a higher binary value", 2.665, 2, 2.66},
      {"negative half", -0.125, 2, -0.12},
      {"negative typed half", -2.675, 2, -2.68},
      {"half to zero", 1.005, 2, 1.0},
      {"more than half", 0.126, 2, 0.13},
      {"half of the smallest unit", 0.005, 2, 0},
      {"half of the smallest unit, odd", 0.015, 2, 0.02},
      {"carry through nines", 9.995, 2, 10},
      {"no decimals, half to zero", 0.5, 0, 0},
      {"no decimals, 1.5", 1.5, 0, 2},
      {"no decimals, 2.5", 2.5, 0, 2},
      {"no decimals, -2.5", -2.5, 0, -2},
      {"thirteen digits before the point", 1234567890123.125, 2, 1234567890123.12},
      {"tiny value in exponent form", 1e-7, 2, 0},
      {"huge value in exponent form", 1e20, 2, 1e20},
      {"already short enough", 1.5, 2, 1.5},
      {"negative decimals, half", 1250, -2, 1200},
      {"negative decimals, odd half", 1350, -2, 1400},
      {"smallest subnormal", 5e-324, 2, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RoundHalfEven(c.value, c.decimals), c.expected) << c.name;
  }
  // A negative value that rounds to nothing comes back as +0, not -0.
  EXPECT_FALSE(std::signbit(RoundHalfEven(-0.001, 2))) << "a value rounded away is +0";
}

// The one-argument calls rely on a default for decimals.
TEST(RoundHalfEvenTest, LeavesNonFiniteValuesAlone) {
  EXPECT_TRUE(std::isnan(RoundHalfEven(kNaN)));
  EXPECT_EQ(RoundHalfEven(kInf), kInf);
  EXPECT_EQ(RoundHalfEven(-kInf), -kInf);
}

struct FormatCase {
  const char* name;
  double value;
  int decimals;
  char separator;
  const char* expected;
};

// FormatFixed writes exactly the number of decimals asked, padding with zeros and using no
// grouping. A negative count is treated as zero. A value that rounds to zero, or -0, prints
// without a sign. Non-finite values are written as NaN or Infinity with a sign.
TEST(FormatFixedTest, WritesExactlyTheDecimalsAsked) {
  static const FormatCase kCases[] = {
      {"comma, padded", 1.3, 2, ',', "1,30"},
      {"typed half", 2.675, 2, '.', "2.68"},
      {"half to even", 0.125, 2, '.', "0.12"},
      {"no grouping", 1234567.891, 2, '.', "1234567.89"},
      {"negative rounded to zero", -0.001, 2, '.', "0.00"},
      {"negative zero", -0.0, 2, '.', "0.00"},
      {"negative stays negative", -1.005, 2, '.', "-1.00"},
      {"carry into a new digit", 9.995, 2, '.', "10.00"},
      {"no decimals", -1.5, 0, '.', "-2"},
      {"no decimals, half to zero", 0.5, 0, '.', "0"},
      {"tiny value", 1e-7, 3, '.', "0.000"},
      {"small value kept", 0.00015, 5, '.', "0.00015"},
      {"huge value", 1e20, 2, '.', "100000000000000000000.00"},
      {"negative decimals count as none", 12.4, -1, '.', "12"},
      {"not a number", kNaN, 2, '.', "NaN"},
      {"minus infinity", -kInf, 2, '.', "-Infinity"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatFixed(c.value, c.decimals, c.separator), c.expected) << c.name;
  }
}

TEST(FormatShortestTest, WritesAtMostFifteenDigitsWithoutExponent) {
  static const FormatCase kCases[] = {
      {"plain", 1234.5, 0, '.', "1234.5"},
      {"binary noise dropped", 0.1 + 0.2, 0, '.', "0.3"},
      {"comma", 1.3, 0, ',', "1,3"},
      {"whole number", 42, 0, '.', "42"},
      {"zero", 0, 0, '.', "0"},
      {"negative zero", -0.0, 0, '.', "0"},
      {"rounded to fifteen digits", 123456789.123456789, 0, '.', "123456789.123457"},
      {"a third", 1.0 / 3, 0, '.', "0.333333333333333"},
      {"largest plain", 999999999999999, 0, '.', "999999999999999"},
      {"rounds up to the exponent form", 999999999999999.9, 0, '.', "1E+15"},
      {"1e15 takes an exponent", 1e15, 0, '.', "1E+15"},
      {"large with decimals in the mantissa", -1.5e20, 0, ',', "-1,5E+20"},
      {"smallest plain", 1e-10, 0, '.', "0.0000000001"},
      {"below the plain range", -2.5e-11, 0, '.', "-2.5E-11"},
      {"infinity", kInf, 0, '.', "Infinity"},
  };
  for (const auto& c : kCases) {
    // The decimals field is unused here; only the value and separator are passed.
    EXPECT_EQ(FormatShortest(c.value, c.separator), c.expected) << c.name;
  }
}

struct LocaleCase {
  const char* name;
  const char* locale;
  char expected;
};

// These hold whether or not the locales are generated on the machine.
TEST(DecimalSeparatorOfLocaleTest, KnowsCommonLocales) {
  // The expected marks show that codeset and modifier suffixes are ignored. The mark depends on
  // both language and territory. Unknown, C, POSIX and empty names give a point.
  static const LocaleCase kCases[] = {
      {"C", "C", '.'},
      {"POSIX", "POSIX", '.'},
      {"C with a codeset", "C.UTF-8", '.'},
      {"empty name", "", '.'},
      {"German", "de_DE.UTF-8", ','},
      {"Swiss German", "de_CH.UTF-8", '.'},
      {"French without codeset", "fr_FR", ','},
      {"Swedish with modifier", "sv_SE@euro", ','},
      {"Brazilian Portuguese", "pt_BR.UTF-8", ','},
      {"Mexican Spanish", "es_MX.UTF-8", '.'},
      {"US English", "en_US.UTF-8", '.'},
      {"Danish English", "en_DK.UTF-8", ','},
      {"unknown", "xx_YY", '.'},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DecimalSeparatorOfLocale(c.locale), c.expected) << c.name;
  }
  EXPECT_EQ(DecimalSeparatorOfLocale(nullptr), '.');
}

struct EnvironmentCase {
  const char* name;
  const char* lc_all;  // nullptr: unset
  const char* lc_numeric;
  const char* lang;
  const char* fixed_1_3;  // FormatFixed(1.3, 2, UserDecimalSeparator())
};

// UserDecimalSeparator reads the environment once per process, so every case
// runs in a fresh copy of this program.
TEST(UserDecimalSeparatorDeathTest, TakesTheFirstLocaleVariableSet) {
  // The threadsafe style runs each death test in a freshly executed copy of the program. The
  // child's first UserDecimalSeparator call therefore reads the variables set there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const EnvironmentCase kCases[] = {
      {"LANG only", nullptr, nullptr, "de_DE.UTF-8", "1,30"},
      {"LC_ALL before LANG", "en_US.UTF-8", nullptr, "de_DE.UTF-8", "1.30"},
      {"LC_NUMERIC before LANG", nullptr, "fr_FR.UTF-8", "en_US.UTF-8", "1,30"},
      {"empty LC_ALL skipped", "", "en_US.UTF-8", "de_DE.UTF-8", "1.30"},
      {"C locale", "C", nullptr, "de_DE.UTF-8", "1.30"},
      {"nothing set", nullptr, nullptr, nullptr, "1.30"},
  };
  // A null value unsets the variable, so a setting inherited from the parent cannot leak into a
  // case.
  auto put = [](const char* variable, const char* value) {
    if (value == nullptr) {
      unsetenv(variable);
    } else {
      setenv(variable, value, 1);
    }
  };
  for (const auto& c : kCases) {
    // The child reports only through its exit code. std::_Exit ends it without running destructors
    // or atexit handlers. The cases show the order: LC_ALL, then LC_NUMERIC, then LANG, with empty
    // values skipped.
    EXPECT_EXIT(
        {
          put("LC_ALL", c.lc_all);
          put("LC_NUMERIC", c.lc_numeric);
          put("LANG", c.lang);
          const bool ok = FormatFixed(1.3, 2, UserDecimalSeparator()) == c.fixed_1_3;
          std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << c.name;
  }
}

// An override replaces whatever the environment gave. The earlier value is restored afterwards, so
// later tests in the same process see the separator unchanged.
TEST(UserDecimalSeparatorTest, OverrideWins) {
  const char before = UserDecimalSeparator();
  SetUserDecimalSeparator(',');
  EXPECT_EQ(UserDecimalSeparator(), ',');
  SetUserDecimalSeparator('.');
  EXPECT_EQ(UserDecimalSeparator(), '.');
  SetUserDecimalSeparator(before);
}

}  // namespace
}  // namespace quovera::platform

namespace quovera::platform {
namespace {

struct PageNumberCase {
  const char* name;
  const char* text;
  char decimal;
  std::optional<double> expected;
};

// The page's decimal mark is known. The other mark, or a blank, is accepted only as a thousands
// mark between groups of exactly three digits. Text after a complete number is ignored, and
// several dash characters count as minus. Text before the number, a wrong group length, a second
// decimal mark, or a thousands mark after the decimals gives nullopt. "0,703" is rejected for a
// point user even though its group has three digits.
TEST(ReadPageNumberTest, ReadsWithTheKnownDecimalMarkOrNotAtAll) {
  static const PageNumberCase kCases[] = {
      {"plain", "12.5", '.', 12.5},
      {"comma decimals", "12,5", ',', 12.5},
      {"thousands mark grown since the sample", "1,000.25", '.', 1000.25},
      {"points as thousands marks", "1.204.533", ',', 1204533},
      {"commas as thousands marks", "32,972,981", '.', 32972981},
      {"both marks, comma decimals", "2.345,60 EUR", ',', 2345.6},
      {"blank as thousands mark", "1 234.5", '.', 1234.5},
      {"text after the number", "3.2%", '.', 3.2},
      {"second number after a blank", "-6.05 (-1.65%)", '.', -6.05},
      {"unicode minus",
       "\xE2\x88\x92"
       "2.50",
       '.', -2.5},
      {"en dash as minus",
       "\xE2\x80\x93"
       "2,50",
       ',', -2.5},
      {"full-width minus",
       "\xEF\xBC\x8D"
       "1",
       '.', -1},
      {"plus sign and blank", "+ 1.23", '.', 1.23},
      {"leading blanks", "  \t7", '.', 7},
      {"point first", ".5", '.', 0.5},
      {"zero then comma for a point user", "0,703", '.', std::nullopt},
      {"zero then comma for a comma user", "0,703", ',', 0.703},
      {"group of two digits", "1,23", '.', std::nullopt},
      {"group of four digits", "1,2345", '.', std::nullopt},
      {"long first group", "1234,567", '.', std::nullopt},
      {"thousands mark after the decimals", "1.234,5", '.', std::nullopt},
      {"second decimal mark", "1.2.3", '.', std::nullopt},
      {"not available", "N/A", '.', std::nullopt},
      {"a hyphen alone", "-", '.', std::nullopt},
      {"an em dash alone", "\xE2\x80\x94", '.', std::nullopt},
      {"empty", "", '.', std::nullopt},
      {"text before the number", "USD 12.5", '.', std::nullopt},
      {"two numbers after blanks", "12 5", '.', std::nullopt},
  };
  for (const auto& c : kCases) {
    // optional<double> compares equal only when both are empty or hold the same double exactly.
    EXPECT_EQ(ReadPageNumber(c.text, c.decimal), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quovera::platform
