// The ticker refresh: one walk over the active portfolios of the document,
// their tickers and sub-folders, doing what its mode says to each.
#pragma once

#include <string_view>

#include "core/plugin_context.h"

namespace quovera::analytics {

enum class RefreshMode {
  kSaveDay = 0,        // the day's history of marked tickers and of folders
  kApplyQuotes = 1,    // stored quotes into the host's tickers
  kTickerFigures = 2,  // period prices, returns, costs, share of portfolio
  kFolderFigures = 3,  // folder totals' percentages and returns
};

// Walks every portfolio whose "Active" is true, depth first: a folder's
// own tickers, then its active sub-folders one after another. Mode 1 needs
// the configuration recordsets open in `context`. `cost_currency` is handed
// to the cost columns in mode 2. A failure outside the steps that ignore
// their errors shows "lookTickers" and ends the walk.
void RefreshPortfolios(core::PluginContext& context, RefreshMode mode,
                       std::string_view cost_currency);

// One folder of the walk; answers its total value in mode 0, else 0 (also
// for an inactive folder). A failure shows "lookTickers1" and ends this
// folder only.
double RefreshFolder(core::PluginContext& context, RefreshMode mode, const host::FolderPtr& folder,
                     std::string_view cost_currency);

// The ticker's share of its folder's total value, in percent with two
// decimals, into _PP. Nothing changes when the folder's total is 0.
void SetSharePercent(const host::TickerPtr& ticker);

}  // namespace quovera::analytics
