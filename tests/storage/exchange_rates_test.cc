/*
 * Tests ExchangeRates, which reads forex.txt from a directory into rows of currency code,
 * description and rate text, with the first row's code as the base currency. Each odd line is
 * reported as a problem with its line number and reason. Load reads the file only while the table
 * is closed, and Close drops the rows but keeps the base. GetExchangeRate and ConvertPrice look
 * codes up without regard to case, treating pence codes as a hundredth of the pound, and
 * ConvertPrice loads the file itself when the table is closed. PortfolioCurrency takes a ticker's
 * currency from its folder just below the top.
 */
#include "storage/exchange_rates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/model.h"
#include "platform/number_text.h"
#include "support/print.h"

namespace quovera::platform {}  // namespace quovera::platform

namespace quovera::storage {
// Readable rows and problems in failure messages.
static void PrintTo(const ExchangeRates::Row& r, std::ostream* os) {
  *os << "{" << r.currency << "|" << r.description << "|" << r.value << "}";
}
// Like the Row printer, this sits in the types' own namespace, where googletest finds it by
// argument-dependent lookup.
static void PrintTo(const ExchangeRates::Problem& p, std::ostream* os) {
  *os << "{line " << p.line << ": " << p.why << ": " << p.text << "}";
}

namespace {

using platform::Variant;
using Row = ExchangeRates::Row;
using Problem = ExchangeRates::Problem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ExchangeRatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void WriteForex(const std::string& text) {
    std::ofstream(dir_ + "/forex.txt", std::ios::binary) << text;
  }

  const std::string dir_ = ::testing::TempDir() + "exchange_rates_test_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // One object serves all the cases of a test, so a test that rereads the file must Close first,
  // because Load keeps an open table.
  ExchangeRates rates_;
};

// Spaces around each field are trimmed, a trailing tab after the rate and blank lines are ignored,
// a last line without a line end is still read, and the non-ASCII byte in the description is kept
// as written.
TEST_F(ExchangeRatesTest, ReadsBomCrlfTrailingTabsBlanksAndOemBytes) {
  WriteForex(
      "\xEF\xBB\xBF"
      "EUR\t EUR \t1\t\r\n"
      "\r\n"
      " CHF \tZ\x81rich franc\t 1.0712 \r\n"
      "JPY\tYen\t0.006117");  // no line end after the last line
  rates_.Load(dir_);

  ASSERT_TRUE(rates_.IsOpen());
  // The base is the code of the first row.
  EXPECT_EQ(rates_.base(), "EUR");
  EXPECT_EQ(rates_.path(), dir_ + "/forex.txt");
  EXPECT_THAT(rates_.rows(),
              ElementsAre(Row{"EUR", "EUR", "1"}, Row{"CHF", "Z\x81rich franc", "1.0712"},
                          Row{"JPY", "Yen", "0.006117"}));
  EXPECT_THAT(rates_.problems(), IsEmpty());
}

// Each case follows a good base row on line 1.
struct LineCase {
  std::string line;
  // Whether the line becomes a second row beside the base row.
  bool kept;
  // The reason text expected in the single reported problem.
  std::string why;  // empty: no problem reported
};

TEST_F(ExchangeRatesTest, OddLinesAreReportedAndKeptOrSkipped) {
  // The value must parse with a dot as decimal point (1e-2 passes, 0,9591 fails) and be above
  // zero; an extra fourth field is reported but the row kept.
  const std::vector<LineCase> cases = {
      {"USD\tUS Dollar\t0.9591", true, ""},
      {"USD\tUS Dollar\t1e-2", true, ""},
      {"USD\tUS Dollar\tN/A", true, "value is not a number"},
      {"USD\tUS Dollar\t", true, "value is not a number"},
      {"USD\tUS Dollar\t0,9591", true, "value is not a number"},
      {"USD\tUS Dollar\t0", true, "value is not positive"},
      {"USD\tUS Dollar\t-0.5", true, "value is not positive"},
      {"USD\tUS Dollar\t0.9591\tnote", true, "fields after the third ignored"},
      {"USD,US Dollar,0.9591", false, "comma-separated, tabs expected"},
      {"USD\tUS Dollar", false, "fewer than three tab-separated fields"},
      {"USD US Dollar 0.9591", false, "fewer than three tab-separated fields"},
      {" \tUS Dollar\t0.9591", false, "no currency code"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    WriteForex("EUR\tEUR\t1\n" + c.line + "\n");
    // Close first, because Load on an open table keeps the rows it already has.
    rates_.Close();
    rates_.Load(dir_);
    ASSERT_TRUE(rates_.IsOpen());
    EXPECT_EQ(rates_.rows().size(), c.kept ? 2u : 1u);
    if (c.why.empty()) {
      EXPECT_THAT(rates_.problems(), IsEmpty());
    } else {
      EXPECT_THAT(rates_.problems(), ElementsAre(Problem{2, c.line, c.why}));
    }
  }
}

TEST_F(ExchangeRatesTest, FileWithoutRowsLeavesTheTableClosed) {
  // An empty file, a BOM alone, blank lines and comma-separated lines all give no row, so the
  // table stays closed and no base is set.
  const std::vector<std::string> files = {"", "\xEF\xBB\xBF", "\r\n\r\n",
                                          "EUR,EUR,1\r\nUSD,US Dollar,0.9\r\n"};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    WriteForex(file);
    ExchangeRates rates;
    rates.Load(dir_);
    EXPECT_FALSE(rates.IsOpen());
    EXPECT_EQ(rates.base(), "");
    EXPECT_THAT(rates.rows(), IsEmpty());
  }
  // The problems still tell why.
  ExchangeRates rates;
  rates.Load(dir_);
  EXPECT_EQ(rates.problems().size(), 2u);

  ExchangeRates missing;
  // A missing file is not reported as a problem.
  missing.Load(dir_ + "/nowhere");
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.base(), "");
  EXPECT_THAT(missing.problems(), IsEmpty());
}

TEST_F(ExchangeRatesTest, LoadKeepsAnOpenTableAndCloseThenLoadRereads) {
  rates_.Close();  // closing a closed table is fine
  WriteForex("EUR\tEUR\t1\nUSD\tUS Dollar\t0.9\n");
  rates_.Load(dir_);
  WriteForex("CHF\tCHF\t1\nUSD\tUS Dollar\t0.8\n");
  // The table is open, so this Load reads nothing: the base and the rates stay those of the first
  // file.
  rates_.Load(dir_);
  EXPECT_EQ(rates_.base(), "EUR");
  EXPECT_EQ(rates_.GetExchangeRate("USD", ""), "0.9");

  rates_.Close();
  EXPECT_FALSE(rates_.IsOpen());
  EXPECT_EQ(rates_.base(), "EUR");
  // While closed, lookups give empty text, though the base is kept.
  EXPECT_EQ(rates_.GetExchangeRate("USD", ""), "");
  rates_.Close();

  // Loading after Close reads the current file, so the base becomes CHF.
  rates_.Load(dir_);
  EXPECT_EQ(rates_.base(), "CHF");
  EXPECT_EQ(rates_.GetExchangeRate("USD", ""), "0.8");

  // A failed reload keeps the base of the last good one.
  rates_.Close();
  std::filesystem::remove(dir_ + "/forex.txt");
  rates_.Load(dir_);
  EXPECT_FALSE(rates_.IsOpen());
  EXPECT_EQ(rates_.base(), "CHF");
}

TEST_F(ExchangeRatesTest, GetExchangeRate) {
  WriteForex("EUR\tEUR\t1\nUSD\tUS Dollar\t0.9591\nXXX\tOdd\tN/A\nUSD\tAgain\t0.5\n");
  rates_.Load(dir_);
  struct Case {
    std::string code, document_currency, expected;
  };
  // Codes are trimmed and matched without regard to case, and the rate text is returned even when
  // it is not a number. The rate is always against the base, so EUR in a CHF document still gives
  // "1". An empty or unlisted code, or one equal to the document currency, gives empty text.
  const std::vector<Case> cases = {
      {"USD", "EUR", "0.9591"},  // the first row of a currency counts
      {" USD ", "EUR", "0.9591"},
      {"EUR", "CHF", "1"},
      {"XXX", "EUR", "N/A"},
      {"USD", "USD", ""},  // the document's own currency, though listed
      {"", "EUR", ""},
      {"GBP", "EUR", ""},
      {"usd", "EUR", "0.9591"},  // codes match without regard to case, as in the host
      {"usd", "USD", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rates_.GetExchangeRate(c.code, c.document_currency), c.expected)
        << c.code << " in " << c.document_currency;
  }
}

TEST_F(ExchangeRatesTest, ConvertPrice) {
  WriteForex(
      "EUR\tEUR\t1\nCHF\tSwiss Franc\t1.25\nUSD\tUS Dollar\t0.9591\n"
      "BAD\tNo rate\tN/A\nZER\tZero\t0\n");
  struct Case {
    double price;
    std::string from, to;
    double result, converted;
  };
  // Rates are base units per unit of the code: the price is multiplied by the from-rate and
  // divided by the to-rate, and an empty code means the base. So 10 CHF is 12.5 EUR, and 1 EUR is
  // 1/0.9591 = 1.0426 USD, returned as 1.04. Ties go to the even digit: 0.125 gives 0.12 and 0.375
  // gives 0.38. An unknown code or a zero to-rate is skipped, while a non-number rate ends the
  // conversion there.
  const std::vector<Case> cases = {
      {10, "CHF", "EUR", 12.5, 12.5},
      {10, "EUR", "CHF", 8, 8},
      {10, "CHF", "CHF", 10, 10},
      {10, "CHF", "", 12.5, 12.5},
      {10, "", "CHF", 8, 8},
      {0.125, "", "", 0.12, 0.125},
      {0.375, "EUR", "EUR", 0.38, 0.375},
      {1, "EUR", "USD", 1.04, 1 / 0.9591},
      {10, "GBP", "CHF", 8, 8},    // no row: no factor
      {10, "BAD", "CHF", 10, 10},  // stops at the bad value
      {10, "CHF", "BAD", 12.5, 12.5},
      {10, "CHF", "ZER", 12.5, 12.5},  // no division by zero
      {10, "ZER", "CHF", 0, 0},
      {10, "chf", "EUR", 12.5, 12.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.price) + " " + c.from + " -> " + c.to);
    double price = c.price;
    // No Load comes first: ConvertPrice reads the file from dir_ itself.
    EXPECT_EQ(rates_.ConvertPrice(price, c.from, c.to, dir_, '.'), Variant(c.result));
    // The returned value is rounded to two decimals, while price is updated in place to the
    // unrounded converted amount.
    EXPECT_DOUBLE_EQ(price, c.converted);
  }
}

// Pence (GBp, GBX) are a hundredth of the pound, whether the pound is a row
// or the base; "GBP" in any case stays pounds.
TEST_F(ExchangeRatesTest, MinorUnitsAreAHundredthOfTheirCurrency) {
  // The pound is a row here, at 1.2 EUR.
  WriteForex("EUR\tEUR\t1\nGBP\tPound Sterling\t1.2\n");
  rates_.Load(dir_);
  const struct {
    double price;
    const char* from;
    const char* to;
    double result;
  } cases[] = {
      {2500, "GBp", "EUR", 30}, {2500, "GBX", "GBP", 25}, {30, "EUR", "GBp", 2500},
      {25, "gbp", "GBp", 2500}, {100, "EUR", "ZAc", 100},  // no rand, no factor
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    double price = c.price;
    EXPECT_EQ(rates_.ConvertPrice(price, c.from, c.to, dir_, '.'), Variant(c.result));
  }
  // The pence rate is the pound's rate over 100, 1.2 / 100 = 0.012, and it is reported as text
  // like any other rate.
  EXPECT_EQ(rates_.GetExchangeRate("GBp", "EUR"), "0.012");
  EXPECT_EQ(rates_.GetExchangeRate("GBP", "EUR"), "1.2");
  EXPECT_EQ(rates_.GetExchangeRate("GBp", "GBp"), "");
  // GBX is known through the GBP row, though it has no row of its own.
  EXPECT_TRUE(rates_.Knows("GBX"));
  EXPECT_FALSE(rates_.Knows("XXX"));

  // Now the pound is the base, so pence take 1 / 100 = 0.01 of the base.
  WriteForex("GBP\tGBP\t1\nEUR\tEuro\t0.85\n");
  rates_.Close();
  rates_.Load(dir_);
  double price = 2500;
  EXPECT_EQ(rates_.ConvertPrice(price, "GBp", "GBP", dir_, '.'), Variant(25.0));
  EXPECT_EQ(rates_.GetExchangeRate("GBp", "EUR"), "0.01");
}

TEST_F(ExchangeRatesTest, ConvertPriceReadsDotValuesWithACommaSeparator) {
  const char previous = platform::UserDecimalSeparator();
  // The file's values use a dot, while the user separator is a comma.
  platform::SetUserDecimalSeparator(',');
  WriteForex("EUR\tEUR\t1\nCHF\tSwiss Franc\t1.25\n");
  double price = 10;
  const Variant result = rates_.ConvertPrice(price, "CHF", "EUR", dir_, ',');
  // The previous separator is restored before the check, so a failed expectation cannot leave the
  // setting changed for later tests.
  platform::SetUserDecimalSeparator(previous);
  EXPECT_EQ(result, Variant(12.5));
}

TEST_F(ExchangeRatesTest, ConvertPriceWithoutFileTriesAgainEachCall) {
  double price = 10.005;
  // With no forex.txt, ConvertPrice returns the price only rounded and leaves the table closed.
  EXPECT_EQ(rates_.ConvertPrice(price, "CHF", "EUR", dir_, '.'), Variant(10.0));
  EXPECT_FALSE(rates_.IsOpen());
  EXPECT_EQ(rates_.ConvertPrice(price, "CHF", "EUR", dir_, '.'), Variant(10.0));

  // The next call tries the file again, so once it exists the rate 2 applies: 10 CHF becomes 20
  // EUR.
  WriteForex("EUR\tEUR\t1\nCHF\tSwiss Franc\t2\n");
  price = 10;
  EXPECT_EQ(rates_.ConvertPrice(price, "CHF", "EUR", dir_, '.'), Variant(20.0));
  EXPECT_TRUE(rates_.IsOpen());
}

// The currency comes from the ancestor one level below the top folder, so a ticker two folders
// down gets Growth's USD, not Europe's CHF. A ticker directly in the top folder, one in no folder,
// or a null ticker gets an empty Variant, and the top folder's EUR is not used.
TEST(PortfolioCurrencyTest, IsTheCurrencyOfTheFolderBelowTheTop) {
  host::DocumentImpl document("Test", nullptr, nullptr, nullptr);
  const host::FolderPtr top = document.TopFolder();
  top->SetProperty("Currency", Variant("EUR"));
  const host::FolderPtr growth = document.NewFolder();
  growth->SetName("Growth");
  growth->SetProperty("Currency", Variant("USD"));
  top->Insert(growth);
  const host::FolderPtr europe = document.NewFolder();
  europe->SetName("Europe");
  europe->SetProperty("Currency", Variant("CHF"));
  growth->Insert(europe);

  const host::TickerPtr deep = document.NewTicker();
  europe->Insert(deep);
  const host::TickerPtr shallow = document.NewTicker();
  growth->Insert(shallow);
  const host::TickerPtr in_top = document.NewTicker();
  top->Insert(in_top);
  const host::TickerPtr detached = document.NewTicker();

  EXPECT_EQ(PortfolioCurrency(deep), Variant("USD"));
  EXPECT_EQ(PortfolioCurrency(shallow), Variant("USD"));
  EXPECT_EQ(PortfolioCurrency(in_top), Variant());
  EXPECT_EQ(PortfolioCurrency(detached), Variant());
  EXPECT_EQ(PortfolioCurrency(nullptr), Variant());
}

}  // namespace
}  // namespace quovera::storage
