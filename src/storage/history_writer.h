// Writers of one day of history: the shared history database
// history_data.db, and the plug-in's own local history tables in
// Quovera.mdb.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/api/host_api.h"
#include "kernel/plugin_context.h"
#include "storage/history_database.h"
#include "storage/plugin_database.h"

namespace quovera::storage {

// Open, high, low, close, volume, in that order; any may be Null.
using DayValues = std::array<platform::Variant, 5>;

// Runs one statement with its parameters on the SQLite database at `path`,
// opening and closing it around the statement (a brief lock of another
// process is waited for). False without touching anything when the path or
// the statement is empty; false when the database cannot be opened or
// refuses the statement, with SQLite's reason in `*error`. A file that is
// not a database is never written over.
bool ExecuteHistorySql(const std::string& path, const std::string& statement,
                       const std::vector<platform::Variant>& params = {},
                       std::string* error = nullptr);

// Writes one day into the history table of `name` (a symbol or portfolio
// name: "&" removed, made safe, "_endofday"), creating the table when it is
// missing and replacing a day already there. `ticker` is the host ticker of
// the symbol; with `use_detached` the routine makes its own detached ticker
// for the name instead (portfolios). A Null value is written as the close
// (volume: 0); a close that is Null, empty or no number writes nothing (and
// leaves the ticker untouched). The ticker's history window is
// left on the day written. A write the database refuses is reported through
// the user interface's error output, naming the table.
void SaveHistoryDay(const kernel::PluginContext& context, HistoryDatabase& history,
                    std::string_view name, const DayValues& values, bool use_detached,
                    platform::Date day, host::TickerPtr ticker);

// Writes one day into the local history table `table` of the plug-in
// database (the caller passes the safe table name of the symbol), creating
// the table when it is missing and changing the day's row when there is
// one. The zero date stands for now. `connection` is the plug-in's shared
// connection: opened here when closed, and then closed again. Failures end
// the routine silently.
void SaveLocalHistoryDay(const kernel::PluginContext& context,
                         std::optional<storage::Database>& connection, std::string_view table,
                         const DayValues& values, platform::Date day);

}  // namespace quovera::storage
