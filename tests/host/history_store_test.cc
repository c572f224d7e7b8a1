/*
 * Tests how a symbol maps to its end-of-day table name, and the SQLite-backed store that reads,
 * writes, renames and drops those tables. Each fixture test works in its own temporary directory
 * named after the test, so a database file exists only once a store writes to it. Several tests
 * rely on that to check that reads and failed writes create nothing. Execute opens a raw second
 * connection so a test can alter the file behind the store's back. A second HistoryStore on the
 * same path confirms what was committed.
 */
#include "host/history_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/variant.h"

namespace quovera::host {
namespace {

using platform::DispatchError;
using ::testing::HasSubstr;

// Each case maps one symbol to its table. Every blank, punctuation mark or sign shown becomes one
// "_", while "&" is dropped. Lowercase accented letters lose their accent, but the capital
// accented letter is kept as it is. "_endofday" is appended in every case, so even the empty
// symbol yields a name.
TEST(HistoryTableNameTest, Table) {
  struct Case {
    const char* name;
    const char* symbol;
    const char* table;
  };
  const Case cases[] = {
      {"plain", "AAPL", "AAPL_endofday"},
      {"dot", "BRK.B", "BRK_B_endofday"},
      {"ampersand removed, blank to _", "A&B Fund", "AB_Fund_endofday"},
      {"index caret", "^GSPC", "_GSPC_endofday"},
      {"brackets", "Fund (Acc) [EUR]", "Fund__Acc___EUR__endofday"},
      {"punctuation", "a-b+c=d/e\\f<g>h?i,j'k:l;m~n%o#p!q",
       "a_b_c_d_e_f_g_h_i_j_k_l_m_n_o_p_q_endofday"},
      {"section and diaeresis signs",
       "a\xC2\xA7"
       "b\xC2\xA8"
       "c",
       "a_b_c_endofday"},
      {"lowercase accents made plain", "Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale",
       "Societe_Generale_endofday"},
      {"other accents",
       "fa\xC3\xA7"
       "ade \xC3\xA0 o\xC3\xB9 \xC3\xA8re",
       "facade_a_ou_ere_endofday"},
      {"capital accent stays",
       "\xC3\x89"
       "cole",
       "\xC3\x89"
       "cole_endofday"},
      {"quote and SQL", "X\"; DROP TABLE t;--", "X___DROP_TABLE_t____endofday"},
      {"empty", "", "_endofday"},
  };
  // The case name is streamed into the failure message so a failing row can be told apart from the
  // others.
  for (const Case& c : cases) EXPECT_EQ(HistoryTableName(c.symbol), c.table) << c.name;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removing first clears anything an earlier run of the same test left in the directory.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Reduces rows to their day values so that whole windows can be compared in one expectation.
  static std::vector<double> Days(const std::vector<HistoryRow>& rows) {
    std::vector<double> days;
    for (const HistoryRow& r : rows) days.push_back(r.day);
    return days;
  }

  // Runs `sql` on the file through a connection of its own.
  void Execute(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    // sqlite3_free accepts the null pointer left when no error message was set, so no check is
    // needed.
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // Naming the directory after the current test keeps tests from sharing or seeing each other's
  // files.
  const std::string dir_ = ::testing::TempDir() + "history_store_test_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string path_ = dir_ + "/history_data.db";
};

TEST_F(HistoryStoreTest, ReadsTheWindowOldestFirst) {
  HistoryStore store(path_);
  std::vector<HistoryRow> rows;
  // The days are written out of order, so the ordered result below shows that Read sorts by day.
  for (double day : {45005.0, 45001.0, 45003.0, 45002.0, 45004.0, 45000.0}) {
    rows.push_back({day, day + 0.1, day + 0.2, day + 0.3, day + 0.4, 1000});
  }
  store.Write("AAPL_endofday", rows);
  store.Write("AAPL_endofday", HistoryRow{45002, 1, 2, 3, 4, 5});  // replaces the day

  // Both bounds are inclusive: asking for 45001 to 45004 yields exactly four days.
  const auto window = store.Read("AAPL_endofday", 45001, 45004);
  EXPECT_EQ(Days(window), (std::vector<double>{45001, 45002, 45003, 45004}));
  // window[1] is day 45002, whose row was replaced by the single write, so its close is 4 rather
  // than 45002.4.
  EXPECT_EQ(window[1].close, 4);
  // Day 45003 was never replaced and keeps its close of day + 0.4.
  EXPECT_EQ(window[2].close, 45003.4);
  EXPECT_EQ(Days(store.Read("AAPL_endofday", 0, 1e9)).size(), 6u);
  // A table that was never written reads as empty instead of failing.
  EXPECT_TRUE(store.Read("MSFT_endofday", 0, 1e9).empty());

  // Another store on the same file sees what was written.
  HistoryStore other(path_);
  EXPECT_EQ(Days(other.Read("AAPL_endofday", 45004, 45005)), (std::vector<double>{45004, 45005}));
}

TEST_F(HistoryStoreTest, MissingValuesComeBackMissing) {
  HistoryStore store(path_);
  // std::nullopt marks absent values, and the read must hand them back as nullopt rather than as
  // 0.
  store.Write("T_endofday", HistoryRow{45000, std::nullopt, 2, std::nullopt, 4, std::nullopt});
  const auto rows = store.Read("T_endofday", 45000, 45000);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].open, std::nullopt);
  EXPECT_EQ(rows[0].high, 2);
  EXPECT_EQ(rows[0].low, std::nullopt);
  EXPECT_EQ(rows[0].close, 4);
  EXPECT_EQ(rows[0].volume, std::nullopt);
}

TEST_F(HistoryStoreTest, NamesWithQuotesAndSqlStayInTheirOwnTable) {
  HistoryStore store(path_);
  store.Write("t", HistoryRow{1, 1, 1, 1, 1, 1});
  // The raw symbol with an embedded quote, its mapped table name, and a name shaped to close the
  // identifier and add its own insert are each used verbatim as table names.
  const std::string hostile[] = {"X\"; DROP TABLE t;--", HistoryTableName("X\"; DROP TABLE t;--"),
                                 "t\" (timestamp) VALUES (99);--"};
  for (const std::string& table : hostile) {
    store.Write(table, HistoryRow{2, 2, 2, 2, 2, 2});
    EXPECT_EQ(Days(store.Read(table, 0, 10)), std::vector<double>{2}) << table;
  }
  // Table "t" still holds only day 1, so none of the writes above reached it.
  EXPECT_EQ(Days(store.Read("t", 0, 1e9)), std::vector<double>{1});
}

// A rename moves the rows and only them; a taken name is refused with
// both tables as they were, and the store keeps writing where it should.
TEST_F(HistoryStoreTest, RenameAndDropTables) {
  HistoryStore store(path_);
  // Renaming before any write returns false, and it must not create the database file.
  EXPECT_FALSE(store.RenameTable("Growth_endofday", "Fund_endofday"));  // no file yet
  EXPECT_FALSE(std::filesystem::exists(path_));
  store.Write("Growth_endofday", HistoryRow{1, {}, {}, {}, 10, {}});
  store.Write("Income_endofday", HistoryRow{2, {}, {}, {}, 20, {}});

  EXPECT_THROW(
      {
        try {
          // "income_endofday" differs from the existing "Income_endofday" only in case, which the
          // store treats as taken, so the rename throws.
          store.RenameTable("Growth_endofday", "income_endofday");
        } catch (const DispatchError& e) {
          EXPECT_THAT(e.what(), HasSubstr("The history table income_endofday exists already"));
          throw;
        }
      },
      DispatchError);
  EXPECT_EQ(Days(store.Read("Growth_endofday", 0, 10)), std::vector<double>{1});
  EXPECT_EQ(Days(store.Read("Income_endofday", 0, 10)), std::vector<double>{2});

  EXPECT_TRUE(store.RenameTable("Growth_endofday", "Fund_endofday"));
  EXPECT_FALSE(store.HasTable("Growth_endofday"));
  // Table lookups ignore case.
  EXPECT_TRUE(store.HasTable("fund_ENDOFDAY"));
  EXPECT_EQ(Days(store.Read("Fund_endofday", 0, 10)), std::vector<double>{1});
  // Writing under the old name after the rename starts a table of its own.
  store.Write("Growth_endofday", HistoryRow{3, {}, {}, {}, 30, {}});
  store.Write("Fund_endofday", HistoryRow{4, {}, {}, {}, 40, {}});
  EXPECT_EQ(Days(store.Read("Growth_endofday", 0, 10)), std::vector<double>{3});
  EXPECT_EQ(Days(store.Read("Fund_endofday", 0, 10)), (std::vector<double>{1, 4}));
  // A change of case alone is the same table.
  EXPECT_TRUE(store.RenameTable("Fund_endofday", "FUND_endofday"));
  // Renaming a table that does not exist returns false instead of throwing.
  EXPECT_FALSE(store.RenameTable("Nope_endofday", "Other_endofday"));

  EXPECT_TRUE(store.DropTable("Income_endofday"));
  EXPECT_FALSE(store.HasTable("Income_endofday"));
  // A second drop of the same table returns false.
  EXPECT_FALSE(store.DropTable("Income_endofday"));
  // Writing after a drop creates a fresh table that holds only the new row.
  store.Write("Income_endofday", HistoryRow{5, {}, {}, {}, 50, {}});
  EXPECT_EQ(Days(store.Read("Income_endofday", 0, 10)), std::vector<double>{5});
}

TEST_F(HistoryStoreTest, AFileThatIsNoDatabaseIsReportedAndLeftAlone) {
  // 4096 bytes of 'x' that do not form an SQLite database.
  const std::string text(4096, 'x');
  std::ofstream(path_, std::ios::binary) << text;
  HistoryStore store(path_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (attempt == 0) {
        store.Read("T_endofday", 0, 1e9);
      } else {
        store.Write("T_endofday", HistoryRow{1, 1, 1, 1, 1, 1});
      }
      // Reached only when the call above did not throw.
      ADD_FAILURE() << "no error on attempt " << attempt;
    } catch (const DispatchError& e) {
      // The error message names the file path.
      EXPECT_THAT(e.what(), HasSubstr(path_)) << attempt;
    }
  }
  std::stringstream content;
  content << std::ifstream(path_, std::ios::binary).rdbuf();
  // Neither failed call may rewrite or truncate the file.
  EXPECT_EQ(content.str(), text);
}

TEST_F(HistoryStoreTest, ReadingAMissingFileGivesNothingAndCreatesNothing) {
  HistoryStore store(path_);
  EXPECT_TRUE(store.Read("T_endofday", 0, 1e9).empty());
  // Reading when no file exists returns nothing and does not create the file.
  EXPECT_FALSE(std::filesystem::exists(path_));

  HistoryStore nowhere(dir_ + "/missing/history_data.db");
  EXPECT_TRUE(nowhere.Read("T_endofday", 0, 1e9).empty());
  // A write into a missing directory throws, and the check below shows the directory is not
  // created.
  EXPECT_THROW(nowhere.Write("T_endofday", HistoryRow{1, 1, 1, 1, 1, 1}), DispatchError);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing"));

  // Once the file exists, the store that failed to create it reads it.
  std::filesystem::create_directories(dir_ + "/missing");
  // A separate store creates the file. The earlier store, whose write failed, then reads it, so
  // that failure does not stick to the store.
  HistoryStore(dir_ + "/missing/history_data.db").Write("T_endofday", HistoryRow{1, 1, 1, 1, 1, 1});
  EXPECT_EQ(nowhere.Read("T_endofday", 0, 1e9).size(), 1u);
}

TEST_F(HistoryStoreTest, BulkWriteIsAllOrNothing) {
  HistoryStore store(path_);
  store.Write("T_endofday", HistoryRow{1, 1, 1, 1, 1, 1});
  // The trigger aborts any insert of day 4, which is the third of the five rows built below.
  Execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON T_endofday WHEN NEW.timestamp = 4 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  std::vector<HistoryRow> rows;
  for (double day = 2; day <= 6; ++day) rows.push_back({day, day, day, day, day, day});
  // The batch throws, and the next check shows days 2 and 3, inserted before day 4, were rolled
  // back with it.
  EXPECT_THROW(store.Write("T_endofday", rows), DispatchError);
  EXPECT_EQ(Days(store.Read("T_endofday", 0, 1e9)), std::vector<double>{1});

  // The failed transaction is over: later writes go through and last.
  rows.erase(rows.begin() + 2);
  // Index 2 held day 4, so without it the batch of days 2, 3, 5 and 6 goes through.
  store.Write("T_endofday", rows);
  // Closing, then reading through a fresh store, shows that the rows were committed to the file.
  store.Close();
  EXPECT_EQ(Days(HistoryStore(path_).Read("T_endofday", 0, 1e9)),
            (std::vector<double>{1, 2, 3, 5, 6}));
}

}  // namespace
}  // namespace quovera::host
