#include "host/exchange_rates.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <ios>
#include <iterator>
#include <system_error>
#include <vector>

namespace quovera::host {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Fields are separated by tabs, so a tab never reaches the trimming.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Currency codes are compared without regard to ASCII case: "usd" is USD.
std::string CurrencyKey(std::string_view code) {
  std::string key(Trim(code));
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(Trim(line.substr(0, tab)));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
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
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // A path that opens but cannot be read (a directory) counts as missing;
    // the standard library reports that read error by throwing.
    return {};
  }
  return Parse(text);
}

// The base is the DESCRIPTION of the first line that has one, whether or not
// that line's VALUE is usable: the base row often carries no rate of its own.
// Later lines repeating a currency replace the earlier rate.
ExchangeRates ExchangeRates::Parse(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  ExchangeRates rates;
  bool base_seen = false;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);

    const std::vector<std::string_view> fields = SplitFields(line);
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
