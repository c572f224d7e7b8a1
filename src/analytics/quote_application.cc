#include "analytics/quote_application.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kernel/files.h"
#include "platform/date.h"
#include "platform/debug_log.h"
#include "platform/text.h"
#include "storage/history_writer.h"

namespace quovera::analytics {
namespace {

using platform::Date;
using platform::Variant;

using platform::EqualsIgnoringAsciiCase;
using platform::kSpaces;
using platform::Trim;

// The text of a value, "" for Empty and Null.
std::string TextOf(const Variant& value) {
  return value.IsEmpty() || value.IsNull() ? std::string() : value.ToText();
}

bool IsMissing(const Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return true;
  const std::string* text = value.AsString();
  return text != nullptr && text->empty();
}

// The day of a host date; nullopt when the host has none or it is no date.
std::optional<Date> HostDay(const Variant& value) {
  if (IsMissing(value)) return std::nullopt;
  try {
    return platform::DateOnly(value.ToDate());
  } catch (const platform::DispatchError&) {
    return std::nullopt;
  }
}

// A host number that may be missing: missing reads as 0, text that is no
// number throws.
double HostNumber(const Variant& value) { return IsMissing(value) ? 0.0 : value.ToDouble(); }

// Whether the stored (non-Null) price equals the host's.
bool SamePrice(const Variant& stored, const Variant& host_price) {
  if (IsMissing(host_price)) return false;
  try {
    return host_price.ToDouble() == stored.ToDouble();
  } catch (const platform::DispatchError&) {
    return false;
  }
}

class QuoteApplier {
 public:
  QuoteApplier(const kernel::PluginContext& context, storage::Stores& stores,
               const host::TickerPtr& ticker, storage::Recordset& tickers)
      : context_(context),
        stores_(stores),
        ticker_(*ticker),
        ticker_ptr_(ticker),
        tickers_(tickers) {}

  // Whether the page being applied gives its own previous close: then the
  // day roll-over keeps it rather than the host's last price.
  void SetPageGivesPrevClose(bool gives) { page_prev_close_ = gives; }

  void Apply(std::string_view value_type) {
    if (EqualsIgnoringAsciiCase(value_type, "Last Trade")) {
      ApplyLastTrade();
    } else if (EqualsIgnoringAsciiCase(value_type, "Prev Close")) {
      ticker_.SetProperty("Prev. Close", tickers_.Field("Prev Close"));
    } else if (EqualsIgnoringAsciiCase(value_type, "Price")) {
      ApplyPrice();
    } else {
      ApplyOther(std::string(value_type));
    }
  }

 private:
  void ApplyLastTrade() {
    const Variant stored = tickers_.Field("Last Trade");
    if (stored.IsNull()) return;  // the page gave none: the host's stays
    last_trade_seen_ = true;
    const Date stored_day = platform::DateOnly(stored.ToDate());
    const std::optional<Date> host_day = HostDay(ticker_.GetProperty("Last Trade"));
    ticker_.SetProperty("Last Trade", stored);
    if (host_day == stored_day) return;
    const Variant price = tickers_.Field("Price");
    if (price.IsNull() || SamePrice(price, ticker_.GetProperty("Price"))) return;
    SetPrice(true);
    WriteHistoryDay();
  }

  void ApplyPrice() {
    const Variant price = tickers_.Field("Price");
    if (!price.IsNull() && !SamePrice(price, ticker_.GetProperty("Price"))) {
      const Variant stored_last_trade = tickers_.Field("Last Trade");
      const Date day = stored_last_trade.IsNull() ? platform::DateOnly(context_.Now())
                                                  : platform::DateOnly(stored_last_trade.ToDate());
      SetPrice(HostDay(ticker_.GetProperty("Last Trade")) != day);
    }
    WriteHistoryDay();
  }

  // Sets the host's price from the stored one, first making the host's old
  // price the previous close on a new day, and derives the change.
  void SetPrice(bool new_day) {
    const Variant page_prev_close = tickers_.Field("Prev Close");
    if (page_prev_close_ && !page_prev_close.IsNull()) {
      ticker_.SetProperty("Prev. Close", page_prev_close);
    } else if (new_day) {
      ticker_.SetProperty("Prev. Close", ticker_.GetProperty("Price"));
    }
    const Variant stored = tickers_.Field("Price");
    const Variant page_currency = tickers_.Field("WebCur");
    const std::string host_currency(Trim(TextOf(ticker_.GetProperty("Currency")), kSpaces));
    // A page without a currency quotes in the ticker's.
    if (!page_currency.IsNull() && Trim(page_currency.ToText(), kSpaces) != host_currency) {
      double price = stored.ToDouble();
      ticker_.SetProperty(
          "Price",
          stores_.rates.ConvertPrice(price, Trim(page_currency.ToText(), kSpaces), host_currency,
                                     kernel::GetDataFolder(context_), context_.decimal_separator));
    } else {
      ticker_.SetProperty("Price", stored);
    }
    const double previous_close = HostNumber(ticker_.GetProperty("Prev. Close"));
    if (previous_close != 0) {
      ticker_.SetProperty("Change", HostNumber(ticker_.GetProperty("Price")) - previous_close);
      ticker_.SetProperty("% Change",
                          HostNumber(ticker_.GetProperty("Change")) * 100 / previous_close);
    }
  }

  void WriteHistoryDay() {
    const storage::DayValues day_values = {tickers_.Field("Open"), tickers_.Field("High"),
                                           tickers_.Field("Low"), tickers_.Field("Price"),
                                           tickers_.Field("Volume")};
    const Variant stored_last_trade = tickers_.Field("Last Trade");
    // This row's "Last Trade" may be Null when an earlier page gave one.
    const Date day = last_trade_seen_ && !stored_last_trade.IsNull() ? stored_last_trade.ToDate()
                                                                     : context_.Now();
    storage::SaveHistoryDay(context_, stores_.history, TextOf(ticker_.GetProperty("Symbol")),
                            day_values, false, day, ticker_ptr_);
  }

  // Any other value goes to the host property of its name, or to the hidden
  // one when the host has no such property; failures are ignored.
  void ApplyOther(const std::string& name) {
    Variant stored;
    try {
      stored = tickers_.Field(name);
    } catch (const std::exception& e) {
      platform::LogSwallowed("ApplyOther", e);
      return;  // no column of that name
    }
    try {
      ticker_.SetProperty(name, stored);
    } catch (const std::exception& e) {
      platform::LogSwallowed("ApplyOther", e);
    }
    try {
      const Variant back = ticker_.GetProperty(name);
      if (back.IsEmpty() || (back.AsString() != nullptr && back.AsString()->empty())) {
        ticker_.SetProperty("_" + name, stored);
      }
    } catch (const std::exception& e) {
      platform::LogSwallowed("ApplyOther", e);
    }
  }

  const kernel::PluginContext& context_;
  storage::Stores& stores_;
  host::Ticker& ticker_;
  const host::TickerPtr& ticker_ptr_;
  storage::Recordset& tickers_;
  bool last_trade_seen_ = false;
  bool page_prev_close_ = false;
};

}  // namespace

void ApplyQuotes(const kernel::PluginContext& context, storage::Stores& stores,
                 const host::TickerPtr& ticker, storage::Recordset& tickers,
                 storage::Recordset& values) {
  try {
    if (!ticker) throw std::invalid_argument("no ticker");
    const std::string symbol(Trim(TextOf(ticker->GetProperty("Symbol")), kSpaces));
    QuoteApplier applier(context, stores, ticker, tickers);
    tickers.Seek({Variant(symbol)});
    for (; !tickers.IsEOF() && EqualsIgnoringAsciiCase(TextOf(tickers.Field("ticker")), symbol);
         tickers.MoveNext()) {
      const std::string page_symbol = TextOf(tickers.Field("ticker"));
      const std::string page = TextOf(tickers.Field("downloadsite"));
      const auto on_this_page = [&] {
        return !values.IsEOF() &&
               EqualsIgnoringAsciiCase(TextOf(values.Field("ticker")), page_symbol) &&
               EqualsIgnoringAsciiCase(TextOf(values.Field("downloadsite")), page);
      };
      bool gives_prev_close = false;
      for (values.Seek({Variant(symbol), Variant(page)}); on_this_page(); values.MoveNext()) {
        if (EqualsIgnoringAsciiCase(Trim(TextOf(values.Field("value")), kSpaces), "Prev Close"))
          gives_prev_close = true;
      }
      applier.SetPageGivesPrevClose(gives_prev_close);
      values.Seek({Variant(symbol), Variant(page)});
      for (; !values.IsEOF() &&
             EqualsIgnoringAsciiCase(TextOf(values.Field("ticker")), page_symbol) &&
             EqualsIgnoringAsciiCase(TextOf(values.Field("downloadsite")), page);
           values.MoveNext()) {
        applier.Apply(Trim(TextOf(values.Field("value")), kSpaces));
      }
    }
    ticker->SetProperty("Last Update", context.Now());
    ticker->UpdateUI();
  } catch (const std::exception& e) {
    platform::LogSwallowed("ApplyQuotes", e);
    context.ui().ShowMessage(kUpdateTickerError);
  }
}

}  // namespace quovera::analytics
