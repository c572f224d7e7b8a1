// The transaction types of the host application and how each moves a
// holding: the one reading of a transaction's "Type" that the host's
// holdings and the plug-in's derived portfolios share.
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

namespace quovera::host {

// How a transaction type moves a holding.
enum class Movement { kAdd, kRemove, kSplit, kReturnOfCapital, kCash, kNone };

// "Buy", "Transfer In", "Reinvest" and other purchases add; "Sell",
// "Transfer Out" and "Short Sell" remove; "Split" splits; "Return of Capital"
// returns capital; "Dividend", "Interest", "Deposit", "Withdraw",
// "Misc Income", "Misc Expense" and "Margin Int" are cash. Any case; blanks
// around the type do not count.
inline Movement MovementOf(std::string_view type) {
  const std::string t = platform::AsciiUpper(platform::Trim(type, platform::kWhitespace));
  if (t == "SPLIT") return Movement::kSplit;
  if (t == "RETURN OF CAPITAL") return Movement::kReturnOfCapital;
  if (t == "SELL" || t == "TRANSFER OUT" || t == "SHORT SELL") return Movement::kRemove;
  for (const char* cash : {"DIVIDEND", "INTEREST", "DEPOSIT", "WITHDRAW", "MISC INCOME",
                           "MISC EXPENSE", "MARGIN INT"}) {
    if (t == cash) return Movement::kCash;
  }
  if (t.empty()) return Movement::kNone;
  return Movement::kAdd;
}

}  // namespace quovera::host
