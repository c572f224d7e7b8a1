/*
 * Checks MatchCurrencyCode, which finds a quoted code in a list of codes and returns the listed
 * spelling with a rate: 1 for the currency itself and 0.01 for its minor unit. Blanks around the
 * code are trimmed, and an exact match is taken before a case-blind one. Minor-unit codes such as
 * GBp, GBX, ZAc and ILA resolve to their major currency only when they are not listed themselves.
 */
#include "platform/currency_code.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quovera::platform {
namespace {

TEST(CurrencyCodeTest, MatchesListedCodesAndMinorUnits) {
  // CHF and chf are both listed, so an exact hit and a case-blind hit can point at different
  // entries, and the case-blind one takes the first. zar shows that the result carries the list's
  // own spelling. Only a lower-case last letter marks pence: GBP and gbp give pounds, but GBp
  // gives pence.
  const std::vector<std::string> listed = {"EUR", "GBP", "USD", "zar", "ILS", "CHF", "chf"};
  const struct {
    const char* name;
    const char* code;
    std::optional<CurrencyMatch> match;
  } cases[] = {
      {"exact", "USD", CurrencyMatch{"USD", 1}},
      {"trimmed", " USD\r\n", CurrencyMatch{"USD", 1}},
      {"other case", "usd", CurrencyMatch{"USD", 1}},
      {"exact before folded", "chf", CurrencyMatch{"chf", 1}},
      {"folded takes the first", "Chf", CurrencyMatch{"CHF", 1}},
      {"pence", "GBp", CurrencyMatch{"GBP", 0.01}},
      {"pounds in capitals", "GBP", CurrencyMatch{"GBP", 1}},
      {"pounds in small letters", "gbp", CurrencyMatch{"GBP", 1}},
      {"pence as GBX", "GBX", CurrencyMatch{"GBP", 0.01}},
      {"pence as gbx", "gbx", CurrencyMatch{"GBP", 0.01}},
      {"cents of a rand listed in small letters", "ZAc", CurrencyMatch{"zar", 0.01}},
      {"agorot", "ILA", CurrencyMatch{"ILS", 0.01}},
      {"unknown", "XXX", std::nullopt},
      {"empty", "", std::nullopt},
      {"blank", "  ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatchCurrencyCode(c.code, listed), c.match);
  }
}

// A table may list the minor unit itself, with a rate of its own; and
// without its currency a minor unit names nothing.
TEST(CurrencyCodeTest, ListedMinorUnitWinsAndMissingCurrencyNamesNothing) {
  const std::vector<std::string> with_pence = {"EUR", "GBP", "GBX"};
  EXPECT_EQ(MatchCurrencyCode("GBX", with_pence), (CurrencyMatch{"GBX", 1}));
  EXPECT_EQ(MatchCurrencyCode("GBp", with_pence), (CurrencyMatch{"GBP", 0.01}));
  const std::vector<std::string> euro_only = {"EUR", "USD"};
  EXPECT_EQ(MatchCurrencyCode("GBp", euro_only), std::nullopt);
  EXPECT_EQ(MatchCurrencyCode("ZAc", euro_only), std::nullopt);
}

}  // namespace
}  // namespace quovera::platform
