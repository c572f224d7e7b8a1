// The exchange rates folder totals are converted with: forex.txt in the
// data folder, tab-delimited CURRENCY, DESCRIPTION, VALUE without a header
// row; VALUE is the worth of one unit of CURRENCY in the base currency,
// which the first row's DESCRIPTION names. The host sums its folder totals
// with them and the plug-in its shares of a folder and the folder values it
// writes into history, so that both count an amount alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quovera::platform {

class CurrencyRates {
 public:
  // Reads `path`; a missing file gives an empty table (no conversion). Lines
  // that are not three fields with a positive number are skipped. A line
  // whose code names a currency already listed (MatchCurrencyCode,
  // at full scale) replaces that currency's rate.
  static CurrencyRates Load(const std::string& path);
  static CurrencyRates Parse(std::string_view text);

  const std::string& base() const { return base_; }
  bool empty() const { return rate_lines_ == 0; }

  // Worth of one unit of `currency` in the base currency, the code resolved
  // by MatchCurrencyCode: 1 for the base itself, 0.01 for pence
  // (GBp) in a table based on pounds, nullopt for an unknown currency.
  std::optional<double> Rate(std::string_view currency) const;

  // Whether Convert(from, to) has to pass over a currency it does not know:
  // the two codes name different currencies and at least one of them is
  // unknown. Answers the codes that are unknown, trimmed, `from` first.
  std::vector<std::string> UnknownIn(std::string_view from, std::string_view to) const;

  // `amount` in `from` expressed in `to`. Empty or unknown currencies
  // apply no factor, as do two codes naming the same currency.
  double Convert(double amount, std::string_view from, std::string_view to) const;

 private:
  bool SameCurrency(std::string_view a, std::string_view b) const;

  std::string base_;
  // The codes as first written, the base first, and the rate of each.
  std::vector<std::string> codes_;
  std::vector<double> rates_;
  int rate_lines_ = 0;
};

}  // namespace quovera::platform
