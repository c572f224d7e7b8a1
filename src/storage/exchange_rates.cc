#include "storage/exchange_rates.h"
#include "platform/debug_log.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/number_text.h"

namespace quovera::storage {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Fields come split at tabs, so only blanks and stray line-end characters
// are left to trim.
bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> SplitAtTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(Trim(line.substr(0, tab)));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// The whole file, or nullopt when it is missing or cannot be read (a
// directory, no permission).
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// A rate as the conversion reads it: the stored text with its "." turned
// into the user's decimal separator, read with that separator.
std::optional<double> ReadRate(std::string value, char decimal_separator) {
  std::replace(value.begin(), value.end(), '.', decimal_separator);
  return platform::ParseNumber(value, decimal_separator);
}

}  // namespace

void ExchangeRates::Load(const std::string& data_folder) {
  if (open_) return;
  path_ = (std::filesystem::path(data_folder) / kForexFileName).string();
  problems_.clear();
  rows_.clear();
  const std::optional<std::string> file = ReadWholeFile(path_);
  if (!file) return;

  std::string_view text = *file;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<Row> rows;
  int line_number = 0;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    ++line_number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (Trim(line).empty()) continue;

    auto report = [&](std::string why) {
      problems_.push_back({line_number, std::string(line), std::move(why)});
    };
    const std::vector<std::string_view> fields = SplitAtTabs(line);
    if (fields.size() < 3) {
      report(fields.size() == 1 && line.find(',') != std::string_view::npos
                 ? "comma-separated, tabs expected"
                 : "fewer than three tab-separated fields");
      continue;
    }
    if (fields[0].empty()) {
      report("no currency code");
      continue;
    }
    if (std::any_of(fields.begin() + 3, fields.end(), [](std::string_view f) { return !f.empty(); })) {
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
