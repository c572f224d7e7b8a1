/*
 * Tests Expression, which Parse builds from a column-formula text and which Evaluate computes
 * against a lookup callback that maps column names to optional values. Parse is expected to throw
 * std::invalid_argument naming a 1-based position on bad syntax. Evaluate is expected to give
 * nullopt whenever a column is missing or a result is not finite. Table-driven parameterised
 * suites cover values, missing values and errors. Separate tests cover the order of lookups, reuse
 * of one parse across rows and copies, the nesting limit and default construction.
 */
#include "host/expression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quovera::host {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One portfolio row as the column formulas see it.
const std::map<std::string, double, std::less<>> kRow = {
    {"Price", 110},      {"_PBY", 100},      {"_PBPY", 80},     {"Total Value", 1500},
    {"_TCC", 1200},      {"% Tot Gain", 25}, {"Avg. Age", 730}, {"_3YR", 7},
    {"Prev.Close", 108}, {"%Chg", 2},        {"Zero", 0},       {"a(b)+c", 3},
};

// The map's transparent comparator lets find take the string_view directly, without building a
// std::string first.
std::optional<double> FromRow(std::string_view column) {
  const auto found = kRow.find(column);
  if (found == kRow.end()) return std::nullopt;
  return found->second;
}

std::optional<double> Evaluate(std::string_view text) {
  return Expression::Parse(text).Evaluate(FromRow);
}

struct ValueCase {
  const char* name;
  const char* text;
  double expected;
};

// Named by its name in test lists.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// Unquoted names may start with a letter, an underscore or '%' and may contain digits and dots,
// but a '-' ends them. Names containing blanks or operators must be quoted. Worked:
// annualised_gain is 25 / (730 / 365) = 12.5, and blanks_everywhere is (110 − 100) / 100 = 0.1.
const ValueCase kValueCases[] = {
    // The formulas the host ships with.
    {"plain_column", "Price", 110},
    {"underscore_column", "_PBY", 100},
    {"change_percent", "(100*(Price-_PBY))/_PBY", 10},
    {"quoted_minus_column", "\"Total Value\"-_TCC", 300},
    {"gain_percent", "(100*(\"Total Value\"-_TCC))/_TCC", 25},
    {"annualised_gain", "\"% Tot Gain\"/((\"Avg. Age\")/365)", 12.5},
    {"previous_year_change", "(100*(_PBY-_PBPY))/_PBPY", 25},
    // Names.
    {"name_with_digit", "_3YR*2", 14},
    {"name_with_dot", "Prev.Close+2", 110},
    {"name_with_percent_start", "%Chg*10", 20},
    {"minus_ends_a_name", "Price-_PBY", 10},
    {"quoted_name_with_operators", "\"a(b)+c\"*2", 6},
    {"quoted_plain_name", "\"Price\"", 110},
    // Numbers.
    {"decimal_number", "2.5*4", 10},
    {"leading_point", ".5*4", 2},
    {"trailing_point", "3.*2", 6},
    // Precedence and associativity.
    {"product_before_sum", "1+2*3", 7},
    {"parentheses_first", "(1+2)*3", 9},
    {"subtraction_is_left_associative", "10-4-3", 3},
    {"division_is_left_associative", "100/10/5", 2},
    {"mixed_product_left_to_right", "6/3*2", 4},
    {"mixed_sum_left_to_right", "1-2+3", 2},
    // Signs.
    {"unary_minus", "-Price", -110},
    {"unary_plus", "+Price", 110},
    {"double_minus", "--2", 2},
    {"minus_after_operator", "2*-3", -6},
    {"minus_before_difference", "-3-2", -5},
    {"plus_after_minus", "2-+3", -1},
    {"minus_before_group", "-(1-4)*2", 6},
    // Layout.
    {"blanks_everywhere", " ( Price\t-  _PBY ) /\n_PBY ", 0.1},
    {"zero_numerator", "Zero/5", 0},
};

class ExpressionValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ExpressionValueTest, Evaluates) {
  const ValueCase& c = GetParam();
  const std::optional<double> value = Evaluate(c.text);
  ASSERT_TRUE(value.has_value()) << c.text;
  EXPECT_DOUBLE_EQ(*value, c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpressionValueTest, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct NoValueCase {
  const char* name;
  const char* text;
};

// Division by zero, including −0 and a difference that comes to zero, gives no value. So does any
// missing column, even one multiplied by zero. An intermediate overflow such as 1e200 × 1e200
// gives no value even when it is later divided away, as do infinite or NaN inputs. Names are
// matched case-sensitively, and quoted names keep their blanks.
const NoValueCase kNoValueCases[] = {
    {"division_by_zero", "1/0"},
    {"division_by_negative_zero", "1/-0"},
    {"division_by_zero_difference", "Price/(_PBY-100)"},
    {"zero_divided_by_zero", "Zero/Zero"},
    {"missing_column", "Missing"},
    {"missing_column_inside", "(100*(Price-Missing))/_PBY"},
    {"missing_column_times_zero", "0*Missing"},
    {"missing_divisor_of_zero", "Zero/Missing"},
    {"names_are_case_sensitive", "price"},
    {"quoted_name_keeps_blanks", "\" Price \""},
    {"overflow", "Huge*Huge"},
    {"overflow_divided_away", "1/(Huge*Huge)"},
    {"infinite_column", "Infinite-1"},
    {"nan_column", "NotANumber*0"},
};

class ExpressionNoValueTest : public ::testing::TestWithParam<NoValueCase> {};

TEST_P(ExpressionNoValueTest, HasNoValue) {
  const NoValueCase& c = GetParam();
  // Extends the row with columns whose values are huge, infinite or NaN, so non-finite handling
  // can be tested.
  const auto lookup = [](std::string_view column) -> std::optional<double> {
    if (column == "Huge") return 1e200;
    if (column == "Infinite") return std::numeric_limits<double>::infinity();
    if (column == "NotANumber") return std::numeric_limits<double>::quiet_NaN();
    return FromRow(column);
  };
  EXPECT_EQ(Expression::Parse(c.text).Evaluate(lookup), std::nullopt) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpressionNoValueTest, ::testing::ValuesIn(kNoValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  std::string text;
  int position;  // counted from 1; one past the end for "ran out"
};

// An unclosed parenthesis is reported at its opening, and "Price(2)" is reported at the '('.
// Nesting of 1000 levels fails at position 201, so at most 200 levels are accepted, and unary
// signs count toward the same limit. A 1 followed by 400 zeros overflows a double and is reported
// at its start.
const ErrorCase kErrorCases[] = {
    {"empty", "", 1},
    {"only_blanks", "   ", 4},
    {"unclosed_parenthesis", "(1+2", 1},
    {"unclosed_inner_parenthesis", "((1+2)", 1},
    {"extra_closing_parenthesis", "1+2)", 4},
    {"empty_parentheses", "()", 2},
    {"two_operands", "Price _PBY", 7},
    {"number_then_name", "2Price", 2},
    {"call_syntax", "Price(2)", 6},
    {"missing_right_operand", "1+", 3},
    {"missing_left_operand", "*2", 1},
    {"doubled_operator", "1*/2", 3},
    {"unknown_character", "Price $ 2", 7},
    {"unknown_character_first", "#1", 1},
    {"comma_decimal", "1,5", 2},
    {"two_points", "1.2.3", 4},
    {"lone_point", ".", 1},
    {"unterminated_quote", "Price+\"Total Value", 7},
    {"empty_quoted_name", "\"\"+1", 1},
    {"number_out_of_range", "1" + std::string(400, '0'), 1},
    {"nested_too_deeply", std::string(1000, '(') + "1" + std::string(1000, ')'), 201},
    {"signs_nested_too_deeply", std::string(1000, '-') + "1", 201},
};

class ExpressionErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ExpressionErrorTest, ThrowsNamingThePosition) {
  const ErrorCase& c = GetParam();
  // A missing exception ends the test through FAIL. An exception of another type propagates and
  // also fails the test.
  try {
    Expression::Parse(c.text);
    FAIL() << "no error for \"" << c.text << "\"";
  } catch (const std::invalid_argument& e) {
    // Only the "position N:" fragment is matched, so the rest of the message wording is free to
    // change.
    EXPECT_THAT(e.what(), HasSubstr("position " + std::to_string(c.position) + ":")) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpressionErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExpressionTest, LooksUpColumnsByTheirUnquotedNames) {
  std::vector<std::string> asked;
  // Records every name asked for and answers 1 for each. This shows that lookups run left to right
  // and that quotes are stripped from names.
  const auto lookup = [&](std::string_view column) -> std::optional<double> {
    asked.emplace_back(column);
    return 1;
  };
  Expression::Parse("(\"Total Value\" - _TCC) / Prev.Close").Evaluate(lookup);
  EXPECT_THAT(asked, ElementsAre("Total Value", "_TCC", "Prev.Close"));
}

TEST(ExpressionTest, OneParseServesManyRows) {
  // The copy must evaluate on its own: 100 × (45 − 50) / 50 = −10, and a zero _PBY makes the
  // divisor zero, so that row gives nullopt.
  const Expression change = Expression::Parse("(100*(Price-_PBY))/_PBY");
  const Expression copy = change;
  const auto row = [](double price, double previous) {
    return [=](std::string_view column) -> std::optional<double> {
      if (column == "Price") return price;
      if (column == "_PBY") return previous;
      return std::nullopt;
    };
  };
  EXPECT_DOUBLE_EQ(*change.Evaluate(row(110, 100)), 10);
  EXPECT_DOUBLE_EQ(*copy.Evaluate(row(45, 50)), -10);
  EXPECT_EQ(change.Evaluate(row(45, 0)), std::nullopt);
}

TEST(ExpressionTest, LongFlatFormulaParses) {
  // Each further term of a sum deepens the tree by one; a formula far longer
  // than any real column's must still stay inside the nesting limit.
  std::string text = "Price";
  for (int i = 0; i < 39; ++i) text += "+Price";
  // Forty Price terms at 110 each give 4400.
  EXPECT_DOUBLE_EQ(*Expression::Parse(text).Evaluate(FromRow), 40 * 110);
}

TEST(ExpressionTest, DefaultConstructedHasNoValue) {
  // A default-constructed Expression is expected to give nullopt whatever the lookup returns.
  EXPECT_EQ(Expression().Evaluate(FromRow), std::nullopt);
}

}  // namespace
}  // namespace quovera::host
