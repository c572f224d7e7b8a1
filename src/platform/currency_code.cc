/*
 * Resolves a currency code against the codes a rate table lists. It tries, in order, an exact
 * match, then a known minor unit mapped to its listed major currency at a hundredth, then a
 * case-blind match. The helpers return pointers into `listed`, so a match carries the table's own
 * spelling.
 */
#include "platform/currency_code.h"

#include <algorithm>

#include "platform/text.h"

namespace quovera::platform {
namespace {

constexpr double kMinorScale = 0.01;

const std::string* FindExact(std::string_view code, std::span<const std::string> listed) {
  const auto found = std::find(listed.begin(), listed.end(), code);
  return found == listed.end() ? nullptr : &*found;
}

const std::string* FindIgnoringCase(std::string_view code, std::span<const std::string> listed) {
  const auto found = std::find_if(listed.begin(), listed.end(), [code](const std::string& c) {
    return EqualsIgnoringAsciiCase(c, code);
  });
  return found == listed.end() ? nullptr : &*found;
}

// Whether `code` is the minor unit `minor`: letter for letter, or without
// regard to case where that cannot be taken for its currency.
bool IsMinor(std::string_view code, const MinorCurrency& minor) {
  // "gbp" equals "GBp" ignoring case but also equals "GBP", so it is taken as pounds; "gbx" is
  // pence.
  if (code == minor.code) return true;
  return EqualsIgnoringAsciiCase(code, minor.code) && !EqualsIgnoringAsciiCase(code, minor.major);
}

}  // namespace

std::optional<CurrencyMatch> MatchCurrencyCode(std::string_view code,
                                               std::span<const std::string> listed) {
  code = Trim(code, kWhitespace);
  if (code.empty()) return std::nullopt;
  // An exact hit wins first, so a table that lists "GBX" itself gets it at scale 1.
  if (const std::string* exact = FindExact(code, listed)) return CurrencyMatch{*exact, 1};
  for (const MinorCurrency& minor : kMinorCurrencies) {
    if (!IsMinor(code, minor)) continue;
    const std::string* major = FindExact(minor.major, listed);
    if (!major) major = FindIgnoringCase(minor.major, listed);
    if (major) return CurrencyMatch{*major, kMinorScale};
    // The unit was recognized but its currency is not listed, so the search ends here and falls
    // through to the case-blind match.
    break;
  }
  if (const std::string* folded = FindIgnoringCase(code, listed)) return CurrencyMatch{*folded, 1};
  return std::nullopt;
}

}  // namespace quovera::platform
