// Reference prices at fixed points in the past and the returns measured from
// them, derived from daily history read through the host's tickers: the
// price at the beginning of this year and of the previous year, the close
// about one year ago, and the average yearly return over three and five
// years.
//
// Every routine reads history by moving a ticker's window ("HistoryStart",
// "HistoryEnd") and reading HistoryData; the window is left on the last one
// used. The present date is the context's clock.
#pragma once

#include <string_view>

#include "host/api/host_api.h"
#include "kernel/plugin_context.h"

namespace quovera::analytics {

// The price at the start of year (Y - years_back + 1), Y being the present
// year, from the ticker's records between 30 December of Y - years_back and
// 2 January of the year after, as the host numbers them:
//   one record:  its close when it lies in the old year, else its open (its
//                close when it has no open);
//   two records: the same rule applied to the second one;
//   three or more: the third one's close.
// Unrounded; 0 when the window holds no record. A failure is shown as
// "Error SetLimit : <description>" and gives 0.
double YearStartPrice(const kernel::PluginContext& context, int years_back,
                      const host::TickerPtr& ticker);

// Fills the hidden value `column`: "_PBY" (start of this year) or "_PBPY"
// (start of last year). A ticker with exactly one transaction, dated in that
// column's year and with a non-zero price, takes that price (a position
// bought within the period is measured from its purchase). Otherwise a
// non-zero value already shown in "Price Begin Year" / "Price Begin Prev.
// Year" is kept, except from 1 to 9 January, when it is recomputed so that
// it follows the turn of the year. The recomputed value is YearStartPrice,
// unrounded, or empty text when there is none, so that the returns measured
// from it show nothing instead of -100 %. A failure shows
// "Updatevalueticker" and writes nothing more.
void RefreshYearStartPrice(const kernel::PluginContext& context, std::string_view column,
                           const host::TickerPtr& ticker);

// Fills "_PY" (the close about one year before the ticker's "Last Trade", or
// now when it has none) and "_3YR" / "_5YR" (the percent change from the
// close three / five years before to "Price", divided by the years, rounded
// to two decimals). Each past close is the first record of a seven-day
// window starting the day before the same date k years earlier; without a
// non-zero close the value is empty text. A failure ends the routine
// silently; values already written stay.
void RefreshTickerReturns(const kernel::PluginContext& context, const host::TickerPtr& ticker);

// Fills the period columns of `folder`'s total row ("Price Begin Year",
// "% YTD Ret.", "Price Begin Prev. Year", "% Y-1 Ret.", "Price Last Year",
// "% Year Ret.", "% 3 Year Ret.", "% 5 Year Ret.") from the portfolio's own
// history table, read through a detached ticker, against the total row's
// "Total Value". A column without a past price gets empty text. A failure
// ends the routine silently; columns already written stay.
void RefreshFolderReturns(const kernel::PluginContext& context, const host::FolderPtr& folder);

// The host's report of new history for `ticker`. Acts only while exactly one
// ticker is selected in the portfolio tree: when the event ticker is not the
// selected one or lacks a year-start price, the year-start prices are
// recomputed from the event ticker's history (which becomes
// `current_ticker`), rounded to two decimals, and stored in the selected
// ticker when both symbols share their part before the first "." — or, for
// an unrelated ticker, in the event ticker itself. Then the event ticker's
// returns are refreshed and the selected ticker repainted. `busy` is held
// set for the whole run and given back its former value however the run
// ends. A failure shows "Error History Update : <description>".
void OnHistoryUpdated(const kernel::PluginContext& context, const host::TickerPtr& ticker,
                      bool& busy, host::TickerPtr& current_ticker);

}  // namespace quovera::analytics
