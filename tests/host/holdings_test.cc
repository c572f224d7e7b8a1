/*
 * Tests the replay of a ticker's transactions into lots and the summary figures drawn from those
 * lots. It also tests the helpers that classify transaction types, parse split ratios and total a
 * transaction. ReplayHoldings walks the transactions in date order up to a cutoff and can report
 * each lot change to a ReplaySink. ReplayCalls captures those reports as Call values so the order
 * of adds and subtracts can be compared, and SharesOf sums the shares left.
 */
#include "host/holdings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/date.h"

namespace quovera::host {
namespace {

using platform::Date;
using platform::MakeDate;

// The defaults are price 0, FOREX 1 and commission 0, so each test states only the fields it
// needs.
TransactionData Tx(Date date, std::string type, double shares, double price = 0, double forex = 1,
                   double commission = 0) {
  TransactionData t;
  t.date = date;
  t.type = std::move(type);
  t.shares = shares;
  t.price = price;
  t.forex = forex;
  t.commission = commission;
  return t;
}

// A split carries 0 shares; its effect comes from the ratio text alone.
TransactionData Split(Date date, std::string ratio) {
  TransactionData t = Tx(date, "Split", 0);
  t.ratio = std::move(ratio);
  return t;
}

// What a replay reported through its sink, one line per call.
struct Call {
  // True for a call through sink.add, false for one through sink.subtract.
  bool add;
  std::size_t lot_transaction;  // the transaction that opened the lot
  std::size_t transaction;
  // The shares moved by this one call.
  double shares;
  friend bool operator==(const Call&, const Call&) = default;
};

// Returns the sink calls in the order they happened. When lots is given, the lots left after the
// replay are copied into it.
std::vector<Call> ReplayCalls(const std::vector<TransactionData>& transactions, Date until,
                              std::vector<LotState>* lots = nullptr) {
  std::vector<Call> calls;
  ReplaySink sink;
  sink.add = [&](const LotState& lot, std::size_t i, double s) {
    calls.push_back({true, lot.transaction, i, s});
  };
  sink.subtract = [&](const LotState& lot, std::size_t i, double s) {
    calls.push_back({false, lot.transaction, i, s});
  };
  auto held = ReplayHoldings(transactions, until, &sink);
  if (lots) *lots = held;
  return calls;
}

double SharesOf(const std::vector<LotState>& lots) {
  // A default Date is passed because only the share total is read, not the age.
  return SummarizeHoldings(lots, Date{}).shares;
}

// The fixed dates increase in order, and kLater lies after all of them, so a replay until kLater
// takes every transaction.
const Date kDay1 = MakeDate(2020, 1, 2);
const Date kDay2 = MakeDate(2020, 6, 1);
const Date kDay3 = MakeDate(2021, 3, 15);
const Date kLater = MakeDate(2030, 1, 1);

TEST(ReplayHoldingsTest, SplitScalesTheLotsHeldBeforeIt) {
  const auto lots = ReplayHoldings(
      {Tx(kDay1, "Buy", 10, 210, 0.893, 7.5), Split(kDay2, "4:1"), Tx(kDay3, "Buy", 20, 170)},
      kLater);
  ASSERT_EQ(lots.size(), 2u);
  // The 4:1 split turns the first lot's 10 shares into 40 and its price of 210 into 52.5. The
  // later lot of 20 is untouched, giving 60 shares in all.
  EXPECT_DOUBLE_EQ(SharesOf(lots), 60);
  EXPECT_DOUBLE_EQ(lots[0].shares, 40);
  EXPECT_DOUBLE_EQ(lots[0].price, 52.5);
  // The cost stays what was paid; the commission is in the portfolio's
  // currency and comes back into the ticker's through the FOREX.
  EXPECT_DOUBLE_EQ(lots[0].cost, 2100 + 7.5 / 0.893);
  EXPECT_DOUBLE_EQ(lots[1].shares, 20);
  EXPECT_DOUBLE_EQ(lots[1].price, 170);
}

TEST(ReplayHoldingsTest, SellTakesFromTheOldestLotsFirst) {
  std::vector<LotState> lots;
  // Two lots of 100 and 50 shares, then a sale of 120.
  const auto calls =
      ReplayCalls({Tx(kDay1, "Buy", 100, 10), Tx(kDay2, "Buy", 50, 12), Tx(kDay3, "Sell", 120, 15)},
                  kLater, &lots);
  ASSERT_EQ(lots.size(), 1u);
  EXPECT_DOUBLE_EQ(lots[0].shares, 30);
  EXPECT_DOUBLE_EQ(lots[0].price, 12);
  EXPECT_DOUBLE_EQ(lots[0].cost, 360);
  EXPECT_EQ(lots[0].transaction, 1u);
  const std::vector<Call> expected = {
      {true, 0, 0, 100}, {true, 1, 1, 50}, {false, 0, 2, 100}, {false, 1, 2, 20}};
  EXPECT_EQ(calls, expected);
}

TEST(ReplayHoldingsTest, PartialSellKeepsTheCostOfTheSharesLeft) {
  const auto lots =
      ReplayHoldings({Tx(kDay1, "Buy", 100, 10, 1, 10), Tx(kDay2, "Transfer Out", 25, 11)}, kLater);
  ASSERT_EQ(lots.size(), 1u);
  EXPECT_DOUBLE_EQ(lots[0].shares, 75);
  EXPECT_DOUBLE_EQ(lots[0].cost, 1010 * 0.75);
}

TEST(ReplayHoldingsTest, SellingMoreThanHeldEmptiesTheLotsAndNoMore) {
  std::vector<LotState> lots;
  const auto calls = ReplayCalls(
      {Tx(kDay1, "Buy", 10, 5), Tx(kDay2, "Sell", 15, 6), Tx(kDay3, "Buy", 4, 7)}, kLater, &lots);
  // Only the 10 shares held are subtracted. The later buy opens a new lot from transaction 2 with
  // all 4 of its shares.
  const std::vector<Call> expected = {{true, 0, 0, 10}, {false, 0, 1, 10}, {true, 2, 2, 4}};
  EXPECT_EQ(calls, expected);
  // The 5 shares sold beyond the holding are not owed by the next purchase.
  ASSERT_EQ(lots.size(), 1u);
  EXPECT_DOUBLE_EQ(lots[0].shares, 4);
}

TEST(ReplayHoldingsTest, IgnoresTransactionsAfterUntilButTakesAllOfThatDay) {
  const std::vector<TransactionData> transactions = {
      Tx(kDay1, "Buy", 10, 5),
      Tx(platform::AddDays(kDay2, 0.75), "Buy", 20, 5),  // in the evening
      Tx(kDay3, "Buy", 40, 5),
  };
  // A cutoff early on kDay2 still takes that evening's buy, for 10 + 20 = 30 shares. A cutoff a
  // day earlier takes only the first 10.
  EXPECT_DOUBLE_EQ(SharesOf(ReplayHoldings(transactions, platform::AddDays(kDay2, 0.25))), 30);
  EXPECT_DOUBLE_EQ(SharesOf(ReplayHoldings(transactions, platform::AddDays(kDay2, -1))), 10);
  EXPECT_DOUBLE_EQ(SharesOf(ReplayHoldings(transactions, kLater)), 70);
}

TEST(ReplayHoldingsTest, ReplaysInDateOrderAndSameDayInListOrder) {
  struct Case {
    const char* name;
    std::vector<TransactionData> transactions;
    double shares;
  };
  // In the last case the kDay2 split doubles only the kDay1 buy, giving 10 × 2 + 10 = 30.
  const Case cases[] = {
      {"sell listed first on the same day finds nothing",
       {Tx(kDay2, "Sell", 10, 5), Tx(kDay2, "Buy", 10, 5)},
       10},
      {"buy listed first on the same day is sold",
       {Tx(kDay2, "Buy", 10, 5), Tx(kDay2, "Sell", 10, 5)},
       0},
      {"earlier date applies first whatever the list order",
       {Tx(kDay3, "Sell", 10, 5), Tx(kDay1, "Buy", 10, 5)},
       0},
      {"split applies only to earlier dates",
       {Tx(kDay3, "Buy", 10, 5), Split(kDay2, "2:1"), Tx(kDay1, "Buy", 10, 5)},
       30},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(SharesOf(ReplayHoldings(c.transactions, kLater)), c.shares) << c.name;
  }
}

TEST(ReplayHoldingsTest, ReturnOfCapitalLowersTheCost) {
  // A return of capital with an amount of 30 and no shares.
  TransactionData capital = Tx(kDay3, "Return of Capital", 0, 30);
  const auto lots = ReplayHoldings(
      {Tx(kDay1, "Buy", 100, 10), Tx(kDay2, "Buy", 50, 12), capital, Tx(kDay3, "Dividend", 0, 99)},
      kLater);
  ASSERT_EQ(lots.size(), 2u);
  // The 30 falls on the lots by shares, 30 / 150 = 0.2 per share: 20 off the 100-share lot and 10
  // off the 50-share lot. The dividend changes neither cost nor shares.
  EXPECT_DOUBLE_EQ(lots[0].cost, 1000 - 20);
  EXPECT_DOUBLE_EQ(lots[1].cost, 600 - 10);
  EXPECT_DOUBLE_EQ(SharesOf(lots), 150);
}

TEST(SummarizeHoldingsTest, AverageAgeIsWeightedByShares) {
  const Date now = MakeDate(2024, 3, 1, 15, 0);
  const auto lots = ReplayHoldings({Tx(platform::AddDays(now, -10), "Buy", 100, 10),
                                    Tx(platform::AddDays(now, -40), "Buy", 50, 12)},
                                   now);
  const HoldingFigures figures = SummarizeHoldings(lots, now);
  EXPECT_DOUBLE_EQ(figures.shares, 150);
  EXPECT_DOUBLE_EQ(figures.cost, 1600);
  // Ages of 10 and 40 days, weighted by 100 and 50 shares, give (1000 + 2000) / 150 = 20. An empty
  // set of lots gives an age of 0.
  EXPECT_DOUBLE_EQ(figures.average_age, (100 * 10 + 50 * 40) / 150.0);
  EXPECT_EQ(SummarizeHoldings({}, now).average_age, 0);
}

TEST(TransactionTotalTest, Table) {
  struct Case {
    const char* name;
    TransactionData transaction;
    double total;
  };
  const Case cases[] = {
      {"buy", Tx(kDay1, "Buy", 10, 210, 0.9, 7.5), 10 * 210 * 0.9 + 7.5},
      {"reinvest adds like a buy", Tx(kDay1, "Reinvest", 2, 50, 1, 1), 101},
      {"sell takes the commission off", Tx(kDay1, "Sell", 10, 210, 0.9, 7.5), 10 * 210 * 0.9 - 7.5},
      {"dividend is the amount", Tx(kDay1, "Dividend", 0, 164, 0.5, 3), 82},
      {"deposit is the amount", Tx(kDay1, "deposit", 7, 1000, 1, 0), 1000},
      {"split has none", Split(kDay1, "2:1"), 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(TransactionTotal(c.transaction), c.total) << c.name;
}

TEST(SplitFactorTest, Table) {
  struct Case {
    const char* ratio;
    double factor;
  };
  const Case cases[] = {
      {"2:1", 2}, {"1:10", 0.1}, {"3:2", 1.5}, {"x", 0}, {"2:0", 0}, {"", 0}, {":1", 0}, {"2:", 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(SplitFactor(c.ratio), c.factor) << c.ratio;
}

TEST(MovementOfTest, Table) {
  struct Case {
    const char* type;
    Movement movement;
  };
  // Type names match without regard to case, and the empty type is kNone.
  const Case cases[] = {
      {"Buy", Movement::kAdd},
      {"transfer in", Movement::kAdd},
      {"REINVEST", Movement::kAdd},
      {"Sell", Movement::kRemove},
      {"TRANSFER OUT", Movement::kRemove},
      {"short sell", Movement::kRemove},
      {"split", Movement::kSplit},
      {"Return Of Capital", Movement::kReturnOfCapital},
      {"DIVIDEND", Movement::kCash},
      {"Interest", Movement::kCash},
      {"withdraw", Movement::kCash},
      {"Misc Income", Movement::kCash},
      {"misc expense", Movement::kCash},
      {"Margin Int", Movement::kCash},
      {"Deposit", Movement::kCash},
      {"", Movement::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(MovementOf(c.type), c.movement) << c.type;
}

}  // namespace
}  // namespace quovera::host
