// Portfolio recalculation: the transaction loader that fills the working
// table Shares, the daily replay that values the holdings from it, and the
// consolidation that adds up a portfolio's sub-portfolios. One
// recalculation is one sequence: LoadPortfolioTransactions, then
// ReplayPortfolioHistory or ConsolidatePortfolioHistory, then
// CloseRecalculation, which every way out runs.
//
// A portfolio's history from the start day on is deleted and rewritten in
// one transaction of the history database: a "No", a missing table, an
// error or a killed process leaves it exactly as it was.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/api/host_api.h"
#include "kernel/plugin_context.h"
#include "platform/sqlite.h"
#include "storage/plugin_database.h"

namespace quovera::analytics {

// Movement codes of the working tables (field "Buy").
enum MovementCode : int {
  kCodeDecrease = 0,  // a sale or transfer out
  kCodeIncrease = 1,  // every other security movement
  kCodeSplit = 3,     // a split marker, gone after loading
  kCodeCashOut = 4,
  kCodeCashIn = 5,
  kCodeExcluded = 6,  // history missing, left out on the person's word
};

// The split factor of a ratio "new:old" ("2:1" is 2, "1:10" is 0.1);
// nullopt when the text is no such ratio with two positive numbers
// ("2-1", "", "a:b", "1:0").
std::optional<double> ParseSplitRatio(std::string_view text);

// The portfolio the recalculation command works on, from the selection: the
// folder of the first selected ticker (ticker value 1), else the one
// selected folder, else (nothing selected) the top folder, each with its
// ticker count as ticker value. No folder when the selection is anything
// else.
struct RecalculationTarget {
  host::FolderPtr folder;
  int ticker_value = 0;
  bool ticker_selected = false;
};
RecalculationTarget PortfolioOfSelection(const host::Document& document);

// One rate or price series: "timestamp, close" of a history table from a
// lower bound on, read once, forward.
class Series {
 public:
  // False when the table does not exist.
  bool Open(const platform::sqlite::Connection& db, const std::string& table, double lower_bound);
  bool Empty() const { return !has_current_; }
  // The close of the latest row not later than `day`, or the first row's
  // when every row is later. Days must not decrease from call to call.
  // REQUIRES: !Empty().
  double CloseOn(double day);

 private:
  void Fetch();
  platform::sqlite::Statement statement_;
  bool has_current_ = false, has_next_ = false;
  double current_day_ = 0, current_close_ = 0, next_day_ = 0, next_close_ = 0;
};

// A holding of the replay: a row of Shares1 as the replay keeps it.
struct Holding {
  std::string ticker;
  int buy = kCodeIncrease;
  double shares = 0;
  double forex = 1;
  std::string exchange;  // "0", "1" or empty after creation
  long array = -1;       // price series
  long array1 = -1;      // rate series
};

// What lives between the loader and CloseRecalculation.
struct Recalculation {
  storage::Database plugin_database;
  storage::Recordset shares;
  storage::Recordset shares1;
  platform::sqlite::Connection history;
  bool in_transaction = false;

  struct Split {
    double day;
    std::string ticker;
    double factor;
  };
  std::vector<Split> splits;

  std::vector<std::unique_ptr<Series>> price_series;
  std::vector<std::unique_ptr<Series>> rate_series;
  // Rate symbol -> index in rate_series: each rate series is opened once.
  std::map<std::string, long> rate_index;

  bool IsOpen() const { return plugin_database.IsOpen(); }
};

// Reads the transactions of the selected portfolio's own tickers into
// Shares (one row per day and ticker, splits turned into factors on every
// earlier row). True when Shares holds a row afterwards; the connections and
// Shares then stay open for the replay. An unreadable split ratio is
// reported with its ticker and day and that split left out.
bool LoadPortfolioTransactions(const kernel::PluginContext& context, Recalculation& state);

// Releases everything, errors ignored: empties both working tables, closes
// recordsets, series and connections, rolls back an unfinished rewrite.
void CloseRecalculation(Recalculation& state);

// Values the holdings of Shares on every weekday from `start` to the day of
// `end` and rewrites the portfolio's history from `start` on with them.
// Reports to the person itself. REQUIRES: a successful
// LoadPortfolioTransactions. `progress` (optional) hears days done of days
// to do.
using Progress = std::function<void(long done, long total)>;
// How a rewrite ended: written, stopped by a "No", or failed (the person was
// told why). Only kWritten changed the history.
enum class RecalculationOutcome { kWritten, kStopped, kFailed };
RecalculationOutcome ReplayPortfolioHistory(const kernel::PluginContext& context,
                                            Recalculation& state, const std::string& portfolio_name,
                                            platform::Date start, platform::Date end,
                                            const Progress& progress = nullptr);

// Asks whether to go on without the ticker whose history table is `table`;
// on Yes marks the holding and every Shares row of that table excluded.
bool ConfirmMissingHistory(const kernel::PluginContext& context, Recalculation& state,
                           Holding& holding, const std::string& table);

// Adds up the histories of the selected portfolio's active sub-portfolios
// on every calendar day from `start` to `end` into its own history.
RecalculationOutcome ConsolidatePortfolioHistory(const kernel::PluginContext& context,
                                                 Recalculation& state,
                                                 const std::string& portfolio_name,
                                                 platform::Date start, platform::Date end);

}  // namespace quovera::analytics
