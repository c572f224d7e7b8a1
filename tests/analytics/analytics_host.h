// The stand-in host with the plug-in object started on it, for the tests of
// the cost columns and the ticker refresh: a working Quovera.mdb made by the
// plug-in's start-up from the built template, forex.txt with a euro
// document, and a context of the tests' own whose holdings replays reach the
// plug-in object's callbacks.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analytics/columns.h"
#include "core/plugin_host.h"
#include "host/history_store.h"
#include "host/holdings.h"
#include "host/model.h"
#include "platform/date.h"
#include "platform/number_text.h"
#include "platform/running_objects.h"
#include "update/plugin_database.h"

namespace quovera::platform {
// Shows Variants in failure messages; ADL finds it here.
inline void PrintTo(const Variant& v, std::ostream* os) { *os << DebugString(v); }
}  // namespace quovera::platform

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

// Hands the host's holdings callbacks to the plug-in object and adds what
// they changed in its accumulator to the accumulator of `context`: the
// routines under test then sum with the plug-in's own callbacks while
// working on the tests' context.
class ForwardingSink : public platform::Dispatch {
 public:
  ForwardingSink(std::shared_ptr<core::Quoveras> plugin, core::PluginContext* context)
      : plugin_(std::move(plugin)), context_(context) {}
  Variant Invoke(std::string_view method, const std::vector<Variant>& args) override {
    const double before = plugin_->holdings_cost();
    plugin_->Invoke(method, args);
    context_->holdings_cost += plugin_->holdings_cost() - before;
    return {};
  }

 private:
  std::shared_ptr<core::Quoveras> plugin_;
  core::PluginContext* context_;
};

// One day of a history table, as written.
struct HistoryDay {
  double day = 0;
  std::optional<double> open, high, low, close, volume;
};

class AnalyticsTest : public ::testing::Test, protected core::test_support::PluginHost {
 protected:
  void SetUp() override { Start(true); }
  void TearDown() override { platform::SetUserDecimalSeparator(saved_separator_); }

  // Starts the plug-in on the current document (without letting its
  // start-up chain run) and prepares the tests' context. With
  // `define_columns` the plug-in's columns are defined as its start-up
  // chain would.
  void Start(bool define_columns) {
    saved_separator_ = platform::UserDecimalSeparator();
    platform::SetUserDecimalSeparator('.');
    fs::copy_file(QUOVERA_TEMPLATE_DB, install / "Quovera.tic", fs::copy_options::overwrite_existing);
    core::test_support::WriteFile(data / "forex.txt", kForex);
    app->ReloadRates();
    clock.SetNow(kNow);
    app->document()->top()->SetProperty("Currency", "EUR");
    app->document()->context().dirty = false;
    CreatePlugin();
    ASSERT_TRUE(ui.messages().empty());
    ASSERT_TRUE(fs::exists(data / "Quovera.mdb"));

    context.services = Services();
    context.script_module = std::dynamic_pointer_cast<host::ScriptModule>(
        platform::GetRunningObject(host::kScriptModuleClass));
    context.rates.Load(data.path());
    ASSERT_TRUE(context.rates.IsOpen());
    sink = std::make_shared<ForwardingSink>(plugin, &context);
    context.holdings_sink = sink;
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
    update::Database db = update::Database::Open(data / "Quovera.mdb");
    std::vector<std::pair<double, Variant>> rows;
    if (!db.HasTable(table)) return rows;
    for (update::Recordset r = db.OpenTable(table); !r.IsEOF(); r.MoveNext()) {
      rows.emplace_back(r.Field("Date").ToDate().serial, r.Field("Close"));
    }
    return rows;
  }

  core::PluginContext context;
  std::shared_ptr<ForwardingSink> sink;
  char saved_separator_ = '.';
};

}  // namespace quovera::analytics::test_support
