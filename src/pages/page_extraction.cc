#include "pages/page_extraction.h"

#include <algorithm>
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
// them are part of the text.
std::string_view TrimSpaces(std::string_view text) {
  return platform::Trim(text, platform::kSpaces);
}

// A text field, nullopt when Null (or never set).
std::optional<std::string> OptionalText(const Variant& value) {
  if (value.IsNull() || value.IsEmpty()) return std::nullopt;
  return value.ToText();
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

// An element's text: from the page's texts when they are at hand.
std::string_view TextOf(const HtmlElement& element, const platform::HtmlPageTexts* texts,
                        std::string& storage) {
  if (texts != nullptr) return texts->InnerText(element);
  storage = element.InnerText();
  return storage;
}

// The label test of a table location: the label cell equals the label (pass
// 0) or contains it (pass 1). A label cell that is not there fails it.
bool LabelMatches(const HtmlElement& table, const ValueLocation& row, int pass,
                  const platform::HtmlPageTexts* texts) {
  try {
    std::string storage;
    return LabelCellMatches(TextOf(CellAt(table, row.row1, row.col1), texts, storage),
                            TrimSpaces(*row.fixed_value), pass);
  } catch (const std::exception&) {
    return false;
  }
}

// The text a table of the row's class holds for the value row, nullopt when
// its label does not match or its cell is empty. Throws when a matching table
// lacks the configured cell.
std::optional<std::string> TableText(const HtmlElement& table, const ValueLocation& row, int pass,
                                     const platform::HtmlPageTexts* texts) {
  std::string storage;
  if (row.fixed_value && !LabelMatches(table, row, pass, texts)) return std::nullopt;
  const HtmlElement& cell = CellAt(table, row.row, row.col);
  if (row.text && IsImageAddress(*row.text)) {
    const std::string_view markup =
        texts != nullptr ? texts->InnerHtml(cell) : std::string_view(storage = cell.InnerHtml());
    return CentredStars(RatingStars(markup, ImagePath(*row.text)));
  }
  const std::string_view text = TextOf(cell, texts, storage);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The value types that make up a day of history, with the day itself.
bool IsDayValue(std::string_view value_type) {
  for (std::string_view name : {"Last Trade", "Open", "High", "Low", "Price", "Volume"}) {
    if (platform::EqualsIgnoringAsciiCase(value_type, name)) return true;
  }
  return false;
}

// Looks for one value row's value on the page and converts it; nothing is
// stored yet.
ExtractedValue ReadOneValue(const PageIndex& index, const Recordset& tickers,
                            const ValueLocation& row) {
  ExtractedValue result{row.value_type, "", false, ValueOutcome::kNotFound, Variant::Null()};
  std::optional<std::string> text = ReadValueAt(index, row, tickers);
  if (!text) return result;
  result.text = std::move(*text);
  if (result.text.empty()) {
    result.outcome = ValueOutcome::kEmpty;
    return result;
  }
  try {
    result.value =
        ConvertFoundText(result.text, row, ReadingCategory(row, tickers), result.outcome);
  } catch (const std::exception&) {
    result.outcome = ValueOutcome::kRefused;
  }
  return result;
}

// Stores a converted value; a column that refuses it keeps what it held.
void StoreValue(Recordset& tickers, ExtractedValue& value) {
  try {
    tickers.SetField(value.value_type, value.value);
    value.stored = true;
  } catch (const std::exception&) {
    value.outcome = ValueOutcome::kRefused;
  }
}

}  // namespace

ExtractionResult ReadConfiguredValues(const HtmlDocument& page, Recordset& tickers,
                                      Recordset& values) {
  ExtractionResult result;
  if (tickers.IsEOF() || values.IsEOF()) return result;
  try {
    const std::string ticker = tickers.Field("ticker").ToText();
    const std::string site = tickers.Field("downloadsite").ToText();
    DeadlineCheck(page).Now();  // the page's texts are one walk of all of it
    const platform::HtmlPageTexts texts(page);
    const PageIndex index(page, &texts);
    while (!values.IsEOF()) {
      if (!platform::EqualsIgnoringAsciiCase(values.Field("ticker").ToText(), ticker) ||
          !platform::EqualsIgnoringAsciiCase(values.Field("downloadsite").ToText(), site)) {
        break;
      }
      result.values.push_back(ReadOneValue(index, tickers, ReadValueRow(values)));
      values.MoveNext();
    }
  } catch (const PageTimedOut&) {
    // Values read before would be stored without those read after: none is.
    result.values.clear();
    result.timed_out = true;
    return result;
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  // A day's values go under the day the page shows, or nowhere.
  bool page_day_unknown = false;
  for (const ExtractedValue& value : result.values) {
    if (platform::EqualsIgnoringAsciiCase(value.value_type, "Last Trade") &&
        value.outcome != ValueOutcome::kStored)
      page_day_unknown = true;
  }
  for (ExtractedValue& value : result.values) {
    if (value.outcome != ValueOutcome::kStored) continue;
    if (page_day_unknown && IsDayValue(value.value_type)) {
      value.outcome = ValueOutcome::kNoPageDay;
      continue;
    }
    StoreValue(tickers, value);
  }
  try {
    tickers.Update();
  } catch (const std::exception& e) {
    if (result.error.empty()) result.error = e.what();
  }
  return result;
}

std::optional<std::string> ReadValueAt(const HtmlDocument& page, const ValueLocation& at,
                                       const Recordset& tickers,
                                       const platform::HtmlPageTexts* texts) {
  return ReadValueAt(PageIndex(page, texts), at, tickers);
}

std::optional<std::string> ReadValueAt(const PageIndex& index, const ValueLocation& at,
                                       const Recordset& tickers) {
  index.deadline().Now();
  // The first element that matches supplies the value, found or empty.
  if (at.tag == "TABLE") {
    // Tables of the class whose label or cell does not match are passed
    // over, in each of the two passes.
    const std::optional<std::string> wanted =
        at.tag_class ? std::optional<std::string>(NormalClass(*at.tag_class)) : std::nullopt;
    const std::vector<const HtmlElement*>& tables = index.Tables(wanted);
    for (int pass = 0; pass < 2; ++pass) {
      for (const HtmlElement* table : tables) {
        index.deadline().Step();
        if (std::optional<std::string> found = TableText(*table, at, pass, index.texts()))
          return CleanFoundText(*found, at, tickers);
      }
    }
    return std::nullopt;
  }
  if (at.tag == "IMG") {
    if (!at.text) return std::nullopt;
    const HtmlElement* image = index.FirstImage(platform::AsciiUpper(*at.text));
    if (image == nullptr) return std::nullopt;
    return CleanFoundText(CentredStars(RatingStars(image->Src(), ImagePath(*at.text))), at,
                          tickers);
  }
  if (!at.tag_class) return std::nullopt;
  const HtmlElement* element =
      index.FirstOfClass(platform::AsciiUpper(at.tag), NormalClass(*at.tag_class));
  if (element == nullptr) return std::nullopt;
  std::string storage;
  return CleanFoundText(TextOf(*element, index.texts(), storage), at, tickers);
}

std::string CleanFoundText(std::string_view found, const ValueLocation& at,
                           const Recordset& tickers) {
  const std::string start(TrimSpaces(at.start.value_or("")));
  const std::string stop(TrimSpaces(at.stop.value_or("")));
  std::string_view noise;
  if (start.empty() && stop.empty()) {
    const int category = ReadingCategory(at, tickers);
    if (category == kNumberCategory && at.text && !IsImageAddress(*at.text)) noise = *at.text;
  }
  return KeptText(found, noise, start, stop);
}

int ReadingCategory(const ValueLocation& at, const Recordset& tickers) {
  if (at.value_type == "Prev Close") return kNumberCategory;
  return ValueCategory(tickers, at.value_type);
}

Variant ConvertFoundText(std::string_view text, const ValueLocation& at, int category,
                         ValueOutcome& outcome) {
  outcome = ValueOutcome::kStored;
  if (category == kNumberCategory) {
    const char decimal = at.decimal && *at.decimal == "," ? ',' : '.';
    if (std::optional<double> number = platform::ReadPageNumber(text, decimal)) return *number;
    outcome = ValueOutcome::kNotANumber;
    return Variant::Null();
  }
  if (category == kDateCategory) {
    // A location saved without an order: the text's own numbers settle it
    // when they can, else the user's order counts.
    platform::DateOrder order =
        platform::DateOrderOfSample(text).value_or(platform::UserDateOrder());
    if (at.decimal == kDayFirst) order = platform::DateOrder::kDayMonth;
    if (at.decimal == kMonthFirst) order = platform::DateOrder::kMonthDay;
    if (std::optional<Date> date = platform::ReadDateText(text, order)) return *date;
    outcome = ValueOutcome::kNotADate;
    return Variant::Null();
  }
  return std::string(text);
}

std::string FormatStoredValue(const Variant& value, char decimal_separator) {
  if (value.IsNull() || value.IsEmpty()) return "";
  if (value.type() == platform::VariantType::kDate) return platform::FormatIsoDate(value.ToDate());
  if (value.type() == platform::VariantType::kDouble ||
      value.type() == platform::VariantType::kInteger)
    return platform::FormatShortest(value.ToDouble(), decimal_separator);
  return value.ToText();
}

std::string DescribeOutcome(ValueOutcome outcome) {
  switch (outcome) {
    case ValueOutcome::kStored:
      return "stored";
    case ValueOutcome::kNotFound:
      return "not found";
    case ValueOutcome::kEmpty:
      return "found empty";
    case ValueOutcome::kNotANumber:
      return "not a number";
    case ValueOutcome::kNotADate:
      return "not a date";
    case ValueOutcome::kRefused:
      return "refused by its column";
    case ValueOutcome::kNoPageDay:
      return "not stored: the page's Last Trade was not read";
  }
  return "";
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
