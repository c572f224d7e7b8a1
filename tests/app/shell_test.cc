// The shell as a person uses it: the built program run on a fresh data
// folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// status is the shell's exit code, or -1 when it did not exit normally; out and err hold its whole
// stdout and stderr.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Wraps the text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'. Paths with spaces or quotes then reach the
// program as one argument.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Returns the file's bytes unchanged, read in binary so the PNG header compares exactly; a file
// that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ShellTest : public ::testing::Test {
 protected:
  // Each test gets a folder named after itself. Removing any leftover first makes every test a
  // real first run, which the sample-creation test depends on.
  void SetUp() override {
    data_ =
        fs::path(::testing::TempDir()) /
        ("shell-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(data_);
  }
  // Only the data folder is removed; tests that write files beside it, named data_ plus a suffix,
  // remove those themselves.
  void TearDown() override { fs::remove_all(data_); }

  // Runs the built shell once on this test's data folder, with a fixed locale and a fixed current
  // time in QUOVERA_NOW so dates and number formats don't depend on the machine. args is pasted in
  // unquoted, so callers quote their own paths.
  Result Run(const std::string& args) {
    // popen captures only stdout, so stderr goes to a file beside the data folder and is read back
    // once the process has ended.
    const fs::path err = data_.string() + ".err";
    // stdin comes from /dev/null, so a prompt finds no terminal; the recalc and bare lookup cases
    // expect a refusal instead of a wait.
    const std::string command = "LANG=C.UTF-8 LC_ALL= QUOVERA_NOW=2024-12-20T18:00 " +
                                std::string(QUOVERA_SHELL) + " --data-dir " +
                                Quote(data_.string()) + " " + args + " 2>" + Quote(err.string()) +
                                " </dev/null";
    Result r;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    // Reads until fread returns 0 at end of stream, so all output is gathered before pclose waits
    // for the exit.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int status = pclose(pipe);
    // A process killed by a signal has no exit code and is reported as -1, a status no test
    // expects.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadFile(err);
    fs::remove(err);
    return r;
  }

  // EXPECT rather than ASSERT lets the helper still return a value; a failure carries stderr, and
  // output that is not JSON makes parse throw, which also fails the test.
  nlohmann::json ShowJson() {
    Result r = Run("show --format json");
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }

  // Returns the first row whose Symbol is a string equal to symbol, or nullptr. Folder rows carry
  // a null Symbol and are skipped. The pointer points into rows and is valid only while rows
  // lives.
  static const nlohmann::json* Row(const nlohmann::json& rows, const std::string& symbol) {
    for (const auto& row : rows) {
      if (row["Symbol"].is_string() && row["Symbol"] == symbol) return &row;
    }
    return nullptr;
  }

  fs::path data_;
};

TEST_F(ShellTest, FirstRunOpensTheSampleAndShowsItsColumns) {
  const nlohmann::json rows = ShowJson();
  EXPECT_TRUE(fs::exists(data_ / "Sample Portfolio.json"));
  EXPECT_TRUE(fs::exists(data_ / "history_data.db"));
  ASSERT_TRUE(rows.is_array());
  // The first row is always the top folder.
  EXPECT_EQ(rows[0]["kind"], "folder");
  EXPECT_EQ(rows[0]["Name"], "Entire Portfolio");

  // AAPL: 10 bought, split 4:1, 20 bought; USD, held in a EUR portfolio.
  const nlohmann::json* aapl = Row(rows, "AAPL");
  ASSERT_NE(aapl, nullptr);
  EXPECT_EQ((*aapl)["kind"], "ticker");
  EXPECT_EQ((*aapl)["path"], "Euro Growth");
  // The 10 shares become 40 after the 4:1 split, and the 20 bought later make 60.
  EXPECT_DOUBLE_EQ((*aapl)["Shares"].get<double>(), 60);
  EXPECT_NEAR((*aapl)["Total Value"].get<double>(), 60 * 254.49, 1e-9);
  // Money comes rounded to the cent, as the table shows it.
  EXPECT_NEAR((*aapl)["Total Cost"].get<double>(), 2100 + 7.5 / 0.893 + 3400 + 7.5 / 0.88, 0.005);

  // A ticker without quote fields shows them as null.
  const nlohmann::json* fund = Row(rows, "VLS60");
  ASSERT_NE(fund, nullptr);
  EXPECT_TRUE((*fund)["Prev. Close"].is_null());

  // Folder totals are in the folder's currency: the USD holding converted at 0.9591.
  for (const auto& row : rows) {
    if (row["kind"] == "folder" && row["path"] == "Euro Growth") {
      EXPECT_NEAR(row["Total Value"].get<double>(),
                  60 * 232.55 + 60 * 254.49 * 0.9591 + 100 * 47.36, 0.005);
    }
  }
}

TEST_F(ShellTest, SecondRunOpensTheLastDocument) {
  const fs::path doc = data_.string() + "-other.json";
  fs::remove(doc);
  // new also makes this the last document opened, so the show below, given no --doc, opens it and
  // not the sample.
  ASSERT_EQ(Run("new " + Quote(doc.string()) + " --currency CHF").status, 0);
  const nlohmann::json rows = ShowJson();
  ASSERT_EQ(rows.size(), 1u);  // only the empty top folder
  EXPECT_EQ(rows[0]["Currency"], "CHF");
  fs::remove(doc);
}

TEST_F(ShellTest, EditingCommandsBuildADocument) {
  const std::string doc = (data_.string() + "-doc.json");
  fs::remove(doc);
  struct Step {
    const char* args;
  } const steps[] = {
      {"add-folder Growth --currency EUR"},
      {"add-folder Growth/Old --inactive"},
      {"add-ticker Growth ABC --name 'Abc Corp' --currency EUR --type Stock"},
      {"add-transaction ABC --date 2024-01-02 --type Buy --shares 10 --price 20 --commission 1"},
      {"add-transaction ABC --date 2024-03-01 --type Split --ratio 2:1"},
      {"add-transaction ABC --date 2024-04-01 --type Sell --shares 5 --price 15"},
      {"quote ABC --prev-close 11 --price 12 --time '2024-12-20 17:00'"},
      {"set ABC _Note=kept Yield=2.5"},
  };
  // The steps run in order because each needs what an earlier one made: the folder before its
  // subfolder and ticker, the ticker before its transactions, and the split before the sale.
  ASSERT_EQ(Run("new " + Quote(doc)).status, 0);
  for (const Step& step : steps) {
    const Result r = Run(step.args);
    // ASSERT stops at the first failing step, since every later step would fail too; the message
    // names the step and its stderr.
    ASSERT_EQ(r.status, 0) << step.args << ": " << r.err;
  }
  const nlohmann::json rows = ShowJson();
  const nlohmann::json* abc = Row(rows, "ABC");
  ASSERT_NE(abc, nullptr);
  EXPECT_DOUBLE_EQ((*abc)["Shares"].get<double>(), 15);  // 10, doubled, 5 sold
  EXPECT_DOUBLE_EQ((*abc)["Total Value"].get<double>(), 15 * 12);
  // Change is the price 12 minus the previous close 11.
  EXPECT_DOUBLE_EQ((*abc)["Change"].get<double>(), 1);
  // A time given without seconds shows them as :00.
  EXPECT_EQ((*abc)["Last Trade"], "2024-12-20 17:00:00");
  // 20 shares at 10 plus 1 commission, a quarter of them sold.
  EXPECT_DOUBLE_EQ((*abc)["Total Cost"].get<double>(), 201 * 0.75);
  // The saved file keeps the underscore property as given and stores --inactive as Active false.
  const std::string saved = ReadFile(doc);
  EXPECT_THAT(saved, HasSubstr("\"_Note\": \"kept\""));
  EXPECT_THAT(saved, HasSubstr("\"Active\": false"));
  fs::remove(doc);
}

TEST_F(ShellTest, BadInputIsRefusedClearly) {
  // The document has a trailing comma inside the folder object on its third line.
  const std::string doc = data_.string() + "-bad.json";
  { std::ofstream(doc) << "{\n  \"folders\": [\n    {\"name\": \"A\",}\n  ]\n}\n"; }
  // The snapshot proves below that a failed open leaves the file as it was.
  const std::string before = ReadFile(doc);
  struct Case {
    const char* name;
    std::string args;
    int status;
    const char* message;
  } const cases[] = {
      {"invalid json", "--doc " + Quote(doc) + " show", 1, "line 3"},
      {"unknown symbol", "set NOPE Price=1", 1, "No ticker \"NOPE\""},
      {"unknown folder", "add-ticker Nowhere XYZ", 1, "No folder \"Nowhere\""},
      {"unknown menu path", "menu 'Tools/No Such Item'", 2, "no menu item"},
      {"a question without an answer", "recalc", 1, "run with --yes or --no"},
      {"bad date", "add-history SAP.DE 2024-02-30 --close 1", 2, "not an ISO date"},
      {"bad option", "show --format xml", 2, "format"},
  };
  // Status 1 marks something missing or unanswered, 2 a malformed command line: an unknown menu
  // path, the impossible date 2024-02-30, an unsupported format.
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.name;
  }
  // The invalid document must not have been rewritten, byte for byte.
  EXPECT_EQ(ReadFile(doc), before);
  fs::remove(doc);
}

TEST_F(ShellTest, HistoryAndChartOfTheSample) {
  // Adds a bar for the sample's SAP.DE with only a close and an open.
  Result r = Run("add-history SAP.DE 2024-12-23 --close 235.1 --open 233");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Run("history SAP.DE --from 2024-12-20 --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Date,Open,High,Low,Close,Volume"));
  // Missing High, Low and Volume stay empty fields, not zeros.
  EXPECT_THAT(r.out, HasSubstr("2024-12-23,233,,,235.1,"));
  // The sample's own bar for 2024-12-20 still shows beside the new one.
  EXPECT_THAT(r.out, HasSubstr("2024-12-20,"));
  r = Run("chart SAP.DE");
  ASSERT_EQ(r.status, 0) << r.err;
  // chart prints the path of the SVG it wrote as the first line of stdout.
  const std::string path = r.out.substr(0, r.out.find('\n'));
  EXPECT_THAT(ReadFile(path), HasSubstr("<svg"));
  EXPECT_THAT(ReadFile(path), HasSubstr("SAP.DE \u2014 SAP SE"));
  EXPECT_THAT(ReadFile(path), HasSubstr(">EUR</text>"));

  // --png draws the same chart as an image too; --from and --to pick its days.
  const std::string png = (data_ / "sap.png").string();
  r = Run("chart SAP.DE --from 2024-12-01 --to 2024-12-23 --png " + Quote(png));
  ASSERT_EQ(r.status, 0) << r.err;
  // With --png, stdout lists the SVG path and then the PNG path, one per line.
  EXPECT_EQ(r.out, path + "\n" + png + "\n");
  // The file must start with the standard 8-byte PNG signature.
  EXPECT_EQ(ReadFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  // More than 2000 bytes rules out an empty image.
  EXPECT_GT(fs::file_size(png), 2000u);
  EXPECT_THAT(ReadFile(path), HasSubstr(">2024-12-02</text>"));  // a Monday: weekly ticks
  // --from 2024-12-01 keeps every November day off the axis.
  EXPECT_THAT(ReadFile(path), Not(HasSubstr(">2024-11")));
  r = Run("chart SAP.DE --from 2024-12-23 --to 2024-12-01");
  // A reversed range is a usage error, 2, and the message names both dates.
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("--from 2024-12-23 is after --to 2024-12-01"));
}

TEST_F(ShellTest, LookupTeachesAValueThatTheUpdateThenReads) {
  // A saved copy of a quote page, read through a file URL so no network is used.
  const std::string page = std::string(QUOVERA_TEST_DATA_DIR) + "/pages/yahoo_quote_aapl_2020.html";
  // The sample value tells lookup which value on the page to find; on success it prints it and
  // saves the setting for AAPL's Price.
  Result r = Run("lookup --url " + Quote("file://" + page) +
                 " --ticker AAPL --type Price --sample 360.48 --currency USD");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Value Found and Saved"));
  EXPECT_THAT(r.out, HasSubstr("Result : 360.48"));
  // update reads the saved setting with no sample given and writes the price into the document.
  r = Run("update");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Price 360.48"));
  EXPECT_THAT(r.out, HasSubstr("Tickers have been updated."));
  const nlohmann::json rows = ShowJson();
  const nlohmann::json* aapl = Row(rows, "AAPL");
  ASSERT_NE(aapl, nullptr);
  EXPECT_DOUBLE_EQ((*aapl)["Price"].get<double>(), 360.48);
}

// Nothing found, or a page that did not load, fails the lookup; a configured
// page that fails fails the update, which says how many did, and what the
// other pages gave is kept.
TEST_F(ShellTest, LookupAndUpdateFailWhenAPageGivesNothing) {
  const std::string page = std::string(QUOVERA_TEST_DATA_DIR) + "/pages/yahoo_quote_aapl_2020.html";
  // A sample that is not on the page fails with 1 and says so on stdout.
  Result r = Run("lookup --url " + Quote("file://" + page) +
                 " --ticker AAPL --type Price --sample 987654.32 --currency USD");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("Value not Found"));
  // A URL whose file does not exist fails too.
  r = Run("lookup --url " + Quote("file://" + page + ".missing") +
          " --ticker AAPL --type Price --sample 360.48 --currency USD");
  EXPECT_EQ(r.status, 1);

  // Teaching AAPL correctly gives update one page that still works.
  r = Run("lookup --url " + Quote("file://" + page) +
          " --ticker AAPL --type Price --sample 360.48 --currency USD");
  ASSERT_EQ(r.status, 0) << r.err;
  // A second page, taught and then gone.
  const fs::path gone = data_ / "msft.html";
  // The data folder exists by now because earlier runs created it; the temporary stream closes at
  // the end of the statement, so the page is complete before lookup reads it.
  std::ofstream(gone) << "<html><body><span class='p'>412.50</span></body></html>";
  r = Run("lookup --url " + Quote("file://" + gone.string()) +
          " --ticker MSFT --type Price --sample 412.50 --currency USD");
  ASSERT_EQ(r.status, 0) << r.err;
  // Removing the page after teaching makes only MSFT's page fail in the update.
  fs::remove(gone);
  r = Run("update");
  // The update ends with 1 and the count on stderr, yet still prints and stores AAPL's price.
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("1 configured page failed"));
  EXPECT_THAT(r.out, HasSubstr("Price 360.48"));
  const nlohmann::json rows = ShowJson();
  const nlohmann::json* aapl = Row(rows, "AAPL");
  ASSERT_NE(aapl, nullptr);
  EXPECT_DOUBLE_EQ((*aapl)["Price"].get<double>(), 360.48);
}

TEST_F(ShellTest, LookupWithoutATerminalNeedsItsFields) {
  // With stdin not a terminal and no fields given, lookup cannot ask for them and fails with 1.
  const Result r = Run("lookup");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("without a terminal"));
}

TEST_F(ShellTest, MenuListShowsTheHostMenus) {
  // Top-level menus start at column 0, items are indented two spaces with their number in
  // brackets, and "-" marks a separator; the popup menu is listed too.
  const Result r = Run("menu --list");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("File\n  New [32776]\n  Open [32777]\n  Save [32778]\n  -\n"));
  EXPECT_THAT(r.out, HasSubstr("  Recalculate [33420]\n"));
  EXPECT_THAT(r.out, HasSubstr("Popup\n"));
  EXPECT_THAT(r.out, HasSubstr("  Properties [33011]\n"));
}

}  // namespace
