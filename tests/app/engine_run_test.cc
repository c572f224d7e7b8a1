// Pages that write their values with scripts, read through the shell with
// the real headless Chromium from a loopback server: the lookup finds the
// scripted value and remembers the engine, the update reads each page with
// it, and a page that never finishes, moves by script or answers 404 costs
// its own ticker only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/chromium_browser.h"
#include "platform/number_text.h"
#include "support/shell_runner.h"

namespace quovera::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Every ticker starts at price 1, so a ticker whose page fails keeps 1, while a page that is read
// shows the served price instead.
constexpr char kDocument[] = R"({
  "format": "quovera-portfolio", "version": 1, "name": "Scripted", "currency": "USD",
  "folders": [{"name": "Growth", "tickers": [
    {"Symbol": "AAA", "Price": 1}, {"Symbol": "BBB", "Price": 1},
    {"Symbol": "CCC", "Price": 1}, {"Symbol": "DDD", "Price": 1}]}]
})";

// The price cell stays empty until the page's script has fetched the price.
constexpr char kScriptedTable[] = R"(<!DOCTYPE html><html><body>
<table class="quote"><tr><td>Last price</td><td class="px"></td></tr></table>
<script>
fetch('/price.json').then(r => r.json()).then(j => {
  document.querySelector('td.px').textContent = j.price;
});
</script></body></html>)";

// Each test gets a fresh document and a loopback HTTP server on its own thread. A test is skipped
// where no Chromium is found, because every page here needs a browser to show its price.
class EngineRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::FindChromium().empty()) GTEST_SKIP() << "Chromium is not installed";
    data_ = fs::path(::testing::TempDir()) /
            ("engine-run-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(data_);
    fs::create_directories(data_);
    std::ofstream(data_ / "doc.json") << kDocument;
    setenv("QUOVERA_NOW", "2024-12-20T18:00", 1);
    platform::SetUserDecimalSeparator('.');
    Serve();
  }
  // released_ is set and signalled before stop(), so a /hang.js handler still waiting returns at
  // once; otherwise stop() and join() could wait out its 60 seconds.
  void TearDown() override {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
    platform::SetUserDecimalSeparator(0);
    unsetenv("QUOVERA_NOW");
    fs::remove_all(data_);
  }

  void Serve() {
    using httplib::Request;
    using httplib::Response;
    // Handlers run on the server's thread while SetPrice runs on the test's, so price_ is read
    // under mutex_.
    server_.Get("/price.json", [this](const Request&, Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content("{\"price\": \"" + price_ + "\"}", "application/json");
    });
    server_.Get("/quote", [](const Request&, Response& res) {
      res.set_content(kScriptedTable, "text/html");
    });
    server_.Get("/moves", [](const Request&, Response& res) {
      // The page holds no value of its own: its script replaces the location with /quote.
      res.set_content("<html><body><script>location.replace('/quote');</script></body></html>",
                      "text/html");
    });
    // The script the page waits for never comes (until the test ends).
    server_.Get("/never", [](const Request&, Response& res) {
      res.set_content("<html><body><script src=\"/hang.js\"></script></body></html>", "text/html");
    });
    server_.Get("/hang.js", [this](const Request&, Response& res) {
      std::unique_lock lock(mutex_);
      // Holds this answer until TearDown sets released_ or 60 seconds pass, so /never cannot
      // finish loading within the page time-out the tests give.
      released_cv_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
      res.set_content("", "text/javascript");
    });
    server_.Get("/missing", [](const Request&, Response& res) {
      // The body is the same table /quote serves, so only the status sets this page apart; CCC
      // must be abandoned for it and keep its price.
      res.status = 404;
      res.set_content(kScriptedTable, "text/html");
    });
    // Binding to any free port on the loopback address keeps parallel runs apart; a failed bind
    // gives no positive port, which the assertion catches.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // listen_after_bind runs the server's accept loop on thread_ until stop() is called.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Once it has answered, the server is running and stop() will end it.
    httplib::Client client("127.0.0.1", port_);
    const auto probe = client.Get("/price.json");
    ASSERT_TRUE(probe && probe->status == 200);
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  test::ShellResult Run(std::vector<std::string> args) {
    std::vector<std::string> words = {"--data-dir", data_.string(), "--doc",
                                      (data_ / "doc.json").string()};
    words.insert(words.end(), args.begin(), args.end());
    return test::RunShell(words);
  }

  // The sample is the value the lookup must find on the page; the served price starts at 12.34,
  // which is the sample the tests pass.
  test::ShellResult Lookup(const std::string& engine, const std::string& ticker,
                           const std::string& sample) {
    return Run({"--engine", engine, "lookup", "--url", Url("/quote"), "--ticker", ticker, "--type",
                "Price", "--sample", sample, "--currency", "USD"});
  }

  void SetPrice(const std::string& price) {
    std::lock_guard lock(mutex_);
    price_ = price;
  }

  fs::path data_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  // Served by /price.json; it stays 12.34 until SetPrice changes it.
  std::string price_ = "12.34";
};

TEST_F(EngineRunTest, ScriptedValueIsLearnedWithChromiumAndUpdatedFromIt) {
  // Read as served, the page holds no price.
  const auto plain = Lookup("curl", "AAA", "12.34");
  EXPECT_EQ(plain.status, 1);
  EXPECT_THAT(plain.err + plain.out, HasSubstr("Value not Found"));

  // auto must fall back to Chromium to see the scripted value. The engine it used is stored with
  // the page, as the list row shows after the URL, currency and value type.
  const auto learned = Lookup("auto", "AAA", "12.34");
  ASSERT_EQ(learned.status, 0) << learned.err << learned.out;
  EXPECT_THAT(learned.out + learned.err, HasSubstr("read with chromium"));
  const auto pages = Run({"list", "pages", "--format", "csv"});
  EXPECT_THAT(pages.out, HasSubstr(Url("/quote") + ",USD,Price,chromium"));

  // The new price shows only once the script runs, so reading 56.78 proves that update used the
  // remembered engine and not the plain HTML.
  SetPrice("56.78");
  const auto updated = Run({"--page-timeout", "5", "update"});
  EXPECT_EQ(updated.status, 0) << updated.err << updated.out;
  EXPECT_THAT(updated.err + updated.out, HasSubstr("AAA  " + Url("/quote") + "  Price 56.78"));
  const auto shown = Run({"show", "--format", "csv", "--columns", "Price"});
  EXPECT_THAT(shown.out, HasSubstr("AAA,56.78"));
}

TEST_F(EngineRunTest, FailingScriptedPagesCostTheirOwnTickerOnly) {
  // Every page is read by Chromium; the one that never finishes loading
  // is abandoned at its time-out and the next page is still read.
  const fs::path config = data_ / "pages.json";
  // Each page names chromium as its engine, so every page, the 404 one too, is loaded by the
  // browser, and its value is sought in a TD of class px.
  std::ofstream(config) << R"({"pages": [)"
                        << R"({"ticker": "AAA", "url": ")" << Url("/moves")
                        << R"(", "engine": "chromium",)"
                        << R"( "values": [{"value": "Price", "Tag": "TD", "TagClass": "px"}]},)"
                        << R"({"ticker": "BBB", "url": ")" << Url("/never")
                        << R"(", "engine": "chromium",)"
                        << R"( "values": [{"value": "Price", "Tag": "TD", "TagClass": "px"}]},)"
                        << R"({"ticker": "CCC", "url": ")" << Url("/missing")
                        << R"(", "engine": "chromium",)"
                        << R"( "values": [{"value": "Price", "Tag": "TD", "TagClass": "px"}]},)"
                        << R"({"ticker": "DDD", "url": ")" << Url("/quote")
                        << R"(", "engine": "chromium",)"
                        << R"( "values": [{"value": "Price", "Tag": "TD", "TagClass": "px"}]}]})";
  ASSERT_EQ(Run({"configure", config.string()}).status, 0);
  // A time-out of 3 lets the /never page be abandoned long before its script's 60-second wait
  // ends.
  const auto update = Run({"--page-timeout", "3", "update"});
  const std::string said = update.err + update.out;
  // One abandoned page is enough for status 1, even though DDD was read.
  EXPECT_EQ(update.status, 1) << said;
  EXPECT_THAT(
      said, HasSubstr("AAA  " + Url("/moves") + "  abandoned: the page moved to " + Url("/quote")));
  EXPECT_THAT(said,
              HasSubstr("BBB  " + Url("/never") + "  abandoned: the page could not be loaded"));
  EXPECT_THAT(said, HasSubstr("CCC  " + Url("/missing") + "  abandoned: the server answered 404"));
  EXPECT_THAT(said, HasSubstr("DDD  " + Url("/quote") + "  Price 12.34"));
  const auto shown = Run({"show", "--format", "csv", "--columns", "Price"});
  EXPECT_THAT(shown.out, HasSubstr("DDD,12.34"));
  // CCC keeps the document's price of 1.
  EXPECT_THAT(shown.out, HasSubstr("CCC,1"));
  // AAA's page ends up on /quote, which shows 12.34, but a page that moved is abandoned and not
  // read.
  EXPECT_THAT(shown.out, Not(HasSubstr("AAA,12.34")));
}

}  // namespace
}  // namespace quovera::app
