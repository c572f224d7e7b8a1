/*
 * Sums a holdings cost while the host replays one ticker's transactions. Replay clears the total
 * and hands the sink to the host, whose callbacks land in Add and Subtract. Replay then returns
 * what they summed.
 */
#include "analytics/holdings_cost.h"

#include "platform/text.h"

namespace quovera::analytics {

double HoldingsCost::Replay(const host::TickerPtr& ticker, platform::Date until) {
  // The reset lets one object serve ticker after ticker without carrying over an earlier cost.
  cost_ = 0;
  ticker->ApplyTransactionsToCurrentHoldingsUntil(until, sink_.lock());
  return cost_;
}

void HoldingsCost::Add(const platform::Variant& transaction) {
  auto t = transaction.As<host::Transaction>();
  if (!t) throw platform::DispatchError("Object required");
  // The type is compared in upper case, so any casing of "Return of Capital" adds its Price
  // instead of its Total.
  if (platform::AsciiUpper(t->GetProperty("Type").ToText()) == "RETURN OF CAPITAL") {
    cost_ += t->GetProperty("Price").ToDouble();
  } else {
    cost_ += t->GetProperty("Total").ToDouble();
  }
}

void HoldingsCost::Subtract(const platform::Variant& lot, const platform::Variant& shares) {
  auto l = lot.As<host::Lot>();
  if (!l) throw platform::DispatchError("Object required");
  // Example: selling 10 shares of a lot priced 25 lowers the cost by 250.
  cost_ -= l->GetProperty("Price").ToDouble() * shares.ToDouble();
}

}  // namespace quovera::analytics
