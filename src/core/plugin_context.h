// What every routine of the plug-in shares: the platform services it was
// created with and the module-wide state set at start-up.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/api/host_api.h"
#include "platform/module.h"
#include "history/history_database.h"
#include "update/exchange_rates.h"
#include "update/plugin_database.h"

namespace quovera::core {

struct PluginContext {
  platform::PlatformServices services;

  // The host's running script module, obtained at start-up.
  std::shared_ptr<host::ScriptModule> script_module;

  // The user's decimal separator, taken at start-up.
  char decimal_separator = '.';

  // The exchange rates of forex.txt, loaded by the start-up chain.
  update::ExchangeRates rates;

  // The connection to history_data.db, opened on first use.
  std::shared_ptr<history::HistoryDatabase> history = std::make_shared<history::HistoryDatabase>();

  // True while a command or a history update runs: the periodic refresh
  // waits.
  bool busy = false;

  // The ticker the refresh and the period routines work on.
  host::TickerPtr current_ticker;

  // The cost of the holdings, summed by the plug-in object's holdings
  // callbacks while the host replays a ticker's transactions; the object
  // itself is the sink the host calls.
  double holdings_cost = 0;
  std::weak_ptr<platform::Dispatch> holdings_sink;

  // The plug-in database connection, and its two configuration recordsets
  // while the update cycle holds them open.
  std::optional<update::Database> database;
  update::Recordset* tickers = nullptr;
  update::Recordset* values = nullptr;

  platform::EventLoop& loop() const { return *services.loop; }
  platform::UserInterface& ui() const { return *services.ui; }
  platform::Date Now() const { return services.loop->clock().Now(); }

  // The host application and its active document. Throw
  // platform::DispatchError when the host is not connected.
  std::shared_ptr<host::Application> Application() const;
  std::shared_ptr<host::Document> ActiveDocument() const;

  // The host manager of that name and type, or nullptr when the host has
  // none.
  template <typename T>
  std::shared_ptr<T> Manager(std::string_view name) const {
    return std::dynamic_pointer_cast<T>(Application()->GetManager(name));
  }
};

}  // namespace quovera::core
