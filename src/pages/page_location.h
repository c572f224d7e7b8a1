// Where a value stands on a page and what of its text counts: the rules the
// update (pages::ReadConfiguredValues) reads a value by and the lookup
// (pages::SearchAndSave) teaches a place by. Both sides use these and no
// copies of them, so a place the lookup saves is a place the update reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/html_document.h"

namespace quovera::pages {

// ---------------------------------------------------------------- places

// A class attribute as both sides compare it: its class names, split at
// ASCII whitespace (space, tab, line feed, form feed, carriage return) as a
// browser splits them, in the order written and joined by one space. So
// ' price\n', 'price' and "price\t" are all class "price", and
// "a\r\n  b" is "a b". Applied to the configured class as well as to the
// page's.
std::string NormalClass(std::string_view class_attribute);

// The class of an element: NormalClass of its class attribute, empty text
// when it has none.
std::string ClassOf(const platform::HtmlElement& element);

// The cell at (`row`, `col`), zero-based, of a table's rows as the document
// lists them (platform::HtmlElement::Rows, ::Cells); nullptr when the table
// has no such row or the row no such cell.
const platform::HtmlElement* CellAt(const platform::HtmlElement& table, std::int64_t row,
                                    std::int64_t col);

// The label test of a table location, on the text of the cell the label is
// recorded at: in pass 0 the cell's text equals `label`, in pass 1 it
// contains it. The cell's text is its InnerText, which has no blanks around
// it; `label` is taken as given.
bool LabelCellMatches(std::string_view cell_text, std::string_view label, int pass);

// ------------------------------------------------------------------ text

// `text` without any of the characters of `characters` (UTF-8 characters,
// each removed wherever it stands).
std::string StripCharacters(std::string_view text, std::string_view characters);

// The line-break cut a found text goes through before it is read: what
// stands up to the first carriage return goes, then what stands up to the
// first line feed of the rest. 'Close\r\n14.75' reads '14.75',
// '12.34\r\nUSD' reads 'USD', 'a\r\nb\r\nc' reads 'b\r\nc'.
std::string CutAtLineBreaks(std::string text);

// The part of `found` that the start and stop markers delimit, both taken
// without surrounding spaces:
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

// What is kept of a found text before its decimal separator is read: with a
// start or stop marker (without surrounding spaces) the part they delimit,
// else the text without the characters of `noise` (taken without
// surrounding spaces); then the line-break cut. The preview of the lookup
// and the reading of the update are this text.
std::string KeptText(std::string_view found, std::string_view noise, std::string_view start,
                     std::string_view stop);

// ---------------------------------------------------------- rating images

// Whether a configured text is a rating image's address: it holds "http://"
// or "https://" in any case.
bool IsImageAddress(std::string_view text);

// The image path of a configured rating image address: its part from the
// first "/" after the "http://" or "https://" prefix
// ("https://host/img/stars4.gif" gives "/img/stars4.gif"). Without the prefix the search starts at
// the 7th character. Empty when no "/" follows.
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

}  // namespace quovera::pages
