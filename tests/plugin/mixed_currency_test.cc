// A small portfolio whose figures meet in different currencies, worked out
// by hand: a euro document, a dollar and a pence ticker, a sub-folder in
// pounds and a ticker in francs, which forex.txt does not list and which
// therefore counts one to one. One US dollar is 0.9 euros, one pound 1.2.
//
// "Mixed" (EUR), Total Value 5 600 euros:
//   AAPL    10 x 100 USD     =   1 000 USD =   900 EUR   16.07 %
//   VOD.L   1 000 x 250 GBp  = 250 000 GBp = 3 000 EUR   53.57 %
//   NESN    10 x 50 CHF      =     500 CHF =   500 EUR    8.93 %  (1:1)
//   UK (GBP)                 =   1 000 GBP = 1 200 EUR   21.43 %
//     BP.L    100 x 5 GBP    =     500 GBP                50 %
//     LLOY.L  1 000 x 50 GBp =  50 000 GBp =   500 GBP    50 %
// "Plain" (no currency of its own: the document's euros):
//   MSFT    10 x 110 USD     =   1 100 USD =   990 EUR   100 %
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analytics/analytics_host.h"
#include "host/document_io.h"
#include "plugin/quoveras.h"

namespace quovera::plugin {
namespace {

using analytics::test_support::AnalyticsTest;
using analytics::test_support::kToday;
using platform::Variant;
using ::testing::IsEmpty;

constexpr const char* kMixedDocument = R"({
  "format": "quovera-portfolio", "version": 1, "name": "Mixed", "currency": "EUR",
  "folders": [
    {"name": "Mixed", "Currency": "EUR", "Active": true,
     "tickers": [
       {"Symbol": "AAPL", "Currency": "USD", "Price": 100,
        "transactions": [{"Date": "2022-01-10", "Type": "Buy", "Shares": 10, "Price": 80, "FOREX": 0.95}]},
       {"Symbol": "VOD.L", "Currency": "GBp", "Price": 250,
        "transactions": [{"Date": "2022-01-10", "Type": "Buy", "Shares": 1000, "Price": 200, "FOREX": 0.012}]},
       {"Symbol": "NESN", "Currency": "CHF", "Price": 50,
        "transactions": [{"Date": "2022-01-10", "Type": "Buy", "Shares": 10, "Price": 40, "FOREX": 1.05}]}
     ],
     "folders": [
       {"name": "UK", "Currency": "GBP", "Active": true,
        "tickers": [
          {"Symbol": "BP.L", "Currency": "GBP", "Price": 5,
           "transactions": [{"Date": "2022-01-10", "Type": "Buy", "Shares": 100, "Price": 4, "FOREX": 1.15}]},
          {"Symbol": "LLOY.L", "Currency": "GBp", "Price": 50,
           "transactions": [{"Date": "2022-01-10", "Type": "Buy", "Shares": 1000, "Price": 40, "FOREX": 0.0115}]}
        ]}
     ]},
    {"name": "Plain", "Active": true,
     "tickers": [
       {"Symbol": "MSFT", "Currency": "USD", "Price": 110,
        "transactions": [{"Date": "2022-01-10", "Type": "Buy", "Shares": 10, "Price": 100, "FOREX": 0.9}]}
     ]}
  ]
})";

class MixedCurrencyTest : public AnalyticsTest {
 protected:
  void SetUp() override {
    app->OpenDocument(
        host::ParseDocument(kMixedDocument, "Mixed.json", &clock, &app->history(), &app->rates()));
    Start(false);
    plugin = Quoveras::Create(Services());
    ASSERT_TRUE(ui.messages().empty());
    loop.AdvanceBy(100);
    loop.AdvanceBy(100);
    loop.AdvanceBy(500);
    ASSERT_EQ(plugin->chain_counts().timer3, 1);
  }
  void TearDown() override {
    EXPECT_THAT(ui.messages(), IsEmpty());
    plugin.reset();
    AnalyticsTest::TearDown();
  }

  Variant TickerValue(const char* symbol, const char* name) {
    return Doc()->FindTicker(symbol)->GetProperty(name);
  }
  double FolderNumber(const char* path, const char* name) {
    const Variant value = Doc()->FindFolder(path)->total()->GetProperty(name);
    EXPECT_TRUE(value.IsNumeric()) << path << " " << name << ": " << platform::DebugString(value);
    return value.IsNumeric() ? value.ToDouble() : -1;
  }

  std::shared_ptr<Quoveras> plugin;
};

TEST_F(MixedCurrencyTest, FolderTotalsCountEachFigureInTheFoldersCurrency) {
  EXPECT_DOUBLE_EQ(FolderNumber("Mixed/UK", "Total Value"), 1000);
  EXPECT_DOUBLE_EQ(FolderNumber("Mixed", "Total Value"), 5600);
  EXPECT_DOUBLE_EQ(FolderNumber("Plain", "Total Value"), 990);
}

TEST_F(MixedCurrencyTest, SharesOfAFolderAddUpToAHundred) {
  const struct {
    const char* symbol;
    double share;
  } tickers[] = {{"AAPL", 16.07}, {"VOD.L", 53.57}, {"NESN", 8.93},
                 {"BP.L", 50},    {"LLOY.L", 50},   {"MSFT", 100}};
  for (const auto& t : tickers) {
    SCOPED_TRACE(t.symbol);
    EXPECT_EQ(TickerValue(t.symbol, "_PP"), Variant(t.share));
  }
  EXPECT_DOUBLE_EQ(FolderNumber("Mixed/UK", "% Portfolio"), 21.43);
  EXPECT_DOUBLE_EQ(16.07 + 53.57 + 8.93 + FolderNumber("Mixed/UK", "% Portfolio"), 100);

  // The host's own quote change recomputes the share the same way: VOD.L
  // at 290 pence is 3 480 of 6 080 euros.
  Doc()->FindTicker("VOD.L")->SetProperty("Price", 290.0);
  plugin->Invoke("OnTickerUpdated", {Variant(host::TickerPtr(Doc()->FindTicker("VOD.L")))});
  EXPECT_EQ(TickerValue("VOD.L", "_PP"), Variant(57.24));
}

// "File/Save" writes each folder's value in the folder's currency, the
// total the host shows for it.
TEST_F(MixedCurrencyTest, FolderHistoryIsTheFoldersTotalInItsCurrency) {
  app->ChooseMenuItem("File/Save");
  const struct {
    const char* folder;
    double close;
  } rows[] = {{"Mixed/UK", 1000}, {"Mixed", 5600}, {"Plain", 990}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.folder);
    const std::string name = Doc()->FindFolder(r.folder)->Name();
    const auto days = HistoryOf(name);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].day, kToday.serial);
    EXPECT_DOUBLE_EQ(*days[0].close, r.close);
    EXPECT_DOUBLE_EQ(*days[0].close, FolderNumber(r.folder, "Total Value"));
  }
}

// Case B (the portfolio has a currency): "Total Investment" is the cost in
// the ticker's currency, converted once into the folder's. Case A (it has
// none): the cost the host's replay sums is already in the portfolio's
// currency and is not converted again.
TEST_F(MixedCurrencyTest, TotalInvestmentIsConvertedOnce) {
  const struct {
    const char* symbol;
    double investment;
    Variant effective_rate;
  } tickers[] = {
      {"AAPL", 800, Variant(1.05)},       // 800 dollars, bought for 760 euros
      {"VOD.L", 200000, Variant(83.33)},  // pence per euro paid: 200 000 / 2 400
      {"NESN", 400, Variant(0.95)},      {"BP.L", 400, Variant(0.87)},
      {"MSFT", 900, Variant(1.11)},  // case A: 900 euros
  };
  for (const auto& t : tickers) {
    SCOPED_TRACE(t.symbol);
    EXPECT_DOUBLE_EQ(TickerValue(t.symbol, "Total Investment").ToDouble(), t.investment);
    EXPECT_EQ(TickerValue(t.symbol, "_ER"), t.effective_rate);
  }
  // 400 pounds and 40 000 pence.
  EXPECT_DOUBLE_EQ(FolderNumber("Mixed/UK", "Total Investment"), 800);
  // 720 + 2 400 + 400 (francs, 1:1) + 960 euros.
  EXPECT_DOUBLE_EQ(FolderNumber("Mixed", "Total Investment"), 4480);
  EXPECT_DOUBLE_EQ(FolderNumber("Plain", "Total Investment"), 900);
}

}  // namespace
}  // namespace quovera::plugin
