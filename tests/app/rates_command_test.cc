/*
 * ImportReferenceRates turns a CSV of reference rates into tab-separated forex text. The CSV has a
 * header of currency codes and one line of rates per unit of the base. The output has one line per
 * currency with its value in the base. On bad input it returns "" and puts the reason in error.
 * WriteForexFile stores that text, and storage::ExchangeRates::Load reads it back to convert
 * prices. RatesTable prints what was loaded and the problems found in the file. Each fixture test
 * gets its own temporary folder, named after the test and emptied before and after it.
 */
#include "app/rates_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/variant.h"

namespace quovera::app {
namespace {

using ::testing::HasSubstr;

// USD at 1.05 a euro becomes 1 / 1.05 = 0.9523809524. The N/A of CZK and the empty last column
// give no line, and the base EUR comes first at 1.
constexpr char kEcbSample[] =
    "Date, USD, JPY, BGN, CZK, \n"
    "13 December 2026, 1.0500, 160.00, 1.9558, N/A, \n";

class RatesCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  const std::string dir_ = ::testing::TempDir() + "rates_command_test_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST(ImportReferenceRatesTest, EcbDailyFile) {
  std::string error;
  EXPECT_EQ(ImportReferenceRates(kEcbSample, &error),
            "EUR\tEUR\t1\r\n"
            "USD\tUSD\t0.9523809524\r\n"
            "JPY\tJPY\t0.00625\r\n"
            "BGN\tBGN\t0.5112997239\r\n");
  EXPECT_EQ(error, "");
}

// With USD named as the base, each rate is inverted: IDR gives 1 / 17000 = 0.00005882352941, ten
// significant digits with no exponent, and XAU gives 1 / 0.0004 = 2500. The byte-order mark and
// CRLF are passed over, only the first line of rates is read, the base's own column gives no line,
// and the negative ZZZ is left out.
TEST(ImportReferenceRatesTest, ValuesArePlainDecimalsOfTenDigits) {
  std::string error;
  EXPECT_EQ(ImportReferenceRates("\xEF\xBB\xBF"
                                 "Date,IDR,XAU,HUF,EUR,USD,ZZZ\r\n"
                                 "1 Jan 2027,17000,0.0004,400,1,0.5,-3\r\n"
                                 "31 Dec 2026,1,1,1,1,1,1\r\n",
                                 &error, "USD"),
            "USD\tUSD\t1\r\n"
            "IDR\tIDR\t0.00005882352941\r\n"
            "XAU\tXAU\t2500\r\n"
            "HUF\tHUF\t0.0025\r\n"
            "EUR\tEUR\t1\r\n");
  EXPECT_EQ(error, "");
}

// Each input gives "" and an error holding the text. Columns count Date as 1, so the empty code
// after USD is column 3, and the tab inside a code is quoted as \t.
TEST(ImportReferenceRatesTest, MalformedInputIsRefused) {
  struct Case {
    std::string csv, error_part;
  };
  const std::vector<Case> cases = {
      {"", "no header"},
      {"13 December 2026, 1.05\n", "no header"},
      {"Date\n13 December 2026\n", "no header"},
      {"Date, USD, , JPY\n1 Jan, 1, 2, 3\n", "no currency code in column 3"},
      {"Date, USD, G\tBP\n1 Jan, 1, 2\n", "column 3 holds no currency code: \"G\\tBP\""},
      {"Date, USD, JPY\n", "no line of rates"},
      {"Date, USD, JPY\n1 Jan 2027, 1.05\n", "2 currencies but the rates line has 1"},
      {"Date, USD\n1 Jan 2027, 1.05, 160\n", "1 currencies but the rates line has 2"},
      {"Date, USD, JPY\n1 Jan 2027, N/A, 0\n", "no currency has a rate"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ImportReferenceRates(c.csv, &error), "") << c.csv;
    EXPECT_THAT(error, HasSubstr(c.error_part)) << c.csv;
  }
}

TEST_F(RatesCommandTest, ImportedRatesConvertBack) {
  std::string error;
  // The imported text is written as the forex file and loaded back, so the conversions test the
  // round trip: 105 USD at 0.9523809524 is 100 EUR, and 100 EUR at 0.00625 a yen is 16000 JPY.
  WriteForexFile(dir_, ImportReferenceRates(kEcbSample, &error));
  storage::ExchangeRates rates;
  rates.Load(dir_);
  ASSERT_TRUE(rates.IsOpen());
  EXPECT_EQ(rates.base(), "EUR");
  EXPECT_TRUE(rates.problems().empty());
  double price = 105;
  EXPECT_EQ(rates.ConvertPrice(price, "USD", "EUR", dir_, '.'), platform::Variant(100.0));
  price = 100;
  EXPECT_EQ(rates.ConvertPrice(price, "EUR", "JPY", dir_, '.'), platform::Variant(16000.0));
}

TEST_F(RatesCommandTest, RatesTableShowsRowsAndProblems) {
  std::ofstream(dir_ + "/forex.txt", std::ios::binary)
      << "EUR\tEUR\t1\r\nUSD\tUS Dollar\t0.9591\r\nXYZ\tOdd\tN/A\r\nGBP,Pound,1.2\r\n";
  storage::ExchangeRates rates;
  rates.Load(dir_);
  const std::string path = dir_ + "/forex.txt";
  EXPECT_EQ(RatesTable(rates), "Exchange rates: " + path +
                                   "\n"
                                   "Base currency: EUR\n"
                                   "CURRENCY  DESCRIPTION  VALUE\n"
                                   "EUR       EUR          1\n"
                                   "USD       US Dollar    0.9591\n"
                                   "XYZ       Odd          N/A\n" +
                                   path + " line 3: value is not a number: XYZ\\tOdd\\tN/A\n" +
                                   path +
                                   " line 4: comma-separated, tabs expected: GBP,Pound,1.2\n");

  // After Close the path and base are still reported, with the rates marked not loaded. A set that
  // was never loaded reports the bare file name and no base.
  rates.Close();
  EXPECT_EQ(RatesTable(rates), "Exchange rates: " + path + " (not loaded)\nBase currency: EUR\n");
  EXPECT_EQ(RatesTable(storage::ExchangeRates()),
            "Exchange rates: forex.txt (not loaded)\nBase currency: (none)\n");
}

}  // namespace
}  // namespace quovera::app
