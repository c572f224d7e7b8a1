// Quote application: copies the values the page extraction stored in a
// ticker's "tickers" rows into the host's ticker object.
#pragma once

#include "host/api/host_api.h"
#include "kernel/plugin_context.h"
#include "storage/plugin_database.h"
#include "storage/stores.h"

namespace quovera::analytics {

// The message shown when applying a ticker's quotes fails.
inline constexpr std::string_view kUpdateTickerError = "Error Update Ticker";

// Applies every configured page of `ticker` (found by its trimmed "Symbol"
// in `tickers`, pages in key order of "downloadsite") and each page's value
// rows (from `values`, in key order of "value") to the host ticker:
//
//   "Last Trade"  host "Last Trade" <- the stored one. On a new trading day
//                 (the stored day differs from the host's) with a stored
//                 price that differs from the host's, the day rolls over as
//                 for "Price" and the history day is written.
//   "Prev Close"  host "Prev. Close" <- the stored "Prev Close".
//   "Price"       unless the stored price is Null or equals the host's: on a
//                 new day (stored "Last Trade", or today when it is Null,
//                 against the host's "Last Trade") host "Prev. Close" <- the
//                 host's old "Price"; then host "Price" <- the stored price,
//                 converted with the exchange rates from "WebCur" into the
//                 host's "Currency" when the two differ; then, when the
//                 host's "Prev. Close" is not 0, "Change" and "% Change"
//                 from the host's "Price" and "Prev. Close". In every case
//                 the history day is written (Open, High, Low, Price, Volume
//                 of the row, unconverted) for the stored "Last Trade" when
//                 a "Last Trade" row came before, else for now.
//   anything else the host property of that name <- the stored column of
//                 that name; when the host then reads it as empty text (it
//                 has no such property), "_" + name instead. Failures here
//                 are ignored (a value type without a column sets nothing).
//
// Then host "Last Update" <- now and the ticker's row is repainted.
//
// Symbols, pages and value names match without regard to ASCII case, as the
// store's keys do. A host ticker that has no "Last Trade" yet is on a new
// day. A stored "Last Trade" that is Null (the page did not give one) leaves
// the host's as it is and does not count as a "Last Trade" row.
//
// A host "Price" that is missing (Empty, Null, empty text) or is no number
// differs from every stored price. "Prev. Close", and the values read back
// for "Change" and "% Change", read Empty, Null and empty text as 0 and
// other text with the user's decimal separator; text that is no number is
// an error. Any error outside the ignored stretch shows
// kUpdateTickerError and ends the routine: what was set stays set, "Last
// Update" is not moved and the row is not repainted.
void ApplyQuotes(const kernel::PluginContext& context, storage::Stores& stores,
                 const host::TickerPtr& ticker, storage::Recordset& tickers,
                 storage::Recordset& values);

}  // namespace quovera::analytics
