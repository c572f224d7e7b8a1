/*
 * Turns command-line text into the values the shell stores or checks: currency codes, transaction
 * type names and the typed value for a ticker property. When the text does not fit, it throws
 * ShellError with a message for the user. TickerValue decides by property name, in a fixed order:
 * computed properties are refused, then document columns, then names starting with "_", then
 * stored properties by kind. For names that do not match, Nearest ranks the candidates by the
 * case-blind edit distance from Distance, so the message can suggest the closest valid name.
 */
#include "app/input.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/session.h"
#include "platform/date.h"
#include "platform/number_text.h"
#include "platform/text.h"

namespace quovera::app {
namespace {

using platform::Variant;

// Properties that hold numbers.
constexpr std::string_view kNumericProperties[] = {
    "Price",    "Prev. Close", "Change",    "% Change", "Open",         "High",
    "Low",      "Volume",      "Bid",       "Ask",      "52 Week High", "52 Week Low",
    "Dividend", "EPS",         "P/E Ratio", "Yield",    "Market Cap"};

// True when any entry matches `name` by host::SameName; an empty span gives false.
bool Contains(std::span<const std::string_view> names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [name](std::string_view n) { return host::SameName(n, name); });
}

std::string Joined(std::span<const std::string> names) {
  std::string text;
  // The separator is added only once text is non-empty, so {"Buy", "Sell"} gives "Buy, Sell" and
  // an empty list gives empty text.
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Levenshtein distance with ASCII case ignored, kept in a single row of b.size() + 1 cells: after
// pass i, row[j] is the cost of turning the first i characters of a into the first j of b. "Buy"
// against "by" gives 1, one deletion.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal holds the previous pass's row[j - 1], the substitution cell, before this pass
    // overwrites it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      // Cheapest of deletion (cell above + 1), insertion (cell to the left + 1), and substitution
      // or match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string CurrencyCode(const std::string& text, const char* what) {
  // Pence codes return before upper-casing, which would turn "GBp" into "GBP".
  if (text == "GBp" || text == "GBX") return text;
  std::string code = platform::AsciiUpper(text);
  // Only exactly three ASCII letters pass: "usd" becomes "USD", while "US" and "US1" throw.
  const bool letters = code.size() == 3 && std::all_of(code.begin(), code.end(),
                                                       [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!letters) {
    throw ShellError(std::string(what) + ": \"" + text +
                     "\" is not a currency code; give three letters such as EUR or USD (GBp or "
                     "GBX for pence sterling)");
  }
  return code;
}

const std::vector<std::string>& TransactionTypes() {
  // Built on first call and returned by reference, so every caller shares one list.
  static const std::vector<std::string> kTypes = {
      "Buy",          "Sell",     "Short Sell",        "Split",        "Transfer In",
      "Transfer Out", "Reinvest", "Return of Capital", "Dividend",     "Interest",
      "Deposit",      "Withdraw", "Misc Income",       "Misc Expense", "Margin Int"};
  return kTypes;
}

std::string TransactionType(const std::string& text) {
  for (const std::string& type : TransactionTypes()) {
    // Returns the list's spelling, not `text`, so "buy" yields "Buy".
    if (host::SameName(type, text)) return type;
  }
  std::string message = "--type: \"" + text + "\" is not a transaction type";
  if (std::string near = Nearest(text, TransactionTypes()); !near.empty()) {
    message += " (did you mean \"" + near + "\"?)";
  }
  throw ShellError(message + "; the types are " + Joined(TransactionTypes()));
}

Variant TickerValue(const host::DocumentImpl& document, const std::string& name,
                    const std::string& text) {
  // The computed-property check comes first, so such a name is refused even if a column or stored
  // property shares it.
  if (host::IsComputedTickerProperty(name)) {
    throw ShellError("set: \"" + name +
                     "\" is computed from the transactions and the price; it cannot be set");
  }
  // Only memo columns accept a value, and they keep it as raw text without conversion.
  if (const host::ColumnDefinition* column = document.context().FindColumn(name)) {
    if (!column->memo) {
      throw ShellError("set: \"" + name + "\" is computed by its column's expression " +
                       column->expression + "; it cannot be set");
    }
    return text;
  }
  // Hidden values are never rejected: they are stored as a number when the text parses, else as
  // text.
  if (!name.empty() && name.front() == '_') {
    if (auto number = platform::ParseNumber(text, '.')) {
      // An integer only when the text has no '.', 'e' or 'E' and its magnitude is below 9e15,
      // which a double holds exactly: "42" gives int64 42, while "42.0" and "1e3" stay double.
      if (text.find_first_of(".eE") == std::string::npos && std::abs(*number) < 9e15) {
        return static_cast<std::int64_t>(*number);
      }
      return *number;
    }
    return text;
  }
  const auto stored = host::StoredTickerProperties();
  if (!Contains(stored, name)) {
    // Copied to strings because Nearest takes a span of std::string.
    std::vector<std::string> names(stored.begin(), stored.end());
    std::string message = "set: a ticker has no property \"" + name + "\"";
    if (std::string near = Nearest(name, names); !near.empty()) {
      message += " (did you mean \"" + near + "\"?)";
    }
    throw ShellError(message + "; hidden values start with \"_\"");
  }
  // Numeric properties must parse and follow the same integer-or-double rule as hidden values.
  if (Contains(kNumericProperties, name)) {
    auto number = platform::ParseNumber(text, '.');
    if (!number) throw ShellError("set: " + name + " takes a number, not \"" + text + "\"");
    if (text.find_first_of(".eE") == std::string::npos && std::abs(*number) < 9e15) {
      return static_cast<std::int64_t>(*number);
    }
    return *number;
  }
  if (host::IsDateProperty(name)) {
    auto date = platform::ParseIsoDate(text);
    if (!date) throw ShellError("set: " + name + " takes an ISO date, not \"" + text + "\"");
    return *date;
  }
  if (host::SameName(name, "Active")) {
    if (host::SameName(text, "true")) return true;
    if (host::SameName(text, "false")) return false;
    throw ShellError("set: Active takes true or false, not \"" + text + "\"");
  }
  if (host::SameName(name, "Currency")) return CurrencyCode(text, "set: Currency");
  // Symbol is the only text property that refuses empty text.
  if (host::SameName(name, "Symbol") && text.empty()) {
    throw ShellError("set: Symbol cannot be empty");
  }
  return text;
}

std::string Nearest(std::string_view typed, std::span<const std::string> names) {
  std::string best;
  std::size_t best_distance = 0;
  for (const std::string& name : names) {
    const std::size_t d = Distance(typed, name);
    // The first name seeds best; strict < keeps the earliest name on ties.
    if (best.empty() || d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  // Near enough: a third of the letters wrong at most, and at least one.
  const std::size_t allowed = std::max<std::size_t>(1, typed.size() / 3);
  // Typed "Sel" (3 letters) allows 1, so "Sell" at distance 1 is returned; an empty names list
  // gives empty text.
  return best_distance <= allowed ? best : std::string();
}

}  // namespace quovera::app
