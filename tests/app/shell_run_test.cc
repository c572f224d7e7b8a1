// Whole runs of the shell in this process: Run with string streams on a
// temporary data folder, the plug-in loaded as the program loads it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/session.h"
#include "app/shell.h"
#include "host/history_store.h"
#include "platform/data_files.h"
#include "platform/date.h"
#include "platform/number_text.h"
#include "support/shell_runner.h"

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

using Result = test::ShellResult;

// Fixture for whole shell runs. Each test gets its own data folder named after the test, holding
// small.json. QUOVERA_NOW and the decimal separator are set for every run and undone in TearDown.
class ShellRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name in the folder keeps tests from reading each other's files. The
    // remove_all in the next line clears anything an earlier run of the same test left behind.
    data_ = fs::path(::testing::TempDir()) /
            ("shell-run-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(data_);
    fs::create_directories(data_);
    // The temporary stream is closed at the end of this statement, so the whole document is on
    // disk before any run reads it.
    std::ofstream(data_ / "small.json") << kSmallDocument;
    // The last argument 1 overwrites any value the environment already had. TearDown removes the
    // variable again, so it does not outlive the test.
    setenv("QUOVERA_NOW", "2024-12-20T18:00", 1);
    // With '.' as the separator, numbers such as 12.5 and 95.91 are read and printed with a point
    // in every test. TearDown sets 0 back.
    platform::SetUserDecimalSeparator('.');
  }
  // Undoes SetUp's process-wide settings, then deletes the folder with everything the runs wrote
  // into it.
  void TearDown() override {
    platform::SetUserDecimalSeparator(0);
    unsetenv("QUOVERA_NOW");
    fs::remove_all(data_);
  }

  // quovera --data-dir <data> --doc <data>/small.json ARGS...
  Result Run(const std::vector<std::string>& args) {
    // Every run through this helper names the same data folder and document. A later run therefore
    // sees what an earlier one saved, and the test's own arguments come after these options.
    std::vector<std::string> words = {"--data-dir", data_.string(), "--doc",
                                      (data_ / "small.json").string()};
    words.insert(words.end(), args.begin(), args.end());
    // The words go to the shell runner without a program name. It returns the exit status and both
    // streams.
    return RunWords(words);
  }

  // quovera WORDS...
  static Result RunWords(std::vector<std::string> words) { return test::RunShell(words); }

  static std::string ReadFile(const fs::path& path) {
    // Binary mode keeps line endings as they are on disk, so comparisons of the document are byte
    // for byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Tests read this before and after runs; equal text proves a refused or read-only command wrote
  // nothing.
  std::string Document() const { return ReadFile(data_ / "small.json"); }

  fs::path data_;
};

// Ten shares at 12.5 give a Total Value of 125. The folder and the whole portfolio hold only that
// ticker, so both totals are 125 too.
TEST_F(ShellRunTest, ShowPrintsTheDocument) {
  const Result r = Run({"show", "--format", "csv", "--columns", "Name,Shares,Price,Total Value"});
  // The error stream is streamed on failure so a wrong status shows its message.
  EXPECT_EQ(r.status, 0) << r.err;
  // CSV output puts kind, path and Symbol before the asked columns, ends each row with \r\n, and
  // leaves cells empty where a row kind has no value.
  EXPECT_EQ(r.out,
            "kind,path,Symbol,Name,Shares,Price,Total Value\r\n"
            "folder,,,Entire Portfolio,,,125\r\n"
            "folder,Growth,,Growth,,,125\r\n"
            "ticker,Growth,ABC,Abc Corp,10,12.5,125\r\n");
  // A successful run prints nothing on the error stream.
  EXPECT_EQ(r.err, "");
}

// With --format csv or json a run's message boxes go to the error stream, so
// that standard output holds the data alone; tables keep them beside it.
TEST(SessionTest, MachineOutputSendsMessagesToTheErrorStream) {
  // Both settings are checked: false keeps messages beside the output, true sends them to the
  // error stream.
  for (const bool machine : {false, true}) {
    SCOPED_TRACE(machine);
    SessionOptions options;
    options.messages_to_error_stream = machine;
    std::istringstream in;
    std::ostringstream out, err;
    Session session(options, in, out, err);
    // The message comes out followed by a newline, on exactly one of the two streams.
    session.console().ShowMessage("Error SetLimit");
    // The ternary picks the stream that must hold the message; the next line checks that the other
    // one stays empty.
    EXPECT_EQ((machine ? err : out).str(), "Error SetLimit\n");
    EXPECT_EQ((machine ? out : err).str(), "");
  }
  // The second half checks that parsing show's --format option and then calling the action's
  // preparation sets the flag for both csv and json.
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    SessionOptions options;
    CLI::App command;
    // The option as the command declares it, parsed, then read by its
    // preparation before the session opens.
    CommandAction action = commands::Show(command);
    const char* argv[] = {"show", "--format", format};
    // parse takes non-const char pointers, hence the cast. The count 3 matches the three words of
    // argv.
    command.parse(3, const_cast<char**>(argv));
    // prepare must run after parse so that it sees the parsed format.
    action.prepare(options);
    EXPECT_TRUE(options.messages_to_error_stream);
  }
}

// Each step is a separate run, so each later step finds the folder, ticker or transaction only if
// the step before saved the document.
TEST_F(ShellRunTest, EditsOfOneRunAreSavedForTheNext) {
  const std::vector<std::string> steps[] = {
      {"add-folder", "Growth/Europe", "--currency", "EUR"},
      {"add-ticker", "Growth/Europe", "XYZ", "--name", "Xyz AG"},
      {"add-transaction", "XYZ", "--date", "2024-02-01", "--type", "Buy", "--shares", "4",
       "--price", "5"},
      {"quote", "XYZ", "--prev-close", "5", "--price", "6"},
  };
  // ASSERT stops at the first failed step, because every later step depends on what it added.
  for (const auto& step : steps) {
    const Result r = Run(step);
    ASSERT_EQ(r.status, 0) << step[0] << ": " << r.err;
    // Edits print nothing on standard output.
    EXPECT_EQ(r.out, "") << step[0];
  }
  const Result r = Run({"show", "--format", "csv", "--columns", "Name,Shares,Price,Change"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The folder row's path is the full path, and Name is its last part, "Europe". Shares, Price and
  // Change are empty for a folder.
  EXPECT_THAT(r.out, HasSubstr("\nfolder,Growth/Europe,,Europe,,,\r\n"));
  // Four shares at price 6. Change is the price minus the previous close: 6 − 5 = 1.
  EXPECT_THAT(r.out, HasSubstr("\nticker,Growth/Europe,XYZ,Xyz AG,4,6,1\r\n"));
}

TEST_F(ShellRunTest, RatesConvertWithTheDataFolderRates) {
  // forex.txt holds a code, a name and a rate per tab-separated line; \r\n line ends are accepted
  // here.
  std::ofstream(data_ / "forex.txt") << "EUR\tEUR\t1\r\nUSD\tUS Dollar\t0.9591\r\n";
  // Worked cases: 100 USD × 0.9591 = 95.91 EUR; 95.91 EUR ÷ 0.9591 = 100.00 USD; and EUR to EUR
  // keeps 7. Results are printed with two decimals.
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
  // Each case is its own run, and the failure text names the case.
  for (const Case& c : cases) {
    const Result r = Run({"rates", "convert", c.amount, c.from, c.to});
    EXPECT_EQ(r.status, 0) << c.amount << " " << c.from << " " << c.to << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.amount << " " << c.from << " " << c.to;
  }
}

// Pence are a hundredth of a pound; a currency forex.txt does not list is
// refused rather than passed over.
TEST_F(ShellRunTest, RatesConvertPenceAndRefuseAnUnknownCurrency) {
  // The pound's rate is 1.2, with \n line ends this time.
  std::ofstream(data_ / "forex.txt") << "EUR\tEUR\t1\nGBP\tPound Sterling\t1.2\n";
  // 2500 GBp is 25 pounds × 1.2 = 30 EUR. 30 EUR ÷ 1.2 = 25 pounds, printed as 2500 for GBX. The
  // lower-case "gbp" is taken as pounds, so 25 become 2500 pence.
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
  // An unknown code on either side fails with status 1 and prints no result.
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
  // Rates: USD 0.9, GBP 1.2. CHF has no line, so NESN is counted 1:1.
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
  // AAPL 10 × 100 = 1000 USD → 900 EUR. VOD.L 1000 × 250 = 250000 pence = 2500 GBP → 3000 EUR.
  // NESN 10 × 50 = 500. BP.L 100 × 5 = 500 GBP → 600 EUR. Together that is 5000 EUR.
  const Result r = Run({"show", "--format", "csv", "--columns", "Total Value,% Portfolio"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Ticker totals stay in the ticker's own currency. % Portfolio is the share of the containing
  // folder: 900/5000 = 18, 3000/5000 = 60, 500/5000 = 10, 600/5000 = 12. BP.L is all of UK, so
  // 100. The root row has no percentage.
  EXPECT_EQ(r.out,
            "kind,path,Symbol,Total Value,% Portfolio\r\n"
            "folder,,,5000,\r\n"
            "folder,Mixed,,5000,100\r\n"
            "ticker,Mixed,AAPL,1000,18\r\n"
            "ticker,Mixed,VOD.L,250000,60\r\n"
            "ticker,Mixed,NESN,500,10\r\n"
            "folder,Mixed/UK,,500,12\r\n"
            "ticker,Mixed/UK,BP.L,500,100\r\n");
  // The CHF note is the only text on the error stream; standard output keeps only the CSV.
  EXPECT_EQ(r.err, "No exchange rate in forex.txt for CHF: counted 1:1 in the folder totals\n");

  // The rates report names the same missing rate on the error stream.
  const Result rates = Run({"rates"});
  EXPECT_EQ(rates.status, 0) << rates.err;
  EXPECT_THAT(rates.err, HasSubstr("for CHF:"));
}

// Usage errors found while parsing exit with 2, and errors about the document's content or the
// run's situation exit with 1. Each prints only on the error stream.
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
      {{"recalc"}, 1, "run with --yes or --no"},
  };
  // JSON output of the whole document is taken before the failing runs; the last line compares it
  // again to show none of them changed anything.
  const std::string before = Run({"show", "--format", "json"}).out;
  for (const Case& c : cases) {
    // The case with no arguments has no first word to name it by.
    const std::string name = c.args.empty() ? "(no command)" : c.args[0];
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << name << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << name;
    EXPECT_EQ(r.out, "") << name;
  }
  EXPECT_EQ(Run({"show", "--format", "json"}).out, before);
}

// Every case here is refused with standard output empty and the document file unchanged byte for
// byte.
TEST_F(ShellRunTest, BadInputIsRefusedAndTheDocumentKept) {
  // This page has neither "url" nor "page", so configure refuses it at /pages/0.
  std::ofstream(data_ / "quotes.json") << R"({"pages": [{"ticker": "ABC", "values": []}]})";
  // This page has a url, but its one value entry is an empty object, so configure refuses it at
  // /pages/0/values/0.
  std::ofstream(data_ / "values.json")
      << R"({"pages": [{"ticker": "ABC", "url": "http://example.com/q", "values": [{}]}]})";
  const std::string quotes = (data_ / "quotes.json").string();
  const std::string values = (data_ / "values.json").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } const cases[] = {
      // Transactions.
      {{"add-transaction", "ABC", "--date", "2024-02-01", "--type", "Sel", "--shares", "1"},
       1,
       "--type: \"Sel\" is not a transaction type (did you mean \"Sell\"?); the types are Buy, "
       "Sell,"},
      {{"add-transaction", "ABC", "--date", "2024-02-01", "--type", "Dividnd", "--price", "1"},
       1,
       "did you mean \"Dividend\"?"},
      {{"add-transaction", "ABC", "--date", "2024-02-01", "--type", "Buy", "--shares", "-3"},
       1,
       "--shares cannot be negative: -3"},
      {{"add-transaction", "ABC", "--date", "2024-02-01", "--type", "Buy", "--price", "-1"},
       1,
       "--price cannot be negative: -1"},
      {{"add-transaction", "ABC", "--date", "2024-02-01", "--type", "sell", "--shares", "11"},
       1,
       "ABC holds 10 shares on 2024-02-01; a Sell of 11 is refused (--force books it anyway)"},
      {{"add-transaction", "ABC", "--date", "2024-02-01", "--type", "Buy", "--currency", "EURO"},
       1,
       "--currency: \"EURO\" is not a currency code"},
      // Ticker properties.
      {{"set", "ABC", "Prce=1"},
       1,
       "set: a ticker has no property \"Prce\" (did you mean \"Price\"?)"},
      {{"set", "ABC", "Price=abc"}, 1, "set: Price takes a number, not \"abc\""},
      {{"set", "ABC", "Price=1", "Shares=100"}, 1, "set: \"Shares\" is computed"},
      {{"set", "ABC", "Total Value=5"}, 1, "set: \"Total Value\" is computed"},
      {{"set", "ABC", "Last Trade=yesterday"}, 1, "set: Last Trade takes an ISO date"},
      // Tickers and folders.
      {{"add-ticker", "Growth", ""}, 2, "add-ticker: the ticker needs a symbol"},
      {{"add-ticker", "Growth", "ABC"}, 1, "The folder \"Growth\" holds \"ABC\" already"},
      {{"add-ticker", "Growth", "XYZ", "--currency", "EURO"}, 1, "\"EURO\" is not a currency code"},
      {{"add-folder", "Cash", "--currency", "E"}, 1, "\"E\" is not a currency code"},
      // Unknown symbols and date ranges.
      {{"history", "NOPE"}, 1, "No ticker \"NOPE\""},
      {{"chart", "NOPE"}, 1, "No ticker \"NOPE\""},
      {{"add-history", "NOPE", "2024-01-02", "--close", "1"}, 1, "No ticker \"NOPE\""},
      {{"add-history", "ABC", "2024-01-02", "--close", "-1"}, 1, "--close cannot be negative"},
      {{"history", "ABC", "--from", "2024-05-01", "--to", "2024-01-01"},
       2,
       "--from 2024-05-01 is after --to 2024-01-01"},
      // Global options.
      {{"--page-timeout", "0", "show"},
       2,
       "--page-timeout: must be greater than 0 and at most 3600, not 0"},
      {{"--page-timeout", "-5", "show"},
       2,
       "--page-timeout: must be greater than 0 and at most 3600, not -5"},
      {{"--page-timeout", "1e30", "show"}, 2, "--page-timeout: must be greater than 0 and at most"},
      {{"--page-timeout", "inf", "show"}, 2, "--page-timeout: must be greater than 0"},
      {{"--page-timeout", "nan", "show"}, 2, "--page-timeout: must be greater than 0"},
      {{"--page-timeout", "3601", "show"}, 2, "at most 3600, not 3601"},
      {{"--max-page-size", "0", "show"}, 2, "--max-page-size: must be greater than 0"},
      {{"--max-page-size", "-1", "show"}, 2, "--max-page-size: must be greater than 0"},
      {{"--max-page-size", "1e30", "show"}, 2, "at most 1024, not 1e30"},
      // Quote page configuration.
      {{"configure", quotes}, 1, "/pages/0: \"url\" or \"page\" is required"},
      {{"configure", values}, 1, "/pages/0/values/0: \"value\" is required"},
      // Menus.
      {{"menu", "Tools/Nope"}, 2, "menu: no menu item \"Tools/Nope\""},
      {{"menu", "Help/About"}, 3, "\"Help/About\" is an item of the host application that this"},
      {{"menu", "Tools/Options"}, 3, "does not carry out"},
      {{"--select", "Growth", "menu", "Popup/Rename"}, 3, "does not carry out"},
  };
  // Read once: since every case is refused, the document must still equal this text after each
  // one.
  const std::string before = Document();
  for (const Case& c : cases) {
    std::string name;
    // Joined arguments name the case in failure messages.
    for (const std::string& arg : c.args) name += arg + " ";
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << name << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(Document(), before) << name << " changed the document";
  }
  // --doc naming a folder.
  const Result r = RunWords({"--data-dir", data_.string(), "--doc", data_.string(), "show"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr(" is a folder; name a document file in it"));
}

// The lower-case "sell" of 4 leaves 6 of the 10 shares. The Sell of 7 goes over that and is booked
// only because of --force.
TEST_F(ShellRunTest, AcceptedInputIsNormalized) {
  struct Case {
    std::vector<std::string> args;
  } const steps[] = {
      {{"add-ticker", "Growth", "GSK", "--currency", "GBp"}},
      {{"add-ticker", "Growth", "MSFT", "--currency", "usd"}},
      {{"add-transaction", "ABC", "--date", "2024-02-01", "--type", "sell", "--shares", "4",
        "--price", "11"}},
      {{"add-transaction", "ABC", "--date", "2024-02-02", "--type", "Sell", "--shares", "7",
        "--force"}},
      {{"set", "ABC", "Price=13", "_Note=kept", "Save=SAVE"}},
  };
  // EXPECT, not ASSERT: every step is independent enough that the checks below are still worth
  // running.
  for (const Case& step : steps) {
    const Result r = Run(step.args);
    EXPECT_EQ(r.status, 0) << step.args[0] << ": " << r.err;
  }
  const std::string text = Document();
  // GBp keeps its case, because pence differ from GBP. "usd" is saved upper-cased.
  EXPECT_THAT(text, HasSubstr("\"Currency\": \"GBp\""));
  EXPECT_THAT(text, HasSubstr("\"Currency\": \"USD\""));
  // The type is saved with its canonical capital, and the shares as the integer 4.
  EXPECT_THAT(text, HasSubstr("\"Type\": \"Sell\",\n"));
  EXPECT_THAT(text, HasSubstr("\"Shares\": 4,\n"));
  // A property with a leading underscore is saved as written; "Save" is stored under "_Save".
  EXPECT_THAT(text, HasSubstr("\"_Note\": \"kept\""));
  EXPECT_THAT(text, HasSubstr("\"_Save\": \"SAVE\""));
  EXPECT_THAT(text, HasSubstr("\"Price\": 13"));
}

// Each report must not change the document. Status 1 is allowed, as some reports may find nothing
// to show, but a usage error (2) is not.
TEST_F(ShellRunTest, ReportsLeaveTheDocumentByteForByte) {
  const std::vector<std::string> reports[] = {
      {"show"},
      {"show", "--format", "json"},
      {"history", "ABC"},
      {"chart", "ABC"},
      {"rates"},
      {"menu", "--list"},
      {"list", "tickers"},
      {"list", "transactions", "ABC"},
      {"list", "pages"},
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
  // The transaction's price 10 is the last key of its object, hence the newline after it.
  EXPECT_THAT(after, HasSubstr("\"Price\": 10\n"));
  EXPECT_LT(after.find("\"format\""), after.find("\"version\""));
  // The indentation picks the ticker's own Currency and Price, not the folder's or the
  // transaction's.
  EXPECT_LT(after.find("\"Name\": \"Abc Corp\""), after.find("\"Currency\": \"EUR\",\n"
                                                             "          \"Price\""));
  EXPECT_LT(after.find("\"Price\": 12.5"), after.find("\"Yield\": 2.5"));
}

TEST_F(ShellRunTest, ListsTickersAndTransactions) {
  // Setup: a folder in USD, a ticker whose name holds a comma, and a 2:1 split on ABC.
  ASSERT_EQ(Run({"add-folder", "Growth/Europe", "--currency", "USD"}).status, 0);
  ASSERT_EQ(Run({"add-ticker", "Growth/Europe", "XYZ", "--name", "Xyz, Inc."}).status, 0);
  // The split doubles the 10 shares to 20. Its date with a time is listed by date alone.
  ASSERT_EQ(Run({"add-transaction", "ABC", "--date", "2024-03-01 10:00", "--type", "Split",
                 "--ratio", "2:1"})
                .status,
            0);
  // Each case checks the exit status, the whole standard output, and a part of the error stream.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    const char* message;
  } const cases[] = {
      {{"list", "tickers", "--format", "csv"},
       0,
       "Symbol,Folder,Name,Currency,Shares\r\n"
       "ABC,Growth,Abc Corp,EUR,20\r\n"
       "XYZ,Growth/Europe,\"Xyz, Inc.\",USD,0\r\n",
       ""},
      {{"list", "transactions", "abc", "--format", "csv"},
       0,
       "N,Date,Type,Shares,Price,FOREX,Commission,Currency,Ratio\r\n"
       "1,2024-01-02,Buy,10,10,1,0,,\r\n"
       "2,2024-03-01,Split,0,0,1,0,,2:1\r\n",
       ""},
      {{"list", "transactions", "XYZ", "--format", "json"}, 0, "[]\n", ""},
      {{"list", "tickers"},
       0,
       "Symbol  Folder         Name       Currency  Shares\n"
       "------  -------------  ---------  --------  ------\n"
       "ABC     Growth         Abc Corp   EUR           20\n"
       "XYZ     Growth/Europe  Xyz, Inc.  USD            0\n",
       ""},
      {{"list", "transactions", "NOPE"}, 1, "", "No ticker \"NOPE\""},
      {{"list"}, 2, "", "A subcommand is required"},
      {{"list", "transactions"}, 2, "", "SYMBOL is required"},
      {{"list", "folders"}, 2, "", "A subcommand is required"},
  };
  // Listing is read-only, checked once after all cases.
  const std::string before = Document();
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& arg : c.args) name += arg + " ";
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << name;
  }
  EXPECT_EQ(Document(), before);
}

// Each edit is refused when what it names is not there, leaving the
// document byte for byte; a done edit is saved for the next run.
TEST_F(ShellRunTest, RemovesRenamesAndMoves) {
  // Setup: a Buy of 5 makes ABC 15 shares in 2 transactions, and XYZ lives in Growth/Europe.
  for (const std::vector<std::string>& step : {
           std::vector<std::string>{"add-folder", "Growth/Europe"},
           {"add-ticker", "Growth/Europe", "XYZ", "--currency", "USD"},
           {"add-folder", "Cash"},
           {"add-transaction", "ABC", "--date", "2024-03-01", "--type", "Buy", "--shares", "5"},
       }) {
    // Later cases depend on these steps, so the first failure stops the test.
    ASSERT_EQ(Run(step).status, 0) << step[0];
  }
  // Prefix of every `list tickers --format csv` output in this test.
  const std::string header = "Symbol,Folder,Name,Currency,Shares\r\n";
  const std::string abc = "ABC,Growth,Abc Corp,EUR,15\r\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;  // refusals
    std::string tickers;  // `list tickers` after a done edit, without its header
  } const cases[] = {
      {{"remove-ticker", "Growth", "NOPE"}, 1, "No ticker \"NOPE\" in the folder \"Growth\"", ""},
      {{"remove-ticker", "Cash", "ABC"}, 1, "No ticker \"ABC\" in the folder \"Cash\"", ""},
      {{"remove-ticker", "Nope", "ABC"}, 1, "No folder \"Nope\"", ""},
      {{"remove-folder", "Growth/Nope"}, 1, "No folder \"Growth/Nope\"", ""},
      {{"remove-folder", ""}, 2, "remove-folder: name a folder", ""},
      {{"remove-transaction", "ABC", "3"}, 1, "ABC has 2 transactions; there is no number 3", ""},
      {{"remove-transaction", "ABC", "0"}, 1, "there is no number 0", ""},
      {{"remove-transaction", "ABC", "one"}, 2, "Could not convert: N = one", ""},
      {{"remove-transaction", "NOPE", "1"}, 1, "No ticker \"NOPE\"", ""},
      {{"rename", "Growth", "cash"}, 1, "The folder \"Cash\" exists already", ""},
      {{"rename", "Growth", "A/B"}, 1, "a folder's name cannot hold \"/\"", ""},
      {{"rename", "Growth", ""}, 2, "rename: the folder needs a name", ""},
      {{"rename", "Nope", "X"}, 1, "No folder \"Nope\"", ""},
      {{"move", "ABC", "Growth"}, 1, "The folder \"Growth\" holds \"ABC\" already", ""},
      {{"move", "NOPE", "Cash"}, 1, "No ticker \"NOPE\"", ""},
      {{"move", "ABC", "Nope"}, 1, "No folder \"Nope\"", ""},
      {{"move", "ABC", ""}, 2, "move: name a folder", ""},
      {{"remove-transaction", "ABC", "1"},
       0,
       "",
       "ABC,Growth,Abc Corp,EUR,5\r\n"
       "XYZ,Growth/Europe,,USD,0\r\n"},
      {{"rename", "Growth/Europe", "Euro"},
       0,
       "",
       "ABC,Growth,Abc Corp,EUR,5\r\n"
       "XYZ,Growth/Euro,,USD,0\r\n"},
      {{"move", "xyz", "Cash"}, 0, "", "ABC,Growth,Abc Corp,EUR,5\r\nXYZ,Cash,,USD,0\r\n"},
      {{"remove-ticker", "Cash", "XYZ"}, 0, "", "ABC,Growth,Abc Corp,EUR,5\r\n"},
      {{"remove-folder", "Growth"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& arg : c.args) name += arg + " ";
    // Read again for each case, because the done edits at the end change the document one after
    // another.
    const std::string before = Document();
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << name << ": " << r.err;
    EXPECT_EQ(r.out, "") << name;
    // A refusal leaves the document as it was. A done edit must change it, and the ticker list
    // checked afterwards is built step by step through the last five cases.
    if (c.status != 0) {
      EXPECT_THAT(r.err, HasSubstr(c.message)) << name;
      EXPECT_EQ(Document(), before) << name << " changed the document";
    } else {
      EXPECT_NE(Document(), before) << name << " was not saved";
      EXPECT_EQ(Run({"list", "tickers", "--format", "csv"}).out, header + c.tickers) << name;
    }
  }
  // After ABC's folder was removed, no ticker ABC is left.
  EXPECT_EQ(Run({"list", "transactions", "ABC"}).status, 1);
  const Result show = Run({"show", "--format", "csv", "--columns", "Name"});
  // Only the root row and the remaining folder Cash are shown.
  EXPECT_EQ(show.out,
            "kind,path,Symbol,Name\r\nfolder,,,Entire Portfolio\r\nfolder,Cash,,Cash\r\n");
}

// The pages file configures two pages for ABC. The first lists its values in the order Price, Prev
// Close and gives WebCur; the second names the chromium engine.
TEST_F(ShellRunTest, ListsAndRemovesQuotePages) {
  std::ofstream(data_ / "quotes.json") << R"({"pages": [
    {"ticker": "ABC", "url": "http://example.com/abc", "WebCur": "EUR",
     "values": [{"value": "Price", "Tag": "td"}, {"value": "Prev Close", "Tag": "td"}]},
    {"ticker": "ABC", "url": "http://example.com/abc2", "engine": "chromium",
     "values": [{"value": "Price"}]}]})";
  std::ofstream(data_ / "bad-engine.json")
      << R"({"pages": [{"ticker": "XYZ", "url": "http://example.com/xyz", "engine": "lynx"}]})";
  std::ofstream(data_ / "again.json")
      << R"({"pages": [{"ticker": "ABC", "url": "http://example.com/abc", "values": []}]})";
  // ASSERT because every case below starts from these two pages.
  ASSERT_EQ(Run({"configure", (data_ / "quotes.json").string()}).status, 0);
  const std::string header = "Ticker,Address,Currency,Values,Engine\r\n";
  // The second page's listed row stays the same through every case.
  const std::string second = "ABC,http://example.com/abc2,,Price,chromium\r\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
    std::string pages;  // `list pages` after the step, without its header
  } const cases[] = {
      {{"list", "pages"},
       0,
       "",
       "ABC,http://example.com/abc,EUR,\"Prev Close, Price\",curl\r\n" + second},
      {{"remove-page", "ABC", "http://example.com/nope"},
       1,
       "No quote page \"http://example.com/nope\" is configured for \"ABC\"",
       "ABC,http://example.com/abc,EUR,\"Prev Close, Price\",curl\r\n" + second},
      {{"remove-page", "XYZ", "http://example.com/abc"},
       1,
       "No quote page",
       "ABC,http://example.com/abc,EUR,\"Prev Close, Price\",curl\r\n" + second},
      {{"remove-page", "ABC"},
       2,
       "URL is required",
       "ABC,http://example.com/abc,EUR,\"Prev Close, Price\",curl\r\n" + second},
      {{"remove-page", "ABC", "http://example.com/abc"}, 0, "", second},
      {{"remove-page", "ABC", "http://example.com/abc"}, 1, "No quote page", second},
      // Configured again, the page has none of the values it had.
      {{"configure", (data_ / "again.json").string()},
       0,
       "",
       "ABC,http://example.com/abc,,,curl\r\n" + second},
      // A page of an engine that does not exist configures nothing.
      {{"configure", (data_ / "bad-engine.json").string()},
       1,
       "/pages/0/engine: \"curl\" or \"chromium\", not \"lynx\"",
       "ABC,http://example.com/abc,,,curl\r\n" + second},
  };
  // Pages are kept outside the document, so configuring and removing them must leave it unchanged.
  const std::string document = Document();
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& arg : c.args) name += arg + " ";
    // After each step, `list pages` shows the resulting state. The row for the first page lists
    // its values as "Prev Close, Price", shows no engine as curl, and shows its WebCur as
    // Currency.
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << name << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << name;
    // A second run is needed per case, so each case costs two runs.
    EXPECT_EQ(Run({"list", "pages", "--format", "csv"}).out, header + c.pages) << name;
  }
  // After all the page changes, the document is still the text read before them.
  EXPECT_EQ(Document(), document);
}

TEST_F(ShellRunTest, DemoRunsInAFolderOfItsOwn) {
  // The user's document, to prove later that no demo run changed it.
  const std::string before = Document();
  // A folder that holds the user's files is refused, and nothing in it
  // is touched.
  Result r = RunWords({"--data-dir", data_.string(), "demo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("is not empty; the demo runs in a new or empty folder"));
  EXPECT_EQ(Document(), before);
  // Neither the history database nor the sample document is created in a refused folder.
  EXPECT_FALSE(fs::exists(data_ / "Quovera.mdb"));
  EXPECT_FALSE(fs::exists(data_ / "Sample Portfolio.json"));

  // The demo writes its own document, so naming one with --doc is a usage error (2).
  r = RunWords(
      {"--data-dir", (data_ / "demo").string(), "--doc", (data_ / "small.json").string(), "demo"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("leave out --doc"));

  // An empty folder, even one whose last document is the user's, gets a
  // copy of the sample.
  ASSERT_EQ(Run({"show"}).status, 0);  // remembers small.json
  fs::create_directories(data_ / "demo");
  // The demo folder is empty, so the demo runs and copies the sample into it.
  r = RunWords({"--data-dir", (data_ / "demo").string(), "demo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("After the update:"));
  EXPECT_TRUE(fs::exists(data_ / "demo" / "Sample Portfolio.json"));
  // The user's document stays unchanged.
  EXPECT_EQ(Document(), before);
}

TEST_F(ShellRunTest, FirstRunInTheDefaultDataFolderCreatesAnEmptyDocument) {
  // getenv's result may be changed by the setenv below, so its text is copied into a string first.
  const char* previous = std::getenv("XDG_DATA_HOME");
  const std::string saved = previous ? previous : "";
  // Without --data-dir or QUOVERA_DATA_DIR, the runs choose their folder from XDG_DATA_HOME, which
  // now points into the test's folder.
  setenv("XDG_DATA_HOME", (data_ / "home").c_str(), 1);
  unsetenv("QUOVERA_DATA_DIR");
  const Result r = RunWords({"show", "--format", "csv", "--columns", "Name"});
  const Result again = RunWords({"show", "--format", "csv", "--columns", "Name"});
  // The variable is restored right after the two runs, before any check.
  if (previous) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  EXPECT_EQ(r.status, 0) << r.err;
  // The new document has no folders, so only the root row is printed.
  EXPECT_EQ(r.out, "kind,path,Symbol,Name\r\nfolder,,,Entire Portfolio\r\n");
  EXPECT_THAT(r.err, HasSubstr("created the empty document"));
  EXPECT_THAT(r.err, HasSubstr("quovera demo"));
  // The second run finds the document the first one created and says nothing on the error stream.
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  std::vector<std::string> documents;
  // Searching the whole tree shows that exactly one document was created, and under which name.
  for (const auto& entry : fs::recursive_directory_iterator(data_ / "home")) {
    if (entry.path().extension() == ".json") documents.push_back(entry.path().filename());
  }
  EXPECT_EQ(documents, std::vector<std::string>{"Portfolio.json"});
}

TEST_F(ShellRunTest, VersionHelpAndTheNearestCommand) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // a part of standard output
    const char* err;  // a part of standard error
  } const cases[] = {
      {{"--version"}, 0, "quovera 0.", ""},
      {{"help"}, 0, "Usage: quovera [OPTIONS] SUBCOMMAND", ""},
      {{"help", "add-transaction"}, 0, "--type TEXT REQUIRED        One of Buy, Sell,", ""},
      {{"help", "add-transaction"}, 0, "--force", ""},
      {{"help", "nope"}, 2, "", "quovera: no command \"nope\"; `quovera help` lists the commands"},
      {{"shw"}, 2, "", "quovera: no command \"shw\" (did you mean \"show\"?)"},
      {{"--select", "Growth", "add-tiker", "Growth", "X"},
       2,
       "",
       "quovera: no command \"add-tiker\" (did you mean \"add-ticker\"?)"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& arg : c.args) name += arg + " ";
    // RunWords, because help and version need no data folder or document.
    const Result r = RunWords(c.args);
    EXPECT_EQ(r.status, c.status) << name << ": " << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.out)) << name;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << name;
    // A success prints nothing on the error stream, and a failure prints nothing on standard
    // output.
    EXPECT_EQ(c.status == 0 ? r.err : r.out, "") << name;
  }
}

TEST_F(ShellRunTest, HelpListsEveryCommandOfTheTable) {
  const Result r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::set<std::string> names;
  // Every entry of the command table needs a unique name and a description, and both must appear
  // in the help.
  for (const Command& command : Commands()) {
    EXPECT_TRUE(names.insert(command.name).second) << command.name << " is in the table twice";
    EXPECT_FALSE(command.description.empty()) << command.name;
    // The space after the name keeps one command's name from matching as part of a longer one.
    EXPECT_THAT(r.out, HasSubstr(command.name + " ")) << command.name;
    EXPECT_THAT(r.out, HasSubstr(command.description)) << command.name;
  }
  // A command taken from a host menu item says which item in its description.
  EXPECT_THAT(r.out, HasSubstr("Same as the menu item \"Tools/Update Funds\""));
}

// Every option, argument and subcommand of every command says in a line
// what it is for, so that `help COMMAND` describes all of it.
TEST(CommandTableTest, EveryOptionOfEveryCommandIsDescribed) {
  std::vector<std::string> undescribed;
  // A std::function is used so that the lambda can call itself for nested subcommands. Each
  // undescribed option or subcommand is recorded under its path of command names.
  std::function<void(CLI::App&, const std::string&)> check = [&](CLI::App& app,
                                                                 const std::string& path) {
    for (const CLI::Option* option : app.get_options()) {
      if (option->get_description().empty()) undescribed.push_back(path + " " + option->get_name());
    }
    // The filter accepts every subcommand, so the walk visits all of them.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
      if (sub->get_description().empty()) undescribed.push_back(path + " " + sub->get_name());
      check(*sub, path + " " + sub->get_name());
    }
  };
  for (const Command& command : Commands()) {
    // Each command is declared into an app of its own, as the shell does, so the walk sees just
    // its options and subcommands.
    CLI::App app{command.description, command.name};
    command.declare(app);
    check(app, command.name);
  }
  // Comparing to an empty list prints every undescribed path when the test fails.
  EXPECT_EQ(undescribed, std::vector<std::string>{});
}

// A folder's history is kept under its name: a rename takes it along, and a
// name whose table holds other history is refused with nothing changed.
TEST_F(ShellRunTest, RenameTakesTheFolderHistoryAlong) {
  {
    // History is written straight into the database before any run. The block ends the store's
    // lifetime before the shell opens the same file.
    host::HistoryStore history((data_ / platform::kHistoryDatabaseFileName).string());
    // Close 125 for Growth and 7 for Income.
    history.Write(host::HistoryTableName("Growth"), host::HistoryRow{45300, {}, {}, {}, 125, {}});
    history.Write(host::HistoryTableName("Income"), host::HistoryRow{45300, {}, {}, {}, 7, {}});
  }
  // Adding and then removing Income leaves the document without that folder, while its table still
  // holds the row of close 7.
  ASSERT_EQ(Run({"add-folder", "Income"}).status, 0);
  ASSERT_EQ(Run({"remove-folder", "Income"}).status, 0);  // its history stays behind

  const std::string before = Document();
  // Renaming Growth to Income would move Growth's history into that occupied table, so the rename
  // is refused and the document kept.
  Result r = Run({"rename", "Growth", "Income"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("rename: the history of \"Income\" would be table Income_endofday, "
                               "which holds other history already"));
  EXPECT_EQ(Document(), before);

  // The space in the new name becomes an underscore in the table name, as the message shows.
  r = Run({"rename", "Growth", "Growth Fund"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("table Growth_endofday is now Growth_Fund_endofday"));
  r = Run({"history", "Growth Fund", "--format", "csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The row written as Growth's history is now found under the new name.
  EXPECT_EQ(r.out, "Date,Open,High,Low,Close,Volume\r\n2024-01-09,,,,125,\r\n");
  // Sub-folders keep their history under their name as well.
  ASSERT_EQ(Run({"add-folder", "Growth Fund/Europe"}).status, 0);
  // The subfolder's table is named from its last name alone, "Europe", not from its path.
  host::HistoryStore((data_ / platform::kHistoryDatabaseFileName).string())
      .Write(host::HistoryTableName("Europe"), host::HistoryRow{45301, {}, {}, {}, 3, {}});
  ASSERT_EQ(Run({"rename", "Growth Fund/Europe", "Euro"}).status, 0);
  EXPECT_EQ(Run({"history", "Euro", "--format", "csv"}).out,
            "Date,Open,High,Low,Close,Volume\r\n2024-01-10,,,,3,\r\n");
  // After the rename, no history is found under the old name.
  EXPECT_EQ(Run({"history", "Europe"}).status, 1);
  // A change of case alone keeps the one table.
  r = Run({"rename", "Growth Fund", "growth fund"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Run({"history", "growth fund", "--format", "csv"}).out,
            "Date,Open,High,Low,Close,Volume\r\n2024-01-09,,,,125,\r\n");
}

// Removing a ticker keeps its history unless asked, and always while
// another folder holds the symbol.
TEST_F(ShellRunTest, RemoveTickerKeepsTheHistoryUnlessAsked) {
  // add-history creates the table ABC_endofday. ABC is then held in both Growth and Cash.
  ASSERT_EQ(Run({"add-history", "ABC", "2024-01-09", "--close", "12"}).status, 0);
  ASSERT_EQ(Run({"add-folder", "Cash"}).status, 0);
  ASSERT_EQ(Run({"add-ticker", "Cash", "ABC"}).status, 0);
  // One store stays open across the runs and is asked after each whether the table still exists.
  host::HistoryStore history((data_ / platform::kHistoryDatabaseFileName).string());

  // --drop-history is not obeyed while Growth still holds ABC.
  Result r = Run({"remove-ticker", "Cash", "ABC", "--drop-history"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("stays: the folder \"Growth\" holds the symbol too"));
  EXPECT_TRUE(history.HasTable("ABC_endofday"));

  // Without --drop-history the last holder is removed, but its table stays, and the message says
  // how to delete it.
  r = Run({"remove-ticker", "Growth", "ABC"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("The history of ABC stays in table ABC_endofday"));
  EXPECT_THAT(r.err, HasSubstr("`remove-ticker --drop-history` deletes it"));
  EXPECT_TRUE(history.HasTable("ABC_endofday"));

  // ABC is added again so it can be removed once more, this time with --drop-history as the last
  // holder.
  ASSERT_EQ(Run({"add-ticker", "Growth", "ABC"}).status, 0);
  r = Run({"remove-ticker", "Growth", "ABC", "--drop-history"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Deleted the history of ABC (table ABC_endofday)"));
  EXPECT_FALSE(history.HasTable("ABC_endofday"));
}

// A symbol held in two folders: the commands that act on one ticker need
// its folder, and act on that one.
TEST_F(ShellRunTest, SymbolHeldTwiceNeedsItsFolder) {
  ASSERT_EQ(Run({"add-folder", "Cash"}).status, 0);
  ASSERT_EQ(Run({"add-folder", "Other"}).status, 0);
  ASSERT_EQ(Run({"add-ticker", "Cash", "ABC"}).status, 0);
  // --folder picks Cash's ABC, so Cash's copy has a Buy of 3 while Growth's keeps its 10 shares.
  ASSERT_EQ(Run({"add-transaction", "ABC", "--folder", "Cash", "--date", "2024-02-01", "--type",
                 "Buy", "--shares", "3"})
                .status,
            0);
  // Without a folder each command is refused with a usage error (2) listing the folders in
  // document order. Naming a folder that lacks the symbol is refused with 1.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } const refused[] = {
      {{"remove-transaction", "ABC", "1"},
       2,
       "remove-transaction: \"ABC\" is held in 2 folders (\"Growth\", \"Cash\"); name the one you "
       "mean with --folder FOLDER-PATH"},
      {{"move", "ABC", "Other"},
       2,
       "move: \"ABC\" is held in 2 folders (\"Growth\", \"Cash\"); name the one you mean with "
       "--from-folder FOLDER-PATH"},
      {{"move", "ABC", "Other", "--from-folder", "Other"}, 1, "No ticker \"ABC\" in the folder"},
      {{"set", "ABC", "Name=Second"}, 2, "set: \"ABC\" is held in 2 folders"},
      {{"quote", "ABC", "--price", "9"}, 2, "quote: \"ABC\" is held in 2 folders"},
      {{"add-transaction", "ABC", "--date", "2024-03-01", "--type", "Buy", "--shares", "1"},
       2,
       "add-transaction: \"ABC\" is held in 2 folders"},
  };
  // None of the refused commands may change the document.
  const std::string before = Document();
  for (const Case& c : refused) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.args[0];
    EXPECT_EQ(Document(), before) << c.args[0];
  }
  // With the folder named, the same edits work on Cash's ABC alone.
  Result r = Run({"set", "ABC", "--folder", "Cash", "Name=Second"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Removing Cash's only transaction leaves that copy with 0 shares.
  r = Run({"remove-transaction", "ABC", "1", "--folder", "Cash"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Run({"move", "ABC", "Other", "--from-folder", "Cash"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Growth's ABC keeps its name and 10 shares; the moved copy is in Other with the new name.
  EXPECT_EQ(Run({"list", "tickers", "--format", "csv"}).out,
            "Symbol,Folder,Name,Currency,Shares\r\n"
            "ABC,Growth,Abc Corp,EUR,10\r\n"
            "ABC,Other,Second,EUR,0\r\n");
}

// recalc rebuilds the folder's history from its transactions; with --no it
// leaves the history as it was.
TEST_F(ShellRunTest, RecalcRebuildsAPortfolioHistoryThatHistoryShows) {
  // ABC closes 11 on 12-16 and 12 on 12-19.
  ASSERT_EQ(Run({"add-history", "ABC", "2024-12-16", "--close", "11"}).status, 0);
  ASSERT_EQ(Run({"add-history", "ABC", "2024-12-19", "--close", "12"}).status, 0);
  // The whole document adds up its portfolios, and Growth has no history yet.
  Result missing = Run({"--yes", "recalc"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.out, HasSubstr("The Historical Data for \"Growth\" is missing."));
  EXPECT_THAT(missing.err, HasSubstr("recalc: the history was left as it was"));
  // --no answers the question with no, so the run succeeds but no history is written.
  Result no = Run({"--no", "recalc", "Growth", "--start", "2024-12-16"});
  EXPECT_EQ(no.status, 0) << no.err;
  EXPECT_THAT(Run({"history", "Growth"}).out, HasSubstr("No history"));
  // The expected date text below is built with the same FormatShortDate the shell uses, so it
  // holds whatever that short format is.
  Result yes = Run({"--yes", "recalc", "Growth", "--start", "2024-12-16", "--end", "2024-12-20"});
  ASSERT_EQ(yes.status, 0) << yes.err;
  // The question names the start and today, in the short date format.
  EXPECT_THAT(
      yes.out,
      HasSubstr("deleted from " + platform::FormatShortDate(platform::MakeDate(2024, 12, 16)) +
                " until " + platform::FormatShortDate(platform::MakeDate(2024, 12, 20))));
  EXPECT_THAT(yes.out, HasSubstr("Your Portfolio has been recalculated and loaded"));
  const Result history = Run({"history", "Growth", "--format", "csv"});
  // Growth's value is 10 shares × the latest close on or before the day: 10 × 11 = 110 on 12-16
  // and still on 12-18, then 10 × 12 = 120 on 12-20.
  EXPECT_THAT(history.out, HasSubstr("2024-12-16,110,110,110,110,"));
  EXPECT_THAT(history.out, HasSubstr("2024-12-18,110,110,110,110,"));
  EXPECT_THAT(history.out, HasSubstr("2024-12-20,120,120,120,120,"));
  // An unknown folder fails with 1, while a start date that is not ISO is a usage error (2).
  EXPECT_EQ(Run({"--yes", "recalc", "Nowhere"}).status, 1);
  EXPECT_EQ(Run({"--yes", "recalc", "--start", "16.12.2024"}).status, 2);
}

}  // namespace
}  // namespace quovera::app
