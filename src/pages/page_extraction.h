// Reading a ticker's configured values out of its loaded page: each row of
// "tickervalues" says where on the page one value stands (a table cell, a
// rating image, or the whole text of an element of some class) and how to
// clean the text found there; the value is converted by the category of its
// "tickers" column and stored in the ticker's row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/html_document.h"
#include "storage/plugin_database.h"

namespace quovera::pages {

struct ExtractedValue {
  std::string value_type;  // the "value" of the value row, the column's name
  std::string text;        // the text found and cleaned; empty when not found
  bool stored = false;     // whether the column received it
};

struct ExtractionResult {
  // One entry per value row read, in row order.
  std::vector<ExtractedValue> values;
  // Description of the failure that ended the reading, empty when none.
  std::string error;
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
// row: an empty text stores nothing, a text the column refuses (or a date
// that is no date) leaves the column as it was. A value found nowhere
// leaves its column unchanged.
//
// A table smaller than the configured row or cell, or a value type without
// a "tickers" column whose text is to lose noise characters, ends the
// reading with `error` set; values stored before stay. Nothing is read when
// either recordset is at EOF.
ExtractionResult ReadConfiguredValues(const platform::HtmlDocument& page, storage::Recordset& tickers,
                                      storage::Recordset& values);

// The part of `found` that the start and stop markers delimit, both taken
// without surrounding blanks:
//   neither given  `found` unchanged;
//   only start     the text after its first occurrence;
//   only stop      the text before its first occurrence ('3.2%' with "%"
//                  gives '3.2'); the whole text when it does not occur;
//   both           the text between the end of the first start and the first
//                  stop after it; the rest after the start when no stop
//                  follows it.
// A start marker that does not occur gives an empty text: the value is not
// where it was configured.
std::string CutBetweenMarkers(std::string_view found, std::string_view start,
                              std::string_view stop);

// The image path of a configured rating image address: its part from the
// first "/" after the "http://" prefix ("http://host/img/stars4.gif" gives
// "/img/stars4.gif"). Without the prefix the search starts at the 7th
// character. Empty when no "/" follows.
std::string ImagePath(std::string_view configured_text);

// The stars a rating image stands for in `html`: when `image_path` occurs
// exactly once, as many "*" as the first of the digits 0, 1, ..., 9 that its
// file name (before the first ".") holds, one "*" when it holds none;
// otherwise as many "*" as it occurs (none when not at all or when the path
// is empty).
std::string RatingStars(std::string_view html, std::string_view image_path);

// `stars` after (13 - half its length, rounded down) blanks, so that ratings
// line up in a column.
std::string CentredStars(std::string_view stars);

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
