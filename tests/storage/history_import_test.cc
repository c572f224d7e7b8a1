// The import of a price series into a history table: what it replaces,
// what it keeps, and that a failure at any point leaves the table as it was.
#include "storage/history_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/date.h"
#include "platform/number_text.h"
#include "platform/sqlite.h"
#include "sources/table_file.h"

namespace quovera::storage {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each test gets a fresh directory with a history database holding two end-of-day tables, ACME
// with five days and OTHER with one, so tests can show that only the target table changes.
class HistoryImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::path(::testing::TempDir()) /
        ("import-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         "-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    db_path_ = (dir_ / "history_data.db").string();
    // ACME's history before the import: 29 Dec 2023 and 2 to 5 Jan 2024.
    Sql("CREATE TABLE ACME_endofday (timestamp real primary key, open real, high real, low real, "
        "close real, volume real);"
        "INSERT INTO ACME_endofday VALUES (45289, 1, 1, 1, 1, 100), (45293, 2, 2, 2, 2, 200), "
        "(45294, 3, 3, 3, 3, 300), (45295, 4, 4, 4, 4, 400), (45296, 5, 5, 5, 5, 500);"
        "CREATE TABLE OTHER_endofday (timestamp real primary key, open real, high real, low real, "
        "close real, volume real);"
        "INSERT INTO OTHER_endofday VALUES (45293, 9, 9, 9, 9, 9);");
  }
  void TearDown() override {
    // The shared connection is closed before its database file is deleted.
    history_.Close();
    fs::remove_all(dir_);
  }

  // Runs SQL on a new connection that creates the database file if needed; a failing ASSERT here
  // ends only this helper, not the calling test.
  void Sql(const std::string& sql) {
    platform::sqlite::Connection db;
    std::string error;
    ASSERT_TRUE(db.Open(db_path_, platform::sqlite::Connection::Mode::kReadWriteCreate, &error));
    ASSERT_TRUE(db.Execute(sql)) << db.ErrorMessage();
  }

  // The rows of `table` as "day:open/high/low/close/volume", empty values
  // as "-".
  std::vector<std::string> Rows(const std::string& table) {
    platform::sqlite::Connection db;
    std::string error;
    // Opened without create, so a missing database fails the open instead of making a new file.
    EXPECT_TRUE(db.Open(db_path_, platform::sqlite::Connection::Mode::kReadWrite, &error));
    // QuoteIdentifier turns the name into one identifier, even with quotes and semicolons in it.
    // If the table is missing, the prepare fails and the result is the single entry "no table".
    auto s = db.Prepare("SELECT timestamp, open, high, low, close, volume FROM " +
                        QuoteIdentifier(table) + " ORDER BY timestamp");
    std::vector<std::string> rows;
    if (!s) return {"no table"};
    while (s.Step() == platform::sqlite::kRow) {
      // The timestamp is a day number whose ISO form is cut to its first ten characters, the date;
      // 45293 in SetUp shows as 2024-01-02.
      std::string row = platform::FormatIsoDate(platform::Date{s.ColumnDouble(0)}).substr(0, 10);
      for (int i = 1; i <= 5; ++i) {
        row += i == 1 ? ":" : "/";
        // NULL shows as "-", other values in shortest form with a dot, so 10.50 prints as 10.5.
        row += s.TypeOf(i) == platform::sqlite::ColumnType::kNull
                   ? "-"
                   : platform::FormatShortest(s.ColumnDouble(i), '.');
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::string WriteCsv(const std::string& text) {
    const std::string path = (dir_ / "ACME.PA.csv").string();
    // Binary mode keeps the line ends exactly as each test wrote them.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Feeds the file's rows to a HistoryImport through ReadTableFile, and Finish then returns the
  // summary; every import shares the fixture's history_ connection.
  ImportSummary Import(const std::string& file, const std::string& table = "ACME_endofday") {
    HistoryImport import(history_, db_path_, table);
    sources::ReadTableFile(file, import);
    return import.Finish();
  }

  fs::path dir_;
  std::string db_path_;
  HistoryDatabase history_;
};

// The ACME rows SetUp writes, in the form Rows returns; a match shows the table untouched.
const std::vector<std::string> kBefore = {"2023-12-29:1/1/1/1/100", "2024-01-02:2/2/2/2/200",
                                          "2024-01-03:3/3/3/3/300", "2024-01-04:4/4/4/4/400",
                                          "2024-01-05:5/5/5/5/500"};

TEST_F(HistoryImportTest, ReplacesTheHistoryFromTheFirstImportedDayOnward) {
  const auto summary =
      Import(WriteCsv("date,OPEN,High,low,Close,volume\n"
                      "2024-01-02,10,11,9,10.5,1000\n"
                      "2024-01-03,10.5,12,10,11.5,\n"
                      "2024-01-04,11.5,12,11,11.75,3000\n"));
  // The days from 2 Jan onward are replaced, so 5 Jan, absent from the file, is gone while 29 Dec
  // stays. Header names match without regard to case, and the empty volume becomes NULL.
  EXPECT_THAT(Rows("ACME_endofday"),
              ElementsAre("2023-12-29:1/1/1/1/100", "2024-01-02:10/11/9/10.5/1000",
                          "2024-01-03:10.5/12/10/11.5/-", "2024-01-04:11.5/12/11/11.75/3000"));
  EXPECT_EQ(summary.rows, 3u);
  EXPECT_EQ(platform::FormatIsoDate(*summary.first_day), "2024-01-02");
  EXPECT_EQ(platform::FormatIsoDate(*summary.last_day), "2024-01-04");
  // The other table keeps its row.
  EXPECT_THAT(Rows("OTHER_endofday"), ElementsAre("2024-01-02:9/9/9/9/9"));
}

TEST_F(HistoryImportTest, MissingPriceColumnsTakeTheCloseAndVolumeStaysEmpty) {
  // A semicolon separator, a quoted decimal comma and day.month.year dates are read. With only a
  // Close column, open, high and low take the close, and volume is NULL.
  Import(WriteCsv("Close;Date\n\"12,5\";02.01.2024\n13;03.01.2024\n"));
  EXPECT_THAT(Rows("ACME_endofday"),
              ElementsAre("2023-12-29:1/1/1/1/100", "2024-01-02:12.5/12.5/12.5/12.5/-",
                          "2024-01-03:13/13/13/13/-"));
}

TEST_F(HistoryImportTest, CreatesAMissingTableAndStopsAtTrailingEmptyRows) {
  // Rows of empty fields at the end close the data without error, and the missing table is
  // created.
  const auto summary =
      Import(WriteCsv("Date,Close\n2024-02-01,1\n2024-02-02,2\n,\n,,\n"), "NEW_endofday");
  EXPECT_THAT(Rows("NEW_endofday"), ElementsAre("2024-02-01:1/1/1/1/-", "2024-02-02:2/2/2/2/-"));
  EXPECT_EQ(summary.rows, 2u);
}

TEST_F(HistoryImportTest, ATableNameWithQuotesAndSemicolonsIsOneIdentifier) {
  // The name holds a quote, semicolons and a comment marker, yet it must become one table of
  // exactly that name while ACME_endofday stays as before.
  const std::string table = "A\"; DROP TABLE ACME_endofday; --'_endofday";
  Import(WriteCsv("Date,Close\n2024-02-01,1\n"), table);
  EXPECT_THAT(Rows(table), ElementsAre("2024-02-01:1/1/1/1/-"));
  EXPECT_THAT(Rows("ACME_endofday"), ElementsAreArray(kBefore));
}

TEST_F(HistoryImportTest, AHeaderWithoutRowsWritesNothing) {
  // A header alone gives a zero-row summary and deletes nothing.
  const auto summary = Import(WriteCsv("Date,Close\n"));
  EXPECT_EQ(summary.rows, 0u);
  EXPECT_THAT(Rows("ACME_endofday"), ElementsAreArray(kBefore));
}

// Every bad source fails with a message naming the row and leaves the
// table exactly as it was, whatever was written before the failure.
TEST_F(HistoryImportTest, BadSourcesFailAndLeaveTheHistoryUntouched) {
  // Row numbers count the header as row 1, so the first data row is row 2.
  struct Case {
    const char* name;
    std::string csv;
    const char* says;
  } cases[] = {
      {"no Date column", "Day,Close\n2024-01-02,1\n", "no Date column"},
      {"no Close column", "Date,Price\n2024-01-02,1\n", "no Close column"},
      {"neither", "a,b\n1,2\n", "neither a Date nor a Close"},
      {"text in a price column", "Date,Close\n2024-01-02,1\n2024-01-03,n/a\n",
       "row 3: the Close \"n/a\" is not a number"},
      {"text in the open", "Date,Open,Close\n2024-01-02,x,1\n",
       "row 2: the Open \"x\" is not a number"},
      {"empty close", "Date,Close\n2024-01-02,1\n2024-01-03,\n", "row 3: the Close is empty"},
      {"a date that is none", "Date,Close\n2024-01-02,1\n2024-02-30,2\n",
       "row 3: the Date \"2024-02-30\" is not a date"},
      {"duplicate dates", "Date,Close\n2024-01-02,1\n2024-01-03,2\n2024-01-03,3\n",
       "row 4: the day 2024-01-03 is listed twice"},
      {"newest first onto older days", "Date,Close\n2024-01-04,1\n2024-01-03,2\n",
       "row 3: the day 2024-01-03 is before the first day 2024-01-04"},
      {"empty date in the middle", "Date,Close\n2024-01-02,1\n,\n2024-01-04,3\n",
       "row 3 has no date, yet row 4"},
      {"file ending inside a quote", "Date,Close\n2024-01-02,1\n2024-01-03,\"2\n", "quoted"},
      {"empty file", "", "empty"},
  };
  // Each case runs on the same history_ connection right after the previous failure, and the table
  // is compared with kBefore after each.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Import(WriteCsv(c.csv));
      ADD_FAILURE() << "imported";
    } catch (const std::exception& e) {
      // Any std::exception counts; only its message is checked for the expected fragment.
      EXPECT_THAT(e.what(), HasSubstr(c.says));
    }
    EXPECT_THAT(Rows("ACME_endofday"), ElementsAreArray(kBefore));
  }
  // The connection stays usable after the failures.
  Import(WriteCsv("Date,Close\n2024-01-05,6\n"));
  EXPECT_EQ(Rows("ACME_endofday").back(), "2024-01-05:6/6/6/6/-");
}

TEST_F(HistoryImportTest, AProcessKilledInTheMiddleLeavesTheHistoryAsItWas) {
  std::string csv = "Date,Close\n";
  // 10000 consecutive days from 2 Jan 2024, so the import passes 4096 written rows well before its
  // end.
  for (int i = 0; i < 10000; ++i)
    csv += platform::FormatIsoDate(platform::Date{45293.0 + i}).substr(0, 10) + ",1\n";
  const std::string file = WriteCsv(csv);
  // The import runs in a child so that it can die abruptly; _exit skips destructors and exit
  // handlers, so no cleanup runs.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HistoryDatabase history;
    // The callback receives a row count; when it reaches 4096 the child exits with code 3.
    HistoryImport import(history, db_path_, "ACME_endofday", [](std::size_t rows) {
      if (rows >= 4096) _exit(3);  // dies with the deletion and 4096 rows written
    });
    sources::ReadTableFile(file, import);
    import.Finish();
    // Reached only if the callback never fired; code 0 then fails the parent's check for 3.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Code 3 shows the child died inside the import, before Finish.
  ASSERT_EQ(WEXITSTATUS(status), 3);
  // Read on a fresh connection after the kill, the table matches kBefore: neither the deletion nor
  // the partial rows remain.
  EXPECT_THAT(Rows("ACME_endofday"), ElementsAreArray(kBefore));
}

TEST_F(HistoryImportTest, TheTableNameOfAFileIsItsNameBeforeTheFirstPoint) {
  // Backslash and slash both separate folders, and the name is cut at its first dot, so ACME.PA
  // gives ACME, and a name starting with a dot gives an empty table name.
  EXPECT_EQ(ImportTableNameOfFile("C:\\Data\\ACME.PA.xls"), "ACME");
  EXPECT_EQ(ImportTableNameOfFile("/data/ACME.PA.xls"), "ACME");
  EXPECT_EQ(ImportTableNameOfFile("BRK-B.csv"), "BRK-B");
  EXPECT_EQ(ImportTableNameOfFile("/data/.xls"), "");
}

}  // namespace
}  // namespace quovera::storage
