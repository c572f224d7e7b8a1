#include "analytics/refresh.h"

#include <algorithm>

#include "analytics/costs.h"
#include "analytics/period_returns.h"
#include "analytics/quote_application.h"
#include "platform/debug_log.h"
#include "platform/number_text.h"
#include "platform/text.h"
#include "storage/history_writer.h"
#include "storage/safe_table_name.h"

namespace quovera::analytics {
namespace {

using platform::RoundHalfEven;
using platform::Variant;

template <typename F>
void IgnoringErrors(std::string_view step, F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    platform::LogSwallowed(step, e);
  }
}

bool IsActive(const host::FolderPtr& folder) {
  const Variant active = folder->GetProperty("Active");
  return active.type() == platform::VariantType::kBoolean && active.ToBool();
}

// Mode 0 for one ticker: its day into both history stores when the user
// marked it "Save".
void SaveTickerDay(const kernel::PluginContext& context, RefreshState& state,
                   const host::TickerPtr& ticker) {
  IgnoringErrors("SaveTickerDay", [&] {
    const std::string save = ticker->GetProperty("Save").ToText();
    if (platform::AsciiUpper(platform::Trim(save, platform::kBlanks)) != "SAVE") return;
    const std::string symbol = ticker->GetProperty("Symbol").ToText();
    const storage::DayValues values = {ticker->GetProperty("Open"), ticker->GetProperty("High"),
                                       ticker->GetProperty("Low"), ticker->GetProperty("Price"),
                                       ticker->GetProperty("Volume")};
    // A ticker never traded has no day of its own: its values are today's,
    // not those of the zero date.
    platform::Date last_trade = ticker->GetProperty("Last Trade").ToDate();
    if (last_trade.serial == 0) last_trade = context.Now();
    // The history database gets the symbol itself and forms the table the
    // host reads the ticker's history from ("&" dropped, then made safe);
    // made safe first, an "&" would become "_" and the day would land in a
    // table nobody reads. The local table keeps the "&" as "_".
    storage::SaveHistoryDay(context, state.stores.history, symbol, values, false, last_trade,
                            ticker);
    storage::SaveLocalHistoryDay(context, state.database, storage::SafeTableName(symbol), values,
                                 last_trade);
  });
}

void TickerFigures(const kernel::PluginContext& context, RefreshState& state,
                   const host::TickerPtr& ticker, std::string_view cost_currency,
                   std::optional<double> folder_total) {
  state.current_ticker = ticker;
  analytics::RefreshYearStartPrice(context, "_PBY", ticker);
  analytics::RefreshYearStartPrice(context, "_PBPY", ticker);
  analytics::RefreshTickerReturns(context, ticker);
  SetSharePercent(state.stores.rates, ticker, folder_total);
  UpdateCostColumns(context, state.stores.rates, state.holdings, ticker, cost_currency);
  ticker->UpdateUI();
}

// `amount` of `from`'s currency in `into`'s, converted as the host converts
// the figures it sums into a folder's total.
double InFolderCurrency(const RefreshState& state, double amount, const std::string& from,
                        const host::FolderPtr& into) {
  return state.stores.rates.totals().Convert(amount, from, storage::FolderCurrency(into));
}

void SaveFolderDay(const kernel::PluginContext& context, RefreshState& state,
                   const std::string& name, double total) {
  storage::SaveHistoryDay(context, state.stores.history, name,
                          {Variant(0.0), Variant(0.0), Variant(0.0), Variant(total), Variant(0.0)},
                          true, context.Now(), nullptr);
}

// A folder's "Total Value", nullopt when the host cannot give it (the
// routines that need it then ask again and ignore the failure).
std::optional<double> FolderValue(const host::FolderPtr& folder) {
  try {
    return folder->GetFolderTotal()->GetProperty("Total Value").ToDouble();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Mode 3 for a sub-folder: its percentages of gain and of its parent, and
// its period returns. `parent_value`, the parent's "Total Value" when the
// walk knows it, spares adding up the parent once per sub-folder.
void FolderFigures(const kernel::PluginContext& context, RefreshState& state,
                   const host::FolderPtr& folder, std::optional<double> parent_value_known) {
  IgnoringErrors("FolderFigures", [&] {
    auto total = folder->GetFolderTotal();
    const double investment = total->GetProperty("Total Investment").ToDouble();
    if (investment != 0) {
      total->SetProperty(
          "% Tot Gain",
          RoundHalfEven(100 * total->GetProperty("Total Gain").ToDouble() / investment, 2));
    }
    // Each total is in its folder's currency: the share compares them in
    // the parent's.
    const host::FolderPtr parent = folder->ParentFolder();
    const double parent_value =
        parent_value_known ? *parent_value_known
                           : parent->GetFolderTotal()->GetProperty("Total Value").ToDouble();
    if (parent_value != 0) {
      const double value = InFolderCurrency(state, total->GetProperty("Total Value").ToDouble(),
                                            storage::FolderCurrency(folder), parent);
      total->SetProperty("% Portfolio", RoundHalfEven(100 * value / parent_value, 2));
    }
    analytics::RefreshFolderReturns(context, folder);
    total->UpdateUI();
  });
}

// Mode 3 for a portfolio itself.
void PortfolioFigures(const kernel::PluginContext& context, RefreshState& state,
                      const host::FolderPtr& portfolio) {
  IgnoringErrors("PortfolioFigures", [&] {
    auto total = portfolio->GetFolderTotal();
    total->SetProperty("% Portfolio", 100);
    const double investment = total->GetProperty("Total Investment").ToDouble();
    if (investment != 0) {
      total->SetProperty(
          "% Tot Gain",
          RoundHalfEven(100 * total->GetProperty("Total Gain").ToDouble() / investment, 2));
    }
    analytics::RefreshFolderReturns(context, portfolio);
    total->UpdateUI();
  });
}

// The tickers of a folder in modes 0 to 2; answers the sum of their total
// values in mode 0, in the folder's currency.
double RefreshTickers(const kernel::PluginContext& context, RefreshState& state, RefreshMode mode,
                      const host::FolderPtr& folder, std::string_view cost_currency,
                      bool ticker_figures_ignore_errors) {
  double sum = 0;
  std::optional<double> folder_total;
  if (mode == RefreshMode::kTickerFigures) folder_total = FolderValue(folder);
  for (const host::TickerPtr& ticker : folder->Tickers()) {
    switch (mode) {
      case RefreshMode::kApplyQuotes:
        state.current_ticker = ticker;
        if (!state.tickers || !state.values)
          throw platform::DispatchError("The quote store is not open");
        ApplyQuotes(context, state.stores, ticker, *state.tickers, *state.values);
        break;
      case RefreshMode::kSaveDay:
        sum += InFolderCurrency(state, ticker->GetProperty("Total Value").ToDouble(),
                                storage::TickerCurrency(ticker), folder);
        SaveTickerDay(context, state, ticker);
        break;
      case RefreshMode::kTickerFigures:
        if (ticker_figures_ignore_errors) {
          IgnoringErrors("TickerFigures", [&] {
            TickerFigures(context, state, ticker, cost_currency, folder_total);
          });
        } else {
          TickerFigures(context, state, ticker, cost_currency, folder_total);
        }
        break;
      case RefreshMode::kFolderFigures:
        break;
    }
  }
  return sum;
}

}  // namespace

void SetSharePercent(const storage::ExchangeRates& rates, const host::TickerPtr& ticker,
                     std::optional<double> folder_total) {
  IgnoringErrors("SetSharePercent", [&] {
    auto folder = ticker->ParentFolder();
    if (!folder) return;
    const double total = folder_total
                             ? *folder_total
                             : folder->GetFolderTotal()->GetProperty("Total Value").ToDouble();
    if (total == 0) return;  // a share of nothing: the old value stays
    const double value =
        rates.totals().Convert(ticker->GetProperty("Total Value").ToDouble(),
                               storage::TickerCurrency(ticker), storage::FolderCurrency(folder));
    ticker->SetProperty("_PP", RoundHalfEven(100 * value / total, 2));
  });
}

double RefreshFolder(const kernel::PluginContext& context, RefreshState& state, RefreshMode mode,
                     const host::FolderPtr& folder, std::string_view cost_currency) {
  if (!IsActive(folder)) return 0;
  double tickers_sum = 0, folders_sum = 0;
  try {
    if (mode != RefreshMode::kFolderFigures) {
      tickers_sum = RefreshTickers(context, state, mode, folder, cost_currency, true);
    }
    folder->UpdateUI();
    std::optional<double> value;
    if (mode == RefreshMode::kFolderFigures) value = FolderValue(folder);
    for (const host::FolderPtr& sub : folder->Folders()) {
      if (!IsActive(sub)) continue;
      const double total = RefreshFolder(context, state, mode, sub, cost_currency);
      if (mode == RefreshMode::kSaveDay) SaveFolderDay(context, state, sub->Name(), total);
      if (mode == RefreshMode::kFolderFigures) FolderFigures(context, state, sub, value);
      if (mode == RefreshMode::kSaveDay) {
        folders_sum += InFolderCurrency(state, total, storage::FolderCurrency(sub), folder);
      }
    }
  } catch (const std::exception& e) {
    platform::LogSwallowed("RefreshFolder", e);
    context.ui().ShowMessage("lookTickers1");
  }
  return mode == RefreshMode::kSaveDay ? tickers_sum + folders_sum : 0;
}

void RefreshPortfolios(const kernel::PluginContext& context, RefreshState& state, RefreshMode mode,
                       std::string_view cost_currency) {
  try {
    for (const host::FolderPtr& portfolio : context.ActiveDocument()->Folders()) {
      if (!IsActive(portfolio)) continue;
      double sum = 0;
      if (mode != RefreshMode::kFolderFigures) {
        sum = RefreshTickers(context, state, mode, portfolio, cost_currency, false);
      }
      std::optional<double> value;
      if (mode == RefreshMode::kFolderFigures) value = FolderValue(portfolio);
      for (const host::FolderPtr& folder : portfolio->Folders()) {
        if (!IsActive(folder)) continue;
        const double total = RefreshFolder(context, state, mode, folder, cost_currency);
        if (mode == RefreshMode::kSaveDay) {
          SaveFolderDay(context, state, folder->Name(), total);
          sum += InFolderCurrency(state, total, storage::FolderCurrency(folder), portfolio);
        }
        if (mode == RefreshMode::kFolderFigures) FolderFigures(context, state, folder, value);
      }
      if (mode == RefreshMode::kSaveDay) SaveFolderDay(context, state, portfolio->Name(), sum);
      if (mode == RefreshMode::kFolderFigures) PortfolioFigures(context, state, portfolio);
    }
  } catch (const std::exception& e) {
    platform::LogSwallowed("RefreshPortfolios", e);
    context.ui().ShowMessage("lookTickers");
  }
}

}  // namespace quovera::analytics
