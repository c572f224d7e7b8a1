/*
 * Tests the conversion of fetched page bytes to UTF-8. A charset is chosen in this order: a byte
 * order mark, then the Content-Type header, then a meta tag in the first 1024 bytes outside
 * comments and attribute values, then UTF-8 if the bytes are valid, and otherwise windows-1252.
 * Bytes that are invalid in the chosen charset become the replacement character. DetectCharset
 * returns the converter name this order picks, and CharsetForLabel maps a single label to such a
 * name, or to empty when the label is unsupported.
 */
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quovera::platform {
namespace {

using namespace std::string_literals;  // "...\0..."s keeps embedded NULs

struct DecodeCase {
  const char* name;
  std::string body;
  std::string content_type;
  std::string expected;
};

TEST(TextEncodingTest, DecodesPagesToUtf8) {
  // Invalid UTF-8 is replaced byte by byte: an overlong pair gives two replacements, an encoded
  // surrogate three, a sequence past U+10FFFF four, and a truncated tail one. In UTF-16, a lone
  // surrogate or an odd last byte gives one. A meta tag naming UTF-16 yields UTF-8, while a header
  // naming UTF-16 without a mark decodes as little-endian.
  const std::vector<DecodeCase> cases = {
      {"empty", "", "", ""},
      {"ascii", "<p>plain</p>", "text/html", "<p>plain</p>"},
      {"valid utf-8 without label", "Caf\xC3\xA9", "", "Caf\xC3\xA9"},
      {"invalid utf-8 reads as windows-1252", "Caf\xE9", "", "Caf\xC3\xA9"},
      {"header iso-8859-1", "Caf\xE9", "text/html; charset=iso-8859-1", "Caf\xC3\xA9"},
      {"header label quoted, any case", "Caf\xE9", "text/html; Charset=\"ISO-8859-1\"",
       "Caf\xC3\xA9"},
      {"latin1 is windows-1252", "\x80 \x93q\x94", "text/html;charset=latin1",
       "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"windows-1252 holes are C1 controls", "\x81\x9D", "text/html; charset=windows-1252",
       "\xC2\x81\xC2\x9D"},
      {"utf-8 bom wins and is removed",
       "\xEF\xBB\xBF"
       "Caf\xC3\xA9",
       "text/html; charset=iso-8859-1", "Caf\xC3\xA9"},
      {"utf-16le bom",
       "\xFF\xFE"
       "C\0a\0f\0\xE9\0"s,
       "", "Caf\xC3\xA9"},
      {"utf-16be bom",
       "\xFE\xFF"
       "\0C\0a\0f\0\xE9"s,
       "text/html; charset=utf-8", "Caf\xC3\xA9"},
      {"utf-16le surrogate pair",
       "\xFF\xFE"
       "\x3D\xD8\x00\xDE"s,
       "", "\xF0\x9F\x98\x80"},
      {"utf-16le lone surrogate",
       "\xFF\xFE"
       "a\0\x3D\xD8"
       "b\0"s,
       "",
       "a\xEF\xBF\xBD"
       "b"},
      {"utf-16le odd last byte",
       "\xFF\xFE"
       "a\0b"s,
       "", "a\xEF\xBF\xBD"},
      {"utf-16 header without bom", "C\0a\0f\0\xE9\0"s, "text/html; charset=utf-16", "Caf\xC3\xA9"},
      {"meta charset", "<meta charset=\"windows-1251\"><p>\xCF\xF0\xE8\xE2\xE5\xF2</p>",
       "text/html",
       "<meta charset=\"windows-1251\"><p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</p>"},
      {"meta http-equiv, upper case",
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-2\">\xB1", "",
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-2\">\xC4\x85"},
      {"meta unquoted after other tags",
       "<html><head><title>x</title><meta charset=windows-1251>\xF2", "",
       "<html><head><title>x</title><meta charset=windows-1251>\xD1\x82"},
      {"header beats meta", "<meta charset=windows-1251>\xE9", "text/html; charset=windows-1252",
       "<meta charset=windows-1251>\xC3\xA9"},
      {"meta past 1024 bytes ignored", std::string(1100, ' ') + "<meta charset=windows-1251>\xE9",
       "", std::string(1100, ' ') + "<meta charset=windows-1251>\xC3\xA9"},
      {"meta in a comment ignored", "<!-- <meta charset=windows-1251> -->\xE9", "",
       "<!-- <meta charset=windows-1251> -->\xC3\xA9"},
      {"meta in an attribute value ignored", "<a title='<meta charset=windows-1251>'>\xE9", "",
       "<a title='<meta charset=windows-1251>'>\xC3\xA9"},
      {"meta utf-16 reads as utf-8", "<meta charset=utf-16>Caf\xC3\xA9", "",
       "<meta charset=utf-16>Caf\xC3\xA9"},
      {"unknown header label passed over", "Caf\xC3\xA9", "text/html; charset=bogus",
       "Caf\xC3\xA9"},
      {"shift_jis", "\x93\xFA\x96\x7B", "text/html; charset=Shift_JIS", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"gb2312 reads as gbk", "\xC4\xE3\xBA\xC3", "text/html; charset=gb2312",
       "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"invalid byte in shift_jis",
       "a\xFF"
       "b",
       "text/html; charset=shift_jis",
       "a\xEF\xBF\xBD"
       "b"},
      {"invalid utf-8 replaced",
       "a\xFF"
       "b\xE2\x82",
       "text/html; charset=utf-8",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"overlong utf-8", "\xC0\xAF", "text/html; charset=utf-8", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"encoded surrogate", "\xED\xA0\x80", "text/html; charset=utf-8",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "text/html; charset=utf-8",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The header label is taken from the charset parameter, quoted or not and in any case, and an
    // unknown label is passed over for the next step in the order.
    EXPECT_EQ(DecodeToUtf8(c.body, c.content_type), c.expected);
  }
}

struct DetectCase {
  std::string body;
  std::string content_type;
  std::string expected;
};

TEST(TextEncodingTest, DetectsCharsetInOrder) {
  // The results are converter names, not labels, and several labels map to a wider set, such as
  // US-ASCII to windows-1252. A meta content attribute counts only alongside http-equiv, in either
  // order. An unknown meta label is passed over for a later one, and an unsupported label such as
  // utf-7 falls through to the UTF-8 check of the body.
  const std::vector<DetectCase> cases = {
      {"", "", "UTF-8"},
      {"\xE9", "", "windows-1252"},
      {"x", "text/html; charset=US-ASCII", "windows-1252"},
      {"x", "text/html; charset=iso-8859-9", "CP1254"},
      {"x", "text/html; charset=tis-620", "CP874"},
      {"x", "text/html; charset=utf-16be", "UTF-16BE"},
      {"\xFF\xFE", "text/html; charset=utf-8", "UTF-16LE"},
      {"<meta http-equiv=content-type content='text/html;charset=koi8-r'>", "", "KOI8-R"},
      {"<meta content=\"text/html; charset=euc-jp\" http-equiv=\"Content-Type\">", "", "EUC-JP"},
      {"<meta content=\"text/html; charset=euc-jp\">\xE9", "", "windows-1252"},  // no http-equiv
      {"<meta charset=nonsense><meta charset=big5>", "", "BIG5-HKSCS"},
      {"<meta charset=utf-7>", "", "UTF-8"},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.body + " | " + c.content_type);
    EXPECT_EQ(DetectCharset(c.body, c.content_type), c.expected);
  }
}

TEST(TextEncodingTest, KnowsBrowserLabels) {
  // Labels are trimmed, may be quoted and match without regard to case; unsupported labels, and
  // the empty label, give an empty string.
  EXPECT_EQ(CharsetForLabel(" Latin1 "), "windows-1252");
  EXPECT_EQ(CharsetForLabel("UTF8"), "UTF-8");
  EXPECT_EQ(CharsetForLabel("\"utf-8\""), "UTF-8");
  EXPECT_EQ(CharsetForLabel("SJIS"), "CP932");
  EXPECT_EQ(CharsetForLabel("ks_c_5601-1987"), "CP949");
  EXPECT_EQ(CharsetForLabel("utf-7"), "");
  EXPECT_EQ(CharsetForLabel("utf-32"), "");
  EXPECT_EQ(CharsetForLabel(""), "");
}

}  // namespace
}  // namespace quovera::platform
