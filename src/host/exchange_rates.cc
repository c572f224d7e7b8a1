#include "host/exchange_rates.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/forex_file.h"
#include "platform/text.h"

namespace quovera::host {
namespace {

// Currency codes are compared without regard to ASCII case: "usd" is USD.
std::string CurrencyKey(std::string_view code) {
  return platform::AsciiUpper(platform::Trim(code, platform::kWhitespace));
}

// The whole field must be the number ("1.25", "8e-3"); "." is the decimal
// point whatever the locale.
std::optional<double> ParsePositiveRate(std::string_view field) {
  if (field.empty()) return std::nullopt;
  double value = 0;
  const char* last = field.data() + field.size();
  const auto [end, error] = std::from_chars(field.data(), last, value, std::chars_format::general);
  if (error != std::errc() || end != last) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

ExchangeRates ExchangeRates::Load(const std::string& path) {
  // A path that cannot be read (a directory) counts as missing.
  const std::optional<std::string> text = platform::ReadForexFile(path);
  return text ? Parse(*text) : ExchangeRates();
}

// The base is the DESCRIPTION of the first line that has one, whether or not
// that line's VALUE is usable: the base row often carries no rate of its own.
// Later lines repeating a currency replace the earlier rate.
ExchangeRates ExchangeRates::Parse(std::string_view text) {
  ExchangeRates rates;
  bool base_seen = false;
  for (const platform::ForexLine& line : platform::SplitForexLines(text)) {
    const std::vector<std::string_view>& fields = line.fields;
    if (fields.size() < 2) continue;
    if (!base_seen) {
      rates.base_ = std::string(fields[1]);
      base_seen = true;
    }
    if (fields.size() < 3) continue;
    std::string key = CurrencyKey(fields[0]);
    if (key.empty()) continue;
    const std::optional<double> value = ParsePositiveRate(fields[2]);
    if (!value) continue;
    rates.rates_.insert_or_assign(std::move(key), *value);
  }
  return rates;
}

std::optional<double> ExchangeRates::Rate(std::string_view currency) const {
  const std::string key = CurrencyKey(currency);
  if (key.empty()) return std::nullopt;
  if (key == CurrencyKey(base_)) return 1.0;
  const auto found = rates_.find(key);
  if (found == rates_.end()) return std::nullopt;
  return found->second;
}

double ExchangeRates::Convert(double amount, std::string_view from, std::string_view to) const {
  const std::string from_key = CurrencyKey(from);
  const std::string to_key = CurrencyKey(to);
  if (from_key.empty() || to_key.empty() || from_key == to_key) return amount;
  const double from_factor = Rate(from_key).value_or(1.0);
  const double to_factor = Rate(to_key).value_or(1.0);
  return amount * from_factor / to_factor;
}

}  // namespace quovera::host
