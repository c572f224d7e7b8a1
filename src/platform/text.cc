/*
 * Small byte-level text helpers: trimming by a caller-chosen set, turning UTF-8 no-break spaces
 * into blanks, ASCII-only case mapping and comparison, and counting UTF-8 characters.
 */
#include "platform/text.h"

namespace quovera::platform {

std::string_view Trim(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  // Empty or all-blank text ends here, so find_last_not_of below always finds a byte and the
  // length is at least 1.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string NoBreakSpacesAsBlanks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // U+00A0 is the bytes C2 A0; a C2 that ends the text or precedes another byte is copied
    // unchanged.
    if (text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      result.push_back(' ');
      ++i;
    } else {
      result.push_back(text[i]);
    }
  }
  return result;
}

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t length = 0;
  // For "né" (6E C3 A9) only A9 is a continuation byte, so the length is 2.
  for (const char c : text) length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return length;
}

}  // namespace quovera::platform
