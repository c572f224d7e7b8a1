#include "analytics/costs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analytics/analytics_host.h"

namespace quovera::analytics {
namespace {

using platform::Variant;
using test_support::AnalyticsTest;
using test_support::MakeDate;
using test_support::Transaction;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const Variant kOld("old");  // a value left from an earlier refresh

// What a hidden value should be afterwards: a number, empty text, or the
// value it had before (nullopt).
struct Expect {
  enum Kind { kNumber, kEmptyText, kUnchanged } kind;
  double number = 0;
};
Expect Number(double x) { return {Expect::kNumber, x}; }
const Expect kEmptyText{Expect::kEmptyText};
const Expect kUnchanged{Expect::kUnchanged};

void Check(const host::TickerPtr& ticker, const char* name, const Expect& expect) {
  SCOPED_TRACE(name);
  const Variant actual = ticker->GetProperty(name);
  switch (expect.kind) {
    case Expect::kNumber:
      ASSERT_TRUE(actual.IsNumeric()) << platform::DebugString(actual);
      EXPECT_DOUBLE_EQ(actual.ToDouble(), expect.number);
      break;
    case Expect::kEmptyText:
      EXPECT_EQ(actual, Variant(std::string()));
      break;
    case Expect::kUnchanged:
      EXPECT_EQ(actual, kOld);
      break;
  }
}

class CostsTest : public AnalyticsTest {
 protected:
  // A portfolio directly below the top folder; "" for one without a
  // currency.
  std::shared_ptr<host::FolderImpl> Portfolio(const std::string& currency) {
    return AddFolder(Doc()->top(), "Portfolio " + std::to_string(++portfolios_), true, currency);
  }

  // A ticker in `currency` with the given transactions, its hidden cost
  // values all "old".
  std::shared_ptr<host::TickerImpl> Ticker(const std::shared_ptr<host::FolderImpl>& folder,
                                           const std::string& currency,
                                           const std::vector<host::TransactionData>& transactions) {
    auto ticker = std::dynamic_pointer_cast<host::TickerImpl>(Doc()->NewTicker());
    ticker->SetProperty("Symbol", "T" + std::to_string(++tickers_));
    ticker->SetProperty("Price", 12.0);
    if (!currency.empty()) ticker->SetProperty("Currency", currency);
    for (const auto& t : transactions) ticker->AddTransaction(t);
    for (const char* name : {"_CC", "_ER", "_TCC", "_ACIC"}) ticker->SetProperty(name, kOld);
    folder->Insert(ticker, -1);
    return ticker;
  }

  // 100 shares at 11 US dollars with FOREX 10/11: the host's "Total Cost"
  // is 1 100 (dollars), the transaction's "Total" 1 000 (portfolio's
  // currency).
  static std::vector<host::TransactionData> DollarPurchase() {
    return {Transaction("Buy", MakeDate(2022, 3, 1), 100, 11, 10.0 / 11.0)};
  }

  int portfolios_ = 0;
  int tickers_ = 0;
};

TEST_F(CostsTest, CostsOfAForeignTickerInEachCase) {
  const struct {
    const char* name;
    const char* portfolio_currency;
    const char* ticker_currency;
    const char* cost_currency;
    Expect er, tcc, acic;
  } cases[] = {
      // The cost of the holdings from the replay (1 000), in portfolio
      // currency; the host's own 1 100 as the investment.
      {"dollars in a euro portfolio", "EUR", "USD", "", Number(1.1), Number(1100), Number(10)},
      // No portfolio currency: the replayed cost is the investment, and
      // the average follows it.
      {"dollars in a portfolio without currency", "", "USD", "", Number(1.1), Number(1000),
       Number(10)},
      // The portfolio's own currency: the host's figures as they are.
      {"dollars in a dollar portfolio", "USD", "USD", "", kUnchanged, Number(1100), Number(11)},
      {"ticker without a currency", "EUR", "", "", kUnchanged, Number(1100), Number(11)},
      // The cost currency given by the caller counts instead of the
      // portfolio's.
      {"dollars counted in dollars in a euro portfolio", "EUR", "USD", "USD", kUnchanged,
       Number(1100), Number(11)},
      {"dollars counted in euros, portfolio without currency", "", "USD", "EUR", Number(1.1),
       Number(1100), Number(10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ticker = Ticker(Portfolio(c.portfolio_currency), c.ticker_currency, DollarPurchase());
    ASSERT_DOUBLE_EQ(ticker->GetProperty("Total Cost").ToDouble(), 1100);
    UpdateCostColumns(context, stores.rates, holdings, ticker, c.cost_currency);
    Check(ticker, "_ER", c.er);
    Check(ticker, "_TCC", c.tcc);
    Check(ticker, "_ACIC", c.acic);
  }
  EXPECT_THAT(ui.messages(), IsEmpty());
}

TEST_F(CostsTest, CostCurrencyIsTheRateOfTheTickersCurrency) {
  const struct {
    const char* name;
    const char* portfolio_currency;
    const char* ticker_currency;
    const char* cc;  // as forex.txt writes it
  } cases[] = {
      {"dollars", "EUR", "USD", "0.9"},
      {"pounds in a pound portfolio", "GBP", "GBP", "1.2"},
      {"the document's own currency", "USD", "EUR", ""},
      {"a currency forex.txt lacks", "EUR", "JPY", ""},
      {"no currency", "EUR", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ticker = Ticker(Portfolio(c.portfolio_currency), c.ticker_currency, DollarPurchase());
    UpdateCostColumns(context, stores.rates, holdings, ticker, "");
    EXPECT_EQ(ticker->GetProperty("_CC"), Variant(c.cc));
  }

  // Before the rates are loaded no currency has a rate.
  stores.rates.Close();
  auto ticker = Ticker(Portfolio("EUR"), "USD", DollarPurchase());
  UpdateCostColumns(context, stores.rates, holdings, ticker, "");
  EXPECT_EQ(ticker->GetProperty("_CC"), Variant(""));
  EXPECT_THAT(ui.messages(), IsEmpty());
}

TEST_F(CostsTest, EffectiveRateAndAverageOfDollarsInAEuroPortfolio) {
  const struct {
    const char* name;
    std::vector<host::TransactionData> transactions;
    Expect er, tcc, acic;
  } cases[] = {
      {"bought at 10/11", DollarPurchase(), Number(1.1), Number(1100), Number(10)},
      {"bought at par: no rate shown",
       {Transaction("Buy", MakeDate(2022, 3, 1), 100, 11)},
       kEmptyText,
       Number(1100),
       Number(11)},
      // 3 x 10 x 0.7 = 21 euros for 30 dollars: 1.428... and 7.
      {"rate rounded to two decimals",
       {Transaction("Buy", MakeDate(2022, 3, 1), 3, 10, 0.7)},
       Number(1.43),
       Number(30),
       Number(7)},
      // 7 x 10 x 0.9 + 1 = 64 euros: 64 / 7 = 9.142...
      {"average rounded to two decimals",
       {Transaction("Buy", MakeDate(2022, 3, 1), 7, 10, 0.9, 1)},
       Number(1.11),
       Number(70 + 1 / 0.9),
       Number(9.14)},
      {"nothing bought: no rate, no average", {}, kEmptyText, Number(0), kUnchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ticker = Ticker(Portfolio("EUR"), "USD", c.transactions);
    UpdateCostColumns(context, stores.rates, holdings, ticker, "");
    Check(ticker, "_ER", c.er);
    Check(ticker, "_TCC", c.tcc);
    Check(ticker, "_ACIC", c.acic);
  }
  EXPECT_THAT(ui.messages(), IsEmpty());
}

TEST_F(CostsTest, ReplayedCostSubtractsSoldLotsAndAddsReturnedCapital) {
  // Dollars in a portfolio without currency: the replayed cost becomes the
  // investment, rounded to two decimals.
  const auto day = [](int d) { return MakeDate(2022, 3, d); };
  const struct {
    const char* name;
    std::vector<host::TransactionData> transactions;
    double investment;
    Expect acic;
  } cases[] = {
      {"buy 100, sell 40 of the lot priced 10",
       {Transaction("Buy", day(1), 100, 10, 1, 5), Transaction("Sell", day(2), 40, 12)},
       1005 - 400,
       Number(10.08)},
      {"a sale spanning two lots, oldest first",
       {Transaction("Buy", day(1), 100, 10), Transaction("Buy", day(2), 50, 20),
        Transaction("Sell", day(3), 120, 30)},
       1000 + 1000 - (100 * 10 + 20 * 20),
       Number(20)},
      // The capital returned counts with its "Price" (50), not its "Total"
      // (100 at FOREX 2), whatever the letter case of its type.
      {"Return of Capital",
       {Transaction("Buy", day(1), 100, 10), Transaction("Return of Capital", day(2), 0, 50, 2)},
       1050,
       Number(10.5)},
      {"RETURN OF CAPITAL",
       {Transaction("Buy", day(1), 100, 10), Transaction("RETURN OF CAPITAL", day(2), 0, 50, 2)},
       1050,
       Number(10.5)},
      {"return of capital",
       {Transaction("Buy", day(1), 100, 10), Transaction("return of capital", day(2), 0, 50, 2)},
       1050,
       Number(10.5)},
      {"transactions after today do not count",
       {Transaction("Buy", day(1), 100, 10), Transaction("Buy", MakeDate(2024, 6, 4), 100, 10)},
       1000,
       Number(10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ticker = Ticker(Portfolio(""), "USD", c.transactions);
    UpdateCostColumns(context, stores.rates, holdings, ticker, "");
    Check(ticker, "_TCC", Number(c.investment));
    Check(ticker, "_ACIC", c.acic);
  }
  EXPECT_THAT(ui.messages(), IsEmpty());
}

TEST_F(CostsTest, NothingHeldLeavesTheAverageInEveryCase) {
  const struct {
    const char* name;
    const char* portfolio_currency;
    const char* ticker_currency;
  } cases[] = {
      {"portfolio without currency", "", "USD"},
      {"another currency", "EUR", "USD"},
      {"the portfolio's currency", "EUR", "EUR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ticker = Ticker(Portfolio(c.portfolio_currency), c.ticker_currency,
                         {Transaction("Buy", MakeDate(2022, 3, 1), 100, 10),
                          Transaction("Sell", MakeDate(2022, 3, 2), 100, 12)});
    UpdateCostColumns(context, stores.rates, holdings, ticker, "");
    Check(ticker, "_TCC", Number(0));
    Check(ticker, "_ACIC", kUnchanged);
  }
  EXPECT_THAT(ui.messages(), IsEmpty());
}

// A holdings sink whose callbacks fail.
class FailingSink : public platform::Dispatch {
 public:
  Variant Invoke(std::string_view, const std::vector<Variant>&) override {
    throw platform::DispatchError("Object required");
  }
};

TEST_F(CostsTest, FailureShowsErrorUpdateColumnAndKeepsWhatWasWritten) {
  auto failing = std::make_shared<FailingSink>();
  holdings.set_sink(failing);
  auto ticker = Ticker(Portfolio("EUR"), "USD", DollarPurchase());
  UpdateCostColumns(context, stores.rates, holdings, ticker, "");
  EXPECT_THAT(ui.messages(), ElementsAre("Error UpdateColumn"));
  EXPECT_EQ(ticker->GetProperty("_CC"), Variant("0.9"));  // written before the replay
  Check(ticker, "_ER", kUnchanged);
  Check(ticker, "_TCC", kUnchanged);
  Check(ticker, "_ACIC", kUnchanged);

  // Without a host nothing is written.
  ui.Clear();
  kernel::PluginContext unconnected;
  unconnected.services = Services();
  auto other = Ticker(Portfolio("EUR"), "EUR", DollarPurchase());
  UpdateCostColumns(unconnected, stores.rates, holdings, other, "");
  EXPECT_THAT(ui.messages(), ElementsAre("Error UpdateColumn"));
  for (const char* name : {"_CC", "_ER", "_TCC", "_ACIC"}) Check(other, name, kUnchanged);
}

}  // namespace
}  // namespace quovera::analytics
