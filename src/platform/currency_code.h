// What a currency code names in a table of exchange rates (forex.txt). The
// host's folder totals and the plug-in's conversions both resolve codes
// here, so that a code means the same currency, at the same scale, on both
// sides.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quovera::platform {

struct CurrencyMatch {
  std::string code;  // the code as the table lists it
  double scale = 1;  // worth of one unit of the given code in units of `code`
  friend bool operator==(const CurrencyMatch&, const CurrencyMatch&) = default;
};

// A minor unit that prices are quoted in instead of its currency: London
// quotes in pence (GBp, GBX), Johannesburg in cents (ZAc), Tel Aviv in
// agorot (ILA). Each is a hundredth of its currency.
struct MinorCurrency {
  std::string_view code;
  std::string_view major;
};
inline constexpr MinorCurrency kMinorCurrencies[] = {
    {"GBp", "GBP"}, {"GBX", "GBP"}, {"ZAc", "ZAR"}, {"ILA", "ILS"}};

// The listed code that `code` names, trimmed of white space first, tried in
// this order:
//   1. a listed code equal to it, letter for letter;
//   2. a minor unit of kMinorCurrencies whose currency is listed (found as
//      in 1, then as in 3), at a hundredth of it. Letter case counts only
//      where it tells the unit from its currency: "GBp" is pence but "GBP"
//      and "gbp" are pounds; "gbx" and "zac" are pence and cents;
//   3. a listed code equal to it without regard to ASCII letter case, the
//      first in `listed` order.
// nullopt for an empty code and for a code the table does not name.
std::optional<CurrencyMatch> MatchCurrencyCode(std::string_view code,
                                               std::span<const std::string> listed);

}  // namespace quovera::platform
