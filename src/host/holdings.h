// What a portfolio program computes from a ticker's transactions: the lots
// of the current holdings, first in first out, with splits applied.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/api/transaction_types.h"
#include "platform/variant.h"

namespace quovera::host {

// New:old of a split ratio text ("2:1" gives 2, "1:10" gives 0.1); 0 when
// the text is no ratio.
double SplitFactor(const std::string& ratio);

struct TransactionData {
  platform::Date date;
  std::string type = "Buy";
  std::string symbol;    // empty: the ticker's
  std::string currency;  // empty: the ticker's
  std::string ratio;     // splits: new:old
  double shares = 0;
  double price = 0;       // per share in the ticker's currency; the amount for cash
  double forex = 1;       // ticker's currency to the portfolio's currency
  double commission = 0;  // in the portfolio's currency
};

// Total in the portfolio's currency: shares x price x FOREX plus commission
// (for cash transactions the amount x FOREX).
double TransactionTotal(const TransactionData& t);

struct LotState {
  std::size_t transaction = 0;  // index of the transaction that opened it
  platform::Date date;
  double shares = 0;  // in today's units
  double price = 0;   // per share in today's units, ticker's currency
  double forex = 1;   // of the transaction that opened it
  double cost = 0;    // cost of the shares left, commission included, ticker's currency
};

struct ReplaySink {
  std::function<void(const LotState& lot, std::size_t transaction, double shares)> add;
  std::function<void(const LotState& lot, std::size_t transaction, double shares)> subtract;
};

// Replays the transactions dated up to `until` (whole transactions of that
// day included) in date order, ties in list order. A removal takes shares
// from the oldest lots first; removing more than is held empties the lots
// and ignores the rest. Returns the lots held afterwards.
std::vector<LotState> ReplayHoldings(const std::vector<TransactionData>& transactions,
                                     platform::Date until, const ReplaySink* sink = nullptr);

struct HoldingFigures {
  double shares = 0;
  double cost = 0;         // ticker's currency
  double average_age = 0;  // days, weighted by shares
};
HoldingFigures SummarizeHoldings(const std::vector<LotState>& lots, platform::Date now);

}  // namespace quovera::host
