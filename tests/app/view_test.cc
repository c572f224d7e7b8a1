/*
 * Checks how a document becomes rows and how those rows are written as a text table, CSV or JSON.
 * BuildView turns a document into rows that carry a kind, a path and the chosen columns, and
 * RenderView writes them in one Format. RenderRows renders bare column names and rows under a
 * TableStyle, which sets separators, grouping, width and colour. The fixture builds a top folder
 * holding one folder, whose name has a comma and quotes, and inside it one ticker priced 1.3. The
 * user decimal separator is process-wide state that tests change, so SetUp saves it and TearDown
 * restores it.
 */
#include "app/view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/number_text.h"

namespace quovera::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_separator_ = platform::UserDecimalSeparator();
    // The document hands out general pointers; they are cast to the Impl types to reach the
    // setters.
    auto folder = std::static_pointer_cast<host::FolderImpl>(document_.NewFolder());
    folder->SetName("Growth, \"Europe\"");
    document_.top()->Insert(host::FolderPtr(folder), -1);
    auto ticker = std::static_pointer_cast<host::TickerImpl>(document_.NewTicker());
    ticker->SetProperty("Symbol", "ABC");
    ticker->SetProperty("Price", 1.3);
    folder->Insert(host::TickerPtr(ticker), -1);
  }
  void TearDown() override { platform::SetUserDecimalSeparator(saved_separator_); }

  char saved_separator_ = '.';
  platform::ManualClock clock_;
  // document_ is declared after clock_ because it receives &clock_; members are built in
  // declaration order, so the clock exists first.
  host::DocumentImpl document_{"Test", &clock_, nullptr, nullptr};
};

TEST_F(ViewTest, TableUsesTheUserDecimalSeparator) {
  platform::SetUserDecimalSeparator(',');
  const std::string table = RenderView(BuildView(document_), Format::kTable);
  // 1.3 shows with two decimals and the comma the user chose.
  EXPECT_THAT(table, HasSubstr("1,30"));
  EXPECT_THAT(table, HasSubstr("Entire Portfolio"));
}

TEST_F(ViewTest, CsvQuotesAndKeepsThePoint) {
  platform::SetUserDecimalSeparator(',');
  const std::string csv = RenderView(BuildView(document_), Format::kCsv);
  EXPECT_THAT(csv, HasSubstr("kind,path,Symbol,Name,"));
  // The field is wrapped in quotes and each inner quote doubled; a folder row has its name as both
  // path and Name and an empty Symbol.
  EXPECT_THAT(csv, HasSubstr("folder,\"Growth, \"\"Europe\"\"\",,\"Growth, \"\"Europe\"\"\""));
  // CSV keeps the point whatever the user separator is.
  EXPECT_THAT(csv, HasSubstr(",1.3,"));
}

TEST_F(ViewTest, JsonGivesNumbersAndNulls) {
  const auto rows = nlohmann::json::parse(RenderView(BuildView(document_), Format::kJson));
  // Three rows in order: the top folder, the Growth folder, the ticker.
  ASSERT_EQ(rows.size(), 3u);
  const auto& ticker = rows[2];
  EXPECT_EQ(ticker["kind"], "ticker");
  EXPECT_EQ(ticker["path"], "Growth, \"Europe\"");
  EXPECT_EQ(ticker["Symbol"], "ABC");
  EXPECT_DOUBLE_EQ(ticker["Price"].get<double>(), 1.3);
  EXPECT_TRUE(ticker["Prev. Close"].is_null());
  EXPECT_TRUE(rows[0]["Symbol"].is_null());
}

TEST_F(ViewTest, EveryJsonRowHasTheSameKeys) {
  // ordered_json keeps keys in output order, which plain json would sort. Name and Price are each
  // asked for twice, once as "price".
  const auto rows = nlohmann::ordered_json::parse(
      RenderView(BuildView(document_, {"Name", "Price", "price", "Name"}), Format::kJson));
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : row.items()) keys.push_back(key);
    // A column named twice (in any case) is given once.
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "path", "Symbol", "Name", "Price"}));
  }
  EXPECT_TRUE(rows[0]["Symbol"].is_null());
  EXPECT_TRUE(rows[1]["Symbol"].is_null());
  EXPECT_EQ(rows[2]["Symbol"], "ABC");
}

// One number format per column, the same in the table, the CSV and the
// JSON: what a script reads is what the user sees.
struct RoundingCase {
  const char* column;
  double value;
  const char* machine;  // CSV, and JSON's number as text
  const char* table;    // with "," grouping and "." decimals
};

// Each case gives the text for scripts and for the table. Money columns round to two decimals,
// 40724.867860000006 giving 40724.87; script text drops trailing zeros (1234567.5) while the table
// pads to two (1,234,567.50). Shares is never padded and 1.0000000499 becomes 1; the unlisted My
// Column shows 2 for scripts and 2.00 in the table.
const RoundingCase kRoundingCases[] = {
    {"Total Value", 40724.867860000006, "40724.87", "40,724.87"},
    {"Total Gain", -12.3456, "-12.35", "-12.35"},
    {"Total Cost", 1234567.5, "1234567.5", "1,234,567.50"},
    {"Price", 1.3, "1.3", "1.30"},
    {"Price", 0.00123456789, "0.001235", "0.001235"},
    {"Prev. Close", 235.12345, "235.12345", "235.12345"},
    {"% Change", 3.14159, "3.14", "3.14"},
    {"% YTD Ret.", -12.346, "-12.35", "-12.35"},
    {"Shares", 12.5, "12.5", "12.5"},
    {"Shares", 100, "100", "100"},
    {"Shares", 0.12345678, "0.123457", "0.123457"},
    {"Shares", 1.0000000499, "1", "1"},
    {"FOREX", 1.0821234567, "1.082123", "1.082123"},
    {"My Column", 2.0000001, "2", "2.00"},
};

TEST(ViewRoundingTest, ColumnsRoundAlike) {
  TableStyle style;
  style.group_separator = ",";
  for (const RoundingCase& c : kRoundingCases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.machine);
    const std::vector<std::vector<platform::Variant>> rows = {{c.value}};
    // CSV is a header line and one value line, each ended by CRLF.
    EXPECT_EQ(RenderRows({c.column}, rows, Format::kCsv, style),
              std::string(c.column) + "\r\n" + c.machine + "\r\n");
    // JSON writes the same number (100 as 100.0), never more digits.
    const std::string json = RenderRows({c.column}, rows, Format::kJson, style);
    // JSON may write 100 as 100.0, so only the prefix is matched and the parsed value is compared
    // as well.
    EXPECT_THAT(json, HasSubstr(std::string(": ") + c.machine)) << json;
    EXPECT_EQ(nlohmann::json::parse(json)[0][c.column].get<double>(), std::stod(c.machine));
    // The extra column N puts the value at the end of a row after a space, so " text\n" finds it
    // in the row and not the header.
    const std::string table = RenderRows({"N", c.column}, {{1, c.value}}, Format::kTable, style);
    EXPECT_THAT(table, HasSubstr(std::string(" ") + c.table + "\n")) << table;
  }
}

TEST(ViewTableTest, PricesOfAColumnShareTheirDecimalsAndAlignRight) {
  TableStyle style;
  style.decimal_separator = ',';
  style.group_separator = ".";
  // Both prices take two decimals, 12,50 and 0,12; numbers are right-aligned to the wider of
  // header and cells, text left-aligned, with two spaces between columns.
  const std::string table = RenderRows(
      {"Symbol", "Price", "Total Value"},
      {{std::string("A"), 12.5, 40724.87}, {std::string("B"), 0.12, 5.0}}, Format::kTable, style);
  EXPECT_EQ(table,
            "Symbol  Price  Total Value\n"
            "------  -----  -----------\n"
            "A       12,50    40.724,87\n"
            "B        0,12         5,00\n");
}

TEST(ViewTableTest, LongTextIsCutToTheWidthNumbersNever) {
  const std::vector<std::vector<platform::Variant>> rows = {
      {std::string("ABC"), std::string("A very long name of a fund that goes on and on"),
       123456.75},
      {std::string("D"), std::string("Short"), 1.5}};
  TableStyle style;
  style.width = 40;
  const std::string table =
      RenderRows({"Symbol", "Name", "Total Value"}, rows, Format::kTable, style);
  std::size_t lines = 0;
  // Walks the table line by line, every line ending in '\n'.
  for (std::size_t start = 0; start < table.size(); ++lines) {
    const std::size_t end = table.find('\n', start);
    std::string line = table.substr(start, end - start);
    std::size_t width = 0;
    // Counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so a
    // multibyte mark counts as one column.
    for (unsigned char c : line) width += (c & 0xC0) != 0x80;
    EXPECT_LE(width, 40u) << line;
    start = end + 1;
  }
  // A header, a rule and two rows.
  EXPECT_EQ(lines, 4u);
  // The name is cut and ends in a multibyte mark, while the Total Value stays whole.
  EXPECT_THAT(table, HasSubstr("A very long name o\xE2\x80\xA6    123456.75"));
  EXPECT_THAT(table, HasSubstr("123456.75"));
  // Without a width (a pipe, --wide) nothing is cut; nor when cutting
  // would not make the lines fit.
  const std::string whole =
      RenderRows({"Symbol", "Name", "Total Value"}, rows, Format::kTable, TableStyle{});
  EXPECT_THAT(whole, HasSubstr("goes on and on"));
  // At 25 the lines would not fit even with Name cut, so the output equals the uncut table.
  style.width = 25;
  EXPECT_EQ(RenderRows({"Symbol", "Name", "Total Value"}, rows, Format::kTable, style), whole);
}

TEST(ViewTableTest, ColourOnlyWhenAsked) {
  const std::vector<std::vector<platform::Variant>> rows = {{std::string("A"), -1.5, 2.0, 3.0},
                                                            {std::string("B"), 0.0, -2.0, 0.0}};
  const std::vector<std::string> columns = {"Symbol", "Change", "% Change", "Price"};
  TableStyle style;
  // Without colour there is no escape byte at all.
  EXPECT_EQ(RenderRows(columns, rows, Format::kTable, style).find('\x1b'), std::string::npos);
  style.colour = true;
  const std::string table = RenderRows(columns, rows, Format::kTable, style);
  EXPECT_THAT(table, HasSubstr("\x1b[1mSymbol"));          // bold header
  EXPECT_THAT(table, HasSubstr("\x1b[31m-1.50\x1b[39m"));  // losses red
  EXPECT_THAT(table, HasSubstr("\x1b[32m2.00\x1b[39m"));   // gains green
  EXPECT_THAT(table, HasSubstr("\x1b[31m-2.00\x1b[39m"));
  // A positive Price still stays uncoloured.
  EXPECT_THAT(table, HasSubstr("  3.00\n"));    // prices plain
  // B's zero Change is printed without colour.
  EXPECT_THAT(table, Not(HasSubstr("m0.00")));  // no change, no colour
}

TEST(ViewTableTest, GroupsDigitsOfTheWholePart) {
  struct Case {
    const char* number;
    char decimal;
    const char* group;
    const char* grouped;
  } const cases[] = {
      {"1234567.5", '.', ",", "1,234,567.5"},
      {"-1234.50", '.', ",", "-1,234.50"},
      {"123.45", '.', ",", "123.45"},
      {"1234,5", ',', ".", "1.234,5"},
      {"1234567", ',', "\u202F", "1\u202F234\u202F567"},
      {"1.5E+20", '.', ",", "1.5E+20"},
      {"1234.5", '.', "", "1234.5"},
  };
  for (const Case& c : cases) {
    // Only the whole part is grouped, after the sign and before the given decimal character;
    // exponent forms are left alone and an empty group string means no grouping.
    EXPECT_EQ(GroupDigits(c.number, c.decimal, c.group), c.grouped) << c.number;
  }
}

}  // namespace
}  // namespace quovera::app
