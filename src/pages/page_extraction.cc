#include "pages/page_extraction.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "platform/date.h"
#include "platform/number_text.h"
#include "platform/text.h"
#include "storage/config_store.h"

namespace quovera::pages {
namespace {

using platform::Date;
using platform::DispatchError;
using platform::HtmlDocument;
using platform::HtmlElement;
using platform::Variant;
using storage::kDateCategory;
using storage::kNumberCategory;
using storage::kTextCategory;
using storage::Recordset;
using storage::ValueCategory;

// What reaching into a table row or cell that is not there reports.
constexpr char kNoSuchObject[] = "Object variable or With block variable not set";

// Blanks around configured texts are spaces only; tabs and line breaks in
// them are part of the text. Page texts lose line ends too.
std::string_view TrimSpaces(std::string_view text) {
  return platform::Trim(text, platform::kSpaces);
}
std::string_view TrimBlanks(std::string_view text) {
  return platform::Trim(text, platform::kBlanksAndLineEnds);
}

bool SameTextAnyCase(std::string_view a, std::string_view b) {
  return platform::EqualsIgnoringAsciiCase(a, b);
}

// A text field, nullopt when Null (or never set).
std::optional<std::string> OptionalText(const Variant& value) {
  if (value.IsNull() || value.IsEmpty()) return std::nullopt;
  return value.ToText();
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// ---------------------------------------------------------------- dates

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Two-digit years as the user means them: 00-29 this century, 30-99 the last.
int FullYear(int year) {
  if (year >= 100) return year;
  return year < 30 ? 2000 + year : 1900 + year;
}

std::optional<Date> CalendarDate(int year, int month, int day, int hour = 0, int minute = 0,
                                 int second = 0) {
  year = FullYear(year);
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  return platform::MakeDate(year, month, day, hour, minute, second);
}

// The date format of the user's locale (LC_ALL, LC_TIME or LANG, the first
// one set), the C locale's when none is set or it is not installed.
const std::string& UserDateFormat() {
  static const std::string format = [] {
    std::string found = "%m/%d/%y";
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
      const char* name = std::getenv(variable);
      if (name == nullptr || *name == '\0') continue;
      locale_t locale = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
      if (locale != static_cast<locale_t>(nullptr)) {
        const char* format_of_locale = nl_langinfo_l(D_FMT, locale);
        if (format_of_locale != nullptr && *format_of_locale != '\0') found = format_of_locale;
        freelocale(locale);
      }
      break;
    }
    return found;
  }();
  return format;
}

// The text as a date written the user's way, alone or followed by a time.
std::optional<Date> ParseUserDate(const std::string& text) {
  const std::string& date_format = UserDateFormat();
  for (const std::string& format :
       {date_format, date_format + " %H:%M", date_format + " %H:%M:%S"}) {
    std::tm parts{};
    const char* end = strptime(text.c_str(), format.c_str(), &parts);
    if (end == nullptr || !TrimBlanks(end).empty()) continue;
    return CalendarDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                        parts.tm_min, parts.tm_sec);
  }
  return std::nullopt;
}

// A whole number written with digits only (a trailing "." allowed, as in
// "5. Dez."); nullopt otherwise.
std::optional<int> WholeNumber(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool StartsWithLetter(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return false;
  const unsigned char c = static_cast<unsigned char>(text.front());
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

// "day/month/year" as NormalizeDateText writes it; either of day and month
// may be a month name, the other part is then the day.
std::optional<Date> ParseDayMonthYear(std::string_view text) {
  const std::size_t first_slash = text.find('/');
  const std::size_t last_slash = text.rfind('/');
  if (first_slash == std::string_view::npos || first_slash == last_slash) return std::nullopt;
  std::string_view day_text = text.substr(0, first_slash);
  std::string_view month_text = text.substr(first_slash + 1, last_slash - first_slash - 1);
  const std::optional<int> year = WholeNumber(text.substr(last_slash + 1));
  if (StartsWithLetter(day_text) && !StartsWithLetter(month_text)) std::swap(day_text, month_text);
  const std::optional<int> day = WholeNumber(day_text);
  const std::optional<int> month = StartsWithLetter(month_text)
                                       ? WholeNumber(MonthNumber(TrimBlanks(month_text)))
                                       : WholeNumber(month_text);
  if (!year || !day || !month) return std::nullopt;
  return CalendarDate(*year, *month, *day);
}

// The date a page text stands for: ISO, or the user's own date format, or
// else its three parts rearranged by NormalizeDateText and read as day,
// month and year.
std::optional<Date> ReadPageDate(std::string_view page_text) {
  const std::string text(TrimBlanks(page_text));
  if (std::optional<Date> date = platform::ParseIsoDate(text)) return date;
  if (std::optional<Date> date = ParseUserDate(text)) return date;
  return ParseDayMonthYear(NormalizeDateText(text));
}

// ---------------------------------------------------------------- reading

ValueLocation ReadValueRow(const Recordset& values) {
  ValueLocation row;
  row.value_type = values.Field("value").ToText();
  row.tag = platform::AsciiUpper(OptionalText(values.Field("Tag")).value_or(""));
  row.tag_class = OptionalText(values.Field("TagClass"));
  row.fixed_value = OptionalText(values.Field("Fixed Value"));
  row.text = OptionalText(values.Field("text"));
  row.decimal = OptionalText(values.Field("decimal"));
  row.start = OptionalText(values.Field("start"));
  row.stop = OptionalText(values.Field("Stop"));
  row.row1 = values.Field("row1");
  row.col1 = values.Field("col1");
  row.row = values.Field("row");
  row.col = values.Field("col");
  return row;
}

// The cell at (`row`, `col`) of a table; throws when the table has no such
// row or the row no such cell, or an index is Null.
const HtmlElement& CellAt(const HtmlElement& table, const Variant& row, const Variant& col) {
  const HtmlElement* cell = pages::CellAt(table, row.ToInteger(), col.ToInteger());
  if (cell == nullptr) throw DispatchError(kNoSuchObject);
  return *cell;
}

// Whether the element carries the configured class.
bool HasClass(const HtmlElement& element, const std::string& configured_class) {
  return ClassOf(element) == NormalClass(configured_class);
}

// The label test of a table location: the label cell equals the label (pass
// 0) or contains it (pass 1). A label cell that is not there fails it.
bool LabelMatches(const HtmlElement& table, const ValueLocation& row, int pass) {
  try {
    return LabelCellMatches(CellAt(table, row.row1, row.col1).InnerText(),
                            TrimSpaces(*row.fixed_value), pass);
  } catch (const std::exception&) {
    return false;
  }
}

// The text `element` holds for the value row, nullopt when it does not
// match. Throws when a matching table lacks the configured cell.
std::optional<std::string> FoundText(const HtmlElement& element, const ValueLocation& row,
                                     int pass) {
  if (row.tag == "TABLE") {
    if (row.tag_class && !HasClass(element, *row.tag_class)) return std::nullopt;
    if (row.fixed_value && !LabelMatches(element, row, pass)) return std::nullopt;
    const HtmlElement& cell = CellAt(element, row.row, row.col);
    if (row.text && IsImageAddress(*row.text)) {
      return CentredStars(RatingStars(cell.InnerHtml(), ImagePath(*row.text)));
    }
    std::string text = cell.InnerText();
    if (text.empty()) return std::nullopt;
    return text;
  }
  if (row.tag == "IMG") {
    if (!row.text) return std::nullopt;
    const std::string src = element.Src();
    if (platform::AsciiUpper(src) != platform::AsciiUpper(*row.text)) return std::nullopt;
    return CentredStars(RatingStars(src, ImagePath(*row.text)));
  }
  if (!row.tag_class || !HasClass(element, *row.tag_class)) return std::nullopt;
  return element.InnerText();
}

// Stores `text` into the column of the value type, converted by the
// column's category. False when it is not stored: a date that is no date, a
// conversion the column refuses, a value type without a column.
bool StoreValue(Recordset& tickers, const std::string& value_type, const std::string& text) {
  try {
    if (value_type == "Prev Close") {
      tickers.SetField("Prev Close", platform::ReadLeadingNumber(text));
      return true;
    }
    switch (ValueCategory(tickers, value_type)) {
      case kDateCategory: {
        const std::optional<Date> date = ReadPageDate(text);
        if (!date) return false;
        tickers.SetField(value_type, *date);
        return true;
      }
      case kNumberCategory:
        tickers.SetField(value_type, platform::ReadLeadingNumber(text));
        return true;
      default:
        tickers.SetField(value_type, text);
        return true;
    }
  } catch (const std::exception&) {
    return false;
  }
}

// Looks for one value row's value on the page and stores it.
ExtractedValue ReadOneValue(const HtmlDocument& page, Recordset& tickers,
                            const ValueLocation& row) {
  ExtractedValue result{row.value_type, "", false};
  std::optional<std::string> text = ReadValueAt(page, row, tickers);
  if (!text) return result;
  result.text = std::move(*text);
  if (!result.text.empty()) result.stored = StoreValue(tickers, row.value_type, result.text);
  return result;
}

}  // namespace

ExtractionResult ReadConfiguredValues(const HtmlDocument& page, Recordset& tickers,
                                      Recordset& values) {
  ExtractionResult result;
  if (tickers.IsEOF() || values.IsEOF()) return result;
  try {
    const std::string ticker = tickers.Field("ticker").ToText();
    const std::string site = tickers.Field("downloadsite").ToText();
    while (!values.IsEOF()) {
      if (!SameTextAnyCase(values.Field("ticker").ToText(), ticker) ||
          !SameTextAnyCase(values.Field("downloadsite").ToText(), site)) {
        break;
      }
      result.values.push_back(ReadOneValue(page, tickers, ReadValueRow(values)));
      values.MoveNext();
    }
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  try {
    tickers.Update();
  } catch (const std::exception& e) {
    if (result.error.empty()) result.error = e.what();
  }
  return result;
}

std::optional<std::string> ReadValueAt(const HtmlDocument& page, const ValueLocation& at,
                                       const Recordset& tickers) {
  const std::vector<const HtmlElement*> elements = page.GetElementsByTagName(at.tag);
  for (int pass = 0; pass < 2; ++pass) {
    for (const HtmlElement* element : elements) {
      std::optional<std::string> found = FoundText(*element, at, pass);
      if (!found) continue;
      // The first element that matches supplies the value, found or empty.
      return CleanFoundText(*found, at, tickers);
    }
  }
  return std::nullopt;
}

std::string CleanFoundText(std::string_view found, const ValueLocation& at,
                           const Recordset& tickers) {
  const std::string start(TrimSpaces(at.start.value_or("")));
  const std::string stop(TrimSpaces(at.stop.value_or("")));
  std::string_view noise;
  if (start.empty() && stop.empty()) {
    const int category = ValueCategory(tickers, at.value_type);
    if (category != kTextCategory && at.text && !IsImageAddress(*at.text)) noise = *at.text;
  }
  std::string text = KeptText(found, noise, start, stop);
  if (at.decimal) ReplaceAll(text, *at.decimal, ".");
  return text;
}

std::string NormalizeDateText(std::string_view text) {
  std::size_t first_at = std::string_view::npos;
  char separator = 0;
  for (char candidate : {' ', '-', '/', '.'}) {
    first_at = text.find(candidate);
    if (first_at != std::string_view::npos) {
      separator = candidate;
      break;
    }
  }
  if (separator == 0) return std::string(text);
  const std::size_t last_at = text.rfind(separator);

  std::string first(text.substr(0, first_at));
  std::string middle(first_at < last_at ? text.substr(first_at + 1, last_at - first_at - 1)
                                        : std::string_view());
  const std::string last(text.substr(last_at + 1));
  std::string year;

  const double first_number = platform::ReadLeadingNumber(first);
  if (first_number > 31) {
    year = first;
    first.clear();
  }
  // A first part that reads 0 is a month name and stays as written.

  const double middle_number = platform::ReadLeadingNumber(middle);
  if (middle_number == 0) {
    middle = MonthNumber(middle);
  } else if (middle_number > 12) {
    if (middle_number <= 31) {
      std::swap(first, middle);
    } else {
      year = middle;
    }
  }

  if (year.empty()) {
    year = last;
  } else if (!middle.empty()) {
    first = last;
  } else {
    middle = last;
  }
  return first + "/" + middle + "/" + year;
}

std::string MonthNumber(std::string_view name) {
  const std::string upper = platform::AsciiUpper(name);
  if (upper.empty()) return "1";
  // Letters that begin one month's name only, at that month's position.
  constexpr std::string_view kUniqueInitials = " F      SOND";
  if (const std::size_t at = kUniqueInitials.find(upper.front()); at != std::string_view::npos) {
    return std::to_string(at + 1);
  }
  const auto has = [&upper](char c) { return upper.find(c) != std::string::npos; };
  if (upper.starts_with("MAR")) return "3";
  if (upper.front() == 'M') return "5";
  if (upper.starts_with("JA")) return "1";
  if (upper.front() == 'J' && has('L')) return "7";
  if (upper.front() == 'J' && has('N')) return "6";
  if (upper.front() == 'A' && has('R')) return "4";
  return "8";
}

}  // namespace quovera::pages
