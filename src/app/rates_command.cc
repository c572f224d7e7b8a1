/*
 * Builds forex.txt text from a reference-rate CSV, formats a loaded exchange-rate table for
 * display, and writes forex.txt into a data folder. ImportReferenceRates strips a UTF-8 byte order
 * mark, splits the non-blank lines into trimmed comma fields, and checks the header's currency
 * codes against the first rates line. It then emits one tab-separated row per usable currency,
 * with the inverted rate formatted by FormatPlain. Bad input is reported through *error and an
 * empty result rather than by throwing. RatesTable only reads the ExchangeRates object it is
 * given.
 */
#include "app/rates_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "host/document_io.h"
#include "platform/number_text.h"

namespace quovera::app {
namespace {

// The UTF-8 byte order mark, dropped when the text starts with it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Digits kept of a converted rate: more than the five or six the reference
// rates carry, so that 1 / (1 / rate) gives the rate back.
constexpr int kRateDigits = 10;

// ASCII space, tab, CR and LF only.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Case folding covers ASCII letters only, and the four-iterator std::equal returns false when the
// lengths differ.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The lines that are not blank, without their line ends.
std::vector<std::string_view> NonBlankLines(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    // Trimming also removes the '\r' of CRLF line ends.
    const std::string_view line = Trim(text.substr(0, newline));
    // A last line without '\n' has newline == npos and consumes the rest, which ends the loop.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Comma-separated fields, trimmed; the empty field a trailing ", " leaves is
// dropped.
std::vector<std::string_view> SplitAtCommas(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    // "Date, USD, JPY, " yields "Date", "USD", "JPY", "" before the trailing empty field is
    // dropped.
    fields.push_back(Trim(line.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  // Only one trailing empty field is dropped, and never the only field, so the result always has
  // at least one element.
  if (fields.size() > 1 && fields.back().empty()) fields.pop_back();
  return fields;
}

// `value` (finite, positive) with up to `digits` significant digits, "." as
// decimal point and never an exponent: 1 / 16000 gives "0.0000625".
std::string FormatPlain(double value, int digits) {
  char buffer[64];
  // Precision digits - 1 gives `digits` significant digits: 1 / 16000 with 10 digits prints
  // "6.250000000e-05".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific, digits - 1);
  const std::string_view scientific(buffer, result.ptr - buffer);
  const std::size_t e = scientific.find('e');
  std::string mantissa;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') mantissa.push_back(c);
  }
  int exponent = 0;
  const std::string_view exponent_text = scientific.substr(e + 1);
  // The '+' is skipped because std::from_chars does not accept a leading plus; a '-' is parsed as
  // usual.
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();

  // value = 0.mantissa * 10^point
  const int point = exponent + 1;
  const int size = static_cast<int>(mantissa.size());
  // For "6.250000000e-05" the mantissa trims to "625" and point is -4, so the result is "0." +
  // "0000" + "625" = "0.0000625".
  if (point <= 0) return "0." + std::string(-point, '0') + mantissa;
  // 100 prints as "1e+02": mantissa "1", point 3, giving "1" + "00".
  if (point >= size) return mantissa + std::string(point - size, '0');
  // 1.25 gives mantissa "125" and point 1, so the result is "1.25".
  return mantissa.substr(0, point) + "." + mantissa.substr(point);
}

std::string ShowTabs(std::string_view text) {
  std::string shown;
  for (char c : text) {
    if (c == '\t') {
      shown += "\\t";
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

}  // namespace

std::string ImportReferenceRates(const std::string& csv_text, std::string* error,
                                 std::string_view base) {
  // Stores the reason only when `error` is non-null, and always returns empty text.
  auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    return std::string();
  };
  const std::vector<std::string_view> lines = NonBlankLines(csv_text);
  if (lines.empty()) return fail("no header line \"Date, <currency>, ...\"");
  const std::vector<std::string_view> codes = SplitAtCommas(lines[0]);
  // codes[0] always exists (see SplitAtCommas); "date" in any case is accepted.
  if (!EqualsIgnoringCase(codes[0], "Date") || codes.size() < 2) {
    return fail("no header line \"Date, <currency>, ...\"");
  }
  for (std::size_t i = 1; i < codes.size(); ++i) {
    if (codes[i].empty()) return fail("no currency code in column " + std::to_string(i + 1));
    // A code becomes a field of forex.txt: a tab or a control character in
    // it would break the line.
    const bool letters_and_digits = std::all_of(codes[i].begin(), codes[i].end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    // More than 10 characters is refused along with anything that is not an ASCII letter or digit.
    if (!letters_and_digits || codes[i].size() > 10) {
      return fail("column " + std::to_string(i + 1) + " holds no currency code: \"" +
                  ShowTabs(codes[i]) + "\"");
    }
  }
  if (lines.size() < 2) return fail("no line of rates after the header");
  const std::vector<std::string_view> rates = SplitAtCommas(lines[1]);
  // The counts in the message leave out the Date column.
  if (rates.size() != codes.size()) {
    return fail("the header names " + std::to_string(codes.size() - 1) +
                " currencies but the rates line has " + std::to_string(rates.size() - 1) +
                " rates");
  }

  const std::string base_text(base);
  std::string text = base_text + "\t" + base_text + "\t1\r\n";
  // Seeding the set with `base` skips a column for the base itself, and a repeated code keeps only
  // its first usable rate.
  std::set<std::string_view> written = {base};
  for (std::size_t i = 1; i < codes.size(); ++i) {
    // Units of the currency per unit of the base; "N/A" and the like are no
    // rate.
    const std::optional<double> rate = platform::ParseNumber(rates[i], '.');
    // Unparseable, infinite, zero or negative rates are skipped and do not count as written.
    if (!rate || !std::isfinite(*rate) || *rate <= 0) continue;
    if (!written.insert(codes[i]).second) continue;
    const std::string code(codes[i]);
    // A rate of 0.8 gives "1.25"; a rate of 16000 gives "0.0000625".
    text += code + "\t" + code + "\t" + FormatPlain(1 / *rate, kRateDigits) + "\r\n";
  }
  // Only the base row was written, so no column had a usable rate.
  if (written.size() == 1) return fail("no currency has a rate");
  return text;
}

std::string RatesTable(const storage::ExchangeRates& rates) {
  // Falls back to the plain file name when the table has no path.
  const std::string path =
      rates.path().empty() ? std::string(storage::kForexFileName) : rates.path();
  std::string out = "Exchange rates: " + path;
  if (!rates.IsOpen()) out += " (not loaded)";
  out += "\nBase currency: " + (rates.base().empty() ? std::string("(none)") : rates.base()) + "\n";

  if (rates.IsOpen()) {
    // Each column is at least as wide as its header, plus two spaces between columns.
    std::size_t currency_width = std::string_view("CURRENCY").size();
    std::size_t description_width = std::string_view("DESCRIPTION").size();
    for (const storage::ExchangeRates::Row& row : rates.rows()) {
      currency_width = std::max(currency_width, row.currency.size());
      description_width = std::max(description_width, row.description.size());
    }
    auto line = [&](std::string_view currency, std::string_view description,
                    std::string_view value) {
      out += currency;
      out.append(currency_width - currency.size() + 2, ' ');
      out += description;
      out.append(description_width - description.size() + 2, ' ');
      out += value;
      out += '\n';
    };
    line("CURRENCY", "DESCRIPTION", "VALUE");
    for (const storage::ExchangeRates::Row& row : rates.rows()) {
      line(row.currency, row.description, row.value);
    }
  }
  // Problems are listed even when the table is not loaded.
  for (const storage::ExchangeRates::Problem& problem : rates.problems()) {
    out += path + " line " + std::to_string(problem.line) + ": " + problem.why + ": " +
           ShowTabs(problem.text) + "\n";
  }
  return out;
}

void WriteForexFile(const std::string& data_folder, const std::string& text) {
  host::WriteFileAtomically((std::filesystem::path(data_folder) / storage::kForexFileName).string(),
                            text);
}

}  // namespace quovera::app
