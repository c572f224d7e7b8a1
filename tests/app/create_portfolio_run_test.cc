// `quovera create-portfolio` on a copy of the shipped sample, run in this
// process as the program runs it: the derived portfolio of each kind is
// saved and the next run shows its folders with their totals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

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

using Result = test::ShellResult;

// Each test works on its own copy of the shipped sample and its forex file, so the portfolios that
// create-portfolio adds are written to the copy and deleted with the folder. The clock and the
// decimal separator are pinned so the totals print the same on every machine.
class CreatePortfolioRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder takes the test's name, so tests never share a document. Anything left by an
    // earlier, interrupted run is removed before the copies are made, which copy_file needs
    // because by default it refuses to write over an existing file.
    data_ = fs::path(::testing::TempDir()) /
            ("create-portfolio-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(data_);
    fs::create_directories(data_);
    fs::copy_file(QUOVERA_SAMPLE_DIR "/Sample Portfolio.json", data_ / "sample.json");
    fs::copy_file(QUOVERA_SAMPLE_DIR "/forex.txt", data_ / "forex.txt");
    // Overwrites any QUOVERA_NOW already set, so the run sees the same moment whatever the
    // environment holds; TearDown unsets it.
    setenv("QUOVERA_NOW", "2024-12-20T18:00", 1);
    // With '.' the expected rows read 40473.97 and not a locale's 40473,97; TearDown hands the
    // choice back with 0.
    platform::SetUserDecimalSeparator('.');
  }
  void TearDown() override {
    platform::SetUserDecimalSeparator(0);
    unsetenv("QUOVERA_NOW");
    fs::remove_all(data_);
  }

  // Every call names the copied document and the per-test data folder, so a command that saves
  // writes only there and the next call reads what it saved.
  Result Run(std::vector<std::string> args) {
    std::vector<std::string> words = {"--data-dir", data_.string(), "--doc",
                                      (data_ / "sample.json").string()};
    words.insert(words.end(), args.begin(), args.end());
    return test::RunShell(words);
  }

  // Read in binary so the refusal test compares the document byte for byte.
  std::string Document() const {
    std::ifstream in(data_ / "sample.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The rows of `show` below the portfolio `name`: path, symbol, shares
  // and total value.
  std::string Shown(const std::string& name) {
    // Each csv row starts with its kind, folder or ticker, before the path; a failing show is
    // reported, and its rows are still filtered.
    const Result r = Run({"show", "--format", "csv", "--columns", "Shares,Total Value"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string rows;
    for (std::string line; std::getline(lines, line);) {
      // Drops a carriage return so rows printed with CRLF still equal the expected text.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto comma = line.find(',');
      // The match is a prefix of the path field, so Shown("By Year") also collects every "By
      // Year/..." row, while rows of portfolios made earlier in the same test are left out.
      if (line.compare(comma + 1, name.size(), name) == 0) rows += line + "\n";
    }
    return rows;
  }

  fs::path data_;
};

// Every kind but the years regroups the same 40473.97 euros of holdings.
// A year folder counts the shares bought that year (AAPL's 10 of 2019 as 40
// after the split of 2020), so the sale of 2023 leaves SAP.DE there with 0
// shares and 20 shares too many in the earlier years.
TEST_F(CreatePortfolioRunTest, EachKindOnTheSample) {
  // Folder totals add up to the portfolio: 18689 + 14644.88 + 7140.09 = 40473.97. A folder is not
  // the sum of its rows when they are in another currency: AAPL's 15269.4 stands in a USD folder
  // of 14644.88. By Year counts SAP.DE's 50 + 30 = 80 shares where 60 are held; at 13953 / 60 =
  // 232.55 a share, the extra 20 come to 4651, which is 45124.97 - 40473.97. By Asset Class splits
  // VLS60's 2000 shares into 1200 and 800, and 2929.32 + 1952.88 = 4882.2.
  struct Case {
    const char* kind;
    const char* name;
    const char* rows;
  } const cases[] = {
      {"by-year", "By Year",
       "folder,By Year,,,45124.97\n"
       "folder,By Year/In 2019,,,9763.25\n"
       "ticker,By Year/In 2019,AAPL,40,10179.6\n"
       "folder,By Year/In 2020,,,833.79\n"
       "ticker,By Year/In 2020,VOD.L,1000,691.2\n"
       "folder,By Year/In 2021,,,17933.8\n"
       "ticker,By Year/In 2021,SAP.DE,50,11627.5\n"
       "ticker,By Year/In 2021,VOD.L,500,345.6\n"
       "ticker,By Year/In 2021,VLS60,2000,4882.2\n"
       "folder,By Year/In 2022,,,16594.13\n"
       "ticker,By Year/In 2022,SAP.DE,30,6976.5\n"
       "ticker,By Year/In 2022,AAPL,20,5089.8\n"
       "ticker,By Year/In 2022,XBND.DE,100,4736\n"
       "folder,By Year/In 2023,,,0\n"
       "ticker,By Year/In 2023,SAP.DE,0,0\n"},
      {"by-currency", "By Currency",
       "folder,By Currency,,,40473.97\n"
       "folder,By Currency/In EUR,,,18689\n"
       "ticker,By Currency/In EUR,SAP.DE,60,13953\n"
       "ticker,By Currency/In EUR,XBND.DE,100,4736\n"
       "folder,By Currency/In USD,,,14644.88\n"
       "ticker,By Currency/In USD,AAPL,60,15269.4\n"
       "folder,By Currency/In GBP,,,7140.09\n"
       "ticker,By Currency/In GBP,VOD.L,1500,1036.8\n"
       "ticker,By Currency/In GBP,VLS60,2000,4882.2\n"},
      {"by-exchange", "By Exchange",
       "folder,By Exchange,,,40473.97\n"
       "folder,By Exchange/XETRA,,,18689\n"
       "ticker,By Exchange/XETRA,SAP.DE,60,13953\n"
       "ticker,By Exchange/XETRA,XBND.DE,100,4736\n"
       "folder,By Exchange/NASDAQ,,,14644.88\n"
       "ticker,By Exchange/NASDAQ,AAPL,60,15269.4\n"
       "folder,By Exchange/LSE,,,1250.69\n"
       "ticker,By Exchange/LSE,VOD.L,1500,1036.8\n"
       "folder,By Exchange/FUND,,,5889.4\n"
       "ticker,By Exchange/FUND,VLS60,2000,4882.2\n"},
      {"by-type", "By Type",
       "folder,By Type,,,40473.97\n"
       "folder,By Type/Stocks,,,29848.57\n"
       "ticker,By Type/Stocks,SAP.DE,60,13953\n"
       "ticker,By Type/Stocks,AAPL,60,15269.4\n"
       "ticker,By Type/Stocks,VOD.L,1500,1036.8\n"
       "folder,By Type/ETFs,,,4736\n"
       "ticker,By Type/ETFs,XBND.DE,100,4736\n"
       "folder,By Type/Funds,,,5889.4\n"
       "ticker,By Type/Funds,VLS60,2000,4882.2\n"},
      {"by-asset-class", "By Asset Class",
       "folder,By Asset Class,,,40473.97\n"
       "folder,By Asset Class/Equity,,,33382.21\n"
       "ticker,By Asset Class/Equity,SAP.DE,60,13953\n"
       "ticker,By Asset Class/Equity,AAPL,60,15269.4\n"
       "ticker,By Asset Class/Equity,VOD.L,1500,1036.8\n"
       "ticker,By Asset Class/Equity,VLS60,1200,2929.32\n"
       "folder,By Asset Class/Bonds,,,7091.76\n"
       "ticker,By Asset Class/Bonds,XBND.DE,100,4736\n"
       "ticker,By Asset Class/Bonds,VLS60,800,1952.88\n"},
  };
  // The kinds run one after another on the same document, so each later run also holds the
  // portfolios made before it, which Shown keeps out by name. The empty err checks that a creation
  // warns of nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Result r = Run({"create-portfolio", c.kind});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Shown(c.name), c.rows);
  }
}

TEST_F(CreatePortfolioRunTest, RefusalsSayWhyAndKeepTheDocument) {
  // By Type must exist before the cases, so the first case repeats a creation and the menu case
  // meets the same refusal.
  ASSERT_EQ(Run({"create-portfolio", "by-type"}).status, 0);
  // An empty out or err text matches any output, so such a case checks only the other stream.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  } const cases[] = {
      {{"create-portfolio", "by-type"},
       1,
       "The Portfolio \"By Type\" has already been created",
       "create-portfolio: no portfolio \"By Type\" was created"},
      {{"create-portfolio", "by-colour"}, 2, "", "by-colour not in"},
      {{"menu", "View/Create Portfolio/By Type"},
       0,
       "The Portfolio \"By Type\" has already been created",
       ""},
  };
  for (const Case& c : cases) {
    // The trace names the last argument: the kind or the menu path.
    SCOPED_TRACE(c.args.back());
    // Taken before each run so that a refusal can be shown to leave the document byte for byte as
    // it was.
    const std::string before = Document();
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.out));
    EXPECT_THAT(r.err, HasSubstr(c.err));
    // Only failing runs are checked for an unchanged document; the menu entry ends with status 0
    // after its message.
    if (c.status != 0) {
      EXPECT_EQ(Document(), before);
    }
  }
  // Removing it lets one start again; the kind may be named as the menu
  // names it.
  ASSERT_EQ(Run({"remove-folder", "By Type"}).status, 0);
  // The kind is named "By Type", as the menu names it, and not by-type.
  EXPECT_EQ(Run({"create-portfolio", "By Type"}).status, 0);
  // A non-empty result shows the Funds folder was built again after the removal.
  EXPECT_NE(Shown("By Type/Funds"), "");
}

// An empty document defines no asset classes, so the by-asset-class portfolio cannot be made, and
// the run reports both why and that nothing was created.
TEST_F(CreatePortfolioRunTest, NoAssetClassesNoPortfolio) {
  // new writes the empty document at the given path; the fixture's --doc still names the sample.
  ASSERT_EQ(Run({"new", (data_ / "empty.json").string()}).status, 0);
  const std::vector<std::string> base = {"--data-dir", data_.string(), "--doc",
                                         (data_ / "empty.json").string()};
  // The words are built by hand, with the program name as argv[0], because the fixture's Run would
  // name sample.json as the document.
  std::vector<std::string> words = {"quovera"};
  words.insert(words.end(), base.begin(), base.end());
  words.insert(words.end(), {"create-portfolio", "by-asset-class"});
  std::vector<char*> argv;
  // The pointers point into the strings of words, which stays unchanged and alive until app::Run
  // returns.
  for (std::string& word : words) argv.push_back(word.data());
  std::istringstream in;
  std::ostringstream out, err;
  // app::Run gets its own streams; the empty input stream gives it nothing to read.
  EXPECT_EQ(app::Run(static_cast<int>(argv.size()), argv.data(), in, out, err), 1);
  EXPECT_THAT(out.str(), HasSubstr("No Asset Classes defined!"));
  EXPECT_THAT(err.str(), HasSubstr("no portfolio \"By Asset Class\" was created"));
}

}  // namespace
}  // namespace quovera::app
