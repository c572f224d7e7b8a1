/*
 * Rebuilds a ticker's current holdings from its transactions, oldest shares first, and condenses
 * them into totals. ReplayHoldings sorts the transactions by day and applies each one to a list of
 * lots, calling the optional sink's callbacks as shares enter or leave. SplitFactor feeds the
 * split case, and SummarizeHoldings turns the resulting lots into shares, cost and average age.
 */
#include "host/holdings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "platform/text.h"

namespace quovera::host {

// Only a leading number is needed on each side, so "2x:1" also gives 2, while a zero or unreadable
// old side gives 0.
double SplitFactor(const std::string& ratio) {
  const auto colon = ratio.find(':');
  if (colon == std::string::npos) return 0;
  const std::string left = ratio.substr(0, colon), right = ratio.substr(colon + 1);
  char* end = nullptr;
  const double n = std::strtod(left.c_str(), &end);
  if (end == left.c_str()) return 0;
  const double o = std::strtod(right.c_str(), &end);
  if (end == right.c_str() || o == 0) return 0;
  return n / o;
}

double TransactionTotal(const TransactionData& t) {
  switch (MovementOf(t.type)) {
    case Movement::kCash:
    case Movement::kReturnOfCapital:
      // Cash amounts carry no shares or commission; the commission is already in the portfolio's
      // currency, so it is added without conversion.
      return t.price * t.forex;
    case Movement::kAdd:
      return t.shares * t.price * t.forex + t.commission;
    case Movement::kRemove:
      return t.shares * t.price * t.forex - t.commission;
    default:
      return 0;
  }
}

std::vector<LotState> ReplayHoldings(const std::vector<TransactionData>& transactions,
                                     platform::Date until, const ReplaySink* sink) {
  std::vector<std::size_t> order(transactions.size());
  std::iota(order.begin(), order.end(), 0);
  // Days are compared as whole numbers, so transactions on the same day tie, and stable_sort keeps
  // their list order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return static_cast<long>(transactions[a].date.serial) <
           static_cast<long>(transactions[b].date.serial);
  });
  const long last_day = static_cast<long>(until.serial);

  std::vector<LotState> lots;
  for (std::size_t index : order) {
    const TransactionData& t = transactions[index];
    // The order is sorted, so the first transaction after `until` ends the replay.
    if (static_cast<long>(t.date.serial) > last_day) break;
    switch (MovementOf(t.type)) {
      case Movement::kAdd: {
        if (t.shares <= 0) break;
        // The commission is converted back into the ticker's currency so that the cost matches the
        // price. A forex of 0 leaves it unconverted instead of dividing by zero.
        const double commission = t.forex != 0 ? t.commission / t.forex : t.commission;
        LotState lot{index, t.date, t.shares, t.price, t.forex, t.shares * t.price + commission};
        lots.push_back(lot);
        if (sink && sink->add) sink->add(lots.back(), index, t.shares);
        break;
      }
      case Movement::kRemove: {
        double left = t.shares;
        while (left > 0 && !lots.empty()) {
          LotState& lot = lots.front();
          const double taken = std::min(left, lot.shares);
          if (sink && sink->subtract) sink->subtract(lot, index, taken);
          // The cost falls in proportion to the shares taken. Example: lots of 10 and 5 shares
          // with 12 removed empties the first lot, then takes 2 of 5 from the second, cutting its
          // cost by two fifths.
          lot.cost -= lot.shares > 0 ? lot.cost * taken / lot.shares : 0;
          lot.shares -= taken;
          left -= taken;
          // A remainder below 1e-9 shares left by floating-point rounding counts as an emptied
          // lot.
          if (lot.shares <= 1e-9) lots.erase(lots.begin());
        }
        break;
      }
      case Movement::kSplit: {
        const double factor = SplitFactor(t.ratio);
        if (factor <= 0) break;
        for (LotState& lot : lots) {
          // Example: factor 2 turns 50 shares at 20 into 100 at 10; the cost is left unchanged.
          lot.shares *= factor;
          lot.price /= factor;
        }
        break;
      }
      case Movement::kReturnOfCapital: {
        // The capital returned lowers the cost of the shares held.
        const double held =
            std::accumulate(lots.begin(), lots.end(), 0.0,
                            [](double s, const LotState& l) { return s + l.shares; });
        if (held > 0) {
          // Example: lots of 60 and 40 shares and a return of 50 lower their costs by 30 and 20.
          for (LotState& lot : lots) lot.cost -= t.price * lot.shares / held;
        }
        if (sink && sink->add) {
          // The sink still hears about the return when no lot is held, through a placeholder lot
          // with no shares.
          LotState none{index, t.date, 0, 0, 1, 0};
          sink->add(lots.empty() ? none : lots.front(), index, 0);
        }
        break;
      }
      case Movement::kCash:
      case Movement::kNone:
        break;
    }
  }
  return lots;
}

HoldingFigures SummarizeHoldings(const std::vector<LotState>& lots, platform::Date now) {
  HoldingFigures f;
  double weighted_age = 0;
  for (const LotState& lot : lots) {
    f.shares += lot.shares;
    f.cost += lot.cost;
    // Ages are counted in whole days. Example: 10 shares held 30 days and 30 shares held 10 days
    // give (300 + 300) / 40 = 15.
    weighted_age += lot.shares * (std::floor(now.serial) - std::floor(lot.date.serial));
  }
  if (f.shares > 0) f.average_age = weighted_age / f.shares;
  return f;
}

}  // namespace quovera::host
