// Holding costs in the portfolio's currency.
#pragma once

#include <string_view>

#include "analytics/holdings_cost.h"
#include "kernel/plugin_context.h"
#include "storage/exchange_rates.h"

namespace quovera::analytics {

// Fills the ticker's hidden cost values: _CC (the current rate of the
// ticker's currency), _ER (the effective rate of the holdings' cost), _TCC
// (the cost of the shares held) and _ACIC (the average cost per share).
// `cost_currency` is the currency to count in; empty means the currency of
// the ticker's portfolio. Where the ticker's currency differs from it, the
// cost comes from the host replaying the ticker's transactions into the
// plug-in object's holdings callbacks, which sum into `holdings`. Rates
// come from `rates`. A failure shows "Error UpdateColumn".
void UpdateCostColumns(const kernel::PluginContext& context, const storage::ExchangeRates& rates,
                       HoldingsCost& holdings, const host::TickerPtr& ticker,
                       std::string_view cost_currency);

}  // namespace quovera::analytics
