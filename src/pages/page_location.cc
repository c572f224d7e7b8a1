/*
 * Implements the place and text rules that the update and the lookup share. It normalises class
 * attributes and addresses table cells by zero-based row and column. It cleans found text by
 * stripping noise characters or cutting between markers, then drops what precedes the line breaks.
 * It turns a rating image's path into stars by counting its occurrences or reading a digit in its
 * file name.
 */
#include "pages/page_location.h"

#include <algorithm>
#include <vector>

#include "platform/text.h"

namespace quovera::pages {
namespace {

using platform::HtmlElement;

// Column width the rating stars are centred in.
constexpr int kStarColumnWidth = 13;

// The characters that separate class names (ASCII whitespace).
constexpr std::string_view kClassSeparators = " \t\n\f\r";

}  // namespace

std::string NormalClass(std::string_view class_attribute) {
  std::string names;
  // Each loop copies one name and then skips to the next. With "a\r\n  b", at=0 gives "a", the
  // next name starts at 5, end is npos and substr takes the rest, which gives "a b".
  std::size_t at = class_attribute.find_first_not_of(kClassSeparators);
  while (at != std::string_view::npos) {
    const std::size_t end = class_attribute.find_first_of(kClassSeparators, at);
    if (!names.empty()) names += ' ';
    names += class_attribute.substr(at, end - at);
    at = class_attribute.find_first_not_of(kClassSeparators, end);
  }
  return names;
}

std::string ClassOf(const HtmlElement& element) {
  return NormalClass(element.Attribute("class").value_or(""));
}

const HtmlElement* CellAt(const HtmlElement& table, std::int64_t row, std::int64_t col) {
  // Rows and cells are fetched again on every call; a negative index gives nullptr like an
  // out-of-range one.
  const std::vector<const HtmlElement*> rows = table.Rows();
  if (row < 0 || row >= static_cast<std::int64_t>(rows.size())) return nullptr;
  const std::vector<const HtmlElement*> cells = rows[static_cast<std::size_t>(row)]->Cells();
  if (col < 0 || col >= static_cast<std::int64_t>(cells.size())) return nullptr;
  return cells[static_cast<std::size_t>(col)];
}

bool LabelCellMatches(std::string_view cell_text, std::string_view label, int pass) {
  // In pass 1 an empty label is found at 0 in any text, so it matches the first cell.
  return pass == 0 ? cell_text == label : cell_text.find(label) != std::string_view::npos;
}

std::string StripCharacters(std::string_view text, std::string_view characters) {
  std::string result(text);
  std::string kept;
  for (std::size_t i = 0; i < characters.size();) {
    // The length is clamped, so a truncated UTF-8 sequence at the end of `characters` is removed
    // as the bytes it has.
    const std::size_t length =
        std::min(platform::Utf8SequenceLength(static_cast<unsigned char>(characters[i])),
                 characters.size() - i);
    const std::string_view character = characters.substr(i, length);
    i += length;
    // One pass per character: the pieces between its occurrences are kept.
    // Resuming after each occurrence is what removing it and searching on
    // from the same place would do, without moving the rest each time.
    std::size_t at = result.find(character);
    // A character that does not occur leaves `result` as it is, with no copy.
    if (at == std::string::npos) continue;
    kept.clear();
    kept.reserve(result.size());
    std::size_t from = 0;
    for (; at != std::string::npos; at = result.find(character, from)) {
      kept.append(result, from, at - from);
      from = at + character.size();
    }
    kept.append(result, from, std::string::npos);
    // swap hands the old buffer to `kept`, so the next character reuses its storage.
    result.swap(kept);
  }
  return result;
}

std::string CutAtLineBreaks(std::string text) {
  // The carriage-return cut comes first, so with "\r\n" the line feed left at the front goes in
  // the second cut.
  if (const std::size_t cr = text.find('\r'); cr != std::string::npos) text.erase(0, cr + 1);
  if (const std::size_t lf = text.find('\n'); lf != std::string::npos) text.erase(0, lf + 1);
  return text;
}

std::string CutBetweenMarkers(std::string_view found, std::string_view start,
                              std::string_view stop) {
  start = platform::Trim(start, platform::kSpaces);
  stop = platform::Trim(stop, platform::kSpaces);
  if (start.empty()) {
    if (stop.empty()) return std::string(found);
    // find gives npos when the stop is absent, and substr(0, npos) keeps the whole text.
    return std::string(found.substr(0, found.find(stop)));
  }
  const std::size_t at = found.find(start);
  // A missing start marker means nothing is kept, even when a stop marker occurs.
  if (at == std::string_view::npos) return "";
  const std::string_view after = found.substr(at + start.size());
  if (stop.empty()) return std::string(after);
  return std::string(after.substr(0, after.find(stop)));
}

std::string KeptText(std::string_view found, std::string_view noise, std::string_view start,
                     std::string_view stop) {
  // Noise is applied only when both markers are blank; any marker makes the noise characters
  // ignored.
  if (platform::Trim(start, platform::kSpaces).empty() &&
      platform::Trim(stop, platform::kSpaces).empty()) {
    return CutAtLineBreaks(StripCharacters(found, platform::Trim(noise, platform::kSpaces)));
  }
  return CutAtLineBreaks(CutBetweenMarkers(found, start, stop));
}

bool IsImageAddress(std::string_view text) {
  const std::string upper = platform::AsciiUpper(text);
  return upper.find("HTTP://") != std::string::npos || upper.find("HTTPS://") != std::string::npos;
}

std::string ImagePath(std::string_view configured_text) {
  const std::string upper = platform::AsciiUpper(configured_text);
  std::size_t from = 6;  // without a prefix the search starts where it would have ended
  if (const std::size_t http = upper.find("HTTP://"); http != std::string::npos) {
    from = http + 7;
  } else if (const std::size_t https = upper.find("HTTPS://"); https != std::string::npos) {
    from = https + 8;
  }
  const std::size_t slash = configured_text.find('/', from);
  if (slash == std::string_view::npos) return "";
  return std::string(configured_text.substr(slash));
}

std::string RatingStars(std::string_view html, std::string_view image_path) {
  // An empty path would be found at every position, so it gives no stars.
  if (image_path.empty()) return "";
  std::size_t count = 0;
  // After a hit the search goes on one character past its end.
  for (std::size_t at = html.find(image_path); at != std::string_view::npos;
       at = html.find(image_path, at + image_path.size() + 1)) {
    ++count;
  }
  // No occurrence gives an empty text; two or more give that many stars, whatever the file name
  // holds.
  if (count != 1) return std::string(count, '*');
  // Without a "/", rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
  // "/img/stars4.gif" gives "stars4".
  std::string_view name = image_path.substr(image_path.rfind('/') + 1);
  name = name.substr(0, name.find('.'));
  // Digits are tried from 0 upward, so "s3x5" gives 3 stars and a 0 gives an empty text.
  for (char digit = '0'; digit <= '9'; ++digit) {
    if (name.find(digit) != std::string_view::npos) {
      return std::string(static_cast<std::size_t>(digit - '0'), '*');
    }
  }
  return "*";
}

std::string CentredStars(std::string_view stars) {
  // Five stars give 13 - 2 = 11 blanks; max keeps the count at zero for more than 27 stars.
  const long blanks = kStarColumnWidth - static_cast<long>(stars.size() / 2);
  return std::string(static_cast<std::size_t>(std::max(0L, blanks)), ' ') + std::string(stars);
}

}  // namespace quovera::pages
