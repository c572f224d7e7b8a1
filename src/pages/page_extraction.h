// Reading a ticker's configured values out of its loaded page: each row of
// "tickervalues" says where on the page one value stands (a table cell, a
// rating image, or the whole text of an element of some class) and how to
// clean the text found there; the value is converted by the category of its
// "tickers" column and stored in the ticker's row.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/page_index.h"
#include "pages/page_location.h"
#include "platform/html_document.h"
#include "platform/variant.h"
#include "storage/plugin_database.h"

namespace quovera::pages {

// What became of one value row.
enum class ValueOutcome {
  kStored,      // the column received `value`
  kNotFound,    // no element of the page matched the location
  kEmpty,       // the text found was empty after the cuts
  kNotANumber,  // the text holds no number that can be read for certain
  kNotADate,    // the text holds no date that can be read for certain
  kRefused,     // the column refused the value
  kNoPageDay,   // a day value not stored: the page's "Last Trade" was not read
};

struct ExtractedValue {
  std::string value_type;  // the "value" of the value row, the column's name
  std::string text;        // the text found and cleaned; empty when not found
  bool stored = false;     // whether the column received it
  ValueOutcome outcome = ValueOutcome::kNotFound;
  platform::Variant value;  // what the column received, or would have
};

// The outcome as a progress line says it: "not found", "not a number", ...
std::string DescribeOutcome(ValueOutcome outcome);

struct ExtractionResult {
  // One entry per value row read, in row order.
  std::vector<ExtractedValue> values;
  // Description of the failure that ended the reading, empty when none.
  std::string error;
  // The page's deadline passed before its reading was over: nothing of it
  // was stored and `values` is empty.
  bool timed_out = false;
};

// Reads every value row of the ticker's page, starting at the current row of
// `values` and going forward while its ticker and downloadsite are those of
// the current `tickers` row (compared without regard to ASCII case, as the
// keys are), and stores each value found in that `tickers` row, which is
// committed at the end, also after a failure.
//
// A value row is looked for in two passes that differ only in the label
// test of table locations (the label cell must equal the label, then must
// contain it). In each pass the elements of the row's Tag are examined in
// document order; the first one that matches supplies the value and ends the
// row: an empty text stores nothing, a text the column refuses, or one that
// holds no number or date for certain (ConvertFoundText), leaves the column
// as it was. A value found nowhere leaves its column unchanged. When the
// page's "Last Trade" is configured but not read, the day values ("Last
// Trade", "Open", "High", "Low", "Price", "Volume") are not stored either:
// they would be filed under a day the page did not show.
//
// A table smaller than the configured row or cell, or a value type without
// a "tickers" column in a row without markers, ends the reading with
// `error` set; values stored before stay. Nothing is read when
// either recordset is at EOF.
//
// The reading stops when the page's deadline (platform::HtmlDocument::
// Deadline) is found past, also before it begins: then nothing of the page
// is stored and `timed_out` says so.
ExtractionResult ReadConfiguredValues(const platform::HtmlDocument& page,
                                      storage::Recordset& tickers, storage::Recordset& values);

// One row of "tickervalues" as the update reads it: where one value stands
// and how its text is cleaned. Optional texts are nullopt where the field is
// Null; the cell indexes are the fields themselves (Null when not set).
struct ValueLocation {
  std::string value_type;                  // the "value" field, a column of "tickers"
  std::string tag;                         // upper case; empty when Null
  std::optional<std::string> tag_class;    // compared by the class rule (NormalClass)
  std::optional<std::string> fixed_value;  // the label of a table location
  std::optional<std::string> text;         // noise characters, or a rating image's address
  std::optional<std::string> decimal;      // the decimal separator, "." when Null
  std::optional<std::string> start, stop;  // markers
  platform::Variant row1, col1;            // the label's cell
  platform::Variant row, col;              // the value's cell
};

// The value one location names on `page`, as ReadConfiguredValues reads it
// before storing it: the text of the first element that matches the
// location (the two passes described there), cleaned by CleanFoundText.
// nullopt when no element matches. Throws where the reading ends: a table
// smaller than the configured cell, a value type without a column in
// `tickers` for a location without markers.
// Throws PageTimedOut when the page's deadline is found past.
// `texts`, when given, are the page's texts worked out once.
std::optional<std::string> ReadValueAt(const platform::HtmlDocument& page, const ValueLocation& at,
                                       const storage::Recordset& tickers,
                                       const platform::HtmlPageTexts* texts = nullptr);

// The same, with the page indexed once: a caller that reads many locations
// of one page passes its index (which holds the page's texts), so each
// reading finds the first element of its tag and class without a walk.
std::optional<std::string> ReadValueAt(const PageIndex& index, const ValueLocation& at,
                                       const storage::Recordset& tickers);

// A found text as the update cleans it: KeptText with the location's
// markers, or with its noise characters when it has no markers and the
// value type is a number (asked of `tickers`, which throws for a value type
// without a column) and the text is no image address. Dates keep their
// words: the date reading passes over what is no date.
std::string CleanFoundText(std::string_view found, const ValueLocation& at,
                           const storage::Recordset& tickers);

// The category a location's text is read by: "Prev Close" is always a
// number; any other value type by its column in `tickers` (which throws for
// a value type without a column).
int ReadingCategory(const ValueLocation& at, const storage::Recordset& tickers);

// The value a cleaned text stands for in `category`, as the update stores
// it: a number read with the location's decimal separator
// (platform::ReadPageNumber; "," when `decimal` is ",", else "."), a date
// read in the location's order of day and month (platform::ReadDateText;
// the `decimal` field of a date location holds kDayFirst or kMonthFirst,
// else the user's order counts), a text as it is. `outcome` says kStored,
// or kNotANumber / kNotADate with a Null result.
platform::Variant ConvertFoundText(std::string_view text, const ValueLocation& at, int category,
                                   ValueOutcome& outcome);

// The order of day and month a date location keeps in its `decimal` field.
inline constexpr char kDayFirst[] = "DMY";
inline constexpr char kMonthFirst[] = "MDY";

// A stored value as the user reads it: a number in its shortest form with
// `decimal_separator`, a date as ISO text, a text as it is.
std::string FormatStoredValue(const platform::Variant& value, char decimal_separator);

// A date text of three parts rearranged as "day/month/year": the separator
// is the first of " ", "-", "/", "." in the text; a first part above 31 is
// the year, a middle part above 12 (up to 31) is the day, a month name in
// the middle becomes its number, a month name in front stays as written.
// '05-Dec-2026', '2026-12-05' and '12/25/2026' give '05/12/2026',
// '05/12/2026' and '25/12/2026'; 'Dec 05 2026' gives 'Dec/05/2026'. A text
// without any separator is returned as it is.
std::string NormalizeDateText(std::string_view text);

// The number "1" to "12" of a month name or its abbreviation in any case
// and language close to English ("Dec", "Okt", "mai"), judged by its first
// letters; "1" for an empty name.
std::string MonthNumber(std::string_view name);

}  // namespace quovera::pages
