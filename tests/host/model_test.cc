/*
 * Tests the host's document model through its by-name property interface: tickers, folders, folder
 * totals, transactions, expression and memo columns, history records and replay callbacks. The
 * ModelTest fixture builds a document on a manual clock fixed at noon on today_, with EUR as the
 * top folder's currency. It adds an exchange table in which one USD is 0.9 EUR and a per-test
 * SQLite history file. It then opens the document in an application so a ViewManager can be
 * fetched. GetProperty and SetProperty ignore case and answer empty text for unknown names.
 * Figures such as Shares or Total Value come from transactions, prices and rates and cannot be
 * set.
 */
#include "host/model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/application.h"
#include "platform/clock.h"
#include "platform/date.h"
#include "platform/event_loop.h"
#include "platform/scripted_user_interface.h"
#include "support/print.h"

namespace quovera::platform {}  // namespace quovera::platform

namespace quovera::host {
namespace {

using platform::Date;
using platform::DispatchError;
using platform::MakeDate;

// A Dispatch sink that records the holdings callbacks of a replay.
class RecordingSink : public platform::Dispatch {
 public:
  // One recorded callback. It holds the lot's price at the moment of the call, the transaction and
  // the shares moved.
  struct Call {
    std::string method;
    double lot_price;
    TransactionPtr transaction;
    double shares;
  };

  // Accepts only the two holdings callbacks, with exactly (lot, transaction, shares). Any other
  // name or argument shape throws, so a wrong call fails the test.
  Variant Invoke(std::string_view method, const std::vector<Variant>& args) override {
    if (method != "OnCBAddHoldings" && method != "OnCBSubtractHoldings") {
      throw DispatchError("Unknown name: " + std::string(method));
    }
    // A wrong argument count leaves lot null, which is refused on the next line.
    auto lot = args.size() == 3 ? args[0].As<Lot>() : nullptr;
    if (!lot) throw DispatchError("(lot, transaction, shares) expected");
    // The price is read during the call, so it reflects any split applied before that point of the
    // replay.
    calls.push_back({std::string(method), lot->GetProperty("Price").ToDouble(),
                     args[1].As<Transaction>(), args[2].ToDouble()});
    return Variant();
  }

  std::vector<Call> calls;
};

// A transaction made by someone other than the host.
class PlainTransaction : public Transaction {
 public:
  // Names never set read as empty text, the same answer the host's own objects give.
  Variant GetProperty(std::string_view name) const override {
    auto it = values.find(name);
    return it == values.end() ? Variant(std::string()) : it->second;
  }
  // Stores under the name exactly as passed.
  void SetProperty(std::string_view name, const Variant& value) override {
    values[std::string(name)] = value;
  }
  PropertyMap values;
};

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removes a database left by an earlier run of this test, so history starts empty.
    std::filesystem::remove(history_path_);
    // The top folder's currency is set before the document is opened.
    document_->TopFolder()->SetProperty("Currency", "EUR");
    application_->OpenDocument(document_);
  }
  void TearDown() override {
    // The store is closed before its file is removed.
    history_.Close();
    std::filesystem::remove(history_path_);
  }

  ViewManager& Views() {
    return *std::dynamic_pointer_cast<ViewManager>(application_->GetManager("ViewManager"));
  }

  FolderPtr AddFolder(const FolderPtr& parent, std::string_view name,
                      std::string_view currency = "") {
    FolderPtr folder = document_->NewFolder();
    folder->SetName(name);
    // An empty currency leaves the folder to take its parent's.
    if (!currency.empty()) folder->SetProperty("Currency", currency);
    parent->Insert(folder);
    return folder;
  }

  std::shared_ptr<TickerImpl> AddTicker(const FolderPtr& folder, std::string_view symbol,
                                        std::string_view currency, double price) {
    auto ticker = std::static_pointer_cast<TickerImpl>(document_->NewTicker());
    ticker->SetProperty("Symbol", symbol);
    if (!currency.empty()) ticker->SetProperty("Currency", currency);
    ticker->SetProperty("Price", price);
    // A null folder leaves the ticker detached, which some tests need.
    if (folder) folder->Insert(TickerPtr(ticker));
    return ticker;
  }

  static std::shared_ptr<TransactionImpl> Add(TickerImpl& ticker, Date date, std::string type,
                                              double shares, double price = 0,
                                              std::string ratio = "") {
    TransactionData data;
    data.date = date;
    data.type = std::move(type);
    data.shares = shares;
    data.price = price;
    data.ratio = std::move(ratio);
    return ticker.AddTransaction(std::move(data));
  }

  // Noon, so a transaction at 18:00 today still counts as up to today in the first test.
  const Date today_ = MakeDate(2024, 6, 3, 12, 0);
  const Date year_ago_ = MakeDate(2023, 6, 4);
  platform::ManualClock clock_{today_};
  platform::EventLoop loop_{clock_, false};
  platform::ScriptedUserInterface ui_;
  // Tab-separated lines of code, name and rate. The USD rate of 0.9 is what converts USD amounts
  // into EUR folder totals below.
  const ExchangeRates rates_ = ExchangeRates::Parse("EUR\tEUR\t1\nUSD\tUS Dollar\t0.9\n");
  const std::string history_path_ =
      ::testing::TempDir() + "model_test_" +
      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
  // Declared before document_, so it is built before its address is handed over; members are
  // constructed in declaration order.
  HistoryStore history_{history_path_};
  std::shared_ptr<DocumentImpl> document_ =
      std::make_shared<DocumentImpl>("Test", &clock_, &history_, &rates_);
  std::shared_ptr<ApplicationImpl> application_ =
      std::make_shared<ApplicationImpl>(loop_, ui_, ::testing::TempDir() + "no_such_folder");
};

TEST_F(ModelTest, HoldingFiguresComeFromTheTransactionsUpToToday) {
  auto ticker = AddTicker(document_->TopFolder(), "SAP.DE", "", 100);
  Add(*ticker, year_ago_, "Buy", 10, 80);
  Add(*ticker, MakeDate(2024, 6, 3, 18, 0), "Buy", 5, 90);  // later today
  Add(*ticker, MakeDate(2024, 6, 4), "Buy", 1000, 90);      // tomorrow
  // The 10 shares from a year ago and the 5 later today count; tomorrow's 1000 do not.
  EXPECT_EQ(ticker->GetProperty("Shares"), Variant(15.0));
  // Value is 15 × 100 = 1500, cost is 10 × 80 + 5 × 90 = 1250, and the gain is 1500 − 1250 = 250.
  EXPECT_EQ(ticker->GetProperty("Total Value"), Variant(1500.0));
  EXPECT_EQ(ticker->GetProperty("Total Cost"), Variant(1250.0));
  EXPECT_EQ(ticker->GetProperty("Total Gain"), Variant(250.0));
  // Computed values cannot be set.
  ticker->SetProperty("Shares", 99.0);
  ticker->SetProperty("Total Value", 99.0);
  // The two setter calls above left the computed figures unchanged.
  EXPECT_EQ(ticker->GetProperty("Shares"), Variant(15.0));
  EXPECT_EQ(ticker->GetProperty("total value"), Variant(1500.0));
}

TEST_F(ModelTest, UnknownNamesAnswerEmptyTextAndOnlyHiddenValuesAreStored) {
  auto ticker = AddTicker(document_->TopFolder(), "SAP.DE", "", 100);
  // An unknown name reads as empty text, and setting it stores nothing.
  EXPECT_EQ(ticker->GetProperty("No Such Column"), Variant(std::string()));
  ticker->SetProperty("No Such Column", 5.0);
  EXPECT_EQ(ticker->GetProperty("No Such Column"), Variant(std::string()));

  // Names beginning with "_" are stored and read back.
  ticker->SetProperty("_X", 5.0);
  ticker->SetProperty("_Text", "memo");
  EXPECT_EQ(ticker->GetProperty("_X"), Variant(5.0));
  EXPECT_EQ(ticker->GetProperty("_x"), Variant(5.0));  // names ignore case
  EXPECT_EQ(ticker->GetProperty("_Text"), Variant("memo"));
  // Checks the stored map itself, not just what GetProperty answers.
  EXPECT_EQ(ticker->properties().count("No Such Column"), 0u);

  // Text naming a date becomes a date on a date property only.
  ticker->SetProperty("Last Trade", "2024-05-31 17:35:00");
  ticker->SetProperty("Notes", "2024-05-31");
  // The date text is parsed on the date property "Last Trade", but kept as text on "Notes".
  EXPECT_EQ(ticker->GetProperty("Last Trade"), Variant(MakeDate(2024, 5, 31, 17, 35)));
  EXPECT_EQ(ticker->GetProperty("Notes"), Variant("2024-05-31"));
}

TEST_F(ModelTest, ExpressionColumnHasNoValueWithoutUsableOperands) {
  // With Price 100 and _PBY 80 the formula gives 100 × 20 / 80 = 25.
  Views().CreateExpressionColumn("% Chg PBY", "(100*(Price-_PBY))/_PBY");
  struct Case {
    const char* name;
    Variant pby;
    Variant expected;
  };
  const Case cases[] = {
      {"number", 80.0, 25.0},
      {"integer", 80, 25.0},
      {"numeric text", "80", 25.0},
      {"zero divides by zero", 0.0, Variant()},
      {"empty text", std::string(), Variant()},
      {"text that is no number", "n/a", Variant()},
      {"null", Variant::Null(), Variant()},
      {"never set", Variant(), Variant()},
  };
  for (const Case& c : cases) {
    auto ticker = AddTicker(nullptr, "T", "", 100);
    // In the "never set" case _PBY is left unset.
    if (!c.pby.IsEmpty()) ticker->SetProperty("_PBY", c.pby);
    EXPECT_EQ(ticker->GetProperty("% Chg PBY"), c.expected) << c.name;
  }
}

TEST_F(ModelTest, ExpressionColumnsUseOtherColumnsAndStopOnCycles) {
  auto ticker = AddTicker(document_->TopFolder(), "SAP.DE", "", 100);
  Add(*ticker, year_ago_, "Buy", 10, 80);
  // _TCC of 800 against a total value of 10 × 100 = 1000 gives 100 × 200 / 800 = 25 for "% Tot
  // Gain".
  ticker->SetProperty("_TCC", 800.0);
  Views().CreateExpressionColumn("% Tot Gain", "(100*(\"Total Value\"-_TCC))/_TCC");
  Views().CreateExpressionColumn("% Ann. Ret.", "\"% Tot Gain\"/((\"Avg. Age\")/365)");
  // 25 % gained, held for 365 days.
  EXPECT_EQ(ticker->GetProperty("Avg. Age"), Variant(365.0));
  EXPECT_DOUBLE_EQ(ticker->GetProperty("% Tot Gain").ToDouble(), 25);
  EXPECT_DOUBLE_EQ(ticker->GetProperty("% Ann. Ret.").ToDouble(), 25);

  // A column that refers to itself, and two columns that refer to each other, both read as no
  // value instead of looping.
  Views().CreateExpressionColumn("Loop", "Loop + 1");
  Views().CreateExpressionColumn("Ping", "Pong * 2");
  Views().CreateExpressionColumn("Pong", "Price + Ping");
  EXPECT_EQ(ticker->GetProperty("Loop"), Variant());
  EXPECT_EQ(ticker->GetProperty("Ping"), Variant());

  // Defining a name again replaces it.
  Views().CreateExpressionColumn("loop", "Price / 4");
  // Defined as "loop", it replaces "Loop" because names ignore case: 100 / 4 = 25.
  EXPECT_EQ(ticker->GetProperty("Loop"), Variant(25.0));
  // An incomplete expression is refused when the column is created.
  EXPECT_THROW(Views().CreateExpressionColumn("Bad", "Price +"), DispatchError);
}

TEST_F(ModelTest, MemoColumnStoresUnderItsKey) {
  Views().CreateMemoColumn("Comment", "_memo_comment", true);
  auto ticker = AddTicker(document_->TopFolder(), "SAP.DE", "", 100);
  EXPECT_EQ(ticker->GetProperty("Comment"), Variant());
  ticker->SetProperty("Comment", "hold");
  EXPECT_EQ(ticker->GetProperty("Comment"), Variant("hold"));
  EXPECT_EQ(ticker->GetProperty("_memo_comment"), Variant("hold"));
  // The column name never enters the stored map. Writing the hidden key directly changes what the
  // column shows.
  EXPECT_EQ(ticker->properties().count("Comment"), 0u);
  ticker->SetProperty("_memo_comment", "sell");
  EXPECT_EQ(ticker->GetProperty("comment"), Variant("sell"));
}

TEST_F(ModelTest, FolderTotalsSumInTheFolderCurrency) {
  FolderPtr growth = AddFolder(document_->TopFolder(), "Growth", "EUR");
  FolderPtr us = AddFolder(growth, "US", "USD");
  Add(*AddTicker(growth, "SAP.DE", "EUR", 100), year_ago_, "Buy", 10, 80);  // 1000 EUR
  Add(*AddTicker(growth, "AAPL", "USD", 200), year_ago_, "Buy", 10, 150);   // 2000 USD
  Add(*AddTicker(us, "MSFT", "", 100), year_ago_, "Buy", 1, 90);            // 100 USD
  AddTicker(us, "TSLA", "USD", 400);                                        // none held

  // The US folder totals in USD: MSFT inherits USD and is worth 1 × 100, while TSLA holds nothing.
  EXPECT_DOUBLE_EQ(us->GetFolderTotal()->GetProperty("Total Value").ToDouble(), 100);
  // Growth totals in EUR with the US subfolder included: 1000 + 2000 × 0.9 + 100 × 0.9 = 2890.
  EXPECT_DOUBLE_EQ(growth->GetFolderTotal()->GetProperty("Total Value").ToDouble(),
                   1000 + 2000 * 0.9 + 100 * 0.9);
  // Costs convert the same way: 800 + 1500 × 0.9 + 90 × 0.9 = 2231.
  EXPECT_DOUBLE_EQ(growth->GetFolderTotal()->GetProperty("Total Cost").ToDouble(),
                   800 + 1500 * 0.9 + 90 * 0.9);
  // The top folder is also in EUR and holds only Growth, so it gives the same sum.
  EXPECT_DOUBLE_EQ(document_->TopFolder()->GetFolderTotal()->GetProperty("Total Value").ToDouble(),
                   1000 + 2000 * 0.9 + 100 * 0.9);
}

TEST_F(ModelTest, FolderTotalReturnsWhatWasSetOnIt) {
  // Defines an expression column so the test can show that a folder total does not compute it and
  // answers empty until a value is set.
  Views().CreateExpressionColumn("% Ann. Ret.", "Price * 2");
  FolderPtr growth = AddFolder(document_->TopFolder(), "Growth");
  auto total = growth->GetFolderTotal();
  // The total's Name is the folder's name.
  EXPECT_EQ(total->GetProperty("Name"), Variant("Growth"));
  EXPECT_EQ(total->GetProperty("% Ann. Ret."), Variant());
  EXPECT_EQ(total->GetProperty("No Such Column"), Variant(std::string()));
  // Values set on a total are kept and returned, even under an expression column's name.
  total->SetProperty("% Ann. Ret.", 12.5);
  total->SetProperty("_Note", "x");
  EXPECT_EQ(total->GetProperty("% Ann. Ret."), Variant(12.5));
  EXPECT_EQ(total->GetProperty("_note"), Variant("x"));
  // Each call returns the same total object, which is why the values set above persist.
  EXPECT_EQ(growth->GetFolderTotal(), total);
}

TEST_F(ModelTest, FolderCurrencyIsInheritedFromTheParent) {
  FolderPtr top = document_->TopFolder();
  FolderPtr growth = AddFolder(top, "Growth");
  FolderPtr us = AddFolder(growth, "US", "USD");
  FolderPtr tech = AddFolder(us, "Tech");
  auto inherits = AddTicker(tech, "MSFT", "", 1);
  auto own = AddTicker(tech, "SAP.DE", "EUR", 1);

  // Setting the currency of a folder before it is placed concerns that
  // folder alone, not the document.
  EXPECT_EQ(document_->context().currency, "EUR");
  EXPECT_EQ(top->GetProperty("Currency"), Variant("EUR"));
  // Growth has no currency of its own, so it reads empty text, while its effective currency comes
  // from the top folder.
  EXPECT_EQ(growth->GetProperty("Currency"), Variant(std::string()));  // uses its parent's
  EXPECT_EQ(std::static_pointer_cast<FolderImpl>(growth)->EffectiveCurrency(), "EUR");
  // Tech inherits USD from US, and a ticker without a currency takes its folder's effective
  // currency.
  EXPECT_EQ(std::static_pointer_cast<FolderImpl>(tech)->EffectiveCurrency(), "USD");
  EXPECT_EQ(inherits->EffectiveCurrency(), "USD");
  EXPECT_EQ(own->EffectiveCurrency(), "EUR");

  // Changing the top folder's currency changes the document's and every inheriting folder's.
  top->SetProperty("Currency", "GBP");
  EXPECT_EQ(document_->context().currency, "GBP");
  EXPECT_EQ(std::static_pointer_cast<FolderImpl>(growth)->EffectiveCurrency(), "GBP");
}

TEST_F(ModelTest, HistoryDataIsASnapshotOfTheWindowOldestFirst) {
  // The serial day of 2024-05-01. The loop writes the rows for first + 9 down to first, newest
  // first.
  const double first = MakeDate(2024, 5, 1).serial;
  std::vector<HistoryRow> rows;
  for (int i = 9; i >= 0; --i)
    rows.push_back({first + i, 99.0 + i, 101.0 + i, 98.0 + i, 100.0 + i, 1000.0});
  // rows[6] was built with i = 3, so it is the day first + 3.
  rows[6].open.reset();  // day 3
  history_.Write(HistoryTableName("BRK.B"), rows);

  auto ticker = AddTicker(document_->TopFolder(), "BRK.B", "USD", 1);
  // A start of 2024-05-03 is first + 2, and an end of first + 5.5 reaches day first + 5, giving
  // four records.
  ticker->SetProperty("HistoryStart", "2024-05-03");
  ticker->SetProperty("HistoryEnd", Date{first + 5.5});
  const auto records = ticker->HistoryData();
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i]->GetProperty("Date"), Variant(Date{first + 2 + i}));
    // Close was stored as 100 plus the day offset, so record i has 102 + i.
    EXPECT_EQ(records[i]->GetProperty("Close"), Variant(102.0 + i));
  }
  // records[1] is day first + 3, whose open was removed, so it reads as Null.
  EXPECT_EQ(records[1]->GetProperty("Open"), Variant::Null());
  EXPECT_EQ(records[0]->GetProperty("Volume"), Variant(1000.0));

  ticker->SetProperty("HistoryStart", Date{first});
  history_.Write(HistoryTableName("BRK.B"), HistoryRow{first + 2, 1.0, 1.0, 1.0, 1.0, 1.0});
  // The records already returned keep their values after the table and HistoryStart change.
  EXPECT_EQ(records[0]->GetProperty("Close"), Variant(102.0));
  // A new call runs from first to first + 5, giving six records.
  EXPECT_EQ(ticker->HistoryData().size(), 6u);
  // A detached ticker with no history table gives no records.
  EXPECT_TRUE(AddTicker(nullptr, "NONE", "", 1)->HistoryData().empty());
}

TEST_F(ModelTest, ReplayCallsTheSinkByNameWithLotTransactionAndShares) {
  auto ticker = AddTicker(document_->TopFolder(), "AAPL", "USD", 1);
  auto first = Add(*ticker, MakeDate(2020, 1, 2), "Buy", 100, 10);
  auto second = Add(*ticker, MakeDate(2020, 2, 3), "Buy", 50, 12);
  // The 2:1 split turns the 100 at 10 and the 50 at 12 into 200 at 5 and 100 at 6.
  Add(*ticker, MakeDate(2020, 3, 2), "Split", 0, 0, "2:1");
  auto sell = Add(*ticker, MakeDate(2020, 4, 1), "Sell", 240, 8);
  Add(*ticker, MakeDate(2020, 4, 2), "Buy", 7, 1);

  auto sink = std::make_shared<RecordingSink>();
  // A cutoff at 23:00 on April 1 takes the sale but not the buy of April 2.
  ticker->ApplyTransactionsToCurrentHoldingsUntil(MakeDate(2020, 4, 1, 23, 0), sink);
  ASSERT_EQ(sink->calls.size(), 4u);
  struct Expected {
    const char* method;
    double lot_price;  // per share, in the units of the moment
    TransactionPtr transaction;
    double shares;
  };
  // The sale of 240 takes all 200 shares of the first lot at 5, then 40 of the second at 6, using
  // post-split prices.
  const Expected expected[] = {
      {"OnCBAddHoldings", 10, first, 100},
      {"OnCBAddHoldings", 12, second, 50},
      {"OnCBSubtractHoldings", 5, sell, 200},
      {"OnCBSubtractHoldings", 6, sell, 40},
  };
  for (std::size_t i = 0; i < sink->calls.size(); ++i) {
    EXPECT_EQ(sink->calls[i].method, expected[i].method) << i;
    EXPECT_DOUBLE_EQ(sink->calls[i].lot_price, expected[i].lot_price) << i;
    EXPECT_EQ(sink->calls[i].transaction, expected[i].transaction) << i;
    EXPECT_DOUBLE_EQ(sink->calls[i].shares, expected[i].shares) << i;
  }
  // A null sink is accepted.
  EXPECT_NO_THROW(ticker->ApplyTransactionsToCurrentHoldingsUntil(MakeDate(2021, 1, 1), nullptr));
}

TEST_F(ModelTest, CloneCopiesPropertiesAndTransactionsDetached) {
  auto ticker = AddTicker(document_->TopFolder(), "SAP.DE", "EUR", 100);
  ticker->SetProperty("_PBY", 80.0);
  ticker->asset_classes()["Equity"] = 100;
  Add(*ticker, year_ago_, "Buy", 10, 80);

  TickerPtr clone = ticker->Clone();
  // The clone is not placed in any folder.
  EXPECT_EQ(clone->ParentFolder(), nullptr);
  EXPECT_EQ(clone->GetProperty("Symbol"), Variant("SAP.DE"));
  EXPECT_EQ(clone->GetProperty("_PBY"), Variant(80.0));
  EXPECT_EQ(clone->GetProperty("Shares"), Variant(10.0));
  EXPECT_EQ(clone->GetAssetClassPct("equity"), 100);
  ASSERT_EQ(clone->Transactions().size(), 1u);
  // The clone's transactions are new objects, not shared with the original.
  EXPECT_NE(clone->Transactions()[0], ticker->Transactions()[0]);

  clone->SetProperty("Symbol", "SAP.F");
  clone->Transactions()[0]->SetProperty("Shares", 3.0);
  // A transaction's Symbol follows the ticker it belongs to.
  EXPECT_EQ(clone->Transactions()[0]->GetProperty("Symbol"), Variant("SAP.F"));
  EXPECT_EQ(ticker->GetProperty("Symbol"), Variant("SAP.DE"));
  // Neither the original's symbol nor its shares changed.
  EXPECT_EQ(ticker->GetProperty("Shares"), Variant(10.0));
  // A clone can go into a folder; the original stays where it is.
  document_->TopFolder()->Insert(clone);
  // Inserting the clone adds a second ticker while the original stays in the folder.
  EXPECT_EQ(document_->TopFolder()->Tickers().size(), 2u);
}

TEST_F(ModelTest, InsertTransactionAddsACopy) {
  auto from = AddTicker(document_->TopFolder(), "SAP.DE", "EUR", 100);
  auto to = AddTicker(document_->TopFolder(), "SAP.F", "", 100);
  auto source = Add(*from, year_ago_, "Buy", 10, 80);
  source->SetProperty("Commission", 5.0);

  TransactionPtr copy = to->InsertTransaction(source);
  EXPECT_NE(copy, TransactionPtr(source));
  ASSERT_EQ(to->Transactions().size(), 1u);
  EXPECT_EQ(to->Transactions()[0], copy);
  // Symbol comes from the destination ticker, and Total is 10 × 80 + 5 commission = 805.
  EXPECT_EQ(copy->GetProperty("Symbol"), Variant("SAP.F"));
  EXPECT_EQ(copy->GetProperty("Total"), Variant(805.0));
  copy->SetProperty("Shares", 1.0);
  // Changing the copy does not reach the source.
  EXPECT_EQ(source->GetProperty("Shares"), Variant(10.0));

  // A transaction of the plug-in's own making is copied by its properties.
  PlainTransaction plain;
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, Variant>>{{"Type", "Buy"},
                                                    {"Date", year_ago_},
                                                    {"Shares", 2.0},
                                                    {"Price", 50.0},
                                                    {"FOREX", 0.5},
                                                    {"Commission", 3.0},
                                                    {"Currency", "USD"}}) {
    plain.SetProperty(name, value);
  }
  // A transaction that is not the host's own is copied by reading its properties.
  TransactionPtr foreign = to->InsertTransaction(std::make_shared<PlainTransaction>(plain));
  for (const char* name : {"Type", "Date", "Shares", "Price", "FOREX", "Commission", "Currency"}) {
    EXPECT_EQ(foreign->GetProperty(name), plain.GetProperty(name)) << name;
  }
  // Total is 2 × 50 × 0.5 + 3 = 53.
  EXPECT_EQ(foreign->GetProperty("Total"), Variant(2 * 50 * 0.5 + 3.0));
}

TEST_F(ModelTest, RemoveTransactionTakesOnlyTheTickersOwn) {
  auto ticker = AddTicker(document_->TopFolder(), "SAP.DE", "EUR", 100);
  auto other = AddTicker(document_->TopFolder(), "AAPL", "USD", 100);
  auto kept = Add(*ticker, year_ago_, "Buy", 10, 80);
  auto removed = Add(*ticker, year_ago_, "Buy", 5, 80);
  auto stranger = Add(*other, year_ago_, "Buy", 5, 80);

  // Both another ticker's transaction and a clone's transaction are refused, because neither is in
  // this ticker's list.
  EXPECT_THROW(ticker->RemoveTransaction(stranger), DispatchError);
  EXPECT_THROW(ticker->RemoveTransaction(ticker->Clone()->Transactions()[0]), DispatchError);
  ticker->RemoveTransaction(removed);
  EXPECT_EQ(ticker->Transactions(), std::vector<TransactionPtr>{kept});
  // A transaction already removed is refused on a second attempt.
  EXPECT_THROW(ticker->RemoveTransaction(removed), DispatchError);
  EXPECT_EQ(other->Transactions().size(), 1u);
}

TEST_F(ModelTest, FolderInsertPlacesAtAPositionAndRefusesCycles) {
  FolderPtr top = document_->TopFolder();
  auto names = [&top] {
    std::vector<std::string> out;
    for (const FolderPtr& f : top->Folders()) out.push_back(f->Name());
    return out;
  };
  AddFolder(top, "A");
  FolderPtr b = document_->NewFolder();
  b->SetName("B");
  // B goes to position 0 and C to 1. D's position of 99 lies past the end and appends it.
  top->Insert(b, 0);
  FolderPtr c = document_->NewFolder();
  c->SetName("C");
  top->Insert(c, 1);
  FolderPtr d = document_->NewFolder();
  d->SetName("D");
  top->Insert(d, 99);
  EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "A", "D"}));
  EXPECT_EQ(c->ParentFolder(), top);
  // The document's folders are the top folder's folders.
  EXPECT_EQ(document_->Folders(), top->Folders());

  FolderPtr lone = document_->NewFolder();
  // Inserting a folder into itself, an ancestor into its descendant, or the top folder anywhere is
  // refused.
  EXPECT_THROW(lone->Insert(lone), DispatchError);
  EXPECT_THROW(c->Insert(top), DispatchError);
  EXPECT_THROW(lone->Insert(top), DispatchError);
  EXPECT_EQ(top->ParentFolder(), nullptr);
  // A folder that already has a parent must be removed from it first.
  EXPECT_THROW(d->Insert(c), DispatchError);  // already placed
  EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "A", "D"}));
  EXPECT_TRUE(c->Folders().empty());

  auto ticker = AddTicker(c, "X", "", 1);
  auto front = AddTicker(nullptr, "Y", "", 1);
  // Inserting at position 0 puts the ticker ahead of those already in the folder.
  c->Insert(TickerPtr(front), 0);
  EXPECT_EQ(c->Tickers(), (std::vector<TickerPtr>{front, ticker}));
  EXPECT_EQ(front->ParentFolder(), c);
  // A ticker placed in one folder cannot be inserted into another.
  EXPECT_THROW(d->Insert(TickerPtr(ticker)), DispatchError);
}

TEST_F(ModelTest, FoldersNestNoDeeperThanTheBound) {
  // A chain to the deepest level, then one more, inserted directly or as a
  // detached branch.
  FolderPtr deepest = document_->TopFolder();
  // After the loop, deepest sits kMostFolderDepth levels below the top folder.
  for (int level = 1; level <= kMostFolderDepth; ++level) deepest = AddFolder(deepest, "F");
  FolderPtr one_more = document_->NewFolder();
  // Refused, and nothing is added to deepest.
  EXPECT_THROW(deepest->Insert(one_more), DispatchError);
  EXPECT_TRUE(deepest->Folders().empty());

  FolderPtr branch = document_->NewFolder();
  AddFolder(branch, "Inner");
  const FolderPtr parent = deepest->ParentFolder();  // level kMostFolderDepth - 1
  // Branch would sit at the deepest level and its Inner folder one below it, so the insert is
  // refused.
  EXPECT_THROW(parent->Insert(branch), DispatchError);
  EXPECT_EQ(parent->Folders().size(), 1u);
  // Placing branch one level higher leaves Inner exactly at the deepest level.
  parent->ParentFolder()->Insert(branch);  // lands at the deepest level
  EXPECT_EQ(branch->ParentFolder(), parent->ParentFolder());
}

TEST_F(ModelTest, SymbolsSharingAHistoryTable) {
  FolderPtr top = document_->TopFolder();
  // "BRK.B", "brk-b" and "BRK B" all map to BRK_B_endofday, while "A\"B" maps to A_B_endofday.
  for (const char* symbol : {"BRK.B", "brk-b", "BRK B", "A\"B", "ABC", "abc", "VOW3.DE"}) {
    AddTicker(top, symbol, "", 1);
  }
  struct Case {
    const char* symbol;
    std::vector<std::string> others;
  };
  const Case cases[] = {
      {"BRK-B", {"BRK.B", "BRK B"}},  // "brk-b" is BRK-B itself, in another case
      {"BRK_B", {"BRK.B", "brk-b", "BRK B"}},
      {"A'B", {"A\"B"}},
      {"ABC", {}},  // held twice, one ticker's history
      {"VOW3.DE", {}},
      {"NEW", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SymbolsSharingHistoryTable(*document_, c.symbol), c.others) << c.symbol;
  }
  // The whole document at once: "ABC" and "abc" are one symbol, "A\"B" is
  // alone with its table.
  const std::vector<SharedHistoryTable> shared = SharedHistoryTables(*document_);
  // Only the BRK group is reported. "ABC" and "abc" are one symbol, and "A\"B" is the only symbol
  // of its table.
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].table, "BRK_B_endofday");
  EXPECT_EQ(shared[0].symbols, (std::vector<std::string>{"BRK.B", "brk-b", "BRK B"}));
}

TEST_F(ModelTest, FolderRemoveDetachesItsOwnForAnotherPlace) {
  std::shared_ptr<FolderImpl> top = document_->top();
  auto growth = std::static_pointer_cast<FolderImpl>(AddFolder(top, "Growth"));
  auto europe = std::static_pointer_cast<FolderImpl>(AddFolder(growth, "Europe"));
  auto cash = std::static_pointer_cast<FolderImpl>(AddFolder(top, "Cash"));
  auto sap = AddTicker(europe, "SAP.DE", "EUR", 100);
  auto aapl = AddTicker(growth, "AAPL", "USD", 200);
  Add(*sap, year_ago_, "Buy", 10, 80);

  // What is not a folder's own is refused and nothing changes.
  document_->context().dirty = false;
  // sap belongs to europe, not growth; europe belongs to growth, not cash; and no folder is its
  // own child.
  EXPECT_THROW(growth->Remove(sap), DispatchError);
  EXPECT_THROW(cash->Remove(europe), DispatchError);
  EXPECT_THROW(europe->Remove(europe), DispatchError);
  // The refused removals left the document clean.
  EXPECT_FALSE(document_->context().dirty);
  EXPECT_EQ(growth->Folders(), std::vector<FolderPtr>{europe});

  // A ticker moves with its transactions.
  europe->Remove(sap);
  // A successful removal marks the document dirty.
  EXPECT_TRUE(document_->context().dirty);
  EXPECT_EQ(sap->ParentFolder(), nullptr);
  EXPECT_TRUE(europe->tickers().empty());
  cash->Insert(TickerPtr(sap), -1);
  EXPECT_EQ(sap->ParentFolder(), cash);
  // The moved ticker's transactions still count.
  EXPECT_EQ(sap->Holdings().shares, 10);
  // Once reachable from the top folder again, the ticker is found.
  EXPECT_EQ(document_->FindTicker("SAP.DE"), sap);

  // A folder goes with what it holds.
  growth->Remove(europe);
  EXPECT_EQ(europe->ParentFolder(), nullptr);
  // A detached folder can no longer be found by path.
  EXPECT_EQ(document_->FindFolder("Growth/Europe"), nullptr);
  top->Remove(growth);
  // Tickers under a detached folder are not found, although aapl still has growth as its parent.
  EXPECT_EQ(document_->FindTicker("AAPL"), nullptr);
  EXPECT_EQ(aapl->ParentFolder(), growth);
  EXPECT_EQ(top->Folders(), std::vector<FolderPtr>{cash});
  cash->Insert(FolderPtr(growth), 0);
  // Reinserted under Cash, the folder is found at its new path.
  EXPECT_EQ(document_->FindFolder("Cash/Growth"), growth);
}

TEST_F(ModelTest, TransactionProperties) {
  auto ticker = AddTicker(document_->TopFolder(), "AAPL", "USD", 1);
  auto buy = Add(*ticker, year_ago_, "Buy", 10, 20);
  auto split = Add(*ticker, year_ago_, "Split", 0, 0, "4:1");
  EXPECT_EQ(buy->GetProperty("Symbol"), Variant("AAPL"));
  EXPECT_EQ(buy->GetProperty("Currency"), Variant("USD"));
  // For a split, the Currency property holds the ratio, and setting it changes the ratio.
  EXPECT_EQ(split->GetProperty("Currency"), Variant("4:1"));
  split->SetProperty("Currency", "3:2");
  EXPECT_EQ(split->data().ratio, "3:2");
  buy->SetProperty("FOREX", 0.9);
  buy->SetProperty("Commission", 2.0);
  buy->SetProperty("Total", 1.0);  // read-only
  // Total is computed and ignores the set: 10 × 20 × 0.9 + 2 = 182.
  EXPECT_EQ(buy->GetProperty("Total"), Variant(10 * 20 * 0.9 + 2));
  EXPECT_EQ(buy->GetProperty("No Such"), Variant(std::string()));
}

}  // namespace
}  // namespace quovera::host
