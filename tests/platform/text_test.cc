/*
 * Tests the ASCII-only text helpers: trimming by a chosen set of characters, comparing and mapping
 * case, and counting UTF-8 characters. In the cases shown, bytes at or above 0x80 are neither
 * trimmed nor case-mapped.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quovera::platform {
namespace {

struct TrimCase {
  const char* name;
  std::string_view blanks;
  std::string_view text;
  std::string_view expected;
};

TEST(TrimTest, RemovesOnlyItsSetAtEitherEnd) {
  // As the cases show, the tab is trimmed from kBlanks on, CR and LF from kBlanksAndLineEnds, and
  // the form feed from kHtmlWhitespace. The vertical tab is trimmed by kWhitespace but not by
  // kHtmlWhitespace, and blanks inside the text always stay.
  static const TrimCase kCases[] = {
      {"spaces", kSpaces, "  a b  ", "a b"},
      {"spaces keep a tab", kSpaces, "\t a \t", "\t a \t"},
      {"blanks take tabs", kBlanks, " \ta\t ", "a"},
      {"blanks keep a line end", kBlanks, "a\r\n", "a\r\n"},
      {"line ends", kBlanksAndLineEnds, "\r\n a \t\r\n", "a"},
      {"line ends keep a form feed", kBlanksAndLineEnds, "\fa", "\fa"},
      {"HTML takes a form feed", kHtmlWhitespace, "\f a\n", "a"},
      {"HTML keeps a vertical tab", kHtmlWhitespace, "\va", "\va"},
      {"white space takes a vertical tab", kWhitespace, "\v\f a \r", "a"},
      {"all blanks", kWhitespace, " \t\r\n", ""},
      {"empty", kSpaces, "", ""},
      {"inner blanks stay", kWhitespace, "a \t b", "a \t b"},
      {"a no-break space is no blank", kWhitespace,
       "\xC2\xA0"
       "a",
       "\xC2\xA0"
       "a"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Trim(c.text, c.blanks), c.expected) << c.name;
}

struct CaseCase {
  std::string_view a, b;
  bool equal;
};

TEST(EqualsIgnoringAsciiCaseTest, FoldsAsciiLettersOnly) {
  // Only letters fold, so characters that differ by the case bit alone, like '[' and '{', stay
  // unequal, and a longer string does not match its prefix.
  static const CaseCase kCases[] = {
      {"Last Trade", "last trade", true},
      {"NOCASE", "nocase", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"a-b", "A_B", false},
      {"\xC3\xA9", "\xC3\x89", false},  // é and É are not ASCII
      {"[", "{", false},                // 0x5B and 0x7B differ by the case bit only
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_EQ(AsciiUpper("save \xC3\xA9t\xC3\xA9"), "SAVE \xC3\xA9T\xC3\xA9");
  EXPECT_EQ(AsciiLower("HKEY_Classes \xC3\x89"), "hkey_classes \xC3\x89");
}

struct LengthCase {
  std::string_view text;
  std::size_t length;
};

TEST(Utf8LengthTest, CountsCharactersNotBytes) {
  static const LengthCase kCases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9t\xC3\xA9", 3},
      {"\xE2\x82\xAC"
       "5",
       2},
      {"\xF0\x9F\x98\x80", 1},  // one character beyond the basic plane
  };
  for (const auto& c : kCases) EXPECT_EQ(Utf8Length(c.text), c.length) << c.text;
}

TEST(Utf8LengthTest, BytesOfTheCharacterALeadByteStarts) {
  EXPECT_EQ(Utf8SequenceLength('a'), 1u);
  EXPECT_EQ(Utf8SequenceLength(0xC3), 2u);  // u umlaut
  EXPECT_EQ(Utf8SequenceLength(0xE2), 3u);  // euro sign
  EXPECT_EQ(Utf8SequenceLength(0xF0), 4u);
  // A stray continuation byte reports 1, so a caller stepping by this length still moves forward
  // one byte.
  EXPECT_EQ(Utf8SequenceLength(0x82), 1u);  // a continuation byte starts none
}

}  // namespace
}  // namespace quovera::platform
