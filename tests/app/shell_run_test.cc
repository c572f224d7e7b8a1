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
    std::vector<std::string> words = {"--data-dir", data_.string(), "--doc",
                                      (data_ / "small.json").string()};
    words.insert(words.end(), args.begin(), args.end());
    return RunWords(words);
  }

  // quovera WORDS...
  static Result RunWords(std::vector<std::string> words) {
    words.insert(words.begin(), "quovera");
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

  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string Document() const { return ReadFile(data_ / "small.json"); }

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

TEST_F(ShellRunTest, ReportsLeaveTheDocumentByteForByte) {
  const std::vector<std::string> reports[] = {
      {"show"},  {"show", "--format", "json"}, {"history", "ABC"}, {"chart", "ABC"},
      {"rates"}, {"menu", "--list"},
  };
  const std::string before = Document();
  for (const auto& report : reports) {
    const Result r = Run(report);
    EXPECT_NE(r.status, 2) << report[0] << ": " << r.err;
    EXPECT_EQ(Document(), before) << report[0] << " changed the document";
  }
  // A command that changes the document saves it, in the order it was
  // written, with its numbers as they were written.
  ASSERT_EQ(Run({"set", "ABC", "Yield=2.5"}).status, 0);
  const std::string after = Document();
  EXPECT_NE(after, before);
  EXPECT_THAT(after, HasSubstr("\"Shares\": 10,"));
  EXPECT_THAT(after, HasSubstr("\"Price\": 10\n"));
  EXPECT_LT(after.find("\"format\""), after.find("\"version\""));
  EXPECT_LT(after.find("\"Name\": \"Abc Corp\""), after.find("\"Currency\": \"EUR\",\n"
                                                             "          \"Price\""));
  EXPECT_LT(after.find("\"Price\": 12.5"), after.find("\"Yield\": 2.5"));
}

TEST_F(ShellRunTest, DemoRunsInAFolderOfItsOwn) {
  const std::string before = Document();
  // A folder that holds the user's files is refused, and nothing in it
  // is touched.
  Result r = RunWords({"--data-dir", data_.string(), "demo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("is not empty; the demo runs in a new or empty folder"));
  EXPECT_EQ(Document(), before);
  EXPECT_FALSE(fs::exists(data_ / "Quovera.mdb"));
  EXPECT_FALSE(fs::exists(data_ / "Sample Portfolio.json"));

  r = RunWords(
      {"--data-dir", (data_ / "demo").string(), "--doc", (data_ / "small.json").string(), "demo"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("leave out --doc"));

  // An empty folder, even one whose last document is the user's, gets a
  // copy of the sample.
  ASSERT_EQ(Run({"show"}).status, 0);  // remembers small.json
  fs::create_directories(data_ / "demo");
  r = RunWords({"--data-dir", (data_ / "demo").string(), "demo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("After the update:"));
  EXPECT_TRUE(fs::exists(data_ / "demo" / "Sample Portfolio.json"));
  EXPECT_EQ(Document(), before);
}

TEST_F(ShellRunTest, FirstRunInTheDefaultDataFolderCreatesAnEmptyDocument) {
  const char* previous = std::getenv("XDG_DATA_HOME");
  const std::string saved = previous ? previous : "";
  setenv("XDG_DATA_HOME", (data_ / "home").c_str(), 1);
  unsetenv("QUOVERA_DATA_DIR");
  const Result r = RunWords({"show", "--format", "csv", "--columns", "Name"});
  const Result again = RunWords({"show", "--format", "csv", "--columns", "Name"});
  if (previous) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "kind,path,Symbol,Name\r\nfolder,,,Entire Portfolio\r\n");
  EXPECT_THAT(r.err, HasSubstr("created the empty document"));
  EXPECT_THAT(r.err, HasSubstr("quovera demo"));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  std::vector<std::string> documents;
  for (const auto& entry : fs::recursive_directory_iterator(data_ / "home")) {
    if (entry.path().extension() == ".json") documents.push_back(entry.path().filename());
  }
  EXPECT_EQ(documents, std::vector<std::string>{"Portfolio.json"});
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
