// The stores the plug-in keeps open for the session: the exchange rates of
// forex.txt and the connection to the history database. The plug-in object
// owns them; the routines that read or write them are handed them.
#pragma once

#include "storage/exchange_rates.h"
#include "storage/history_database.h"

namespace quovera::storage {

struct Stores {
  ExchangeRates rates;
  HistoryDatabase history;
};

}  // namespace quovera::storage
