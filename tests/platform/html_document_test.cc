/*
 * Tests the HTML document type. Parse turns markup, a page address and an optional steady-clock
 * deadline into an element tree. The elements answer rendered text, serialised markup, table rows
 * and cells, attributes and resolved image addresses. Helpers at the top read saved pages, find
 * the body, collect a row's cell texts and measure nesting depth. Most tests parse one small
 * fragment per table entry and compare a single reading with the expected string. Hostile cases
 * check that deep, misnested, oversized, malformed or late input still yields a usable tree, or a
 * null document once the deadline has passed. HtmlPageTexts, which reads every element in one
 * walk, is checked against each element's own readings.
 */
#include "platform/html_document.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/late_page.h"

namespace quovera::platform {
namespace {

// Opens the file in binary mode, so line endings and any non-ASCII bytes reach the parser exactly
// as stored.
std::string ReadPage(const std::string& name) {
  std::ifstream in(std::string(QUOVERA_TEST_DATA_DIR) + "/pages/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns the first body element in document order, or null when there is none. The tests assert
// non-null before dereferencing the result.
const HtmlElement* Body(const HtmlDocument& document) {
  const auto bodies = document.GetElementsByTagName("body");
  return bodies.empty() ? nullptr : bodies.front();
}

// Collects each cell's rendered text in order. Cells() is empty for anything but a row, so a
// non-row gives an empty vector.
std::vector<std::string> CellTexts(const HtmlElement* row) {
  std::vector<std::string> texts;
  for (const HtmlElement* cell : row->Cells()) texts.push_back(cell->InnerText());
  return texts;
}

// Counts the root as depth 1, so html > body > div gives 3. It relies on All() listing every
// parent before its children, so the parent's depth is already in the map. Otherwise operator[]
// would insert 0 for the parent and undercount. The loop is iterative, so a very deep tree does
// not deepen the call stack here.
std::size_t TreeDepth(const HtmlDocument& document) {
  std::unordered_map<const HtmlElement*, std::size_t> depth;
  std::size_t deepest = 0;
  for (const HtmlElement* element : document.All()) {  // parents come first
    const std::size_t d = element->Parent() ? depth[element->Parent()] + 1 : 1;
    depth[element] = d;
    deepest = std::max(deepest, d);
  }
  return deepest;
}

// One rendered-text case: a label printed on failure, markup that is placed after a body tag, and
// the expected text.
struct TextCase {
  const char* name;
  const char* body;
  const char* expected;
};

// Without a deadline, Parse stores time_point::max, so the document can never be past its
// deadline. The test-support helper must yield a document that reports it is past.
TEST(HtmlDocumentTest, KeepsTheDeadlineItWasParsedWith) {
  // One hour ahead, so the PastDeadline check below cannot cross the deadline while the test runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  const auto page = HtmlDocument::Parse("<p>1.5</p>", "http://quotes.test/", deadline);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Deadline(), deadline);
  EXPECT_FALSE(page->PastDeadline());

  const auto unbounded = HtmlDocument::Parse("<p>1.5</p>", "http://quotes.test/");
  EXPECT_EQ(unbounded->Deadline(), std::chrono::steady_clock::time_point::max());
  EXPECT_FALSE(unbounded->PastDeadline());

  EXPECT_TRUE(
      test_support::PageReadPastItsDeadline("<p>1.5</p>", "http://quotes.test/")->PastDeadline());
}

// Taken together, the expectations fix the rendering rules. Runs of blanks collapse to one space
// and lines end in CR LF. Block boundaries give one break, however many are nested, and only br
// adds an empty line. Cells are joined by tabs and trimmed, rows by breaks. Hidden content
// contributes nothing.
TEST(HtmlInnerTextTest, ReadsTextAsRendered) {
  static const TextCase kCases[] = {
      {"blanks collapse", "  a \n\t b  \r\n", "a b"},
      {"blanks collapse across inline elements", "a <b> b </b> <i>c</i>", "a b c"},
      {"br breaks the line", "<span>Last<br>trade</span>", "Last\r\ntrade"},
      {"two br leave an empty line", "a<br><br>b", "a\r\n\r\nb"},
      {"blocks end lines", "<div>a</div><div>b</div>", "a\r\nb"},
      {"a paragraph gives one line break", "<p>a</p><p>b</p>", "a\r\nb"},
      {"inline text around a block", "x <div> y </div> z", "x\r\ny\r\nz"},
      {"an empty block still splits", "a<div></div>b", "a\r\nb"},
      {"nested blocks give one break", "<div><div>a</div></div><div><p>b</p></div>", "a\r\nb"},
      {"br at the end of a block adds nothing", "<div>a<br></div><div>b</div>", "a\r\nb"},
      {"br after a block is an empty line", "<div>a</div><br>b", "a\r\n\r\nb"},
      {"list items and headings", "<h1>T</h1><ul><li>one<li>two</ul>", "T\r\none\r\ntwo"},
      {"hr", "a<hr>b", "a\r\nb"},
      {"cells by tabs, rows by lines",
       "<table><tr><td>a</td><td> b </td></tr><tr><td>c<td>d</table>", "a\tb\r\nc\td"},
      {"an empty cell keeps its tab", "<table><tr><td>a</td><td></td><td>c</td></tr></table>",
       "a\t\tc"},
      {"cell contents are trimmed",
       "<table><tr><td><div>a</div></td><td><br>b<br></td><td> c </td></tr></table>", "a\tb\tc"},
      {"script and style left out", "<div><script>x=1</script>Price<style>p{}</style></div>",
       "Price"},
      {"template, noscript and comments left out",
       "<template>t</template><noscript>n</noscript>o<!-- c -->k", "ok"},
      {"no-break spaces read as blanks", "12.50&nbsp;EUR &nbsp; x", "12.50 EUR x"},
      {"entities decoded", "a &amp; b &lt;c&gt; &euro;&#x31;",
       "a & b <c> \xE2\x82\xAC"
       "1"},
      {"pre keeps its white space", "<pre>a  b\n\tc</pre>", "a  b\r\n\tc"},
      {"the parser drops pre's first line feed", "<pre>\nx</pre>", "x"},
      {"text of a pre beside others", "a<pre> b </pre>c", "a\r\n b \r\nc"},
  };
  // Prefixing "<body>" keeps every fragment inside the body. The page address is empty because
  // text does not depend on it.
  for (const auto& c : kCases) {
    const auto document = HtmlDocument::Parse(std::string("<body>") + c.body, "");
    ASSERT_NE(Body(*document), nullptr) << c.name;
    EXPECT_EQ(Body(*document)->InnerText(), c.expected) << c.name;
  }
}

TEST(HtmlInnerTextTest, ReadsOneElement) {
  const auto document = HtmlDocument::Parse(
      "<table><tr><td> 12.50&nbsp;EUR </td><td><span>Last<br>trade</span></td></tr></table>"
      "<pre><span> a  b </span></pre><script>x = 1;</script>",
      "");
  // GetElementsByTagName returns matches in document order, so index 0 is the first cell.
  const auto cells = document->GetElementsByTagName("td");
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0]->InnerText(), "12.50 EUR");
  EXPECT_EQ(cells[1]->InnerText(), "Last\r\ntrade");
  // The row joins the first cell's trimmed text and the second cell's two-line text with one tab.
  EXPECT_EQ(document->GetElementsByTagName("tr")[0]->InnerText(), "12.50 EUR\tLast\r\ntrade");
  // White space stays kept inside a pre even when reading a part of it.
  EXPECT_EQ(document->GetElementsByTagName("span")[1]->InnerText(), "a  b");
  // An element that is never rendered reads as its text.
  EXPECT_EQ(document->GetElementsByTagName("script")[0]->InnerText(), "x = 1;");
}

// The expected markup shows the serialising rules. Tag and attribute names become lower case and
// values are double-quoted with & and " escaped. In text, & < > and no-break spaces are escaped.
// Script content stays raw, comments are kept, and implied end tags such as </p> are written out.
TEST(HtmlInnerHtmlTest, SerialisesTheContent) {
  const auto document = HtmlDocument::Parse(
      "<table><tr><td class=r><IMG SRC='/img/stars4.gif' alt=\"4 &amp; &quot;more&quot;\"> "
      "4 &lt;5&gt; &nbsp;x<br></td></tr></table>"
      "<div id=d><script>if (a < b && c) {}</script><!--note--><p title='say \"hi\"'>t</div>",
      "http://example.com/");
  // Looked up as "TD" to show that tag lookup ignores case.
  const HtmlElement* cell = document->GetElementsByTagName("TD")[0];
  const std::string cell_html = cell->InnerHtml();
  EXPECT_EQ(
      cell_html,
      "<img src=\"/img/stars4.gif\" alt=\"4 &amp; &quot;more&quot;\"> 4 &lt;5&gt; &nbsp;x<br>");
  // The src is serialised as written, not resolved against the page address.
  EXPECT_NE(cell_html.find("/img/stars4.gif"), std::string::npos);

  const HtmlElement* div = document->GetElementsByTagName("div")[0];
  const std::string div_html = div->InnerHtml();
  EXPECT_EQ(div_html,
            "<script>if (a < b && c) {}</script><!--note--><p title=\"say &quot;hi&quot;\">t</p>");

  // Parsing the markup again gives the same markup.
  for (const std::string& html : {cell_html, div_html}) {
    // Wrapping the markup in a table row puts it back in a cell context. An identical second
    // serialisation shows that the output survives a reparse unchanged.
    const auto again = HtmlDocument::Parse("<table><tr><td>" + html + "</td></tr></table>", "");
    EXPECT_EQ(again->GetElementsByTagName("td")[0]->InnerHtml(), html);
  }
}

// Rows() gathers the rows under thead, tbody and tfoot, but not the rows of a nested table. A
// caption adds no row, and both th and td count as cells.
TEST(HtmlTableTest, RowsAndCellsOfATable) {
  const auto document = HtmlDocument::Parse(
      "<table id=outer><caption>c</caption>"
      "<thead><tr><th>H1<th>H2</thead>"
      "<tbody><tr><td>a<td><table id=inner><tr><td>x</td><td>y</td></tr></table></td></tr>"
      "</tbody><tfoot><tr><td>f1<td>f2</tfoot></table><div>no table</div>",
      "");
  const auto tables = document->GetElementsByTagName("table");
  ASSERT_EQ(tables.size(), 2u);
  // Three rows: the head row, the body row that holds the inner table, and the foot row.
  const auto rows = tables[0]->Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(CellTexts(rows[0]), (std::vector<std::string>{"H1", "H2"}));
  EXPECT_EQ(rows[0]->Cells()[0]->TagName(), "TH");
  // The second cell contains a whole table, yet it counts as a single cell.
  EXPECT_EQ(rows[1]->Cells().size(), 2u);
  EXPECT_EQ(rows[1]->Cells()[0]->InnerText(), "a");
  EXPECT_EQ(CellTexts(rows[2]), (std::vector<std::string>{"f1", "f2"}));

  // The inner table reports its own row on its own.
  const auto inner_rows = tables[1]->Rows();
  ASSERT_EQ(inner_rows.size(), 1u);
  EXPECT_EQ(CellTexts(inner_rows[0]), (std::vector<std::string>{"x", "y"}));

  // Only tables have rows and only rows have cells.
  EXPECT_TRUE(document->GetElementsByTagName("div")[0]->Rows().empty());
  // A table has no cells of its own, and a cell has no rows.
  EXPECT_TRUE(tables[0]->Cells().empty());
  EXPECT_TRUE(rows[1]->Cells()[0]->Rows().empty());
}

struct SrcCase {
  const char* reference;
  const char* expected;
};

TEST(HtmlSrcTest, ResolvesAgainstThePageAddress) {
  // The examples of RFC 3986, 5.4, against http://a/b/c/d;p?q, and what
  // browsers add: a root path, "http:g" as relative, backslashes, blanks
  // (as %20 in the query too), host names in lower case, addresses without
  // "//" after their scheme as written.
  static const SrcCase kCases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g/"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http://a/b/c/g"},
      {"HTTPS://Img.Example.COM/X/../Y.gif", "https://img.example.com/Y.gif"},
      {"..\\img\\star.gif", "http://a/b/img/star.gif"},
      {" /img/a b.gif\n", "http://a/img/a%20b.gif"},
      {"/img/\xC3\xA4.gif", "http://a/img/%C3%A4.gif"},
      {"/a?b c#d e", "http://a/a?b%20c#d%20e"},
      {"//User@Host.COM:81/x", "http://User@host.com:81/x"},
      {"data:image/gif;base64,R0lG", "data:image/gif;base64,R0lG"},
  };
  for (const auto& c : kCases) {
    const auto document =
        HtmlDocument::Parse(std::string("<img src=\"") + c.reference + "\">", "http://a/b/c/d;p?q");
    // An ASSERT ends the whole test, because the Src check would otherwise index an empty list.
    ASSERT_EQ(document->Images().size(), 1u) << c.reference;
    EXPECT_EQ(document->Images()[0]->Src(), c.expected) << c.reference;
  }
}

// A base href is resolved against the page address and then serves as the base for src. An img
// without src reads as an empty string.
TEST(HtmlSrcTest, UsesTheBaseElementAndKeepsWhatCannotBeResolved) {
  auto document = HtmlDocument::Parse(
      "<head><base href=\"/static/\"></head><img src=\"i/a.gif\"><img alt=none>",
      "https://www.example.com/quotes/list.html");
  ASSERT_EQ(document->Images().size(), 2u);
  EXPECT_EQ(document->Images()[0]->Src(), "https://www.example.com/static/i/a.gif");
  EXPECT_EQ(document->Images()[1]->Src(), "");

  // When the page address is empty or not an absolute address, a relative src is returned exactly
  // as written. An absolute one is still normalised.
  for (const char* page_url : {"", "no address"}) {
    document = HtmlDocument::Parse("<img src=\" i/a.gif\"><img src=\"http://x.org/a/../b.gif\">",
                                   page_url);
    // The leading blank survives because nothing was resolved.
    EXPECT_EQ(document->Images()[0]->Src(), " i/a.gif") << page_url;
    EXPECT_EQ(document->Images()[1]->Src(), "http://x.org/b.gif") << page_url;
  }
}

// Attribute lookup ignores the case of the name and decodes entities in the value. A bare
// attribute gives an empty string and an absent one gives nullopt. A prefix of a name, such as "i"
// for "id", does not match.
TEST(HtmlElementTest, AttributesInAnyCase) {
  const auto document =
      HtmlDocument::Parse("<div ID=\"x\" data-Value='a&amp;b&euro;' checked></div>", "");
  const HtmlElement* div = document->GetElementsByTagName("div")[0];
  EXPECT_EQ(div->Attribute("id"), "x");
  EXPECT_EQ(div->Attribute("Id"), "x");
  EXPECT_EQ(div->Attribute("DATA-VALUE"), "a&b\xE2\x82\xAC");
  EXPECT_EQ(div->Attribute("checked"), "");
  EXPECT_EQ(div->Attribute("class"), std::nullopt);
  EXPECT_EQ(div->Attribute("i"), std::nullopt);
}

// All() lists every element in document order with upper-case tag names. This includes the html,
// head and body elements the parser inserts, custom and prefixed tags, and svg content. The title
// moves into the inserted head.
TEST(HtmlElementTest, TagNamesAndDocumentOrder) {
  const auto document = HtmlDocument::Parse(
      "<title>t</title><DIV><span>1</span><my-Widget><x:Data>2</x:Data></my-Widget></DIV>"
      "<p>3<svg><foreignObject></foreignObject></svg>",
      "");
  std::vector<std::string> tags;
  for (const HtmlElement* element : document->All()) tags.push_back(element->TagName());
  EXPECT_EQ(tags, (std::vector<std::string>{"HTML", "HEAD", "TITLE", "BODY", "DIV", "SPAN",
                                            "MY-WIDGET", "X:DATA", "P", "SVG", "FOREIGNOBJECT"}));
  EXPECT_EQ(document->Root()->TagName(), "HTML");
  EXPECT_EQ(document->Root()->Parent(), nullptr);
  // The "*" lookup matches every element, in the same order as All().
  EXPECT_EQ(document->GetElementsByTagName("*"), document->All());
  ASSERT_EQ(document->GetElementsByTagName("My-widget").size(), 1u);
  const HtmlElement* widget = document->GetElementsByTagName("MY-WIDGET")[0];
  EXPECT_EQ(widget->Parent()->TagName(), "DIV");
  // Text nodes are not children, so the div's children are only the span and the widget.
  EXPECT_EQ(widget->Parent()->Children().size(), 2u);
  EXPECT_EQ(widget->Children()[0]->InnerText(), "2");
  EXPECT_TRUE(document->GetElementsByTagName("table").empty());
}

// Reads a saved quote page and looks for the price in spans and for a two-cell label/value row.
TEST(HtmlRealPageTest, YahooQuote) {
  const auto document = HtmlDocument::Parse(ReadPage("yahoo_quote_aapl_2020.html"),
                                            "https://finance.yahoo.com/quote/AAPL/");
  // The check is at least one span, so more than one span showing the price is accepted.
  int price_spans = 0;
  for (const HtmlElement* span : document->GetElementsByTagName("span")) {
    if (span->InnerText() == "360.48") ++price_spans;
  }
  EXPECT_GE(price_spans, 1);

  // The summary table: label and value cells.
  bool found = false;
  for (const HtmlElement* row : document->GetElementsByTagName("tr")) {
    const auto cells = CellTexts(row);
    // Only rows with exactly two cells are considered, which skips wider rows that happen to begin
    // with the same label.
    if (cells.size() == 2 && cells[0] == "Previous Close") {
      EXPECT_EQ(cells[1], "366.53");
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

// Searches the rows of every table for the one whose first cell matches the expected first value.
// Only the first five cells are compared, so extra columns do not matter. Because exactly one
// match is required, the test would fail if an outer table also returned the rows of a nested
// table.
TEST(HtmlRealPageTest, GermanHistoryTable) {
  const auto document = HtmlDocument::Parse(ReadPage("ariva_adidas_history_2020.html"),
                                            "https://www.ariva.de/adidas-aktie/historische_kurse");
  const std::vector<std::string> expected = {"14.05.20", "195,00", "197,15", "189,40", "195,25"};
  int found = 0;
  for (const HtmlElement* table : document->GetElementsByTagName("table")) {
    for (const HtmlElement* row : table->Rows()) {
      auto cells = CellTexts(row);
      if (cells.size() >= expected.size() && cells[0] == expected[0]) {
        cells.resize(expected.size());
        EXPECT_EQ(cells, expected);
        ++found;
      }
    }
  }
  EXPECT_EQ(found, 1);

  bool logo = false;
  for (const HtmlElement* image : document->Images()) {
    // Compares the resolved absolute address, so the logo's src must resolve against the page
    // address.
    logo = logo || image->Src() == "https://www.ariva.de/i/logo.png";
  }
  EXPECT_TRUE(logo);
}

TEST(HtmlRealPageTest, FundOverview) {
  const auto document = HtmlDocument::Parse(
      ReadPage("fund_overview_uk_2025.html"),
      "https://www.morningstar.co.uk/uk/funds/snapshot/snapshot.aspx?id=0P0000RZ3F");
  const HtmlElement* nav_row = nullptr;
  // If several cells match, the last one's parent row is kept.
  for (const HtmlElement* cell : document->GetElementsByTagName("td")) {
    if (cell->InnerText() == "EUR 79.08") nav_row = cell->Parent();
  }
  ASSERT_NE(nav_row, nullptr);
  // The two tabs mark an empty cell between the date and the value.
  EXPECT_EQ(nav_row->InnerText(), "NAV\r\n10/02/2025\t\tEUR 79.08");

  // The star rating is only a class name, found in the markup.
  bool stars = false;
  for (const HtmlElement* div : document->GetElementsByTagName("div")) {
    // Attribute returns an optional, so a div without a class compares unequal and is skipped.
    if (div->Attribute("class") == "snapshotTitleBox") {
      // The rating exists only in class names, so it is searched for in the serialised markup
      // rather than the text.
      stars = div->InnerHtml().find("rating_sprite stars4") != std::string::npos;
    }
  }
  EXPECT_TRUE(stars);
}

// html is a std::string because the cases are built at run time from repeated units.
struct HostileCase {
  const char* name;
  std::string html;
};

// Reserves the final size up front; a count of 0 gives an empty string.
std::string Repeat(const std::string& unit, int times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Each paragraph opens a b with a distinct id and closes the p while the b is still open. Every b
// therefore differs from the others in its attributes.
std::string NumberedParagraphs(int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += "<p><b id=" + std::to_string(i) + "></p>";
  return out;
}

// Every case must still produce a body whose text ends with "end", a tree at most 2000 deep, and
// non-empty body markup.
TEST(HtmlHostileTest, DeepAndBrokenPagesFinishWithTheirText) {
  const HostileCase kCases[] = {
      {"100,000 nested divs", Repeat("<div>", 100000) + "end" + Repeat("</div>", 100000)},
      {"100,000 unclosed b", Repeat("<b>", 100000) + "end"},
      {"100,000 unclosed a", Repeat("<a href=x>", 100000) + "end"},
      {"100,000 nested tables", Repeat("<table><tr><td>", 100000) + "end"},
      {"misnested b and div", Repeat("<b><div></b>", 100000) + "end"},
      {"a and b reopened", Repeat("<a><b>", 100000) + "end"},
      {"cells outside tables", Repeat("<td><i>", 100000) + "end"},
      {"forms left open", Repeat("<span><form><span></form>", 100000) + "end"},
      {"formatting reopened in numbered paragraphs", NumberedParagraphs(50000) + "end"},
      {"formatting reopened in 100,000 paragraphs", Repeat("<p><b>", 100000) + "end"},
      {"100,000 attributes", "<div " + Repeat("a=1 ", 100000) + ">end"},
  };
  for (const auto& c : kCases) {
    const auto document = HtmlDocument::Parse(c.html, "");
    ASSERT_NE(Body(*document), nullptr) << c.name;
    const std::string text = Body(*document)->InnerText();
    EXPECT_TRUE(text.ends_with("end")) << c.name;
    // TreeDepth walks All() without recursion, so measuring a deep tree cannot itself overflow the
    // stack.
    EXPECT_LE(TreeDepth(*document), 2000u) << c.name;
    EXPECT_FALSE(Body(*document)->InnerHtml().empty()) << c.name;
  }
}

struct AssertionCase {
  const char* html;
  const char* body_html;  // the body as a browser serialises it (CDATA and MathML select left out)
  const char* body_text;
};

// Each case runs Parse while capturing stderr and expects nothing written. It then compares the
// body's markup and text with the values given.
TEST(HtmlHostileTest, SurvivesMarkupThatFailsTheParsersAssertions) {
  // Each of these aborts gumbo 0.10.1 alone. They parse to the browser's
  // tree, less the parts that fail the assertions (a CDATA section, a
  // MathML select), silently: gumbo prints nothing.
  static const AssertionCase kCases[] = {
      {"<table><math><select><mo><select><table>end",
       "<math><mo><select></select></mo></math><table></table>end<table></table>", "end"},
      {"<table><math><mi><![CDATA[z]]>end", "<math><mi>end</mi></math><table></table>", "end"},
      // The text lands in a template, which is never rendered.
      {"<select><table><title><template><iframe></title><textarea></iframe><template><tr>"
       "<math><mi><![CDATA[z]]> </textarea>end",
       "<select><template><iframe></title><textarea></iframe><template><tr></tr>"
       "<math><mi> end</mi></math></template></template></select>",
       ""},
  };
  for (const auto& c : kCases) {
    // Capturing starts before Parse so that any message printed during parsing is caught.
    // GetCapturedStderr both ends the capture and returns the text.
    testing::internal::CaptureStderr();
    const auto document = HtmlDocument::Parse(c.html, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.html;
    ASSERT_NE(Body(*document), nullptr) << c.html;
    EXPECT_EQ(Body(*document)->InnerHtml(), c.body_html) << c.html;
    EXPECT_EQ(Body(*document)->InnerText(), c.body_text) << c.html;
  }
}

// Every element's text and markup read from the page's one walk are its own.
void ExpectPageTextsAreTheElements(const HtmlDocument& document, const std::string& name) {
  // Built once per document. Each element's text and markup from it must equal what the element
  // reads on its own.
  const HtmlPageTexts texts(document);
  for (const HtmlElement* element : document.All()) {
    // ASSERT stops at the first mismatch. The message names the tag and up to 200 characters of
    // its markup; substr is fine for shorter strings.
    ASSERT_EQ(texts.InnerText(*element), element->InnerText())
        << name << ": " << element->TagName() << " " << element->InnerHtml().substr(0, 200);
    ASSERT_EQ(texts.InnerHtml(*element), element->InnerHtml())
        << name << ": " << element->TagName();
  }
}

// The pages mix trimming, pre, nested tables, hidden content, entities, svg, void elements and an
// empty page, which must still yield its inserted elements.
TEST(HtmlPageTextsTest, EachElementReadsAsItsOwnWalk) {
  const char* kPages[] = {
      "<div> a <b>b </b> <i> c</i></div><p>d<br>e</p>",
      "<table><tr><td> x <br></td><td><p> y </p>\n</td><td></td><td> </td></tr>"
      "<tr><th>h<table><tr><td>in</td><td>ner </td></tr></table> </th></tr></table>tail",
      "<pre>\n  kept   as\n is  </pre><div><pre> inner\n</pre></div>",
      "<td><br>cell</td><td>  <br> <br>x</td>",
      "<div><script>var a = 1;</script>shown<noscript><p>hidden</p></noscript>"
      "<template><span>t</span></template></div>",
      "<ul><li>one<li>two\xC2\xA0three</ul>&nbsp;<span>&amp; &lt;</span>",
      "<table><tr><td><div>a</div><div> </div></td><td><span> </span>b<br></td></tr></table>",
      "<svg><rect/><text>svg text</text></svg><img src=x><input value=v>",
      "",
  };
  for (const char* html : kPages)
    ExpectPageTextsAreTheElements(*HtmlDocument::Parse(html, ""), html);
  for (const char* page : {"yahoo_quote_aapl_2020.html", "ariva_adidas_history_2020.html",
                           "fund_overview_uk_2025.html", "history_table_de_fund_2020.html"}) {
    ExpectPageTextsAreTheElements(*HtmlDocument::Parse(ReadPage(page), "https://x.test/"), page);
  }
}

// Only head, title and script are hidden here; html, body and p are shown.
TEST(HtmlPageTextsTest, TellsShownElementsFromHiddenOnes) {
  const auto document =
      HtmlDocument::Parse("<head><title>t</title></head><p>x<script>s</script></p>", "");
  const HtmlPageTexts texts(*document);
  for (const HtmlElement* element : document->All()) {
    const std::string& tag = element->TagName();
    EXPECT_EQ(texts.IsShown(*element), tag != "HEAD" && tag != "TITLE" && tag != "SCRIPT") << tag;
  }
  // A shown element's text is a part of the page's text.
  const HtmlElement* p = document->GetElementsByTagName("p").front();
  // A pointer difference of zero means p's text starts exactly where the page's text starts. The
  // body's text is just p's "x", and the shown text is a view into one shared buffer.
  EXPECT_EQ(texts.InnerText(*p).data() - texts.Text().data(), 0);
  // A hidden element still reads its own text when asked directly.
  EXPECT_EQ(texts.InnerText(*document->GetElementsByTagName("script").front()), "s");
}

// Simplified() returns an explanation when the parse was replaced by a text-only reading, and an
// empty string otherwise. The saved pages and a small table must keep full parsing. Each oversized
// case repeats a 4-byte tag 1 << 20 times, about 4 MiB.
TEST(HtmlHostileTest, PagesTooLargeForTheirSizeAreReadAsTextAndSaySo) {
  // A run of small elements takes about 50 bytes per byte in the parser;
  // it is read as its text, within a small multiple of its size.
  const struct {
    const char* name;
    std::string html;
  } kCases[] = {
      {"4 MB of li", Repeat("<li>", 1 << 20) + "end"},
      {"4 MB of table cells", "<table><tr>" + Repeat("<td>", 1 << 20) + "end"},
  };
  for (const auto& c : kCases) {
    const auto document = HtmlDocument::Parse(c.html, "");
    ASSERT_NE(document, nullptr) << c.name;
    // In the text-only reading the empty li and td elements add nothing, so only "end" remains.
    EXPECT_EQ(Body(*document)->InnerText(), "end") << c.name;
    EXPECT_EQ(document->Simplified(),
              "the page was read as text only, without its tables: the parse needed more "
              "memory than a page of its size may")
        << c.name;
  }
  for (const char* page : {"yahoo_quote_aapl_2020.html", "ariva_adidas_history_2020.html",
                           "fund_overview_uk_2025.html", "history_table_de_fund_2020.html"}) {
    EXPECT_EQ(HtmlDocument::Parse(ReadPage(page), "")->Simplified(), "") << page;
  }
  EXPECT_EQ(HtmlDocument::Parse("<table><tr><td>1</td></tr></table>", "")->Simplified(), "");
}

// A deadline already past makes Parse return null. One minute ahead leaves room for the short
// parse.
TEST(HtmlHostileTest, NoParseGoesOnPastItsDeadline) {
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(HtmlDocument::Parse("<p>late</p>", "", past), nullptr);
  EXPECT_NE(HtmlDocument::Parse("<p>in time</p>", "",
                                std::chrono::steady_clock::now() + std::chrono::minutes(1)),
            nullptr);
}

TEST(HtmlHostileTest, EmptyAndTextOnlyPages) {
  // The inputs are empty, plain text, or cut off inside a tag, comment, end tag or attribute
  // value. Each must still get an HTML root and a body.
  for (const char* html : {"", "just text", "<", "<!--", "</x", "<div a=\"unclosed"}) {
    const auto document = HtmlDocument::Parse(html, "");
    ASSERT_NE(document->Root(), nullptr) << html;
    EXPECT_EQ(document->Root()->TagName(), "HTML");
    ASSERT_NE(Body(*document), nullptr) << html;
  }
  // Plain text with no markup becomes the body's text unchanged.
  EXPECT_EQ(Body(*HtmlDocument::Parse("just text", ""))->InnerText(), "just text");
}

}  // namespace
}  // namespace quovera::platform
