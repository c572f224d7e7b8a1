// Whole runs of the shell in this process: Run with string streams on a
// temporary data folder, the plug-in loaded as the program loads it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/number_text.h"

namespace quovera::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// One folder with one ticker: 10 shares bought at 10, now at 12.5.
constexpr char kSmallDocument[] = R"({
  "format": "quovera-portfolio", "version": 1, "name": "Small", "currency": "EUR",
  "folders": [{"name": "Growth", "Currency": "EUR", "tickers": [
    {"Symbol": "ABC", "Name": "Abc Corp", "Currency": "EUR", "Price": 12.5,
     "transactions": [{"Date": "2024-01-02", "Type": "Buy", "Shares": 10, "Price": 10}]}]}]
})";

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class ShellRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::path(::testing::TempDir()) /
            ("shell-run-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(data_);
    fs::create_directories(data_);
    std::ofstream(data_ / "small.json") << kSmallDocument;
    setenv("QUOVERA_NOW", "2024-12-20T18:00", 1);
    platform::SetUserDecimalSeparator('.');
  }
  void TearDown() override {
    platform::SetUserDecimalSeparator(0);
    unsetenv("QUOVERA_NOW");
    fs::remove_all(data_);
  }

  // quovera --data-dir <data> --doc <data>/small.json ARGS...
  Result Run(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"quovera", "--data-dir", data_.string(), "--doc",
                                      (data_ / "small.json").string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    std::istringstream in;
    std::ostringstream out, err;
    Result r;
    r.status = app::Run(static_cast<int>(argv.size()), argv.data(), in, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  fs::path data_;
};

TEST_F(ShellRunTest, ShowPrintsTheDocument) {
  const Result r = Run({"show", "--format", "csv", "--columns", "Name,Shares,Price,Total Value"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "kind,path,Symbol,Name,Shares,Price,Total Value\r\n"
            "folder,,,Entire Portfolio,,,125\r\n"
            "folder,Growth,,Growth,,,125\r\n"
            "ticker,Growth,ABC,Abc Corp,10,12.5,125\r\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(ShellRunTest, EditsOfOneRunAreSavedForTheNext) {
  const std::vector<std::string> steps[] = {
      {"add-folder", "Growth/Europe", "--currency", "EUR"},
      {"add-ticker", "Growth/Europe", "XYZ", "--name", "Xyz AG"},
      {"add-transaction", "XYZ", "--date", "2024-02-01", "--type", "Buy", "--shares", "4",
       "--price", "5"},
      {"quote", "XYZ", "--prev-close", "5", "--price", "6"},
  };
  for (const auto& step : steps) {
    const Result r = Run(step);
    ASSERT_EQ(r.status, 0) << step[0] << ": " << r.err;
    EXPECT_EQ(r.out, "") << step[0];
  }
  const Result r = Run({"show", "--format", "csv", "--columns", "Name,Shares,Price,Change"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\nfolder,Growth/Europe,,Europe,,,\r\n"));
  EXPECT_THAT(r.out, HasSubstr("\nticker,Growth/Europe,XYZ,Xyz AG,4,6,1\r\n"));
}

TEST_F(ShellRunTest, RatesConvertWithTheDataFolderRates) {
  std::ofstream(data_ / "forex.txt") << "EUR\tEUR\t1\r\nUSD\tUS Dollar\t0.9591\r\n";
  struct Case {
    const char* amount;
    const char* from;
    const char* to;
    const char* out;
  } const cases[] = {
      {"100", "USD", "EUR", "95.91\n"},
      {"95.91", "EUR", "USD", "100.00\n"},
      {"7", "EUR", "EUR", "7.00\n"},
  };
  for (const Case& c : cases) {
    const Result r = Run({"rates", "convert", c.amount, c.from, c.to});
    EXPECT_EQ(r.status, 0) << c.amount << " " << c.from << " " << c.to << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.amount << " " << c.from << " " << c.to;
  }
}

// Pence are a hundredth of a pound; a currency forex.txt does not list is
// refused rather than passed over.
TEST_F(ShellRunTest, RatesConvertPenceAndRefuseAnUnknownCurrency) {
  std::ofstream(data_ / "forex.txt") << "EUR\tEUR\t1\nGBP\tPound Sterling\t1.2\n";
  const struct {
    const char* amount;
    const char* from;
    const char* to;
    const char* out;
  } cases[] = {
      {"2500", "GBp", "EUR", "30.00\n"},
      {"30", "EUR", "GBX", "2500.00\n"},
      {"25", "gbp", "GBp", "2500.00\n"},
  };
  for (const auto& c : cases) {
    const Result r = Run({"rates", "convert", c.amount, c.from, c.to});
    EXPECT_EQ(r.status, 0) << c.amount << " " << c.from << " " << c.to << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.amount << " " << c.from << " " << c.to;
  }
  for (const auto& [from, to] : {std::pair("XXX", "EUR"), std::pair("EUR", "XXX")}) {
    const Result r = Run({"rates", "convert", "100", from, to});
    EXPECT_EQ(r.status, 1) << from << " " << to;
    EXPECT_EQ(r.out, "") << from << " " << to;
    EXPECT_THAT(r.err, HasSubstr("unknown currency XXX")) << from << " " << to;
  }
}

// A euro document holding dollars, pence, francs (not in forex.txt) and a
// folder in pounds: 900 + 3 000 + 500 (1:1) + 600 euros. The shares of the
// portfolio add up to 100; the francs are named on standard error only.
TEST_F(ShellRunTest, ShowCountsMixedCurrenciesAndNamesTheUnconverted) {
  std::ofstream(data_ / "forex.txt") << "EUR\tEUR\t1\nUSD\tUS Dollar\t0.9\nGBP\tPound\t1.2\n";
  std::ofstream(data_ / "small.json") << R"({
    "format": "quovera-portfolio", "version": 1, "name": "Mixed", "currency": "EUR",
    "folders": [{"name": "Mixed", "Currency": "EUR", "tickers": [
      {"Symbol": "AAPL", "Currency": "USD", "Price": 100,
       "transactions": [{"Date": "2024-01-02", "Type": "Buy", "Shares": 10, "Price": 80}]},
      {"Symbol": "VOD.L", "Currency": "GBp", "Price": 250,
       "transactions": [{"Date": "2024-01-02", "Type": "Buy", "Shares": 1000, "Price": 200}]},
      {"Symbol": "NESN", "Currency": "CHF", "Price": 50,
       "transactions": [{"Date": "2024-01-02", "Type": "Buy", "Shares": 10, "Price": 40}]}],
     "folders": [{"name": "UK", "Currency": "GBP", "tickers": [
      {"Symbol": "BP.L", "Currency": "GBP", "Price": 5,
       "transactions": [{"Date": "2024-01-02", "Type": "Buy", "Shares": 100, "Price": 4}]}]}]}]
  })";
  const Result r = Run({"show", "--format", "csv", "--columns", "Total Value,% Portfolio"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "kind,path,Symbol,Total Value,% Portfolio\r\n"
            "folder,,,5000,\r\n"
            "folder,Mixed,,5000,100\r\n"
            "ticker,Mixed,AAPL,1000,18\r\n"
            "ticker,Mixed,VOD.L,250000,60\r\n"
            "ticker,Mixed,NESN,500,10\r\n"
            "folder,Mixed/UK,,500,12\r\n"
            "ticker,Mixed/UK,BP.L,500,100\r\n");
  EXPECT_EQ(r.err, "No exchange rate in forex.txt for CHF: counted 1:1 in the folder totals\n");

  const Result rates = Run({"rates"});
  EXPECT_EQ(rates.status, 0) << rates.err;
  EXPECT_THAT(rates.err, HasSubstr("for CHF:"));
}

TEST_F(ShellRunTest, FailuresGoToTheErrorStreamWithTheirExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } const cases[] = {
      {{}, 2, "A subcommand is required"},
      {{"show", "--format", "xml"}, 2, "--format: xml not in {table,csv,json}"},
      {{"--yes", "--no", "show"}, 2, "--yes excludes --no"},
      {{"set", "ABC", "Price"}, 2, "quovera: set: expected NAME=VALUE, got \"Price\""},
      {{"history", "ABC", "--from", "2024-13-01"}, 2, "quovera: --from is not an ISO date"},
      {{"set", "NOPE", "Price=1"}, 1, "quovera: No ticker \"NOPE\""},
      {{"add-folder", "Growth"}, 1, "quovera: The folder \"Growth\" exists already"},
      {{"lookup"}, 1, "without a terminal"},
      {{"recalc"},
       3,
       "quovera: \"Portfolio Re-Calculation\" is not available in this version yet."},
      {{"create-portfolio", "year"},
       3,
       "quovera: \"Create Portfolio By Year\" is not available in this version yet."},
  };
  const std::string before = Run({"show", "--format", "json"}).out;
  for (const Case& c : cases) {
    const std::string name = c.args.empty() ? "(no command)" : c.args[0];
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << name << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << name;
    EXPECT_EQ(r.out, "") << name;
  }
  EXPECT_EQ(Run({"show", "--format", "json"}).out, before);
}

TEST_F(ShellRunTest, HelpListsEveryCommandOfTheTable) {
  const Result r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::set<std::string> names;
  for (const Command& command : Commands()) {
    EXPECT_TRUE(names.insert(command.name).second) << command.name << " is in the table twice";
    EXPECT_FALSE(command.description.empty()) << command.name;
    EXPECT_THAT(r.out, HasSubstr(command.name + " ")) << command.name;
    EXPECT_THAT(r.out, HasSubstr(command.description)) << command.name;
  }
  EXPECT_THAT(r.out, HasSubstr("Same as the menu item \"Tools/Update Funds\""));
}

}  // namespace
}  // namespace quovera::app
