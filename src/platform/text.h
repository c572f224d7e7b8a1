// Small text kernels shared by every layer: trimming with a named set of
// blanks, ASCII case, UTF-8 length. Every layer trims with one of the sets
// below, chosen for what its input may carry; a new caller picks the set its
// input calls for instead of writing its own trim.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quovera::platform {

// Spaces only, as the system trims user entries.
inline constexpr std::string_view kSpaces = " ";
// Spaces and tabs: the blanks inside one line.
inline constexpr std::string_view kBlanks = " \t";
// Spaces, tabs and line ends: a line as read from a file or a terminal.
inline constexpr std::string_view kBlanksAndLineEnds = " \t\r\n";
// White space as HTML defines it (CSS collapses the same characters).
inline constexpr std::string_view kHtmlWhitespace = " \t\n\f\r";
// ASCII white space, what isspace() takes in the "C" locale.
inline constexpr std::string_view kWhitespace = " \t\n\v\f\r";

// Whether `c` is one of `set`.
constexpr bool IsOneOf(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

// `text` without the characters of `blanks` at either end; a view into
// `text`.
std::string_view Trim(std::string_view text, std::string_view blanks);

// `text` with each no-break space (U+00A0) as a blank, as the text of a page
// reads them (HtmlElement::InnerText).
std::string NoBreakSpacesAsBlanks(std::string_view text);

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with ASCII letters in upper (lower) case; other bytes (UTF-8
// letters included) stay as they are.
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);

// Equal once ASCII letters are folded to one case; other bytes compare as
// they are.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The number of characters of UTF-8 text: the bytes that are no continuation
// byte (10xxxxxx). Invalid sequences count byte by byte that way too.
std::size_t Utf8Length(std::string_view text);

// The length in bytes of the UTF-8 sequence that `lead` starts, from its
// high bits alone (1 for ASCII and for stray continuation bytes).
constexpr std::size_t Utf8SequenceLength(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

}  // namespace quovera::platform
