#include "platform/currency_rates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/currency_code.h"
#include "platform/forex_file.h"
#include "platform/text.h"

namespace quovera::platform {
namespace {

std::string_view TrimCode(std::string_view code) { return Trim(code, kWhitespace); }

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

CurrencyRates CurrencyRates::Load(const std::string& path) {
  // A path that cannot be read (a directory) counts as missing.
  const std::optional<std::string> text = ReadForexFile(path);
  return text ? Parse(*text) : CurrencyRates();
}

// The base is the DESCRIPTION of the first line that has one, whether or not
// that line's VALUE is usable: the base row often carries no rate of its own.
// Later lines repeating a currency replace the earlier rate.
CurrencyRates CurrencyRates::Parse(std::string_view text) {
  CurrencyRates rates;
  bool base_seen = false;
  for (const ForexLine& line : SplitForexLines(text)) {
    const std::vector<std::string_view>& fields = line.fields;
    if (fields.size() < 2) continue;
    if (!base_seen) {
      rates.base_ = std::string(fields[1]);
      base_seen = true;
      if (!rates.base_.empty()) {
        rates.codes_.push_back(rates.base_);
        rates.rates_.push_back(1);
      }
    }
    if (fields.size() < 3 || fields[0].empty()) continue;
    const std::optional<double> value = ParsePositiveRate(fields[2]);
    if (!value) continue;
    ++rates.rate_lines_;
    const auto match = MatchCurrencyCode(fields[0], rates.codes_);
    if (match && match->scale == 1) {
      const std::size_t i =
          std::find(rates.codes_.begin(), rates.codes_.end(), match->code) - rates.codes_.begin();
      // The base is worth one unit of itself whatever its line says.
      if (i != 0 || rates.base_.empty()) rates.rates_[i] = *value;
    } else {
      rates.codes_.emplace_back(fields[0]);
      rates.rates_.push_back(*value);
    }
  }
  return rates;
}

std::optional<double> CurrencyRates::Rate(std::string_view currency) const {
  const auto match = MatchCurrencyCode(currency, codes_);
  if (!match) return std::nullopt;
  const std::size_t i = std::find(codes_.begin(), codes_.end(), match->code) - codes_.begin();
  return rates_[i] * match->scale;
}

bool CurrencyRates::SameCurrency(std::string_view a, std::string_view b) const {
  a = TrimCode(a);
  b = TrimCode(b);
  if (a == b) return true;
  const auto match_a = MatchCurrencyCode(a, codes_);
  return match_a && match_a == MatchCurrencyCode(b, codes_);
}

std::vector<std::string> CurrencyRates::UnknownIn(std::string_view from,
                                                  std::string_view to) const {
  std::vector<std::string> unknown;
  if (TrimCode(from).empty() || TrimCode(to).empty() || SameCurrency(from, to)) return unknown;
  for (std::string_view code : {from, to}) {
    if (!Rate(code)) unknown.emplace_back(TrimCode(code));
  }
  return unknown;
}

double CurrencyRates::Convert(double amount, std::string_view from, std::string_view to) const {
  if (TrimCode(from).empty() || TrimCode(to).empty() || SameCurrency(from, to)) return amount;
  const double from_factor = Rate(from).value_or(1.0);
  const double to_factor = Rate(to).value_or(1.0);
  return amount * from_factor / to_factor;
}

}  // namespace quovera::platform
