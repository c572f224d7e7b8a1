// What the shell accepts as values on the command line: currency codes,
// transaction types, ticker property assignments, and the nearest of a set
// of names for a message that suggests it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/model.h"

namespace quovera::app {

// A currency code in the form the document keeps: three letters, upper
// case ("usd" gives "USD"), except pence sterling, which keeps its case
// ("GBp") or is written "GBX". Throws ShellError (exit status 1) for
// anything else.
std::string CurrencyCode(const std::string& text, const char* what);

// The transaction types the host knows, in the order --help lists them.
const std::vector<std::string>& TransactionTypes();
// `text` as one of TransactionTypes(), matched without regard to case.
// Throws ShellError (exit status 1) listing the valid types otherwise.
std::string TransactionType(const std::string& text);

// The value of NAME=VALUE for a ticker of `document`: stored properties,
// hidden (`_`) values and memo columns may be set; numeric properties take
// numbers only, date properties ISO dates, "Active" true or false. Throws
// ShellError (exit status 1) for an unknown or computed name or a value of
// the wrong kind.
platform::Variant TickerValue(const host::DocumentImpl& document, const std::string& name,
                              const std::string& text);

// The name of `names` nearest to `typed` by edit distance, or empty when
// none is near enough to be what was meant.
std::string Nearest(std::string_view typed, std::span<const std::string> names);

}  // namespace quovera::app
