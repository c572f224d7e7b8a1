#include "analytics/period_returns.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/date.h"
#include "platform/debug_log.h"
#include "platform/number_text.h"
#include "storage/safe_table_name.h"

namespace quovera::analytics {
namespace {

using platform::AddDays;
using platform::Date;
using platform::DispatchError;
using platform::MakeDate;
using platform::MoveYearsBack;
using platform::RoundHalfEven;
using platform::Variant;
using storage::SafeTableName;

const Variant kEmptyText{std::string()};

// A host value read as a number: nothing, Null and empty text count as 0;
// any other text must be a number.
double NumberOrZero(const Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return 0;
  if (const std::string* text = value.AsString(); text && text->empty()) return 0;
  return value.ToDouble();
}

template <typename T>
const std::shared_ptr<T>& Required(const std::shared_ptr<T>& object) {
  if (!object) throw DispatchError("Object variable or With block variable not set");
  return object;
}

// The records of the ticker's history between two days, both included.
std::vector<std::shared_ptr<host::HistoryRecord>> HistoryWindow(host::Ticker& ticker, Date first,
                                                                Date last) {
  ticker.SetProperty("HistoryStart", platform::DateOnly(first));
  ticker.SetProperty("HistoryEnd", platform::DateOnly(last));
  return ticker.HistoryData();
}

// The close of the first record of the seven days around `moment` moved
// `years` back (the day before to five days after); nullopt without a record
// or with a zero close.
std::optional<double> CloseYearsBefore(host::Ticker& ticker, Date moment, int years) {
  const auto records = HistoryWindow(ticker, MoveYearsBack(AddDays(moment, -1), years),
                                     MoveYearsBack(AddDays(moment, 5), years));
  if (records.empty()) return std::nullopt;
  const double close = Required(records.front())->GetProperty("Close").ToDouble();
  if (close == 0) return std::nullopt;
  return close;
}

// Percent change from `past` to `present`, rounded to two decimals.
double PercentChange(double present, double past, int years = 1) {
  return RoundHalfEven((100 * (present - past) / past) / years, 2);
}

// A year-start price as the hidden values keep it: empty text for none (0),
// which the expression columns over it show as nothing and which reads as 0
// where a refresh asks whether it has to be recomputed.
Variant YearStartValue(double price) {
  return price != 0 ? Variant(price) : Variant(std::string());
}

// The part of a symbol before its first ".", or the whole symbol.
std::string BaseSymbol(const std::string& symbol) { return symbol.substr(0, symbol.find('.')); }

// Holds the busy flag set and gives it back its former value on every way
// out, so that a command that was already holding it keeps it.
class BusyScope {
 public:
  explicit BusyScope(bool& busy) : busy_(busy), before_(busy) { busy_ = true; }
  ~BusyScope() { busy_ = before_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& busy_;
  bool before_;
};

}  // namespace

double YearStartPrice(const kernel::PluginContext& context, int years_back,
                      const host::TickerPtr& ticker) {
  try {
    const int old_year = platform::Year(context.Now()) - years_back;
    const auto records =
        HistoryWindow(*Required(ticker), MakeDate(old_year, 12, 30), MakeDate(old_year + 1, 1, 2));
    if (records.empty()) return 0;
    if (records.size() >= 3) return Required(records[2])->GetProperty("Close").ToDouble();
    // One or two records: the later one, at its close when the year had
    // not turned yet, else at the new year's open.
    // A day of the new year without an open (a history that keeps closes
    // only) starts the year at its close.
    const auto& record = Required(records.back());
    const bool in_old_year = platform::Year(record->GetProperty("Date").ToDate()) == old_year;
    const Variant open = in_old_year ? Variant() : record->GetProperty("Open");
    const bool has_open = !open.IsNull() && !open.IsEmpty();
    return has_open ? open.ToDouble() : record->GetProperty("Close").ToDouble();
  } catch (const std::exception& e) {
    context.ui().ShowMessage(std::string("Error SetLimit : ") + e.what());
    return 0;
  }
}

void RefreshYearStartPrice(const kernel::PluginContext& context, std::string_view column,
                           const host::TickerPtr& ticker) {
  try {
    Required(ticker);
    const bool previous_year = column == "_PBPY";
    const int years_back = previous_year ? 2 : 1;
    const char* const shown = previous_year ? "Price Begin Prev. Year" : "Price Begin Year";
    const Date now = context.Now();

    const auto transactions = ticker->Transactions();
    if (transactions.size() == 1) {
      const auto& only = Required(transactions.front());
      if (platform::Year(only->GetProperty("Date").ToDate()) ==
          platform::Year(now) - years_back + 1) {
        const double price = NumberOrZero(only->GetProperty("Price"));
        if (price != 0) {
          ticker->SetProperty(column, price);
          return;
        }
      }
    }

    const bool turn_of_year = platform::Month(now) == 1 && platform::Day(now) <= 9;
    if (!turn_of_year && NumberOrZero(ticker->GetProperty(shown)) != 0) return;

    const double price = YearStartPrice(context, years_back, ticker);
    ticker->SetProperty(column, YearStartValue(price));
  } catch (const std::exception& e) {
    platform::LogSwallowed("platform::Year", e);
    context.ui().ShowMessage("Updatevalueticker");
  }
}

void RefreshTickerReturns(const kernel::PluginContext& context, const host::TickerPtr& ticker) {
  try {
    Required(ticker);
    // The zero date (never traded) stands for now.
    const Variant last_trade = ticker->GetProperty("Last Trade");
    const bool never = last_trade.IsEmpty() || last_trade.IsNull() ||
                       (last_trade.AsString() && last_trade.AsString()->empty());
    Date moment = never ? Date{0} : last_trade.ToDate();
    if (moment.serial == 0) moment = context.Now();

    const auto one_year = CloseYearsBefore(*ticker, moment, 1);
    ticker->SetProperty("_PY", one_year ? Variant(*one_year) : kEmptyText);

    for (const auto& [years, column] : {std::pair{3, "_3YR"}, std::pair{5, "_5YR"}}) {
      const auto past = CloseYearsBefore(*ticker, moment, years);
      ticker->SetProperty(
          column,
          past ? Variant(PercentChange(NumberOrZero(ticker->GetProperty("Price")), *past, years))
               : kEmptyText);
    }
  } catch (const std::exception& e) {
    platform::LogSwallowed("RefreshTickerReturns", e);
    // Values already written stay.
  }
}

void RefreshFolderReturns(const kernel::PluginContext& context, const host::FolderPtr& folder) {
  try {
    Required(folder);
    std::string name = folder->Name();
    std::erase(name, '&');
    // A detached ticker named like the portfolio's history table reads it.
    const host::TickerPtr history = Required(context.ActiveDocument()->NewTicker());
    history->SetProperty("Symbol", SafeTableName(name));

    const Date now = context.Now();
    const auto last_year = CloseYearsBefore(*history, now, 1);

    const auto total = Required(folder->GetFolderTotal());
    auto total_value = [&total] { return NumberOrZero(total->GetProperty("Total Value")); };
    auto set_price_and_return = [&total, &total_value](const char* price_column,
                                                       const char* return_column, double price,
                                                       bool round_price) {
      if (price == 0) {
        total->SetProperty(price_column, kEmptyText);
        total->SetProperty(return_column, kEmptyText);
        return;
      }
      total->SetProperty(price_column, round_price ? RoundHalfEven(price, 2) : price);
      total->SetProperty(return_column, PercentChange(total_value(), price));
    };

    set_price_and_return("Price Begin Year", "% YTD Ret.", YearStartPrice(context, 1, history),
                         true);
    set_price_and_return("Price Begin Prev. Year", "% Y-1 Ret.",
                         YearStartPrice(context, 2, history), true);
    set_price_and_return("Price Last Year", "% Year Ret.", last_year.value_or(0), false);

    for (const auto& [years, column] :
         {std::pair{3, "% 3 Year Ret."}, std::pair{5, "% 5 Year Ret."}}) {
      const auto past = CloseYearsBefore(*history, now, years);
      total->SetProperty(column,
                         past ? Variant(PercentChange(total_value(), *past, years)) : kEmptyText);
    }
  } catch (const std::exception& e) {
    platform::LogSwallowed("RefreshFolderReturns", e);
    // Columns already written stay.
  }
}

void OnHistoryUpdated(const kernel::PluginContext& context, const host::TickerPtr& ticker,
                      bool& busy, host::TickerPtr& current_ticker) {
  std::optional<BusyScope> holding;
  try {
    const std::string event_symbol = Required(ticker)->GetProperty("Symbol").ToText();
    const auto selection = Required(context.ActiveDocument()->CurrentSelection());
    if (selection->Kind() != 1) return;
    const auto selected_tickers = selection->SelectedTickers();
    if (selected_tickers.size() != 1) return;
    holding.emplace(busy);

    const host::TickerPtr& selected = Required(selected_tickers.front());
    const std::string selected_symbol = selected->GetProperty("Symbol").ToText();
    const bool lacks_year_start = NumberOrZero(ticker->GetProperty("Price Begin Year")) == 0 ||
                                  NumberOrZero(ticker->GetProperty("Price Begin Prev. Year")) == 0;
    if (event_symbol != selected_symbol || lacks_year_start) {
      const bool same_security = BaseSymbol(selected_symbol) == BaseSymbol(event_symbol);
      if (same_security || lacks_year_start) {
        current_ticker = ticker;
        // Prices from the event ticker's history belong to the selected
        // ticker only when both are the same security; an unrelated ticker
        // that lacks them gets its own.
        const host::TickerPtr& target = same_security ? selected : ticker;
        target->SetProperty(
            "_PBY", YearStartValue(RoundHalfEven(YearStartPrice(context, 1, current_ticker), 2)));
        target->SetProperty(
            "_PBPY", YearStartValue(RoundHalfEven(YearStartPrice(context, 2, current_ticker), 2)));
      }
    }

    RefreshTickerReturns(context, ticker);
    selected->UpdateUI();
  } catch (const std::exception& e) {
    context.ui().ShowMessage(std::string("Error History Update : ") + e.what());
  }
}

}  // namespace quovera::analytics
