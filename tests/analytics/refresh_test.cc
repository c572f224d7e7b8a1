/*
 * Tests the portfolio refresh against a document of folders and tickers built by the AnalyticsTest
 * fixture, where AddTicker takes folder, symbol, price and shares, and a false third argument of
 * AddFolder makes the folder inactive. Each test sets ticker properties or history rows, calls
 * SetSharePercent, RefreshFolder or RefreshPortfolios in one mode, then reads back properties, the
 * host and local history tables, the ui messages and current_ticker. The cases show the walk going
 * depth first through active folders only, a folder's own tickers before its sub-folders. They
 * also show that a failure inside a sub-folder ends only that folder, while one on a portfolio's
 * own ticker ends the refresh.
 */
#include "analytics/refresh.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/analytics_host.h"
#include "host/document_io.h"

namespace quovera::analytics {
namespace {

using platform::Date;
using platform::Variant;
using test_support::AnalyticsTest;
using test_support::DayOf;
using test_support::HistoryDay;
using test_support::kNow;
using test_support::kToday;
using test_support::MakeDate;
using test_support::Transaction;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using FolderPtr = std::shared_ptr<host::FolderImpl>;
using TickerPtr = std::shared_ptr<host::TickerImpl>;

// A non-numeric value fails the test with its debug text and yields NaN, so the caller's EXPECT_EQ
// fails too rather than comparing a converted value.
double Number(const Variant& v) {
  EXPECT_TRUE(v.IsNumeric()) << platform::DebugString(v);
  return v.IsNumeric() ? v.ToDouble() : NAN;
}

class RefreshTest : public AnalyticsTest {
 protected:
  // Every test also fails if the refresh reported any error to the ui, checked before the base
  // fixture tears the document down.
  void TearDown() override {
    EXPECT_THAT(ui.errors(), IsEmpty());
    AnalyticsTest::TearDown();
  }

  FolderPtr Top() { return Doc()->top(); }

  // Every ticker's properties, depth first.
  std::vector<host::PropertyMap> AllTickerProperties() {
    // Each map is stored by value in the vector, so a later call can be compared against this
    // snapshot.
    std::vector<host::PropertyMap> all;
    for (const auto& t : Doc()->AllTickers()) all.push_back(t->properties());
    return all;
  }
};

// --- Share of the folder -------------------------------------------------------

TEST_F(RefreshTest, ShareOfTheFolderValue) {
  const auto growth = AddFolder(Top(), "Growth");
  const auto quarter = AddTicker(growth, "Q", 25, 100);  // 2 500 of 10 000
  AddTicker(growth, "R", 75, 100);
  const auto thirds = AddFolder(Top(), "Thirds");
  const auto third = AddTicker(thirds, "S", 10, 10);  // 100 of 300
  AddTicker(thirds, "T", 20, 10);
  // U holds 0 shares, so its folder totals 0 and no share can be divided out; the detached ticker
  // belongs to no folder at all.
  const auto nothing = AddTicker(AddFolder(Top(), "Nothing"), "U", 10, 0);
  const auto detached = Doc()->NewTicker();

  const struct {
    const char* name;
    host::TickerPtr ticker;
    double share;
  } cases[] = {
      {"a quarter", quarter, 25},
      {"a third, two decimals", third, 33.33},
      {"a folder worth 0 keeps the old share", nothing, 12.5},
      {"no folder keeps the old share", detached, 12.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Presetting 12.5 shows which cases leave the share untouched instead of writing a new one.
    c.ticker->SetProperty("_PP", 12.5);
    SetSharePercent(stores.rates, c.ticker);
    // For S, 10 × 10 = 100 of the folder's 300 gives 33.333…, expected as 33.33, so the share is
    // rounded to two decimals.
    EXPECT_EQ(c.ticker->GetProperty("_PP"), Variant(c.share));
  }
}

// --- Mode 0: the day's history -------------------------------------------------

TEST_F(RefreshTest, SaveDayWritesTheTickersMarkedSaveIntoBothHistories) {
  const Date last_trade = MakeDate(2024, 5, 31, 17, 35);
  const auto portfolio = AddFolder(Top(), "Main");
  const auto sub = AddFolder(portfolio, "Sub");
  // Only a mark that reads "save" in any case, with surrounding spaces ignored, saves the ticker;
  // "Yes", an empty mark and "saves" do not.
  const struct {
    const char* symbol;
    const char* local_table;
    const char* mark;
    bool in_sub_folder;
    bool saved;
  } cases[] = {
      {"BRK.B", "BRK_B", " save ", false, true},
      // The host reads the history of AT&T from ATT_endofday; the local
      // table keeps the "&" as "_".
      {"AT&T", "AT_T", "save", true, true},
      {"SAP", "SAP", "SAVE", true, true},
      {"AIR", "AIR", "Save", false, true},
      {"YES", "YES", "Yes", false, false},
      {"NONE", "NONE", "", true, false},
      {"SAVES", "SAVES", "saves", false, false},
  };
  for (const auto& c : cases) {
    auto ticker = AddTicker(c.in_sub_folder ? sub : portfolio, c.symbol, 11, 10);
    ticker->SetProperty("Save", c.mark);
    ticker->SetProperty("Open", 10.0);
    ticker->SetProperty("High", 12.0);
    ticker->SetProperty("Low", 9.5);
    ticker->SetProperty("Volume", 1000.0);
    ticker->SetProperty("Last Trade", last_trade);
  }

  // An empty cost currency is passed; only the save-day mode is run.
  RefreshPortfolios(context, state, RefreshMode::kSaveDay, "");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    const auto history = HistoryOf(c.symbol);
    const auto local = LocalHistoryOf(c.local_table);
    if (!c.saved) {
      EXPECT_THAT(history, IsEmpty());
      EXPECT_THAT(local, IsEmpty());
      continue;
    }
    // Dated by the last trade, the price as the close.
    ASSERT_EQ(history.size(), 1u);
    // The 17:35 last trade is cut to its day, and the close is the ticker's price of 11, not any
    // of the set Open, High or Low values.
    EXPECT_EQ(history[0].day, MakeDate(2024, 5, 31).serial);
    EXPECT_EQ(history[0].open, 10);
    EXPECT_EQ(history[0].high, 12);
    EXPECT_EQ(history[0].low, 9.5);
    EXPECT_EQ(history[0].close, 11);
    EXPECT_EQ(history[0].volume, 1000);
    ASSERT_EQ(local.size(), 1u);
    // The local table keeps pairs of day serial and close only.
    EXPECT_EQ(local[0].first, MakeDate(2024, 5, 31).serial);
    EXPECT_EQ(local[0].second, Variant(11.0));
  }
  EXPECT_THAT(ui.messages(), IsEmpty());
}

// No "Last Trade" property is set, so the row falls on kToday.
TEST_F(RefreshTest, SaveDayOfATickerNeverTradedIsToday) {
  auto ticker = AddTicker(AddFolder(Top(), "Main"), "NEW", 5, 10);
  ticker->SetProperty("Save", "SAVE");
  RefreshPortfolios(context, state, RefreshMode::kSaveDay, "");
  const auto history = HistoryOf("NEW");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].day, kToday.serial);
  EXPECT_EQ(history[0].close, 5);
  EXPECT_THAT(LocalHistoryOf("NEW"), ElementsAre(std::pair(kToday.serial, Variant(5.0))));
}

// A folder's row counts its active sub-folders: Main is A 1 000 + B 500 + Sub 250, while Off's 4
// 000 and Deeper Off's 10 are left out.
TEST_F(RefreshTest, SaveDayWritesEachActiveFolderWithItsTotalValue) {
  const auto main = AddFolder(Top(), "Main");
  AddTicker(main, "A", 100, 10);  // 1 000
  AddTicker(main, "B", 50, 10);   // 500
  const auto sub = AddFolder(main, "Sub");
  AddTicker(sub, "C", 20, 10);                      // 200
  AddTicker(AddFolder(sub, "Deeper"), "D", 5, 10);  // 50
  AddTicker(AddFolder(sub, "Deeper Off", false), "E", 1, 10);
  AddTicker(AddFolder(main, "Off", false), "F", 400, 10);
  // Idle Inner is active, but no row is expected for it, so the walk does not go below an inactive
  // folder.
  const auto idle = AddFolder(Top(), "Idle", false);
  AddTicker(idle, "G", 30, 10);
  AddTicker(AddFolder(idle, "Idle Inner"), "H", 30, 10);
  AddTicker(AddFolder(Top(), "Second"), "I", 7, 10);

  RefreshPortfolios(context, state, RefreshMode::kSaveDay, "");

  const struct {
    const char* folder;
    std::optional<double> close;  // nullopt: no row
  } cases[] = {
      {"Main", 1000 + 500 + 250},   {"Sub", 200 + 50},     {"Deeper", 50},
      {"Deeper Off", std::nullopt}, {"Off", std::nullopt}, {"Idle", std::nullopt},
      {"Idle Inner", std::nullopt}, {"Second", 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto history = HistoryOf(c.folder);
    if (!c.close) {
      EXPECT_THAT(history, IsEmpty());
      continue;
    }
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].day, kToday.serial);
    EXPECT_EQ(history[0].close, *c.close);
    // Folder rows carry only the total as the close; open, high, low and volume stay 0.
    EXPECT_EQ(history[0].open, 0);
    EXPECT_EQ(history[0].high, 0);
    EXPECT_EQ(history[0].low, 0);
    EXPECT_EQ(history[0].volume, 0);
  }
  // No ticker is marked: no ticker history.
  for (const char* symbol : {"A", "C", "D", "G"})
    EXPECT_THAT(HistoryOf(symbol), IsEmpty()) << symbol;
  EXPECT_THAT(ui.messages(), IsEmpty());
}

TEST_F(RefreshTest, RefreshFolderAnswersTheTotalOnlyWhenSavingTheDay) {
  const auto folder = AddFolder(Top(), "Main");
  AddTicker(folder, "A", 100, 10);
  AddTicker(AddFolder(folder, "Sub"), "B", 25, 10);
  AddTicker(AddFolder(folder, "Off", false), "C", 1, 10);
  const auto inactive = AddFolder(Top(), "Idle", false);
  AddTicker(inactive, "D", 100, 10);

  // 1 250 is A's 1 000 plus Sub's 250 from B; C sits in an inactive folder and is not counted.
  EXPECT_EQ(RefreshFolder(context, state, RefreshMode::kSaveDay, folder, ""), 1250);
  EXPECT_EQ(RefreshFolder(context, state, RefreshMode::kSaveDay, inactive, ""), 0);
  // The other modes answer 0 even for a folder with value.
  EXPECT_EQ(RefreshFolder(context, state, RefreshMode::kTickerFigures, folder, ""), 0);
  EXPECT_EQ(RefreshFolder(context, state, RefreshMode::kFolderFigures, folder, ""), 0);
  // The folder itself is written by its caller; its sub-folders by it.
  EXPECT_THAT(HistoryOf("Main"), IsEmpty());
  // One row for Sub although the folder was refreshed in three modes: only the save-day call
  // writes it.
  EXPECT_EQ(HistoryOf("Sub").size(), 1u);
  EXPECT_THAT(HistoryOf("Idle"), IsEmpty());
}

// --- Mode 2: ticker figures ----------------------------------------------------

TEST_F(RefreshTest, TickerFiguresFillEveryActiveTicker) {
  const auto main = AddFolder(Top(), "Main", true, "EUR");
  // 10 shares at 100 dollars, 900 euros.
  const auto dollars = AddTicker(main, "A", 100, 0, "USD");
  dollars->AddTransaction(Transaction("Buy", MakeDate(2020, 3, 2), 10, 100, 0.9));
  const auto sub = AddFolder(main, "Sub");
  const auto three = AddTicker(sub, "B", 100, 3);
  const auto one = AddTicker(sub, "B2", 100, 1);
  const auto off = AddTicker(AddFolder(main, "Off", false), "C", 100, 1);
  const auto idle = AddFolder(Top(), "Idle", false);
  const auto idle_own = AddTicker(idle, "D", 100, 1);
  const auto idle_inner = AddTicker(AddFolder(idle, "Inner"), "E", 100, 1);
  for (const auto& t : Doc()->AllTickers()) {
    t->SetProperty("Last Trade", kNow);
    // The test expects _PBY from the 2023-12-30 row, _PBPY from 2022-12-30 and _PY from
    // 2023-06-02.
    WriteHistory(
        t->Symbol(),
        {{MakeDate(2022, 12, 30), 80}, {MakeDate(2023, 6, 2), 85}, {MakeDate(2023, 12, 30), 90}});
  }

  RefreshPortfolios(context, state, RefreshMode::kTickerFigures, "");

  for (const auto& t : {dollars, three, one}) {
    SCOPED_TRACE(t->Symbol());
    EXPECT_EQ(t->GetProperty("_PBY"), Variant(90.0));
    EXPECT_EQ(t->GetProperty("_PBPY"), Variant(80.0));
    EXPECT_EQ(t->GetProperty("_PY"), Variant(85.0));
    EXPECT_TRUE(t->GetProperty("_PP").IsNumeric());
  }
  // B and B2 share Sub at price 100: 300 of 400 is 75 and 100 of 400 is 25, so _PP is a share of
  // the ticker's own folder.
  EXPECT_EQ(three->GetProperty("_PP"), Variant(75.0));
  EXPECT_EQ(one->GetProperty("_PP"), Variant(25.0));
  // Costs: the dollars in the euro portfolio from the replay, the others as
  // the host has them.
  EXPECT_EQ(dollars->GetProperty("_CC"), Variant("0.9"));
  EXPECT_EQ(dollars->GetProperty("_ER"), Variant(1.11));
  EXPECT_EQ(dollars->GetProperty("_ACIC"), Variant(90.0));
  EXPECT_EQ(Number(dollars->GetProperty("_TCC")), 1000);
  EXPECT_EQ(Number(three->GetProperty("_TCC")), 300);
  EXPECT_EQ(three->GetProperty("_ACIC"), Variant(100.0));
  // B2 is the last ticker the walk reaches, since the Off and Idle folders are skipped.
  EXPECT_EQ(current_ticker, one);

  // Tickers in an inactive folder, or below one, receive none of the figures.
  for (const auto& t : {off, idle_own, idle_inner}) {
    SCOPED_TRACE(t->Symbol());
    for (const char* name : {"_PBY", "_PBPY", "_PY", "_PP", "_TCC", "_ACIC", "_CC", "_ER"}) {
      EXPECT_TRUE(t->GetProperty(name).IsEmpty()) << name;
    }
  }

  // A cost currency of the caller's: the dollars are now counted in
  // dollars, as the host has them.
  RefreshPortfolios(context, state, RefreshMode::kTickerFigures, "USD");
  EXPECT_EQ(Number(dollars->GetProperty("_TCC")), 1000);
  EXPECT_EQ(dollars->GetProperty("_ACIC"), Variant(100.0));
  EXPECT_EQ(dollars->GetProperty("_ER"), Variant(1.11));  // kept
  EXPECT_THAT(ui.messages(), IsEmpty());
}

// Records the symbol of every transaction the host replays into it.
class RecordingSink : public platform::Dispatch {
 public:
  // Only OnCBAddHoldings calls are recorded, reading the symbol of the transaction in the second
  // argument; every call answers an empty Variant.
  Variant Invoke(std::string_view method, const std::vector<Variant>& args) override {
    if (method == "OnCBAddHoldings") {
      symbols.push_back(args.at(1).As<host::Transaction>()->GetProperty("Symbol").ToText());
    }
    return {};
  }
  std::vector<std::string> symbols;
};

TEST_F(RefreshTest, WalkGoesDepthFirstThroughActiveFolders) {
  // Dollars in portfolios without a currency: every active ticker's costs
  // are replayed, in the order of the walk.
  const auto p1 = AddFolder(Top(), "P1");
  AddTicker(p1, "T1", 1, 1, "USD");
  const auto f1 = AddFolder(p1, "F1");
  AddTicker(f1, "T3", 1, 1, "USD");
  AddTicker(AddFolder(f1, "F1a"), "T4", 1, 1, "USD");
  AddTicker(AddFolder(f1, "F1b", false), "T9", 1, 1, "USD");
  AddTicker(AddFolder(p1, "F2"), "T5", 1, 1, "USD");
  AddTicker(p1, "T2", 1, 1, "USD");  // after the sub-folders in the tree
  AddTicker(AddFolder(Top(), "P3", false), "T7", 1, 1, "USD");
  AddTicker(AddFolder(Top(), "P2"), "T6", 1, 1, "USD");
  auto recording = std::make_shared<RecordingSink>();
  holdings.set_sink(recording);

  RefreshPortfolios(context, state, RefreshMode::kTickerFigures, "");
  // T2 comes before T3 because a folder's own tickers are walked before its sub-folders; T9 under
  // F1b and T7 under P3 are skipped as inactive.
  EXPECT_THAT(recording->symbols, ElementsAre("T1", "T2", "T3", "T4", "T5", "T6"));
}

// --- Mode 3: folder figures ----------------------------------------------------

class FolderFiguresTest : public RefreshTest {
 protected:
  // Main's 2 000 is A 1 500, Sub 400 with Deeper and No Cost 100; its 1 320 is 1 000 + 240 + 80 +
  // 0, and Off adds nothing.
  void SetUp() override {
    RefreshTest::SetUp();
    // Main is worth 2 000 for an investment of 1 320.
    main = AddFolder(Top(), "Main");
    Held(main, "A", 1500, 1000);
    sub = AddFolder(main, "Sub");  // 400 for 320
    Held(sub, "B", 300, 240);
    deeper = AddFolder(sub, "Deeper");  // 100 for 80
    Held(deeper, "C", 100, 80);
    no_cost = AddFolder(main, "No Cost");  // 100 for nothing
    Held(no_cost, "D", 100, 0);
    off = AddFolder(main, "Off", false);
    Held(off, "E", 0, 0);
    empty = AddFolder(Top(), "Empty");
    zero = AddFolder(Top(), "Zero");
    Held(zero, "F", 0, 0);
    zero_sub = AddFolder(zero, "Zero Sub");
    idle = AddFolder(Top(), "Idle", false);
    Held(idle, "G", 100, 50);
    // What an earlier refresh left.
    for (const auto& f : {main, sub, deeper, no_cost, off, empty, zero, zero_sub, idle}) {
      // Presetting 42 and 7.5 shows which folders the refresh leaves as they were.
      f->total()->SetProperty("% Portfolio", 42.0);
      f->total()->SetProperty("% Tot Gain", 7.5);
    }
  }

  // A ticker worth `value` with `investment` as its cost in the portfolio's
  // currency.
  void Held(const FolderPtr& folder, const std::string& symbol, double value, double investment) {
    // One share at `value` makes the ticker worth exactly `value`; a value of 0 gets 0 shares.
    auto ticker = AddTicker(folder, symbol, value, value > 0 ? 1 : 0);
    // The investment is set straight as the total cost, since the folder figures read _TCC and do
    // not replay transactions.
    ticker->SetProperty("_TCC", investment);
  }

  FolderPtr main, sub, deeper, no_cost, off, empty, zero, zero_sub, idle;
};

// Main's gain is (2 000 − 1 320) / 1 320 = 51.515…, expected as 51.52; every top-level portfolio
// that is refreshed gets 100 as its share, even when empty or worth 0.
TEST_F(FolderFiguresTest, SharesOfTheParentAndGainsOfEveryActiveFolder) {
  RefreshPortfolios(context, state, RefreshMode::kFolderFigures, "");
  const struct {
    const char* name;
    FolderPtr folder;
    double portfolio;
    double gain;
  } cases[] = {
      {"portfolio", main, 100, 51.52},     // 680 / 1 320
      {"sub-folder", sub, 20, 25},         // 400 of 2 000; 80 / 320
      {"sub-sub-folder", deeper, 25, 25},  // 100 of 400; 20 / 80
      {"no investment keeps its gain", no_cost, 5, 7.5},
      {"inactive sub-folder", off, 42, 7.5},
      {"empty portfolio", empty, 100, 7.5},
      {"portfolio worth 0", zero, 100, 7.5},
      {"parent worth 0 keeps the share", zero_sub, 42, 7.5},
      {"inactive portfolio", idle, 42, 7.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Number(c.folder->total()->GetProperty("% Portfolio")), c.portfolio);
    EXPECT_EQ(Number(c.folder->total()->GetProperty("% Tot Gain")), c.gain);
  }
  EXPECT_THAT(ui.messages(), IsEmpty());
}

TEST_F(FolderFiguresTest, TouchesNoTicker) {
  // A _PP set on every ticker first lets the snapshot show that the folder figures neither write
  // nor clear ticker properties.
  for (const auto& t : Doc()->AllTickers()) t->SetProperty("_PP", 1.0);
  const auto before = AllTickerProperties();
  RefreshPortfolios(context, state, RefreshMode::kFolderFigures, "");
  EXPECT_EQ(AllTickerProperties(), before);
  // No ticker is visited in this mode, so current_ticker stays null.
  EXPECT_EQ(current_ticker, nullptr);
}

// --- Failures --------------------------------------------------------------------

TEST_F(RefreshTest, FailureInAFolderEndsThatFolderAndTheWalkGoesOn) {
  // Applying quotes without the quote store open fails on every ticker.
  const auto p1 = AddFolder(Top(), "P1");
  const auto f1 = AddFolder(p1, "F1");
  AddTicker(f1, "T1", 1, 1);
  AddTicker(AddFolder(f1, "F1a"), "T2", 1, 1);  // not reached
  const auto last = AddTicker(AddFolder(p1, "F2"), "T3", 1, 1);

  RefreshPortfolios(context, state, RefreshMode::kApplyQuotes, "");
  // One message for F1, where T1 failed and F1a was never reached, and one for F2, which still ran
  // to T3.
  EXPECT_THAT(ui.messages(), ElementsAre("lookTickers1", "lookTickers1"));
  EXPECT_EQ(current_ticker, last);
}

TEST_F(RefreshTest, FailureOutsideAFolderEndsTheWholeRefresh) {
  const auto first = AddTicker(AddFolder(Top(), "P1"), "T1", 1, 1);
  AddTicker(AddFolder(Top(), "P2"), "T2", 1, 1);
  RefreshPortfolios(context, state, RefreshMode::kApplyQuotes, "");
  // T1 sits directly in the portfolio P1, so its failure ends the refresh before P2 is walked.
  EXPECT_THAT(ui.messages(), ElementsAre("lookTickers"));
  EXPECT_EQ(current_ticker, first);

  // Clearing makes the next expectation see only the second run's messages.
  ui.Clear();
  // A context with only services set makes even the save-day mode fail with the same message.
  kernel::PluginContext unconnected;
  unconnected.services = Services();
  RefreshPortfolios(unconnected, state, RefreshMode::kSaveDay, "");
  EXPECT_THAT(ui.messages(), ElementsAre("lookTickers"));
}

// --- Through the plug-in object ------------------------------------------------

}  // namespace
}  // namespace quovera::analytics
