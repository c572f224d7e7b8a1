// "Import History Data" through the plug-in's menu items: real workbooks,
// CSV and .xlsx files, and databases through the real SQLite ODBC driver.
#include "features/history_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/date.h"
#include "platform/number_text.h"
#include "platform/sqlite.h"
#include "support/plugin_host.h"
#include "support/xlsx_writer.h"
#include "ui/tables.h"

namespace quovera::test_support {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Folder of workbook fixtures, taken from the QUOVERA_TEST_DATA_DIR macro by literal
// concatenation; tests copy from it into the data folder and never import a fixture in place.
const std::string kXls = QUOVERA_TEST_DATA_DIR "/xls";
// DatabaseImportTest skips every test when this file is absent, and the same path is written into
// the connection string that Connection() builds.
constexpr const char* kSqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

class HistoryImportTest : public ::testing::Test {
 protected:
  // Creates the plug-in, lets one simulated second of start-up run, then clears the UI record so
  // messages() holds only what the test's own import says.
  void SetUp() override {
    host_.CreatePlugin();
    host_.loop.AdvanceBy(1000);
    host_.ui.Clear();
  }

  // The history database the imports write to; Table() reads it back.
  std::string History() const { return (host_.data / "history_data.db"); }

  // "first day close .. last day close (n rows)" of a history table, or
  // "no table".
  std::string Table(const std::string& table) {
    // Opening with kReadWriteCreate means a missing history file is created, not reported, so a
    // test that imported nothing still gets "no table".
    platform::sqlite::Connection db;
    std::string error;
    if (!db.Open(History(), platform::sqlite::Connection::Mode::kReadWriteCreate, &error))
      return error;
    auto s = db.Prepare("SELECT timestamp, open, high, low, close, volume FROM " +
                        platform::sqlite::QuoteIdentifier(table) + " ORDER BY timestamp");
    // Prepare fails when the table does not exist. The name goes through QuoteIdentifier, so a
    // name holding quotes or semicolons still names one table.
    if (!s) return "no table";
    std::vector<std::string> rows;
    while (s.Step() == platform::sqlite::kRow) {
      // Timestamps are stored as doubles and shown as ISO dates; columns 1 to 5 are open, high,
      // low, close and volume. A row with only a close of 12.5 and no volume reads "2024-01-02
      // 12.5 12.5 12.5 12.5 -".
      std::string row = platform::FormatIsoDate(platform::Date{s.ColumnDouble(0)});
      for (int i = 1; i <= 5; ++i)
        row += " " + (s.TypeOf(i) == platform::sqlite::ColumnType::kNull
                          ? std::string("-")
                          : platform::FormatShortest(s.ColumnDouble(i), '.'));
      rows.push_back(row);
    }
    // "empty" tells a table created with no rows apart from one that was never created.
    if (rows.empty()) return "empty";
    return rows.front() + " .. " + rows.back() + " (" + std::to_string(rows.size()) + ")";
  }

  // The new name matters: without a ticker, the part of the file name before its first point names
  // the history table.
  std::string Copy(const std::string& from, const std::string& name) {
    const std::string to = host_.data / name;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
  }

  // The first `keep` bytes of a file (a third when not given).
  std::string Truncated(const std::string& from, const std::string& name,
                        std::optional<std::size_t> keep = std::nullopt) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string to = host_.data / name;
    // Writes the first `keep` bytes, or a third of the file by default; keep 0 gives an empty
    // file.
    std::ofstream(to, std::ios::binary) << bytes.substr(0, keep.value_or(bytes.size() / 3));
    return to;
  }
  std::string Csv(const std::string& name, const std::string& text) {
    const std::string to = host_.data / name;
    // Binary mode writes the text exactly as given, line endings included.
    std::ofstream(to, std::ios::binary) << text;
    return to;
  }

  // The scripted UI answers dialogs in the order they are queued, so the file name goes first and
  // the ticker text second. No text is queued when no ticker is given, and those tests expect the
  // table to be named from the file.
  void ImportFile(const std::string& path, std::optional<std::string> ticker = std::nullopt) {
    host_.ui.QueueFileName(path);
    if (ticker) host_.ui.QueueText(*ticker);
    host_.app->ChooseMenuItem("Tools/Import History Data/From Excel");
  }

  PluginHost host_;
};

// The message and the table must agree on 252 rows. The cursor must be back to default once the
// import ends.
TEST_F(HistoryImportTest, ARealWorkbookFillsTheTickersHistoryAsTheSheetShowsIt) {
  ImportFile(Copy(kXls + "/aapl_2018_2019.xls", "aapl_2018_2019.xls"), "AAPL");
  EXPECT_THAT(host_.ui.messages(),
              ElementsAre("History Data has been imported.\n252 rows imported into "
                          "AAPL_endofday, from 2018-10-17 to 2019-10-17."));
  EXPECT_EQ(Table("AAPL_endofday"),
            "2018-10-17 222.300003 222.639999 219.339996 221.190002 22885400 .. "
            "2019-10-17 235.089996 236.149994 233.520004 235.279999 15748930 (252)");
  EXPECT_EQ(host_.ui.cursor(), platform::Cursor::kDefault);
}

TEST_F(HistoryImportTest, WithoutATickerTheFileNameBeforeItsFirstPointNamesTheTable) {
  // Columns High, Low, Open, Close, Volume in that order on "Sheet1".
  ImportFile(Copy(kXls + "/aapl_2018_2020_reordered.xls", "ACME.PA.xls"));
  EXPECT_THAT(host_.ui.messages(), ElementsAre(HasSubstr("611 rows imported into ACME_endofday")));
  EXPECT_THAT(Table("ACME_endofday"),
              StartsWith("2018-01-02 170.160003662109 172.300003051758 169.259994506836 "
                         "172.259994506836 25555900 .. 2020-06-05"));
}

TEST_F(HistoryImportTest, AnXlsxSavedAsXlsAndACsvFileImportAlike) {
  const std::string xlsx = (host_.data / "XL.xls");
  // Headers differ in case and order. The close is once a number and once text, and the dates are
  // spreadsheet serial numbers that come out as 2024-01-02 and 2024-01-03. With only a close,
  // open, high and low take its value and volume stays NULL ("-").
  WriteXlsx(xlsx, {{T("close"), T("DATE")}, {N("12.5"), N("45293")}, {T("12.75"), N("45294")}});
  ImportFile(xlsx);
  EXPECT_EQ(Table("XL_endofday"),
            "2024-01-02 12.5 12.5 12.5 12.5 - .. 2024-01-03 12.75 12.75 12.75 12.75 - (2)");
  const std::string csv = (host_.data / "prices.csv");
  // A semicolon-separated CSV with day.month.year dates and decimal commas. The ticker "BRK.B"
  // names the table BRK_B_endofday, with its point turned into an underscore.
  std::ofstream(csv) << "Date;Close;Volume\n02.01.2024;12,5;100\n03.01.2024;12,75;200\n";
  ImportFile(csv, "BRK.B");
  EXPECT_EQ(Table("BRK_B_endofday"),
            "2024-01-02 12.5 12.5 12.5 12.5 100 .. 2024-01-03 12.75 12.75 12.75 12.75 200 (2)");
}

// Every file is named so that its table would be BAD_endofday, the missing path included. Checking
// for "no table" after each case shows that no failure left a partial table behind, even though
// the history database is shared by all the cases.
TEST_F(HistoryImportTest, BadFilesSaySoAndWriteNothing) {
  struct Case {
    const char* name;
    std::string file;
    const char* says;
  } cases[] = {
      {"damaged workbook", Copy(kXls + "/corrupt_msat.xls", "BAD.xls"), "damaged"},
      {"crafted workbook", Copy(kXls + "/corrupt_oom_alloc3.xls", "BAD.2.xls"), "damaged"},
      {"truncated workbook", Truncated(kXls + "/aapl_2018_2019.xls", "BAD.4.xls"), "damaged"},
      {"empty file", Truncated(kXls + "/aapl_2018_2019.xls", "BAD.5.xls", 0), "empty"},
      {"header only", Csv("BAD.6.csv", "Date,Close\n"), "0 rows"},
      {"missing file", (host_.data / "BAD.xls") + ".gone", "cannot open"},
      {"a sheet without a header", Copy(kXls + "/date_1904.xls", "BAD.3.xls"), "Date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case so that messages()[0] belongs to this case alone.
    host_.ui.Clear();
    ImportFile(c.file);
    ASSERT_EQ(host_.ui.messages().size(), 1u);
    // A header-only CSV is not an error: its one message need only mention "0 rows", with no
    // "Error Load : " prefix.
    if (std::string(c.says) != "0 rows") {
      EXPECT_THAT(host_.ui.messages()[0], StartsWith("Error Load : "));
    }
    EXPECT_THAT(host_.ui.messages()[0], HasSubstr(c.says));
    EXPECT_EQ(Table("BAD_endofday"), "no table");
    EXPECT_EQ(host_.ui.cursor(), platform::Cursor::kDefault);
  }
}

TEST_F(HistoryImportTest, CancellingTheFileDialogEndsSilently) {
  // nullopt stands for a cancelled file dialog; the import must then say nothing at all.
  host_.ui.QueueFileName(std::nullopt);
  host_.app->ChooseMenuItem("Tools/Import History Data/From Excel");
  EXPECT_THAT(host_.ui.messages(), IsEmpty());
}

class DatabaseImportTest : public HistoryImportTest {
 protected:
  void SetUp() override {
    // Skipping before the base SetUp means no plug-in is created when the driver is absent.
    if (!fs::exists(kSqliteDriver)) GTEST_SKIP() << "the SQLite ODBC driver is not installed";
    HistoryImportTest::SetUp();
    source_ = (host_.data / "source.db");
    platform::sqlite::Connection db;
    std::string error;
    ASSERT_TRUE(db.Open(source_, platform::sqlite::Connection::Mode::kReadWriteCreate, &error));
    // "prices" has its columns in an unusual order and case. The second table's quoted name uses
    // "" for a double quote, so the name is Q'"; DROP TABLE prices; -- and is one identifier with
    // its own two text columns.
    ASSERT_TRUE(db.Execute(
        "CREATE TABLE prices (Volume integer, CLOSE real, Date date);"
        "INSERT INTO prices VALUES (100, 12.5, '2024-01-02'), (200, 12.75, '2024-01-03');"
        "CREATE TABLE \"Q'\"\"; DROP TABLE prices; --\" (Date text, Close text);"
        "INSERT INTO \"Q'\"\"; DROP TABLE prices; --\" VALUES ('2024-01-04', '7');"));
  }
  std::string Connection() const {
    // Driver and database file are handed to the import's connection dialog.
    return std::string("Driver=") + kSqliteDriver + ";Database=" + source_;
  }
  // Chooses "From Database" and clicks `table` in the Tables window, or
  // closes it without a click when `table` is empty.
  std::vector<std::string> Choose(const std::string& table,
                                  std::optional<std::string> ticker = std::nullopt) {
    std::vector<std::string> listed;
    host_.ui.QueueConnectionString(Connection());
    // Runs when the plug-in opens its Tables window. It records the choices of the first field
    // and, when a table is given, sets "Table :", which must also close the window. `listed` is
    // filled only by this callback, during ChooseMenuItem.
    host_.ui.QueueWindow([&](platform::Window& window, platform::EventLoop&) {
      EXPECT_EQ(window.Caption(), "Tables");
      listed = window.Fields()[0].choices;
      if (!table.empty()) {
        EXPECT_TRUE(window.SetField("Table :", table));
        EXPECT_TRUE(window.Closed());
      }
    });
    // Queued after the window, matching the order in which the plug-in asks.
    if (ticker) host_.ui.QueueText(*ticker);
    host_.app->ChooseMenuItem("Tools/Import History Data/From Database");
    return listed;
  }
  std::string source_;
};

TEST_F(DatabaseImportTest, TheChosenTableFillsTheHistoryTableOfItsName) {
  // Both source tables are listed. Without a ticker, the chosen table's own name plus "_endofday"
  // names the history table.
  EXPECT_THAT(Choose("prices"), ElementsAre("prices", "Q'\"; DROP TABLE prices; --"));
  EXPECT_THAT(host_.ui.messages(), ElementsAre(HasSubstr("2 rows imported into prices_endofday")));
  EXPECT_EQ(Table("prices_endofday"),
            "2024-01-02 12.5 12.5 12.5 12.5 100 .. 2024-01-03 12.75 12.75 12.75 12.75 200 (2)");
}

TEST_F(DatabaseImportTest, ANameWithQuotesAndSemicolonsStaysOneTableOnBothSides) {
  // The odd name survives into the history table's name. Its text '7' is read as a number for all
  // four prices, and volume stays NULL.
  Choose("Q'\"; DROP TABLE prices; --");
  EXPECT_EQ(Table("Q'\"; DROP TABLE prices; --_endofday"),
            "2024-01-04 7 7 7 7 - .. 2024-01-04 7 7 7 7 - (1)");
  // The second import in the same test still finds 2 rows in "prices", so nothing in the first
  // name was run as a statement.
  Choose("prices", "ACME");
  EXPECT_THAT(Table("ACME_endofday"), HasSubstr("(2)"));
}

TEST_F(DatabaseImportTest, ClosingTheTablesWindowImportsNothing) {
  Choose("");
  EXPECT_THAT(host_.ui.messages(), IsEmpty());
}

TEST_F(DatabaseImportTest, AServerThatIsNotRunningSaysSo) {
  // A PostgreSQL driver pointed at port 1 on loopback. No Tables window is queued because the
  // connection fails before one would open.
  host_.ui.QueueConnectionString(
      "Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;Servername=127.0.0.1;Port=1;"
      "Database=prices;Uid=nobody;Pwd=x");
  host_.app->ChooseMenuItem("Tools/Import History Data/From Database");
  ASSERT_EQ(host_.ui.messages().size(), 1u);
  EXPECT_THAT(host_.ui.messages()[0], StartsWith("Error Load : cannot connect"));
}

// A real PostgreSQL server, started by the test in a folder of its own on a
// Unix socket and stopped afterwards; skipped where PostgreSQL or its ODBC
// driver is not installed or the server cannot start.
class PostgresImportTest : public HistoryImportTest {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so"))
      GTEST_SKIP() << "the PostgreSQL ODBC driver is not installed";
    // The folder is per process in the temp dir and is removed first, so leftovers from an earlier
    // run cannot interfere.
    server_ = fs::path(::testing::TempDir()) / ("quovera-postgres-" + std::to_string(getpid()));
    fs::remove_all(server_);
    // The script's stderr goes to a .err file. Its first stdout line is read below as the
    // connection string.
    const std::string start = std::string(QUOVERA_SOURCE_DIR) + "/scripts/start-postgres " +
                              server_.string() + " 2>" + server_.string() + ".err";
    FILE* pipe = popen(start.c_str(), "r");
    char line[1024] = {0};
    const bool read = pipe && fgets(line, sizeof line, pipe) != nullptr;
    const int status = pipe ? pclose(pipe) : -1;
    // Skips when the script printed nothing or exited nonzero. started_ is set only after this
    // check, so TearDown stops only a server that really started.
    if (!read || status != 0)
      GTEST_SKIP() << "no PostgreSQL server could be started (scripts/start-postgres)";
    started_ = true;
    connection_ = line;
    // Trailing CR and LF are stripped so that the line can serve as a connection string.
    while (!connection_.empty() && (connection_.back() == '\n' || connection_.back() == '\r'))
      connection_.pop_back();
    // The table name holds quotes, a semicolon and a comment marker, escaped as "" inside the
    // identifier. The second row's volume is NULL.
    const std::string sql =
        "CREATE TABLE \"Daily \"\"Prices\"\"; --\" (\"Date\" date, \"Close\" numeric(10,2), "
        "\"Volume\" bigint); INSERT INTO \"Daily \"\"Prices\"\"; --\" VALUES "
        "('2024-01-02', 12.50, 100), ('2024-01-03', 12.75, NULL);";
    std::ofstream(server_.string() + ".sql") << sql;
    const std::string psql = "psql -q -v ON_ERROR_STOP=1 -h " + server_.string() +
                             " -p 5432 -U quovera -f " + server_.string() +
                             ".sql postgres >/dev/null 2>&1";
    // A failed ASSERT here ends SetUp; TearDown still runs and stops the server, since started_ is
    // already true.
    ASSERT_EQ(std::system(psql.c_str()), 0) << "psql could not create the table";
    // Run last, so the plug-in is created only once the server and its table exist.
    HistoryImportTest::SetUp();
  }
  void TearDown() override {
    if (started_) {
      const std::string stop = std::string(QUOVERA_SOURCE_DIR) + "/scripts/start-postgres --stop " +
                               server_.string() + " >/dev/null 2>&1";
      EXPECT_EQ(std::system(stop.c_str()), 0);
      fs::remove_all(server_);
    }
    // These are removed even when no server started, since a failed start can still leave its .err
    // file.
    fs::remove(server_.string() + ".err");
    fs::remove(server_.string() + ".sql");
  }
  fs::path server_;
  std::string connection_;
  bool started_ = false;
};

TEST_F(PostgresImportTest, ATableOfAPostgresServerFillsATickersHistory) {
  std::vector<std::string> listed;
  host_.ui.QueueConnectionString(connection_);
  host_.ui.QueueWindow([&](platform::Window& window, platform::EventLoop&) {
    listed = window.Fields()[0].choices;
    EXPECT_TRUE(window.SetField("Table :", "Daily \"Prices\"; --"));
  });
  host_.ui.QueueText("ACME");
  host_.app->ChooseMenuItem("Tools/Import History Data/From Database");
  // Only the one table is listed. The numeric(10,2) value 12.50 reads back as 12.5, and the NULL
  // volume shows as "-".
  EXPECT_THAT(listed, ElementsAre("Daily \"Prices\"; --"));
  EXPECT_THAT(host_.ui.messages(), ElementsAre(HasSubstr("2 rows imported into ACME_endofday")));
  EXPECT_EQ(Table("ACME_endofday"),
            "2024-01-02 12.5 12.5 12.5 12.5 100 .. 2024-01-03 12.75 12.75 12.75 12.75 - (2)");
}

}  // namespace
}  // namespace quovera::test_support
