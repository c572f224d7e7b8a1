/*
 * Exercises the period-return routines on a host started at 3 June 2024, 10:00. It covers
 * year-start prices (_PBY, _PBPY) taken from records around the turn of the year or from a single
 * purchase, and the last-year, three-year and five-year figures (_PY, _3YR, _5YR) of tickers. It
 * also covers the same figures for a folder's total and the refresh that a history update
 * triggers. Each test builds tickers through the fixture, writes their history under
 * HistoryTableName of the symbol or folder name, calls a routine with context_, and reads back
 * properties and the scripted interface's messages. OnHistoryUpdated also takes the fixture's busy
 * flag and current ticker, which WatchedTicker observes when it is repainted.
 */
#include "analytics/period_returns.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analytics/columns.h"
#include "host/application.h"
#include "platform/date.h"
#include "platform/running_objects.h"
#include "platform/scripted_user_interface.h"
#include "support/context_host.h"

namespace quovera::analytics {
namespace {

namespace fs = std::filesystem;
using platform::Date;
using platform::MakeDate;
using platform::Variant;

// Expected value where a routine stores empty text instead of a number.
const Variant kEmptyText{std::string()};

// A day of history with only the prices the routines read.
host::HistoryRow Day(Date day, std::optional<double> open, std::optional<double> close) {
  // The other fields of the row keep their defaults; open or close may be left as nullopt to model
  // a history that lacks that price.
  host::HistoryRow row;
  row.day = day.serial;
  row.open = open;
  row.close = close;
  return row;
}

// A ticker of the document that notes the busy flag when it is repainted,
// and can fail there.
class WatchedTicker : public host::TickerImpl {
 public:
  // busy points at the fixture's flag, which must outlive the ticker; the ticker only reads it.
  WatchedTicker(host::DocumentContext* context, const bool* busy)
      : host::TickerImpl(context), busy_(busy) {}
  // Records the flag at each repaint, so a test can see that OnHistoryUpdated had raised it while
  // repainting; with fail set, the repaint throws DispatchError to drive the error path.
  void UpdateUI() override {
    busy_seen.push_back(*busy_);
    if (fail) throw platform::DispatchError("repaint refused");
  }
  // One entry per repaint, in call order.
  std::vector<bool> busy_seen;
  bool fail = false;

 private:
  const bool* busy_;
};

class PeriodReturnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.Start();
    // dynamic_pointer_cast gives null when the manager is not a ViewManager; the dereference on
    // the next line relies on it being one.
    auto views = std::dynamic_pointer_cast<host::ViewManager>(app_->GetManager("ViewManager"));
    analytics::CreateFirstColumnSet(*views);
    analytics::CreateSecondColumnSet(*views);
  }

  // Moves the manual clock; whether RefreshYearStartPrice keeps a stored _PBY depends on this
  // date.
  void Today(Date date) { clock_.SetNow(date); }

  std::shared_ptr<host::TickerImpl> NewTicker(const std::string& symbol,
                                              const std::vector<host::HistoryRow>& rows = {}) {
    auto ticker = std::dynamic_pointer_cast<host::TickerImpl>(document_->NewTicker());
    ticker->SetProperty("Symbol", symbol);
    // An empty row list writes no table, so the ticker starts with no history.
    if (!rows.empty()) app_->history().Write(host::HistoryTableName(symbol), rows);
    return ticker;
  }

  // A ticker of the portfolio "Growth", the kind the user selects.
  std::shared_ptr<WatchedTicker> PortfolioTicker(const std::string& symbol,
                                                 const std::vector<host::HistoryRow>& rows = {}) {
    // The Growth folder is created on first use and found by name afterwards, so every portfolio
    // ticker of a test shares it.
    auto growth = document_->FindFolder("Growth");
    if (!growth) {
      document_->TopFolder()->Insert(document_->NewFolder(), -1);
      growth = document_->top()->folders().back();
      growth->SetName("Growth");
    }
    // Built directly as a WatchedTicker, unlike NewTicker, so its UpdateUI override records the
    // busy flag; it shares the fixture's busy_.
    auto ticker = std::make_shared<WatchedTicker>(&document_->context(), &busy_);
    ticker->SetProperty("Symbol", symbol);
    growth->Insert(host::TickerPtr(ticker), -1);
    if (!rows.empty()) app_->history().Write(host::HistoryTableName(symbol), rows);
    return ticker;
  }

  // The expected one-year and folder windows below are derived from this start time. The
  // references that follow bind into host_, so it must stay declared before them.
  test_support::ContextHost host_{MakeDate(2024, 6, 3, 10, 0)};
  platform::ManualClock& clock_ = host_.clock;
  platform::EventLoop& loop_ = host_.loop;
  platform::ScriptedUserInterface& ui_ = host_.ui;
  const fs::path& folder_ = host_.folder;
  std::shared_ptr<host::ApplicationImpl>& app_ = host_.app;
  std::shared_ptr<host::DocumentImpl>& document_ = host_.document;
  kernel::PluginContext& context_ = host_.context;
  // Busy flag handed to OnHistoryUpdated by reference and read by WatchedTicker.
  bool busy_ = false;
  // Receives the ticker whose prices OnHistoryUpdated recomputed, or stays null.
  host::TickerPtr current_ticker_;
};

// --- Year-start prices -------------------------------------------------------

struct TurnOfYearCase {
  const char* name;
  // Days of the old year's December and the new year's January; open and
  // close of each day are 10 x day + 1 and 10 x day + 2 (31 Dec: 311 / 312).
  std::vector<std::pair<int, int>> month_days;
  // Zero means no year-start price was found; RefreshYearStartPrice then stores empty text.
  double expected;
};

// Worked example: 31 Dec gives open 311 and close 312, and 2 Jan gives 21 and 22. With 31 Dec and
// 2 Jan both present the year starts at 2 Jan's open, 21; with 31 Dec alone it starts at that
// day's close, 312.
const TurnOfYearCase kTurnOfYear[] = {
    {"30, 31 Dec and 2 Jan: close of 2 Jan", {{12, 30}, {12, 31}, {1, 2}}, 22},
    {"only 31 Dec: its close", {{12, 31}}, 312},
    {"only 2 Jan: its open", {{1, 2}}, 21},
    {"31 Dec and 2 Jan: open of 2 Jan", {{12, 31}, {1, 2}}, 21},
    {"30 and 31 Dec: close of 31 Dec", {{12, 30}, {12, 31}}, 312},
    {"31 Dec, 1 and 2 Jan: third record's close", {{12, 31}, {1, 1}, {1, 2}}, 22},
    {"nothing between 30 Dec and 2 Jan", {}, 0},
};

TEST_F(PeriodReturnsTest, YearStartPriceFromTheRecordsAroundTheTurnOfTheYear) {
  int serial = 0;
  // years_back 1 looks at the turn into 2024 and fills _PBY; years_back 2 looks at the turn into
  // 2023 and fills _PBPY.
  for (int years_back : {1, 2}) {
    const int old_year = 2024 - years_back;
    for (const TurnOfYearCase& c : kTurnOfYear) {
      // Neighbours just outside the window must never count.
      std::vector<host::HistoryRow> rows = {Day(MakeDate(old_year, 12, 29), 901, 902),
                                            Day(MakeDate(old_year + 1, 1, 3), 903, 904)};
      for (auto [month, day] : c.month_days) {
        // December days belong to the old year and January days to the year after it.
        const int year = month == 12 ? old_year : old_year + 1;
        rows.push_back(Day(MakeDate(year, month, day), 10.0 * day + 1, 10.0 * day + 2));
      }
      // A new symbol per case gives each case its own history table, so rows of earlier cases
      // never mix in.
      auto ticker = NewTicker("Y" + std::to_string(++serial), rows);
      EXPECT_EQ(YearStartPrice(context_, years_back, ticker), c.expected)
          << c.name << ", years back " << years_back;
      RefreshYearStartPrice(context_, years_back == 1 ? "_PBY" : "_PBPY", ticker);
      const Variant stored = ticker->GetProperty(years_back == 1 ? "_PBY" : "_PBPY");
      // A zero result is stored as empty text rather than as 0.
      EXPECT_EQ(stored, c.expected == 0 ? Variant(std::string()) : Variant(c.expected))
          << c.name << ", years back " << years_back << ": " << platform::DebugString(stored);
    }
  }
  EXPECT_TRUE(ui_.messages().empty());
}

// A history that keeps closes only: the new year's day starts the year at
// its close, without a message.
TEST_F(PeriodReturnsTest, YearStartPriceTakesTheCloseOfADayWithoutAnOpen) {
  // Opens are left as nullopt; with only 2 Jan present the year starts at its close, 105, where
  // the full rows of the previous test gave its open.
  const struct {
    const char* name;
    std::vector<host::HistoryRow> rows;
    double expected;
  } cases[] = {
      {"only 2 Jan", {Day(MakeDate(2024, 1, 2), std::nullopt, 105)}, 105},
      {"31 Dec and 2 Jan",
       {Day(MakeDate(2023, 12, 31), std::nullopt, 100),
        Day(MakeDate(2024, 1, 2), std::nullopt, 105)},
       105},
      {"only 31 Dec", {Day(MakeDate(2023, 12, 31), std::nullopt, 100)}, 100},
  };
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ticker = NewTicker("OPENLESS" + std::to_string(++serial), c.rows);
    EXPECT_EQ(YearStartPrice(context_, 1, ticker), c.expected);
    RefreshYearStartPrice(context_, "_PBY", ticker);
    EXPECT_EQ(ticker->GetProperty("_PBY"), Variant(c.expected));
  }
  EXPECT_TRUE(ui_.messages().empty());
}

// Without a year-start price the returns over it show nothing, not -100 %,
// and the next refresh computes it again once there is history.
TEST_F(PeriodReturnsTest, AnUnknownYearStartPriceShowsNoReturn) {
  auto views = std::dynamic_pointer_cast<host::ViewManager>(app_->GetManager("ViewManager"));
  CreateFirstColumnSet(*views);
  CreateSecondColumnSet(*views);
  auto ticker = NewTicker("NEW", {});
  // Price 50 and a previous-year start of 40 are set by hand; only _PBY is refreshed.
  ticker->SetProperty("Price", 50.0);
  ticker->SetProperty("_PBPY", 40.0);
  RefreshYearStartPrice(context_, "_PBY", ticker);
  // With no history, _PBY becomes empty text and both return columns stay empty instead of being
  // computed against zero.
  EXPECT_EQ(ticker->GetProperty("_PBY"), Variant(std::string()));
  EXPECT_TRUE(ticker->GetProperty("% YTD Ret.").IsEmpty());
  EXPECT_TRUE(ticker->GetProperty("% Y-1 Ret.").IsEmpty());

  // 29 Dec 2023 lies outside the window, so 31 Dec's close of 48 starts 2024.
  app_->history().Write(host::HistoryTableName("NEW"),
                        {Day(MakeDate(2023, 12, 29), 45, 45), Day(MakeDate(2023, 12, 31), 48, 48)});
  RefreshYearStartPrice(context_, "_PBY", ticker);
  EXPECT_EQ(ticker->GetProperty("_PBY"), Variant(48.0));
  // (48 − 40) / 40 × 100 = 20: the previous year's return runs from _PBPY to the new _PBY.
  EXPECT_EQ(ticker->GetProperty("% Y-1 Ret."), Variant(20.0));
}

TEST_F(PeriodReturnsTest, YearStartPriceReportsAFailureAndGivesZero) {
  // A day with an open but no close makes the lookup fail.
  auto ticker = NewTicker("NUL", {Day(MakeDate(2023, 12, 31), 1, std::nullopt)});
  EXPECT_EQ(YearStartPrice(context_, 1, ticker), 0);
  ASSERT_EQ(ui_.messages().size(), 1u);
  // rfind at position 0 checks only that the message starts with this prefix.
  EXPECT_EQ(ui_.messages()[0].rfind("Error SetLimit : ", 0), 0u) << ui_.messages()[0];
}

struct TransactionCase {
  const char* name;
  std::vector<std::pair<Date, double>> transactions;  // date, price
  // Expected _PBY and _PBPY after both refreshes.
  Variant pby, pbpy;
};

// History gives 100 at the start of 2024 and 80 at the start of 2023.
const TransactionCase kTransactions[] = {
    {"one bought this year", {{MakeDate(2024, 2, 10), 55.5}}, Variant(55.5), Variant(80.0)},
    {"one bought last year", {{MakeDate(2023, 7, 1), 70.0}}, Variant(100.0), Variant(70.0)},
    {"one at price 0", {{MakeDate(2024, 2, 10), 0.0}}, Variant(100.0), Variant(80.0)},
    {"two bought this year",
     {{MakeDate(2024, 2, 10), 55.5}, {MakeDate(2024, 3, 1), 60.0}},
     Variant(100.0),
     Variant(80.0)},
};

// A single purchase inside a year replaces that year's start price with its own price: 55.5 bought
// in 2024 gives _PBY 55.5, and 70 bought in 2023 gives _PBPY 70. A purchase at price 0, or two
// purchases in one year, fall back to the history's 100 and 80.
TEST_F(PeriodReturnsTest, APositionBoughtWithinThePeriodIsMeasuredFromItsPrice) {
  int serial = 0;
  for (const TransactionCase& c : kTransactions) {
    // Closes of 80 on 31 Dec 2022 and 100 on 31 Dec 2023 give the history's year starts; the opens
    // of 1 are never expected.
    auto ticker = NewTicker("T" + std::to_string(++serial), {Day(MakeDate(2022, 12, 31), 1, 80),
                                                             Day(MakeDate(2023, 12, 31), 1, 100)});
    for (auto [date, price] : c.transactions) {
      host::TransactionData data;
      data.date = date;
      data.shares = 10;
      data.price = price;
      ticker->AddTransaction(data);
    }
    RefreshYearStartPrice(context_, "_PBY", ticker);
    RefreshYearStartPrice(context_, "_PBPY", ticker);
    EXPECT_EQ(ticker->GetProperty("_PBY"), c.pby) << c.name;
    EXPECT_EQ(ticker->GetProperty("_PBPY"), c.pbpy) << c.name;
  }
}

struct ShownValueCase {
  Date today;
  Variant shown;  // _PBY before, shown as "Price Begin Year"
  Variant expected;
};

// Until 9 January the shown 99 is recomputed to the history's 100; from 10 January it is kept. A
// shown 0 or an unset value is recomputed on any date.
const ShownValueCase kShownValues[] = {
    {MakeDate(2024, 1, 1, 9, 0), Variant(99.0), Variant(100.0)},
    {MakeDate(2024, 1, 5), Variant(99.0), Variant(100.0)},
    {MakeDate(2024, 1, 9, 23, 0), Variant(99.0), Variant(100.0)},
    {MakeDate(2024, 1, 10), Variant(99.0), Variant(99.0)},
    {MakeDate(2024, 6, 3), Variant(99.0), Variant(99.0)},
    {MakeDate(2024, 1, 10), Variant(0.0), Variant(100.0)},
    {MakeDate(2024, 1, 10), Variant(), Variant(100.0)},
};

TEST_F(PeriodReturnsTest, AShownYearStartPriceStaysExceptInTheFirstDaysOfJanuary) {
  // One ticker serves all cases; each case writes its own _PBY first, so only the history carries
  // over.
  auto ticker = NewTicker("KEEP", {Day(MakeDate(2023, 12, 31), 1, 100)});
  for (const ShownValueCase& c : kShownValues) {
    Today(c.today);
    ticker->SetProperty("_PBY", c.shown);
    RefreshYearStartPrice(context_, "_PBY", ticker);
    EXPECT_EQ(ticker->GetProperty("_PBY"), c.expected)
        << platform::FormatIsoDate(c.today) << " " << platform::DebugString(c.shown);
  }
}

TEST_F(PeriodReturnsTest, RefreshYearStartPriceReportsAFailure) {
  // A null ticker is reported with this single message.
  RefreshYearStartPrice(context_, "_PBY", nullptr);
  EXPECT_EQ(ui_.messages(), std::vector<std::string>{"Updatevalueticker"});
}

// --- Ticker returns ------------------------------------------------------------

struct OneYearCase {
  const char* name;
  Variant last_trade;
  std::vector<host::HistoryRow> rows;
  Variant expected;
};

// A last trade on 15 March 2024 gives a window of 14 to 20 March 2023: the day before, moved back
// a year, and the six days after it. The first close inside the window wins, so 13 March's 90 is
// skipped and 14 March's 95 is taken ahead of 16 March's 96.
const OneYearCase kOneYear[] = {
    {"first record of 14..20 March 2023",
     Variant(MakeDate(2024, 3, 15, 16, 30)),
     {Day(MakeDate(2023, 3, 13), 0, 90), Day(MakeDate(2023, 3, 14), 0, 95),
      Day(MakeDate(2023, 3, 16), 0, 96)},
     Variant(95.0)},
    {"last day of the window",
     Variant(MakeDate(2024, 3, 15)),
     {Day(MakeDate(2023, 3, 20), 0, 97)},
     Variant(97.0)},
    {"day after the window",
     Variant(MakeDate(2024, 3, 15)),
     {Day(MakeDate(2023, 3, 21), 0, 97)},
     kEmptyText},
    {"day before the window",
     Variant(MakeDate(2024, 3, 15)),
     {Day(MakeDate(2023, 3, 13), 0, 90)},
     kEmptyText},
    {"zero close", Variant(MakeDate(2024, 3, 15)), {Day(MakeDate(2023, 3, 14), 1, 0)}, kEmptyText},
    {"29 February 2024: the day before, moved back, is 28 February 2023",
     Variant(MakeDate(2024, 2, 29)),
     {Day(MakeDate(2023, 2, 27), 0, 80), Day(MakeDate(2023, 2, 28), 0, 81)},
     Variant(81.0)},
    {"never traded: around now", Variant(), {Day(MakeDate(2023, 6, 2), 0, 70)}, Variant(70.0)},
    {"zero date: around now", Variant(Date{0}), {Day(MakeDate(2023, 6, 2), 0, 70)}, Variant(70.0)},
};

TEST_F(PeriodReturnsTest, PriceLastYearIsTheFirstCloseOfTheWeekAroundTheSameDay) {
  int serial = 0;
  // With no last trade, or a zero date, the window is set from now, 3 June 2024, so 2 June 2023
  // falls inside it.
  for (const OneYearCase& c : kOneYear) {
    auto ticker = NewTicker("P" + std::to_string(++serial), c.rows);
    ticker->SetProperty("Last Trade", c.last_trade);
    RefreshTickerReturns(context_, ticker);
    // A zero close, or no close in the window, leaves empty text.
    EXPECT_EQ(ticker->GetProperty("_PY"), c.expected)
        << c.name << ": " << platform::DebugString(ticker->GetProperty("_PY"));
  }
}

struct YearlyReturnCase {
  const char* name;
  Variant price;
  std::optional<double> close3, close5;  // on 15 March 2021 / 2019
  Variant expected3, expected5;
};

const YearlyReturnCase kYearly[] = {
    {"110 from 100: 10 % over three years", Variant(110.0), 100, std::nullopt, Variant(3.33),
     kEmptyText},
    {"no history three years back", Variant(110.0), std::nullopt, 100, kEmptyText, Variant(2.0)},
    {"exact half goes to the even neighbour", Variant(100.625), 100, 100, Variant(0.21),
     Variant(0.12)},
    {"loss", Variant(50.0), 100, 200, Variant(-16.67), Variant(-15.0)},
    {"no price yet: all lost", Variant(), 100, std::nullopt, Variant(-33.33), kEmptyText},
};

TEST_F(PeriodReturnsTest, YearlyReturnsAreThePercentChangeDividedByTheYears) {
  int serial = 0;
  for (const YearlyReturnCase& c : kYearly) {
    std::vector<host::HistoryRow> rows;
    // Rows sit on the same date three and five years back; a missing row leaves that return as
    // empty text.
    if (c.close3) rows.push_back(Day(MakeDate(2021, 3, 15), 1, *c.close3));
    if (c.close5) rows.push_back(Day(MakeDate(2019, 3, 15), 1, *c.close5));
    auto ticker = NewTicker("R" + std::to_string(++serial), rows);
    ticker->SetProperty("Last Trade", MakeDate(2024, 3, 15));
    ticker->SetProperty("Price", c.price);
    RefreshTickerReturns(context_, ticker);
    EXPECT_EQ(ticker->GetProperty("_3YR"), c.expected3)
        << c.name << ": " << platform::DebugString(ticker->GetProperty("_3YR"));
    EXPECT_EQ(ticker->GetProperty("_5YR"), c.expected5)
        << c.name << ": " << platform::DebugString(ticker->GetProperty("_5YR"));
  }
}

// The 2021 row has no close, so _3YR fails, and _5YR stays empty too although 2019 has a close of
// 50. _PY, written first, keeps 90. The call with a null ticker is ignored, and neither call shows
// a message.
TEST_F(PeriodReturnsTest, TickerReturnsStopSilentlyAndKeepWhatTheyWrote) {
  auto ticker = NewTicker(
      "BAD", {Day(MakeDate(2023, 3, 15), 1, 90), Day(MakeDate(2021, 3, 15), 1, std::nullopt),
              Day(MakeDate(2019, 3, 15), 1, 50)});
  ticker->SetProperty("Last Trade", MakeDate(2024, 3, 15));
  ticker->SetProperty("Price", 100.0);
  RefreshTickerReturns(context_, ticker);
  RefreshTickerReturns(context_, nullptr);
  EXPECT_EQ(ticker->GetProperty("_PY"), Variant(90.0));
  EXPECT_TRUE(ticker->GetProperty("_3YR").IsEmpty());
  EXPECT_TRUE(ticker->GetProperty("_5YR").IsEmpty());
  EXPECT_TRUE(ui_.messages().empty());
}

// --- Folder returns --------------------------------------------------------------

const char* const kFolderColumns[] = {
    "Price Begin Year", "% YTD Ret.",  "Price Begin Prev. Year", "% Y-1 Ret.",
    "Price Last Year",  "% Year Ret.", "% 3 Year Ret.",          "% 5 Year Ret."};

struct FolderCase {
  const char* name;
  const char* folder;
  std::vector<host::HistoryRow> rows;  // of the portfolio's table, when any
  std::vector<Variant> expected;       // in the order of kFolderColumns
};

// Today is 3 June 2024; the folder's total value is 1200.
const FolderCase kFolders[] = {
    {"R&D Growth",
     "R&D Growth",
     {Day(MakeDate(2023, 12, 31), 1, 1000.125),  // start of 2024: its close
      Day(MakeDate(2023, 1, 2), 800, 805),       // start of 2023: its open
      Day(MakeDate(2023, 6, 5), 1, 1100),        // in 2..8 June 2023
      Day(MakeDate(2021, 6, 2), 1, 960)},        // in 2..8 June 2021
     {Variant(1000.12), Variant(19.99), Variant(800.0), Variant(50.0), Variant(1100.0),
      Variant(9.09), Variant(8.33), kEmptyText}},
    {"no history", "Income", {}, std::vector<Variant>(8, kEmptyText)},
};

// Worked numbers for R&D Growth: 1000.125 is shown as 1000.12, the exact half going to the even
// digit, and (1200 − 1000.12) / 1000.12 ≈ 19.99 %. Also (1200 − 800) / 800 = 50 %, (1200 − 1100) /
// 1100 ≈ 9.09 %, and 960 three years back gives 25 % / 3 = 8.33. With nothing five years back,
// that figure is empty text.
TEST_F(PeriodReturnsTest, FolderReturnsComeFromThePortfoliosOwnHistory) {
  for (const FolderCase& c : kFolders) {
    document_->TopFolder()->Insert(document_->NewFolder(), -1);
    auto folder = document_->top()->folders().back();
    folder->SetName(c.folder);
    // One holding of 10 shares at a price of 120 makes the folder's total value 1200.
    auto holding = NewTicker(std::string("H-") + c.folder);
    holding->SetProperty("Price", 120.0);
    host::TransactionData buy;
    buy.date = MakeDate(2022, 5, 2);
    buy.shares = 10;
    buy.price = 90;
    holding->AddTransaction(buy);
    folder->Insert(host::TickerPtr(holding), -1);
    // Precondition: every expected return is computed from this total.
    ASSERT_EQ(folder->GetFolderTotal()->GetProperty("Total Value"), Variant(1200.0));
    // History is keyed by the folder's name, not by a ticker's symbol; the Income case writes
    // none.
    if (!c.rows.empty()) app_->history().Write(host::HistoryTableName(c.folder), c.rows);

    RefreshFolderReturns(context_, folder);
    for (std::size_t i = 0; i < std::size(kFolderColumns); ++i) {
      const Variant value = folder->GetFolderTotal()->GetProperty(kFolderColumns[i]);
      EXPECT_EQ(value, c.expected[i])
          << c.name << ", " << kFolderColumns[i] << ": " << platform::DebugString(value);
    }
  }
  // The table name drops the '&', turns the space into '_' and appends "_endofday".
  EXPECT_EQ(host::HistoryTableName("R&D Growth"), "RD_Growth_endofday");
  EXPECT_TRUE(ui_.messages().empty());
}

// --- History updated -------------------------------------------------------------

// History of "ABC", "ABC.PA" and "XYZ": start of 2024 at 12.345 (rounded to
// 12.34), start of 2023 at 8.675 (8.68).
std::vector<host::HistoryRow> TurnOfYearRows() {
  // 29 Dec 2023, with close 1, lies outside the 30 Dec to 2 Jan window and must not start 2024.
  return {Day(MakeDate(2022, 12, 30), 1, 8.675), Day(MakeDate(2023, 12, 29), 1, 1),
          Day(MakeDate(2023, 12, 30), 1, 12.345)};
}

TEST_F(PeriodReturnsTest, HistoryUpdateWithoutASingleSelectedTickerDoesNothing) {
  auto event = PortfolioTicker("ABC", TurnOfYearRows());
  auto other = PortfolioTicker("DEF");
  // A close of 70 on 2 June 2023 would give the event ticker _PY 70 if it were refreshed; the
  // checks below show that it is not refreshed unless the selection holds a single ticker.
  app_->history().Write(host::HistoryTableName("ABC"), Day(MakeDate(2023, 6, 2), 1, 70));
  struct {
    const char* name;
    std::vector<std::shared_ptr<host::TickerImpl>> tickers;
    std::vector<std::shared_ptr<host::FolderImpl>> folders;
  } selections[] = {
      {"nothing", {}, {}},
      {"two tickers", {event, other}, {}},
      {"a folder", {}, {document_->FindFolder("Growth")}},
  };
  // In no case is a ticker repainted, the busy flag raised or current_ticker_ set.
  for (const auto& s : selections) {
    document_->selection()->tickers = s.tickers;
    document_->selection()->folders = s.folders;
    OnHistoryUpdated(context_, event, busy_, current_ticker_);
    for (const char* hidden : {"_PBY", "_PBPY", "_PY", "_3YR", "_5YR"}) {
      EXPECT_TRUE(event->GetProperty(hidden).IsEmpty()) << s.name << " " << hidden;
      EXPECT_TRUE(other->GetProperty(hidden).IsEmpty()) << s.name << " " << hidden;
    }
    EXPECT_TRUE(event->busy_seen.empty() && other->busy_seen.empty()) << s.name;
    EXPECT_FALSE(busy_) << s.name;
    EXPECT_EQ(current_ticker_, nullptr) << s.name;
  }
  EXPECT_TRUE(ui_.messages().empty());
}

struct HistoryUpdateCase {
  const char* name;
  const char* event_symbol;
  const char* selected_symbol;  // the event ticker itself when equal
  Variant event_pby;            // before
  // Expected _PBY of the selected ticker and of the event ticker afterwards; the event ticker's
  // _PBPY starts from the same value as its _PBY.
  Variant selected_pby, event_pby_after;
};

// The selected ABC gets 12.34 when it had no price and the event came from ABC itself or from
// ABC.PA; an event from XYZ leaves it unset. An event ticker that already holds 5 keeps it, and
// XYZ without prices fills its own.
const HistoryUpdateCase kHistoryUpdates[] = {
    {"selected ticker without prices", "ABC", "ABC", Variant(), Variant(12.34), Variant(12.34)},
    {"selected ticker with prices keeps them", "ABC", "ABC", Variant(5.0), Variant(5.0),
     Variant(5.0)},
    {"another listing of the selected security", "ABC.PA", "ABC", Variant(5.0), Variant(12.34),
     Variant(5.0)},
    {"unrelated ticker with prices", "XYZ", "ABC", Variant(5.0), Variant(), Variant(5.0)},
    {"unrelated ticker without prices fills its own", "XYZ", "ABC", Variant(), Variant(),
     Variant(12.34)},
};

TEST_F(PeriodReturnsTest, HistoryUpdateRefreshesTheSelectedTicker) {
  for (const HistoryUpdateCase& c : kHistoryUpdates) {
    SCOPED_TRACE(c.name);
    // Fresh history tables and tickers for every case.
    host_.Restart();
    SetUp();
    auto selected = PortfolioTicker(c.selected_symbol, TurnOfYearRows());
    // When both symbols are equal, the same ticker serves as selection and as event.
    auto event = std::string(c.event_symbol) == c.selected_symbol
                     ? selected
                     : PortfolioTicker(c.event_symbol, TurnOfYearRows());
    // This row falls inside 2 to 8 June 2023, the window around now, so the event ticker's _PY
    // becomes 70.
    app_->history().Write(host::HistoryTableName(c.event_symbol), Day(MakeDate(2023, 6, 2), 1, 70));
    event->SetProperty("_PBY", c.event_pby);
    event->SetProperty("_PBPY", c.event_pby);
    document_->selection()->tickers = {selected};
    current_ticker_ = nullptr;

    OnHistoryUpdated(context_, event, busy_, current_ticker_);

    EXPECT_EQ(selected->GetProperty("_PBY"), c.selected_pby)
        << platform::DebugString(selected->GetProperty("_PBY"));
    EXPECT_EQ(event->GetProperty("_PBY"), c.event_pby_after)
        << platform::DebugString(event->GetProperty("_PBY"));
    if (c.selected_pby == Variant(12.34)) {
      EXPECT_EQ(selected->GetProperty("_PBPY"), Variant(8.68));
    }
    // current_ticker_ names the event ticker whenever some year-start price was recomputed to
    // 12.34, and stays null otherwise.
    const bool recomputed = c.selected_pby == Variant(12.34) || c.event_pby_after == Variant(12.34);
    EXPECT_EQ(current_ticker_, recomputed ? host::TickerPtr(event) : nullptr);
    // The event ticker's returns, in every case.
    EXPECT_EQ(event->GetProperty("_PY"), Variant(70.0));
    EXPECT_EQ(event->GetProperty("_3YR"), kEmptyText);
    // The selected ticker is repainted exactly once, while the busy flag was raised, and the flag
    // is lowered afterwards.
    EXPECT_EQ(selected->busy_seen, std::vector<bool>{true});
    EXPECT_FALSE(busy_);
    EXPECT_TRUE(ui_.messages().empty());
  }
}

TEST_F(PeriodReturnsTest, HistoryUpdateFailureIsShownAndTheBusyFlagGivenBack) {
  for (bool busy_before : {false, true}) {
    // A new ticker per pass, FAIL0 then FAIL1, both in the Growth folder; ui_ is cleared so that
    // only this pass's message is compared.
    auto selected = PortfolioTicker("FAIL" + std::to_string(busy_before));
    selected->fail = true;
    document_->selection()->tickers = {selected};
    busy_ = busy_before;
    ui_.Clear();
    // The repaint throws. The message carries the exception's text after the "Error History Update
    // : " prefix, and the busy flag returns to its value before the call, whether that was true or
    // false.
    OnHistoryUpdated(context_, selected, busy_, current_ticker_);
    EXPECT_EQ(ui_.messages(), std::vector<std::string>{"Error History Update : repaint refused"});
    EXPECT_EQ(selected->busy_seen, std::vector<bool>{true});
    // A command that was holding the flag keeps holding it.
    EXPECT_EQ(busy_, busy_before);
  }
}

}  // namespace
}  // namespace quovera::analytics
