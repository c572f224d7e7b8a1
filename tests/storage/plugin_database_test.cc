/*
 * Exercises Database and Recordset, a record-at-a-time layer over a SQLite file, on a fresh copy
 * of the template database for each test. The tests fix key-ordered navigation, and Seek on full
 * or partial keys compared the way SQLite compares them. They also cover buffered AddNew, SetField
 * and Update editing and its refusals, conversion of values to each column's declared type, and
 * file checks that leave damaged files untouched. Error texts thrown as DatabaseError are compared
 * exactly or by substring. Where the stored data matters, results are read through a separate
 * read-only sqlite3 connection.
 */
#include "storage/plugin_database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/number_text.h"

namespace quovera::storage {
namespace {

using platform::Date;
using platform::Variant;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// These exact texts are what Recordset and Database throw; some tests compare them whole, so any
// change to the wording must be made in both places.
constexpr const char* kNoCurrentRecord =
    "Either BOF or EOF is True, or the current record has been deleted.";
constexpr const char* kClosed = "Operation is not allowed when the object is closed.";

// Reads the file in binary mode so that the comparison covers every byte, including an empty file.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs `call` and returns the DatabaseError's message ("" when none).
template <typename Call>
std::string ErrorOf(Call&& call) {
  // Only DatabaseError is caught; any other exception still propagates and fails the test.
  try {
    call();
  } catch (const DatabaseError& e) {
    return e.what();
  }
  return "";
}

class PluginDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::copy_file(QUOVERA_TEMPLATE_DB, path_);
    db_ = Database::Open(path_);
  }
  void TearDown() override {
    db_ = Database();
    std::filesystem::remove_all(dir_);
  }

  // Binds the values as parameters, so the ticker and site are stored exactly as given.
  void AddTicker(const std::string& ticker, const std::string& site) {
    db_.Execute("INSERT INTO tickers (ticker, downloadsite) VALUES (?1, ?2)", {ticker, site});
  }

  // "ticker/site" of every row from the current one to EOF.
  static std::vector<std::string> TickersToEnd(Recordset& rs) {
    std::vector<std::string> rows;
    for (; !rs.IsEOF(); rs.MoveNext()) {
      rows.push_back(rs.Field("ticker").ToText() + "/" + rs.Field("downloadsite").ToText());
    }
    return rows;
  }

  // The first column of every row `sql` gives, through a connection of its own.
  std::vector<std::string> Query(const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    std::vector<std::string> values;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      values.push_back(text ? text : "NULL");
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return values;
  }

  const std::string dir_ = ::testing::TempDir() + "plugin_database_test_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string path_ = dir_ + "/Quovera.mdb";
  Database db_;
};

TEST_F(PluginDatabaseTest, FileProblemsAreNamedWithoutTouchingTheFile) {
  namespace fs = std::filesystem;
  const std::string file = dir_ + "/Copy.mdb";
  const auto size = fs::file_size(QUOVERA_TEMPLATE_DB);
  // Truncating to 4096 bytes must actually cut the file, so the template has to be larger than
  // that.
  ASSERT_GT(size, 4096u);
  struct Case {
    const char* what;
    std::function<void()> damage;
    // An empty string means DatabaseFileProblem must return "", as it does for a sound file and
    // for a missing one.
    const char* problem;  // its start; empty: none
  };
  const Case cases[] = {
      {"sound", [] {}, ""},
      {"missing", [&] { fs::remove(file); }, ""},
      {"truncated to its first page", [&] { fs::resize_file(file, 4096); },
       "is truncated: it has 4096 of its "},
      {"cut inside a page", [&] { fs::resize_file(file, size - 100); }, "is truncated: it has "},
      {"cut in its header", [&] { fs::resize_file(file, 40); }, "is not a database"},
      {"empty", [&] { fs::resize_file(file, 0); }, "is empty, not a database"},
      {"text", [&] { std::ofstream(file, std::ios::trunc) << "ticker,site\n"; },
       "is not a database"},
      {"a folder",
       [&] {
         fs::remove(file);
         fs::create_directory(file);
       },
       "is a folder, not a database"},
      {"pages of garbage after the header",
       [&] {
         // Overwriting starts at offset 100, just past the header, so the header still looks valid
         // and only opening the file fails.
         std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(100);
         f << std::string(3000, 'x');
       },
       "cannot be opened: "},
  };
  for (const Case& c : cases) {
    fs::remove_all(file);
    fs::copy_file(QUOVERA_TEMPLATE_DB, file);
    c.damage();
    const bool folder = fs::is_directory(file);
    // A folder has no file size to compare, so `before` is 0 and the size check below is skipped.
    const auto before = fs::exists(file) && !folder ? fs::file_size(file) : 0;
    const std::string problem = DatabaseFileProblem(file);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.what;
    } else {
      EXPECT_THAT(problem, ::testing::StartsWith(c.problem)) << c.what;
    }
    // Checking a file must not resize it in any case, truncated files included.
    if (fs::exists(file) && !folder) {
      EXPECT_EQ(fs::file_size(file), before) << c.what;
    }
  }
}

TEST_F(PluginDatabaseTest, SeekFindsTheFirstRowOfAFullOrPartialKeyInAnyCase) {
  // The tickervalues key is (ticker, downloadsite, value); the rows are given as
  // "ticker|site|value" and split on '|'.
  for (const char* row : {"AAPL|yahoo|Price", "AAPL|yahoo|Bid", "AAPL|yahoo2|Price",
                          "AAPLX|yahoo|Ask", "aap|yahoo|Low", "MSFT|yahoo|Price"}) {
    std::string ticker, site, value;
    std::istringstream fields(row);
    std::getline(fields, ticker, '|');
    std::getline(fields, site, '|');
    std::getline(fields, value, '|');
    db_.Execute("INSERT INTO tickervalues (ticker, downloadsite, value) VALUES (?1, ?2, ?3)",
                {ticker, site, value});
  }
  struct Case {
    std::vector<Variant> key;
    std::vector<std::string> values_from_there;  // "value" to EOF; empty: not found
  };
  // Seek compares each given key value in full and without regard to case, and then stops on the
  // first row in key order. For example, {"AAP","yahoo"} matches "aap" and lands on Low, while
  // {"AA"} matches no row, because key values are not matched as string prefixes.
  const Case cases[] = {
      {{"AAPL", "yahoo"}, {"Bid", "Price", "Price", "Ask", "Price"}},
      {{"aapl", "YAHOO"}, {"Bid", "Price", "Price", "Ask", "Price"}},
      {{"AAPL", "yahoo2"}, {"Price", "Ask", "Price"}},
      {{"AAPL", "yahoo", "price"}, {"Price", "Price", "Ask", "Price"}},
      {{"AAP", "yahoo"}, {"Low", "Bid", "Price", "Price", "Ask", "Price"}},
      {{"aaplx"}, {"Ask", "Price"}},
      {{"AAPL", "google"}, {}},
      {{"AAPL", "yahoo", "Ask"}, {}},
      {{"AA"}, {}},
      {{"ZZZ"}, {}},
  };
  Recordset rs = db_.OpenTable("tickervalues");
  for (const Case& c : cases) {
    const std::string name = DebugString(c.key.front()) + "," + std::to_string(c.key.size());
    // The inner loop leaves the recordset at EOF, so each case starts again from the first row.
    rs.MoveFirst();
    EXPECT_EQ(rs.Seek(c.key), !c.values_from_there.empty()) << name;
    std::vector<std::string> values;
    for (; !rs.IsEOF(); rs.MoveNext()) values.push_back(rs.Field("value").ToText());
    EXPECT_EQ(values, c.values_from_there) << name;
  }

  // A failed Seek leaves the recordset at EOF with no current row, so reading a field or moving
  // next both throw.
  ASSERT_FALSE(rs.Seek({"nothing"}));
  EXPECT_TRUE(rs.IsEOF());
  EXPECT_THAT(ErrorOf([&] { rs.Field("value"); }), HasSubstr(kNoCurrentRecord));
  EXPECT_THAT(ErrorOf([&] { rs.MoveNext(); }), HasSubstr(kNoCurrentRecord));
  // The key has three columns, so a fourth key value is refused rather than ignored.
  EXPECT_THAT(ErrorOf([&] { rs.Seek({"a", "b", "c", "d"}); }), HasSubstr("1 to 3 key values"));
}

TEST_F(PluginDatabaseTest, PartialKeyOnTickers) {
  AddTicker("MSFT", "yahoo");
  AddTicker("IBM", "yahoo");
  AddTicker("msft", "google");
  Recordset rs = db_.OpenTable("tickers");
  // "MSFT" and "msft" are equal as tickers, so the site decides the order: google comes before
  // yahoo.
  ASSERT_TRUE(rs.Seek({"Msft"}));
  EXPECT_THAT(TickersToEnd(rs), ElementsAre("msft/google", "MSFT/yahoo"));
}

// Seek and the row order must agree with the order SQLite keeps, whatever the
// key's values, collation and direction.
TEST_F(PluginDatabaseTest, KeyOrderIsSQLitesOrder) {
  struct Case {
    const char* name;
    const char* schema;
    const char* order_by;
    std::vector<std::vector<Variant>> rows;  // n, then the key values
  };
  // Each case builds t, fills it out of order and compares the Recordset's traversal with SQLite's
  // ORDER BY on the same key.
  const Case cases[] = {
      {"text without regard to ASCII case",
       "CREATE TABLE t (n INTEGER, k TEXT COLLATE NOCASE PRIMARY KEY)",
       "k",
       {{1, "b"},
        {2, "A"},
        {3, "a_"},
        {4, "_"},
        {5, "Z"},
        {6, "ab"},
        {7, "aB_"},
        {8, "\xC3\xA9"},
        {9, ""},
        {10, " "},
        {11, "a "},
        {12, "["},
        {13, "`"},
        {14, "{"},
        {15, "10"},
        {16, "9"},
        {17, "\xC3\x89"},
        {18, "abc\x7f"},
        {19, "ABC"}}},
      {"numbers of both kinds, text and null",
       "CREATE TABLE t (n INTEGER, k DATETIME PRIMARY KEY)",
       "k",
       {{1, 45000},
        {2, 45000.5},
        {3, -1},
        {4, 1e300},
        {5, "abc"},
        {6, Variant::Null()},
        {7, std::int64_t{9223372036854775807}},
        {8, 9223372036854775808.0},
        {9, -1e300},
        {10, -0.5},
        {11, 0}}},
      {"binary, trailing blanks ignored, descending",
       "CREATE TABLE t (n INTEGER, a TEXT COLLATE BINARY, b TEXT COLLATE RTRIM, "
       "PRIMARY KEY (a DESC, b))",
       "a DESC, b",
       {{1, "x", "p"},
        {2, "X", "p"},
        {3, "x", "P "},
        {4, "x", "p!"},
        {5, "y", ""},
        {6, "x", " q"},
        {7, "_", "p"}}},
  };
  for (const Case& c : cases) {
    db_.Execute("DROP TABLE IF EXISTS t");
    db_.Execute(c.schema);
    for (const auto& row : c.rows) {
      std::string sql = "INSERT INTO t VALUES (?1";
      for (std::size_t i = 2; i <= row.size(); ++i) sql += ", ?" + std::to_string(i);
      db_.Execute(sql + ")", row);
    }
    Recordset rs = db_.OpenTable("t");
    std::vector<std::string> order;
    for (; !rs.IsEOF(); rs.MoveNext()) order.push_back(rs.Field("n").ToText());
    EXPECT_EQ(order, Query("SELECT n FROM t ORDER BY " + std::string(c.order_by))) << c.name;
  }

  // A day number written as a Date finds the row whose key SQLite stored as
  // an integer.
  db_.Execute("DROP TABLE t");
  db_.Execute("CREATE TABLE t (n INTEGER, k DATETIME PRIMARY KEY)");
  db_.Execute("INSERT INTO t VALUES (1, 45000), (2, 45000.5)");
  Recordset rs = db_.OpenTable("t");
  // Date{45000} compares by value with the integer 45000 that SQLite stored, and Date{45000.5}
  // finds the noon row.
  ASSERT_TRUE(rs.Seek({Date{45000}}));
  EXPECT_EQ(rs.Field("n"), Variant(std::int64_t{1}));
  ASSERT_TRUE(rs.Seek({Date{45000.5}}));
  EXPECT_EQ(rs.Field("n"), Variant(std::int64_t{2}));
}

TEST_F(PluginDatabaseTest, AddedRowTakesItsPlaceInKeyOrderAndStaysCurrent) {
  AddTicker("A", "s");
  AddTicker("C", "s");
  Recordset rs = db_.OpenTable("tickers");
  // A new row starts as a buffer: fields not set read as Null, and a value set can be read back
  // before Update.
  rs.AddNew();
  EXPECT_EQ(rs.edit_mode(), Recordset::EditMode::kAddNew);
  rs.SetField("ticker", "b");
  rs.SetField("downloadsite", "s");
  rs.SetField("Price", 1.5);
  EXPECT_EQ(rs.Field("Price"), Variant(1.5));
  EXPECT_TRUE(rs.Field("Bid").IsNull());
  rs.Update();

  // After Update the new row is current, between A and C because ticker order ignores case. That
  // is why MovePrevious reaches A.
  EXPECT_EQ(rs.edit_mode(), Recordset::EditMode::kNone);
  EXPECT_EQ(rs.Field("ticker"), Variant("b"));
  EXPECT_EQ(rs.RecordCount(), 3);
  rs.MovePrevious();
  EXPECT_EQ(rs.Field("ticker"), Variant("A"));
  rs.MoveFirst();
  EXPECT_THAT(TickersToEnd(rs), ElementsAre("A/s", "b/s", "C/s"));
  ASSERT_TRUE(rs.Seek({"B", "S"}));
  EXPECT_EQ(rs.Field("Price"), Variant(1.5));

  Recordset fresh = db_.OpenTable("tickers");
  EXPECT_THAT(TickersToEnd(fresh), ElementsAre("A/s", "b/s", "C/s"));
}

TEST_F(PluginDatabaseTest, UpdateChangesTheRowAndMovesItWhenItsKeyChanged) {
  AddTicker("A", "s");
  AddTicker("B", "s");
  AddTicker("C", "s");
  Recordset rs = db_.OpenTable("tickers");
  ASSERT_TRUE(rs.Seek({"a", "s"}));
  // Setting a field on the current row starts an edit without an explicit call, and moving away
  // from the row saves the edit. The stored REAL is read back as "2.0".
  rs.SetField("Price", 2);
  EXPECT_EQ(rs.edit_mode(), Recordset::EditMode::kEditInProgress);
  rs.MoveNext();  // saves the edit
  EXPECT_EQ(Query("SELECT Price FROM tickers WHERE ticker = 'A'"), std::vector<std::string>{"2.0"});

  ASSERT_TRUE(rs.Seek({"A", "s"}));
  // Changing a key field and calling Update moves the row to its new key position, still current;
  // here it is the last row, so MoveNext reaches EOF.
  rs.SetField("ticker", "Z");
  rs.Update();
  EXPECT_EQ(rs.Field("ticker"), Variant("Z"));
  EXPECT_EQ(rs.Field("Price"), Variant(2.0));
  rs.MoveNext();
  EXPECT_TRUE(rs.IsEOF());
  rs.MoveFirst();
  EXPECT_THAT(TickersToEnd(rs), ElementsAre("B/s", "C/s", "Z/s"));

  ASSERT_TRUE(rs.Seek({"B", "s"}));
  rs.SetField("Price", 7);
  // CancelUpdate drops the buffered value, and the later MoveNext has nothing to save, so no row
  // holds 7.
  rs.CancelUpdate();
  EXPECT_TRUE(rs.Field("Price").IsNull());
  rs.MoveNext();
  EXPECT_EQ(Query("SELECT count(*) FROM tickers WHERE Price = 7"), std::vector<std::string>{"0"});
}

TEST_F(PluginDatabaseTest, RefusedEditIsDroppedAndThePositionKept) {
  AddTicker("A", "s");
  AddTicker("C", "s");
  struct Case {
    const char* name;
    bool add;
    std::vector<std::pair<const char*, Variant>> fields;
    const char* message;
  };
  // The first case differs from A/s only in case, which counts as a duplicate. The second case
  // edits C's row into A's key. The third case leaves downloadsite empty, which breaks NOT NULL.
  const Case cases[] = {
      {"new row with a key differing in case only",
       true,
       {{"ticker", "a"}, {"downloadsite", "S"}},
       "duplicate key in 'tickers'"},
      {"key changed to an existing one",
       false,
       {{"ticker", "A"}, {"Price", 3}},
       "duplicate key in 'tickers'"},
      {"new row without its site", true, {{"ticker", "D"}}, "NOT NULL"},
  };
  for (const Case& c : cases) {
    Recordset rs = db_.OpenTable("tickers");
    ASSERT_TRUE(rs.Seek({"C", "s"}));
    if (c.add) rs.AddNew();
    for (const auto& [name, value] : c.fields) rs.SetField(name, value);
    // After any refusal the edit is discarded, the row count is unchanged, C stays current and its
    // Price stays Null, even in the second case, which had set Price to 3.
    EXPECT_THAT(ErrorOf([&] { rs.Update(); }), HasSubstr(c.message)) << c.name;
    EXPECT_EQ(rs.edit_mode(), Recordset::EditMode::kNone) << c.name;
    EXPECT_EQ(rs.RecordCount(), 2) << c.name;
    EXPECT_EQ(rs.Field("ticker"), Variant("C")) << c.name;
    EXPECT_TRUE(rs.Field("Price").IsNull()) << c.name;
    rs.MoveFirst();
    EXPECT_THAT(TickersToEnd(rs), ElementsAre("A/s", "C/s")) << c.name;
  }
}

TEST_F(PluginDatabaseTest, DeleteLeavesNoCurrentRowUntilAMove) {
  for (const char* t : {"A", "B", "C"}) AddTicker(t, "s");
  Recordset rs = db_.OpenTable("tickers");
  ASSERT_TRUE(rs.Seek({"B", "s"}));
  // After Delete there is no current row, yet the recordset is at neither BOF nor EOF; the next
  // move goes to the row that followed the deleted one.
  rs.Delete();
  EXPECT_FALSE(rs.IsEOF());
  EXPECT_FALSE(rs.IsBOF());
  EXPECT_THAT(ErrorOf([&] { rs.Field("ticker"); }), HasSubstr(kNoCurrentRecord));
  EXPECT_EQ(rs.RecordCount(), 2);
  rs.MoveNext();
  EXPECT_EQ(rs.Field("ticker"), Variant("C"));
  EXPECT_EQ(Query("SELECT ticker FROM tickers ORDER BY ticker"),
            (std::vector<std::string>{"A", "C"}));

  rs.Delete();  // the last row
  EXPECT_FALSE(rs.IsEOF());
  rs.MoveNext();
  EXPECT_TRUE(rs.IsEOF());
  rs.MoveFirst();
  // Deleting the only row and then moving back sets both BOF and EOF, which is how an empty
  // recordset looks.
  rs.Delete();  // the only row
  rs.MovePrevious();
  EXPECT_TRUE(rs.IsBOF());
  EXPECT_TRUE(rs.IsEOF());
  EXPECT_EQ(rs.RecordCount(), 0);

  rs.AddNew();
  // Delete during AddNew is refused because the new row is not stored yet.
  EXPECT_THAT(ErrorOf([&] { rs.Delete(); }), HasSubstr("not allowed in this context"));
}

TEST_F(PluginDatabaseTest, MovesAtTheEdges) {
  Recordset empty = db_.OpenTable("tickers");
  EXPECT_TRUE(empty.IsBOF());
  EXPECT_TRUE(empty.IsEOF());
  // On an empty recordset MoveFirst and MoveLast do nothing, but MoveNext and MovePrevious throw.
  empty.MoveFirst();
  empty.MoveLast();
  EXPECT_TRUE(empty.IsEOF());
  EXPECT_THAT(ErrorOf([&] { empty.MoveNext(); }), HasSubstr(kNoCurrentRecord));
  EXPECT_THAT(ErrorOf([&] { empty.MovePrevious(); }), HasSubstr(kNoCurrentRecord));
  EXPECT_FALSE(empty.Seek({"A"}));

  AddTicker("A", "s");
  AddTicker("B", "s");
  Recordset rs = db_.OpenTable("tickers");
  EXPECT_FALSE(rs.IsBOF());
  rs.MoveLast();
  EXPECT_EQ(rs.Field("ticker"), Variant("B"));
  rs.MoveNext();
  EXPECT_TRUE(rs.IsEOF());
  // From EOF one MovePrevious goes back to the last row. From BOF, MovePrevious throws, while
  // MoveNext goes to the first row.
  rs.MovePrevious();
  rs.MovePrevious();
  EXPECT_EQ(rs.Field("ticker"), Variant("A"));
  rs.MovePrevious();
  EXPECT_TRUE(rs.IsBOF());
  EXPECT_FALSE(rs.IsEOF());
  EXPECT_THAT(ErrorOf([&] { rs.MovePrevious(); }), HasSubstr(kNoCurrentRecord));
  rs.MoveNext();
  EXPECT_EQ(rs.Field("ticker"), Variant("A"));
}

TEST_F(PluginDatabaseTest, ValuesReadBackAsTheirColumnsType) {
  platform::SetUserDecimalSeparator(',');
  struct Case {
    const char* column;
    Variant written;
    Variant read;
  };
  // Conversions follow the column's type and the comma separator. Number to text uses the user
  // separator (2.5 becomes "2,5"), text to number parses with it, and true goes into a double
  // column as -1. Date text is parsed to a day number: 18:00 is 0.75 of a day, giving 45292.75. An
  // empty Variant is stored as NULL, but empty text stays "".
  const Case cases[] = {
      {"WebCur", "", ""},
      {"WebCur", Variant::Null(), Variant::Null()},
      {"WebCur", Variant(), Variant::Null()},
      {"Morningstar Rating", 4, "4"},
      {"Morningstar Rating", 2.5, "2,5"},
      {"Price", 12.5, 12.5},
      {"Price", 3, 3.0},
      {"Price", "12,5", 12.5},
      {"Price", true, -1.0},
      {"Last Trade", Date{45292.75}, Date{45292.75}},
      {"Last Trade", "2024-01-01 18:00", Date{45292.75}},
      {"Last Trade", 45292, Date{45292}},
  };
  {
    Recordset rs = db_.OpenTable("tickers");
    int n = 0;
    for (const Case& c : cases) {
      rs.AddNew();
      rs.SetField("ticker", "T" + std::to_string(n++));
      rs.SetField("downloadsite", "s");
      rs.SetField(c.column, c.written);
      rs.Update();
    }
  }
  Recordset rs = db_.OpenTable("tickers");
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = std::string(c.column) + " " + DebugString(c.written);
    ASSERT_TRUE(rs.Seek({"T" + std::to_string(n++), "s"})) << name;
    EXPECT_EQ(rs.Field(c.column), c.read) << name;
  }

  Recordset values = db_.OpenTable("tickervalues");
  values.AddNew();
  for (const char* key : {"ticker", "downloadsite", "value"}) values.SetField(key, "k");
  // row1 and col1 read back as integers: 7.0 and the text "12" are both stored as whole numbers.
  values.SetField("row1", 7.0);
  values.SetField("col1", "12");
  values.Update();
  EXPECT_EQ(values.Field("row1"), Variant(std::int64_t{7}));
  EXPECT_EQ(values.Field("col1"), Variant(std::int64_t{12}));
  // Puts the period separator back for the tests that run after this one.
  platform::SetUserDecimalSeparator('.');
}

TEST_F(PluginDatabaseTest, ValueThatDoesNotConvertIsRefusedAndTheBufferKept) {
  AddTicker("A", "s");
  db_.Execute(
      "INSERT INTO tickervalues (ticker, downloadsite, value, row1) VALUES ('A', 's', 'v', 5)");
  struct Case {
    const char* table;
    const char* column;
    Variant written;
  };
  // 40000 is refused although it is a whole number, so row1 holds a narrower range of values than
  // 40000.
  const Case cases[] = {
      {"tickers", "Price", "abc"},           {"tickers", "Last Trade", "yesterday"},
      {"tickers", "Price", Variant::Null()},  // accepted: the control case
      {"tickervalues", "row1", 40000},       {"tickervalues", "row1", "1e6"},
  };
  for (const Case& c : cases) {
    Recordset rs = db_.OpenTable(c.table);
    const Variant before = rs.Field(c.column);
    // A refused value leaves the field's value as it was and starts no edit.
    const std::string error = ErrorOf([&] { rs.SetField(c.column, c.written); });
    if (c.written.IsNull()) {
      EXPECT_EQ(error, "");
      continue;
    }
    EXPECT_THAT(error, HasSubstr("Field '" + std::string(c.column) + "' cannot hold this value"))
        << DebugString(c.written);
    EXPECT_EQ(rs.Field(c.column), before) << DebugString(c.written);
    EXPECT_EQ(rs.edit_mode(), Recordset::EditMode::kNone);
  }
}

TEST_F(PluginDatabaseTest, ExecuteBindsEachKindOfValue) {
  // Execute binds each Variant kind as a parameter. The Date goes in as its day number and the
  // empty Variant as NULL. true goes into the text column "Morningstar Rating" as "1", unlike
  // SetField on a double column, which stores -1.
  db_.Execute(
      "INSERT INTO tickers (ticker, downloadsite, Price, \"Last Trade\", WebCur, "
      "\"Morningstar Rating\", Volume) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      {"X", "s", 2, Date{45000.5}, Variant::Null(), true, Variant()});
  Recordset rs = db_.OpenTable("tickers");
  EXPECT_EQ(rs.Field("Price"), Variant(2.0));
  EXPECT_EQ(rs.Field("Last Trade"), Variant(Date{45000.5}));
  EXPECT_TRUE(rs.Field("WebCur").IsNull());
  EXPECT_EQ(rs.Field("Morningstar Rating"), Variant("1"));
  EXPECT_TRUE(rs.Field("Volume").IsNull());

  EXPECT_THAT(
      ErrorOf([&] { db_.Execute("UPDATE tickers SET Price = ?2 WHERE ticker = ?1", {"X"}); }),
      HasSubstr("No value given"));
  EXPECT_THAT(ErrorOf([&] { db_.Execute("UPDATE nowhere SET a = 1"); }),
              HasSubstr("no such table"));
}

TEST_F(PluginDatabaseTest, FieldsByNameInAnyCase) {
  db_.Execute("INSERT INTO tickers (ticker, downloadsite, Price) VALUES ('A', 's', 4.5)");
  Recordset rs = db_.OpenTable("tickers");
  EXPECT_EQ(rs.Field("PRICE"), Variant(4.5));
  EXPECT_EQ(rs.Field("price"), Variant(4.5));
  rs.SetField("pRiCe", 5.5);
  EXPECT_EQ(rs.Field("Price"), Variant(5.5));
  const char* kUnknown =
      "Item cannot be found in the collection corresponding to the requested name or ordinal.";
  // An unknown name throws the same text from Field and from SetField.
  EXPECT_EQ(ErrorOf([&] { rs.Field("Beta"); }), kUnknown);
  EXPECT_EQ(ErrorOf([&] { rs.SetField("Beta", 1); }), kUnknown);
  // FieldType gives the same code for "Last Trade" as AdoTypeOfDeclaredType gives for DATETIME,
  // and std::nullopt for an unknown name.
  EXPECT_EQ(rs.FieldType("last trade"), 7);
  EXPECT_EQ(rs.FieldType("Beta"), std::nullopt);
}

TEST(AdoTypeOfDeclaredTypeTest, Table) {
  // Declared types are matched without regard to case and with leading blanks skipped. BIGINT and
  // SMALLINT get codes of their own rather than INTEGER's. DATETIMEX falls to the text code, so
  // the date type must match the whole word. An empty or unknown type also gets the text code.
  const std::pair<const char*, int> cases[] = {
      {"DOUBLE", 5},
      {"double precision", 5},
      {"REAL", 5},
      {"FLOAT", 5},
      {"SMALLINT", 2},
      {"INTEGER", 3},
      {"int", 3},
      {"DATETIME", 7},
      {"Date", 7},
      {"TEXT", 202},
      {"VARCHAR(255)", 202},
      {"CHAR(3)", 202},
      {"BOOLEAN", 11},
      {"BIT", 11},
      {"", 202},
      {"BLOB", 202},
      {"DATETIMEX", 202},
      {"  INTEGER", 3},
      {"BIGINT", 20},
      {"NUMERIC(10,2)", 131},
  };
  for (const auto& [declared, ado] : cases)
    EXPECT_EQ(AdoTypeOfDeclaredType(declared), ado) << declared;
}

TEST_F(PluginDatabaseTest, OpenQueryKeepsTheRowsOfOneDayInKeyOrder) {
  db_.Execute(
      "INSERT INTO Shares (Date, Ticker, Shares) VALUES (45000, 'T2', 1), (45000, 't1', 2), "
      "(45001, 'T0', 3)");
  // Only the 45000 rows are kept, in key order that ignores case, so t1 comes before T2.
  Recordset rs = db_.OpenQuery("Shares", "\"Date\" = ?1", {45000});
  EXPECT_EQ(rs.RecordCount(), 2);
  EXPECT_EQ(rs.Field("Ticker"), Variant("t1"));
  rs.AddNew();
  rs.SetField("Date", 45000);
  rs.SetField("Ticker", "T0");
  // The added T0 row takes its place before t1 in the same query.
  rs.Update();
  rs.MoveFirst();
  std::vector<std::string> tickers;
  for (; !rs.IsEOF(); rs.MoveNext()) tickers.push_back(rs.Field("Ticker").ToText());
  EXPECT_THAT(tickers, ElementsAre("T0", "t1", "T2"));
  EXPECT_EQ(db_.OpenQuery("Shares", "\"Date\" = ?1", {45001}).RecordCount(), 1);
}

TEST_F(PluginDatabaseTest, KeysetReadsOthersChangesButKeepsItsRows) {
  AddTicker("A", "s");
  Recordset rs = db_.OpenTable("tickers");
  // A change made through another statement is read on the next Field call, while a row added
  // after opening is not added to the recordset.
  db_.Execute("UPDATE tickers SET Price = 9 WHERE ticker = 'A'");
  EXPECT_EQ(rs.Field("Price"), Variant(9.0));
  AddTicker("B", "s");
  EXPECT_EQ(rs.RecordCount(), 1);
  // Once its row is deleted by another statement, the current position has no record.
  db_.Execute("DELETE FROM tickers WHERE ticker = 'A'");
  EXPECT_THAT(ErrorOf([&] { rs.Field("Price"); }), HasSubstr(kNoCurrentRecord));
}

TEST_F(PluginDatabaseTest, ClosedObjectsRefuseUse) {
  Recordset never;
  EXPECT_FALSE(never.IsOpen());
  EXPECT_EQ(ErrorOf([&] { never.MoveNext(); }), kClosed);
  Recordset rs = db_.OpenTable("tickers");
  rs.Close();
  EXPECT_EQ(ErrorOf([&] { rs.Field("ticker"); }), kClosed);
  EXPECT_EQ(ErrorOf([&] { Database().Execute("SELECT 1"); }), kClosed);

  // A recordset keeps its connection after the Database is gone.
  Recordset kept;
  {
    // The recordset outlives `other`, and the later Update still reaches the file, so the
    // recordset keeps its own share of the connection.
    Database other = Database::Open(path_);
    kept = other.OpenTable("tickers");
  }
  kept.AddNew();
  kept.SetField("ticker", "A");
  kept.SetField("downloadsite", "s");
  kept.Update();
  EXPECT_EQ(Query("SELECT ticker FROM tickers"), std::vector<std::string>{"A"});
}

TEST_F(PluginDatabaseTest, OpenRefusesFilesThatAreNoDatabaseAndLeavesThemAlone) {
  // Covers a CSV-like text file and an empty file; both are refused with the same message and left
  // byte for byte as they were.
  for (const std::string& content : {std::string("ticker,price\nAAPL,1\n"), std::string()}) {
    const std::string path = dir_ + "/other.mdb";
    std::ofstream(path, std::ios::binary) << content;
    EXPECT_EQ(ErrorOf([&] { Database::Open(path); }),
              "Unrecognized database format '" + path + "'.");
    EXPECT_EQ(ReadBytes(path), content);
  }
  // Only Quovera.mdb and other.mdb remain, so the refused Open left no journal file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);  // no journal left

  const std::string missing = dir_ + "/missing.mdb";
  // A missing file is reported, and Open does not create it.
  EXPECT_EQ(ErrorOf([&] { Database::Open(missing); }), "Could not find file '" + missing + "'.");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(PluginDatabaseTest, TableNamesAreNeverSplicedIntoSQL) {
  // The name would close a quote and drop tickers if it were spliced into SQL. Instead, OpenTable
  // reports it as an unknown table.
  const std::string hostile = "x\"; DROP TABLE tickers;--";
  EXPECT_EQ(ErrorOf([&] { db_.OpenTable(hostile); }),
            "Cannot find the input table or query '" + hostile + "'.");
  EXPECT_FALSE(db_.HasTable(hostile));
  // The filter is rejected, and tickers still exists afterwards; HasTable finds it in any case.
  EXPECT_NE(ErrorOf([&] { db_.OpenQuery("tickers", "1); DROP TABLE tickers; --"); }), "");
  EXPECT_TRUE(db_.HasTable("tickers"));
  EXPECT_TRUE(db_.HasTable("TICKERS"));

  // A table whose name needs quoting opens like any other.
  db_.Execute("CREATE TABLE \"odd \"\" name\" (k TEXT PRIMARY KEY)");
  db_.Execute("INSERT INTO \"odd \"\" name\" VALUES ('v')");
  EXPECT_EQ(db_.OpenTable("odd \" name").Field("k"), Variant("v"));
}

TEST_F(PluginDatabaseTest, ThousandsOfRowsAddedOneByOne) {
  constexpr int kRows = 5000;
  // One transaction around all the Updates, committed before Query reads the file through its own
  // connection.
  db_.Execute("BEGIN");
  Recordset rs = db_.OpenTable("Shares");
  for (int i = 0; i < kRows; ++i) {
    rs.AddNew();
    // 7919 and 5000 share no factor, so i*7919 mod 5000 gives each of 0 to 4999 exactly once, out
    // of order: i=1 gives 42919 and i=2 gives 40838. Every date is a distinct key.
    rs.SetField("Date", 40000 + (i * 7919) % kRows);
    rs.SetField("Ticker", i % 2 ? "AAPL" : "msft");
    rs.SetField("Shares", i);
    rs.Update();
  }
  db_.Execute("COMMIT");
  EXPECT_EQ(rs.RecordCount(), kRows);
  EXPECT_EQ(Query("SELECT count(*) FROM Shares"), std::vector<std::string>{std::to_string(kRows)});
  rs.MoveFirst();
  std::int64_t previous = 0;
  int rows = 0;
  // Traversal must return all 5000 rows with dates in ascending order, although they were added
  // out of order.
  for (; !rs.IsEOF(); rs.MoveNext(), ++rows) {
    const std::int64_t date = rs.Field("Date").ToInteger();
    ASSERT_LE(previous, date);
    previous = date;
  }
  EXPECT_EQ(rows, kRows);
  ASSERT_TRUE(rs.Seek({40123}));
  EXPECT_EQ(rs.Field("Date"), Variant(std::int64_t{40123}));
}

}  // namespace
}  // namespace quovera::storage
