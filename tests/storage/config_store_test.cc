/*
 * Checks the configuration database opened from a copy of the template. It covers the column names
 * and declared types of its tables, how a tickers column's declared type maps to a value category,
 * and the error when the database file is absent. It also covers how fields.ini is read, and that
 * the template-making tool either writes a complete database or leaves none. Each test works in
 * its own directory named after the test, which SetUp empties and TearDown removes. Tests that
 * need the database call CopyTemplate before OpenConfigStore.
 */
#include "storage/config_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quovera::storage {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removing first clears leftovers from an earlier run that stopped before TearDown, so each
    // test starts in an empty directory.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // With default options copy_file throws if the target already exists, so this can run once per
  // test; OpenConfigStore looks for exactly this file name in dir_.
  void CopyTemplate() { std::filesystem::copy_file(QUOVERA_TEMPLATE_DB, dir_ + "/Quovera.mdb"); }

  // The name of the running test keeps tests from sharing or deleting each other's files; it is
  // read when the fixture is built, while current_test_info is set.
  const std::string dir_ = ::testing::TempDir() + "config_store_test_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

// Turns each column into "name type" in column order, e.g. a DOUBLE column named Price becomes
// "Price DOUBLE", so whole schemas compare as string lists.
std::vector<std::string> Describe(const Recordset& rs) {
  std::vector<std::string> columns;
  for (const ColumnInfo& c : rs.Columns()) columns.push_back(c.name + " " + c.declared_type);
  return columns;
}

TEST_F(ConfigStoreTest, TemplateTablesHaveTheirColumns) {
  CopyTemplate();
  ConfigStore store = OpenConfigStore(dir_);

  // The tickers table starts with three text columns, then has one column per built-in value type
  // in BuiltInValueTypes order. Last Trade is DATETIME, Morningstar Rating is TEXT, and every
  // other type is DOUBLE.
  std::vector<std::string> tickers = {"ticker TEXT", "downloadsite TEXT", "WebCur TEXT"};
  for (const std::string& type : BuiltInValueTypes()) {
    tickers.push_back(type + (type == "Last Trade"           ? " DATETIME"
                              : type == "Morningstar Rating" ? " TEXT"
                                                             : " DOUBLE"));
  }
  EXPECT_EQ(Describe(store.tickers), tickers);
  // Pins the spelling and order of the built-in types, which the loop above relies on for the
  // expected column order.
  EXPECT_THAT(BuiltInValueTypes(),
              ElementsAre("Ask", "Bid", "Change", "% Change", "High", "Low", "Last Trade",
                          "Morningstar Rating", "Open", "Prev Close", "Price", "52 Week Low",
                          "52 Week High", "Volume", "Dividend", "EPS", "P/E Ratio", "Yield"));
  EXPECT_THAT(
      Describe(store.values),
      ElementsAre("ticker TEXT", "downloadsite TEXT", "value TEXT", "Tag TEXT", "TagClass TEXT",
                  "Fixed Value TEXT", "row1 SMALLINT", "col1 SMALLINT", "row SMALLINT",
                  "col SMALLINT", "text TEXT", "decimal TEXT", "start TEXT", "Stop TEXT"));
  EXPECT_THAT(Describe(store.db.OpenTable("Shares")),
              ElementsAre("Date INTEGER", "Ticker TEXT", "Buy SMALLINT", "Shares DOUBLE",
                          "Forex DOUBLE", "Exchange TEXT", "Factor DOUBLE"));
  EXPECT_THAT(Describe(store.db.OpenTable("Shares1")),
              ElementsAre("Ticker TEXT", "Buy SMALLINT", "Shares DOUBLE", "Forex DOUBLE",
                          "Exchange TEXT", "Array INTEGER", "Array1 INTEGER"));

  // The keys: a row differing only in the case of its key is the same row.
  store.db.Execute("INSERT INTO Shares (Date, Ticker) VALUES (1, 'abc')");
  // The same Date with a Ticker differing only in case violates the key and throws, while the next
  // insert with Date 2 succeeds, so the key spans Date as well as Ticker.
  EXPECT_THAT([&] { store.db.Execute("INSERT INTO Shares (Date, Ticker) VALUES (1, 'ABC')"); },
              ::testing::Throws<DatabaseError>());
  store.db.Execute("INSERT INTO Shares (Date, Ticker) VALUES (2, 'ABC')");
}

TEST_F(ConfigStoreTest, ValueCategoryFollowsTheColumnsType) {
  CopyTemplate();
  {
    ConfigStore store = OpenConfigStore(dir_);
    store.db.Execute("ALTER TABLE tickers ADD COLUMN \"Beta\" DOUBLE");
    store.db.Execute("ALTER TABLE tickers ADD COLUMN \"Ex-Date\" DATE");
    store.db.Execute("ALTER TABLE tickers ADD COLUMN \"Sector\" VARCHAR(50)");
  }
  ConfigStore store = OpenConfigStore(dir_);
  // The category follows the declared type: DOUBLE gives numbers, DATE and DATETIME give dates,
  // TEXT and VARCHAR(50) give text. The name lookup ignores case, as "last trade" shows.
  const std::pair<const char*, int> cases[] = {
      {"Price", kNumberCategory},
      {"Volume", kNumberCategory},
      {"Last Trade", kDateCategory},
      {"last trade", kDateCategory},
      {"Morningstar Rating", kTextCategory},
      {"WebCur", kTextCategory},
      {"Beta", kNumberCategory},
      {"Ex-Date", kDateCategory},
      {"Sector", kTextCategory},
  };
  for (const auto& [type, category] : cases)
    EXPECT_EQ(ValueCategory(store.tickers, type), category) << type;
  // A name with no column in tickers throws instead of returning a category.
  EXPECT_THAT([&] { ValueCategory(store.tickers, "Target"); },
              ::testing::ThrowsMessage<DatabaseError>(HasSubstr("Item cannot be found")));
}

TEST_F(ConfigStoreTest, OpenConfigStoreNeedsTheDatabase) {
  EXPECT_THAT(
      [&] { OpenConfigStore(dir_); },
      ::testing::ThrowsMessage<DatabaseError>("Could not find file '" + dir_ + "/Quovera.mdb'."));
  // Opening a missing database throws and leaves no empty file created in its place.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/Quovera.mdb"));
}

TEST_F(ConfigStoreTest, ReadFieldsIniKeepsNamesAsWritten) {
  const std::string path = dir_ + "/fields.ini";
  // The file starts with a BOM, mixes CRLF and LF endings, has blank and whitespace-only lines,
  // and has no final line end.
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF"
                                           "Beta\r\n\r\n   \n\t\n Target \nPrice\r\nLast";
  // The BOM and line ends are dropped and blank or whitespace-only lines skipped, but spaces
  // around a name are kept, as " Target " shows; a missing file gives an empty list.
  EXPECT_THAT(ReadFieldsIni(path), ElementsAre("Beta", " Target ", "Price", "Last"));
  EXPECT_TRUE(ReadFieldsIni(dir_ + "/missing.ini").empty());
}

TEST_F(ConfigStoreTest, MakeTemplateBuildsTheDatabaseOrNothing) {
  const std::string out = dir_ + "/out.db";
  const std::string bad = dir_ + "/bad.sql";
  // The first statement is valid and the second a syntax error, so a run that gets partway must
  // still leave no output file.
  std::ofstream(bad) << "CREATE TABLE a (x TEXT);\nCREATE TABLE oops (;\n";
  struct Case {
    std::string schema;
    bool succeeds;
  };
  const Case cases[] = {
      {bad, false},
      {dir_ + "/missing.sql", false},
      {QUOVERA_SOURCE_DIR "/src/storage/quovera_template.sql", true},
  };
  for (const Case& c : cases) {
    // Each run starts with a stale file at the output path, so a failing run has to remove it and
    // a successful one has to replace it.
    std::ofstream(out) << "left from before";
    const std::string command =
        std::string("'") + QUOVERA_MAKE_TEMPLATE + "' '" + c.schema + "' '" + out + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()) == 0, c.succeeds) << c.schema;
    EXPECT_EQ(std::filesystem::exists(out), c.succeeds) << c.schema;
  }
  // Only the last case succeeds, so out now holds the database built from the real schema.
  Database db = Database::Open(out);
  for (const char* table : {"tickers", "tickervalues", "Shares", "Shares1"}) {
    EXPECT_TRUE(db.HasTable(table)) << table;
  }
}

}  // namespace
}  // namespace quovera::storage
