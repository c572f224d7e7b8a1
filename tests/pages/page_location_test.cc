/*
 * Checks the helpers that describe a place on a page and clean the text found there: class
 * normalisation, table cells by row and column, label matching, character stripping, cutting at
 * line breaks and at markers, and the star images of ratings. Every test is a table of inputs and
 * expected outputs, with the input repeated in each failure message.
 */
#include "pages/page_location.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/html_document.h"

namespace quovera::pages {
namespace {

// Expected rating text: `blanks` spaces, then `stars` asterisks.
std::string Stars(int blanks, int stars) {
  return std::string(blanks, ' ') + std::string(stars, '*');
}

// ------------------------------------------------------------------ places

TEST(NormalClassTest, ClassNamesSeparatedByAsciiWhitespace) {
  // Splits only on space, tab, LF, FF and CR and joins the names with single spaces, keeping their
  // order and repeats; a vertical tab or a no-break space stays inside a name.
  const std::pair<const char*, const char*> cases[] = {
      {"price", "price"},
      {"price\n", "price"},
      {" price ", "price"},
      {"\tprice\r\n", "price"},
      {"\fprice\f", "price"},
      {"quote  data", "quote data"},
      {"quote\tdata\r\nlast", "quote data last"},
      {"Trsdu(0.3s) Fw(b)", "Trsdu(0.3s) Fw(b)"},
      {"b a b", "b a b"},  // as written: order and repeats kept
      {"", ""},
      {" \t\n\f\r", ""},
      // Not ASCII whitespace: a vertical tab and a no-break space are part of
      // the name.
      {"a\vb", "a\vb"},
      {"a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},
  };
  for (const auto& [attribute, expected] : cases) {
    EXPECT_EQ(NormalClass(attribute), expected) << "'" << attribute << "'";
  }
}

TEST(ClassOfTest, TheElementsClassAttributeByTheClassRule) {
  const auto page = platform::HtmlDocument::Parse(
      "<span class=\"price\n\">1</span><span class=\"\tquote\r\n data \">2</span>"
      "<span>3</span><span class=\"\">4</span>",
      "http://quotes.example/");
  const auto spans = page->GetElementsByTagName("span");
  ASSERT_EQ(spans.size(), 4u);
  // The attribute is normalised as NormalClass does; a missing class attribute and an empty one
  // both give "".
  EXPECT_EQ(ClassOf(*spans[0]), "price");
  EXPECT_EQ(ClassOf(*spans[1]), "quote data");
  EXPECT_EQ(ClassOf(*spans[2]), "");
  EXPECT_EQ(ClassOf(*spans[3]), "");
}

TEST(CellAtTest, CellsOfTheTablesOwnRowsOrNone) {
  const auto page = platform::HtmlDocument::Parse(
      "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></table>", "http://q.example/");
  const platform::HtmlElement& table = *page->GetElementsByTagName("table")[0];
  struct Case {
    std::int64_t row, col;
    const char* text;  // nullptr: no cell
  };
  // Rows and columns count from zero and td and th are both cells; row 1 has a single cell, so
  // (1,1) gives null, as do rows past the end and negative indexes.
  const Case cases[] = {{0, 0, "a"},     {0, 1, "b"},      {1, 0, "c"},     {1, 1, nullptr},
                        {2, 0, nullptr}, {-1, 0, nullptr}, {0, -1, nullptr}};
  for (const Case& c : cases) {
    const platform::HtmlElement* cell = CellAt(table, c.row, c.col);
    if (c.text == nullptr) {
      EXPECT_EQ(cell, nullptr) << c.row << "," << c.col;
    } else {
      ASSERT_NE(cell, nullptr) << c.row << "," << c.col;
      EXPECT_EQ(cell->InnerText(), c.text);
    }
  }
}

TEST(LabelCellMatchesTest, EqualInTheFirstPassContainedInTheSecond) {
  struct Case {
    const char* cell;
    const char* label;
    bool first_pass, second_pass;
  };
  const Case cases[] = {
      {"Key Data", "Key Data", true, true},      {"Key Data (delayed)", "Key Data", false, true},
      {"NAV\r\n05/12/2025", "NAV", false, true}, {"Key\tData", "Key Data", false, false},
      {"Price", "Key Data", false, false},
  };
  for (const Case& c : cases) {
    // Pass 0 asks for equality and pass 1 for containment; neither collapses blanks, so
    // "Key\tData" matches "Key Data" in no pass.
    EXPECT_EQ(LabelCellMatches(c.cell, c.label, 0), c.first_pass) << c.cell;
    EXPECT_EQ(LabelCellMatches(c.cell, c.label, 1), c.second_pass) << c.cell;
  }
}

TEST(StripCharactersTest, EachCharacterGoesWhereverItStands) {
  struct Case {
    const char* text;
    const char* characters;
    const char* expected;
  };
  // Every occurrence of each listed character goes: ". EUR" lists point, space, E, U and R, so
  // "1.234,56 EUR" becomes "1234,56"; "Close" leaves the CR LF it does not list.
  const Case cases[] = {
      {"12.34 USD", "USD", "12.34 "},
      {"1.234,56 EUR", ". EUR", "1234,56"},
      {"254,80 \xE2\x82\xAC", "\xE2\x82\xAC", "254,80 "},
      {"Close\r\n14.75", "Close", "\r\n14.75"},
      {"12.34", "", "12.34"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripCharacters(c.text, c.characters), c.expected) << c.text;
  }
}

TEST(StripCharactersTest, WorksThroughAnElementOfMegabytes) {
  // 2 MB of letters around a number: every letter goes, the number stays.
  std::string text(1 << 20, 'x');
  text += "12.5";
  text.append(1 << 20, 'y');
  EXPECT_EQ(StripCharacters(text, "xy"), "12.5");
  // A removal never joins what stood around it into a new occurrence that
  // is looked at again: each character is one pass over the text.
  EXPECT_EQ(StripCharacters("aab", "ab"), "");
  // The listed two-byte sequence is removed once from the middle; the bytes left on either side
  // form it again and stay.
  EXPECT_EQ(StripCharacters("\xC3\xC3\xA9\xA9", "\xC3\xA9"), "\xC3\xA9");
}

TEST(CutAtLineBreaksTest, TextUpToTheFirstBreakGoes) {
  // Traced: "a\nb\r\nc" drops everything up to and including the first CR, leaving "\nc", then
  // through the next LF, leaving "c"; text with only an LF, or only a CR, loses what stands
  // through that one break.
  const std::pair<const char*, const char*> cases[] = {
      {"14.75", "14.75"},        {"Close\r\n14.75", "14.75"}, {"Close\n14.75", "14.75"},
      {"Close\r14.75", "14.75"}, {"12.34\r\nUSD", "USD"},     {"12.34\r\n", ""},
      {"a\r\nb\r\nc", "b\r\nc"}, {"a\nb\r\nc", "c"},  // up to the first CR, then up to the next LF
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(CutAtLineBreaks(text), expected) << text;
}

TEST(KeptTextTest, MarkersElseNoiseThenTheLineBreakCut) {
  struct Case {
    const char* found;
    const char* noise;
    const char* start;
    const char* stop;
    const char* expected;
  };
  // Non-blank markers take precedence over the noise; otherwise the noise, trimmed of its outer
  // blanks, is stripped character by character, so its inner blanks go too: "Last: 12.34 (+1.5%)"
  // without L, a, s, t, blank, (, +, % and ) is ":12.341.5". The line-break cut comes last,
  // turning " 12.5\r\n " into " ".
  const Case cases[] = {
      {"12.34 USD", " USD ", "", "", "12.34 "},  // noise taken without spaces
      {"Last: 12.34 (+1.5%)", "Last  (+%)", "Last:", "", " 12.34 (+1.5%)"},  // markers win
      {"Last: 12.34 (+1.5%)", "Last  (+%)", "  ", "", ":12.341.5"},  // blank markers are none
      {"Close\r\n14.75", "Close", "", "", "14.75"},
      {"NAV\r\nEUR 79.08", "", "EUR", "", " 79.08"},
      {"Price: 12.5\r\n USD", "", "Price:", "USD", " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeptText(c.found, c.noise, c.start, c.stop), c.expected) << c.found;
  }
}

TEST(CutBetweenMarkersTest, KeepsWhatTheMarkersDelimit) {
  struct Case {
    const char* found;
    const char* start;
    const char* stop;
    const char* expected;
  };
  // Markers are trimmed first; the stop is looked for only after the first start, a missing stop
  // keeps the rest, a missing start gives "" even when the stop is present, and a stop at the very
  // beginning with no start gives "".
  const Case cases[] = {
      {"Price: 12.5 USD", "", "", "Price: 12.5 USD"},
      {"Price: 12.5 USD", "Price:", "USD", " 12.5 "},
      {"Price: 12.5 USD", " Price: ", " USD ", " 12.5 "},  // markers taken without blanks
      {"3.2%", "", "%", "3.2"},
      {"12.5 USD", "", "USD", "12.5 "},
      {"12.5 (+1.2%)", "", " (", "12.5 "},
      {"12.5", "", "%", "12.5"},  // stop missing: the whole text
      {"EUR 79.08", "EUR", "", " 79.08"},
      {"EUR 1 EUR 2", "EUR", "", " 1 EUR 2"},  // after the first start
      {"x: 1 | y: 2 |", "y:", "|", " 2 "},     // the stop after the start
      {"| a: 7", "a:", "|", " 7"},             // no stop after the start: the rest
      {"12.5", "Price:", "", ""},              // start missing: nothing
      {"12.5 USD", "Price:", "USD", ""},
      {"USD", "", "USD", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutBetweenMarkers(c.found, c.start, c.stop), c.expected)
        << "'" << c.found << "' start '" << c.start << "' stop '" << c.stop << "'";
  }
}

// ---------------------------------------------------------- rating images

TEST(RatingStarsTest, StarsFromTheImageFileName) {
  struct Case {
    const char* html;
    const char* path;
    const char* expected;
  };
  // Pinned by these cases: the digit before the first "." of the file name gives the count, a 0
  // there gives no stars even beside another digit, a file name without a digit gives one star,
  // two img tags of such a name give two, and a page or a path without the image gives none.
  const Case cases[] = {
      {"<img src=\"/img/stars4.gif\">", "/img/stars4.gif", "****"},
      {"<img src=\"/img/rating_5_of_5.png\">", "/img/rating_5_of_5.png", "*****"},
      {"<img src=\"/img/r0.gif\">", "/img/r0.gif", ""},
      {"<img src=\"/img/r20.gif\">", "/img/r20.gif", ""},  // 0 is looked for first
      {"<img src=\"/img/star.gif\">", "/img/star.gif", "*"},
      {"<img src=\"/img/s2/star.gif\">", "/img/s2/star.gif", "*"},  // the file name only
      {"<img src=\"/img/s.4.gif\">", "/img/s.4.gif", "*"},          // before the first "."
      {"<p>none</p>", "/img/stars4.gif", ""},
      {"<img src=\"/a.gif\"><img src=\"/a.gif\">", "/a.gif", "**"},
      {"/a.gif/a.gif", "/a.gif", "*"},  // the search resumes a character past a hit
      {"<img src=\"/a.gif\">", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RatingStars(c.html, c.path), c.expected) << c.html << " " << c.path;
  }
}

TEST(ImagePathTest, FromTheSlashAfterTheHost) {
  EXPECT_EQ(ImagePath("http://img.example/img/stars4.gif"), "/img/stars4.gif");
  EXPECT_EQ(ImagePath("HTTP://img.example:8080/a/b.gif"), "/a/b.gif");
  EXPECT_EQ(ImagePath("see http://img.example/x.gif"), "/x.gif");
  EXPECT_EQ(ImagePath("https://img.example/x.gif"), "/x.gif");
  EXPECT_EQ(ImagePath("http://img.example"), "");
}

TEST(CentredStarsTest, CentredInThirteenColumns) {
  // Expected padding: 11 blanks before four or five stars, 13 before none, and none once the stars
  // fill more than the thirteen columns.
  EXPECT_EQ(CentredStars("****"), Stars(11, 4));
  EXPECT_EQ(CentredStars("*****"), Stars(11, 5));
  EXPECT_EQ(CentredStars(""), Stars(13, 0));
  EXPECT_EQ(CentredStars(std::string(30, '*')), Stars(0, 30));
}

}  // namespace
}  // namespace quovera::pages
