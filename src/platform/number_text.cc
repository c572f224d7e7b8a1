#include "platform/number_text.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "platform/text.h"

namespace quovera::platform {
namespace {

// Significant digits FormatShortest keeps: beyond 15 a double's digits are
// noise from binary arithmetic (0.1 + 0.2 would print 0.30000000000000004).
constexpr int kShortestDigits = 15;
// FormatShortest writes plain decimals for magnitudes in [1e-10, 1e15), that
// is for 0.d * 10^point with point in [kPlainMinPoint, kPlainMaxPoint].
constexpr int kPlainMinPoint = -9;
constexpr int kPlainMaxPoint = 15;
// Exponents are clamped here while scanning; far beyond any double's range,
// far from int overflow.
constexpr int kExponentCap = 100000;

// The override set by SetUserDecimalSeparator; 0 while none is set.
std::atomic<char> separator_override{0};

bool IsBlank(char c) { return IsOneOf(c, kBlanksAndLineEnds); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number as (-1)^negative * 0.digits * 10^point: `point` digits
// stand before the decimal point (negative, or beyond the digits, when zeros
// are implied).
struct DecimalDigits {
  bool negative = false;
  std::string digits;  // no leading zeros; empty for zero
  int point = 0;
};

// Reads `clean` ("-123.45e-6" form: optional '-', digits, optional '.',
// digits, optional 'e' with optional '-' and digits), which the callers have
// already validated, and converts it with from_chars. Values beyond the
// double range become +-infinity, values below it a signed zero; `overflow`
// tells the caller which happened.
double ConvertClean(const std::string& clean, bool* overflow) {
  *overflow = false;
  double value = 0;
  const char* first = clean.data();
  const char* last = first + clean.size();
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc()) return value;

  // Out of range: decide between overflow and underflow from the magnitude,
  // which is far beyond 1e300 or far below 1e-300 in these cases.
  const bool negative = clean[0] == '-';
  int magnitude = 0;  // decimal exponent of the first significant digit + 1
  bool seen_point = false, seen_significant = false;
  std::size_t i = negative ? 1 : 0;
  for (; i < clean.size() && clean[i] != 'e' && clean[i] != 'E'; ++i) {
    const char c = clean[i];
    if (c == '.') {
      seen_point = true;
    } else if (!seen_significant && c == '0') {
      if (seen_point) --magnitude;
    } else {
      seen_significant = true;
      if (!seen_point) ++magnitude;
    }
  }
  long exponent = 0;
  if (i < clean.size()) {
    ++i;
    bool exponent_negative = false;
    if (i < clean.size() && (clean[i] == '-' || clean[i] == '+'))
      exponent_negative = clean[i++] == '-';
    for (; i < clean.size(); ++i)
      exponent = std::min<long>(exponent * 10 + (clean[i] - '0'), kExponentCap);
    if (exponent_negative) exponent = -exponent;
  }
  if (magnitude + exponent > 0) {
    *overflow = true;
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  return negative ? -0.0 : 0.0;
}

// Shortest round-trip digits of a finite value.
DecimalDigits ShortestDigits(double value) {
  DecimalDigits result;
  result.negative = std::signbit(value);
  if (value == 0) return result;
  char buffer[64];
  // Scientific form of the shortest round-trip text: "d.ddde+XX".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                 std::chars_format::scientific);
  (void)ec;  // 64 chars always suffice for a double
  const char* e = std::find(buffer, end, 'e');
  for (const char* p = buffer; p != e; ++p) {
    if (*p != '.') result.digits.push_back(*p);
  }
  int exponent = 0;
  std::from_chars(*(e + 1) == '+' ? e + 2 : e + 1, end, exponent);
  result.point = exponent + 1;
  while (!result.digits.empty() && result.digits.back() == '0') result.digits.pop_back();
  return result;
}

// Keeps the first `keep` digits of `number`, rounding the rest away with
// exact halves to the even neighbour. `keep` may be 0 or negative (then only
// a carry can leave a digit). The result never has trailing zeros, and zero
// has no digits and point 0.
void RoundDigits(DecimalDigits& number, int keep) {
  std::string& digits = number.digits;
  if (keep >= static_cast<int>(digits.size())) return;
  if (keep < 0) {
    // Everything dropped is below half of the last kept place.
    digits.clear();
    number.point = 0;
    return;
  }
  const char first_dropped = digits[keep];
  bool round_up = first_dropped > '5';
  if (first_dropped == '5') {
    const bool beyond_half = digits.find_first_not_of('0', keep + 1) != std::string::npos;
    const bool last_kept_odd = keep > 0 && (digits[keep - 1] - '0') % 2 == 1;
    round_up = beyond_half || last_kept_odd;
  }
  digits.resize(keep);
  if (round_up) {
    int i = keep - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits.insert(digits.begin(), '1');
      ++number.point;
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) number.point = 0;
}

// The digits of `value` rounded to `decimals` places, half to even on the
// shortest decimal text.
DecimalDigits RoundedDigits(double value, int decimals) {
  DecimalDigits number = ShortestDigits(value);
  // Clamped so that point + decimals cannot overflow; beyond these bounds
  // every double is either kept whole or rounded to zero anyway.
  decimals = std::clamp(decimals, -1000, 1000);
  RoundDigits(number, number.point + decimals);
  return number;
}

std::string NonFiniteText(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-Infinity" : "Infinity";
}

// Plain decimal text of `number` with at least `min_decimals` places.
std::string PlainText(const DecimalDigits& number, int min_decimals, char separator) {
  const int count = static_cast<int>(number.digits.size());
  std::string text;
  if (number.negative && count > 0) text.push_back('-');
  if (number.point <= 0) {
    text.push_back('0');
  } else {
    for (int i = 0; i < number.point; ++i) text.push_back(i < count ? number.digits[i] : '0');
  }
  const int decimals = std::max(min_decimals, count - number.point);
  if (decimals > 0) {
    text.push_back(separator);
    for (int i = 0; i < decimals; ++i) {
      const int index = number.point + i;
      text.push_back(index >= 0 && index < count ? number.digits[index] : '0');
    }
  }
  return text;
}

// "d.dddE+XX" form, the way the host shows numbers of extreme magnitude.
std::string ScientificText(const DecimalDigits& number, char separator) {
  std::string text;
  if (number.negative) text.push_back('-');
  text.push_back(number.digits[0]);
  if (number.digits.size() > 1) {
    text.push_back(separator);
    text.append(number.digits, 1);
  }
  const int exponent = number.point - 1;
  text.push_back('E');
  text.push_back(exponent < 0 ? '-' : '+');
  text.append(std::to_string(std::abs(exponent)));
  return text;
}

// Decimal separator of a locale by name alone, for machines where the locale
// is not generated. Taken from the glibc locale sources: languages listed
// here write ',', with the territories named in kPointTerritories writing
// '.'; every other language writes '.'.
char SeparatorByLanguage(std::string_view locale_name) {
  static constexpr std::string_view kCommaLanguages[] = {
      "an", "ast", "az", "be", "bg", "bs",  "ca", "cs", "da", "de", "el", "es", "et", "eu",
      "fi", "fo",  "fr", "fy", "gl", "hr",  "hu", "id", "is", "it", "ka", "kk", "ky", "lb",
      "lt", "lv",  "mk", "mn", "nb", "nds", "nl", "nn", "no", "oc", "pl", "pt", "ro", "ru",
      "se", "sk",  "sl", "sq", "sr", "sv",  "tg", "tr", "tt", "uk", "vi", "wa"};
  static constexpr std::string_view kPointTerritories[] = {
      "az_IR", "de_CH", "de_LI", "fr_CH", "it_CH", "es_DO", "es_GT",
      "es_HN", "es_MX", "es_NI", "es_PA", "es_PR", "es_SV", "es_US"};
  static constexpr std::string_view kCommaTerritories[] = {"en_DK"};

  const std::string_view base = locale_name.substr(0, locale_name.find_first_of(".@"));
  const std::string_view language = base.substr(0, base.find('_'));
  auto contains = [](const auto& list, std::string_view name) {
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
  };
  if (contains(kCommaTerritories, base)) return ',';
  if (contains(kPointTerritories, base)) return '.';
  return contains(kCommaLanguages, language) ? ',' : '.';
}

char SeparatorFromEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return DecimalSeparatorOfLocale(value);
  }
  return '.';
}

// Group separator of a locale by name alone, for machines where the locale
// is not generated: the usual mark of the language's writing.
std::string GroupSeparatorByLanguage(std::string_view locale_name) {
  const std::string_view base = locale_name.substr(0, locale_name.find_first_of(".@"));
  const std::string_view language = base.substr(0, base.find('_'));
  if (base == "de_CH" || base == "fr_CH" || base == "it_CH") return "\u2019";
  if (SeparatorByLanguage(locale_name) == '.') return ",";
  static constexpr std::string_view kPointLanguages[] = {
      "an", "ast", "ca", "da", "de", "el", "es", "eu", "gl", "hr", "id", "is", "it",
      "lb", "mk",  "nl", "oc", "pt", "ro", "sl", "sr", "tr", "vi", "wa", "fy", "nds"};
  const bool point = std::find(std::begin(kPointLanguages), std::end(kPointLanguages), language) !=
                     std::end(kPointLanguages);
  return point ? "." : "\u202F";
}

std::string GroupSeparatorFromEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return GroupSeparatorOfLocale(value);
  }
  return {};
}

std::mutex group_override_mutex;
std::optional<std::string> group_override;

}  // namespace

std::string UserGroupSeparator() {
  {
    std::lock_guard lock(group_override_mutex);
    if (group_override) return *group_override;
  }
  static const std::string kFromEnvironment = GroupSeparatorFromEnvironment();
  return kFromEnvironment;
}

void SetUserGroupSeparator(std::string separator) {
  std::lock_guard lock(group_override_mutex);
  group_override = std::move(separator);
}

std::string GroupSeparatorOfLocale(const char* locale_name) {
  if (locale_name == nullptr || *locale_name == '\0') return {};
  const std::string_view name = locale_name;
  if (name == "C" || name == "POSIX" || name.starts_with("C.")) return {};
  locale_t locale = newlocale(LC_NUMERIC_MASK, locale_name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return GroupSeparatorByLanguage(name);
  const char* group = nl_langinfo_l(THOUSEP, locale);
  std::string separator = group != nullptr ? group : "";
  freelocale(locale);
  return separator;
}

char UserDecimalSeparator() {
  const char overridden = separator_override.load(std::memory_order_relaxed);
  if (overridden != 0) return overridden;
  static const char kFromEnvironment = SeparatorFromEnvironment();
  return kFromEnvironment;
}

void SetUserDecimalSeparator(char separator) {
  separator_override.store(separator, std::memory_order_relaxed);
}

// Only "." and "," come out: a locale whose radix is anything else (a
// multi-byte Arabic separator, say) is read as ".".
char DecimalSeparatorOfLocale(const char* locale_name) {
  if (locale_name == nullptr || *locale_name == '\0') return '.';
  const std::string_view name = locale_name;
  if (name == "C" || name == "POSIX" || name.starts_with("C.")) return '.';
  locale_t locale = newlocale(LC_NUMERIC_MASK, locale_name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return SeparatorByLanguage(name);
  const char* radix = nl_langinfo_l(RADIXCHAR, locale);
  const char separator = radix != nullptr && std::strcmp(radix, ",") == 0 ? ',' : '.';
  freelocale(locale);
  return separator;
}

// Follows the host's Val: an exponent is "e" or "E" with an optional sign and
// at least one digit; an "e" without digits after it ends the number before
// the "e" ('2e' reads 2). Blanks inside the exponent are skipped as well.
// Magnitudes beyond the double range read as +-infinity.
double ReadLeadingNumber(std::string_view text) {
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };

  std::string clean;
  skip_blanks();
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') clean.push_back('-');
    ++i;
  }
  bool any_digit = false, seen_point = false;
  for (;; ++i) {
    skip_blanks();
    if (i >= text.size()) break;
    const char c = text[i];
    if (IsDigit(c)) {
      clean.push_back(c);
      any_digit = true;
    } else if (c == '.' && !seen_point) {
      clean.push_back('.');
      seen_point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return 0;

  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    auto skip = [&] {
      while (j < text.size() && IsBlank(text[j])) ++j;
    };
    skip();
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '-' || text[j] == '+')) {
      if (text[j] == '-') exponent.push_back('-');
      ++j;
    }
    bool exponent_digit = false;
    for (;; ++j) {
      skip();
      if (j >= text.size() || !IsDigit(text[j])) break;
      exponent.push_back(text[j]);
      exponent_digit = true;
    }
    if (exponent_digit) clean += exponent;
  }
  bool overflow = false;
  return ConvertClean(clean, &overflow);
}

std::size_t MinusSignLength(std::string_view text) {
  if (!text.empty() && text[0] == '-') return 1;
  // U+2212 minus, U+2012 figure dash, U+2013 en dash, U+FE63 small
  // hyphen-minus, U+FF0D full-width hyphen-minus.
  static constexpr std::string_view kMinusSigns[] = {"\xE2\x88\x92", "\xE2\x80\x92", "\xE2\x80\x93",
                                                     "\xEF\xB9\xA3", "\xEF\xBC\x8D"};
  for (std::string_view sign : kMinusSigns) {
    if (text.starts_with(sign)) return sign.size();
  }
  return 0;
}

// Digit groups are checked as they are read: the first group has one to
// three digits when thousands marks follow, every later group exactly three.
std::optional<double> ReadPageNumber(std::string_view text, char decimal_separator) {
  const char decimal = decimal_separator == ',' ? ',' : '.';
  const char thousands = decimal == ',' ? '.' : ',';
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  skip_blanks();
  std::string clean;
  if (const std::size_t minus = MinusSignLength(text.substr(i)); minus > 0) {
    clean.push_back('-');
    i += minus;
    skip_blanks();
  } else if (i < text.size() && text[i] == '+') {
    ++i;
    skip_blanks();
  }
  // The whole part: digit groups joined by thousands marks or single blanks.
  std::size_t group = 0;  // digits of the group being read
  int groups = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      clean.push_back(c);
      ++group;
      continue;
    }
    const bool joins = (c == thousands || c == ' ') && i + 1 < text.size() && IsDigit(text[i + 1]);
    if (!joins || group == 0) break;
    if (c == ' ' && groups == 0 && group > 3) break;  // a blank after a long number ends it
    if (groups == 0 ? group > 3 : group != 3) return std::nullopt;
    if (groups == 0 && clean.back() == '0' && (clean == "0" || clean == "-0")) return std::nullopt;
    ++groups;
    group = 0;
  }
  if (groups > 0 && group != 3) {
    // '12 5' is the number 12 followed by other text; '1,23' is no number
    // written with this decimal mark.
    return std::nullopt;
  }
  bool any_digit = clean.find_first_of("0123456789") != std::string::npos;
  if (i < text.size() && text[i] == decimal) {
    std::size_t j = i + 1;
    std::string decimals;
    while (j < text.size() && IsDigit(text[j])) decimals.push_back(text[j++]);
    if (!decimals.empty() || any_digit) {
      clean.push_back('.');
      clean += decimals;
      any_digit = any_digit || !decimals.empty();
      i = j;
      // Another mark followed by a digit: a number written another way.
      if (i + 1 < text.size() && (text[i] == decimal || text[i] == thousands) &&
          IsDigit(text[i + 1])) {
        return std::nullopt;
      }
    }
  }
  if (!any_digit) return std::nullopt;
  bool overflow = false;
  const double value = ConvertClean(clean, &overflow);
  if (overflow) return std::nullopt;
  return value;
}

// A value beyond the double range is no number here (the host reports an
// overflow for it); one below the range reads as 0.
std::optional<double> ParseNumber(std::string_view text, char separator) {
  text = Trim(text, kBlanksAndLineEnds);
  std::size_t i = 0;
  std::string clean;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') clean.push_back('-');
    ++i;
  }
  bool any_digit = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    clean.push_back(text[i]);
    any_digit = true;
  }
  if (i < text.size() && text[i] == separator) {
    clean.push_back('.');
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      clean.push_back(text[i]);
      any_digit = true;
    }
  }
  if (!any_digit) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    clean.push_back('e');
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
      if (text[i] == '-') clean.push_back('-');
      ++i;
    }
    bool exponent_digit = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      clean.push_back(text[i]);
      exponent_digit = true;
    }
    if (!exponent_digit) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  bool overflow = false;
  const double value = ConvertClean(clean, &overflow);
  if (overflow) return std::nullopt;
  return value;
}

// NaN and infinities come back unchanged. Zero comes back as +0, never -0,
// so that a small negative value rounded away does not print as "-0".
double RoundHalfEven(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  const DecimalDigits number = RoundedDigits(value, decimals);
  if (number.digits.empty()) return 0.0;
  std::string clean;
  if (number.negative) clean.push_back('-');
  clean += number.digits;
  clean.push_back('e');
  clean += std::to_string(number.point - static_cast<int>(number.digits.size()));
  bool overflow = false;
  return ConvertClean(clean, &overflow);
}

// Negative `decimals` count as 0. NaN and infinities print as "NaN",
// "Infinity" and "-Infinity".
std::string FormatFixed(double value, int decimals, char separator) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  decimals = std::max(decimals, 0);
  return PlainText(RoundedDigits(value, decimals), decimals, separator);
}

// Magnitudes outside [1e-10, 1e15) print as "1.5E+20" / "1E-11". NaN and
// infinities print as in FormatFixed.
std::string FormatShortest(double value, char separator) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  DecimalDigits number = ShortestDigits(value);
  RoundDigits(number, kShortestDigits);
  if (number.digits.empty()) return "0";
  // The notation follows the rounded value: 999999999999999.9 rounds to 1e15.
  if (number.point >= kPlainMinPoint && number.point <= kPlainMaxPoint) {
    return PlainText(number, 0, separator);
  }
  return ScientificText(number, separator);
}

}  // namespace quovera::platform
