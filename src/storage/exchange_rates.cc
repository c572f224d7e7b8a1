#include "storage/exchange_rates.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "kernel/files.h"
#include "platform/currency_code.h"
#include "platform/debug_log.h"
#include "platform/forex_file.h"
#include "platform/number_text.h"
#include "platform/text.h"

namespace quovera::storage {
namespace {

// Codes given to the table (from cells and the host's properties) lose
// blanks and stray line-end characters, but a tab stays: the fields they are
// compared with never hold one, so a code with a tab matches no row.
constexpr std::string_view kCodeBlanks = " \r\n\v\f";

std::string_view Trim(std::string_view text) { return platform::Trim(text, kCodeBlanks); }

// A rate as the conversion reads it: the stored text with its "." turned
// into the user's decimal separator, read with that separator.
std::optional<double> ReadRate(std::string value, char decimal_separator) {
  std::replace(value.begin(), value.end(), '.', decimal_separator);
  return platform::ParseNumber(value, decimal_separator);
}

}  // namespace

void ExchangeRates::Load(const std::string& data_folder) {
  if (open_) return;
  path_ = kernel::ForexPath(data_folder);
  problems_.clear();
  rows_.clear();
  const std::optional<std::string> file = platform::ReadForexFile(path_);
  if (!file) return;

  std::vector<Row> rows;
  for (const platform::ForexLine& line : platform::SplitForexLines(*file)) {
    if (line.IsBlank()) continue;

    auto report = [&](std::string why) {
      problems_.push_back({line.number, std::string(line.text), std::move(why)});
    };
    const std::vector<std::string_view>& fields = line.fields;
    if (fields.size() < 3) {
      report(fields.size() == 1 && line.text.find(',') != std::string_view::npos
                 ? "comma-separated, tabs expected"
                 : "fewer than three tab-separated fields");
      continue;
    }
    if (fields[0].empty()) {
      report("no currency code");
      continue;
    }
    if (std::any_of(fields.begin() + 3, fields.end(),
                    [](std::string_view f) { return !f.empty(); })) {
      report("fields after the third ignored");
    }
    const std::optional<double> value = platform::ParseNumber(fields[2], '.');
    if (!value) {
      report("value is not a number");
    } else if (*value <= 0) {
      report("value is not positive");
    }
    rows.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2])});
  }
  if (rows.empty()) return;
  rows_ = std::move(rows);
  base_ = rows_.front().description;
  codes_.clear();
  if (!base_.empty()) codes_.push_back(base_);
  for (const Row& row : rows_) codes_.push_back(row.currency);
  totals_ = platform::CurrencyRates::Parse(*file);
  open_ = true;
}

void ExchangeRates::Close() {
  open_ = false;
  rows_.clear();
  problems_.clear();
  codes_.clear();
  totals_ = platform::CurrencyRates();
}

std::optional<ExchangeRates::Resolved> ExchangeRates::Resolve(std::string_view code) const {
  if (!open_) return std::nullopt;
  // A tab inside a code is no blank here (see kCodeBlanks): such a code
  // names nothing.
  code = Trim(code);
  if (code.find('\t') != std::string_view::npos) return std::nullopt;
  const std::optional<platform::CurrencyMatch> match = platform::MatchCurrencyCode(code, codes_);
  if (!match) return std::nullopt;
  Resolved resolved;
  resolved.scale = match->scale;
  resolved.base = match->code == base_;
  for (const Row& row : rows_) {
    if (row.currency == match->code) {
      resolved.row = &row;
      break;
    }
  }
  return resolved;
}

bool ExchangeRates::Knows(std::string_view code) const { return Resolve(code).has_value(); }

std::string ExchangeRates::GetExchangeRate(std::string_view code,
                                           std::string_view document_currency) const {
  code = Trim(code);
  document_currency = Trim(document_currency);
  if (code.empty() || code == document_currency) return {};
  const std::optional<Resolved> resolved = Resolve(code);
  if (!resolved) return {};
  const std::optional<Resolved> document = Resolve(document_currency);
  if (document && document->row == resolved->row && document->base == resolved->base &&
      document->scale == resolved->scale) {
    return {};
  }
  if (resolved->scale == 1) return resolved->row ? resolved->row->value : std::string();
  // A minor unit: a part of its currency's worth in the base.
  double rate = 1;
  if (!resolved->base) {
    const std::optional<double> value = platform::ParseNumber(resolved->row->value, '.');
    if (!value) return {};
    rate = *value;
  }
  return platform::FormatShortest(rate * resolved->scale, '.');
}

platform::Variant ExchangeRates::ConvertPrice(double& price, std::string_view from,
                                              std::string_view to, const std::string& data_folder,
                                              char decimal_separator) {
  if (base_.empty()) Load(data_folder);
  from = Trim(from);
  to = Trim(to);
  // Each step may end the conversion; the price then stays as far as it got.
  // The worth of one unit of `code` in the base; nullopt where the
  // conversion has to end.
  auto factor = [&](const Resolved& resolved) -> std::optional<double> {
    if (resolved.base) return resolved.scale;
    const std::optional<double> rate = ReadRate(resolved.row->value, decimal_separator);
    if (!rate) return std::nullopt;
    return *rate * resolved.scale;
  };
  [&] {
    if (const std::optional<Resolved> resolved = Resolve(from)) {
      const std::optional<double> rate = factor(*resolved);
      if (!rate) return;
      price *= *rate;
    }
    if (const std::optional<Resolved> resolved = Resolve(to)) {
      const std::optional<double> rate = factor(*resolved);
      if (!rate || *rate == 0) return;
      price /= *rate;
    }
  }();
  return platform::Variant(platform::RoundHalfEven(price, 2));
}

platform::Variant PortfolioCurrency(const host::TickerPtr& ticker) {
  try {
    if (!ticker) return {};
    host::FolderPtr folder = ticker->ParentFolder();
    if (!folder) return {};
    for (;;) {
      const host::FolderPtr parent = folder->ParentFolder();
      if (!parent) return {};
      if (parent->Name() == host::kRootFolderName) break;
      folder = parent;
    }
    return folder->GetProperty("Currency");
  } catch (const std::exception& e) {
    // The host's objects report their failures by throwing; any of them
    // means the ticker has no portfolio currency.
    platform::LogSwallowed("PortfolioCurrency", e);
    return {};
  }
}

std::string FolderCurrency(const host::FolderPtr& folder) {
  for (host::FolderPtr f = folder; f; f = f->ParentFolder()) {
    std::string currency(Trim(f->GetProperty("Currency").ToText()));
    if (!currency.empty()) return currency;
  }
  return {};
}

std::string TickerCurrency(const host::TickerPtr& ticker) {
  std::string currency(Trim(ticker->GetProperty("Currency").ToText()));
  if (!currency.empty()) return currency;
  return FolderCurrency(ticker->ParentFolder());
}

}  // namespace quovera::storage
