/*
 * Checks Lookup and its helpers, which find a sample value on a parsed page, choose a place for it
 * (tag and class, table cells, label, noise characters, decimal mark, markers), save that place in
 * the configuration store and report through a scripted user interface. LookupTest copies a
 * template database into a directory of the test's own and teaches through the fixture's store. It
 * then checks the saved row directly and what ReadConfiguredValues reads through a second
 * connection, so a case passes only if the update finds the value again. Table-driven suites cover
 * found values, misses, round trips onto later copies of a page, and stored pages.
 */
#include "pages/value_location_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pages/page_extraction.h"
#include "platform/date.h"
#include "platform/html_document.h"
#include "platform/scripted_user_interface.h"
#include "support/late_page.h"
#include "support/print.h"

namespace quovera::pages {
namespace {

using platform::HtmlDocument;
using platform::ScriptedUserInterface;
using platform::Variant;
using ::testing::ElementsAre;

constexpr char kTicker[] = "AAPL";
constexpr char kSite[] = "http://quotes.example/aapl";
// The two addresses are two pages of the same ticker, which the tests move the ticker between.
constexpr char kOtherSite[] = "http://other.example/aapl";
// The null Variant: the expected value of every stored field the place leaves empty.
const Variant kNull = Variant::Null();

std::string ReadPage(const std::string& name) {
  // Read in binary so the page's bytes, line breaks included, reach the parser as stored; EXPECT
  // rather than ASSERT because gtest's ASSERT macros need a function returning void, so a missing
  // file is reported and yields an empty page.
  std::ifstream in(std::string(QUOVERA_TEST_DATA_DIR) + "/pages/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// `html` with the first `from` replaced by `to`: the page on a later day.
std::string Changed(std::string html, const std::string& from, const std::string& to) {
  // Only the first occurrence changes; when `from` is absent a failure is recorded and the page
  // comes back unchanged.
  const std::size_t at = html.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) html.replace(at, from.size(), to);
  return html;
}

LookupRequest Request(std::string sample, std::string label = "", std::string value_type = "Price",
                      std::string site = kSite) {
  // Every request is for kTicker in USD; label, value type and site default to a plain price on
  // kSite.
  LookupRequest request;
  request.ticker = kTicker;
  request.url = std::move(site);
  request.value_type = std::move(value_type);
  request.sample = std::move(sample);
  request.label = std::move(label);
  request.currency = "USD";
  return request;
}

// A value row as stored, the fields the update reads.
struct StoredRow {
  // One Variant per column that Stored reads, so empty columns compare equal to kNull.
  Variant site, tag, tag_class, fixed_value, row1, col1, row, col, text, decimal, start, stop;
};

class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared first so files left under the same test name by an earlier run cannot leak in.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Each test starts from the template database, and the store under test is opened on that
    // copy.
    std::filesystem::copy_file(QUOVERA_TEMPLATE_DB, dir_ + "/Quovera.mdb");
    store_ = storage::OpenConfigStore(dir_);
  }
  void TearDown() override {
    // The fixture's store is replaced before its directory is removed.
    store_ = storage::ConfigStore();
    std::filesystem::remove_all(dir_);
  }

  LookupResult Teach(const std::string& html, const LookupRequest& request,
                     char decimal_separator = '.') {
    // Parsed with the request's address as its base, so relative sources resolve as they do on the
    // site.
    const auto page = HtmlDocument::Parse(html, std::string(request.url));
    return Lookup(*page, request, store_, decimal_separator, ui_);
  }

  // What the update reads from `html` into `column`, through a connection of
  // its own as the update cycle has it.
  Variant ReadBack(const std::string& html, const std::string& column,
                   const std::string& site = kSite) {
    // A connection of its own, so what is checked is what reached the database rather than what
    // the fixture's store holds.
    storage::ConfigStore update = storage::OpenConfigStore(dir_);
    // Both recordsets are positioned on this ticker and site before the read; a missing row fails
    // here.
    EXPECT_TRUE(update.tickers.Seek({kTicker, site}));
    EXPECT_TRUE(update.values.Seek({kTicker, site}));
    const auto page = HtmlDocument::Parse(html, site);
    const pages::ExtractionResult read =
        pages::ReadConfiguredValues(*page, update.tickers, update.values);
    // An empty error means the update read the page without failing.
    EXPECT_EQ(read.error, "");
    // Sought again so the field comes from this ticker's row whatever position the read left the
    // recordset at.
    EXPECT_TRUE(update.tickers.Seek({kTicker, site}));
    return update.tickers.Field(column);
  }

  std::optional<StoredRow> Stored(const std::string& value_type, const std::string& site = kSite) {
    // Opens the database file apart from both stores; nullopt when the value type has no row for
    // this ticker and site.
    storage::Recordset values =
        storage::Database::Open(dir_ + "/Quovera.mdb").OpenTable("tickervalues");
    if (!values.Seek({kTicker, site, value_type})) return std::nullopt;
    const auto f = [&values](const char* name) { return values.Field(name); };
    return StoredRow{f("downloadsite"), f("Tag"),     f("TagClass"), f("Fixed Value"),
                     f("row1"),         f("col1"),    f("row"),      f("col"),
                     f("text"),         f("decimal"), f("start"),    f("Stop")};
  }

  // The rows of a table as (ticker, downloadsite[, value]).
  std::vector<std::string> Keys(const std::string& table) {
    storage::Recordset rows = storage::Database::Open(dir_ + "/Quovera.mdb").OpenTable(table);
    std::vector<std::string> keys;
    // Walks the whole table in its order; for tickervalues the value type is added to the key, so
    // two types on one page show as two keys.
    for (; !rows.IsEOF(); rows.MoveNext()) {
      std::string key = rows.Field("ticker").ToText() + " " + rows.Field("downloadsite").ToText();
      if (table == "tickervalues") key += " " + rows.Field("value").ToText();
      keys.push_back(key);
    }
    return keys;
  }

  // The test's name keeps the directories of different tests apart; for parameterised tests it
  // contains a slash, which create_directories turns into a nested directory.
  const std::string dir_ = ::testing::TempDir() + "lookup_test_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  storage::ConfigStore store_;
  ScriptedUserInterface ui_;
};

// ------------------------------------------------------ where a sample is found

struct SearchCase {
  const char* name;
  std::string html;
  std::string sample;
  std::string label;
  std::string value_type;
  // The value row saved.
  std::string tag, tag_class;
  // The label text and its cell (row1, col1), the value's cell (row, col), the noise characters
  // and the decimal mark, each kNull where the row leaves it empty.
  Variant fixed_value, row1, col1, row, col, text, decimal;
  // What the window shows, and what the update then reads.
  std::string found_text, preview;
  Variant read;
};

// The sample of the rating cases: an absolute image address whose file name holds a 4, shown as
// four stars.
const std::string kStarsAddress = "http://quotes.example/img/stars4.gif";

// Worked cases: in the first the exact cell "12.34" (row 1, col 1) wins over the earlier "12.345",
// which only contains it; with the label "Key Data" the exact cell in row 1 beats "Key Data
// (delayed)" above it; two tables of class 't' send the place to the TD of class px, since the
// update would read the first table; and "Last 12.34 USD" without the sample leaves the noise
// "Last  USD".
const SearchCase kSearchCases[] = {
    {"ExactCellWinsOverAnEarlierContainingOne",
     "<table class='quote'><tr><td>Bid</td><td>12.345</td></tr>"
     "<tr><td>Price</td><td>12.34</td></tr></table>",
     "12.34", "", "Price", "TABLE", "quote", kNull, kNull, kNull, 1, 1, "", "", "12.34", "12.34",
     12.34},
    {"ContainedCellInTheSecondPassWithNoise",
     "<table class='quote'><tr><td>Price</td><td>12.34 USD</td></tr></table>", "12.34", "", "Price",
     "TABLE", "quote", kNull, kNull, kNull, 0, 1, "USD", "", "12.34 USD", "12.34", 12.34},
    {"CommaDecimalsWithAThousandsPoint", "<table><tr><td>1.234,56 EUR</td></tr></table>",
     "1.234,56", "", "Price", "TABLE", "", kNull, kNull, kNull, 0, 0, "EUR", ",", "1.234,56 EUR",
     "1234.56", 1234.56},
    {"PointDecimalsWithAThousandsComma", "<table><tr><td>1,234.56</td></tr></table>", "1,234.56",
     "", "Price", "TABLE", "", kNull, kNull, kNull, 0, 0, "", "", "1,234.56", "1234.56", 1234.56},
    {"LabelPicksTheTableAndItsExactCell",
     "<table class='data'><tr><td>Dividend</td><td>12.34</td></tr></table>"
     "<table class='data'><tr><td>Key Data (delayed)</td></tr><tr><td>Key Data</td></tr>"
     "<tr><td>Price</td><td>12.34</td></tr></table>",
     "12.34", "Key Data", "Price", "TABLE", "data", "Key Data", 1, 0, 2, 1, "", "", "12.34",
     "12.34", 12.34},
    {"LabelFoundInTheFirstCellContainingIt",
     "<table class='data'><tr><td>Dividend</td><td>12.34</td></tr></table>"
     "<table class='data'><tr><td>Price</td><td>12.34</td></tr>"
     "<tr><td>Key Data (delayed)</td></tr></table>",
     "12.34", "Key Data", "Price", "TABLE", "data", "Key Data", 1, 0, 0, 1, "", "", "12.34",
     "12.34", 12.34},
    {"TextValueKeepsItsText",
     "<table class='fund'><tr><td>Medalist Rating</td><td>Gold 2024</td></tr></table>", "Gold", "",
     "Morningstar Rating", "TABLE", "fund", kNull, kNull, kNull, 0, 1, kNull, kNull, "Gold 2024",
     "Gold 2024", "Gold 2024"},
    {"RatingImageInACell",
     "<table class='fund'><tr><td>Rating</td><td><img src='/img/stars4.gif'></td></tr></table>",
     kStarsAddress, "", "Morningstar Rating", "TABLE", "fund", kNull, kNull, kNull, 0, 1,
     kStarsAddress, kNull, "", "****", "           ****"},
    {"RatingImageOutsideTables",
     "<div class='rating'><img alt='four stars' src='/img/stars4.gif'></div>", kStarsAddress, "",
     "Morningstar Rating", "IMG", "", kNull, kNull, kNull, kNull, kNull, kStarsAddress, kNull, "",
     "****", "           ****"},
    {"ClassMarkedElement",
     "<div class='head'><span class='last'>12.34</span> <span class='chg'>+0.10</span></div>",
     "12.34", "", "Price", "SPAN", "last", kNull, kNull, kNull, kNull, kNull, "", "", "12.34",
     "12.34", 12.34},
    {"InnermostElementHoldingTheSampleAlone",
     "<div class='quote'><p class='last'>Last 12.34 USD</p><p class='chg'>Change 0.10</p></div>",
     "12.34", "", "Price", "P", "last", kNull, kNull, kNull, kNull, kNull, "Last  USD", "",
     "Last 12.34 USD", "12.34", 12.34},
    {"NestedTableGivesTheCloserCell",
     "<table class='layout'><tr><td>Menu</td><td>"
     "<table class='quote'><tr><td>Price</td><td>12.34 USD</td></tr></table></td></tr></table>",
     "12.34", "", "Price", "TABLE", "quote", kNull, kNull, kNull, 0, 1, "USD", "", "12.34 USD",
     "12.34", 12.34},
    {"TableBehindATwinOfItsClassFallsBackToTheCell",
     "<table class='t'><tr><td>Open</td><td>11.00</td></tr></table>"
     "<table class='t'><tr><td>Price</td><td class='px'>12.34</td></tr></table>",
     "12.34", "", "Price", "TD", "px", kNull, kNull, kNull, kNull, kNull, "", "", "12.34", "12.34",
     12.34},
    // Blanks and line breaks in class attributes, label cells and values.
    {"ClassWithATrailingLineBreak", "<div class='quote'><span class=\"price\n\">12.34</span></div>",
     "12.34", "", "Price", "SPAN", "price", kNull, kNull, kNull, kNull, kNull, "", "", "12.34",
     "12.34", 12.34},
    {"TableClassWithTabsAndLineBreaksBetweenItsNames",
     "<table class=\"\tquote\r\n  data \"><tr><td>Price</td><td>12.34</td></tr></table>", "12.34",
     "", "Price", "TABLE", "quote data", kNull, kNull, kNull, 0, 1, "", "", "12.34", "12.34",
     12.34},
    {"ValueWithBlanksAndLineBreaksAroundItInItsCell",
     "<table class='q'><tr><td>Price</td><td>\n\t 12.34 \r\n</td></tr></table>", "\t12.34\r\n", "",
     "Price", "TABLE", "q", kNull, kNull, kNull, 0, 1, "", "", "12.34", "12.34", 12.34},
    {"ValueUnderALineBreakInItsCell",
     "<table class='q'><tr><td>Price</td><td>Close<br>14.75</td></tr></table>", "14.75", "",
     "Price", "TABLE", "q", kNull, kNull, kNull, 0, 1, "Close", "", "Close\r\n14.75", "14.75",
     14.75},
    {"ValueUnderALineBreakInAnElementWhoseClassEndsInOne",
     "<div class=\"px\r\n\">Close<br>14.75</div>", "14.75", "", "Price", "DIV", "px", kNull, kNull,
     kNull, kNull, kNull, "Close", "", "Close\r\n14.75", "14.75", 14.75},
    {"PreformattedValueOnItsSecondLine", "<pre class='px'>Last\n12.34</pre>", "12.34", "", "Price",
     "PRE", "px", kNull, kNull, kNull, kNull, kNull, "Last", "", "Last\r\n12.34", "12.34", 12.34},
    {"LabelCellWithALineBreakHoldsTheLabel",
     "<table class='fund'><tr><td>Dividend</td><td>EUR 79.08</td></tr></table>"
     "<table class='fund'><tr><td>NAV<br>05/12/2025</td><td>EUR 79.08</td></tr></table>",
     "79.08", "NAV", "Price", "TABLE", "fund", "NAV", 0, 0, 0, 1, "EUR", "", "EUR 79.08", "79.08",
     79.08},
    {"LabelTypedWithBlanksAndLabelCellWithLineBreaks",
     "<table class='data'><tr><td>Dividend</td><td>12.34</td></tr></table>"
     "<table class=\"data\n\"><tr><td>\n  Key\n  Data\n</td></tr>"
     "<tr><td>Price</td><td>12.34</td></tr></table>",
     "12.34", "\tKey Data\r\n", "Price", "TABLE", "data", "Key Data", 0, 0, 1, 1, "", "", "12.34",
     "12.34", 12.34},
    // A dotted date is written day first; the order is kept in "decimal".
    {"DottedDateKeepsItsPoints", "<p>Trade of <span class='day'>04.06.2020</span></p>",
     "04.06.2020", "", "Last Trade", "SPAN", "day", kNull, kNull, kNull, kNull, kNull, "", "DMY",
     "04.06.2020", "2020-06-04", platform::MakeDate(2020, 6, 4)},
};

class SearchCaseTest : public LookupTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchCaseTest, SavesThePlaceTheUpdateReads) {
  const SearchCase& c = GetParam();
  const LookupResult result = Teach(c.html, Request(c.sample, c.label, c.value_type));
  // Exactly one message, and it is the found one.
  EXPECT_THAT(ui_.messages(), ElementsAre("Value Found and Saved"));
  ASSERT_TRUE(result.found);
  EXPECT_EQ(result.found_text, c.found_text);
  EXPECT_EQ(result.preview, c.preview);

  const std::optional<StoredRow> row = Stored(c.value_type);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->tag, Variant(c.tag));
  EXPECT_EQ(row->tag_class, Variant(c.tag_class));
  EXPECT_EQ(row->fixed_value, c.fixed_value);
  EXPECT_EQ(row->row1, c.row1);
  EXPECT_EQ(row->col1, c.col1);
  EXPECT_EQ(row->row, c.row);
  EXPECT_EQ(row->col, c.col);
  EXPECT_EQ(row->text, c.text);
  EXPECT_EQ(row->decimal, c.decimal);
  // No markers were given with these searches, so both stay empty.
  EXPECT_EQ(row->start, kNull);
  EXPECT_EQ(row->stop, kNull);

  // The update reads the same page into the value type's column; c.read is a number, a text, a
  // date or padded stars as the value type has it.
  EXPECT_EQ(ReadBack(c.html, c.value_type), c.read);
}

// Each instance is named after its case, so a failure shows which page failed.
INSTANTIATE_TEST_SUITE_P(Pages, SearchCaseTest, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookupTest, RatingStarsArePreviewedLarger) {
  const LookupResult stars =
      Teach("<img src='/img/stars4.gif'>", Request(kStarsAddress, "", "Morningstar Rating"));
  EXPECT_EQ(stars.preview_points, 10);
  const LookupResult number = Teach("<b class='p'>12.34</b>", Request("12.34", "", "Price"));
  EXPECT_EQ(number.preview_points, 8);
}

// ------------------------------------------------------------ nothing found

struct MissCase {
  const char* name;
  std::string html;
  std::string sample;
  std::string message;
};

// Text inside a script or the title is not searched. A match the update would not reach first is
// refused with kNotReadableMessage: a table of the same class stands earlier, a span whose class
// normalises to the same "px" stands earlier, or an image of the same address in other case comes
// first.
const MissCase kMissCases[] = {
    {"AbsentValue", "<table><tr><td>12.35</td></tr></table><p>1.234</p>", "12.34",
     "Value not Found"},
    {"OnlyInAScript", "<script>var price = '12.34';</script><p class='x'>none</p>", "12.34",
     "Value not Found"},
    {"OnlyInTheTitle", "<title>12.34</title><p class='x'>none</p>", "12.34", "Value not Found"},
    {"ImageNotOnThePage", "<img src='/img/stars3.gif'>", kStarsAddress, "Value not Found"},
    {"OnlyWhereTheUpdateCannotTellItApart",
     "<table class='t'><tr><td>11.00</td></tr></table><table "
     "class='t'><tr><td>12.34</td></tr></table>",
     "12.34", kNotReadableMessage},
    {"ClassesDifferingOnlyInBlanksAreOneClass",
     "<span class='px'>11.00</span><span class=\"px\t\">12.34</span>", "12.34",
     kNotReadableMessage},
    // The update takes the first image of that address in any case, which
    // shows no stars of the sample's path.
    {"RatingImageBehindOneOfItsAddressInOtherCase",
     "<img src='/IMG/stars4.gif'><img src='/img/stars4.gif'>", kStarsAddress, kNotReadableMessage},
};

class MissCaseTest : public LookupTest, public ::testing::WithParamInterface<MissCase> {};

TEST_P(MissCaseTest, StoresNothing) {
  const MissCase& c = GetParam();
  const LookupResult result = Teach(c.html, Request(c.sample));
  EXPECT_FALSE(result.found);
  EXPECT_THAT(ui_.messages(), ElementsAre(c.message));
  // A miss stores nothing in either table, not even the ticker's row.
  EXPECT_TRUE(Keys("tickers").empty());
  EXPECT_TRUE(Keys("tickervalues").empty());
}

INSTANTIATE_TEST_SUITE_P(Pages, MissCaseTest, ::testing::ValuesIn(kMissCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookupTest, ValueTypeWithoutAColumnStoresNothing) {
  // "Beta" has no column for the update to fill, so the lookup ends with the error message and
  // stores nothing.
  const LookupResult result = Teach("<b class='p'>12.34</b>", Request("12.34", "", "Beta"));
  EXPECT_FALSE(result.found);
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_THAT(ui_.messages()[0], ::testing::StartsWith("Error Document Complete : "));
  EXPECT_TRUE(Keys("tickers").empty());
  EXPECT_TRUE(Keys("tickervalues").empty());
}

// ------------------------------------------------------------- entries checked

TEST_F(LookupTest, IncompleteEntriesAreNamedAndNothingIsStored) {
  struct Case {
    LookupRequest request;
    std::string message;
  };
  // Blank fields count as empty: a ticker of two spaces and a sample of a blank and a line break
  // are refused like empty ones, each with its own message, and nothing is written.
  LookupRequest no_ticker = Request("12.34");
  no_ticker.ticker = "  ";
  LookupRequest no_site = Request("12.34");
  no_site.url = "";
  LookupRequest no_type = Request("12.34");
  no_type.value_type = "";
  LookupRequest no_sample = Request(" \r\n");
  const Case cases[] = {
      {no_ticker, "Fill in the Ticker"},
      {no_site, "Fill in the Ticker \"http://\" adress"},
      {no_type, "Select a \"Type of Value\" to search for"},
      {no_sample, "Fill in a value to search for"},
  };
  for (const Case& c : cases) {
    ui_.Clear();
    // PositionStore refuses each incomplete request with exactly its one message.
    EXPECT_FALSE(PositionStore(c.request, store_, ui_));
    EXPECT_THAT(ui_.messages(), ElementsAre(c.message));
  }
  EXPECT_TRUE(Keys("tickers").empty());
}

TEST_F(LookupTest, LoadedPageIsTheRequestedOneInAnyCase) {
  LookupRequest request = Request("12.34");
  // The typed address is trimmed and compared without regard to case; a trailing slash still makes
  // it another page.
  request.url = " http://Quotes.example/AAPL ";
  EXPECT_TRUE(IsRequestedPage(request, "HTTP://quotes.example/aapl"));
  EXPECT_FALSE(IsRequestedPage(request, "http://quotes.example/aapl/"));
}

// ---------------------------------------------------- configured values again

const std::string kFirstPage =
    "<table "
    "class='q'><tr><td>Price</td><td>12.34</td></tr><tr><td>Prev</td><td>12.00</td></tr></table>";
// The two pages hold the same values with their rows swapped: Price stands in row 0 of the first
// and row 1 of the second, so a rewritten place shows in the stored row.
const std::string kSecondPage =
    "<table "
    "class='q'><tr><td>Prev</td><td>12.00</td></tr><tr><td>Price</td><td>12.34</td></tr></table>";

TEST_F(LookupTest, ReconfiguringAskedAndYesOverwritesTheRow) {
  // The first teaching creates the rows; teaching the same ticker, page and value type again asks
  // whether to reconfigure.
  ASSERT_TRUE(Teach(kFirstPage, Request("12.34")).found);
  ui_.Clear();
  ui_.QueueYesNo(true);
  const LookupResult again = Teach(kSecondPage, Request("12.34"));
  EXPECT_TRUE(again.found);
  EXPECT_THAT(ui_.messages(), ElementsAre("Value Found and Saved"));
  // Two entries: the question, then the found message.
  ASSERT_EQ(ui_.entries().size(), 2u);
  EXPECT_EQ(ui_.entries()[0].text,
            "This Ticker has already been configured. Do you want to reconfigure it again?");
  // Row 1 comes from the second page, and a single tickervalues row shows the old row was
  // overwritten rather than joined by a new one.
  EXPECT_EQ(Stored("Price")->row, Variant(1));
  EXPECT_THAT(Keys("tickervalues"), ElementsAre("AAPL http://quotes.example/aapl Price"));
}

TEST_F(LookupTest, ReconfiguringAnsweredNoLeavesEverything) {
  ASSERT_TRUE(Teach(kFirstPage, Request("12.34")).found);
  ui_.Clear();
  ui_.QueueYesNo(false);
  // After a No, PositionStore returns false with no message, the queued answer is consumed, and
  // the first page's place stays.
  EXPECT_FALSE(PositionStore(Request("12.34"), store_, ui_));
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_EQ(ui_.pending_answers(), 0u);
  EXPECT_EQ(Stored("Price")->row, Variant(0));
}

TEST_F(LookupTest, AnotherValueTypeOfTheSamePageIsAddedWithoutAsking) {
  ASSERT_TRUE(Teach(kFirstPage, Request("12.34")).found);
  // A second value type on the same page asks nothing: the ticker keeps one row, gains a second
  // value row, and the update reads both.
  ASSERT_TRUE(Teach(kFirstPage, Request("12.00", "", "Prev Close")).found);
  EXPECT_THAT(Keys("tickers"), ElementsAre("AAPL http://quotes.example/aapl"));
  EXPECT_THAT(Keys("tickervalues"), ElementsAre("AAPL http://quotes.example/aapl Prev Close",
                                                "AAPL http://quotes.example/aapl Price"));
  EXPECT_EQ(ReadBack(kFirstPage, "Price"), Variant(12.34));
  EXPECT_EQ(ReadBack(kFirstPage, "Prev Close"), Variant(12.0));
}

TEST_F(LookupTest, SymbolSearchedOnASecondPageTakesItsConfiguredValueAlong) {
  ASSERT_TRUE(Teach(kFirstPage, Request("12.34")).found);
  ui_.Clear();
  ui_.QueueYesNo(true);
  // The same value type on another site asks first; after the Yes, the ticker's row moves to the
  // new site and the new site's Price row is the only value row left.
  ASSERT_TRUE(Teach(kSecondPage, Request("12.34", "", "Price", kOtherSite)).found);
  ASSERT_FALSE(ui_.entries().empty());
  EXPECT_EQ(ui_.entries()[0].kind, ScriptedUserInterface::Kind::kQuestion);
  EXPECT_THAT(Keys("tickers"), ElementsAre("AAPL http://other.example/aapl"));
  EXPECT_THAT(Keys("tickervalues"), ElementsAre("AAPL http://other.example/aapl Price"));
  EXPECT_EQ(ReadBack(kSecondPage, "Price", kOtherSite), Variant(12.34));
}

TEST_F(LookupTest, SymbolSearchedOnASecondPageForAnotherValueMovesWithoutAsking) {
  ASSERT_TRUE(Teach(kFirstPage, Request("12.34")).found);
  ui_.Clear();
  ASSERT_TRUE(Teach(kSecondPage, Request("12.00", "", "Prev Close", kOtherSite)).found);
  // Another value type on another site asks nothing; only the found message is shown.
  EXPECT_THAT(ui_.messages(), ElementsAre("Value Found and Saved"));
  EXPECT_EQ(ui_.entries().size(), 1u);
  // The ticker's one row moves; the old page's row stays behind, unread.
  EXPECT_THAT(Keys("tickers"), ElementsAre("AAPL http://other.example/aapl"));
  EXPECT_THAT(Keys("tickervalues"), ElementsAre("AAPL http://other.example/aapl Prev Close",
                                                "AAPL http://quotes.example/aapl Price"));
  EXPECT_EQ(ReadBack(kSecondPage, "Prev Close", kOtherSite), Variant(12.0));
}

TEST_F(LookupTest, SymbolMovedBackToItsFirstPageReusesTheRowLeftThere) {
  ASSERT_TRUE(Teach(kFirstPage, Request("12.34")).found);
  ASSERT_TRUE(Teach(kSecondPage, Request("12.00", "", "Prev Close", kOtherSite)).found);
  // Back on the first page, Price: its row there is read by nobody, so no
  // question; it is written again, not added twice.
  ui_.Clear();
  // Taught under kSite but on the second page's layout, so the rewritten row reads 1 and the
  // update finds 12.34 where that layout has it.
  ASSERT_TRUE(Teach(kSecondPage, Request("12.34")).found);
  EXPECT_THAT(ui_.messages(), ElementsAre("Value Found and Saved"));
  EXPECT_THAT(Keys("tickers"), ElementsAre("AAPL http://quotes.example/aapl"));
  EXPECT_EQ(Stored("Price")->row, Variant(1));
  EXPECT_EQ(ReadBack(kSecondPage, "Price"), Variant(12.34));
}

TEST_F(LookupTest, AddressTypedInOtherCaseKeepsTheOtherValuesOfThePage) {
  ASSERT_TRUE(Teach(kFirstPage, Request("12.34")).found);
  ASSERT_TRUE(Teach(kFirstPage, Request("12.00", "", "Prev Close")).found);
  ui_.QueueYesNo(true);
  const std::string site_in_capitals = "http://QUOTES.example/aapl";
  ASSERT_TRUE(Teach(kFirstPage, Request("12.34", "", "Price", site_in_capitals)).found);
  // Still two value rows: the capitalised address is the same page, so the Prev Close row stays
  // and both values still read back under it.
  EXPECT_EQ(Keys("tickervalues").size(), 2u);
  EXPECT_EQ(ReadBack(kFirstPage, "Price", site_in_capitals), Variant(12.34));
  EXPECT_EQ(ReadBack(kFirstPage, "Prev Close", site_in_capitals), Variant(12.0));
}

// --------------------------------------------------------------------- markers

TEST_F(LookupTest, MarkersTypedAfterTheSearchChangePreviewAndRow) {
  const std::string page = "<table class='q'><tr><td>Last: 12.34 (+1.5%)</td></tr></table>";
  LookupResult result = Teach(page, Request("12.34"));
  ASSERT_TRUE(result.found);
  // The search itself saves noise characters, not markers.
  EXPECT_EQ(Stored("Price")->text, Variant("Last  (%)"));

  // Saving a start marker stores it, empties the noise column, and returns the new preview.
  EXPECT_EQ(SaveMarkers(store_, result, "Last:", ""), "12.34");
  EXPECT_EQ(Stored("Price")->start, Variant("Last:"));
  EXPECT_EQ(Stored("Price")->text, Variant(""));
  EXPECT_EQ(ReadBack(page, "Price"), Variant(12.34));

  // The stop is stored trimmed to "(+", and a later 13.05 is read from between the two markers.
  EXPECT_EQ(SaveMarkers(store_, result, "Last:", " (+ "), "12.34");
  EXPECT_EQ(Stored("Price")->stop, Variant("(+"));
  EXPECT_EQ(ReadBack(Changed(page, "12.34", "13.05"), "Price"), Variant(13.05));

  // Both cleared: the noise characters of the search are back, and the
  // preview says the update reads no number from what they leave.
  EXPECT_EQ(SaveMarkers(store_, result, "", ""), "(not a number: \":12.34+1.5\")");
  // SaveMarkers updates the outcome on the result it is given. The preview traced: "Last: 12.34
  // (+1.5%)" without L, a, s, t, blank, (, % and ) leaves ":12.34+1.5", which is no number.
  EXPECT_EQ(result.outcome, ValueOutcome::kNotANumber);
  EXPECT_EQ(Stored("Price")->start, kNull);
  EXPECT_EQ(Stored("Price")->text, Variant("Last  (%)"));
}

TEST_F(LookupTest, MarkersGivenWithTheSearchAreSaved) {
  const std::string page = "<table class='q'><tr><td>Last: 12.34</td></tr></table>";
  LookupRequest request = Request("12.34");
  // Given with blanks around it, the start is stored trimmed and the noise is left empty.
  request.start = " Last: ";
  const LookupResult result = Teach(page, request);
  EXPECT_EQ(result.preview, "12.34");
  EXPECT_EQ(Stored("Price")->start, Variant("Last:"));
  EXPECT_EQ(Stored("Price")->text, Variant(""));
  EXPECT_EQ(ReadBack(page, "Price"), Variant(12.34));
}

TEST_F(LookupTest, StopMarkerEndsThePreviewWhereTheUpdateEndsTheValue) {
  const std::string page = "<span class='pct'>3.2% today</span>";
  LookupResult result = Teach(page, Request("3.2%", "", "% Change"));
  ASSERT_TRUE(result.found);
  // The stop "%" ends the value before the percent sign, so the preview and the update both give
  // 3.2.
  EXPECT_EQ(SaveMarkers(store_, result, "", "%"), "3.2");
  EXPECT_EQ(ReadBack(page, "% Change"), Variant(3.2));
}

TEST_F(LookupTest, MarkersStoreNothingWithoutAFoundValue) {
  LookupResult nothing = Teach("<p>none</p>", Request("12.34"));
  // SaveMarkers returns false for a miss and for a rating image, whose address stays in the text
  // column.
  EXPECT_FALSE(SaveMarkers(store_, nothing, "Last:", ""));
  LookupResult stars =
      Teach("<img src='/img/stars4.gif'>", Request(kStarsAddress, "", "Morningstar Rating"));
  EXPECT_FALSE(SaveMarkers(store_, stars, "*", ""));
  EXPECT_EQ(Stored("Morningstar Rating")->text, Variant(kStarsAddress));
}

// -------------------------------------------------------------- number analysis

TEST_F(LookupTest, DeeplyNestedLargePagesFindTheInnermostPlace) {
  // Every element on the path to the value holds the sample: the search
  // reads each one's text as a part of the page's, and finds the same place.
  std::string words;
  while (words.size() < (256u << 10)) words += "lorem ipsum ";
  // 500 unclosed divs with about 256 KB of words on each side of the value: every div holds the
  // sample, so the search must pass all of them to reach the span of class px.
  std::string divs;
  for (int i = 0; i < 500; ++i) divs += "<div>";
  divs += words + "<span class='px'>4711.25</span> <b>later 99</b>" + words;
  LookupResult found = Teach(divs, Request("4711.25"));
  ASSERT_TRUE(found.found) << found.message;
  EXPECT_EQ(found.location.tag, "SPAN");
  EXPECT_EQ(found.location.tag_class, "px");
  EXPECT_EQ(ReadBack(divs, "Price").ToDouble(), 4711.25);

  std::string tables;
  // 120 nested tables, each of its own class, with the value in the third cell of the innermost:
  // the place is table t119, column 2, labelled by the "Last" cell before it.
  for (int i = 0; i < 120; ++i) tables += "<table class='t" + std::to_string(i) + "'><tr><td>";
  tables += words + "</td><td>Last</td><td>4711.25";
  found = Teach(tables, Request("4711.25", "Last", "Open"));
  ASSERT_TRUE(found.found) << found.message;
  EXPECT_EQ(found.location.tag, "TABLE");
  EXPECT_EQ(found.location.tag_class, "t119");
  EXPECT_EQ(found.location.col, 2);
  EXPECT_EQ(ReadBack(tables, "Open").ToDouble(), 4711.25);
}

// A page made to cost the search the most: many spans, each of a class of
// its own, hold the sample among words, and so do 500 nested divs, each of a
// class of its own; but an element of the same tag and class with another
// number stands before each, so the update would read that one and every
// match is passed over. The price the update does read stands last.
std::string HostilePage(int count) {
  std::string html = "<html><body>";
  // With a count of 3000 the page holds 6000 decoys before its first match of the sample.
  for (int i = 0; i < count; ++i) {
    html += "<span class='c" + std::to_string(i) + "'>Price 1.5</span>";
    html += "<div class='d" + std::to_string(i) + "'>Price 2.5</div>";
  }
  // Each class c<i> already has a span with 1.5 before these, so every one of these matches is
  // passed over.
  for (int i = 0; i < count; ++i)
    html += "<span class='c" + std::to_string(i) + "'>Price 4711.25</span>";
  // Classes d0 to d499 each already have a div with 2.5, so none of the nested divs is a place
  // either.
  for (int i = 0; i < 500; ++i) html += "<div class='d" + std::to_string(i) + "'>";
  html += "Price 4711.25";
  for (int i = 0; i < 500; ++i) html += "</div>";
  return html + "<b class='real'>Price 4711.25</b></body></html>";
}

TEST_F(LookupTest, APageReadPastItsTimeOutSavesNothingAndSaysSo) {
  const std::string html = HostilePage(3000);
  const auto late = test_support::PageReadPastItsDeadline(html, kSite);
  // The late page fails at its deadline: the lookup reports kTimedOutMessage and saves neither a
  // ticker row nor a value row.
  const LookupResult timed_out = Lookup(*late, Request("4711.25"), store_, '.', ui_);
  EXPECT_FALSE(timed_out.found);
  EXPECT_EQ(timed_out.message, kTimedOutMessage);
  EXPECT_THAT(ui_.messages(), ElementsAre(kTimedOutMessage));
  EXPECT_FALSE(Stored("Price"));
  EXPECT_THAT(Keys("tickers"), ::testing::IsEmpty());

  // In time, every match the update would read elsewhere is passed over.
  const LookupResult found = Teach(html, Request("4711.25"));
  ASSERT_TRUE(found.found) << found.message;
  // The only element the update would read as the sample is the B of class real at the end.
  EXPECT_EQ(found.location.tag, "B");
  EXPECT_EQ(found.location.tag_class, "real");
  EXPECT_EQ(ReadBack(html, "Price").ToDouble(), 4711.25);
}

TEST(AnalyseNumberTest, DecimalSeparatorAndNoise) {
  struct Case {
    const char* found;
    const char* sample;
    char user_separator;
    const char* decimal;
    const char* noise;
  };
  // An empty decimal stands for the point and "," for the comma; a mark repeated in the number is
  // a thousands mark, so "1.355.534" gives ",". "1.234,56 EUR" shows the noise: "EUR".
  const Case cases[] = {
      {"1.234,56 EUR", "1.234,56", '.', ",", "EUR"},
      {"1,234.56", "1,234.56", '.', "", ""},
      {"12.34 USD", "12.34", '.', "", "USD"},
      {"Last: 12.34", "12.34", '.', "", "Last"},
      {"254,80 \xE2\x82\xAC", "254,80", '.', ",", "\xE2\x82\xAC"},
      {"+1,84%", "1,84", '.', ",", "%"},
      {"10/02/2025 -3.02%", "3.02", '.', "", "%"},
      // Thousands separators, not decimals.
      {"32,972,981", "32,972,981", '.', "", ""},
      {"1.355.534", "1.355.534", '.', ",", ""},
      {"Last: 12.34 (+1.5%)", "12.34", '.', "", "Last  (%)"},
      // A single mark before three digits is read as the user writes numbers.
      {"1,234", "1,234", '.', "", ""},
      {"1,234", "1,234", ',', ",", ""},
      {"1.234", "1.234", ',', ",", ""},
      {"1.234", "1.234", '.', "", ""},
      // Marks counted within the sample's first number; "0," starts no group.
      {"0,703", "0,703", '.', ",", ""},
      {"-6.05 (-1.65%)", "-6.05 (-1.65%)", ',', "", "(%)"},
      {"12,5", "12,5", '.', ",", ""},
      {"1234,567", "1234,567", '.', ",", ""},
      {"\xE2\x88\x92"
       "2.50",
       "\xE2\x88\x92"
       "2.50",
       '.', "", ""},
  };
  for (const Case& c : cases) {
    const NumberFormat format = AnalyseNumber(c.found, c.sample, c.user_separator);
    EXPECT_EQ(format.decimal, c.decimal) << c.found << " " << c.user_separator;
    EXPECT_EQ(format.noise, c.noise) << c.found << " " << c.user_separator;
  }
}

// A number the sample leaves open takes the mark the page's numbers settle.
TEST(AnalyseNumberTest, AnOpenSampleTakesThePagesDecimalMark) {
  // The page's other numbers settle the open sample: "0,12" and "1,05%" make the comma a decimal
  // even for a user writing points, "1.25" and "3.5%" make it a thousands mark for a comma user,
  // and with only the sample the user's point decides.
  EXPECT_EQ(AnalyseNumber("12,345", "12,345", '.', "NAV 12,345 Change 0,12 (1,05%)").decimal, ",");
  EXPECT_EQ(AnalyseNumber("12,345", "12,345", ',', "Volume 12,345 Last 1.25 (3.5%)").decimal, "");
  EXPECT_EQ(AnalyseNumber("12,345", "12,345", '.', "12,345").decimal, "");
}

TEST(FindLabelCellTest, ExactCellBeforeContainingOne) {
  const auto page = HtmlDocument::Parse(
      "<table><tr><td>Key Data (EUR)</td><td>x</td></tr><tr><td>y</td><td>Key Data</td></tr>"
      "</table><table><tr><td>none</td></tr></table>",
      kSite);
  const auto tables = page->GetElementsByTagName("table");
  // Row 1, col 1 is returned although row 0 holds a cell containing the label, because exact cells
  // come first and the label is trimmed; a table without the label gives nullopt.
  EXPECT_EQ(FindLabelCell(*tables[0], " Key Data "), std::make_pair(1, 1));
  EXPECT_EQ(FindLabelCell(*tables[0], "(EUR)"), std::make_pair(0, 0));
  EXPECT_EQ(FindLabelCell(*tables[1], "Key Data"), std::nullopt);
}

// ------------------------------------------------------------------ real pages

struct RealPageCase {
  const char* name;
  const char* page;
  std::string sample, label, value_type;
  std::string tag, tag_class;  // where it is saved
  Variant read;                // what the update reads from the page
  std::string from, to;        // the page on a later day
  Variant read_later;
};

// Pages stored in the test data directory; each case's from/to pair rewrites one occurrence of the
// value, so the later read shows that the place, not the taught number, is what the update
// follows.
const RealPageCase kRealPageCases[] = {
    {"YahooPriceInAClassMarkedSpan", "yahoo_quote_aapl_2020.html", "360.48", "", "Price", "SPAN",
     "Trsdu(0.3s) Fw(b) Fz(36px) Mb(-4px) D(ib)", 360.48, "data-reactid=\"50\">360.48<",
     "data-reactid=\"50\">372.15<", 372.15},
    {"YahooPreviousCloseInALabelledTable", "yahoo_quote_aapl_2020.html", "366.53", "Previous Close",
     "Prev Close", "TABLE", "W(100%)", 366.53, "data-reactid=\"98\">366.53<",
     "data-reactid=\"98\">370.01<", 370.01},
    {"YahooVolumeWithThousandsCommas", "yahoo_quote_aapl_2020.html", "32,972,981", "Volume",
     "Volume", "TABLE", "W(100%)", 32972981.0, ">32,972,981</span>", ">41,002,517</span>",
     41002517.0},
    {"FundNavWithCurrencyInALabelledTable", "fund_overview_uk_2025.html", "79.08", "Key Stats",
     "Price", "TABLE",
     "snapshotTextColor snapshotTextFontStyle snapshotTable overviewKeyStatsTable", 79.08,
     "EUR&nbsp;79.08", "EUR&nbsp;81.50", 81.5},
    {"ArivaCloseWithCommaDecimalsBehindItsLabel", "ariva_adidas_history_2020.html", "254,80",
     "Schluss", "Price", "TABLE", "line", 254.8, "colwin\">254,80</td>", "colwin\">261,35</td>",
     261.35},
    {"ArivaQuoteWithoutLabelInTheFirstTableOfItsClass", "ariva_adidas_history_2020.html", "254,80",
     "", "Price", "TABLE", "line", 254.8, "\">\n\t\t\t\t\t254,80\n", "\">\n\t\t\t\t\t261,35\n",
     261.35},
    {"ArivaVolumeWithThousandsPoints", "ariva_adidas_history_2020.html", "1.355.534",
     "St\xC3\xBC"
     "cke",
     "Volume", "TABLE", "line", 1355534.0, ">1.355.534<", ">2.001.876<", 2001876.0},
    {"FundHistoryCloseInAClasslessTable", "history_table_de_fund_2020.html", "665,89", "", "Open",
     "TABLE", "", 665.89, ">665,89<", ">670,12<", 670.12},
};

class RealPageTest : public LookupTest, public ::testing::WithParamInterface<RealPageCase> {};

TEST_P(RealPageTest, TaughtValueIsReadOnThePageAndOnItsLaterCopy) {
  const RealPageCase& c = GetParam();
  const std::string html = ReadPage(c.page);
  // The user's decimal mark is the point here, so comma decimals must be learned from the page.
  const LookupResult result = Teach(html, Request(c.sample, c.label, c.value_type), '.');
  ASSERT_TRUE(result.found) << result.message;
  const std::optional<StoredRow> row = Stored(c.value_type);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->tag, Variant(c.tag));
  EXPECT_EQ(row->tag_class, Variant(c.tag_class));
  EXPECT_EQ(ReadBack(html, c.value_type), c.read);
  // The changed page is the page as it reads later; reading to's value proves the place still
  // finds it.
  EXPECT_EQ(ReadBack(Changed(html, c.from, c.to), c.value_type), c.read_later);
}

INSTANTIATE_TEST_SUITE_P(Pages, RealPageTest, ::testing::ValuesIn(kRealPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookupTest, ValueAbsentFromARealPageStoresNothing) {
  const LookupResult result =
      Teach(ReadPage("yahoo_quote_aapl_2020.html"), Request("987.65", "", "Price"));
  // A value absent from a full page saves nothing and shows only the miss message.
  EXPECT_FALSE(result.found);
  EXPECT_THAT(ui_.messages(), ElementsAre("Value not Found"));
  EXPECT_TRUE(Keys("tickers").empty());
  EXPECT_TRUE(Keys("tickervalues").empty());
}

}  // namespace
}  // namespace quovera::pages

namespace quovera::pages {
namespace {

// ------------------------------------------- taught, then read by the update

// A value taught on one page and read by the update on a later copy of it.
struct RoundTripCase {
  const char* name;
  std::string taught_page;  // the element the sample is taught on
  std::string sample;
  std::string value_type;
  std::string stop;        // stop marker given with the search, may be empty
  std::string later_page;  // the same element, later
  std::string preview;     // what the lookup says the update will store
  Variant read;            // what the update stores from the later page
};

// The same "01/02" reads month first or day first after the sample's own order; a later page
// without a number stores null; a comma-decimal sample keeps its mark when the later value grows a
// thousands point; and the stop "(" leaves the change without its percentage and sign.
const RoundTripCase kRoundTrips[] = {
    // Dates with month names are read as dates, not stripped to their digits.
    {"MonthNameDayFirst", "<span class='d'>20 Dec 2024</span>", "20 Dec 2024", "Last Trade", "",
     "<span class='d'>23 Dec 2024</span>", "2024-12-20", platform::MakeDate(2024, 12, 23)},
    {"MonthNameWithHyphens", "<span class='d'>20-Dec-2024</span>", "20-Dec-2024", "Last Trade", "",
     "<span class='d'>23-Dec-2024</span>", "2024-12-20", platform::MakeDate(2024, 12, 23)},
    {"MonthNameFirst", "<span class='d'>Dec 20, 2024</span>", "Dec 20, 2024", "Last Trade", "",
     "<span class='d'>Dec 23, 2024</span>", "2024-12-20", platform::MakeDate(2024, 12, 23)},
    {"GermanMonthAbbreviation", "<span class='d'>20. Dez. 2024</span>", "20. Dez. 2024",
     "Last Trade", "", "<span class='d'>23. Dez. 2024</span>", "2024-12-20",
     platform::MakeDate(2024, 12, 23)},
    // Times are kept; the order of day and month is learned from the sample.
    {"MonthFirstWithATime", "<span class='d'>12/20/2024 16:00</span>", "12/20/2024 16:00",
     "Last Trade", "", "<span class='d'>01/02/2025 4:00 PM</span>", "2024-12-20 16:00:00",
     platform::MakeDate(2025, 1, 2, 16, 0)},
    {"DayFirstWithATime", "<span class='d'>20/12/2024 17:35</span>", "20/12/2024 17:35",
     "Last Trade", "", "<span class='d'>01/02/25 17:35</span>", "2024-12-20 17:35:00",
     platform::MakeDate(2025, 2, 1, 17, 35)},
    {"DottedDayFirstWithATime", "<span class='d'>20.12.2024 17:35</span>", "20.12.2024 17:35",
     "Last Trade", "", "<span class='d'>23.12.2024 17:35</span>", "2024-12-20 17:35:00",
     platform::MakeDate(2024, 12, 23, 17, 35)},
    {"DateTheLaterPageLacks", "<span class='d'>20 Dec 2024</span>", "20 Dec 2024", "Last Trade", "",
     "<span class='d'>closed</span>", "2024-12-20", kNull},
    // Decimals are not taken for thousands marks.
    {"ZeroCommaIsADecimal", "<span class='p'>0,703</span>", "0,703", "Price", "",
     "<span class='p'>0,712</span>", "0.703", 0.712},
    {"TwoNumbersInTheSample", "<span class='c'>-6.05 (-1.65%)</span>", "-6.05 (-1.65%)", "Change",
     "", "<span class='c'>-6.10 (-1.70%)</span>", "-6.05", -6.10},
    {"RepeatedMarkIsAThousandsMark", "<span class='v'>32,972,981</span>", "32,972,981", "Volume",
     "", "<span class='v'>1,204,533</span>", "32972981", 1204533.0},
    // A value that grows a thousands mark.
    {"ThousandsMarkGrown", "<span class='p'>999.50</span>", "999.50", "Price", "",
     "<span class='p'>1,000.25</span>", "999.5", 1000.25},
    {"ThousandsPointGrown", "<span class='p'>999,50</span>", "999,50", "Price", "",
     "<span class='p'>1.000,25</span>", "999.5", 1000.25},
    // No number: nothing stored.
    {"NotAvailable", "<span class='p'>12.50</span>", "12.50", "Price", "",
     "<span class='p'>N/A</span>", "12.5", kNull},
    {"Dash", "<span class='p'>12.50</span>", "12.50", "Price", "", "<span class='p'>-</span>",
     "12.5", kNull},
    {"EmDash", "<span class='p'>12.50</span>", "12.50", "Price", "",
     "<span class='p'>\xE2\x80\x94</span>", "12.5", kNull},
    // The Unicode minus is a minus.
    {"UnicodeMinus",
     "<span class='c'>\xE2\x88\x92"
     "2.50</span>",
     "\xE2\x88\x92"
     "2.50",
     "Change", "",
     "<span class='c'>\xE2\x88\x92"
     "3.10</span>",
     "-2.5", -3.1},
    // A sample pasted with a no-break space.
    {"NoBreakSpaceInTheSample", "<span class='p'>1&nbsp;234.50 EUR</span>",
     "1\xC2\xA0"
     "234.50 EUR",
     "Price", "", "<span class='p'>1&nbsp;301.75 EUR</span>", "1234.5", 1301.75},
    // Markers that cut the sample out of an element with other digits.
    {"MarkersCutTheSampleOut", "<span class='chg'>+1.23 (+0.10%)</span>", "+1.23", "Change", "(",
     "<span class='chg'>+1.50 (+0.12%)</span>", "1.23", 1.5},
    // Rating images at https addresses.
    {"HttpsRatingImage", "<div><img src='https://quotes.example/img/stars4.gif'></div>",
     "https://quotes.example/img/stars4.gif", "Morningstar Rating", "",
     "<div><img src='https://quotes.example/img/stars4.gif'></div>", "****", "           ****"},
};

class RoundTripTest : public LookupTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, TheUpdateStoresWhatThePageShows) {
  const RoundTripCase& c = GetParam();
  LookupRequest request = Request(c.sample, "", c.value_type);
  // The stop is given with the search; most cases leave it empty.
  request.stop = c.stop;
  // Teaching and reading wrap the element in the same frame, so only the element differs between
  // the two pages.
  const std::string taught = "<html><body><p>Quote</p>" + c.taught_page + "</body></html>";
  const LookupResult result = Teach(taught, request);
  ASSERT_TRUE(result.found) << ::testing::PrintToString(ui_.messages());
  // A single found message, so none of these cases warns.
  EXPECT_THAT(ui_.messages(), ElementsAre(kFoundMessage));
  EXPECT_EQ(result.preview, c.preview);
  // ReadBack is called again only to print the read value in the failure message.
  EXPECT_EQ(ReadBack("<html><body><p>Quote</p>" + c.later_page + "</body></html>", c.value_type),
            c.read)
      << platform::DebugString(
             ReadBack("<html><body><p>Quote</p>" + c.later_page + "</body></html>", c.value_type));
}

// "Faults" prefixes these instance names.
INSTANTIATE_TEST_SUITE_P(Faults, RoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// The lookup says plainly when the update will store another value than the
// sample shows, or none, and still saves the place.
TEST_F(LookupTest, PreviewThatDiffersFromTheSampleIsSaidPlainly) {
  // "Last: 12.34" without the noise "Last" leaves ": 12.34", which holds no number: the lookup
  // says so in its preview and message, still saves the place, and the update reads null.
  const LookupResult colon =
      Teach("<table class='q'><tr><td>Last: 12.34</td></tr></table>", Request("12.34"));
  ASSERT_TRUE(colon.found);
  EXPECT_EQ(colon.outcome, ValueOutcome::kNotANumber);
  EXPECT_EQ(colon.preview, "(not a number: \": 12.34\")");
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_THAT(ui_.messages()[0], ::testing::HasSubstr("no number"));
  EXPECT_THAT(ui_.messages()[0], ::testing::HasSubstr("markers"));
  EXPECT_EQ(ReadBack("<table class='q'><tr><td>Last: 12.34</td></tr></table>", "Price"), kNull);
}

}  // namespace
}  // namespace quovera::pages
