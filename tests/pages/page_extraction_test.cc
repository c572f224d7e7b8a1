/*
 * Tests ReadConfiguredValues, which finds values on a parsed HTML page as described by rows of the
 * tickervalues table and writes them into the ticker's row in tickers. Each test copies the
 * template database into a folder named after the test and adds one ticker row whose columns hold
 * known earlier values. It then adds location rows and reads a page with both tables sought to the
 * ticker and site. Results are checked two ways: the ExtractionResult lists each row's value type,
 * cleaned text and stored flag, and a separate connection reads the committed columns.
 * NormalizeDateText, MonthNumber and a few saved pages are tested as well.
 */
#include "pages/page_extraction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/date.h"
#include "platform/html_document.h"
#include "support/late_page.h"

namespace quovera::pages {
namespace {

using platform::Date;
using platform::MakeDate;
using platform::Variant;
using storage::Database;
using storage::Recordset;
using ::testing::HasSubstr;

// The key of the one ticker and page every test reads; rows added under another ticker or site
// must be ignored.
constexpr char kTicker[] = "AAPL";
constexpr char kSite[] = "http://quotes.example/aapl";

// Where one value stands on the page, as the lookup window records it.
// Unset members are Null in the row.
struct Location {
  // value is the value type and names the tickers column that is written. tag is the element name;
  // the cases use both "table" and "TABLE", and both match.
  std::string value;
  std::string tag;
  // When unset, the cases show it still matches a table but matches no other element.
  std::optional<std::string> tag_class = std::nullopt;
  // fixed_value is a label expected in the table cell at row1, col1; row and col pick the cell
  // holding the value, counting from 0.
  std::optional<std::string> fixed_value = std::nullopt;
  std::optional<int> row1 = std::nullopt, col1 = std::nullopt;
  std::optional<int> row = std::nullopt, col = std::nullopt;
  // For numbers, text lists noise characters removed before the text is read; for a rating, it
  // holds an image address instead.
  std::optional<std::string> text = std::nullopt;
  // The page's decimal sign: with ",", the text 2345,60 reads as 2345.6.
  std::optional<std::string> decimal = std::nullopt;
  // The found text keeps what lies between the start and stop markers, spaces included, as in "
  // 12.5 ".
  std::optional<std::string> start = std::nullopt, stop = std::nullopt;
};

template <typename T>
Variant OrNull(const std::optional<T>& value) {
  // An unset member is inserted as Null rather than as an empty string or zero.
  return value ? Variant(*value) : Variant::Null();
}

std::string ReadPage(const std::string& name) {
  // QUOVERA_TEST_DATA_DIR gives the folder of saved pages. Binary mode keeps the bytes, line ends
  // included, exactly as saved.
  std::ifstream in(std::string(QUOVERA_TEST_DATA_DIR) + "/pages/" + name, std::ios::binary);
  // A missing file fails the test but still returns an empty string, so the read goes on with an
  // empty page.
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The values a ticker's row holds before a page is read, so that a value
// left alone is told from one stored.
const Variant kPreviousPrice = 99.0;
const Variant kPreviousRating = "old";
const Variant kPreviousTrade = MakeDate(2020, 1, 2);

class PageExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removing the folder first clears anything an earlier run left, so each test starts from a
    // fresh copy of the template.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::copy_file(QUOVERA_TEMPLATE_DB, dir_ + "/Quovera.mdb");
    db_ = Database::Open(dir_ + "/Quovera.mdb");
    AddTicker(kTicker, kSite);
  }
  void TearDown() override {
    // Replacing db_ with a default Database releases the open file before the folder holding it is
    // removed.
    db_ = Database();
    std::filesystem::remove_all(dir_);
  }

  void AddTicker(const std::string& ticker, const std::string& site) {
    // ?3 fills Price, Bid, Volume, Prev Close and % Change with 99.0, so any of these a case
    // leaves alone still reads 99.0 afterwards. ?4 and ?5 fill the text and date columns. Ask gets
    // no value and stays Null.
    db_.Execute(
        "INSERT INTO tickers (ticker, downloadsite, Price, Bid, Volume, \"Prev Close\", "
        "\"% Change\", \"Morningstar Rating\", \"Last Trade\") "
        "VALUES (?1, ?2, ?3, ?3, ?3, ?3, ?3, ?4, ?5)",
        {ticker, site, kPreviousPrice, kPreviousRating, kPreviousTrade});
  }

  void AddValue(const Location& at, const std::string& ticker = kTicker,
                const std::string& site = kSite) {
    // The placeholders ?1 to ?14 follow the argument list, one column for each Location member in
    // order.
    db_.Execute(
        "INSERT INTO tickervalues (ticker, downloadsite, value, Tag, TagClass, \"Fixed Value\", "
        "row1, col1, row, col, text, decimal, start, Stop) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
        {ticker, site, at.value, at.tag, OrNull(at.tag_class), OrNull(at.fixed_value),
         OrNull(at.row1), OrNull(at.col1), OrNull(at.row), OrNull(at.col), OrNull(at.text),
         OrNull(at.decimal), OrNull(at.start), OrNull(at.stop)});
  }

  // Reads the page for the ticker the way the update cycle does: both
  // tables positioned on the ticker's page. `late`: the page's time-out is
  // over by the time it is read.
  ExtractionResult Read(const std::string& html, const std::string& url = kSite,
                        bool late = false) {
    // Both tables are passed positioned on the key (ticker, site), as the update cycle passes
    // them.
    Recordset tickers = db_.OpenTable("tickers");
    Recordset values = db_.OpenTable("tickervalues");
    tickers.Seek({kTicker, kSite});
    values.Seek({kTicker, kSite});
    // A late read uses a page whose deadline has already passed, so the time-out is tested without
    // waiting.
    const auto page = late ? test_support::PageReadPastItsDeadline(html, url)
                           : platform::HtmlDocument::Parse(html, url);
    return ReadConfiguredValues(*page, tickers, values);
  }

  // A column of the ticker's row, through a connection of its own, so only
  // what was committed shows.
  Variant Stored(const std::string& column) {
    Database other = Database::Open(dir_ + "/Quovera.mdb");
    Recordset tickers = other.OpenTable("tickers");
    EXPECT_TRUE(tickers.Seek({kTicker, kSite}));
    return tickers.Field(column);
  }

  // The folder name carries the running test's name, so each test has its own database file.
  const std::string dir_ = ::testing::TempDir() + "page_extraction_test_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  Database db_;
};

// ------------------------------------------------------- one value row

struct ValueCase {
  const char* name;
  std::string html;
  Location at;
  std::string column;
  Variant expected;   // the column afterwards
  std::string found;  // the cleaned text reported for the row
  // When stored is false and expected equals the earlier value, the column was left as it was.
  bool stored;
};

// In the cases, a rating of n stars comes as 15 characters, 15 − n blanks then n asterisks, while
// a cell without the image gives 13 blanks alone.
std::string Stars(int blanks, int stars) {
  return std::string(blanks, ' ') + std::string(stars, '*');
}

// Each case wraps one fragment in a body, adds one location row and reads the page. Labels are
// first matched exactly in every table, then by containment: the exact " Last trade " in the later
// table gives 2.5 over the earlier "Last trade (delayed):". Class names match after blanks, tabs
// and line breaks collapse on both sides. Noise removal that leaves an empty text stores nothing
// and skips the containment pass. Dates must name a real day: 31-Feb-2026 leaves the old date.
const ValueCase kValueCases[] = {
    {"LabelContainedMatchesInTheSecondPass",
     "<table class='quote'><tr><td>Last trade:</td><td>12.40</td></tr></table>",
     {.value = "Price",
      .tag = "TABLE",
      .tag_class = "quote",
      .fixed_value = "Last trade",
      .row1 = 0,
      .col1 = 0,
      .row = 0,
      .col = 1,
      .text = ""},
     "Price",
     12.4,
     "12.40",
     true},
    {"ExactLabelInALaterTableWinsOverAnEarlierContainingOne",
     "<table class='quote'><tr><td>Last trade (delayed):</td><td>1.5</td></tr></table>"
     "<table class='quote'><tr><td> Last trade </td><td>2.5</td></tr></table>",
     {.value = "Price",
      .tag = "TABLE",
      .tag_class = "quote",
      .fixed_value = "Last trade",
      .row1 = 0,
      .col1 = 0,
      .row = 0,
      .col = 1,
      .text = ""},
     "Price",
     2.5,
     "2.5",
     true},
    {"NullClassAcceptsAnyTable",
     "<table class='a'><tr><th>Bid</th><td>7.25</td></tr></table>",
     {.value = "Price",
      .tag = "table",
      .fixed_value = "Bid",
      .row1 = 0,
      .col1 = 0,
      .row = 0,
      .col = 1},
     "Price",
     7.25,
     "7.25",
     true},
    {"CommaDecimalAndNoiseCharacters",
     "<span class='px'>2.345,60 EUR</span>",
     {.value = "Price", .tag = "SPAN", .tag_class = "px", .text = ". EUR", .decimal = ","},
     "Price",
     2345.6,
     "2345,60",
     true},
    {"StartAndStopMarkers",
     "<div class='px'>Price: 12.5 USD</div>",
     {.value = "Price", .tag = "DIV", .tag_class = "px", .start = "Price:", .stop = "USD"},
     "Price",
     12.5,
     " 12.5 ",
     true},
    {"OneCharacterStopMarkerIsLeftOut",
     "<span class='chg'>3.2%</span>",
     {.value = "% Change", .tag = "SPAN", .tag_class = "chg", .stop = "%"},
     "% Change",
     3.2,
     "3.2",
     true},
    // A text that does not begin with a number is none: nothing is stored
    // (it used to read as 0).
    {"WithoutNoiseALeadingCurrencyIsNoNumber",
     "<span class='px'>USD 12.5</span>",
     {.value = "Price", .tag = "SPAN", .tag_class = "px"},
     "Price",
     99.0,  // the value stored before stays
     "USD 12.5",
     false},
    {"TextAfterALineBreak",
     "<div class='px'>Close<br>14.75</div>",
     {.value = "Price", .tag = "DIV", .tag_class = "px", .text = ""},
     "Price",
     14.75,
     "14.75",
     true},
    {"PrevCloseIsReadAsANumber",
     "<span class='pc'>366.53</span>",
     {.value = "Prev Close", .tag = "SPAN", .tag_class = "pc"},
     "Prev Close",
     366.53,
     "366.53",
     true},
    {"ClassComparedWithoutSurroundingBlanks",
     "<p class=' last '>5</p>",
     {.value = "Price", .tag = "P", .tag_class = "last  "},
     "Price",
     5.0,
     "5",
     true},
    {"ClassNamesSeparatedByTabsAndLineBreaks",
     "<p class=\"\tlast\r\n  quote\n\">5</p>",
     {.value = "Price", .tag = "P", .tag_class = "last quote"},
     "Price",
     5.0,
     "5",
     true},
    {"ConfiguredClassReadByTheSameRule",
     "<p class='last quote'>5</p>",
     {.value = "Price", .tag = "P", .tag_class = "last\tquote\n"},
     "Price",
     5.0,
     "5",
     true},
    {"TableClassWithALineBreak",
     "<table class=\"quote\n\"><tr><td>Price</td><td>12.40</td></tr></table>",
     {.value = "Price", .tag = "TABLE", .tag_class = "quote", .row = 0, .col = 1},
     "Price",
     12.4,
     "12.40",
     true},
    {"LabelCellWithALineBreakMatchesInTheSecondPass",
     "<table class='q'><tr><td>NAV<br>05/12/2025</td><td>79.08</td></tr></table>",
     {.value = "Price",
      .tag = "TABLE",
      .tag_class = "q",
      .fixed_value = "NAV",
      .row1 = 0,
      .col1 = 0,
      .row = 0,
      .col = 1},
     "Price",
     79.08,
     "79.08",
     true},
    {"RatingImageInATableCell",
     "<table class='r'><tr><td>Rating</td><td><img src='/img/stars4.gif'></td></tr></table>",
     {.value = "Morningstar Rating",
      .tag = "TABLE",
      .tag_class = "r",
      .row = 0,
      .col = 1,
      .text = "http://img.example/img/stars4.gif"},
     "Morningstar Rating",
     Stars(11, 4),
     Stars(11, 4),
     true},
    {"RatingImageMissingFromTheCellGivesNoStars",
     "<table class='r'><tr><td>Rating</td><td>n/a</td></tr></table>",
     {.value = "Morningstar Rating",
      .tag = "TABLE",
      .tag_class = "r",
      .row = 0,
      .col = 1,
      .text = "http://img.example/img/stars4.gif"},
     "Morningstar Rating",
     Stars(13, 0),
     Stars(13, 0),
     true},
    {"RatingImageBySource",
     "<p><img src='/img/other.gif'><img src='/img/rating3.gif'></p>",
     {.value = "Morningstar Rating", .tag = "IMG", .text = "HTTP://QUOTES.example/img/rating3.gif"},
     "Morningstar Rating",
     Stars(12, 3),
     Stars(12, 3),
     true},
    {"TextColumnKeepsItsNoiseCharacters",
     "<span class='r'>4.5 stars</span>",
     {.value = "Morningstar Rating", .tag = "SPAN", .tag_class = "r", .text = ". stars"},
     "Morningstar Rating",
     "4.5 stars",
     "4.5 stars",
     true},
    {"FirstMatchWins",
     "<table class='q'><tr><td>Price</td><td>10</td></tr></table>"
     "<table class='q'><tr><td>Price</td><td>20</td></tr></table>",
     {.value = "Price", .tag = "TABLE", .tag_class = "q", .row = 0, .col = 1},
     "Price",
     10.0,
     "10",
     true},
    {"FirstMatchWinsAmongElementsOfAClass",
     "<span class='px'>10</span><span class='px'>20</span>",
     {.value = "Price", .tag = "SPAN", .tag_class = "px"},
     "Price",
     10.0,
     "10",
     true},
    {"EmptyCellIsNoMatch",
     "<table class='q'><tr><td>Price</td><td></td></tr></table>"
     "<table class='q'><tr><td>Price</td><td>20</td></tr></table>",
     {.value = "Price", .tag = "TABLE", .tag_class = "q", .row = 0, .col = 1},
     "Price",
     20.0,
     "20",
     true},
    {"EmptyTextStoresNothingAndSkipsTheSecondPass",
     "<table class='q'><tr><td>Price</td><td>-</td></tr></table>"
     "<table class='q'><tr><td>Price (delayed)</td><td>5</td></tr></table>",
     {.value = "Price",
      .tag = "TABLE",
      .tag_class = "q",
      .fixed_value = "Price",
      .row1 = 0,
      .col1 = 0,
      .row = 0,
      .col = 1,
      .text = "-"},
     "Price",
     kPreviousPrice,
     "",
     false},
    {"NotFoundLeavesTheColumn",
     "<span class='other'>10</span>",
     {.value = "Price", .tag = "SPAN", .tag_class = "px"},
     "Price",
     kPreviousPrice,
     "",
     false},
    {"NullClassMatchesNoElement",
     "<span>10</span>",
     {.value = "Price", .tag = "SPAN"},
     "Price",
     kPreviousPrice,
     "",
     false},
    {"LabelCellOutsideTheTableFailsTheLabelTest",
     "<table class='q'><tr><td>Price</td><td>10</td></tr></table>",
     {.value = "Price",
      .tag = "TABLE",
      .tag_class = "q",
      .fixed_value = "Price",
      .row1 = 4,
      .col1 = 0,
      .row = 0,
      .col = 1},
     "Price",
     kPreviousPrice,
     "",
     false},
    {"DateInDayMonthNameYear",
     "<span class='t'>05-Dec-2026</span>",
     {.value = "Last Trade", .tag = "SPAN", .tag_class = "t"},
     "Last Trade",
     MakeDate(2026, 12, 5),
     "05-Dec-2026",
     true},
    {"DateWithTheMonthNameInFront",
     "<span class='t'>Dec 05 2026</span>",
     {.value = "Last Trade", .tag = "SPAN", .tag_class = "t"},
     "Last Trade",
     MakeDate(2026, 12, 5),
     "Dec 05 2026",
     true},
    {"IsoDateWithTime",
     "<span class='t'>2026-12-05 16:00</span>",
     {.value = "Last Trade", .tag = "SPAN", .tag_class = "t"},
     "Last Trade",
     MakeDate(2026, 12, 5, 16, 0),
     "2026-12-05 16:00",
     true},
    {"TextThatIsNoDateLeavesTheDate",
     "<span class='t'>n/a</span>",
     {.value = "Last Trade", .tag = "SPAN", .tag_class = "t"},
     "Last Trade",
     kPreviousTrade,
     "n/a",
     false},
    {"DayThatDoesNotExistLeavesTheDate",
     "<span class='t'>31-Feb-2026</span>",
     {.value = "Last Trade", .tag = "SPAN", .tag_class = "t"},
     "Last Trade",
     kPreviousTrade,
     "31-Feb-2026",
     false},
};

// Runs the same fixture once for each ValueCase.
class ValueRowTest : public PageExtractionTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueRowTest, StoresWhatTheLocationFinds) {
  const ValueCase& c = GetParam();
  AddValue(c.at);
  // Each fragment is wrapped in a full document, so the cases hold only the part being matched.
  const ExtractionResult result = Read("<html><body>" + c.html + "</body></html>");
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(result.values.size(), 1u);
  EXPECT_EQ(result.values[0].value_type, c.at.value);
  EXPECT_EQ(result.values[0].text, c.found);
  EXPECT_EQ(result.values[0].stored, c.stored);
  // DebugString prints the stored Variant, so a type mismatch, such as text where a number was
  // expected, shows in the failure message.
  EXPECT_EQ(Stored(c.column), c.expected) << platform::DebugString(Stored(c.column));
}

INSTANTIATE_TEST_SUITE_P(Locations, ValueRowTest, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageExtractionTest, ReadsTheRowsOfThisTickerAndPageOnly) {
  AddValue({.value = "Bid", .tag = "SPAN", .tag_class = "bid"});
  AddValue({.value = "Price", .tag = "SPAN", .tag_class = "px"});
  // With "," as noise, the thousands separator is removed and "1,234" reads as 1234.
  AddValue({.value = "Volume", .tag = "SPAN", .tag_class = "vol", .text = ","});
  // Rows for the same ticker on another site, and for another ticker on this site, must not be
  // read; Ask stays Null.
  AddValue({.value = "Ask", .tag = "SPAN", .tag_class = "px"}, kTicker, "http://zzz.example/aapl");
  AddValue({.value = "Ask", .tag = "SPAN", .tag_class = "px"}, "AAPLX", kSite);
  const ExtractionResult result =
      Read("<span class='bid'>1.5</span><span class='px'>2.5</span><span class='vol'>1,234</span>");
  EXPECT_EQ(result.error, "");
  std::vector<std::string> read;
  for (const ExtractedValue& v : result.values) read.push_back(v.value_type + "=" + v.text);
  // Rows are read in key order, here Bid, Price, Volume.
  EXPECT_THAT(read, ::testing::ElementsAre("Bid=1.5", "Price=2.5", "Volume=1234"));
  EXPECT_EQ(Stored("Bid"), Variant(1.5));
  EXPECT_EQ(Stored("Price"), Variant(2.5));
  EXPECT_EQ(Stored("Volume"), Variant(1234.0));
  EXPECT_EQ(Stored("Ask"), Variant::Null());
}

TEST_F(PageExtractionTest, ATableTooSmallEndsTheReadingAndKeepsWhatWasStored) {
  // Key order: Bid, Price, Volume.
  AddValue({.value = "Bid", .tag = "SPAN", .tag_class = "bid"});
  // Row 3 does not exist in the one-row table. The error ends the reading, so Bid, read first,
  // stays stored while Price and Volume keep 99.0.
  AddValue({.value = "Price", .tag = "TABLE", .tag_class = "q", .row = 3, .col = 1});
  AddValue({.value = "Volume", .tag = "SPAN", .tag_class = "vol"});
  const ExtractionResult result = Read(
      "<span class='bid'>1.5</span><table class='q'><tr><td>Price</td><td>2</td></tr>"
      "</table><span class='vol'>300</span>");
  // This is the error text the result carries for a missing table row or cell.
  EXPECT_EQ(result.error, "Object variable or With block variable not set");
  // Only Bid is listed; the failing row adds no entry.
  ASSERT_EQ(result.values.size(), 1u);
  EXPECT_EQ(Stored("Bid"), Variant(1.5));
  EXPECT_EQ(Stored("Price"), kPreviousPrice);
  EXPECT_EQ(Stored("Volume"), kPreviousPrice);
}

TEST_F(PageExtractionTest, ARowTooShortEndsTheReading) {
  // Column 2 lies past the two cells of row 0, which ends the reading just as a missing row does.
  AddValue({.value = "Price", .tag = "TABLE", .tag_class = "q", .row = 0, .col = 2});
  const ExtractionResult result =
      Read("<table class='q'><tr><td>Price</td><td>2</td></tr></table>");
  EXPECT_EQ(result.error, "Object variable or With block variable not set");
}

TEST_F(PageExtractionTest, AValueTypeWithoutAColumnEndsTheReading) {
  // Beta names no tickers column, so storing it fails, and the error ends the reading before
  // Price, which keeps its earlier value.
  AddValue({.value = "Beta", .tag = "SPAN", .tag_class = "beta"});
  AddValue({.value = "Price", .tag = "SPAN", .tag_class = "px"});
  const ExtractionResult result = Read("<span class='beta'>1.2</span><span class='px'>3</span>");
  EXPECT_THAT(result.error, HasSubstr("Item cannot be found"));
  EXPECT_EQ(Stored("Price"), kPreviousPrice);
}

TEST_F(PageExtractionTest, AValueTypeWithoutAColumnButWithMarkersIsJustNotStored) {
  // With a start marker, the same unknown column is only marked as not stored, and reading goes on
  // to Price.
  AddValue({.value = "Beta", .tag = "SPAN", .tag_class = "beta", .start = "b:"});
  AddValue({.value = "Price", .tag = "SPAN", .tag_class = "px"});
  const ExtractionResult result = Read("<span class='beta'>b: 1.2</span><span class='px'>3</span>");
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(result.values.size(), 2u);
  EXPECT_FALSE(result.values[0].stored);
  EXPECT_EQ(Stored("Price"), Variant(3.0));
}

// Many elements of one tag, each of a class of its own, hold numbers, and
// so do 500 nested divs (about the deepest the parser keeps), each of a
// class of its own; the last of each kind is the one configured.
std::string CrowdedPage(int count) {
  std::string html = "<html><body>";
  // Span i holds "Bid i.5", so with 5000 spans the last, class c4999, holds 4999.5, which is count
  // − 0.5.
  for (int i = 0; i < count; ++i)
    html += "<span class='c" + std::to_string(i) + "'>Bid " + std::to_string(i) + ".5</span>";
  // The divs nest, so "Price 4711.25" lies inside every div, and d499 is the innermost.
  for (int i = 0; i < 500; ++i) html += "<div class='d" + std::to_string(i) + "'>";
  html += "Price 4711.25";
  for (int i = 0; i < 500; ++i) html += "</div>";
  return html + "</body></html>";
}

TEST_F(PageExtractionTest, APageReadPastItsTimeOutStoresNothing) {
  // The configured classes are the last span and the innermost div, the elements furthest into the
  // page.
  const int count = 5000;
  AddValue({.value = "Bid", .tag = "SPAN", .tag_class = "c4999", .start = "Bid"});
  AddValue({.value = "Price", .tag = "DIV", .tag_class = "d499", .start = "Price"});
  const std::string html = CrowdedPage(count);

  // Past its deadline, the page sets timed_out, reports no error, and lists and stores no values.
  const ExtractionResult late = Read(html, kSite, true);
  EXPECT_TRUE(late.timed_out);
  EXPECT_EQ(late.error, "");
  EXPECT_TRUE(late.values.empty());
  EXPECT_EQ(Stored("Bid"), kPreviousPrice);
  EXPECT_EQ(Stored("Price"), kPreviousPrice);

  // In time, the same page gives its values.
  const ExtractionResult in_time = Read(html);
  EXPECT_FALSE(in_time.timed_out);
  EXPECT_EQ(in_time.error, "");
  // 4999.5 is read from "Bid 4999.5" after the start marker "Bid".
  EXPECT_EQ(Stored("Bid"), Variant(count - 0.5));
  EXPECT_EQ(Stored("Price"), Variant(4711.25));
}

TEST_F(PageExtractionTest, NothingIsReadWithoutValueRows) {
  // With no tickervalues rows for the ticker, the result is empty and carries no error.
  const ExtractionResult result = Read("<span class='px'>3</span>");
  EXPECT_EQ(result.error, "");
  EXPECT_TRUE(result.values.empty());
  EXPECT_EQ(Stored("Price"), kPreviousPrice);
}

// ------------------------------------------------------------ helpers

TEST(NormalizeDateTextTest, RearrangesToDayMonthYear) {
  // The parts are joined with "/": a month name after the day becomes its number, while a leading
  // name stays as it is. For example, "5 March 2026" gives 5/3/2026 but "Dec 05 2026" gives
  // Dec/05/2026. An ISO date and 12/25/2026 both come out day first, a month and year alone get
  // day 1, and an eight-digit run is left unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"05-Dec-2026", "05/12/2026"},  {"2026-12-05", "05/12/2026"}, {"12/25/2026", "25/12/2026"},
      {"Dec 05 2026", "Dec/05/2026"}, {"14.05.20", "14/05/20"},     {"5 March 2026", "5/3/2026"},
      {"Dec 2026", "Dec/1/2026"},     {"20261205", "20261205"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(NormalizeDateText(text), expected) << text;
}

TEST(MonthNumberTest, NamesAndAbbreviationsInAnyCase) {
  const char* const months[] = {"January",   "February", "March",    "April",
                                "May",       "June",     "July",     "August",
                                "September", "October",  "November", "December"};
  // Full English names and their three-letter forms give 1 to 12 as text, whatever their case.
  for (int m = 0; m < 12; ++m) {
    const std::string name = months[m];
    EXPECT_EQ(MonthNumber(name), std::to_string(m + 1)) << name;
    EXPECT_EQ(MonthNumber(name.substr(0, 3)), std::to_string(m + 1)) << name;
  }
  // German forms such as "mai", "Okt", "Dez" and "Juni" are recognized as well.
  const std::pair<const char*, const char*> cases[] = {
      {"dec", "12"}, {"JUL", "7"},  {"mai", "5"}, {"Okt", "10"},
      {"Dez", "12"}, {"Juni", "6"}, {"", "1"},    {"xyz", "8"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(MonthNumber(name), expected) << name;
}

// ------------------------------------------------------- real pages

struct GoldenValue {
  std::string column;
  Variant expected;
};

class GoldenPageTest : public PageExtractionTest {
 protected:
  // Besides matching the listed columns, every value row read from the page must have been stored.
  void ExpectValues(const std::string& page, const std::vector<GoldenValue>& expected) {
    const ExtractionResult result = Read(ReadPage(page), "https://quotes.example/page");
    EXPECT_EQ(result.error, "");
    for (const ExtractedValue& v : result.values) {
      EXPECT_TRUE(v.stored) << v.value_type << " '" << v.text << "'";
    }
    for (const GoldenValue& g : expected) {
      EXPECT_EQ(Stored(g.column), g.expected)
          << g.column << ": " << platform::DebugString(Stored(g.column));
    }
  }
};

TEST_F(GoldenPageTest, YahooQuote) {
  // Price is found by the span's full class list, and the other three by their labels in a shared
  // table class. Volume drops its thousands commas, and Bid's text is cut at the stop marker "x".
  AddValue(
      {.value = "Price", .tag = "SPAN", .tag_class = "Trsdu(0.3s) Fw(b) Fz(36px) Mb(-4px) D(ib)"});
  AddValue({.value = "Prev Close",
            .tag = "TABLE",
            .tag_class = "W(100%)",
            .fixed_value = "Previous Close",
            .row1 = 0,
            .col1 = 0,
            .row = 0,
            .col = 1,
            .text = ""});
  AddValue({.value = "Volume",
            .tag = "TABLE",
            .tag_class = "W(100%)",
            .fixed_value = "Volume",
            .row1 = 6,
            .col1 = 0,
            .row = 6,
            .col = 1,
            .text = ","});
  AddValue({.value = "Bid",
            .tag = "TABLE",
            .tag_class = "W(100%)",
            .fixed_value = "Bid",
            .row1 = 2,
            .col1 = 0,
            .row = 2,
            .col = 1,
            .stop = "x"});
  ExpectValues(
      "yahoo_quote_aapl_2020.html",
      {{"Price", 360.48}, {"Prev Close", 366.53}, {"Volume", 32972981.0}, {"Bid", 362.01}});
}

TEST_F(GoldenPageTest, GermanHistoryRowWithCommaDecimals) {
  // The table of class "line" whose first cell of row 15 is the day.
  AddValue({.value = "Price",
            .tag = "TABLE",
            .tag_class = "line",
            .fixed_value = "14.05.20",
            .row1 = 15,
            .col1 = 0,
            .row = 15,
            .col = 4,
            .text = "",
            .decimal = ","});
  // With "." as noise, the thousands points are removed from the volume, which then reads as
  // 918512.
  AddValue({.value = "Volume",
            .tag = "TABLE",
            .tag_class = "line",
            .fixed_value = "14.05.20",
            .row1 = 15,
            .col1 = 0,
            .row = 15,
            .col = 6,
            .text = "."});
  // The day cell itself becomes Last Trade: NormalizeDateText turns "14.05.20" into 14/05/20,
  // stored as 14 May 2020.
  AddValue({.value = "Last Trade",
            .tag = "TABLE",
            .tag_class = "line",
            .fixed_value = "14.05.20",
            .row1 = 15,
            .col1 = 0,
            .row = 15,
            .col = 0});
  // All three rows rely on the same label test: the cell at row 15, column 0 must hold the day.
  ExpectValues("ariva_adidas_history_2020.html",
               {{"Price", 195.25}, {"Volume", 918512.0}, {"Last Trade", MakeDate(2020, 5, 14)}});
}

TEST_F(GoldenPageTest, FundOverviewKeyStats) {
  // The NAV label cell also holds the date under a line break, so the label
  // matches by containment.
  const std::string key_stats =
      "snapshotTextColor snapshotTextFontStyle snapshotTable overviewKeyStatsTable";
  // "EUR" as a start marker drops the currency before the NAV figure.
  AddValue({.value = "Price",
            .tag = "TABLE",
            .tag_class = key_stats,
            .fixed_value = "NAV",
            .row1 = 1,
            .col1 = 0,
            .row = 1,
            .col = 2,
            .start = "EUR"});
  // "%" as a one-character stop marker is left out of the value, giving 0.17.
  AddValue({.value = "% Change",
            .tag = "TABLE",
            .tag_class = key_stats,
            .fixed_value = "Day Change",
            .row1 = 2,
            .col1 = 0,
            .row = 2,
            .col = 2,
            .stop = "%"});
  ExpectValues("fund_overview_uk_2025.html", {{"Price", 79.08}, {"% Change", 0.17}});
}

TEST_F(GoldenPageTest, GermanFundHistoryTable) {
  // Rows count in document order: the head row, the foot row, then the body.
  AddValue({.value = "Price",
            .tag = "TABLE",
            .fixed_value = "03.12.2020",
            .row1 = 2,
            .col1 = 0,
            .row = 2,
            .col = 1,
            .text = "",
            .decimal = ","});
  // No class is set, so any table whose row 2 starts with the day can match. Price is its second
  // cell, read with a comma decimal as 665.89.
  ExpectValues("history_table_de_fund_2020.html", {{"Price", 665.89}});
}

}  // namespace
}  // namespace quovera::pages
