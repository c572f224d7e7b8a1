// The ODBC source against the real SQLite ODBC driver of the system.
#include "sources/odbc_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/sqlite.h"

namespace quovera::sources {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Tests are skipped when nothing exists at this driver path.
constexpr const char* kDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// Joins a row's cells with '|' and prefixes numbers with "n:" and dates with "d:". Text cells
// appear bare, and an empty cell shows as nothing between bars.
struct Texts : RowSink {
  std::vector<std::string> rows;
  bool TakeRow(const Row& row, const SourceTraits&) override {
    std::string line;
    for (const Cell& c : row.cells) {
      if (!line.empty()) line += "|";
      if (c.kind == Cell::Kind::kNumber) line += "n:";
      if (c.kind == Cell::Kind::kDate) line += "d:";
      line += CellText(c);
    }
    rows.push_back(line);
    return true;
  }
};

class OdbcSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDriver)) GTEST_SKIP() << "the SQLite ODBC driver is not installed";
    // The file name holds the test name and the process id, so concurrent runs do not share a
    // database; any leftover is removed first.
    path_ = (fs::path(::testing::TempDir()) /
             ("odbc-source-" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
              std::to_string(getpid()) + ".db"))
                .string();
    fs::remove(path_);
    platform::sqlite::Connection db;
    std::string error;
    ASSERT_TRUE(db.Open(path_, platform::sqlite::Connection::Mode::kReadWriteCreate, &error));
    // The second table's name holds a doubled quote and SQL text. The view v lets
    // ListsTablesButNotViews show that views are left out.
    ASSERT_TRUE(db.Execute(
        "CREATE TABLE prices (Date date, Close real, Note text);"
        "INSERT INTO prices VALUES ('2024-01-02', 12.5, 'a'), ('2024-01-03', NULL, NULL);"
        "CREATE TABLE \"we\"\"ird; DROP TABLE prices; --\" (Date text, Close real);"
        "INSERT INTO \"we\"\"ird; DROP TABLE prices; --\" VALUES ('2024-01-04', 7);"
        "CREATE VIEW v AS SELECT * FROM prices;"));
  }
  void TearDown() override {
    if (!path_.empty()) fs::remove(path_);
  }
  std::string Connection() const { return std::string("Driver=") + kDriver + ";Database=" + path_; }
  std::string path_;
};

TEST_F(OdbcSourceTest, ListsTablesButNotViews) {
  OdbcDatabase db(Connection());
  EXPECT_THAT(db.Tables(), ElementsAre("prices", "we\"ird; DROP TABLE prices; --"));
}

TEST_F(OdbcSourceTest, ReadsATableWithTypedCells) {
  OdbcDatabase db(Connection());
  Texts t;
  db.ReadTable("prices", t);
  // Declared column types decide the cells: date gives d:, real gives n:, and NULLs come back
  // empty.
  EXPECT_THAT(t.rows, ElementsAre("Date|Close|Note", "d:2024-01-02|n:12.5|a", "d:2024-01-03||"));
}

TEST_F(OdbcSourceTest, QuotesTheTableNameWithTheDriversQuote) {
  OdbcDatabase db(Connection());
  EXPECT_EQ(db.QuoteIdentifier("a\"b"), "\"a\"\"b\"");
  Texts t;
  db.ReadTable("we\"ird; DROP TABLE prices; --", t);
  // In this table Date is declared text, so it stays bare.
  EXPECT_THAT(t.rows, ElementsAre("Date|Close", "2024-01-04|n:7"));
  Texts still;
  db.ReadTable("prices", still);
  // prices still has its header and two rows, so nothing in the table name was run as SQL.
  EXPECT_EQ(still.rows.size(), 3u);
}

TEST_F(OdbcSourceTest, FailuresCarryTheDriversReason) {
  try {
    // The constructor itself throws when the driver cannot be loaded.
    OdbcDatabase db("Driver=/nonexistent/driver.so;Database=x");
    ADD_FAILURE() << "connected";
  } catch (const SourceError& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot connect"));
  }
  OdbcDatabase db(Connection());
  Texts t;
  // Reading a table that does not exist throws SourceError as well.
  EXPECT_THROW(db.ReadTable("missing", t), SourceError);
}

}  // namespace
}  // namespace quovera::sources
