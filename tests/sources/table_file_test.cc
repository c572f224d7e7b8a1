/*
 * Tests the table-file reader on real workbooks from QUOVERA_REALDATA_DIR, on files written into a
 * per-test temporary folder, and on single cells. ReadTableFile tells the format by its content
 * and hands each row to a RowSink together with SourceTraits such as the date system and the
 * decimal separator. It stops when the sink returns false, and failures come as SourceError with
 * text naming the cause. CellDate and CellNumber read a cell as a date or a number only when it
 * clearly is one.
 */
#include "sources/table_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/date.h"
#include "support/xlsx_writer.h"

namespace quovera::sources {
namespace {

namespace fs = std::filesystem;
using test_support::N;
using test_support::T;
using ::testing::HasSubstr;

const std::string kXls = QUOVERA_REALDATA_DIR;

// Collects what a reader hands on, each cell as a short text: "d:2024-01-02"
// for a date, "n:12.5" for a number, "t:..." for a text, "" for empty.
struct Collector : RowSink {
  std::vector<std::vector<std::string>> rows;
  // Each row's number as the reader reports it, in the same order as rows.
  std::vector<std::size_t> numbers;
  // The traits passed with the latest row.
  SourceTraits traits;
  std::size_t stop_after = SIZE_MAX;
  bool TakeRow(const Row& row, const SourceTraits& t) override {
    traits = t;
    std::vector<std::string> cells;
    for (const Cell& c : row.cells) {
      switch (c.kind) {
        case Cell::Kind::kEmpty:
          cells.push_back("");
          break;
        case Cell::Kind::kDate:
          cells.push_back("d:" + CellText(c));
          break;
        case Cell::Kind::kNumber:
          cells.push_back("n:" + CellText(c));
          break;
        case Cell::Kind::kText:
          cells.push_back("t:" + c.text);
          break;
      }
    }
    rows.push_back(cells);
    numbers.push_back(row.number);
    // Returns false once stop_after rows are held, asking the reader to stop; the default SIZE_MAX
    // never stops it.
    return rows.size() < stop_after;
  }
};

class TableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds the test name and the process id so runs do not meet; remove_all
    // clears any leftover.
    dir_ =
        fs::path(::testing::TempDir()) /
        ("sources-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         "-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes in binary mode so line ends and byte-order marks reach the reader unchanged, and
  // returns the path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

TEST_F(TableFileTest, ReadsTheFirstSheetOfARealWorkbookWhenNoneIsSheet1) {
  Collector c;
  ReadTableFile(kXls + "/aapl_2018_2019.xls", c);
  // The header plus 252 data rows.
  ASSERT_EQ(c.rows.size(), 253u);
  EXPECT_EQ(c.rows[0], (std::vector<std::string>{"t:Date", "t:Open", "t:High", "t:Low", "t:Close",
                                                 "t:Adj Close", "t:Volume"}));
  // As the sheet shows it: 2018-10-17, 222.300003 ... 22885400.
  EXPECT_EQ(c.rows[1][0], "d:2018-10-17");
  EXPECT_EQ(c.rows[1][1], "n:222.300003");
  EXPECT_EQ(c.rows[1][4], "n:221.190002");
  EXPECT_EQ(c.rows[1][6], "n:22885400");
  EXPECT_EQ(c.rows.back()[0], "d:2019-10-17");
  EXPECT_EQ(c.rows.back()[4], "n:235.279999");
  // This workbook uses the 1900 date system.
  EXPECT_FALSE(c.traits.date_1904);
}

TEST_F(TableFileTest, ReadsAReorderedSheetWithDateTimeCells) {
  Collector c;
  ReadTableFile(kXls + "/aapl_2018_2020_reordered.xls", c);
  ASSERT_EQ(c.rows.size(), 612u);
  EXPECT_EQ(c.rows[0][1], "t:High");
  EXPECT_EQ(c.rows[1][0], "d:2018-01-02");
  EXPECT_EQ(c.rows[1][4], "n:172.259994506836");
  EXPECT_EQ(c.rows.back()[0], "d:2020-06-05");
  // The last of the 612 rows is numbered 612.
  EXPECT_EQ(c.numbers.back(), 612u);
}

TEST_F(TableFileTest, ReadsDatesOfThe1904DateSystemAsTheSheetShowsThem) {
  Collector c;
  ReadTableFile(kXls + "/date_1904.xls", c);
  ASSERT_EQ(c.rows.size(), 3u);
  // Serials of the 1904 system still come out as the calendar days the sheet shows.
  EXPECT_TRUE(c.traits.date_1904);
  EXPECT_EQ(c.rows[0], (std::vector<std::string>{"d:2021-01-01", "n:15"}));
  EXPECT_EQ(c.rows[1], (std::vector<std::string>{"d:2021-01-02", "n:16"}));
  // A time of day alone names no day.
  EXPECT_EQ(c.rows[2][0], "t:15:10:10");
}

TEST_F(TableFileTest, ReadsPlainDatesOfThe1900System) {
  Collector c;
  ReadTableFile(kXls + "/dates_1900.xls", c);
  ASSERT_EQ(c.rows.size(), 1u);
  // Each cell of the one row must read as 2000-01-01.
  for (const std::string& cell : c.rows[0]) EXPECT_EQ(cell, "d:2000-01-01");
}

TEST_F(TableFileTest, StopsWhenTheSinkSaysSo) {
  Collector c;
  // The sink asks to stop after its second row, and no further row is handed on.
  c.stop_after = 2;
  ReadTableFile(kXls + "/aapl_2018_2019.xls", c);
  EXPECT_EQ(c.rows.size(), 2u);
}

TEST_F(TableFileTest, DamagedOrForeignFilesGiveAClearError) {
  // says is a piece the error text must contain.
  struct Case {
    const char* name;
    std::string path;
    const char* says;
  } cases[] = {
      {"damaged compound file", kXls + "/corrupt_msat.xls", "damaged"},
      {"truncated workbook", "", "damaged"},
      {"empty file", Write("empty.xls", ""), "empty"},
      {"binary garbage", Write("garbage.xls", std::string("\x01\x00\x02\x03", 4)), "neither"},
      {"zip without a workbook", "", "no Excel workbook"},
      {"missing file", (dir_ / "missing.csv").string(), "cannot open"},
  };
  {
    std::ifstream in(kXls + "/aapl_2018_2019.xls", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The truncated case takes the first third of a real workbook.
    cases[1].path = Write("truncated.xls", bytes.substr(0, bytes.size() / 3));
  }
  {
    const std::string path = (dir_ / "other.zip").string();
    int error = 0;
    // A valid zip archive, built with libzip, that holds only readme.txt: a zip, but not a
    // workbook.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    static const char kText[] = "hello";
    zip_file_add(zip, "readme.txt", zip_source_buffer(zip, kText, 5, 0), 0);
    zip_close(zip);
    cases[4].path = path;
  }
  // Each case must throw SourceError; returning normally fails the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collector rows;
    try {
      ReadTableFile(c.path, rows);
      ADD_FAILURE() << "no error";
    } catch (const SourceError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.says));
    }
  }
}

TEST_F(TableFileTest, AnOomCraftedWorkbookIsReadWithoutCrashing) {
  Collector c;
  // The file may be read or refused, but it must not crash, and it may give at most one row.
  try {
    ReadTableFile(kXls + "/corrupt_oom_alloc3.xls", c);
  } catch (const SourceError&) {
  }
  EXPECT_LE(c.rows.size(), 1u);
}

TEST_F(TableFileTest, CsvFilesAreSplitAsWritten) {
  // CSV cells always come as text, and decimal is the separator the reader reports, ',' for the
  // semicolon file. Quoted fields may hold the separator and doubled quotes. A leading byte-order
  // mark is dropped, a missing final line end is accepted, and blank lines give no row.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::vector<std::string>> rows;
    char decimal;
  } cases[] = {
      {"comma",
       "Date,Close\n2024-01-02,12.5\n",
       {{"t:Date", "t:Close"}, {"t:2024-01-02", "t:12.5"}},
       '.'},
      {"semicolon with decimal comma",
       "Date;Close\r\n02.01.2024;12,5\r\n",
       {{"t:Date", "t:Close"}, {"t:02.01.2024", "t:12,5"}},
       ','},
      {"quoted fields",
       "\"Date\",\"Name\"\n2024-01-02,\"a, \"\"b\"\"; c\"\n",
       {{"t:Date", "t:Name"}, {"t:2024-01-02", "t:a, \"b\"; c"}},
       '.'},
      {"byte-order mark and no final line end",
       "\xEF\xBB\xBF"
       "Date,Close\n2024-01-02,1",
       {{"t:Date", "t:Close"}, {"t:2024-01-02", "t:1"}},
       '.'},
      {"blank lines passed over",
       "Date,Close\n\n2024-01-02,1\n\n",
       {{"t:Date", "t:Close"}, {"t:2024-01-02", "t:1"}},
       '.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collector rows;
    ReadTableFile(Write("prices.txt", c.text), rows);
    EXPECT_EQ(rows.rows, c.rows);
    EXPECT_EQ(rows.traits.decimal_separator, c.decimal);
  }
}

TEST_F(TableFileTest, ACsvFileEndingInsideAQuoteIsAnError) {
  Collector rows;
  // A quote left open at the end of the file makes the read throw.
  EXPECT_THROW(ReadTableFile(Write("open.csv", "Date,Close\n2024-01-02,\"12.5\n"), rows),
               SourceError);
}

TEST_F(TableFileTest, XlsxIsToldByContentAndReadWithSharedStringsAndDateSystem) {
  const std::string path = (dir_ / "prices.xls").string();  // an .xlsx named .xls
  test_support::WriteXlsx(path,
                          {{T("Date"), T("Close"), T("Note")},
                           {N("45293"), N("12.5"), T("a & <b>")},
                           {T("2024-01-03"), T("12.75"), T("")}},
                          /*date_1904=*/true);
  // The content decides the format; the .xls name does not.
  EXPECT_EQ(DetectFileFormat(path), FileFormat::kXlsx);
  Collector c;
  ReadTableFile(path, c);
  ASSERT_EQ(c.rows.size(), 3u);
  EXPECT_TRUE(c.traits.date_1904);
  // N("45293") stays a number: the reader turns no number into a date on its own.
  EXPECT_EQ(c.rows[1], (std::vector<std::string>{"n:45293", "n:12.5", "t:a & <b>"}));
  // The empty text at the end of the row gives no cell, and the row is numbered 3.
  EXPECT_EQ(c.rows[2], (std::vector<std::string>{"t:2024-01-03", "t:12.75"}));
  EXPECT_EQ(c.numbers[2], 3u);
}

TEST_F(TableFileTest, CellsReadAsDatesAndNumbersOnlyForCertain) {
  // Default traits act as the 1900 system with no decimal comma; the other two each change one
  // field.
  SourceTraits t1900, t1904, comma;
  t1904.date_1904 = true;
  comma.decimal_separator = ',';
  // Serial 43830 in the 1904 system is day 45292, the same day as 45292 in the 1900 system, 1462
  // days apart. Serial 59 comes out as 60 because the 1900 system counts a 29 February 1900 that
  // never was, and serial 60, that day, gives no date. Negative serials and serials past year 9999
  // give none, and ISO text 2024-01-01 gives 45292.
  struct Case {
    const char* name;
    Cell cell;
    SourceTraits traits;
    std::optional<double> day;
  } dates[] = {
      {"serial 1900", Cell::Number(45292), t1900, 45292},
      {"serial 1904", Cell::Number(43830), t1904, 45292},
      {"serial before the false leap day", Cell::Number(59), t1900, 60},
      {"the false 29 February 1900", Cell::Number(60), t1900, std::nullopt},
      {"negative serial", Cell::Number(-3), t1900, std::nullopt},
      {"beyond 9999", Cell::Number(3e6), t1900, std::nullopt},
      {"ISO text", Cell::Text("2024-01-01"), t1900, 45292},
      {"no date", Cell::Text("soon"), t1900, std::nullopt},
      {"empty", Cell{}, t1900, std::nullopt},
  };
  for (const Case& c : dates) {
    SCOPED_TRACE(c.name);
    const auto date = CellDate(c.cell, c.traits);
    ASSERT_EQ(date.has_value(), c.day.has_value());
    if (date) {
      EXPECT_EQ(date->serial, *c.day);
    }
  }
  // Spaces around a number are accepted. A decimal comma counts only with comma traits, and
  // trailing letters or other text give no number.
  EXPECT_EQ(CellNumber(Cell::Text(" 12.5 "), t1900), 12.5);
  EXPECT_EQ(CellNumber(Cell::Text("12,5"), comma), 12.5);
  EXPECT_EQ(CellNumber(Cell::Text("12,5"), t1900), std::nullopt);
  EXPECT_EQ(CellNumber(Cell::Text("12abc"), t1900), std::nullopt);
  EXPECT_EQ(CellNumber(Cell::Text("n/a"), t1900), std::nullopt);
}

}  // namespace
}  // namespace quovera::sources
