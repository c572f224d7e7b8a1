// The names of the files in the application's data folder that the host and
// the plug-in both use.
#pragma once

#include <string_view>

namespace quovera::platform {

// The shared history database, one table per ticker or portfolio.
inline constexpr std::string_view kHistoryDatabaseFileName = "history_data.db";
// The exchange rates (platform/forex_file.h) and the text driver's
// description of them.
inline constexpr std::string_view kForexFileName = "forex.txt";
inline constexpr std::string_view kSchemaIniFileName = "schema.ini";

}  // namespace quovera::platform
