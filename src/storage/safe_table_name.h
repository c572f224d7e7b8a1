// Table names made from symbols and portfolio names.
#pragma once

#include <string>
#include <string_view>

namespace quovera::storage {

// `name` with blanks, punctuation, brackets and the like turned into "_"
// and the lower-case letters é è ç à ù into e e c a u; everything else,
// capital accented letters included, stays. A result that would begin with
// "sqlite_" in any case, a prefix SQLite keeps for its own tables, gets a
// "_" in front. Text is UTF-8.
std::string SafeTableName(std::string_view name);

// The history table of a ticker's symbol or a portfolio's name in
// history_data.db: the name without "&", made safe, + "_endofday".
std::string HistoryTableOf(std::string_view symbol_or_name);

}  // namespace quovera::storage
