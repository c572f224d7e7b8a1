/*
 * Checks PageIndex, which answers questions about one parsed page: the first element of a tag and
 * normalised class, the tables of a class, the first image at an address, and the page's deadline.
 * Each test builds an index over kPage or a generated page and turns the elements it returns into
 * ids through IdOf.
 */
#include "pages/page_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/html_document.h"
#include "support/late_page.h"

namespace quovera::pages {
namespace {

using platform::HtmlDocument;
using platform::HtmlElement;

// The class attributes carry stray blanks and line breaks (' px\n', 'big  px') that must match the
// normalised "px" and "big px"; span e has no class, t2 is the only classless table, and i1 and i2
// differ only in the case of their src.
constexpr char kPage[] =
    "<html><body>"
    "<span id='a' class='px'>1</span>"
    "<div id='b' class=' px\n'>2</div>"
    "<span id='c' class='px'>3</span>"
    "<span id='d' class='big  px'>4</span>"
    "<span id='e'>5</span>"
    "<table id='t1' class='q'><tr><td>x</td></tr></table>"
    "<table id='t2'><tr><td>y</td></tr></table>"
    "<table id='t3' class='q'><tr><td>z</td></tr></table>"
    "<img id='i1' src='/img/a.gif'><img id='i2' src='/IMG/A.gif'><img id='i3' src='b.gif'>"
    "<custom-tag id='x' class='px'>6</custom-tag>"
    "</body></html>";

std::string IdOf(const HtmlElement* element) {
  // Gives "none" for no element and "?" for an element without an id, so a missing element and the
  // wrong element fail with different text.
  return element == nullptr ? "none" : element->Attribute("id").value_or("?");
}

// The same questions asked in any order get the same answers: a group walked
// part of the way for one question answers the next from where it stopped.
TEST(PageIndexTest, FirstElementOfEachTagAndClassInDocumentOrder) {
  const auto page = HtmlDocument::Parse(kPage, "http://quotes.example/p/q.html");
  struct Case {
    const char* tag;
    const char* normal_class;
    const char* id;
  } const cases[] = {
      {"SPAN", "big px", "d"}, {"SPAN", "px", "a"},       {"SPAN", "", "e"},
      {"DIV", "px", "b"},      {"SPAN", "nope", "none"},  {"*", "px", "a"},
      {"*", "big px", "d"},    {"CUSTOM-TAG", "px", "x"}, {"P", "px", "none"},
      {"", "px", "none"},      {"TABLE", "q", "t1"},      {"SPAN", "px", "a"},
  };
  // A fresh index per direction, so the backward pass starts with nothing walked; the last case
  // repeats the second, so within each pass a group already walked is asked again.
  for (bool forwards : {true, false}) {
    const PageIndex index(*page);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[forwards ? i : std::size(cases) - 1 - i];
      EXPECT_EQ(IdOf(index.FirstOfClass(c.tag, c.normal_class)), c.id)
          << c.tag << " ." << c.normal_class;
    }
  }
}

TEST(PageIndexTest, TablesOfAClassAndImagesByAddress) {
  const auto page = HtmlDocument::Parse(kPage, "http://quotes.example/p/q.html");
  const PageIndex index(*page);
  const auto ids = [](const std::vector<const HtmlElement*>& tables) {
    std::string joined;
    for (const HtmlElement* table : tables) joined += IdOf(table) + " ";
    return joined;
  };
  EXPECT_EQ(ids(index.Tables(std::nullopt)), "t1 t2 t3 ");
  EXPECT_EQ(ids(index.Tables(std::string("q"))), "t1 t3 ");
  EXPECT_EQ(ids(index.Tables(std::string(""))), "t2 ");
  EXPECT_EQ(ids(index.Tables(std::string("x"))), "");
  // Addresses resolved against the page's, compared in upper case.
  EXPECT_EQ(IdOf(index.FirstImage("HTTP://QUOTES.EXAMPLE/P/B.GIF")), "i3");
  EXPECT_EQ(IdOf(index.FirstImage("HTTP://QUOTES.EXAMPLE/IMG/A.GIF")), "i1");
  EXPECT_EQ(IdOf(index.FirstImage("/IMG/A.GIF")), "none");
}

TEST(PageIndexTest, WalksStopOnceThePagesDeadlineHasPassed) {
  const auto page = test_support::PageReadPastItsDeadline(kPage, "http://quotes.example/");
  const PageIndex index(*page);
  EXPECT_THROW(index.deadline().Now(), PageTimedOut);
  // The first few steps of a walk do not look at the clock; a walk over
  // more elements than that does.
  std::string html = "<html><body>";
  // 2000 spans, each of its own class, with the asked class last: the walk passes enough elements
  // to reach a clock check before it finds it.
  for (int i = 0; i < 2000; ++i) html += "<span class='c" + std::to_string(i) + "'>1</span>";
  const auto large = test_support::PageReadPastItsDeadline(html, "http://quotes.example/");
  const PageIndex large_index(*large);
  EXPECT_THROW(large_index.FirstOfClass("SPAN", "c1999"), PageTimedOut);
}

}  // namespace
}  // namespace quovera::pages
