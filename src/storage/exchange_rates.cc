#include "storage/exchange_rates.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "kernel/files.h"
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
  open_ = true;
}

void ExchangeRates::Close() {
  open_ = false;
  rows_.clear();
  problems_.clear();
}

const ExchangeRates::Row* ExchangeRates::Find(std::string_view code) const {
  if (!open_) return nullptr;
  code = Trim(code);
  for (const Row& row : rows_) {
    if (row.currency == code) return &row;
  }
  return nullptr;
}

std::string ExchangeRates::GetExchangeRate(std::string_view code,
                                           std::string_view document_currency) const {
  code = Trim(code);
  if (code.empty() || code == Trim(document_currency)) return {};
  const Row* row = Find(code);
  return row ? row->value : std::string();
}

platform::Variant ExchangeRates::ConvertPrice(double& price, std::string_view from,
                                              std::string_view to, const std::string& data_folder,
                                              char decimal_separator) {
  if (base_.empty()) Load(data_folder);
  from = Trim(from);
  to = Trim(to);
  // Each step may end the conversion; the price then stays as far as it got.
  [&] {
    if (!from.empty() && from != base_) {
      if (const Row* row = Find(from)) {
        const std::optional<double> rate = ReadRate(row->value, decimal_separator);
        if (!rate) return;
        price *= *rate;
      }
    }
    if (!to.empty() && to != base_) {
      if (const Row* row = Find(to)) {
        const std::optional<double> rate = ReadRate(row->value, decimal_separator);
        if (!rate || *rate == 0) return;
        price /= *rate;
      }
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

}  // namespace quovera::storage
