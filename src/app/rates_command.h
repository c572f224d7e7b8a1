// The shell's "rates" command: shows the plug-in's exchange-rate table and
// makes forex.txt from a central bank's daily reference rates.
#pragma once

#include <string>
#include <string_view>

#include "storage/exchange_rates.h"

namespace quovera::app {

// forex.txt text from a daily reference-rate file in the form of the ECB's
// eurofxref.csv: a header line "Date, USD, JPY, ..." and a line of rates
// "13 December 2026, 1.0521, 163.12, ...", each rate the units of the
// currency one unit of `base` buys, "N/A" where there is none; a trailing
// ", " on either line is allowed, and only the first line of rates is used
// (the newest day in the history files). The result opens with the row
// "base\tbase\t1" and has a row "CODE\tCODE\tVALUE" per currency with a
// positive rate, VALUE being the worth of one unit in `base` (1 / rate)
// with "." and up to 10 significant digits; lines end in "\r\n". Other
// currencies are left out. Malformed input gives empty text and a
// description in *error.
std::string ImportReferenceRates(const std::string& csv_text, std::string* error,
                                 std::string_view base = "EUR");

// The table for the user: the file and base currency, the rows in
// CURRENCY, DESCRIPTION, VALUE columns, then a line per problem
// "<path> line N: why: text" with the line's tabs shown as "\t".
std::string RatesTable(const storage::ExchangeRates& rates);

// Writes `text` as <data_folder>/forex.txt, replacing the file atomically.
// Throws host::DocumentError when it cannot be written.
void WriteForexFile(const std::string& data_folder, const std::string& text);

}  // namespace quovera::app
