#include "analytics/costs.h"

#include "platform/debug_log.h"
#include "platform/number_text.h"

namespace quovera::analytics {
namespace {

using platform::RoundHalfEven;
using platform::Variant;

// "Total Cost" over the cost in the portfolio's currency, or empty text
// where that says nothing (no cost, or a rate of exactly 1).
Variant EffectiveRate(const host::TickerPtr& ticker, double cost) {
  if (cost == 0) return std::string();
  const double rate = RoundHalfEven(ticker->GetProperty("Total Cost").ToDouble() / cost, 2);
  return rate != 1 ? Variant(rate) : Variant(std::string());
}

// An average that cannot be had (no column yet, nothing held) leaves the
// old one.
template <typename F>
void TrySetAverage(const host::TickerPtr& ticker, F&& compute) {
  try {
    ticker->SetProperty("_ACIC", RoundHalfEven(compute(), 2));
  } catch (const std::exception& e) {
    platform::LogSwallowed("TrySetAverage", e);
  }
}

// Names the currency _TCC is in where it is not the ticker's own (empty:
// the ticker's). An empty name is written only over one that was set, so
// that tickers never in that case carry no such value.
void SetCostCurrency(const host::TickerPtr& ticker, const std::string& currency) {
  const std::string name = "_TCC" + std::string(host::kFigureCurrencySuffix);
  if (currency.empty() && ticker->GetProperty(name).ToText().empty()) return;
  ticker->SetProperty(name, currency);
}

}  // namespace

void UpdateCostColumns(const kernel::PluginContext& context, const storage::ExchangeRates& rates,
                       HoldingsCost& holdings, const host::TickerPtr& ticker,
                       std::string_view cost_currency) {
  try {
    std::string portfolio(cost_currency);
    if (portfolio.empty()) {
      const Variant currency = storage::PortfolioCurrency(ticker);
      if (!currency.IsEmpty() && !currency.IsNull()) portfolio = currency.ToText();
    }
    const std::string currency = ticker->GetProperty("Currency").ToText();
    const std::string document_currency =
        context.ActiveDocument()->TopFolder()->GetProperty("Currency").ToText();
    ticker->SetProperty("_CC", rates.GetExchangeRate(currency, document_currency));

    const double shares = ticker->GetProperty("Shares").ToDouble();
    if (!currency.empty() && portfolio.empty()) {
      const double cost = holdings.Replay(ticker, context.Now());
      ticker->SetProperty("_ER", EffectiveRate(ticker, cost));
      ticker->SetProperty("_TCC", RoundHalfEven(cost, 2));
      // The replay sums the transactions' totals, which are in the
      // portfolio's currency: without one of its own, the document's. The
      // host's folder totals convert the cost from there, not from the
      // ticker's currency.
      SetCostCurrency(ticker, document_currency);
      if (shares != 0) {
        TrySetAverage(ticker,
                      [&] { return ticker->GetProperty("Total Investment").ToDouble() / shares; });
      }
    } else if (!currency.empty() && currency != portfolio) {
      const double cost = holdings.Replay(ticker, context.Now());
      ticker->SetProperty("_ER", EffectiveRate(ticker, cost));
      if (shares != 0) TrySetAverage(ticker, [&] { return cost / shares; });
      ticker->SetProperty("_TCC", ticker->GetProperty("Total Cost"));
      SetCostCurrency(ticker, "");
    } else {
      // The cost first: the average is taken over the cost just written, not
      // the one of the previous refresh.
      ticker->SetProperty("_TCC", ticker->GetProperty("Total Cost"));
      SetCostCurrency(ticker, "");
      if (shares != 0) {
        TrySetAverage(ticker,
                      [&] { return ticker->GetProperty("Total Investment").ToDouble() / shares; });
      }
    }
  } catch (const std::exception& e) {
    platform::LogSwallowed("UpdateCostColumns", e);
    context.ui().ShowMessage("Error UpdateColumn");
  }
}

}  // namespace quovera::analytics
