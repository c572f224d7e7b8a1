// The exchange rates the host converts folder totals with: forex.txt in the
// data folder, tab-delimited CURRENCY, DESCRIPTION, VALUE without a header
// row; VALUE is the worth of one unit of CURRENCY in the base currency,
// which the first row's DESCRIPTION names.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quovera::host {

class ExchangeRates {
 public:
  // Reads `path`; a missing file gives an empty table (no conversion). Lines
  // that are not three fields with a positive number are skipped.
  static ExchangeRates Load(const std::string& path);
  static ExchangeRates Parse(std::string_view text);

  const std::string& base() const { return base_; }
  bool empty() const { return rates_.empty(); }

  // Worth of one unit of `currency` in the base currency; 1 for the base
  // itself, nullopt for an unknown currency.
  std::optional<double> Rate(std::string_view currency) const;

  // `amount` in `from` expressed in `to`. Empty or unknown currencies
  // apply no factor, as does from == to.
  double Convert(double amount, std::string_view from, std::string_view to) const;

 private:
  std::string base_;
  std::map<std::string, double, std::less<>> rates_;
};

}  // namespace quovera::host
