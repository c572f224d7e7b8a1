// The Chromium browser against a local HTTP server on 127.0.0.1, driven by
// a real event loop. Skipped where no Chromium is installed.
#include "platform/chromium_browser.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser.h"
#include "platform/clock.h"
#include "platform/event_loop.h"

namespace quovera::platform {
namespace {

constexpr std::int64_t kWaitMs = 60'000;  // a bound on every wait, never reached when things work

// Each Report holds one callback from a browser. complete is true with a document from
// on_document_complete, or false with a status and the ErrorCause text read from on_navigate_error
// at the moment it fires.
struct Report {
  bool complete = false;
  std::string url;
  std::shared_ptr<const HtmlDocument> document;
  int status = 0;
  std::string cause;
};

// A page that writes its price table once it has fetched the prices.
constexpr char kScriptedPage[] = R"(<!DOCTYPE html><html><head><title>Quotes</title></head>
<body><table id="prices"></table><script>
fetch('/prices.json').then(r => r.json()).then(p => {
  document.getElementById('prices').innerHTML = '<tr><td>ACME</td><td>' + p.acme + '</td></tr>';
});
</script></body></html>)";

// The body's only text is "waiting" until the script runs, so cells or text found in the document
// can only have come from the script.
std::string ScriptPage(const std::string& script) {
  return "<html><body><p>waiting</p><script>" + script + "</script></body></html>";
}

class ChromiumBrowserTest : public ::testing::Test {
 protected:
  // FindChromium is checked before anything starts, so a skip leaves no server or process behind.
  // Routes are added before listening, and bind_to_any_port returns the chosen port, or a value of
  // 0 or less on failure. The probe GET makes sure the server thread answers before the shared
  // Chromium process is made.
  void SetUp() override {
    if (FindChromium().empty()) GTEST_SKIP() << "no Chromium: " << kChromiumInstallAdvice;
    AddRoutes();
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    server_thread_ = std::thread([this] { server_.listen_after_bind(); });
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(kWaitMs / 1000, 0);
    const auto probe = client.Get("/prices.json");
    ASSERT_TRUE(probe && probe->status == 200);
    process_ = MakeChromiumProcess(FindChromium(), BrowserSettings{});
  }

  // The browsers are destroyed before process_, the process they share. release_hanging_ is then
  // set under the mutex and notified, so any blocked /hang.js handler returns; without this, stop
  // and join could wait up to kWaitMs.
  void TearDown() override {
    browsers_.clear();
    process_.reset();
    {
      std::lock_guard lock(hang_mutex_);
      release_hanging_ = true;
    }
    hang_released_.notify_all();
    server_.stop();
    if (server_thread_.joinable()) server_thread_.join();
  }

  void AddRoutes() {
    using httplib::Request;
    using httplib::Response;
    server_.Get("/scripted",
                [](const Request&, Response& res) { res.set_content(kScriptedPage, "text/html"); });
    server_.Get("/prices.json", [](const Request&, Response& res) {
      res.set_content(R"({"acme": 12.75})", "application/json");
    });
    server_.Get("/script-redirect", [](const Request&, Response& res) {
      res.set_content(ScriptPage("location.href = '/scripted';"), "text/html");
    });
    // Each /hop/N page sends the browser to /hop/N-1 by script until /hop/0, whose script is
    // empty. So /hop/6 makes six script redirects, one more than the five the failure case allows.
    server_.Get(R"(/hop/(\d+))", [](const Request& req, Response& res) {
      const int left = std::stoi(req.matches[1]);
      res.set_content(
          left == 0 ? ScriptPage("")
                    : ScriptPage("location.replace('/hop/" + std::to_string(left - 1) + "');"),
          "text/html");
    });
    // These are HTTP 302 hops from N down to 0. /chain/5 ends at /chain/0 after five redirects,
    // and /chain/6 needs six.
    server_.Get(R"(/chain/(\d+))", [](const Request& req, Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content("<p>end of chain</p>", "text/html");
      } else {
        res.set_redirect("/chain/" + std::to_string(left - 1), 302);
      }
    });
    // The redirect points at an ftp: URL on the same host and port, which is why it captures this
    // to read port_.
    server_.Get("/to-ftp", [this](const Request&, Response& res) {
      res.set_redirect("ftp://127.0.0.1:" + std::to_string(port_) + "/file");
    });
    server_.Get("/to-file",
                [](const Request&, Response& res) { res.set_redirect("file:///dev/null"); });
    // The status is 404 but the body's script still runs, so a failure is reported even though a
    // page is rendered.
    server_.Get("/missing", [](const Request&, Response& res) {
      res.status = 404;
      res.set_content(ScriptPage("document.body.append('not here');"), "text/html");
    });
    server_.Get("/never", [](const Request&, Response& res) {
      res.set_content("<html><body><script src=\"/hang.js\"></script></body></html>", "text/html");
    });
    // This runs on a server thread. The count is posted to the loop so hang_requests_ is only ever
    // touched on the loop thread. The handler then blocks until TearDown releases it or kWaitMs
    // passes, which keeps /never from finishing its load during the test.
    server_.Get("/hang.js", [this](const Request&, Response& res) {
      loop_.Post([this] { ++hang_requests_; });
      std::unique_lock lock(hang_mutex_);
      hang_released_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                              [this] { return release_hanging_; });
      res.set_content("", "text/javascript");
    });
    // The body is 12 + 5000 + 14 = 5026 bytes as served, which is over a max_body_bytes of 1000.
    server_.Get("/sized", [](const Request&, Response& res) {
      res.set_content("<html><body>" + std::string(5000, 'a') + "</body></html>", "text/html");
    });
    // As served, the page is short. The script then appends 5000 'b' characters, so only the
    // document after scripting exceeds the limit.
    server_.Get("/grows", [](const Request&, Response& res) {
      res.set_content(ScriptPage("document.body.append('b'.repeat(5000));"), "text/html");
    });
    // One cookie comes from a response header and one is set by script, both with path /.
    // /needs-cookie requires both.
    server_.Get("/set-cookie", [](const Request&, Response& res) {
      res.set_header("Set-Cookie", "session=abc123; Path=/");
      res.set_content(ScriptPage("document.cookie = 'scripted=yes; path=/';"), "text/html");
    });
    // Missing either cookie gives status 403 with the same body, so only the status shows the
    // failure.
    server_.Get("/needs-cookie", [](const Request& req, Response& res) {
      const std::string cookies = req.get_header_value("Cookie");
      if (cookies.find("session=abc123") == std::string::npos ||
          cookies.find("scripted=yes") == std::string::npos) {
        res.status = 403;
      }
      res.set_content("<p>cookies seen</p>", "text/html");
    });
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Each browser is owned by browsers_ and shares process_. Both callbacks append to reports_. The
  // Browser object stays put when the vector grows, because only the unique_ptrs move, so the
  // captured pointer and the returned reference stay valid until browsers_ is cleared.
  Browser& MakeBrowser(BrowserSettings settings = {}) {
    browsers_.push_back(MakeChromiumBrowser(loop_, std::move(settings), process_));
    Browser* browser = browsers_.back().get();
    browser->on_document_complete = [this](const std::string& url,
                                           std::shared_ptr<const HtmlDocument> document) {
      reports_.push_back({true, url, std::move(document), 0, ""});
    };
    browser->on_navigate_error = [this, browser](const std::string& url, int status) {
      reports_.push_back({false, url, nullptr, status, browser->ErrorCause()});
    };
    return *browser;
  }

  // Navigates and runs the loop until the navigation reports.
  Report Load(Browser& browser, const std::string& url) {
    // Reports are counted before navigating so exactly one new report is expected. None (a
    // timeout) or more than one adds a failure and returns a default Report: not complete, status
    // 0, null document, empty cause.
    const std::size_t before = reports_.size();
    EXPECT_TRUE(browser.Navigate(url)) << url;
    EXPECT_TRUE(loop_.RunUntil([&] { return reports_.size() > before; }, kWaitMs)) << url;
    if (reports_.size() != before + 1) {
      ADD_FAILURE() << url << ": " << reports_.size() - before << " reports";
      return {};
    }
    return reports_.back();
  }

  // Each td's inner text is followed by ';'. The cells ACME and 12.75 give "ACME;12.75;", and a
  // page with no cells gives "".
  static std::string CellText(const HtmlDocument& document) {
    std::string text;
    for (const HtmlElement* cell : document.GetElementsByTagName("td")) {
      text += cell->InnerText() + ";";
    }
    return text;
  }

  SystemClock clock_;
  // The loop is declared after clock_ because it holds that clock, and members are built in
  // declaration order.
  EventLoop loop_{clock_, /*skip_idle=*/false};
  httplib::Server server_;
  std::thread server_thread_;
  int port_ = 0;
  std::shared_ptr<ChromiumProcess> process_;
  std::vector<std::unique_ptr<Browser>> browsers_;
  std::vector<Report> reports_;
  // The /hang.js handler increments this through loop_.Post, and the RunUntil predicates read it
  // while the loop runs.
  int hang_requests_ = 0;  // loop thread
  std::mutex hang_mutex_;
  std::condition_variable hang_released_;
  // This is guarded by hang_mutex_ and only ever goes from false to true, in TearDown.
  bool release_hanging_ = false;
};

TEST_F(ChromiumBrowserTest, TakesThePageAsItsScriptsWroteIt) {
  // The process id in the name keeps simultaneous runs from sharing one file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("quovera_chromium_test_" + std::to_string(::getpid()) + ".html");
  std::ofstream(file) << ScriptPage(
      "document.body.innerHTML = '<table><tr><td>file</td><td>7</td></tr></table>';");
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  Browser& browser = MakeBrowser();
  // Each case gives the address loaded, the address expected after redirects, and the expected
  // CellText.
  const struct {
    std::string url;
    std::string final_url;
    const char* cells;
  } cases[] = {
      {Url("/scripted"), Url("/scripted"), "ACME;12.75;"},
      {Url("/script-redirect"), Url("/scripted"), "ACME;12.75;"},  // a new page set by script
      {Url("/chain/5"), Url("/chain/0"), ""},  // as many HTTP redirects as allowed
      {"file://" + file.string(), "file://" + file.string(), "file;7;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Report report = Load(browser, c.url);
    // An ASSERT ends the test on a failed load before the document is dereferenced below.
    ASSERT_TRUE(report.complete) << report.status << " " << report.cause;
    EXPECT_EQ(report.url, c.final_url);
    ASSERT_NE(report.document, nullptr);
    EXPECT_EQ(report.document->url(), c.final_url);
    // The browser's current document must be the same shared object that was handed to the
    // callback.
    EXPECT_EQ(browser.Document(), report.document);
    EXPECT_EQ(CellText(*report.document), c.cells);
  }
  std::filesystem::remove(file);
}

TEST_F(ChromiumBrowserTest, ReportsFailedNavigations) {
  // Each case gets its own browser with its own limit; 20 << 20 is 20,971,520 bytes. An empty
  // cause matches any text, since find("") returns 0.
  const struct {
    const char* path;
    std::int64_t max_body_bytes;
    int status;
    const char* cause;  // a part of the cause reported
  } cases[] = {
      {"/missing", 20 << 20, 404, ""},  // its scripted body notwithstanding
      {"/hop/6", 20 << 20, kNavigationFailed, "more than 5 redirects"},
      {"/chain/6", 20 << 20, kNavigationFailed, "more than 5 redirects"},
      {"/to-ftp", 20 << 20, kNavigationFailed, "ftp:"},
      {"/to-file", 20 << 20, kNavigationFailed, "UNSAFE_REDIRECT"},  // Chromium's own rule
      {"/sized", 1000, kBodyTooLarge, "1000"},                       // as served
      {"/grows", 1000, kBodyTooLarge, "1000"},                       // as its script made it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    BrowserSettings settings;
    settings.max_body_bytes = c.max_body_bytes;
    Browser& browser = MakeBrowser(settings);
    const Report report = Load(browser, Url(c.path));
    EXPECT_FALSE(report.complete);
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.url, Url(c.path));
    EXPECT_NE(report.cause.find(c.cause), std::string::npos) << report.cause;
    // Navigation failures must also carry some cause. An HTTP status such as 404 may have an empty
    // one.
    if (c.status == kNavigationFailed) {
      EXPECT_FALSE(report.cause.empty());
    }
  }
  // A port bound and never listened on refuses connections.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  // Binding to loopback port 0 lets the kernel choose a port, and getsockname reads it back.
  // listen is never called, so connections are refused. The socket stays open through Load so the
  // port cannot be reused meanwhile.
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const Report refused =
      Load(MakeBrowser(), "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/page");
  ::close(silent);
  EXPECT_EQ(refused.status, kNavigationFailed);
  EXPECT_NE(refused.cause.find("REFUSED"), std::string::npos) << refused.cause;
}

TEST_F(ChromiumBrowserTest, APageThatNeverFinishesTimesOutAndTheProcessCarriesOn) {
  BrowserSettings settings;
  // The 2 s limit runs out while /hang.js is held, so the error names 2 s. Loading /scripted
  // afterwards shows the same browser still works.
  settings.total_timeout_ms = 2'000;
  Browser& browser = MakeBrowser(settings);
  const Report report = Load(browser, Url("/never"));
  EXPECT_FALSE(report.complete);
  EXPECT_EQ(report.status, kNavigationFailed);
  EXPECT_NE(report.cause.find("did not finish loading within 2 s"), std::string::npos)
      << report.cause;
  const Report next = Load(browser, Url("/scripted"));
  ASSERT_TRUE(next.complete) << next.cause;
  EXPECT_EQ(CellText(*next.document), "ACME;12.75;");
}

TEST_F(ChromiumBrowserTest, StopMidLoadDeliversNothing) {
  Browser& browser = MakeBrowser();
  ASSERT_TRUE(browser.Navigate(Url("/never")));
  // Waiting for the hang.js request ensures Stop lands mid-load. Settle then drains the loop, and
  // no report or document may appear.
  ASSERT_TRUE(loop_.RunUntil([&] { return hang_requests_ > 0; }, kWaitMs));
  browser.Stop();
  EXPECT_TRUE(loop_.Settle(kWaitMs));
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(browser.Document(), nullptr);
}

// The pids of this program's Chromium: those that name its profile folder.
std::vector<pid_t> ChromiumPids() {
  // The code scans each numeric /proc entry and matches its NUL-separated cmdline against a
  // profile prefix holding this test's pid. A process that exits mid-scan reads as empty and is
  // skipped.
  std::vector<pid_t> pids;
  const std::string profile = "quovera-chromium-" + std::to_string(::getpid()) + "-";
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string command((std::istreambuf_iterator<char>(in)), {});
    if (command.find(profile) != std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

TEST_F(ChromiumBrowserTest, ABrowserThatDiedIsStartedAgain) {
  Browser& browser = MakeBrowser();
  ASSERT_TRUE(browser.Navigate(Url("/never")));
  ASSERT_TRUE(loop_.RunUntil([&] { return hang_requests_ > 0; }, kWaitMs));
  // Every matching process is killed mid-load. The pending navigation must fail with the crash
  // cause, and the same browser must then load again.
  for (const pid_t pid : ChromiumPids()) ::kill(pid, SIGKILL);
  ASSERT_TRUE(loop_.RunUntil([&] { return !reports_.empty(); }, kWaitMs));
  EXPECT_EQ(reports_.back().status, kNavigationFailed);
  EXPECT_NE(reports_.back().cause.find("Chromium ended unexpectedly"), std::string::npos)
      << reports_.back().cause;
  const Report next = Load(browser, Url("/scripted"));
  ASSERT_TRUE(next.complete) << next.cause;
  EXPECT_EQ(CellText(*next.document), "ACME;12.75;");
}

TEST_F(ChromiumBrowserTest, ABrowserThatCannotStartSaysWhy) {
  const struct {
    const char* executable;
    const char* cause;
  } cases[] = {
      {"", kChromiumInstallAdvice},
      {"/bin/false", "Chromium ended unexpectedly"},  // a program that is no Chromium
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    // Each case replaces process_. An empty path must report the install advice, and /bin/false,
    // which exits at once, must report an unexpected end.
    process_ = MakeChromiumProcess(c.executable, BrowserSettings{});
    const Report report = Load(MakeBrowser(), Url("/scripted"));
    EXPECT_EQ(report.status, kNavigationFailed);
    EXPECT_NE(report.cause.find(c.cause), std::string::npos) << report.cause;
  }
}

TEST_F(ChromiumBrowserTest, RefusesAddressesItDoesNotLoad) {
  Browser& browser = MakeBrowser();
  EXPECT_FALSE(browser.Navigate("about:blank"));
  EXPECT_FALSE(browser.Navigate("javascript:alert(1)"));
  const Report report = Load(browser, "http://");
  EXPECT_EQ(report.status, kBadAddress);
}

TEST_F(ChromiumBrowserTest, CookiesLastForTheRunAndTheProfileGoesWithTheProcess) {
  // Two browsers share one process, so cookies set while loading in one are sent by the other.
  Browser& setter = MakeBrowser();
  ASSERT_TRUE(Load(setter, Url("/set-cookie")).complete);
  Browser& reader = MakeBrowser();
  const Report report = Load(reader, Url("/needs-cookie"));
  EXPECT_TRUE(report.complete) << report.status;

  // The lambda counts entries in TMPDIR, or /tmp when that is unset or empty, whose names start
  // with this test's profile prefix; rfind(prefix, 0) == 0 is a starts-with test.
  const auto profiles = [] {
    int count = 0;
    const std::string prefix = "quovera-chromium-" + std::to_string(::getpid()) + "-";
    const char* tmpdir = std::getenv("TMPDIR");
    for (const auto& entry : std::filesystem::directory_iterator(
             tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp")) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
    }
    return count;
  };
  // There is one profile while the process lives, and none once every browser and process_ are
  // released.
  EXPECT_EQ(profiles(), 1);
  browsers_.clear();
  process_.reset();
  EXPECT_EQ(profiles(), 0);
}

}  // namespace
}  // namespace quovera::platform
