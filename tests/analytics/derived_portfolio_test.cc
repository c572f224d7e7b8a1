// Derived portfolios built on documents of the stand-in host: which group
// folders come out, in which order, and which transactions each copy keeps.
#include "analytics/derived_portfolio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/document_io.h"
#include "platform/date.h"
#include "platform/number_text.h"
#include "support/context_host.h"

namespace quovera::analytics {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What a derived portfolio holds, one line per group folder:
// "In 2019: AAPL(2019-05-02 Buy 10, 2020-08-31 Split) VOD(...)".
std::string Outline(const host::FolderPtr& portfolio) {
  // Create returns null on a refusal. Printing "(none)" for it makes a failed comparison readable
  // instead of crashing.
  if (!portfolio) return "(none)";
  std::ostringstream out;
  // Groups and their tickers print in the order the portfolio holds them, so each expected outline
  // also checks ordering.
  for (const auto& group : portfolio->Folders()) {
    out << group->Name() << ":";
    for (const auto& ticker : group->Tickers()) {
      out << " " << ticker->GetProperty("Symbol").ToText() << "(";
      const auto transactions = ticker->Transactions();
      for (std::size_t i = 0; i < transactions.size(); ++i) {
        const auto& t = *transactions[i];
        // Only the date part is printed, so the time of day of a transaction cannot affect a
        // comparison.
        out << (i ? ", " : "") << platform::FormatIsoDate(t.GetProperty("Date").ToDate()) << " "
            << t.GetProperty("Type").ToText();
        const double shares = t.GetProperty("Shares").ToDouble();
        // Zero shares are left out, which is why splits and dividends show only their date and
        // type.
        if (shares != 0) out << " " << shares;
      }
      out << ")";
    }
    out << "\n";
  }
  return out.str();
}

class DerivedPortfolioTest : public ::testing::Test {
 protected:
  // The host's clock is fixed at 2024-06-03 10:00 and the separator is set to '.', so numbers in
  // the documents parse alike on any machine. The destructor sets the separator to 0 again.
  DerivedPortfolioTest() : host_(platform::MakeDate(2024, 6, 3, 10, 0)) {
    platform::SetUserDecimalSeparator('.');
    host_.Start();
  }
  ~DerivedPortfolioTest() override { platform::SetUserDecimalSeparator(0); }

  // Opens a document given as its JSON folders, in a document whose
  // currency is USD, with the asset classes Equity and Bonds unless told.
  std::shared_ptr<host::DocumentImpl> Open(
      const std::string& folders, const std::string& extra = "",
      const std::string& asset_classes = R"(["Equity", "Bonds"])") {
    // The JSON is joined as text, and `extra` goes straight before "folders". When it is given it
    // must end with ", ", as the "tickers" argument below does.
    const std::string text =
        R"({"format": "quovera-portfolio", "version": 1, "currency": "USD", "asset_classes": )" +
        asset_classes + ", " + extra + R"("folders": )" + folders + "}";
    // The document shares the host's clock, history and rates and is opened in the host.
    // Portfolios made through host_.context then appear in document_, as the tests check.
    document_ = host::ParseDocument(text, "test.json", &host_.clock, &host_.app->history(),
                                    &host_.app->rates());
    host_.app->OpenDocument(document_);
    return document_;
  }

  // Every portfolio here is made with USD as the currency argument, the same currency the document
  // is given.
  host::FolderPtr Create(std::string_view kind) {
    return CreateDerivedPortfolio(host_.context, kind, "USD");
  }

  std::vector<std::string> Messages() const { return host_.ui.messages(); }

  test_support::ContextHost host_;
  std::shared_ptr<host::DocumentImpl> document_;
};

// A ticker of 10 shares bought on `date`.
std::string Held(const std::string& symbol, const std::string& properties,
                 const std::string& date = "2022-01-03") {
  // `properties` is spliced in raw, so it must be JSON members with no trailing comma.
  return R"({"Symbol": ")" + symbol + "\", " + properties + R"(, "transactions": [{"Date": ")" +
         date + R"(", "Type": "Buy", "Shares": 10}]})";
}

TEST_F(DerivedPortfolioTest, GroupFoldersOfEachKind) {
  // Euro holds SAP (exchange text padded with a space and a carriage return), NOCUR (no currency),
  // SOLD (fully sold), NEVER (never bought), an active Inner folder, and an inactive Watch folder
  // with a child. Plain has no currency, and TOP sits directly under the top folder through
  // `extra`.
  Open(R"([
    {"name": "Euro", "Currency": "EUR", "tickers": [
       )" + Held("SAP", R"("Type": "Stock", "Currency": "EUR", "Exchange": " XETRA\r")") +
           R"(,
       )" + Held("NOCUR", R"("Type": "Fund", "Exchange": "FUND")") +
           R"(,
       {"Symbol": "SOLD", "Type": "Stock", "Currency": "EUR", "Exchange": "XETRA",
        "transactions": [{"Date": "2021-01-04", "Type": "Buy", "Shares": 5},
                         {"Date": "2022-01-04", "Type": "Sell", "Shares": 5}]},
       {"Symbol": "NEVER", "Type": "Stock", "Currency": "EUR"}],
     "folders": [
       {"name": "Inner", "tickers": [)" +
           Held("INNER", R"("Type": "ETF", "Exchange": "XETRA")") + R"(]},
       {"name": "Watch", "Active": false, "tickers": [)" +
           Held("WATCH", R"("Type": "Stock")") + R"(],
        "folders": [{"name": "Below", "tickers": [)" +
           Held("BELOW", R"("Type": "Stock")") + R"(]}]}]},
    {"name": "Plain", "tickers": [)" +
           Held("PLAIN", R"("Type": "Stock", "Exchange": "NYSE")") + R"(]}
  ])",
       R"("tickers": [)" + Held("TOP", R"("Type": "Bond")") + "], ");
  // SOLD, NEVER, WATCH and BELOW are in no outline. Tickers holding nothing, and everything under
  // an inactive folder, are left out, while INNER in an active nested folder is kept.
  struct Case {
    std::string_view kind;
    const char* outline;
  } const cases[] = {
      {kByCurrency,
       "In USD: TOP(2022-01-03 Buy 10)\n"
       "In EUR: SAP(2022-01-03 Buy 10) NOCUR(2022-01-03 Buy 10) INNER(2022-01-03 Buy 10)\n"
       "In Default Currency: PLAIN(2022-01-03 Buy 10)\n"},
      {kByType,
       "Bonds: TOP(2022-01-03 Buy 10)\n"
       "Stocks: SAP(2022-01-03 Buy 10) PLAIN(2022-01-03 Buy 10)\n"
       "Funds: NOCUR(2022-01-03 Buy 10)\n"
       "ETFs: INNER(2022-01-03 Buy 10)\n"},
      {kByExchange,
       ": TOP(2022-01-03 Buy 10)\n"
       "XETRA: SAP(2022-01-03 Buy 10) INNER(2022-01-03 Buy 10)\n"
       "FUND: NOCUR(2022-01-03 Buy 10)\n"
       "NYSE: PLAIN(2022-01-03 Buy 10)\n"},
  };
  // NOCUR joins "In EUR" from its folder's currency, and PLAIN, in a folder without one, joins "In
  // Default Currency". Type "Bond" becomes "Bonds", TOP has no exchange and so gets a group with
  // an empty name, and SAP's padded exchange joins XETRA.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(Outline(Create(c.kind)), c.outline);
  }
  // None of the four kinds shows a message, refusal or error.
  EXPECT_THAT(Messages(), IsEmpty());
  // The sources are as they were; the derived portfolios follow them.
  std::vector<std::string> names;
  // Each new portfolio is added after the existing folders, in the order the four were created.
  for (const auto& folder : document_->Folders()) names.push_back(folder->Name());
  EXPECT_THAT(names, ElementsAre("Euro", "Plain", "By Currency", "By Type", "By Exchange"));
  // All four tickers of Euro remain, the sold and never-bought ones included, so building leaves
  // the source folders intact.
  EXPECT_EQ(document_->FindFolder("Euro")->tickers().size(), 4u);
}

TEST_F(DerivedPortfolioTest, CopyWithoutACurrencyKeepsTheOneItsFiguresAreIn) {
  Open(R"([{"name": "Euro", "Currency": "EUR", "tickers": [
    )" +
       Held("NOCUR", R"("Type": "Fund", "Price": 20)") + "]}]");
  // The Type kind only serves to get one copy; the first group's first ticker is the copy of
  // NOCUR.
  const auto portfolio = Create(kByType);
  ASSERT_TRUE(portfolio);
  const auto copy = portfolio->Folders().at(0)->Tickers().at(0);
  // The copy carries EUR itself because, outside its source folder, nothing else would give it
  // that currency.
  EXPECT_EQ(copy->GetProperty("Currency").ToText(), "EUR");
  // 10 x 20 EUR, counted in EUR by the folder totals, as in the source.
  EXPECT_EQ(copy->GetProperty("Total Value").ToDouble(), 200);
}

TEST_F(DerivedPortfolioTest, YearFoldersKeepTheirYearAndLaterSplitsInAscendingOrder) {
  // NEW is walked first and opens 2023 before AAPL opens 2019 and 2021.
  Open(R"([{"name": "Growth", "tickers": [
    {"Symbol": "NEW", "transactions": [{"Date": "2023-02-01", "Type": "Buy", "Shares": 1}]},
    {"Symbol": "AAPL", "transactions": [
      {"Date": "2021-03-01", "Type": "Buy", "Shares": 20},
      {"Date": "2019-05-02", "Type": "Buy", "Shares": 10},
      {"Date": "2020-08-31", "Type": "Split", "Ratio": "4:1"},
      {"Date": "2021-06-01", "Type": "Dividend", "Price": 5},
      {"Date": "2022-06-01", "Type": "Dividend", "Price": 7},
      {"Date": "2021-09-01", "Type": "Sell", "Shares": 5}]}]}])");
  // Folders come out by ascending year, although the walk opened 2023 first. The 2020 split joins
  // the earlier 2019 folder. The 2022 dividend, in a year no purchase opened, appears nowhere.
  EXPECT_EQ(Outline(Create(kByYear)),
            "In 2019: AAPL(2019-05-02 Buy 10, 2020-08-31 Split)\n"
            "In 2021: AAPL(2021-03-01 Buy 20, 2021-06-01 Dividend, 2021-09-01 Sell 5)\n"
            "In 2023: NEW(2023-02-01 Buy 1)\n");
  // The 2019 purchase counts in today's units: 10 x 4.
  EXPECT_EQ(
      document_->FindFolder("By Year/In 2019")->tickers().at(0)->GetProperty("Shares").ToDouble(),
      40);
}

TEST_F(DerivedPortfolioTest, AssetClassesScaleSharesCommissionsAndAmounts) {
  Open(R"([{"name": "Funds", "Currency": "GBP", "tickers": [
    {"Symbol": "MIX", "Type": "Fund", "asset_classes": {"Equity": 60, "Bonds": 40},
     "transactions": [
       {"Date": "2021-04-06", "Type": "Buy", "Shares": 100, "Price": 2, "Commission": 10},
       {"Date": "2022-04-06", "Type": "Dividend", "Price": 50}]},
    {"Symbol": "EQ", "asset_classes": {"Equity": 100},
     "transactions": [{"Date": "2021-04-06", "Type": "Buy", "Shares": 3}]},
    {"Symbol": "NONE",
     "transactions": [{"Date": "2021-04-06", "Type": "Buy", "Shares": 3}]}]}])");
  const auto portfolio = Create(kByAssetClass);
  // MIX is split 60/40 by its weights, so 100 shares become 60 and 40. EQ at 100% keeps all 3
  // shares, and NONE, with no weights, is in no class.
  EXPECT_EQ(Outline(portfolio),
            "Equity: MIX(2021-04-06 Buy 60, 2022-04-06 Dividend) EQ(2021-04-06 Buy 3)\n"
            "Bonds: MIX(2021-04-06 Buy 40, 2022-04-06 Dividend)\n");
  const auto equity = document_->FindFolder("By Asset Class/Equity")->tickers().at(0);
  const auto bonds = document_->FindFolder("By Asset Class/Bonds")->tickers().at(0);
  const auto source = document_->FindFolder("Funds")->tickers().at(0);
  // The parts add up to the source: cost 100 x 2 + 10, dividend 50.
  EXPECT_DOUBLE_EQ(equity->GetProperty("Total Cost").ToDouble(), 126);
  EXPECT_DOUBLE_EQ(bonds->GetProperty("Total Cost").ToDouble(), 84);
  EXPECT_DOUBLE_EQ(equity->Transactions()[1]->GetProperty("Price").ToDouble(), 30);
  EXPECT_DOUBLE_EQ(bonds->Transactions()[1]->GetProperty("Price").ToDouble(), 20);
  // Scaling changes only the copies; the source keeps 100 shares and a cost of 210.
  EXPECT_EQ(source->GetProperty("Shares").ToDouble(), 100);
  EXPECT_DOUBLE_EQ(source->GetProperty("Total Cost").ToDouble(), 210);
}

TEST_F(DerivedPortfolioTest, OneTickerPerSymbolWithTheTransactionsOfEveryHolding) {
  Open(R"([
    {"name": "A", "tickers": [{"Symbol": "X", "Type": "Stock", "asset_classes": {"Equity": 50},
      "transactions": [{"Date": "2019-01-02", "Type": "Buy", "Shares": 10},
                       {"Date": "2020-01-02", "Type": "Split", "Ratio": "2:1"}]}]},
    {"name": "B", "tickers": [{"Symbol": "X", "Type": "Stock", "asset_classes": {"Equity": 50},
      "transactions": [{"Date": "2019-07-01", "Type": "Buy", "Shares": 4},
                       {"Date": "2020-01-02", "Type": "Split", "Ratio": "2:1"},
                       {"Date": "2021-07-01", "Type": "Buy", "Shares": 6}]}]}])");
  // X appears in folders A and B and comes out as one ticker with A's transactions and then B's.
  // In the year kind, the two splits on the same day appear once. By asset class, each holding's
  // 50% halves its shares: 10 to 5, 4 to 2, 6 to 3.
  struct Case {
    std::string_view kind;
    const char* outline;
  } const cases[] = {
      {kByType,
       "Stocks: X(2019-01-02 Buy 10, 2020-01-02 Split, 2019-07-01 Buy 4, 2020-01-02 Split, "
       "2021-07-01 Buy 6)\n"},
      {kByYear,
       "In 2019: X(2019-01-02 Buy 10, 2020-01-02 Split, 2019-07-01 Buy 4)\n"
       "In 2021: X(2021-07-01 Buy 6)\n"},
      {kByAssetClass,
       "Equity: X(2019-01-02 Buy 5, 2020-01-02 Split, 2019-07-01 Buy 2, 2020-01-02 Split, "
       "2021-07-01 Buy 3)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(Outline(Create(c.kind)), c.outline);
  }
  // The sources keep their own shares.
  EXPECT_EQ(document_->FindFolder("B")->tickers().at(0)->transactions().at(0)->data().shares, 4);
}

TEST_F(DerivedPortfolioTest, DerivedPortfoliosAreNeverASource) {
  Open(R"([{"name": "Growth", "tickers": [{"Symbol": "X", "asset_classes": {"Equity": 100},
      "transactions": [{"Date": "2019-01-02", "Type": "Buy", "Shares": 10}]}]}])");
  // By Year exists before By Asset Class is made, yet X is counted once: one buy of 10 at 100%,
  // not a second holding from By Year.
  ASSERT_TRUE(Create(kByYear));
  EXPECT_EQ(Outline(Create(kByAssetClass)), "Equity: X(2019-01-02 Buy 10)\n");
  // The earlier By Year portfolio is not altered by the later creation.
  EXPECT_EQ(Outline(document_->FindFolder("By Year")), "In 2019: X(2019-01-02 Buy 10)\n");
}

TEST_F(DerivedPortfolioTest, RefusalsLeaveTheDocumentAsItWas) {
  Open(R"([{"name": "Growth", "tickers": [)" + Held("X", R"("Type": "Fund")") + "]}]");
  ASSERT_TRUE(Create(kByType));
  // The whole document is serialized so the check covers every change a refusal might make, not
  // only the folder count.
  const std::string before = host::SerializeDocument(*document_);
  // A second request for an existing kind returns null and shows a message naming that portfolio.
  EXPECT_EQ(Create(kByType), nullptr);
  EXPECT_THAT(Messages(), ElementsAre("The Portfolio \"By Type\" has already been created"));
  EXPECT_EQ(host::SerializeDocument(*document_), before);

  host_.ui.Clear();
  // The third argument gives an empty asset-class list. The messages were cleared first, so only
  // this refusal is checked, and Growth stays the only folder.
  Open(R"([{"name": "Growth", "tickers": [)" + Held("X", R"("Type": "Fund")") + "]}]", "", "[]");
  EXPECT_EQ(Create(kByAssetClass), nullptr);
  EXPECT_THAT(Messages(), ElementsAre("No Asset Classes defined!"));
  EXPECT_EQ(document_->Folders().size(), 1u);
}

TEST(DerivedPortfolioNamesTest, GroupFolderNamesAndTheirYears) {
  struct Case {
    std::string_view kind, key;
    const char* name;
  } const cases[] = {
      {kByYear, "2019", "In 2019"},
      {kByCurrency, "USD", "In USD"},
      {kByCurrency, " ", "In Default Currency"},
      {kByType, "Fund", "Funds"},
      {kByExchange, "NYSE", "NYSE"},
      {kByAssetClass, "Real Estate", "Real Estate"},
  };
  // A blank currency key names the default-currency group, types are made plural, and exchange and
  // asset-class keys are used as they are.
  for (const Case& c : cases) EXPECT_EQ(GroupFolderName(c.kind, c.key), c.name) << c.key;
  // A year is read back from an "In " name of any digit count, as 999 shows. Other names give no
  // year.
  EXPECT_EQ(YearOfGroupFolder("In 2019"), 2019);
  EXPECT_EQ(YearOfGroupFolder("In 999"), 999);
  EXPECT_EQ(YearOfGroupFolder("Stocks"), std::nullopt);
  // The key is trimmed of spaces and the carriage return, which is how " XETRA\r" joined XETRA in
  // the grouping test.
  EXPECT_EQ(ExchangeKey(" NYSE\r"), "NYSE");
  // Only a derived portfolio's own name matches; a near name such as "By Assets" does not.
  EXPECT_TRUE(IsDerivedPortfolioName("By Asset Class"));
  EXPECT_FALSE(IsDerivedPortfolioName("By Assets"));
  // Buys, sells, transfers in and reinvestments open a year, whatever the letter case, as "sell"
  // shows. Splits in any case, dividends, returns of capital and an empty type do not.
  for (const char* type : {"Buy", "sell", "Transfer In", "Reinvest"}) {
    EXPECT_TRUE(OpensYearFolder(type)) << type;
  }
  for (const char* type : {"Split", "SPLIT", "Dividend", "Return of Capital", ""}) {
    EXPECT_FALSE(OpensYearFolder(type)) << type;
  }
}

}  // namespace
}  // namespace quovera::analytics
