/*
 * Tests ApplyQuotes, which takes a host ticker's page rows from the "tickers" table and the value
 * types listed for them in "tickervalues" and writes them onto the ticker. It writes the price
 * converted into the ticker's currency, the previous close, change and percent change, the last
 * trade, other values to their own or a hidden "_" property, a history day and "Last Update".
 * SetUp puts a copy of the template database and a forex file into the host folder, forces '.' as
 * decimal separator and starts the host at kNow. AddPage writes the rows, Apply opens the config
 * store and calls ApplyQuotes, and Host and History read the results back; a failure shows "Error
 * Update Ticker".
 */
#include "analytics/quote_application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/application.h"
#include "host/model.h"
#include "platform/clock.h"
#include "platform/date.h"
#include "platform/event_loop.h"
#include "platform/number_text.h"
#include "platform/running_objects.h"
#include "platform/scripted_user_interface.h"
#include "storage/config_store.h"
#include "support/context_host.h"
#include "support/print.h"

namespace quovera::analytics {
namespace {

namespace fs = std::filesystem;
using platform::Date;
using platform::MakeDate;
using platform::Variant;
using Columns = std::vector<std::pair<std::string, Variant>>;

// Host clock time for every test unless a case moves it; "Last Update" is expected to equal it.
const Date kNow = MakeDate(2024, 6, 3, 18, 0);
// Same calendar day as kNow, so a host last trade at this time counts as the same trading day;
// kYesterdayEvening and kDayBefore lie on earlier days.
const Date kThisMorning = MakeDate(2024, 6, 3, 10, 0);
const Date kYesterdayEvening = MakeDate(2024, 6, 2, 21, 30);
const Date kDayBefore = MakeDate(2024, 5, 31, 17, 30);
const Date kLongAgo = MakeDate(2024, 1, 2, 9, 0);
const Variant kUnset;  // what the host answers for a property never set

struct HistoryDay {
  Date day;
  Variant close;
  // Equality and printing let gtest compare whole histories and show a differing day.
  friend bool operator==(const HistoryDay&, const HistoryDay&) = default;
  friend std::ostream& operator<<(std::ostream& os, const HistoryDay& d) {
    return os << platform::FormatIsoDate(d.day) << " close " << platform::DebugString(d.close);
  }
};

class QuoteApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests run against a copy of the template database, so their inserts and column changes
    // leave the template as it is.
    fs::copy_file(QUOVERA_TEMPLATE_DB, folder_ / "Quovera.mdb");
    // Base currency CHF: one US dollar is 0.9 francs, one euro 0.95.
    std::ofstream(folder_ / "forex.txt") << "CHF\tCHF\t1\nUSD\tUS Dollar\t0.9\nEUR\tEuro\t0.95\n";
    // The user's decimal separator is saved and forced to '.', so number text in these tests reads
    // the same on every machine; TearDown puts it back.
    saved_separator_ = platform::UserDecimalSeparator();
    platform::SetUserDecimalSeparator('.');
    host_.Start();
    ticker_ = document_->NewTicker();
    ticker_->SetProperty("Symbol", "ABC");
  }
  void TearDown() override { platform::SetUserDecimalSeparator(saved_separator_); }
  // Opens a new connection to the copy on each call.
  storage::Database Db() { return storage::Database::Open((folder_ / "Quovera.mdb").string()); }

  // One "tickers" row with its columns, and a value row for each value type.
  void AddPage(const std::string& symbol, const std::string& site, const Columns& columns,
               const std::vector<std::string>& value_types) {
    storage::Database db = Db();
    // Column names are double-quoted because names such as "52 Week High" contain spaces. Each
    // value gets the next numbered mark, so two columns give "?1, ?2, ?3, ?4" with params in the
    // same order.
    std::string names = "\"ticker\", \"downloadsite\"";
    std::string marks = "?1, ?2";
    std::vector<Variant> params = {Variant(symbol), Variant(site)};
    for (const auto& [name, value] : columns) {
      params.push_back(value);
      names += ", \"" + name + "\"";
      marks += ", ?" + std::to_string(params.size());
    }
    db.Execute("INSERT INTO tickers (" + names + ") VALUES (" + marks + ")", params);
    // One value row per type lists which of the page's columns the update applies; a type with no
    // column, such as "Gamma" below, is stored as well.
    for (const std::string& value_type : value_types) {
      db.Execute("INSERT INTO tickervalues (ticker, downloadsite, value) VALUES (?1, ?2, ?3)",
                 {Variant(symbol), Variant(site), Variant(value_type)});
    }
  }

  void SetHost(const Columns& properties) {
    for (const auto& [name, value] : properties) ticker_->SetProperty(name, value);
  }

  void Apply() {
    // The store is opened after the rows have been written, once per call.
    storage::ConfigStore store = storage::OpenConfigStore(folder_.string());
    ApplyQuotes(context_, host_.stores, ticker_, store.tickers, store.values);
  }

  // A fresh host ticker, so that each case of a table has its own history.
  void NewTicker(const std::string& symbol) {
    ticker_ = document_->NewTicker();
    ticker_->SetProperty("Symbol", symbol);
  }

  Variant Host(std::string_view name) { return ticker_->GetProperty(name); }

  // Every day of the ticker's history, oldest first.
  std::vector<HistoryDay> History() {
    ticker_->SetProperty("HistoryStart", Variant());
    ticker_->SetProperty("HistoryEnd", Variant());
    std::vector<HistoryDay> days;
    for (const auto& record : ticker_->HistoryData()) {
      days.push_back({record->GetProperty("Date").ToDate(), record->GetProperty("Close")});
    }
    return days;
  }

  // The host starts at kNow; the references below bind into host_ and depend on it being declared
  // first.
  test_support::ContextHost host_{kNow};
  platform::ManualClock& clock_ = host_.clock;
  platform::EventLoop& loop_ = host_.loop;
  platform::ScriptedUserInterface& ui_ = host_.ui;
  const fs::path& folder_ = host_.folder;
  std::shared_ptr<host::ApplicationImpl>& app_ = host_.app;
  std::shared_ptr<host::DocumentImpl>& document_ = host_.document;
  kernel::PluginContext& context_ = host_.context;
  host::TickerPtr ticker_;
  // Holds the user's separator between SetUp and TearDown.
  char saved_separator_ = '.';
};

// ---------------------------------------------------------------- prices

struct PriceCase {
  const char* name;
  Variant page_currency;
  Variant host_last_trade;
  double price;           // host "Price" afterwards
  double previous_close;  // host "Prev. Close" afterwards
};

TEST_F(QuoteApplicationTest, PagePriceIsConvertedIntoTheTickersCurrency) {
  // 123.45 USD = 111.105 CHF = 116.9526... EUR.
  const PriceCase cases[] = {
      {"USD page, new day", Variant("USD"), Variant(kYesterdayEvening), 116.95, 115},
      {"USD page, same day", Variant("USD"), Variant(kThisMorning), 116.95, 112},
      {"page in the ticker's currency", Variant(" EUR "), Variant(kThisMorning), 123.45, 112},
      {"page without a currency", Variant::Null(), Variant(kThisMorning), 123.45, 112},
  };
  // With a host last trade from yesterday evening the day is new, so the host's old price, 115,
  // becomes the previous close; with this morning's trade it is the same day and 112 stays. A page
  // currency of " EUR " matches the ticker's after trimming, and no currency at all leaves the
  // price unconverted.
  const std::string site = "http://quotes.example/ABC";
  // Only "Price" is listed as a value type; the other columns are present but not listed.
  AddPage("ABC", site,
          {{"WebCur", Variant()},
           {"Price", 123.45},
           {"Last Trade", MakeDate(2024, 6, 3, 15, 0)},
           {"Open", 120.0},
           {"High", 124.0},
           {"Low", 119.5},
           {"Volume", 5000.0}},
          {"Price"});
  for (const PriceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The one stored row gets the case's page currency.
    Db().Execute("UPDATE tickers SET WebCur = ?1", {c.page_currency});
    // The host is reset before each case, so every case starts from a price of 115 and a previous
    // close of 112.
    SetHost({{"Currency", "EUR"},
             {"Price", 115.0},
             {"Prev. Close", 112.0},
             {"Last Trade", c.host_last_trade},
             {"Change", Variant()},
             {"% Change", Variant()}});
    Apply();
    EXPECT_DOUBLE_EQ(Host("Price").ToDouble(), c.price);
    EXPECT_DOUBLE_EQ(Host("Prev. Close").ToDouble(), c.previous_close);
    // For the new-day case: 116.95 − 115 = 1.95, and 1.95 × 100 / 115 ≈ 1.70 %.
    EXPECT_NEAR(Host("Change").ToDouble(), c.price - c.previous_close, 1e-9);
    EXPECT_NEAR(Host("% Change").ToDouble(), (c.price - c.previous_close) * 100 / c.previous_close,
                1e-9);
    // Without a "Last Trade" row neither the host's last trade nor the day
    // of the history comes from the page.
    EXPECT_EQ(Host("Last Trade"), c.host_last_trade);
    // The history keeps the page's own price.
    EXPECT_EQ(History(), (std::vector<HistoryDay>{{MakeDate(2024, 6, 3), Variant(123.45)}}));
    EXPECT_EQ(Host("Last Update"), Variant(kNow));
  }
  EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(QuoteApplicationTest, UnchangedOrMissingPriceWritesOnlyTheHistoryDay) {
  struct Case {
    const char* name;
    Variant stored_price;
    Variant host_price;
    std::vector<HistoryDay> history;
  };
  // A page price equal to the host's, whether the host holds it as a number or as the text "50",
  // changes none of the host's values, even with a last trade from yesterday; a null page price
  // also skips the history day.
  const Case cases[] = {
      {"same price", Variant(50.0), Variant(50.0), {{MakeDate(2024, 6, 3), Variant(50.0)}}},
      {"same price, host has it as text",
       Variant(50.0),
       Variant("50"),
       {{MakeDate(2024, 6, 3), Variant(50.0)}}},
      {"no price on the page", Variant::Null(), Variant(50.0), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer difference gives the case index, so the symbols run S0, S1, S2, with one page
    // each.
    const std::string symbol = std::string("S") + std::to_string(&c - cases);
    NewTicker(symbol);
    AddPage(symbol, "http://quotes.example/" + symbol,
            {{"WebCur", "USD"}, {"Price", c.stored_price}, {"Last Trade", kThisMorning}},
            {"Price"});
    const Columns before = {{"Currency", "EUR"},      {"Price", c.host_price},
                            {"Prev. Close", 48.0},    {"Change", 2.0},
                            {"% Change", 4.17},       {"Last Trade", kYesterdayEvening},
                            {"Last Update", kLongAgo}};
    SetHost(before);
    // The clock moves five minutes, so "Last Update" is seen to come from the clock at the time of
    // applying.
    clock_.SetNow(MakeDate(2024, 6, 3, 18, 5));
    Apply();
    // Every property except "Last Update" must come out as it went in.
    for (const auto& [name, value] : before) {
      if (name != "Last Update") {
        EXPECT_EQ(Host(name), value) << name;
      }
    }
    EXPECT_EQ(Host("Last Update"), Variant(MakeDate(2024, 6, 3, 18, 5)));
    EXPECT_EQ(History(), c.history);
  }
}

TEST_F(QuoteApplicationTest, PreviousCloseOfZeroOrNoneLeavesTheChange) {
  struct Case {
    const char* name;
    Variant host_price;
    Variant host_previous_close;
    Variant host_last_trade;
  };
  // A previous close of 0, empty text or never set leaves "Change" and "% Change" as they were,
  // since "% Change" divides by it. On a new day, a host with no price has nothing to roll over
  // into the previous close.
  const Case cases[] = {
      {"same day, previous close 0", Variant(20.0), Variant(0.0), Variant(kThisMorning)},
      {"same day, previous close empty text", Variant(20.0), Variant(""), Variant(kThisMorning)},
      {"same day, previous close never set", Variant(20.0), kUnset, Variant(kThisMorning)},
      {"new day, host had no price", kUnset, Variant(19.0), Variant(kYesterdayEvening)},
  };
  // The page gives no "WebCur" value, so its price is applied as it is.
  AddPage("ABC", "http://quotes.example/ABC", {{"Price", 20.5}}, {"Price"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetHost({{"Price", c.host_price},
             {"Prev. Close", c.host_previous_close},
             {"Last Trade", c.host_last_trade},
             {"Change", 0.7},
             {"% Change", 3.5}});
    Apply();
    EXPECT_EQ(Host("Price"), Variant(20.5));
    EXPECT_EQ(Host("Change"), Variant(0.7));
    EXPECT_EQ(Host("% Change"), Variant(3.5));
    EXPECT_EQ(Host("Last Update"), Variant(kNow));
  }
  EXPECT_TRUE(ui_.messages().empty());
}

// ------------------------------------------------------------ last trade

TEST_F(QuoteApplicationTest, NewTradingDayRollsThePriceOver) {
  struct Case {
    const char* name;
    Variant stored_last_trade;
    double stored_price;
    Variant host_last_trade;
    Variant last_trade;  // host "Last Trade" afterwards
    double previous_close;
    Variant change;
    Date history_day;
  };
  // Overnight, a page trade on 2 June against the host's 31 May is a new day, so the host's 100
  // becomes the previous close and the change is 101 − 100 = 1. The same price on a new day keeps
  // 99 and 0.25. On the same day 99 stays and the change is 101 − 99 = 2. A host that never traded
  // counts as a new day.
  const Case cases[] = {
      {"overnight", Variant(kYesterdayEvening), 101, Variant(kDayBefore),
       Variant(kYesterdayEvening), 100, Variant(1.0), MakeDate(2024, 6, 2)},
      {"new day, same price", Variant(kYesterdayEvening), 100, Variant(kDayBefore),
       Variant(kYesterdayEvening), 99, Variant(0.25), MakeDate(2024, 6, 2)},
      {"same day", Variant(kYesterdayEvening), 101, Variant(MakeDate(2024, 6, 2, 10, 0)),
       Variant(kYesterdayEvening), 99, Variant(2.0), MakeDate(2024, 6, 2)},
      {"host never traded", Variant(kYesterdayEvening), 101, kUnset, Variant(kYesterdayEvening),
       100, Variant(1.0), MakeDate(2024, 6, 2)},
      // No last trade on the page: the host keeps its own, and the price
      // row decides the day from today's date.
      {"page gave no last trade", Variant::Null(), 101, Variant(kDayBefore), Variant(kDayBefore),
       100, Variant(1.0), MakeDate(2024, 6, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Symbols T0 to T4, each with one page and a fresh ticker.
    const std::string symbol = std::string("T") + std::to_string(&c - cases);
    NewTicker(symbol);
    AddPage(symbol, "http://quotes.example/" + symbol,
            {{"WebCur", "EUR"}, {"Price", c.stored_price}, {"Last Trade", c.stored_last_trade}},
            {"Last Trade", "Price"});
    SetHost({{"Currency", "EUR"},
             {"Price", 100.0},
             {"Prev. Close", 99.0},
             {"Change", 0.25},
             {"Last Trade", c.host_last_trade}});
    Apply();
    EXPECT_EQ(Host("Last Trade"), c.last_trade);
    EXPECT_EQ(Host("Price"), Variant(c.stored_price));
    EXPECT_EQ(Host("Prev. Close"), Variant(c.previous_close));
    EXPECT_EQ(Host("Change"), c.change);
    // One history day per case, at the page's own price and on the day its last trade gives.
    EXPECT_EQ(History(), (std::vector<HistoryDay>{{c.history_day, Variant(c.stored_price)}}));
  }
  EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(QuoteApplicationTest, StoredPrevCloseGoesToTheHostsPrevClose) {
  // A page that gives its own previous close keeps it through the day
  // roll-over, and the change is measured from it, not from the host's last
  // price (which may be a week old).
  AddPage("ABC", "http://quotes.example/ABC",
          {{"Price", 101.0}, {"Last Trade", kYesterdayEvening}, {"Prev Close", 98.7}},
          {"Price", "Prev Close", "Last Trade"});
  SetHost({{"Price", 100.0}, {"Prev. Close", 99.0}, {"Last Trade", kDayBefore}});
  // The host's last trade on 31 May and the page's on 2 June make a new day, yet the previous
  // close is the page's 98.7, not the host's old price of 100. That gives a change of 2.3, about
  // 2.33 %.
  Apply();
  EXPECT_EQ(Host("Prev. Close"), Variant(98.7));
  EXPECT_DOUBLE_EQ(Host("Change").ToDouble(), 101.0 - 98.7);
  EXPECT_DOUBLE_EQ(Host("% Change").ToDouble(), (101.0 - 98.7) * 100 / 98.7);
  EXPECT_EQ(Host("Price"), Variant(101.0));
  // The page's "Prev Close" maps onto "Prev. Close" and so never lands in a hidden property.
  EXPECT_EQ(Host("_Prev Close"), kUnset);
}

// ---------------------------------------------------------- other values

TEST_F(QuoteApplicationTest, OtherValuesGoToTheirPropertyOrTheHiddenOne) {
  // Adds a "Beta" column that the host ticker has no property for.
  Db().Execute("ALTER TABLE tickers ADD COLUMN \"Beta\" DOUBLE");
  AddPage("ABC", "http://quotes.example/ABC",
          {{"52 Week High", 199.5},
           {"Beta", 1.3},
           {"Morningstar Rating", "****"},
           {"Volume", Variant::Null()}},
          {"52 Week High", "Beta", "Morningstar Rating", "Volume", "Gamma"});
  // This host volume of 7000 is overwritten by the page's null.
  SetHost({{"Volume", 7000.0}});
  Apply();
  EXPECT_EQ(Host("52 Week High"), Variant(199.5));
  EXPECT_EQ(Host("_52 Week High"), kUnset);
  EXPECT_EQ(Host("Beta"), Variant(""));  // the host has no such property
  EXPECT_EQ(Host("_Beta"), Variant(1.3));
  EXPECT_EQ(Host("_Morningstar Rating"), Variant("****"));
  EXPECT_EQ(Host("Volume"), Variant::Null());  // a value the page did not give
  EXPECT_EQ(Host("_Volume"), kUnset);
  // "Gamma" has no column: skipped without a word.
  EXPECT_EQ(Host("_Gamma"), kUnset);
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_EQ(Host("Last Update"), Variant(kNow));
}

// ----------------------------------------------------------------- pages

TEST_F(QuoteApplicationTest, PagesApplyInKeyOrderAndTheLastOneWins) {
  // Added in reverse: the order comes from the key, not from the insertion.
  AddPage("ABC", "http://b.example/q", {{"Price", 11.0}, {"52 Week High", 21.0}},
          {"Price", "52 Week High"});
  AddPage("ABC", "http://a.example/q", {{"Price", 10.0}, {"52 Week High", 20.0}},
          {"Price", "52 Week High"});
  AddPage("ABC.L", "http://a.example/q", {{"Price", 99.0}, {"52 Week High", 98.0}},
          {"Price", "52 Week High"});
  // ABC.L and ABD do not match ABC exactly, and their pages are not applied.
  AddPage("ABD", "http://a.example/q", {{"Price", 77.0}}, {"Price"});
  SetHost({{"Price", 8.0}, {"Prev. Close", 8.0}, {"Last Trade", kThisMorning}});
  Apply();
  // Site b sorts after site a, so its 11 and 21 are the values left. The change 11 − 8 = 3 is
  // measured against the same day's previous close.
  EXPECT_EQ(Host("Price"), Variant(11.0));
  EXPECT_EQ(Host("52 Week High"), Variant(21.0));
  EXPECT_EQ(Host("Change"), Variant(3.0));
  EXPECT_EQ(History(), (std::vector<HistoryDay>{{MakeDate(2024, 6, 3), Variant(11.0)}}));
}

TEST_F(QuoteApplicationTest, ValueRowsOfAnotherPageAreNotRead) {
  // The symbol moved to the first page; the value rows of its old page stay
  // in the store but belong to no "tickers" row.
  AddPage("XYZ", "http://a.example/q", {{"Price", 5.0}, {"52 Week High", 30.0}}, {"Price"});
  Db().Execute(
      "INSERT INTO tickervalues (ticker, downloadsite, value) VALUES ('XYZ', 'http://b.example/q', "
      "'52 Week High')");
  // The host symbol is switched to the one the page belongs to.
  ticker_->SetProperty("Symbol", "XYZ");
  Apply();
  EXPECT_EQ(Host("Price"), Variant(5.0));
  // The only "52 Week High" value row belongs to site b, which has no tickers row, so the value
  // stays unset although site a's page has the column.
  EXPECT_EQ(Host("52 Week High"), kUnset);
}

TEST_F(QuoteApplicationTest, FindsTheConfigurationOfTheTrimmedSymbolInAnyCase) {
  struct Case {
    const char* symbol;
    Variant high;
  };
  // Leading and trailing spaces and letter case are ignored, but "AB" is no prefix match for ABC
  // or ABC.L, and an empty symbol matches nothing.
  const Case cases[] = {
      {"ABC", Variant(20.0)}, {" ABC  ", Variant(20.0)}, {"abc", Variant(20.0)}, {"AB", kUnset},
      {"", kUnset},
  };
  AddPage("ABC", "http://a.example/q", {{"52 Week High", 20.0}}, {"52 Week High"});
  AddPage("ABC.L", "http://a.example/q", {{"52 Week High", 98.0}}, {"52 Week High"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    SetHost({{"Symbol", c.symbol}, {"52 Week High", Variant()}, {"Last Update", Variant()}});
    Apply();
    EXPECT_EQ(Host("52 Week High"), c.high);
    // "Last Update" is set even when no configuration was found.
    EXPECT_EQ(Host("Last Update"), Variant(kNow));
  }
  EXPECT_TRUE(ui_.messages().empty());
}

// ---------------------------------------------------------------- errors

TEST_F(QuoteApplicationTest, FailureIsReportedAndEndsTheUpdate) {
  AddPage("ABC", "http://a.example/q", {{"Price", 20.5}, {"Volume", 1000.0}}, {"Price", "Volume"});
  // The text "n/a" as previous close makes the update fail after "Price" is written, so the volume
  // and "Last Update" are left as they were.
  SetHost(
      {{"Price", 20.0}, {"Prev. Close", "n/a"}, {"Last Trade", kThisMorning}, {"Volume", 10.0}});
  Apply();
  EXPECT_EQ(ui_.messages(), (std::vector<std::string>{"Error Update Ticker"}));
  EXPECT_EQ(Host("Price"), Variant(20.5));   // set before the failure: stays
  EXPECT_EQ(Host("Volume"), Variant(10.0));  // after it: never applied
  EXPECT_EQ(Host("Last Update"), kUnset);
}

TEST_F(QuoteApplicationTest, ClosedStoreIsReported) {
  AddPage("ABC", "http://a.example/q", {{"Price", 20.5}}, {"Price"});
  storage::ConfigStore store = storage::OpenConfigStore(folder_.string());
  // Closing the values table before the call makes reading it fail, so nothing is applied.
  store.values.Close();
  ApplyQuotes(context_, host_.stores, ticker_, store.tickers, store.values);
  EXPECT_EQ(ui_.messages(), (std::vector<std::string>{"Error Update Ticker"}));
  EXPECT_EQ(Host("Price"), kUnset);
  EXPECT_EQ(Host("Last Update"), kUnset);
}

}  // namespace
}  // namespace quovera::analytics
