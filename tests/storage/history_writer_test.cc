/*
 * Checks how one day of price history reaches SQLite. It covers the table names derived from
 * tickers, the day rows that SaveHistoryDay writes into history_data.db, the low-level
 * ExecuteHistorySql, and SaveLocalHistoryDay, which writes into the plug-in's Quovera.mdb. Each
 * fixture test runs on a ContextHost whose clock starts at 3 June 2024 18:00 and whose folder
 * holds both files. The tests reopen the files with raw sqlite3 calls, so they see what was stored
 * rather than what the writer reports. Errors are read back from the scripted user interface.
 */
#include "storage/history_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/application.h"
#include "host/history_store.h"
#include "platform/date.h"
#include "platform/number_text.h"
#include "platform/running_objects.h"
#include "platform/scripted_user_interface.h"
#include "storage/safe_table_name.h"
#include "support/context_host.h"

namespace quovera::storage {
namespace {

namespace fs = std::filesystem;
using platform::Date;
using platform::MakeDate;
using platform::Variant;

// One row of the name table: a label for failure messages, the ticker as typed, the expected
// SafeTableName result and the expected history table name.
struct NameCase {
  const char* name;
  const char* input;
  const char* safe;
  const char* history_table;
};

// The two names differ for "AT&T": SafeTableName turns '&' into '_' ("AT_T") but the history table
// drops it ("ATT_endofday"). Every other character outside the kept set becomes one '_' each with
// no collapsing, so the quoted statement maps character for character to "X___DROP_TABLE_t___".
// The "sqlite_" guard is checked after replacement and in any case: "SQLITE.X" first becomes
// "SQLITE_X" and then gains a leading '_'. "sqlite3" keeps its name because no underscore follows
// "sqlite".
const NameCase kNames[] = {
    {"point", "BRK.B", "BRK_B", "BRK_B_endofday"},
    {"caret", "^FCHI", "_FCHI", "_FCHI_endofday"},
    {"accents and blank", "Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale", "Societe_Generale",
     "Societe_Generale_endofday"},
    {"capital accent stays", "\xC3\x89LAN", "\xC3\x89LAN", "\xC3\x89LAN_endofday"},
    {"ampersand", "AT&T", "AT_T", "ATT_endofday"},
    {"quote and semicolon", "X\"; DROP TABLE t;--", "X___DROP_TABLE_t___",
     "X___DROP_TABLE_t____endofday"},
    {"brackets and signs", "[a](b)+c=d!e#f%g", "_a__b__c_d_e_f_g", "_a__b__c_d_e_f_g_endofday"},
    // SQLite keeps names beginning with "sqlite_" for itself.
    {"sqlite prefix", "sqlite_master", "_sqlite_master", "_sqlite_master_endofday"},
    {"sqlite prefix in capitals", "SQLITE.X", "_SQLITE_X", "_SQLITE_X_endofday"},
    {"sqlite without the underscore", "sqlite3", "sqlite3", "sqlite3_endofday"},
};

// Both functions are checked on every case in one loop, and the case's label is streamed into any
// failure message.
TEST(SafeTableNameTest, ReplacesCharactersInOrder) {
  for (const NameCase& c : kNames) {
    EXPECT_EQ(SafeTableName(c.input), c.safe) << c.name;
    EXPECT_EQ(HistoryTableOf(c.input), c.history_table) << c.name;
  }
}

struct Row {
  double timestamp;
  // sqlite3_column_text returns null for a SQL NULL, which Rows turns into "", so an empty string
  // here cannot tell NULL apart from stored empty text.
  std::vector<std::string> values;  // as SQLite prints them; "" for NULL
};

// Each reference member aliases a part of host_. They are declared after host_, so C++ member
// initialisation order binds them only once host_ exists.
class HistoryWriterTest : public ::testing::Test {
 protected:
  // The ticker's Symbol is "AT&T", so tests that pass this ticker write to ATT_endofday. The user
  // separator is saved before any test changes it.
  void SetUp() override {
    host_.Start();
    ticker_ = document_->NewTicker();
    ticker_->SetProperty("Symbol", "AT&T");
    saved_separator_ = platform::UserDecimalSeparator();
  }
  // Restores the separator so that a comma set by one test cannot change number parsing in the
  // next.
  void TearDown() override { platform::SetUserDecimalSeparator(saved_separator_); }

  // Reads every row of `table` from history_data.db through a connection of its own, in timestamp
  // order, with the five price columns as text.
  std::vector<Row> Rows(const std::string& table) {
    std::vector<Row> rows;
    sqlite3* db = nullptr;
    sqlite3_open((folder_ / "history_data.db").c_str(), &db);
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT timestamp, open, high, low, close, volume FROM \"" + table +
                            "\" ORDER BY timestamp";
    // A missing table makes prepare fail, so Rows returns an empty list; the "writes nothing"
    // tests depend on this.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        Row row{sqlite3_column_double(st, 0), {}};
        for (int i = 1; i <= 5; ++i) {
          const auto* text = sqlite3_column_text(st, i);
          row.values.push_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(row);
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
  }

  // Lists every object name in sqlite_master, including the automatic indexes, sorted by binary
  // name order and one per line.
  std::string Schema() {
    std::string schema;
    sqlite3* db = nullptr;
    sqlite3_open((folder_ / "history_data.db").c_str(), &db);
    sqlite3_exec(
        db, "SELECT name FROM sqlite_master ORDER BY name",
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) += std::string(values[0]) + "\n";
          return 0;
        },
        &schema, nullptr);
    sqlite3_close(db);
    return schema;
  }

  // The fixed start time is what a zero Date resolves to in
  // NullValuesStayNullAndTheZeroDateMeansNow.
  test_support::ContextHost host_{MakeDate(2024, 6, 3, 18, 0)};
  platform::ManualClock& clock_ = host_.clock;
  platform::EventLoop& loop_ = host_.loop;
  platform::ScriptedUserInterface& ui_ = host_.ui;
  const fs::path& folder_ = host_.folder;
  std::shared_ptr<host::ApplicationImpl>& app_ = host_.app;
  std::shared_ptr<host::DocumentImpl>& document_ = host_.document;
  kernel::PluginContext& context_ = host_.context;
  host::TickerPtr ticker_;
  char saved_separator_ = '.';
};

// Under a comma separator the text "12,5" must parse as 12.5. In the output, the missing high is
// expected to take the close (12.1) and the missing volume to become 0.0; SQLite prints the stored
// reals with a point.
TEST_F(HistoryWriterTest, DayValuesFollowTheRulesUnderACommaLocale) {
  platform::SetUserDecimalSeparator(',');
  const DayValues values = {Variant("12,5"), Variant::Null(), Variant(11.9), Variant(12.1),
                            Variant::Null()};
  // Asked for 15:42 on 1 January 2024, the writer stores the whole day 45292 with no fraction, as
  // the next assertions show.
  SaveHistoryDay(context_, host_.stores.history, "AT&T", values, false,
                 MakeDate(2024, 1, 1, 15, 42), ticker_);
  const auto rows = Rows("ATT_endofday");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].timestamp, 45292);
  // The column order is open, high, low, close, volume, the same order as the DayValues passed in.
  EXPECT_EQ(rows[0].values, (std::vector<std::string>{"12.5", "12.1", "11.9", "12.1", "0.0"}));
  // The window stays on the day written.
  EXPECT_EQ(ticker_->GetProperty("HistoryStart").ToDate().serial, 45292);
  EXPECT_EQ(ticker_->HistoryData().size(), 1u);
}

// Rows are keyed by day. The third call is on 2 January at 17:00, so it replaces that day's row
// instead of adding a third row, and the 3 January row stays as written.
TEST_F(HistoryWriterTest, SecondWriteOfADayChangesOnlyThatDay) {
  SaveHistoryDay(context_, host_.stores.history, "AT&T",
                 {Variant(1.0), Variant(2.0), Variant(0.5), Variant(1.5), Variant(100.0)}, false,
                 MakeDate(2024, 1, 2), ticker_);
  SaveHistoryDay(context_, host_.stores.history, "AT&T",
                 {Variant(1.0), Variant(2.0), Variant(0.5), Variant(1.6), Variant(100.0)}, false,
                 MakeDate(2024, 1, 3), ticker_);
  SaveHistoryDay(context_, host_.stores.history, "AT&T",
                 {Variant(1.1), Variant(2.1), Variant(0.6), Variant(1.7), Variant(200.0)}, false,
                 MakeDate(2024, 1, 2, 17, 0), ticker_);
  const auto rows = Rows("ATT_endofday");
  ASSERT_EQ(rows.size(), 2u);
  // rows[0] is 2 January because Rows sorts by timestamp, and it holds the values of the third
  // call.
  EXPECT_EQ(rows[0].values[3], "1.7");
  EXPECT_EQ(rows[0].values[4], "200.0");
  EXPECT_EQ(rows[1].values[3], "1.6");
}

// With no close, nothing is written and no error is shown: this is a skipped day, not a failure.
TEST_F(HistoryWriterTest, ANullCloseWritesNothing) {
  SaveHistoryDay(context_, host_.stores.history, "AT&T",
                 {Variant(1.0), Variant(2.0), Variant(0.5), Variant::Null(), Variant(1.0)}, false,
                 MakeDate(2024, 1, 2), ticker_);
  EXPECT_TRUE(Rows("ATT_endofday").empty());
  EXPECT_TRUE(ui_.errors().empty());
}

// A ticker without a price answers an empty value or an empty text: that is
// no close either, and no row of empty texts may be read back as 0.
TEST_F(HistoryWriterTest, NoCloseOfAnyKindWritesNothing) {
  const struct {
    const char* name;
    Variant close;
  } cases[] = {
      {"empty value", Variant()},
      {"empty text", Variant(std::string())},
      {"blank text", Variant(std::string("  "))},
      {"no number", Variant(std::string("n/a"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Open, high, low and volume are also empty, so the only thing that differs between cases is
    // the kind of empty close.
    SaveHistoryDay(context_, host_.stores.history, "AT&T",
                   {Variant(), Variant(), Variant(), c.close, Variant()}, false,
                   MakeDate(2024, 1, 2), ticker_);
    // The table is never created, so Rows reads no rows for every case rather than a row of zeros.
    EXPECT_TRUE(Rows("ATT_endofday").empty());
  }
  EXPECT_TRUE(ui_.errors().empty());
}

// A name SQLite would refuse as a table gets history all the same, in the
// table the host reads it from.
TEST_F(HistoryWriterTest, SqlitePrefixedNameHasHistoryTheHostReads) {
  // The ticker is nullptr, so there is no ticker window to update.
  SaveHistoryDay(context_, host_.stores.history, "sqlite_stat1",
                 {Variant(1.0), Variant(2.0), Variant(0.5), Variant(1.5), Variant(7.0)}, true,
                 MakeDate(2024, 1, 2), nullptr);
  // The writer must agree with the host's own name function, or the host would look for the
  // history in a different table.
  EXPECT_EQ(host::HistoryTableName("sqlite_stat1"), "_sqlite_stat1_endofday");
  ASSERT_EQ(Rows("_sqlite_stat1_endofday").size(), 1u);
  EXPECT_TRUE(ui_.errors().empty());
}

TEST_F(HistoryWriterTest, PortfolioDayThroughItsOwnDetachedTicker) {
  // "R&D Growth" loses its '&' and its blank becomes '_', giving RD_Growth_endofday.
  SaveHistoryDay(context_, host_.stores.history, "R&D Growth",
                 {Variant(0.0), Variant(0.0), Variant(0.0), Variant(1750.0), Variant(0.0)}, true,
                 MakeDate(2024, 1, 2, 9, 30), nullptr);
  const auto rows = Rows("RD_Growth_endofday");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].values[3], "1750.0");
}

// Writes a table named t_endofday first. The second name is then built to close the quote and drop
// that table if it were spliced into SQL.
TEST_F(HistoryWriterTest, HostileNameWritesIntoItsOwnTableOnly) {
  SaveHistoryDay(context_, host_.stores.history, "t",
                 {Variant(1.0), Variant(1.0), Variant(1.0), Variant(1.0), Variant(1.0)}, true,
                 MakeDate(2024, 1, 2), nullptr);
  const std::string hostile = "X\"; DROP TABLE t_endofday;--";
  SaveHistoryDay(context_, host_.stores.history, hostile,
                 {Variant(2.0), Variant(2.0), Variant(2.0), Variant(2.0), Variant(2.0)}, true,
                 MakeDate(2024, 1, 2), nullptr);
  // The exact schema shows both tables still exist, each with its primary-key autoindex, and
  // nothing else was created. The binary sort puts the uppercase 'X' before the lowercase names.
  EXPECT_EQ(Schema(),
            "X___DROP_TABLE_t_endofday____endofday\nsqlite_autoindex_X___DROP_TABLE_t_endofday____"
            "endofday_1\nsqlite_autoindex_t_endofday_1\nt_endofday\n");
  EXPECT_EQ(Rows("t_endofday").size(), 1u);
}

TEST_F(HistoryWriterTest, RefusedWriteIsReportedAndTheFileKept) {
  { std::ofstream(folder_ / "history_data.db") << "not a database at all, just text\n"; }
  // The file is plain text, so SQLite cannot use it. Of the two writes, only one error message is
  // expected, and it names ABC_endofday and the file.
  SaveHistoryDay(context_, host_.stores.history, "AT&T",
                 {Variant(1.0), Variant(1.0), Variant(1.0), Variant(1.0), Variant(1.0)}, false,
                 MakeDate(2024, 1, 2), nullptr);
  SaveHistoryDay(context_, host_.stores.history, "ABC",
                 {Variant(1.0), Variant(1.0), Variant(1.0), Variant(1.0), Variant(1.0)}, true,
                 MakeDate(2024, 1, 2), nullptr);
  ASSERT_EQ(ui_.errors().size(), 1u);
  EXPECT_NE(ui_.errors()[0].find("ABC_endofday"), std::string::npos);
  EXPECT_NE(ui_.errors()[0].find("history_data.db"), std::string::npos);
  // The text must still be there byte for byte: a refused write must not replace or rebuild the
  // file.
  std::ifstream in(folder_ / "history_data.db");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "not a database at all, just text\n");
}

TEST_F(HistoryWriterTest, ExecuteHistorySqlNeedsAPathAndAStatement) {
  const std::string path = (folder_ / "history_data.db").string();
  // An empty path or an empty statement is refused before any file is opened, so the database file
  // does not exist after these two calls.
  EXPECT_FALSE(ExecuteHistorySql("", "CREATE TABLE a (x)"));
  EXPECT_FALSE(ExecuteHistorySql(path, ""));
  EXPECT_FALSE(fs::exists(path));
  std::string error;
  EXPECT_TRUE(ExecuteHistorySql(path, "CREATE TABLE a (x)", {}, &error));
  // When a statement fails, SQLite's own message is put into `error`.
  EXPECT_FALSE(ExecuteHistorySql(path, "INSERT INTO missing VALUES (?)", {Variant(1)}, &error));
  EXPECT_NE(error.find("no such table"), std::string::npos);
}

// Builds a Quovera.mdb that has only a tickers table, so the local writer has to create each
// ticker's history table itself.
class LocalHistoryTest : public HistoryWriterTest {
 protected:
  void SetUp() override {
    HistoryWriterTest::SetUp();
    // A plug-in database with none of the local tables yet.
    sqlite3* db = nullptr;
    sqlite3_open((folder_ / "Quovera.mdb").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE tickers (ticker TEXT PRIMARY KEY)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
};

TEST_F(LocalHistoryTest, CreatesTheTableThenChangesTheDay) {
  std::optional<storage::Database> connection;
  // The first call gets an empty connection; it opens the file itself, creates AT_T and writes 1
  // January.
  SaveLocalHistoryDay(context_, connection, "AT_T",
                      {Variant(1.0), Variant::Null(), Variant(0.5), Variant(1.5), Variant::Null()},
                      MakeDate(2024, 1, 1, 15, 42));
  EXPECT_FALSE(connection.has_value());  // closed again: this call opened it
  connection = storage::Database::Open((folder_ / "Quovera.mdb").string());
  // This is the same day at 17:00, so it updates the existing row: RecordCount stays 1 and the
  // Close and Volume values are replaced.
  SaveLocalHistoryDay(context_, connection, "AT_T",
                      {Variant(1.0), Variant(2.0), Variant(0.5), Variant(1.8), Variant(10.0)},
                      MakeDate(2024, 1, 1, 17, 0));
  ASSERT_TRUE(connection && connection->IsOpen());  // left open as found
  auto rows = connection->OpenTable("AT_T");
  ASSERT_EQ(rows.RecordCount(), 1);
  rows.MoveFirst();
  EXPECT_EQ(rows.Field("Date").ToDate(), MakeDate(2024, 1, 1));
  EXPECT_EQ(rows.Field("Close").ToDouble(), 1.8);
  EXPECT_EQ(rows.Field("Volume").ToDouble(), 10.0);
}

TEST_F(LocalHistoryTest, NullValuesStayNullAndTheZeroDateMeansNow) {
  std::optional<storage::Database> connection;
  // Date{0} takes the host clock's day, 3 June 2024, and the Null open is stored as NULL rather
  // than as 0.
  SaveLocalHistoryDay(
      context_, connection, "ABC",
      {Variant::Null(), Variant::Null(), Variant::Null(), Variant(3.0), Variant::Null()}, Date{0});
  connection = storage::Database::Open((folder_ / "Quovera.mdb").string());
  auto rows = connection->OpenTable("ABC");
  ASSERT_EQ(rows.RecordCount(), 1);
  rows.MoveFirst();
  EXPECT_EQ(rows.Field("Date").ToDate(), MakeDate(2024, 6, 3));
  EXPECT_TRUE(rows.Field("Open").IsNull());
}

}  // namespace
}  // namespace quovera::storage
