// The exchange rates the host converts folder totals with (forex.txt in the
// data folder), shared with the plug-in through the platform.
#pragma once

#include "platform/currency_rates.h"

namespace quovera::host {

using ExchangeRates = platform::CurrencyRates;

}  // namespace quovera::host
