// The plug-in's configuration in Quovera.mdb: which value types exist, what
// category each belongs to, and the two tables the update cycle reads them
// from ("tickers" for the values, "tickervalues" for where they stand on a
// page).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/plugin_database.h"

namespace quovera::storage {

// Categories of a value type, as the plug-in numbers them.
inline constexpr int kTextCategory = 1;
inline constexpr int kNumberCategory = 2;
inline constexpr int kDateCategory = 3;

// The value types every installation has, in the order of the "tickers"
// columns that hold them: "Ask", "Bid", ..., "Yield".
const std::vector<std::string>& BuiltInValueTypes();

// The extra value types a user listed in fields.ini, one a line in file
// order. A line counts when anything but blanks and tabs is on it, and is
// taken exactly as written (blanks around it kept) without its line end
// ("\n" or "\r\n"); a UTF-8 byte order mark opening the file is not part of
// the first name. Names repeating built-in ones are kept. A missing file
// lists none.
std::vector<std::string> ReadFieldsIni(const std::string& path);

// The category of `value_type` from the ADO type of the "tickers" column of
// that name (any case): number for the numeric types, date for the date and
// time types, text for anything else. A value type without a column throws
// DatabaseError.
int ValueCategory(const Recordset& tickers, std::string_view value_type);

struct ConfigStore {
  Database db;
  Recordset tickers;  // "tickers" on its primary key (ticker, downloadsite)
  Recordset values;   // "tickervalues" on (ticker, downloadsite, value)
};

// Opens <data_folder>/Quovera.mdb and both tables. Throws DatabaseError when
// the file is missing or no database, or a table is missing.
ConfigStore OpenConfigStore(const std::string& data_folder);

}  // namespace quovera::storage
