// `quovera import` run in this process on a temporary data folder: the
// imported days show at once in `quovera history`, and a failed import
// leaves them and says so in its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/number_text.h"
#include "support/shell_runner.h"

namespace quovera::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The ticker's symbol holds a '-', which the history table name turns into '_', as BRK_B_endofday
// in the expected message shows.
constexpr char kDocument[] = R"({
  "format": "quovera-portfolio", "version": 1, "name": "Small", "currency": "EUR",
  "folders": [{"name": "Growth", "Currency": "EUR", "tickers": [
    {"Symbol": "BRK-B", "Name": "Berkshire", "Currency": "USD", "Price": 400}]}]
})";

using Result = test::ShellResult;

class ImportRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id follows the test name, so runs of the test in separate processes get separate
    // folders.
    data_ = fs::path(::testing::TempDir()) /
            ("import-run-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(getpid()));
    fs::remove_all(data_);
    fs::create_directories(data_);
    std::ofstream(data_ / "small.json") << kDocument;
    platform::SetUserDecimalSeparator('.');
  }
  void TearDown() override {
    platform::SetUserDecimalSeparator(0);
    fs::remove_all(data_);
  }
  Result Run(std::vector<std::string> args) {
    std::vector<std::string> words = {"--data-dir", data_.string(), "--doc",
                                      (data_ / "small.json").string()};
    words.insert(words.end(), args.begin(), args.end());
    return test::RunShell(words);
  }
  fs::path data_;
};

TEST_F(ImportRunTest, AWorkbookFillsTheTickersHistoryAndAFailureKeepsIt) {
  const std::string xls = QUOVERA_TEST_DATA_DIR "/xls/aapl_2018_2019.xls";
  // The workbook's rows go to the ticker named by --ticker, whatever the file name says.
  const Result imported = Run({"import", "excel", xls, "--ticker", "BRK-B"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_THAT(imported.out, HasSubstr("History Data has been imported.\n252 rows imported into "
                                      "BRK_B_endofday, from 2018-10-17 to 2019-10-17."));
  // With --from and --to on the same day, history prints just that date's row and its values.
  const Result history = Run({"history", "BRK-B", "--from", "2018-10-17", "--to", "2018-10-17"});
  EXPECT_THAT(history.out,
              HasSubstr("2018-10-17  222.300003  222.639999  219.339996  221.190002  22885400"));

  // Taken before the failed import so the last check can show that no day was removed or changed.
  const std::string all_days = Run({"history", "BRK-B"}).out;
  const Result failed =
      Run({"import", "excel", QUOVERA_TEST_DATA_DIR "/xls/corrupt_msat.xls", "--ticker", "BRK-B"});
  // The loader's error goes to standard output and the summary to standard error, with status 1.
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.out, HasSubstr("Error Load : "));
  EXPECT_THAT(failed.err, HasSubstr("import: nothing was imported"));
  EXPECT_EQ(Run({"history", "BRK-B"}).out, all_days);
}

// The test's input is not a terminal, so a command missing its file or database cannot ask for it
// and fails with status 1; --table on an Excel import is refused as a usage error with status 2.
TEST_F(ImportRunTest, WhatIsMissingCannotBeAskedWithoutATerminal) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } const cases[] = {
      {{"import", "excel"}, 1, "without a terminal"},
      {{"import", "database"}, 1, "without a terminal"},
      {{"import", "excel", "x.xls", "--table", "t"}, 2, "--table is for a database"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says));
  }
}

}  // namespace
}  // namespace quovera::app
