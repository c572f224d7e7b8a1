// The refresh as the plug-in object runs it: at the end of its start-up
// chain, on the host's "File/Save" and reload-rates commands, and on the
// hundred and first tick of the application timer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/analytics_host.h"
#include "host/document_io.h"
#include "plugin/quoveras.h"

namespace quovera::plugin {
namespace {

using analytics::test_support::AnalyticsTest;
using analytics::test_support::DayOf;
using analytics::test_support::HistoryDay;
using analytics::test_support::kNow;
using analytics::test_support::kToday;
using analytics::test_support::MakeDate;
using platform::Date;
using platform::Variant;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using TickerPtr = std::shared_ptr<host::TickerImpl>;

// Records a failure for a non-numeric value and returns NaN. The caller's comparison then fails
// too, since NaN equals nothing, and the test goes on.
double Number(const Variant& v) {
  EXPECT_TRUE(v.IsNumeric()) << platform::DebugString(v);
  return v.IsNumeric() ? v.ToDouble() : NAN;
}

// The two _Save marks differ in case and blanks ("SAVE", " save "), yet both tickers get a row of
// the day. Watchlist and Closed are inactive, so they get neither rows nor shares.
constexpr const char* kSampleDocument = R"({
  "format": "quovera-portfolio", "version": 1, "name": "Sample", "currency": "EUR",
  "folders": [
    {"name": "Euro Growth", "Currency": "EUR", "Active": true,
     "tickers": [
       {"Symbol": "SAP.DE", "Currency": "EUR", "Price": 200, "Last Trade": "2024-05-31 17:35:00",
        "_Save": "SAVE",
        "transactions": [{"Date": "2021-03-15", "Type": "Buy", "Shares": 10, "Price": 100}]},
       {"Symbol": "AAPL", "Currency": "USD", "Price": 150, "Last Trade": "2024-05-31 22:00:00",
        "transactions": [{"Date": "2022-01-10", "Type": "Buy", "Shares": 20, "Price": 100, "FOREX": 0.8}]}
     ],
     "folders": [
       {"name": "Bonds", "Active": true,
        "tickers": [
          {"Symbol": "XBND.DE", "Currency": "EUR", "Price": 50, "Last Trade": "2024-05-31 17:35:00",
           "_Save": " save ",
           "transactions": [{"Date": "2022-02-01", "Type": "Buy", "Shares": 20, "Price": 45}]}]},
       {"name": "Watchlist", "Active": false,
        "tickers": [{"Symbol": "TSLA", "Currency": "USD", "Price": 400}]}
     ]},
    {"name": "UK Income", "Currency": "GBP", "Active": true,
     "tickers": [
       {"Symbol": "VOD.L", "Currency": "GBP", "Price": 70, "Last Trade": "2024-05-31 16:30:00",
        "transactions": [{"Date": "2020-05-04", "Type": "Buy", "Shares": 100, "Price": 80}]}]},
    {"name": "Closed", "Active": false,
     "tickers": [
       {"Symbol": "OLD", "Currency": "EUR", "Price": 10,
        "transactions": [{"Date": "2020-05-04", "Type": "Buy", "Shares": 10, "Price": 10}]}]}
  ]
})";

class PluginRefreshTest : public AnalyticsTest {
 protected:
  // Checks for errors first, then releases the plug-in before the base fixture tears down the host
  // whose services created it.
  void TearDown() override {
    EXPECT_THAT(ui.errors(), IsEmpty());
    plugin.reset();
    AnalyticsTest::TearDown();
  }

  // Leaves the plug-in's start-up chain unrun, so tests can check the state before it and call
  // FinishStartUp when they need the figures.
  void SetUp() override {
    app->OpenDocument(host::ParseDocument(kSampleDocument, "Sample.json", &clock, &app->history(),
                                          &app->rates()));
    Start(false);
    plugin = Quoveras::Create(Services());
    ASSERT_TRUE(ui.messages().empty());
    // Each symbol gets three rows whose last close is 90. That is the _PBY the started tickers
    // show.
    for (const char* symbol : {"SAP.DE", "AAPL", "XBND.DE", "VOD.L", "TSLA", "OLD"}) {
      WriteHistory(
          symbol,
          {{MakeDate(2022, 12, 30), 80}, {MakeDate(2023, 6, 2), 85}, {MakeDate(2023, 12, 30), 90}});
    }
  }

  // The three advances drive the start-up timers in turn. The timer3 count confirms the chain
  // reached its end exactly once.
  void FinishStartUp() {
    loop.AdvanceBy(100);
    loop.AdvanceBy(100);
    loop.AdvanceBy(500);
    ASSERT_EQ(plugin->chain_counts().timer3, 1);
  }

  std::shared_ptr<Quoveras> plugin;

  TickerPtr Ticker(const char* symbol) { return Doc()->FindTicker(symbol); }
  Variant FolderValue(const char* path, const char* name) {
    return Doc()->FindFolder(path)->total()->GetProperty(name);
  }

  // The rows written for the day the sample's marked tickers last traded,
  // and for today for its folders.
  void ExpectTheDaysRows() {
    // The Last Trade day of both marked tickers in the sample.
    const Date traded = MakeDate(2024, 5, 31);
    const auto sap = DayOf(HistoryOf("SAP.DE"), traded);
    ASSERT_TRUE(sap);
    EXPECT_EQ(sap->close, 200);
    const auto bonds_etf = DayOf(HistoryOf("XBND.DE"), traded);
    ASSERT_TRUE(bonds_etf);
    EXPECT_EQ(bonds_etf->close, 50);
    // AAPL carries no _Save mark, so it gets no row although it traded that day.
    EXPECT_FALSE(DayOf(HistoryOf("AAPL"), traded));
    // The local history is keyed by the symbol with its dot replaced by an underscore.
    EXPECT_THAT(LocalHistoryOf("SAP_DE"), ElementsAre(std::pair(traded.serial, Variant(200.0))));
    EXPECT_THAT(LocalHistoryOf("XBND_DE"), ElementsAre(std::pair(traded.serial, Variant(50.0))));

    const auto bonds = HistoryOf("Bonds");
    ASSERT_EQ(bonds.size(), 1u);
    EXPECT_EQ(bonds[0].day, kToday.serial);
    // Bonds holds only XBND.DE, 20 x 50 = 1 000. UK Income is 100 x 70 = 7 000 in pounds.
    EXPECT_EQ(bonds[0].close, 1000);
    const auto uk = HistoryOf("UK Income");
    ASSERT_EQ(uk.size(), 1u);
    EXPECT_EQ(uk[0].close, 7000);
    EXPECT_EQ(HistoryOf("Euro Growth").size(), 1u);
    EXPECT_THAT(HistoryOf("Watchlist"), IsEmpty());
    EXPECT_THAT(HistoryOf("Closed"), IsEmpty());
  }

  // Confirms that no row of the day exists before the command or tick that should write it.
  void ExpectNoRowsOfTheDay() {
    EXPECT_FALSE(DayOf(HistoryOf("SAP.DE"), MakeDate(2024, 5, 31)));
    EXPECT_THAT(HistoryOf("Bonds"), IsEmpty());
    EXPECT_THAT(HistoryOf("Euro Growth"), IsEmpty());
  }
};

TEST_F(PluginRefreshTest, StartUpFillsTickerAndFolderFigures) {
  // SAP.DE's share is 2 000 / 5 700 = 35.09 %. The _TCC cost is shares x buy price: 10 x 100, 20 x
  // 100 dollars, 20 x 45 and 100 x 80.
  FinishStartUp();
  // Euro Growth is worth 2 000 + 3 000 dollars (2 700 euros) + 1 000.
  const struct {
    const char* symbol;
    std::optional<double> tcc;  // nullopt: not filled
    std::optional<double> pp;
  } tickers[] = {
      {"SAP.DE", 1000, 35.09},
      {"AAPL", 2000, std::nullopt},
      {"XBND.DE", 900, 100},
      {"VOD.L", 8000, 100},
  };
  for (const auto& t : tickers) {
    SCOPED_TRACE(t.symbol);
    const auto ticker = Ticker(t.symbol);
    EXPECT_EQ(ticker->GetProperty("_PBY"), Variant(90.0));
    EXPECT_EQ(Number(ticker->GetProperty("_TCC")), *t.tcc);
    if (t.pp) {
      EXPECT_EQ(ticker->GetProperty("_PP"), Variant(*t.pp));
    } else {
      EXPECT_TRUE(ticker->GetProperty("_PP").IsNumeric());
    }
  }
  // 2 000 dollars bought for 1 600 euros.
  EXPECT_EQ(Ticker("AAPL")->GetProperty("_ER"), Variant(1.25));
  EXPECT_EQ(Ticker("AAPL")->GetProperty("_ACIC"), Variant(80.0));
  EXPECT_EQ(Ticker("AAPL")->GetProperty("_CC"), Variant("0.9"));
  EXPECT_EQ(Ticker("VOD.L")->GetProperty("_CC"), Variant("1.2"));
  // TSLA and OLD sit in inactive folders, so their figures stay Empty.
  for (const char* symbol : {"TSLA", "OLD"}) {
    SCOPED_TRACE(symbol);
    EXPECT_TRUE(Ticker(symbol)->GetProperty("_PBY").IsEmpty());
    EXPECT_TRUE(Ticker(symbol)->GetProperty("_TCC").IsEmpty());
  }

  EXPECT_EQ(Number(FolderValue("Euro Growth", "% Portfolio")), 100);
  // 1 000 / 5 700 = 17.54 %.
  EXPECT_EQ(FolderValue("Euro Growth/Bonds", "% Portfolio"), Variant(17.54));
  EXPECT_EQ(Number(FolderValue("UK Income", "% Portfolio")), 100);
  EXPECT_TRUE(FolderValue("Euro Growth/Watchlist", "% Portfolio").IsEmpty());
  EXPECT_TRUE(FolderValue("Closed", "% Portfolio").IsEmpty());
  ExpectNoRowsOfTheDay();
  EXPECT_THAT(ui.messages(), IsEmpty());
}

TEST_F(PluginRefreshTest, SaveCommandWritesTheDaysRows) {
  FinishStartUp();
  ExpectNoRowsOfTheDay();
  app->ChooseMenuItem("File/Save");
  ExpectTheDaysRows();
  EXPECT_THAT(ui.messages(), IsEmpty());
}

TEST_F(PluginRefreshTest, HundredAndFirstAppTimerTickWritesTheDaysRows) {
  FinishStartUp();
  // A hundred ticks write nothing; only the hundred and first writes the day's rows.
  for (int i = 0; i < 100; ++i) app->events().Raise("OnAppTimer", {});
  ExpectNoRowsOfTheDay();
  app->events().Raise("OnAppTimer", {});
  ExpectTheDaysRows();
  EXPECT_THAT(ui.messages(), IsEmpty());
}

TEST_F(PluginRefreshTest, RecalculateReloadsTheRatesAndRefreshesTickersThenFolders) {
  FinishStartUp();
  ASSERT_EQ(Ticker("VOD.L")->GetProperty("_CC"), Variant("1.2"));
  // Raising GBP from 1.2 to 1.3 makes the reload visible through VOD.L's _CC.
  test_support::WriteFile(data / "forex.txt",
                          "EUR\tEuro\t1\nUSD\tUS Dollar\t0.9\nGBP\tPound Sterling\t1.3\n");
  Ticker("SAP.DE")->SetProperty("Price", 250.0);  // Euro Growth now 6 200

  app->ChooseMenuItem("Tools/Recalculate");
  EXPECT_EQ(Ticker("VOD.L")->GetProperty("_CC"), Variant("1.3"));
  // SAP.DE is now 2 500 of 6 200 euros, 40.32 %. Ticker figures change at once.
  EXPECT_EQ(Ticker("SAP.DE")->GetProperty("_PP"), Variant(40.32));
  // The folders follow four seconds later.
  loop.AdvanceBy(3'999);
  // One millisecond before the four-second delay, Bonds still has its old share.
  EXPECT_EQ(FolderValue("Euro Growth/Bonds", "% Portfolio"), Variant(17.54));
  loop.AdvanceBy(1);
  // 1 000 / 6 200 = 16.13 % once the folders refresh.
  EXPECT_EQ(FolderValue("Euro Growth/Bonds", "% Portfolio"), Variant(16.13));
  EXPECT_THAT(ui.messages(), IsEmpty());
}

// The host's replay of a foreign ticker's holdings reaches the plug-in
// object's own callbacks, which sum the cost in the portfolio's currency:
// 100 shares at 11 US dollars with FOREX 10/11 cost 1 000.
TEST_F(PluginRefreshTest, TickerUpdateSumsTheCostWithThePluginsOwnCallbacks) {
  FinishStartUp();  // defines the columns the average goes into
  // The empty currency argument gives the new folder no currency of its own.
  auto portfolio = AddFolder(Doc()->top(), "Dollars", true, "");
  auto ticker = AddTicker(portfolio, "DOLLAR", 12, 0, "USD");
  ticker->AddTransaction(
      analytics::test_support::Transaction("Buy", MakeDate(2022, 3, 1), 100, 11, 10.0 / 11.0));
  plugin->Invoke("OnTickerUpdated", {Variant(host::TickerPtr(ticker))});
  // Cost in the portfolio's currency is 100 x 11 x 10/11 = 1 000. _ER is the 1 100 dollars over
  // that 1 000, 1.1, and _ACIC is 1 000 / 100 shares = 10.
  EXPECT_DOUBLE_EQ(plugin->holdings_cost(), 1000);
  EXPECT_EQ(Number(ticker->GetProperty("_TCC")), 1000);
  EXPECT_EQ(Number(ticker->GetProperty("_ER")), 1.1);
  EXPECT_EQ(Number(ticker->GetProperty("_ACIC")), 10);
}

}  // namespace
}  // namespace quovera::plugin
