/*
 * Tests the SQLite wrapper against a real database file in a fresh temporary folder. It covers
 * binding Variant values and reading them back, quoting identifiers, the busy timeout, preparing
 * the first of several statements, and failing to open a missing file without the create mode. The
 * fixture opens the connection before each test and closes it before the folder is deleted.
 */
#include "platform/sqlite.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quovera::platform::sqlite {
namespace {

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(db_.Open(path_, Connection::Mode::kReadWriteCreate, &error)) << error;
  }
  void TearDown() override {
    // The connection is closed before the folder is removed, so no open handle remains on the
    // file.
    db_.Close();
    std::filesystem::remove_all(dir_);
  }

  // mkdtemp replaces the X characters in place to make a folder that no other run shares. dir_ is
  // declared before path_, so it is built first and path_ can use it.
  const std::string dir_ = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "sqlite_test_XXXXXX").string();
    return std::string(mkdtemp(pattern.data()));
  }();
  const std::string path_ = dir_ + "/test.db";
  Connection db_;
};

struct RoundTripCase {
  const char* name;
  Variant bound;
  Variant read;  // what the column reads back
};

TEST_F(SqliteTest, BoundValuesReadBack) {
  // The large integer is 2^53 + 1, which a double cannot hold exactly, so this case checks that
  // integers bind without passing through a double. Booleans and dates come back in their numeric
  // form.
  const RoundTripCase kCases[] = {
      {"empty is NULL", Variant(), Variant::Null()},
      {"null", Variant::Null(), Variant::Null()},
      {"true is 1", Variant(true), Variant(std::int64_t{1})},
      {"false is 0", Variant(false), Variant(std::int64_t{0})},
      {"integer beyond a double's digits", Variant(std::int64_t{9007199254740993}),
       Variant(std::int64_t{9007199254740993})},
      {"double", Variant(1.25), Variant(1.25)},
      {"date is its day number", Variant(Date{45292.5}), Variant(45292.5)},
      {"text", Variant(std::string("caf\xC3\xA9")), Variant(std::string("caf\xC3\xA9"))},
      {"text with a zero byte", Variant(std::string("a\0b", 3)), Variant(std::string("a\0b", 3))},
      {"empty text is no NULL", Variant(std::string()), Variant(std::string())},
  };
  Statement select = db_.Prepare("SELECT ?1");
  ASSERT_TRUE(select) << db_.ErrorMessage();
  for (const auto& c : kCases) {
    select.Bind(1, c.bound);
    ASSERT_EQ(select.Step(), kRow) << c.name;
    const Variant read = select.Column(0);
    EXPECT_EQ(read.type(), c.read.type()) << c.name;
    // A NULL read is checked by its type only.
    if (!read.IsNull()) {
      EXPECT_EQ(read.ToText(), c.read.ToText()) << c.name;
    }
    // Reset lets the same prepared statement run again with the next binding.
    select.Reset();
  }
}

TEST_F(SqliteTest, AnObjectDoesNotBind) {
  Statement select = db_.Prepare("SELECT ?1");
  EXPECT_THROW(select.Bind(1, Variant(std::make_shared<Object>())), DispatchError);
}

struct QuoteCase {
  std::string_view name;
  std::string_view quoted;
};

TEST_F(SqliteTest, QuotedIdentifiersNameTheirTable) {
  const QuoteCase kCases[] = {
      {"plain", "\"plain\""},
      {"with space", "\"with space\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"select", "\"select\""},
  };
  for (const auto& c : kCases) {
    // Embedded double quotes are doubled and each result is wrapped in quotes, so even a keyword
    // can name a table. Finding the table by its raw name then shows that the quoting round-trips.
    const std::string quoted = QuoteIdentifier(c.name);
    EXPECT_EQ(quoted, c.quoted);
    ASSERT_TRUE(db_.Execute("CREATE TABLE " + quoted + " (x)")) << db_.ErrorMessage();
    Statement find = db_.Prepare("SELECT name FROM sqlite_master WHERE name = ?1");
    find.BindText(1, c.name);
    ASSERT_EQ(find.Step(), kRow) << c.name;
    EXPECT_EQ(find.ColumnText(0), c.name);
  }
}

TEST_F(SqliteTest, BusyTimeoutIsSet) {
  db_.SetBusyTimeout(std::chrono::milliseconds(1234));
  Statement pragma = db_.Prepare("PRAGMA busy_timeout");
  ASSERT_EQ(pragma.Step(), kRow);
  EXPECT_EQ(pragma.ColumnInteger(0), 1234);
}

TEST_F(SqliteTest, PrepareReportsFailureAndTheRestOfTheText) {
  Statement statement;
  std::string_view tail;
  // The tail is the text left after the first statement's semicolon, leading space included.
  EXPECT_EQ(db_.PrepareFirst("SELECT 1; SELECT 2", &statement, &tail), kOk);
  EXPECT_TRUE(statement);
  EXPECT_EQ(tail, " SELECT 2");
  // Text that holds only a comment prepares successfully but yields no statement.
  EXPECT_EQ(db_.PrepareFirst("  -- nothing", &statement, &tail), kOk);
  EXPECT_FALSE(statement);
  EXPECT_NE(db_.PrepareFirst("SELEC 1", &statement), kOk);
  EXPECT_FALSE(statement);
  EXPECT_NE(db_.ErrorMessage().find("syntax error"), std::string::npos);
}

TEST(SqliteOpenTest, AMissingFileIsNotCreatedWithoutAsking) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "sqlite_open_test_missing" / "none.db").string();
  Connection db;
  std::string error;
  EXPECT_FALSE(db.Open(path, Connection::Mode::kReadWrite, &error));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace quovera::platform::sqlite
