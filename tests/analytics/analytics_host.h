// The stand-in host for the tests of the quote application, the cost
// columns and the ticker refresh: a working Quovera.mdb made from the built
// template as the plug-in's first start makes it, forex.txt with a euro
// document, and a context and refresh state of the tests' own whose
// holdings replays reach a sink that sums as the plug-in object does.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analytics/columns.h"
#include "analytics/holdings_cost.h"
#include "analytics/refresh.h"
#include "host/history_store.h"
#include "host/holdings.h"
#include "host/model.h"
#include "kernel/files.h"
#include "platform/date.h"
#include "platform/number_text.h"
#include "platform/running_objects.h"
#include "storage/plugin_database.h"
#include "storage/stores.h"
#include "support/print.h"
#include "support/stand_in_host.h"

namespace quovera::analytics::test_support {

namespace fs = std::filesystem;
using platform::Date;
using platform::MakeDate;
using platform::Variant;

// Monday; away from the turn of the year, when the year-start prices are
// recomputed on every refresh.
inline const Date kNow = MakeDate(2024, 6, 3, 10, 0);
inline const Date kToday = MakeDate(2024, 6, 3);

// Base currency EUR: one US dollar is 0.9 euros, one pound 1.2.
inline constexpr std::string_view kForex =
    "EUR\tEuro\t1\nUSD\tUS Dollar\t0.9\nGBP\tPound Sterling\t1.2\n";

inline host::TransactionData Transaction(const char* type, Date date, double shares, double price,
                                         double forex = 1, double commission = 0) {
  host::TransactionData t;
  t.date = date;
  t.type = type;
  t.shares = shares;
  t.price = price;
  t.forex = forex;
  t.commission = commission;
  return t;
}

// Hands the host's holdings callbacks to the accumulator, by name, as the
// plug-in object's own callbacks do.
class HoldingsSink : public platform::Dispatch {
 public:
  explicit HoldingsSink(HoldingsCost* holdings) : holdings_(holdings) {}
  Variant Invoke(std::string_view method, const std::vector<Variant>& args) override {
    if (method == "OnCBAddHoldings") holdings_->Add(args.at(1));
    if (method == "OnCBSubtractHoldings") holdings_->Subtract(args.at(0), args.at(2));
    return {};
  }

 private:
  HoldingsCost* holdings_;
};

// One day of a history table, as written.
struct HistoryDay {
  double day = 0;
  std::optional<double> open, high, low, close, volume;
};

// The row of `day` among `days`, if there is one.
inline std::optional<HistoryDay> DayOf(const std::vector<HistoryDay>& days, Date day) {
  for (const HistoryDay& d : days) {
    if (d.day == std::floor(day.serial)) return d;
  }
  return std::nullopt;
}

class AnalyticsTest : public ::testing::Test, protected ::quovera::test_support::StandInHost {
 protected:
  void SetUp() override { Start(true); }
  void TearDown() override { platform::SetUserDecimalSeparator(saved_separator_); }

  // Makes the plug-in's data files as its first start does and prepares the
  // tests' context on the current document. With
  // `define_columns` the plug-in's columns are defined as its start-up
  // chain would.
  void Start(bool define_columns) {
    saved_separator_ = platform::UserDecimalSeparator();
    platform::SetUserDecimalSeparator('.');
    fs::copy_file(QUOVERA_TEMPLATE_DB, install / "Quovera.tic",
                  fs::copy_options::overwrite_existing);
    ::quovera::test_support::WriteFile(data / "forex.txt", kForex);
    app->ReloadRates();
    clock.SetNow(kNow);
    app->document()->top()->SetProperty("Currency", "EUR");
    app->document()->context().dirty = false;
    context.services = Services();
    context.script_module = std::dynamic_pointer_cast<host::ScriptModule>(
        platform::GetRunningObject(host::kScriptModuleClass));
    kernel::EnsureDataFiles(context);
    ASSERT_TRUE(ui.messages().empty());
    ASSERT_TRUE(fs::exists(data / "Quovera.mdb"));
    stores.rates.Load(data.path());
    ASSERT_TRUE(stores.rates.IsOpen());
    sink = std::make_shared<HoldingsSink>(&holdings);
    holdings.set_sink(sink);
    if (define_columns) {
      auto views = std::dynamic_pointer_cast<host::ViewManager>(app->GetManager("ViewManager"));
      CreateFirstColumnSet(*views);
      CreateSecondColumnSet(*views);
    }
  }

  std::shared_ptr<host::DocumentImpl> Doc() const { return app->document(); }

  std::shared_ptr<host::FolderImpl> AddFolder(const std::shared_ptr<host::FolderImpl>& parent,
                                              const std::string& name, bool active = true,
                                              const std::string& currency = "") {
    auto folder = std::dynamic_pointer_cast<host::FolderImpl>(Doc()->NewFolder());
    folder->SetName(name);
    folder->SetProperty("Active", active);
    if (!currency.empty()) folder->SetProperty("Currency", currency);
    parent->Insert(folder, -1);
    return folder;
  }

  // A ticker holding `shares` bought in 2020 at `price`, now quoted at
  // `price`; "Total Value" is shares x price.
  std::shared_ptr<host::TickerImpl> AddTicker(const std::shared_ptr<host::FolderImpl>& folder,
                                              const std::string& symbol, double price,
                                              double shares, const std::string& currency = "") {
    auto ticker = std::dynamic_pointer_cast<host::TickerImpl>(Doc()->NewTicker());
    ticker->SetProperty("Symbol", symbol);
    ticker->SetProperty("Price", price);
    if (!currency.empty()) ticker->SetProperty("Currency", currency);
    if (shares > 0) ticker->AddTransaction(Transaction("Buy", MakeDate(2020, 3, 2), shares, price));
    folder->Insert(ticker, -1);
    return ticker;
  }

  // Every day of the history table of a symbol or folder name, oldest
  // first; empty when there is no table.
  std::vector<HistoryDay> HistoryOf(std::string_view name) {
    host::HistoryStore store(data / "history_data.db");
    std::vector<HistoryDay> days;
    for (const host::HistoryRow& row : store.Read(host::HistoryTableName(name), -1e9, 1e9)) {
      days.push_back({row.day, row.open, row.high, row.low, row.close, row.volume});
    }
    return days;
  }

  // Writes closes into the history of `symbol`, as the host's own updates
  // would.
  void WriteHistory(std::string_view symbol, const std::vector<std::pair<Date, double>>& closes) {
    for (const auto& [day, close] : closes) {
      host::HistoryRow row;
      row.day = platform::DateOnly(day).serial;
      row.open = row.high = row.low = row.close = close;
      row.volume = 0;
      app->history().Write(host::HistoryTableName(symbol), row);
    }
  }

  // The rows of a local history table of Quovera.mdb as (day, close);
  // empty when there is no such table.
  std::vector<std::pair<double, Variant>> LocalHistoryOf(const std::string& table) {
    storage::Database db = storage::Database::Open(data / "Quovera.mdb");
    std::vector<std::pair<double, Variant>> rows;
    if (!db.HasTable(table)) return rows;
    for (storage::Recordset r = db.OpenTable(table); !r.IsEOF(); r.MoveNext()) {
      rows.emplace_back(r.Field("Date").ToDate().serial, r.Field("Close"));
    }
    return rows;
  }

  kernel::PluginContext context;
  storage::Stores stores;
  HoldingsCost holdings;
  host::TickerPtr current_ticker;
  std::optional<storage::Database> database;
  RefreshState state{stores, holdings, current_ticker, database};
  std::shared_ptr<HoldingsSink> sink;
  char saved_separator_ = '.';
};

}  // namespace quovera::analytics::test_support
