// The portfolio recalculation: the transaction loader's folding and split
// factors, the daily replay and the consolidation, on a real plug-in
// database and history database, with a scripted person answering.
#include "analytics/recalculation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <random>

#include "analytics_host.h"
#include "platform/sqlite.h"

namespace quovera::analytics::test_support {
namespace {

using ::testing::HasSubstr;

// One row of the loader's Shares table as Load reads it back; the defaulted equality lets
// ElementsAre compare whole rows, and day is the date serial.
struct ShareRow {
  double day;
  std::string ticker;
  // Buy column code: the cases expect 1 for a net increase and 0 for a net decrease of shares, and
  // 5 for money in or 4 for money out on cash rows.
  int buy;
  double shares, forex;
  std::string exchange;
  double factor;
  bool operator==(const ShareRow&) const = default;
};

// Prints the day as an ISO date rather than a serial, so a failed row comparison shows a readable
// date.
std::ostream& operator<<(std::ostream& os, const ShareRow& r) {
  return os << "{" << platform::FormatIsoDate(Date{r.day}) << " " << r.ticker << " buy " << r.buy
            << " shares " << r.shares << " forex " << r.forex << " '" << r.exchange << "' factor "
            << r.factor << "}";
}

// Wraps the Transaction helper and adds the transaction currency; with the defaults (forex 1, no
// currency) the loader writes an empty Exchange and a rate of 1.
host::TransactionData Movement(const char* type, Date date, double shares, double price = 0,
                               double forex = 1, const std::string& currency = "") {
  host::TransactionData t = Transaction(type, date, shares, price, forex);
  t.currency = currency;
  return t;
}

// A split carries only its date and ratio text; shares and price stay at their defaults, and the
// loader writes no Shares row for it.
host::TransactionData Split(Date date, const std::string& ratio) {
  host::TransactionData t;
  t.date = date;
  t.type = "Split";
  t.ratio = ratio;
  return t;
}

// 2024-03-04 is a Monday, so Day(0) to Day(4) run Monday to Friday and Day(1) is 2024-03-05.
const Date kMon = MakeDate(2024, 3, 4);

// A row of a history as Closes() answers it.
std::pair<const double, double> DayClose(double day, double close) { return {day, close}; }
// Counts calendar days, not weekdays: Day(5) is a Saturday, so the replay tests stay within Day(0)
// to Day(4).
Date Day(int offset) { return platform::AddDays(kMon, offset); }

// Each test starts with a top-level "Main" folder in EUR as the portfolio; load, replay and
// consolidation all go through the one recalc.
class RecalculationTest : public AnalyticsTest {
 protected:
  void SetUp() override {
    AnalyticsTest::SetUp();
    portfolio = AddFolder(Doc()->top(), "Main", true, "EUR");
  }
  // Closes whatever recalculation a test left open before the base fixture tears down; tests that
  // loop over cases also close it after each case so the next Load starts fresh.
  void TearDown() override {
    CloseRecalculation(recalc);
    AnalyticsTest::TearDown();
  }

  // Transactions are added in the order given, and the ticker goes at the end (-1) of the given
  // folder or of the portfolio.
  std::shared_ptr<host::TickerImpl> Ticker(const std::string& symbol,
                                           const std::vector<host::TransactionData>& moves,
                                           const std::string& currency = "EUR",
                                           std::shared_ptr<host::FolderImpl> folder = nullptr) {
    auto ticker = std::dynamic_pointer_cast<host::TickerImpl>(Doc()->NewTicker());
    ticker->SetProperty("Symbol", symbol);
    ticker->SetProperty("Currency", currency);
    for (const auto& m : moves) ticker->AddTransaction(m);
    (folder ? folder : portfolio)->Insert(ticker, -1);
    return ticker;
  }

  // The loader and the consolidation work from the document's selection, so this leaves exactly
  // one folder selected and no tickers.
  void Select(const std::shared_ptr<host::FolderImpl>& folder) {
    Doc()->selection()->tickers.clear();
    Doc()->selection()->folders = {folder};
  }

  // Loads the portfolio and answers what Shares then holds.
  std::vector<ShareRow> Load() {
    Select(portfolio);
    loaded = LoadPortfolioTransactions(context, recalc);
    std::vector<ShareRow> rows;
    storage::Database db = storage::Database::Open(data / "Quovera.mdb");
    for (auto r = db.OpenTable("Shares"); !r.IsEOF(); r.MoveNext()) {
      rows.push_back({r.Field("Date").ToDouble(), r.Field("Ticker").ToText(),
                      static_cast<int>(r.Field("Buy").ToDouble()), r.Field("Shares").ToDouble(),
                      r.Field("Forex").ToDouble(), r.Field("Exchange").ToText(),
                      r.Field("Factor").ToDouble()});
    }
    return rows;
  }

  // Loads and replays the portfolio from `start` to `end`.
  void Replay(Date start, Date end) {
    // ASSERT_TRUE in a void helper returns only from Replay, so the calling test goes on and fails
    // on its own expectations.
    Load();
    ASSERT_TRUE(loaded);
    ReplayPortfolioHistory(context, recalc, portfolio->Name(), start, end);
  }

  // Only the yes/no questions, in the order asked; messages and errors are left out.
  std::vector<std::string> Questions() const {
    std::vector<std::string> questions;
    for (const auto& e : ui.entries()) {
      if (e.kind == platform::ScriptedUserInterface::Kind::kQuestion) questions.push_back(e.text);
    }
    return questions;
  }

  // Many days at once, in one transaction of the history database.
  void WriteCloses(std::string_view symbol, const std::vector<std::pair<Date, double>>& closes) {
    std::vector<host::HistoryRow> rows;
    for (const auto& [day, close] : closes) {
      host::HistoryRow row;
      row.day = platform::DateOnly(day).serial;
      row.open = row.high = row.low = row.close = close;
      row.volume = 0;
      rows.push_back(row);
    }
    app->history().Write(host::HistoryTableName(symbol), rows);
  }

  // Maps day serial to close; a day without a close becomes NaN, so any equality check on it fails
  // instead of reading zero.
  std::map<double, double> Closes(std::string_view name) {
    std::map<double, double> closes;
    for (const HistoryDay& d : HistoryOf(name)) closes[d.day] = d.close.value_or(NAN);
    return closes;
  }

  // The "Main" folder made in SetUp; loaded is what the last Load got back from the loader.
  std::shared_ptr<host::FolderImpl> portfolio;
  Recalculation recalc;
  bool loaded = false;
};

// --- Split ratios ------------------------------------------------------------

TEST(ParseSplitRatioTest, ReadsNewOverOldAndRefusesTheRest) {
  // A ratio is new:old, so "2:1" gives 2 and "1:10" gives 0.1; spaces around the numbers are
  // allowed, while another separator, an empty or missing side, a zero on either side, letters or
  // a negative number give nullopt.
  const struct {
    const char* text;
    std::optional<double> factor;
  } kCases[] = {
      {"2:1", 2.0},         {"1:10", 0.1},          {" 3 : 2 ", 1.5},      {"2-1", std::nullopt},
      {"", std::nullopt},   {"a:b", std::nullopt},  {"1:0", std::nullopt}, {"0:1", std::nullopt},
      {"2:", std::nullopt}, {"-2:1", std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(ParseSplitRatio(c.text), c.factor) << c.text;
}

// --- Loader ------------------------------------------------------------------

TEST_F(RecalculationTest, LoaderFoldsTheMovementsOfOneTickerOnOneDay) {
  // Movements of one ticker on one day fold into one row: buy 30 then sell 100 nets to -70 and is
  // stored as 70 shares with buy 0; a USD movement on an EUR ticker gets the pair "USD to EUR"
  // with a zero rate stored as 1; a movement already in EUR gets no pair, and its 0.8 becomes 1.
  const struct {
    const char* name;
    std::vector<host::TransactionData> moves;
    ShareRow row;
  } kCases[] = {
      {"two buys add up",
       {Movement("Buy", kMon, 10), Movement("Buy", kMon, 5)},
       {kMon.serial, "A", 1, 15, 1, "", 1}},
      {"buy 100 sell 30",
       {Movement("Buy", kMon, 100), Movement("Sell", kMon, 30)},
       {kMon.serial, "A", 1, 70, 1, "", 1}},
      {"buy 30 sell 100",
       {Movement("Buy", kMon, 30), Movement("Sell", kMon, 100)},
       {kMon.serial, "A", 0, 70, 1, "", 1}},
      {"transfer out decreases",
       {Movement("Transfer Out", kMon, 4)},
       {kMon.serial, "A", 0, 4, 1, "", 1}},
      {"FOREX 0 counts as 1",
       {Movement("Buy", kMon, 3, 10, 0, "USD")},
       {kMon.serial, "A", 1, 3, 1, "USD to EUR", 1}},
      {"no pair, no rate",
       {Movement("Buy", kMon, 3, 10, 0.8, "EUR")},
       {kMon.serial, "A", 1, 3, 1, "", 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The ticker list is copied first because Remove changes it during the loop.
    for (const auto& t : std::vector(portfolio->tickers())) portfolio->Remove(t);
    Ticker("A", c.moves);
    EXPECT_THAT(Load(), ::testing::ElementsAre(c.row));
    EXPECT_TRUE(loaded);
    CloseRecalculation(recalc);
  }
}

// The amount travels in price (shares 0) and comes out as the shares of a CASH ticker named after
// the movement's currency, keeping its own rate of 0.9; the code is 5 for money in and 4 for money
// out.
TEST_F(RecalculationTest, LoaderTurnsCashMovementsIntoCashOfTheirCurrency) {
  const struct {
    const char* type;
    int code;
  } kCases[] = {{"Dividend", 5},     {"INT", 5},      {"Misc Income", 5},
                {"Misc Expense", 4}, {"Withdraw", 4}, {"Deposit", 5},
                {"Margin Int", 4},   {"Interest", 5}, {"Return of Capital", 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    for (const auto& t : std::vector(portfolio->tickers())) portfolio->Remove(t);
    Ticker("A", {Movement(c.type, kMon, 0, 50, 0.9, "USD")}, "USD");
    EXPECT_THAT(Load(), ::testing::ElementsAre(
                            ShareRow{kMon.serial, "CASHUSD", c.code, 50, 0.9, "USD to EUR", 1}));
    CloseRecalculation(recalc);
  }
}

// Factor is the product of the ticker's later split ratios: the Day(0) and Day(1) buys come before
// both splits, giving 2 × 3 = 6, while the Day(2) buy shares its day with the 2:1 split and gets
// only the 3; B is untouched, and split rows produce no row of their own.
TEST_F(RecalculationTest, SplitsMultiplyTheFactorOfEveryEarlierRowOfTheirTicker) {
  Ticker("A", {Movement("Buy", Day(0), 10), Movement("Buy", Day(1), 1), Split(Day(2), "2:1"),
               Movement("Buy", Day(2), 7), Movement("Buy", Day(3), 5), Split(Day(4), "3:1")});
  Ticker("B", {Movement("Buy", Day(0), 1)});
  EXPECT_THAT(Load(), ::testing::ElementsAre(ShareRow{Day(0).serial, "A", 1, 10, 1, "", 6},
                                             ShareRow{Day(0).serial, "B", 1, 1, 1, "", 1},
                                             ShareRow{Day(1).serial, "A", 1, 1, 1, "", 6},
                                             ShareRow{Day(2).serial, "A", 1, 7, 1, "", 3},
                                             ShareRow{Day(3).serial, "A", 1, 5, 1, "", 3}));
}

// A bad ratio gives no factor, so the Day(0) buy keeps factor 1; exactly one error names the
// ticker and the split's day, Day(1), and both buys still load.
TEST_F(RecalculationTest, AnUnreadableSplitIsReportedAndLeftOutAndTheRestIsLoaded) {
  for (const char* ratio : {"2-1", "", "a:b", "1:0"}) {
    SCOPED_TRACE(ratio);
    for (const auto& t : std::vector(portfolio->tickers())) portfolio->Remove(t);
    ui.Clear();
    Ticker("A", {Movement("Buy", Day(0), 10), Split(Day(1), ratio), Movement("Buy", Day(2), 5)});
    EXPECT_THAT(Load(), ::testing::ElementsAre(ShareRow{Day(0).serial, "A", 1, 10, 1, "", 1},
                                               ShareRow{Day(2).serial, "A", 1, 5, 1, "", 1}));
    ASSERT_EQ(ui.errors().size(), 1u);
    EXPECT_THAT(ui.errors()[0], HasSubstr("A"));
    EXPECT_THAT(ui.errors()[0], HasSubstr("2024-03-05"));
    CloseRecalculation(recalc);
  }
}

// A ticker without transactions leaves Shares empty, and the loader answers false.
TEST_F(RecalculationTest, APortfolioWithoutTransactionsLoadsNothing) {
  Ticker("A", {});
  EXPECT_TRUE(Load().empty());
  EXPECT_FALSE(loaded);
}

// --- Replay ------------------------------------------------------------------

TEST_F(RecalculationTest, ReplayWritesWeekdaysOnly) {
  // Friday purchase; Wednesday start to the following Tuesday evening.
  const Date friday = MakeDate(2024, 3, 1), wednesday = MakeDate(2024, 3, 6);
  // The only close is Friday's, before the start, so each replayed day carries it forward; the
  // weekend of the 9th and 10th is skipped, and an end at 18:00 still includes Tuesday the 12th.
  Ticker("A", {Movement("Buy", friday, 10)});
  WriteHistory("A", {{friday, 2.0}});
  Replay(wednesday, MakeDate(2024, 3, 12, 18, 0));
  std::vector<std::string> days;
  for (const auto& [day, close] : Closes("Main"))
    days.push_back(platform::FormatIsoDate(Date{day}));
  EXPECT_THAT(days, ::testing::ElementsAre("2024-03-06", "2024-03-07", "2024-03-08", "2024-03-11",
                                           "2024-03-12"));
  EXPECT_THAT(ui.messages(),
              ::testing::Contains("Your Portfolio has been recalculated and loaded"));
}

TEST_F(RecalculationTest, ReplayValuesEachHoldingAsItsCurrencyPairSays) {
  const struct {
    const char* name;
    const char* rate_name;  // the rate ticker's Name; empty: none
    double expected;
    bool asked;
  } kCases[] = {
      {"pair as named", "USD to EUR", 10 * 20 * 1.1, false},
      {"reversed pair", "EUR to USD", 10 * 20 / 1.1, false},
      {"no rate ticker: the transaction's rate", "", 10 * 20 * 0.8, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto& t : std::vector(portfolio->tickers())) portfolio->Remove(t);
    // Drops an earlier case's Rates folder so its rate ticker cannot price this case.
    for (const auto& f : std::vector(Doc()->top()->folders())) {
      if (f->Name() == "Rates") Doc()->top()->Remove(f);
    }
    ui.Clear();
    Ticker("A", {Movement("Buy", kMon, 10, 20, 0.8, "USD")}, "USD");
    WriteHistory("A", {{kMon, 20.0}});
    if (*c.rate_name) {
      auto rates = AddFolder(Doc()->top(), "Rates", false);
      auto fx = Ticker("FX1", {}, "EUR", rates);
      // The pair is read from the rate ticker's Name; its symbol FX1 plays no part in the match.
      fx->SetProperty("Name", c.rate_name);
      WriteHistory("FX1", {{kMon, 1.1}});
    } else {
      // Answers yes to the question about the missing USD to EUR rate, so the replay continues on
      // the transaction's rate.
      ui.QueueYesNo(true);
    }
    Replay(kMon, kMon);
    EXPECT_NEAR(Closes("Main").at(kMon.serial), platform::RoundHalfEven(c.expected, 2), 1e-9);
    bool asked = false;
    for (const auto& q : Questions())
      asked = asked || q.find("exchange rate USD to EUR") != std::string::npos;
    EXPECT_EQ(asked, c.asked);
  }
}

// 10 × 5 = 50 on Day(0); selling all 10 leaves 0 on Day(1) and Day(2), and those zero days are
// still written; then 2 × 8 = 16 and 2 × 9 = 18.
TEST_F(RecalculationTest, SellingAllAndBuyingAgainStartsANewHolding) {
  Ticker("A",
         {Movement("Buy", Day(0), 10), Movement("Sell", Day(1), 10), Movement("Buy", Day(3), 2)});
  WriteHistory("A", {{Day(0), 5}, {Day(1), 6}, {Day(2), 7}, {Day(3), 8}, {Day(4), 9}});
  Replay(Day(0), Day(4));
  EXPECT_THAT(Closes("Main"),
              ::testing::ElementsAre(DayClose(Day(0).serial, 50.0), DayClose(Day(1).serial, 0.0),
                                     DayClose(Day(2).serial, 0.0), DayClose(Day(3).serial, 16.0),
                                     DayClose(Day(4).serial, 18.0)));
}

// NOHIST1 is asked about once even though it has two buys; after yes only A counts, 10 × 1.5 = 15
// on each of the four days Monday to Thursday.
TEST_F(RecalculationTest, YesToAMissingHistoryLeavesTheTickerOutOfEveryLaterDay) {
  Ticker("A", {Movement("Buy", Day(0), 10)});
  Ticker("NOHIST1", {Movement("Buy", Day(0), 3), Movement("Buy", Day(2), 3)});
  WriteHistory("A", {{Day(0), 1.5}});
  ui.QueueYesNo(true);
  Replay(Day(0), Day(3));
  EXPECT_THAT(
      Questions(),
      ::testing::Contains("Historical data missing for ticker NOHIST1. Do you want to continue?"));
  EXPECT_EQ(Questions().size(), 1u);
  for (const auto& [day, close] : Closes("Main")) EXPECT_EQ(close, 15.0);
  EXPECT_EQ(Closes("Main").size(), 4u);
}

// 1234.125 lies exactly halfway, and half-to-even keeps the even 2, giving 1234.12 for every price
// of the day.
TEST_F(RecalculationTest, TotalsAreRoundedHalfToEven) {
  Ticker("A", {Movement("Buy", kMon, 1)});
  WriteHistory("A", {{kMon, 1234.125}});
  Replay(kMon, kMon);
  const auto days = HistoryOf("Main");
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].open, 1234.12);
  EXPECT_EQ(days[0].high, 1234.12);
  EXPECT_EQ(days[0].low, 1234.12);
  EXPECT_EQ(days[0].close, 1234.12);
}

// No stops the replay: Main keeps its row count, including Day(1) at 3.0 and Day(30) at 4.0, and
// recalc ends up closed.
TEST_F(RecalculationTest, NoOrAnErrorLeavesTheOldHistoryAsItWas) {
  WriteHistory("Main", {{Day(-7), 1.0}, {Day(0), 2.0}, {Day(1), 3.0}, {Day(30), 4.0}});
  const auto before = HistoryOf("Main");
  Ticker("A", {Movement("Buy", Day(0), 10)});
  Ticker("NOHIST1", {Movement("Buy", Day(0), 3)});
  WriteHistory("A", {{Day(0), 1.5}});
  ui.QueueYesNo(false);
  Replay(Day(0), Day(3));
  EXPECT_EQ(HistoryOf("Main").size(), before.size());
  EXPECT_EQ(Closes("Main").at(Day(1).serial), 3.0);
  EXPECT_EQ(Closes("Main").at(Day(30).serial), 4.0);
  EXPECT_FALSE(recalc.IsOpen());
}

// Rows before the start stay (Day(-7)), Day(0) becomes 10 × 1.5 = 15, and Day(30), though after
// the end, is deleted too.
TEST_F(RecalculationTest, ReplayReplacesEveryDayFromTheStartOn) {
  WriteHistory("Main", {{Day(-7), 1.0}, {Day(0), 2.0}, {Day(30), 4.0}});
  Ticker("A", {Movement("Buy", Day(0), 10)});
  WriteHistory("A", {{Day(0), 1.5}});
  Replay(Day(0), Day(0));
  EXPECT_THAT(Closes("Main"),
              ::testing::ElementsAre(DayClose(Day(-7).serial, 1.0), DayClose(Day(0).serial, 15.0)));
}

// An independent valuation: for each weekday, the shares held from the
// transactions (split-adjusted), times the latest close on or before the
// day, times the rate, plus the cash; computed here by brute force.
TEST_F(RecalculationTest, ReplayAgreesToTheCentWithAnIndependentValuation) {
  // A fixed seed makes every run draw the same series and transactions.
  std::mt19937 random(20240304);
  const Date first = MakeDate(2022, 1, 3), last = MakeDate(2023, 12, 29);
  auto rates = AddFolder(Doc()->top(), "Rates", false);
  // USD holdings and USD cash are priced through this ticker's closes, because its Name is the
  // pair "USD to EUR".
  Ticker("USDEUR", {}, "EUR", rates)->SetProperty("Name", "USD to EUR");
  std::map<std::string, std::map<double, double>> closes;
  // Treats serials whose remainder mod 7 is 0 or 1 as the weekend; the brute force and the replay
  // must agree on this for the compared days to line up.
  auto weekday = [](double day) {
    const long d = static_cast<long>(day) % 7;
    return d >= 2;
  };
  // Closes with 3 decimals and rates with 4: a day's exact total then
  // seldom falls on half a cent, where two sums of the same terms in
  // another order may round apart.
  auto series = [&](const std::string& symbol, double base, double step, double scale) {
    std::vector<std::pair<Date, double>> rows;
    double v = base;
    std::uniform_real_distribution<double> change(-step, step);
    for (double day = first.serial; day <= last.serial; ++day) {
      if (!weekday(day) || random() % 20 == 0) continue;  // holidays too
      v = std::max(0.1, std::round((v + change(random)) * scale) / scale);
      rows.emplace_back(Date{day}, v);
      closes[symbol][day] = v;
    }
    WriteCloses(symbol, rows);
  };
  series("USDEUR", 0.9, 0.005, 10000);
  const struct {
    const char* symbol;
    const char* currency;
  } kTickers[] = {{"AAA", "EUR"}, {"BBB", "USD"}, {"CCC", "EUR"}, {"DDD", "USD"}};
  struct Move {
    double day;
    std::string symbol;
    std::string type;
    double amount;
    double forex;
    std::string currency;
  };
  std::vector<Move> moves;
  for (const auto& t : kTickers) {
    series(t.symbol, 50, 1.5, 1000);
    std::vector<host::TransactionData> ticker_moves;
    // 25 random moves per ticker: kinds 0–4 buy, 5–6 sell, 7 split, 8 dividend and 9 withdraw,
    // each with a rate between 0.85 and 0.94.
    for (int i = 0; i < 25; ++i) {
      // Days come from the first 700, which can fall on a weekend; such a move still counts from
      // the next weekday on.
      const double day = first.serial + static_cast<double>(random() % 700);
      const int kind = static_cast<int>(random() % 10);
      host::TransactionData m;
      m.date = Date{day};
      m.currency = t.currency;
      m.forex = 0.85 + static_cast<double>(random() % 10) / 100;
      if (kind < 5) {
        m.type = "Buy";
        m.shares = 1 + static_cast<double>(random() % 50);
      } else if (kind < 7) {
        m.type = "Sell";
        m.shares = 1 + static_cast<double>(random() % 20);
      } else if (kind < 8) {
        m.type = "Split";
        m.ratio = random() % 2 ? "2:1" : "3:2";
      } else if (kind < 9) {
        m.type = "Dividend";
        m.price = 10 + static_cast<double>(random() % 100);
      } else {
        m.type = "Withdraw";
        m.price = 5 + static_cast<double>(random() % 20);
      }
      ticker_moves.push_back(m);
    }
    Ticker(t.symbol, ticker_moves, t.currency);
  }
  Replay(first, last);
  // No questions are expected, since every ticker has closes and the rate ticker exists.
  EXPECT_THAT(Questions(), ::testing::IsEmpty());

  // Brute force over the document's transactions.
  const auto written = Closes("Main");
  // The latest close on or before the day: a Monday asks for the previous Friday, or an earlier
  // day if that was a holiday; a day before the first close takes the first close.
  auto close_on = [&](const std::string& symbol, double day) {
    const auto& c = closes.at(symbol);
    auto it = c.upper_bound(day);
    if (it == c.begin()) return c.begin()->second;
    return std::prev(it)->second;
  };
  int days = 0;
  for (double day = first.serial; day <= last.serial; ++day) {
    if (!weekday(day)) continue;
    double total = 0;
    // Stays false until a non-split transaction on or before the day; such days are not compared.
    bool any = false;
    std::map<std::string, double> cash;
    for (const auto& ticker : portfolio->tickers()) {
      const std::string symbol = ticker->Symbol();
      const bool usd = ticker->EffectiveCurrency() == "USD";
      double shares = 0;
      for (const auto& tr : ticker->transactions()) {
        const auto& d = tr->data();
        if (d.date.serial > day) continue;
        if (d.type != "Split") any = true;
        // Split-adjusted: every split after the transaction multiplies it.
        double factor = 1;
        for (const auto& s : ticker->transactions()) {
          if (s->data().type == "Split" && s->data().date.serial > d.date.serial)
            factor *= *ParseSplitRatio(s->data().ratio);
        }
        if (d.type == "Buy") shares += d.shares * factor;
        if (d.type == "Sell") shares -= d.shares * factor;
        // Cash sits in the transaction's currency and is valued at the day's USDEUR close, not at
        // the transaction's own rate.
        if (d.type == "Dividend") cash[d.currency] += d.price;
        if (d.type == "Withdraw") cash[d.currency] -= d.price;
      }
      if (ticker->transactions().empty()) continue;
      total += shares * close_on(symbol, day) * (usd ? close_on("USDEUR", day) : 1.0);
    }
    for (const auto& [currency, amount] : cash)
      total += amount * (currency == "USD" ? close_on("USDEUR", day) : 1.0);
    if (!any) continue;
    ++days;
    ASSERT_TRUE(written.count(day)) << platform::FormatIsoDate(Date{day});
    // A tolerance just over a cent allows a total that rounds the other way when the same terms
    // are summed in another order.
    EXPECT_NEAR(written.at(day), platform::RoundHalfEven(total, 2), 0.0051)
        << platform::FormatIsoDate(Date{day});
  }
  // About 520 weekdays lie between the two ends; requiring over 400 compared days keeps the test
  // from passing on almost nothing.
  EXPECT_GT(days, 400);
}

// --- Consolidation ---------------------------------------------------------------

TEST_F(RecalculationTest, ConsolidationAddsUpTheActiveSubPortfoliosEveryDay) {
  // Three of the four sub-portfolios count; "Asleep", created with false, is expected to be left
  // out, as its 99999 never shows up in a total.
  auto parent = AddFolder(Doc()->top(), "R&D", true, "EUR");
  AddFolder(parent, "One");
  AddFolder(parent, "Two");
  AddFolder(parent, "Late");
  AddFolder(parent, "Asleep", false);
  const Date mar1 = MakeDate(2024, 3, 1), mar2 = MakeDate(2024, 3, 2), mar3 = MakeDate(2024, 3, 3);
  // On mar1, Late's only close (mar3) counts as 7 and Two gives 2000.004: 1000.004 + 2000.004 + 7
  // = 3007.008 → 3007.01; on mar2 Two carries 2000.004, again 3007.01; on mar3, 3007.504 → 3007.5.
  WriteHistory("One", {{mar1, 1000.004}, {mar2, 1000.004}, {mar3, 1000.004}});
  WriteHistory("Two", {{mar1, 2000.004}, {mar3, 2000.5}});
  WriteHistory("Late", {{mar3, 7}});
  WriteHistory("Asleep", {{mar1, 99999}});
  Select(parent);
  ConsolidatePortfolioHistory(context, recalc, "R&D", mar1, mar3);
  const auto days = HistoryOf("RD");
  // mar2 and mar3 are a Saturday and a Sunday, yet all three days are written.
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].day, mar1.serial);
  EXPECT_EQ(days[0].open, 3007.01);
  EXPECT_EQ(days[0].close, 3007.01);
  EXPECT_EQ(days[0].volume, 0.0);
  EXPECT_EQ(days[1].close, 3007.01);
  EXPECT_EQ(days[2].close, platform::RoundHalfEven(1000.004 + 2000.5 + 7, 2));
  EXPECT_THAT(ui.messages(),
              ::testing::Contains("Your Portfolio has been recalculated and loaded."));
  // Table RD_endofday, not R_D_endofday.
  platform::sqlite::Connection db;
  std::string why;
  ASSERT_TRUE(
      db.Open(data / "history_data.db", platform::sqlite::Connection::Mode::kReadWrite, &why));
  auto s = db.Prepare("SELECT count(*) FROM \"RD_endofday\"");
  ASSERT_TRUE(s);
  ASSERT_EQ(s.Step(), platform::sqlite::kRow);
  EXPECT_EQ(s.ColumnInteger(0), 3);
}

// The space in "No History" becomes an underscore in the message; the missing table stops the
// task, so Parent keeps its two old rows and gets no Day(2).
TEST_F(RecalculationTest, AMissingSubPortfolioTableStopsAndKeepsTheOldHistory) {
  auto parent = AddFolder(Doc()->top(), "Parent", true, "EUR");
  AddFolder(parent, "One");
  AddFolder(parent, "No History");
  WriteHistory("One", {{kMon, 10}});
  WriteHistory("Parent", {{kMon, 5}, {Day(1), 6}});
  Select(parent);
  ConsolidatePortfolioHistory(context, recalc, "Parent", kMon, Day(2));
  EXPECT_THAT(ui.messages(),
              ::testing::Contains("The Historical Data for \"No_History\" is missing. "
                                  "Impossible to perform this task!"));
  EXPECT_THAT(Closes("Parent"),
              ::testing::ElementsAre(DayClose(kMon.serial, 5.0), DayClose(Day(1).serial, 6.0)));
}

// A replay killed part-way leaves the old history and a sound file.
TEST_F(RecalculationTest, AKilledReplayLeavesTheOldHistory) {
  // The 2000 row sits on the replay's start day and the 2020 row after its end; a finished replay
  // would have replaced or deleted both.
  WriteHistory("Main", {{MakeDate(2000, 1, 3), 1.0}, {MakeDate(2020, 1, 2), 2.0}});
  std::vector<host::TransactionData> moves;
  std::vector<std::pair<Date, double>> closes;
  // Every calendar day gets a close of 10 plus the serial mod 7, so between 10 and 16; ten tickers
  // each buy 1 + t shares on the first day.
  for (double day = MakeDate(2000, 1, 3).serial; day < MakeDate(2020, 1, 1).serial; ++day) {
    closes.emplace_back(Date{day}, 10 + std::fmod(day, 7));
  }
  for (int t = 0; t < 10; ++t) {
    const std::string symbol = "T" + std::to_string(t);
    WriteCloses(symbol, closes);
    Ticker(symbol, {Movement("Buy", MakeDate(2000, 1, 3), 1 + t)});
  }
  // The replay runs in a forked child, so killing it leaves this process to inspect the files
  // afterwards.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Half-way through the days, the process dies without a word.
    Select(portfolio);
    // Exit code 3 marks a failed load and 4 a replay that ended without reaching the kill, which
    // the WIFSIGNALED check tells apart from the kill.
    if (!LoadPortfolioTransactions(context, recalc)) _exit(3);
    ReplayPortfolioHistory(context, recalc, "Main", MakeDate(2000, 1, 3), MakeDate(2019, 12, 31),
                           [](long done, long total) {
                             // Kills at half the progress total: with 5000 steps, at step 2500.
                             if (done * 2 >= total) raise(SIGKILL);
                           });
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  platform::sqlite::Connection db;
  std::string why;
  ASSERT_TRUE(
      db.Open(data / "history_data.db", platform::sqlite::Connection::Mode::kReadWrite, &why));
  // After the kill the database must pass SQLite's integrity check and still hold exactly the two
  // old rows of Main.
  auto check = db.Prepare("PRAGMA integrity_check");
  ASSERT_EQ(check.Step(), platform::sqlite::kRow);
  EXPECT_EQ(check.ColumnText(0), "ok");
  auto rows = db.Prepare("SELECT timestamp, close FROM \"Main_endofday\" ORDER BY timestamp");
  std::vector<std::pair<const double, double>> kept;
  while (rows.Step() == platform::sqlite::kRow)
    kept.emplace_back(rows.ColumnDouble(0), rows.ColumnDouble(1));
  EXPECT_THAT(kept, ::testing::ElementsAre(DayClose(MakeDate(2000, 1, 3).serial, 1.0),
                                           DayClose(MakeDate(2020, 1, 2).serial, 2.0)));
}

}  // namespace
}  // namespace quovera::analytics::test_support
