// The built shell killed with SIGKILL at random moments of its longest
// writes: the update, the save of a large document, the import of
// reference rates and the configuration of 500 quote pages. Whatever the
// moment, the document reads and is the old or the new one, both databases
// pass SQLite's integrity check, no temporary file outlives the next run,
// and that next run works.
//
// QUOVERA_CRASH_KILLS sets the kills of each command (25 by default, 100 in
// all); QUOVERA_CRASH_SEED repeats a run's moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int EnvironmentNumber(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : otherwise;
}

// "ok", or what SQLite's integrity check says about the file.
std::string IntegrityOf(const fs::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const std::string error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return error;
  }
  std::string result;
  sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0] ? values[0] : "NULL";
        return 0;
      },
      &result, nullptr);
  sqlite3_close(db);
  return result;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ =
        fs::path(::testing::TempDir()) /
        ("crash-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(data_);
    fs::create_directories(data_);
    kills_ = EnvironmentNumber("QUOVERA_CRASH_KILLS", 25);
    const int seed = EnvironmentNumber("QUOVERA_CRASH_SEED", static_cast<int>(::getpid()));
    random_.seed(seed);
    RecordProperty("seed", seed);
    std::cerr << "QUOVERA_CRASH_SEED=" << seed << "\n";
    // A first run puts the shipped sample in the data folder.
    ASSERT_EQ(Run({"list", "pages"}), 0);
    document_ = data_ / "Sample Portfolio.json";
    ASSERT_TRUE(fs::exists(document_));
  }
  void TearDown() override { fs::remove_all(data_); }

  // Starts the shell on the data folder; its output goes nowhere.
  pid_t Start(const std::vector<std::string>& args) const {
    std::vector<std::string> words = {QUOVERA_SHELL, "--data-dir", data_.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings = {"QUOVERA_NOW=2024-12-23T18:00", "LC_ALL=C.UTF-8",
                                         "QUOVERA_LOCK_WAIT=30",
                                         "QUOVERA_SHARE_DIR=" QUOVERA_SOURCE_DIR "/data"};
    for (char** e = environ; *e; ++e) {
      const std::string setting = *e;
      if (setting.rfind("QUOVERA_", 0) != 0 && setting.rfind("LC_ALL=", 0) != 0) {
        settings.push_back(setting);
      }
    }
    std::vector<char*> envp;
    for (std::string& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    return error == 0 ? pid : -1;
  }

  // The exit status of a whole run; -1 when it did not exit.
  int Run(const std::vector<std::string>& args) const {
    const pid_t pid = Start(args);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Kills runs of `args` at random moments until `kills_` were killed before
  // they ended. Before each, `reset` puts back the state the run starts
  // from; after each, `check` looks at what the killed run left, then the
  // same command runs to its end and must end with `status`.
  void KillRepeatedly(const std::vector<std::string>& args, int status,
                      const std::function<void()>& reset,
                      const std::function<void(int kill)>& check) {
    reset();
    const auto start = Clock::now();
    ASSERT_EQ(Run(args), status);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    std::uniform_int_distribution<long> moment(0, whole.count());
    int killed = 0;
    for (int attempt = 0; killed < kills_ && attempt < 4 * kills_; ++attempt) {
      reset();
      const pid_t pid = Start(args);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random_)));
      ::kill(pid, SIGKILL);
      int how = 0;
      ASSERT_EQ(::waitpid(pid, &how, 0), pid);
      if (WIFSIGNALED(how)) ++killed;
      SCOPED_TRACE("kill " + std::to_string(killed));
      check(killed);
      for (const char* database : {"Quovera.mdb", "history_data.db"}) {
        if (fs::exists(data_ / database)) {
          EXPECT_EQ(IntegrityOf(data_ / database), "ok") << database;
        }
      }
      ASSERT_EQ(Run(args), status) << "the run after the kill";
      for (const auto& entry : fs::directory_iterator(data_)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
            << entry.path() << " outlived the next run";
      }
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(killed, kills_) << "the runs ended before they could be killed";
  }

  // The document parses and is `before` or `after`.
  void ExpectOldOrNew(const fs::path& path, const std::string& before, const std::string& after) {
    const std::string now = ReadFile(path);
    EXPECT_FALSE(nlohmann::json::parse(now, nullptr, false).is_discarded()) << now.substr(0, 200);
    EXPECT_TRUE(now == before || now == after) << "neither the old nor the new " << path;
  }

  fs::path data_;
  fs::path document_;
  int kills_ = 25;
  std::mt19937 random_;
};

TEST_F(CrashTest, Update) {
  ASSERT_EQ(Run({"configure", QUOVERA_SOURCE_DIR "/data/sample/quotes.json"}), 0);
  const std::string before = ReadFile(document_);
  ASSERT_EQ(Run({"update"}), 0);
  const std::string after = ReadFile(document_);
  ASSERT_NE(before, after);
  KillRepeatedly(
      {"update"}, 0, [&] { std::ofstream(document_, std::ios::trunc) << before; },
      [&](int) { ExpectOldOrNew(document_, before, after); });
}

TEST_F(CrashTest, SaveOfALargeDocument) {
  // 500 tickers with a transaction each: a document of some 100 KB.
  nlohmann::ordered_json document = {
      {"format", "quovera-portfolio"}, {"version", 1}, {"name", "Large"}, {"currency", "EUR"}};
  nlohmann::ordered_json tickers = nlohmann::ordered_json::array();
  for (int i = 0; i < 500; ++i) {
    tickers.push_back(
        {{"Symbol", "T" + std::to_string(i)},
         {"Name", "Ticker number " + std::to_string(i)},
         {"Price", 10 + i % 7},
         {"transactions", {{{"Date", "2024-01-02"}, {"Type", "Buy"}, {"Shares", 1 + i % 5}}}}});
  }
  document["folders"] = {{{"name", "All"}, {"tickers", tickers}}};
  const fs::path path = data_ / "Large.json";
  const std::string before = document.dump(2) + "\n";
  const std::vector<std::string> command = {"--doc", path.string(), "set", "T499", "Price=11.5"};
  std::ofstream(path) << before;
  ASSERT_EQ(Run(command), 0);
  const std::string after = ReadFile(path);
  ASSERT_NE(before, after);
  KillRepeatedly(
      command, 0, [&] { std::ofstream(path, std::ios::trunc) << before; },
      [&](int) { ExpectOldOrNew(path, before, after); });
}

TEST_F(CrashTest, RatesImport) {
  const fs::path csv = data_ / "eurofxref.csv";
  std::string header = "Date", rates = "13 December 2026";
  for (const char* code : {"USD", "JPY", "BGN", "CZK", "DKK", "GBP", "HUF", "PLN", "RON", "SEK",
                           "CHF", "ISK", "NOK", "TRY", "AUD", "BRL", "CAD", "CNY", "HKD", "IDR"}) {
    header += std::string(", ") + code;
    rates += ", 1." + std::to_string(std::string(code).size() * 123 + code[0]);
  }
  std::ofstream(csv) << header << ", \n" << rates << ", \n";
  const fs::path forex = data_ / "forex.txt";
  const std::string before = ReadFile(forex);
  ASSERT_EQ(Run({"rates", "import", csv.string()}), 0);
  const std::string after = ReadFile(forex);
  ASSERT_NE(before, after);
  KillRepeatedly(
      {"rates", "import", csv.string()}, 0,
      [&] { std::ofstream(forex, std::ios::trunc | std::ios::binary) << before; },
      [&](int) {
        const std::string now = ReadFile(forex);
        EXPECT_TRUE(now == before || now == after) << "neither the old nor the new forex.txt";
        ExpectOldOrNew(document_, ReadFile(document_), ReadFile(document_));
      });
}

TEST_F(CrashTest, ConfigureOf500Pages) {
  nlohmann::json pages = nlohmann::json::array();
  for (int i = 0; i < 500; ++i) {
    pages.push_back({{"ticker", "P" + std::to_string(i)},
                     {"url", "https://quotes.example/p" + std::to_string(i)},
                     {"WebCur", "EUR"},
                     {"values",
                      {{{"value", "Price"}, {"Tag", "TD"}, {"Fixed Value", "Last"}, {"col", 1}},
                       {{"value", "Prev Close"}, {"Tag", "TD"}, {"Fixed Value", "Prev"}}}}});
  }
  const fs::path file = data_ / "pages.json";
  std::ofstream(file) << nlohmann::json{{"pages", pages}}.dump(1);
  // The first run of the command saves the document once.
  ASSERT_EQ(Run({"configure", file.string()}), 0);
  const std::string document = ReadFile(document_);
  KillRepeatedly(
      {"configure", file.string()}, 0, [] {},
      [&](int) { ExpectOldOrNew(document_, document, document); });
}

}  // namespace
