/*
 * Tests ExchangeRates, which parses tab-separated lines of currency code, description and value
 * into rates against a base currency, then answers rate lookups, lists unknown currencies and
 * converts amounts. Each test builds a table with Parse, or with Load from a file, and then
 * queries base(), Rate(), UnknownIn() or Convert(). The tests expect a bad line to be skipped
 * without spoiling the lines around it. They also expect empty or unreadable input to give an
 * empty table, through which Convert returns amounts unchanged.
 */
#include "host/exchange_rates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quovera::host {
namespace {

// USD is the base; one EUR is worth 1.10 USD, one GBP 1.25 USD.
constexpr char kForex[] =
    "USD\tUSD\t1\n"
    "EUR\tEuro\t1.10\n"
    "GBP\tPound Sterling\t1.25\n";

TEST(ExchangeRatesTest, ReadsBaseAndRates) {
  const ExchangeRates rates = ExchangeRates::Parse(kForex);
  EXPECT_FALSE(rates.empty());
  EXPECT_EQ(rates.base(), "USD");
  EXPECT_EQ(rates.Rate("USD"), 1.0);
  EXPECT_EQ(rates.Rate("EUR"), 1.10);
  EXPECT_EQ(rates.Rate("GBP"), 1.25);
  // A code absent from the table, including the empty code, is expected to give nullopt rather
  // than zero.
  EXPECT_EQ(rates.Rate("CHF"), std::nullopt);
  EXPECT_EQ(rates.Rate(""), std::nullopt);
}

TEST(ExchangeRatesTest, AcceptsByteOrderMarkCrLfAndPaddedFields) {
  // The input opens with a byte order mark and has CRLF endings, blanks around fields, a
  // lower-case code and a trailing empty line, and none of these may stop a line from parsing.
  const ExchangeRates rates = ExchangeRates::Parse(
      "\xEF\xBB\xBFUSD \t US Dollar \t 1 \r\n"
      " eur\t Euro\t 1.10\r\n"
      "GBP \tPound Sterling \t1.25\r\n"
      "\r\n");
  // base() is the trimmed description field of the first line, not its code.
  EXPECT_EQ(rates.base(), "US Dollar");
  // The mark is not part of the first currency code.
  EXPECT_EQ(rates.Rate("USD"), 1.0);
  EXPECT_EQ(rates.Rate("EUR"), 1.10);
  EXPECT_EQ(rates.Rate("GBP"), 1.25);
}

TEST(ExchangeRatesTest, CurrencyCodesIgnoreCaseAndBlanks) {
  const ExchangeRates rates = ExchangeRates::Parse(kForex);
  // Case folding and trimming apply to the queried code as well as to the parsed codes.
  EXPECT_EQ(rates.Rate("eur"), 1.10);
  EXPECT_EQ(rates.Rate(" Gbp "), 1.25);
  EXPECT_EQ(rates.Rate("usd"), 1.0);
}

struct SkippedLineCase {
  const char* name;
  const char* line;  // follows the base line; must not give EUR a rate
};

// Taken together, a line counts only with at least three tab-separated fields and a value field
// that is wholly one finite, positive decimal number. So a decimal comma, trailing text, "inf",
// "nan", a hexadecimal float and 1e400, which is out of double range, are all rejected.
const SkippedLineCase kSkippedLines[] = {
    {"two_fields", "EUR\tEuro"},
    {"one_field", "EUR"},
    {"empty_value", "EUR\tEuro\t"},
    {"blank_value", "EUR\tEuro\t   "},
    {"zero", "EUR\tEuro\t0"},
    {"negative", "EUR\tEuro\t-1.1"},
    {"not_a_number", "EUR\tEuro\tn/a"},
    {"comma_decimal", "EUR\tEuro\t1,10"},
    {"trailing_text", "EUR\tEuro\t1.10 EUR"},
    {"two_numbers", "EUR\tEuro\t1.10 1.20"},
    {"infinity", "EUR\tEuro\tinf"},
    {"not_a_number_literal", "EUR\tEuro\tnan"},
    {"beyond_double_range", "EUR\tEuro\t1e400"},
    {"hexadecimal", "EUR\tEuro\t0x1p0"},
    {"blanks_instead_of_tabs", "EUR Euro 1.10"},
};

class ExchangeRatesSkippedLineTest : public ::testing::TestWithParam<SkippedLineCase> {};

TEST_P(ExchangeRatesSkippedLineTest, LineIsSkipped) {
  const SkippedLineCase& c = GetParam();
  // The bad line is placed between a valid base line and a valid GBP line, so the test shows both
  // that EUR gets no rate and that parsing carries on past it.
  const ExchangeRates rates =
      ExchangeRates::Parse(std::string("USD\tUSD\t1\n") + c.line + "\nGBP\tPound\t1.25\n");
  EXPECT_EQ(rates.Rate("EUR"), std::nullopt);
  // The lines around it still count.
  EXPECT_EQ(rates.base(), "USD");
  EXPECT_EQ(rates.Rate("GBP"), 1.25);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeRatesSkippedLineTest, ::testing::ValuesIn(kSkippedLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExchangeRatesTest, ValueFormsThatAreAccepted) {
  // Exponent form and a leading point are accepted, and a fourth field after the value is ignored,
  // unlike extra text inside the value field.
  const ExchangeRates rates = ExchangeRates::Parse(
      "USD\tUSD\t1\n"
      "JPY\tYen\t6.7e-3\n"
      "CHF\tFranc\t.9\n"
      "EUR\tEuro\t1.10\textra\n");
  EXPECT_EQ(rates.Rate("JPY"), 6.7e-3);
  EXPECT_EQ(rates.Rate("CHF"), 0.9);
  EXPECT_EQ(rates.Rate("EUR"), 1.10);
}

struct BaseCase {
  const char* name;
  const char* text;
  const char* base;
};

// The base is the description on the first line with at least two fields, even when that line's
// value is missing or not a number. Shorter lines before it are passed over, and with no such line
// the base is empty.
const BaseCase kBaseCases[] = {
    {"first_line", "USD\tUSD\t1\nEUR\tEuro\t1.1\n", "USD"},
    {"first_line_without_value", "USD\tUSD\nEUR\tEuro\t1.1\n", "USD"},
    {"first_line_with_bad_value", "USD\tUSD\tbase\nEUR\tEuro\t1.1\n", "USD"},
    {"blank_and_single_field_lines_first", "\n  \nrates\nUSD\tUSD\t1\n", "USD"},
    {"description_trimmed", "USD\t  US Dollar \t1\n", "US Dollar"},
    {"none", "just one field\n", ""},
};

class ExchangeRatesBaseTest : public ::testing::TestWithParam<BaseCase> {};

TEST_P(ExchangeRatesBaseTest, BaseIsFirstDescription) {
  const BaseCase& c = GetParam();
  EXPECT_EQ(ExchangeRates::Parse(c.text).base(), c.base);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeRatesBaseTest, ::testing::ValuesIn(kBaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExchangeRatesTest, BaseRateIsOneEvenWhenUnlistedOrListedOtherwise) {
  // The base is the description "CAD", which then counts as a code with rate 1, while the code
  // "XXX" on that same line gets no rate.
  const ExchangeRates unlisted = ExchangeRates::Parse("XXX\tCAD\nEUR\tEuro\t0.8\n");
  EXPECT_EQ(unlisted.base(), "CAD");
  EXPECT_EQ(unlisted.Rate("cad"), 1.0);
  EXPECT_EQ(unlisted.Rate("XXX"), std::nullopt);

  // A listed value of 2 for the base line is still reported as 1.
  const ExchangeRates listed = ExchangeRates::Parse("USD\tUSD\t2\nEUR\tEuro\t1.1\n");
  EXPECT_EQ(listed.Rate("USD"), 1.0);
}

// Only a pair of different currencies of which one is unknown passes over
// a currency; the show and rates commands name it.
TEST(ExchangeRatesTest, UnknownInNamesTheCurrenciesAConversionPassesOver) {
  const ExchangeRates rates = ExchangeRates::Parse(kForex);
  // UnknownIn returns the unknown codes in argument order, trimmed but with their case kept. "GBp"
  // counts as known because GBP is listed, whereas "ZAc" does not because no ZAR line exists.
  // Identical codes or an empty code give nothing, since no conversion takes place.
  EXPECT_EQ(rates.UnknownIn("XXX", "EUR"), std::vector<std::string>{"XXX"});
  EXPECT_EQ(rates.UnknownIn("GBp", " CHF "), std::vector<std::string>{"CHF"});
  EXPECT_EQ(rates.UnknownIn("ZAc", "CHF"), (std::vector<std::string>{"ZAc", "CHF"}));
  EXPECT_TRUE(rates.UnknownIn("XXX", "XXX").empty());
  EXPECT_TRUE(rates.UnknownIn("XXX", "").empty());
  EXPECT_TRUE(rates.UnknownIn("GBp", "EUR").empty());
}

TEST(ExchangeRatesTest, LaterLineForTheSameCurrencyWins) {
  const ExchangeRates rates =
      ExchangeRates::Parse("USD\tUSD\t1\nEUR\tEuro\t1.05\neur\tEuro\t1.10\nEUR\tEuro\tbad\n");
  EXPECT_EQ(rates.Rate("EUR"), 1.10);
}

struct ConvertCase {
  const char* name;
  double amount;
  const char* from;
  const char* to;
  double expected;
};

// Worked cases: EUR to GBP gives 125 × 1.10 / 1.25 = 110. GBp and GBX are pence, so 2500 GBp is 25
// GBP, and 25 × 1.25 = 31.25 USD. An unknown code on one side converts as if at rate 1, so 110 CHF
// becomes 110 / 1.10 = 100 EUR. An empty or blank code on either side returns the amount
// unchanged.
const ConvertCase kConvertCases[] = {
    {"into_base", 100, "EUR", "USD", 110},
    {"out_of_base", 110, "USD", "EUR", 100},
    {"between_foreign", 125, "EUR", "GBP", 110},
    {"same_currency", 100, "EUR", "EUR", 100},
    {"same_currency_other_case", 100, "eur", "EUR ", 100},
    {"case_insensitive_codes", 100, "eur", "usd", 110},
    {"empty_from", 100, "", "EUR", 100},
    {"empty_to", 100, "EUR", "", 100},
    {"blank_to", 100, "EUR", "  ", 100},
    {"unknown_from", 110, "CHF", "EUR", 100},
    {"unknown_to", 100, "EUR", "CHF", 110},
    {"both_unknown", 100, "CHF", "JPY", 100},
    {"negative_amount", -100, "EUR", "USD", -110},
    {"zero_amount", 0, "EUR", "GBP", 0},
    {"pence_into_base", 2500, "GBp", "USD", 31.25},
    {"pence_into_pounds", 2500, "GBX", "GBP", 25},
    {"pounds_into_pence", 1, "gbp", "GBp", 100},
    {"pence_same_code", 2500, "GBp", " GBp", 2500},
    {"rand_cents_without_rand", 100, "ZAc", "USD", 100},
};

class ExchangeRatesConvertTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ExchangeRatesConvertTest, Converts) {
  const ConvertCase& c = GetParam();
  const ExchangeRates rates = ExchangeRates::Parse(kForex);
  EXPECT_DOUBLE_EQ(rates.Convert(c.amount, c.from, c.to), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeRatesConvertTest, ::testing::ValuesIn(kConvertCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExchangeRatesTest, EmptyTableConvertsNothing) {
  // A bare byte order mark, line breaks alone, and a single-field line each leave the table empty.
  for (const char* text : {"", "\xEF\xBB\xBF", "\n\r\n", "only\n"}) {
    const ExchangeRates rates = ExchangeRates::Parse(text);
    EXPECT_TRUE(rates.empty()) << text;
    EXPECT_EQ(rates.Rate("USD"), std::nullopt) << text;
    EXPECT_EQ(rates.Convert(12.5, "EUR", "USD"), 12.5) << text;
  }
}

class ExchangeRatesLoadTest : public ::testing::Test {
 protected:
  // Each test gets its own directory under the test temp dir, named after the test. It is removed
  // first, so leftovers from an earlier run cannot affect the result.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::path(::testing::TempDir()) /
           (std::string("exchange_rates_") + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

TEST_F(ExchangeRatesLoadTest, ReadsTheFile) {
  const std::filesystem::path path = dir_ / "forex.txt";
  // Binary mode keeps the CRLF bytes unchanged. The temporary stream is flushed and closed at the
  // end of this statement, before Load reads the file.
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFUSD\tUSD\t1\r\nEUR\tEuro\t1.10\r\n";
  const ExchangeRates rates = ExchangeRates::Load(path.string());
  EXPECT_EQ(rates.base(), "USD");
  EXPECT_EQ(rates.Rate("EUR"), 1.10);
}

TEST_F(ExchangeRatesLoadTest, MissingOrUnreadablePathGivesEmptyTable) {
  // The directory itself stands in as a path that exists but cannot be read as a file.
  for (const std::filesystem::path& path : {dir_ / "absent.txt", dir_}) {
    const ExchangeRates rates = ExchangeRates::Load(path.string());
    EXPECT_TRUE(rates.empty()) << path;
    EXPECT_EQ(rates.base(), "") << path;
  }
}

}  // namespace
}  // namespace quovera::host
