// Runs of the shell under faults: a second run on the same data folder, a
// document changed behind the run's back, damaged databases, files left by
// killed runs, input that cannot be stored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/shell.h"
#include "platform/number_text.h"
#include "support/shell_runner.h"

namespace quovera::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One ticker with a single buy, a small document that every fault case can compare byte for byte.
constexpr char kSmallDocument[] = R"({
  "format": "quovera-portfolio", "version": 1, "name": "Small", "currency": "EUR",
  "folders": [{"name": "Growth", "tickers": [
    {"Symbol": "BRK.B", "Price": 12.5,
     "transactions": [{"Date": "2024-01-02", "Type": "Buy", "Shares": 10, "Price": 10}]}]}]
})";

using Result = test::ShellResult;

// Read in binary so any change to the file, even to a line ending, fails the comparison.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ShellFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::path(::testing::TempDir()) /
            ("shell-faults-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(data_);
    fs::create_directories(data_);
    doc_ = data_ / "small.json";
    std::ofstream(doc_) << kSmallDocument;
    setenv("QUOVERA_NOW", "2024-12-20T18:00", 1);
    platform::SetUserDecimalSeparator('.');
  }
  void TearDown() override {
    platform::SetUserDecimalSeparator(0);
    unsetenv("QUOVERA_NOW");
    // Only the busy test sets it; it is unset here so later tests in this process wait the usual
    // time.
    unsetenv("QUOVERA_LOCK_WAIT");
    // The read-only test takes away the owner's write permission; it is given back first, or
    // remove_all could not delete the folder's contents.
    fs::permissions(data_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(data_);
  }

  // quovera --data-dir <data> --doc <data>/small.json ARGS...
  Result Run(const std::vector<std::string>& args, const fs::path& data_dir = {}) {
    // An empty data_dir means the fixture's folder. The document stays the same, so two data
    // folders can share one document.
    std::vector<std::string> words = {"--data-dir", (data_dir.empty() ? data_ : data_dir).string(),
                                      "--doc", doc_.string()};
    words.insert(words.end(), args.begin(), args.end());
    return test::RunShell(words);
  }

  // Gives a Session opened in this process the same folder and document the shell runs use.
  SessionOptions Options() const {
    SessionOptions options;
    options.data_dir = data_.string();
    options.document = doc_.string();
    options.registry = platform::Folders::RegistrationFile(platform::Folders::ExecutableFolder());
    return options;
  }

  fs::path data_;
  fs::path doc_;
};

TEST_F(ShellFaultsTest, ASecondRunOnTheDataFolderWaitsThenSaysBusy) {
  std::istringstream in;
  std::ostringstream out, err;
  {
    Session first(Options(), in, out, err);
    // The open Session holds the data folder until it is destroyed at the end of the block.
    first.Open();
    // Set after the first run is open, so only the second run waits 0.3 before giving up.
    setenv("QUOVERA_LOCK_WAIT", "0.3", 1);
    const std::string before = ReadFile(doc_);
    const Result second = Run({"add-ticker", "Growth", "XYZ"});
    EXPECT_EQ(second.status, 1);
    EXPECT_THAT(second.err, HasSubstr("another run of quovera is using the data folder " +
                                      data_.string() + "; waiting"));
    EXPECT_THAT(second.err, HasSubstr("quovera: busy: "));
    // The busy run must not have saved its new ticker.
    EXPECT_EQ(ReadFile(doc_), before);
  }
  // Once the first run is over, the next goes ahead.
  const Result next = Run({"add-ticker", "Growth", "XYZ"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_THAT(ReadFile(doc_), HasSubstr("\"XYZ\""));
}

// Two runs on one document through two data folders: the one that saves
// last refuses rather than undo the other's work.
TEST_F(ShellFaultsTest, ADocumentChangedOnDiskIsNotWrittenOver) {
  std::istringstream in;
  std::ostringstream out, err;
  Session first(Options(), in, out, err);
  first.Open();
  // A second data folder, so the other run is not held by this run's lock and saves XYZ into the
  // shared document.
  const fs::path other_data = data_ / "other";
  const Result other = Run({"add-ticker", "Growth", "XYZ"}, other_data);
  ASSERT_EQ(other.status, 0) << other.err;
  const std::string theirs = ReadFile(doc_);

  // Changes a price so Save has something to write over the other run's version.
  first.Ticker("BRK.B")->SetProperty("Price", 13.0);
  try {
    first.Save();
    ADD_FAILURE() << "saved over the other run's work";
  } catch (const ShellError& e) {
    // The message names the document by its absolute path.
    EXPECT_THAT(e.what(), HasSubstr(fs::absolute(doc_).string() +
                                    " was changed by another program while this run had it open"));
  }
  EXPECT_EQ(ReadFile(doc_), theirs);
}

TEST_F(ShellFaultsTest, SavesOfTheRunItselfFollowEachOther) {
  std::istringstream in;
  std::ostringstream out, err;
  Session session(Options(), in, out, err);
  session.Open();
  // Two saves in a row: the second must take the file its own first save wrote as unchanged and
  // write over it.
  for (const double price : {13.0, 14.0}) {
    session.Ticker("BRK.B")->SetProperty("Price", price);
    session.Save();
  }
  EXPECT_THAT(ReadFile(doc_), HasSubstr("\"Price\": 14"));
}

TEST_F(ShellFaultsTest, DocumentsTooDeepOrWithNumbersTooLargeAreRefusedWithThePlace) {
  // Builds a document of depth nested folders; each round opens a folders array and an object, two
  // JSON levels.
  const auto nested = [](int depth) {
    std::string text = "{\"name\": \"Deep\"";
    for (int i = 0; i < depth; ++i) text += ", \"folders\": [{\"name\": \"F\"";
    for (int i = 0; i < depth; ++i) text += "}]";
    return text + "}";
  };
  struct Case {
    std::string document;
    std::string message;
  };
  // For 10000 rounds the parser stops at level 117. The root object is level 1, and round k opens
  // levels 2k and 2k + 1, so round 58's brace stands at column 15 + 26 × 57 + 15 = 1512. With 51
  // rounds the document stays under 116 JSON levels and is refused by the folder limit of 50
  // instead, at a JSON pointer. The numbers begin at column 39, and the 400-digit one is quoted by
  // its first 24 digits.
  const Case cases[] = {
      {nested(10'000), "line 1, column 1512: nested more than 116 levels deep"},
      {nested(1'000), "nested more than 116 levels deep"},
      {nested(51), "/folders/0: folders are nested more than 50 levels deep"},
      {R"({"tickers": [{"Symbol": "X", "Price": 1e400}]})", "line 1, column 39: the number 1e400"},
      {"{\"tickers\": [{\"Symbol\": \"X\", \"Price\": " + std::string(400, '7') + "}]}",
       "line 1, column 39: the number 777777777777777777777777... is too large"},
  };
  // Each case overwrites the document, and the refused run must leave it exactly as written.
  for (const Case& c : cases) {
    std::ofstream(doc_, std::ios::trunc) << c.document;
    const Result r = Run({"show"});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_THAT(r.err, HasSubstr(doc_.string() + ": ")) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(ReadFile(doc_), c.document);
  }
}

TEST_F(ShellFaultsTest, NamesThatAreNotUtf8AreRefusedAtInput) {
  const std::string before = ReadFile(doc_);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each argument holds bytes that are not valid UTF-8; the message quotes them as \xNN escapes
  // and names the argument or option that held them.
  const Case cases[] = {
      {{"add-ticker", "Growth", "AB\xFF"},
       "add-ticker: SYMBOL \"AB\\xFF\" is not valid UTF-8 text"},
      {{"add-folder", "Caf\xC3"}, "add-folder: PATH \"Caf\\xC3\" is not valid UTF-8"},
      {{"add-ticker", "Growth", "XY", "--name", "\xED\xA0\x80"}, "--name \"\\xED\\xA0\\x80\""},
      {{"set", "BRK.B", "Name=\xC0\xAF"}, "set: NAME=VALUE"},
      {{"--select", "\xFE", "show"}, "--select \"\\xFE\" is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    // Status 2, as for other refused arguments, and the document is not saved.
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(ReadFile(doc_), before) << c.message;
  }
  // Text in UTF-8 is taken as it is.
  const Result r =
      Run({"add-ticker", "Growth", "\xC3\x89LO", "--name", "Caf\xC3\xA9 \xE2\x82\xAC"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// A damaged plug-in or history database stops every run with one message
// naming the file, which is left as it was.
TEST_F(ShellFaultsTest, DamagedDatabasesAreNamedAndLeftAlone) {
  // The first run creates Quovera.mdb. history_data.db appears only once a history row is added,
  // which the loop does when the file is missing.
  const Result first = Run({"list", "pages"});
  ASSERT_EQ(first.status, 0) << first.err;
  for (const char* name : {"Quovera.mdb", "history_data.db"}) {
    const fs::path path = data_ / name;
    if (!fs::exists(path)) {
      ASSERT_EQ(Run({"add-history", "BRK.B", "2024-01-02", "--close", "1"}).status, 0);
    }
    ASSERT_TRUE(fs::exists(path)) << name;
    const std::string sound = ReadFile(path);
    // Over 4096 bytes, so cutting the file in half leaves more than a header and still too little.
    ASSERT_GT(sound.size(), 4096u) << name;
    struct Case {
      std::string what;
      std::function<void()> damage;
      std::string message;
    };
    // Each case damages the file in its own way; after each case the original bytes are put back
    // from sound.
    const Case cases[] = {
        {"truncated", [&] { fs::resize_file(path, sound.size() / 2); }, "is truncated: it has"},
        {"cut in its header", [&] { fs::resize_file(path, 50); }, "is not a database"},
        {"empty", [&] { fs::resize_file(path, 0); }, "is empty, not a database"},
        {"text", [&] { std::ofstream(path, std::ios::trunc) << "tickers\nMSFT\n"; },
         "is not a database"},
        {"a folder",
         [&] {
           fs::remove(path);
           fs::create_directories(path / "inside");
         },
         "is a folder, not a database"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.what);
      c.damage();
      const bool folder = fs::is_directory(path);
      const std::string damaged = folder ? std::string() : ReadFile(path);
      // Both commands must stop with exactly one line on standard error naming the path and the
      // damage, print nothing, and leave the damaged file or folder as they found it.
      for (const char* command : {"update", "show"}) {
        const Result r = Run({command});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_THAT(r.err, StartsWith("quovera: " + path.string() + " " + c.message)) << command;
        EXPECT_THAT(r.err, HasSubstr("it is left as it is"));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        if (folder) {
          EXPECT_TRUE(fs::is_directory(path / "inside"));
        } else {
          EXPECT_EQ(ReadFile(path), damaged);
        }
      }
      // remove_all also clears the folder case before the sound copy is written back for the next
      // case.
      fs::remove_all(path);
      std::ofstream(path, std::ios::binary) << sound;
    }
  }
}

TEST_F(ShellFaultsTest, AReadOnlyDataFolderIsSaidOnce) {
  // root can write where the permission bits forbid it, so the failure would not appear.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ASSERT_EQ(Run({"list", "pages"}).status, 0);
  // Only the owner's write bit is removed; TearDown adds it back.
  fs::permissions(data_, fs::perms::owner_write, fs::perm_options::remove);
  const Result r = Run({"update"});
  EXPECT_EQ(r.status, 1);
  // Exactly one line, ending in the system's reason.
  EXPECT_EQ(r.err, "quovera: The data folder " + data_.string() +
                       " cannot be written: Permission denied\n");
}

TEST_F(ShellFaultsTest, TemporaryFilesOfKilledRunsAreRemovedByTheNext) {
  // The child exits at once and is reaped, so its pid names a process that has ended, as a killed
  // run's would.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const std::string gone = std::to_string(child);
  // The temporary files of the document (beside it), of the last-document record and of the forex
  // file, each ending in that pid.
  const std::vector<fs::path> stale = {doc_.parent_path() / (".small.json.tmp" + gone),
                                       data_ / (".last-document.tmp" + gone),
                                       data_ / (".forex.txt.tmp" + gone)};
  for (const fs::path& file : stale) std::ofstream(file) << "{}";
  const Result r = Run({"show"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const fs::path& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(ShellFaultsTest, SymbolsWhoseHistoryTablesMeetAreRefusedOrNamed) {
  const std::string before = ReadFile(doc_);
  // BRK-B and BRK.B both map to the table BRK_B_endofday, so the new ticker is refused and the
  // document kept.
  Result r = Run({"add-ticker", "Growth", "BRK-B"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("add-ticker: the history table \"BRK_B_endofday\" of \"BRK-B\" is "
                               "the one of \"BRK.B\" already"));
  EXPECT_EQ(ReadFile(doc_), before);
  // A document that holds both already, as older ones may.
  std::string both = before;
  // Inserts a BRK B ticker just before BRK.B, giving a document that already holds two symbols
  // with one table.
  both.replace(both.find("{\"Symbol\": \"BRK.B\""), 0, "{\"Symbol\": \"BRK B\"}, ");
  std::ofstream(doc_, std::ios::trunc) << both;
  // History written through either symbol would reach the other's table, so add-history refuses,
  // update only warns, and chart runs with a warning.
  r = Run({"add-history", "BRK B", "2024-01-02", "--close", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("add-history: the history table \"BRK_B_endofday\" of \"BRK B\""));
  r = Run({"update"});
  EXPECT_THAT(r.err, HasSubstr("warning: \"BRK B\" and \"BRK.B\" write the same history table "
                               "\"BRK_B_endofday\""));
  r = Run({"chart", "BRK.B"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("warning: \"BRK.B\" and \"BRK B\" share one history table"));
}

TEST_F(ShellFaultsTest, ASymbolTooLongForAFileNameSaysSoInChart) {
  // With 300 characters, the chart file name would be 313 bytes, over the 255 a file name may
  // have.
  const std::string symbol(300, 'L');
  ASSERT_EQ(Run({"add-ticker", "Growth", symbol}).status, 0);
  const Result r = Run({"chart", symbol});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("is too long to name a chart file: its file name would have 313 "
                               "bytes, at most 255"));
}

}  // namespace
}  // namespace quovera::app
