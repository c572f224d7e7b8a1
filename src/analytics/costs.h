// Holding costs in the portfolio's currency.
#pragma once

#include <string_view>

#include "core/plugin_context.h"

namespace quovera::analytics {

// Fills the ticker's hidden cost values: _CC (the current rate of the
// ticker's currency), _ER (the effective rate of the holdings' cost), _TCC
// (the cost of the shares held) and _ACIC (the average cost per share).
// `cost_currency` is the currency to count in; empty means the currency of
// the ticker's portfolio. Where the ticker's currency differs from it, the
// cost comes from the host replaying the ticker's transactions into the
// plug-in object's holdings callbacks (context.holdings_sink), which sum
// context.holdings_cost. A failure shows "Error UpdateColumn".
void UpdateCostColumns(core::PluginContext& context, const host::TickerPtr& ticker,
                       std::string_view cost_currency);

}  // namespace quovera::analytics
