// The plug-in's exchange rates: forex.txt in the data folder, the table the
// host converts folder totals with, read by the plug-in on its own.
//
// forex.txt has no header row. Each line holds three tab-separated fields,
// CURRENCY, DESCRIPTION and VALUE: VALUE is the worth of one unit of
// CURRENCY in the base currency, written with "." as decimal point, and the
// DESCRIPTION of the first row names the base currency. The rows are kept as
// text and their values read when a conversion uses them, so a row whose
// VALUE is no number stays in the table and fails only where it is used.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/api/host_api.h"
#include "platform/currency_rates.h"
#include "platform/data_files.h"
#include "platform/variant.h"

namespace quovera::storage {

inline constexpr std::string_view kForexFileName = platform::kForexFileName;

class ExchangeRates {
 public:
  struct Row {
    std::string currency;
    std::string description;
    std::string value;
    friend bool operator==(const Row&, const Row&) = default;
  };

  // A line of forex.txt that was skipped or holds a doubtful value; `line`
  // counts from 1, `text` is the line as written (without its line end).
  struct Problem {
    int line = 0;
    std::string text;
    std::string why;
    friend bool operator==(const Problem&, const Problem&) = default;
  };

  // Reads <data_folder>/forex.txt unless the table is already open. Lines
  // may end in "\r\n" or "\n", a UTF-8 byte order mark may open the file and
  // bytes beyond ASCII are kept as they are. Fields are split at tabs and
  // trimmed; a line with fewer than three fields or without a currency code
  // is skipped, fields after the third are ignored. The base currency is the
  // DESCRIPTION of the first row kept. A missing or unreadable file, or one
  // without any row, leaves the table closed and the base currency as it
  // was; problems() then tells why when the file had lines.
  void Load(const std::string& data_folder);

  // Closes the table; the base currency stays. Closing a closed table is
  // fine, so that Close and Load always read the file again.
  void Close();

  bool IsOpen() const { return open_; }
  // The base currency of the last successful load; empty before one.
  const std::string& base() const { return base_; }
  const std::vector<Row>& rows() const { return rows_; }
  // The problems of the last load attempt, in line order.
  const std::vector<Problem>& problems() const { return problems_; }
  // The file the last load attempt read; empty before one.
  std::string path() const { return path_; }

  // Codes are resolved by platform::MatchCurrencyCode against the rows'
  // codes and the base currency: exactly as listed first, a minor unit
  // (GBp, GBX, ZAc, ILA) at a hundredth of its currency, then without
  // regard to letter case; a code resolves to the first row listing it.

  // The rate of `code` as text. Empty when `code` is empty, names the same
  // currency as `document_currency` (the currency of the document's top
  // folder, which needs no rate), names no row or when the table is closed.
  // A code naming a row at full scale answers that row's VALUE as written; a
  // minor unit answers its worth in the base, "." as decimal point (GBp of
  // a row GBP 1.2 is "0.012"), empty when that row's VALUE is no number.
  std::string GetExchangeRate(std::string_view code, std::string_view document_currency) const;

  // Converts `price` from currency `from` to currency `to` through the base
  // currency and answers it rounded to two places (half to even); `price`
  // keeps the unrounded result. Empty codes and the base currency apply no
  // factor (a minor unit of the base its hundredth), nor does a currency
  // without a row. Before the first successful load every call tries to
  // load from `data_folder`. A VALUE is read with `decimal_separator` after
  // its "." became that separator; a VALUE that is no number, or a zero
  // divisor, ends the conversion with what it has so far.
  platform::Variant ConvertPrice(double& price, std::string_view from, std::string_view to,
                                 const std::string& data_folder, char decimal_separator);

  // Whether `code` names a currency of the table (the base included).
  bool Knows(std::string_view code) const;

  // The rates as folder totals use them, read from the same file: the host
  // sums its totals with these, so the plug-in's shares of a folder and the
  // folder values it writes into history use them too. Empty while the
  // table is closed.
  const platform::CurrencyRates& totals() const { return totals_; }

 private:
  // A code resolved against the table: the row it names (nullptr for the
  // base without a row of its own) and the part of that currency one unit
  // of the code is worth.
  struct Resolved {
    const Row* row = nullptr;
    bool base = false;
    double scale = 1;
  };
  std::optional<Resolved> Resolve(std::string_view code) const;

  bool open_ = false;
  std::string base_;
  std::string path_;
  std::vector<Row> rows_;
  std::vector<Problem> problems_;
  // The base, then the rows' codes in file order, as codes are resolved.
  std::vector<std::string> codes_;
  platform::CurrencyRates totals_;
};

// The currency of the portfolio holding `ticker`: the "Currency" of its
// ancestor folder directly below "Entire Portfolio". Empty for a ticker in
// no folder or directly in the top folder.
platform::Variant PortfolioCurrency(const host::TickerPtr& ticker);

// The currency a folder's total is in: its own "Currency", else that of the
// nearest folder above it that has one; the top folder answers the
// document's. Empty when none has one.
std::string FolderCurrency(const host::FolderPtr& folder);

// The currency of a ticker's own figures ("Price", "Total Value"): its
// "Currency", else its folder's.
std::string TickerCurrency(const host::TickerPtr& ticker);

}  // namespace quovera::storage
