// The ticker refresh: one walk over the active portfolios of the document,
// their tickers and sub-folders, doing what its mode says to each.
#pragma once

#include <optional>
#include <string_view>

#include "analytics/holdings_cost.h"
#include "kernel/plugin_context.h"
#include "storage/plugin_database.h"
#include "storage/stores.h"

namespace quovera::analytics {

enum class RefreshMode {
  kSaveDay = 0,        // the day's history of marked tickers and of folders
  kApplyQuotes = 1,    // stored quotes into the host's tickers
  kTickerFigures = 2,  // period prices, returns, costs, share of portfolio
  kFolderFigures = 3,  // folder totals' percentages and returns
};

// What the refresh works with besides the plug-in context. The plug-in
// object owns all of it and hands it in for one walk.
struct RefreshState {
  storage::Stores& stores;
  HoldingsCost& holdings;
  // The ticker being worked on, which the history event reads later.
  host::TickerPtr& current_ticker;
  // The plug-in database connection that mode 0 writes local history
  // through: opened for the write and closed again when it was closed.
  std::optional<storage::Database>& database;
  // Mode 1: the configuration recordsets the update cycle holds open.
  storage::Recordset* tickers = nullptr;
  storage::Recordset* values = nullptr;
};

// Walks every portfolio whose "Active" is true, depth first: a folder's
// own tickers, then its active sub-folders one after another. Mode 1 needs
// the configuration recordsets open in `state`. `cost_currency` is handed
// to the cost columns in mode 2. A failure outside the steps that ignore
// their errors shows "lookTickers" and ends the walk.
void RefreshPortfolios(const kernel::PluginContext& context, RefreshState& state, RefreshMode mode,
                       std::string_view cost_currency);

// One folder of the walk; answers its total value in mode 0, in the
// folder's currency, else 0 (also for an inactive folder). A failure shows "lookTickers1" and ends
// this folder only.
double RefreshFolder(const kernel::PluginContext& context, RefreshState& state, RefreshMode mode,
                     const host::FolderPtr& folder, std::string_view cost_currency);

// The ticker's share of its folder's total value, in percent with two
// decimals, into _PP. The ticker's "Total Value" is in its own currency and
// the folder's total in the folder's: the value is converted into the
// folder's currency with the rates the host sums its totals with, so that
// the shares of a folder add up to 100. Nothing changes when the folder's
// total is 0. A walk over a whole folder hands in `folder_total`, the
// folder's "Total Value", which its tickers' shares do not change: asking
// the host for it at each ticker adds up the folder once per ticker.
void SetSharePercent(const storage::ExchangeRates& rates, const host::TickerPtr& ticker,
                     std::optional<double> folder_total = std::nullopt);

}  // namespace quovera::analytics
