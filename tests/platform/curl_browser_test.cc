// The libcurl browser against a local HTTP server on 127.0.0.1, driven by a
// real event loop.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

using namespace std::string_literals;

// Every RunUntil and Settle below uses this bound, as do the /hang handler's wait and the SetUp
// probe's read time-out, which is converted there to 30 seconds.
constexpr std::int64_t kWaitMs = 30'000;  // a bound on every wait, never reached when things work

// Holds one browser callback. A completion sets complete to true and fills url and document. An
// error fills url, status and cause instead. Load returns a default Report, with complete false
// and status 0, when the number of callbacks is wrong.
struct Report {
  bool complete = false;
  std::string url;
  std::shared_ptr<const HtmlDocument> document;
  int status = 0;
  std::string cause;  // Browser::ErrorCause when the error was reported
};

// Compresses data into a gzip stream with a single deflate call, or returns an empty string if
// zlib fails to start or to finish.
std::string Gzip(std::string_view data) {
  z_stream stream{};
  // 16 added to the window bits writes a gzip wrapper.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return {};
  }
  // deflateBound gives the worst-case compressed size for this input, and the extra 64 bytes leave
  // room for the gzip header and trailer, so one Z_FINISH call can reach Z_STREAM_END.
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  // zlib's next_in is a non-const pointer, hence the const_cast; deflate only reads through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  // total_out is the compressed length; any result other than Z_STREAM_END gives an empty string
  // rather than a truncated stream.
  out.resize(rc == Z_STREAM_END ? stream.total_out : 0);
  deflateEnd(&stream);
  return out;
}

// Sends `body` as it is, with its length: the server compresses bodies set
// with set_content for clients that accept it, not those of a provider.
void SendExactly(httplib::Response& res, std::string body, const std::string& content_type) {
  // The provider is called after the handler returns, so the lambda holds the body through a
  // shared_ptr to keep it alive while the response is written.
  auto shared = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(
      shared->size(), content_type,
      [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // httplib asks only for ranges inside the declared size, so offset plus length stays
        // within the string.
        return sink.write(shared->data() + offset, length);
      });
}

// The first element with this tag's text.
std::string TextOf(const HtmlDocument& document, std::string_view tag) {
  const auto elements = document.GetElementsByTagName(tag);
  // A missing tag gives a readable marker such as "(no p)" instead of an empty string, so a failed
  // comparison shows what was absent.
  return elements.empty() ? "(no " + std::string(tag) + ")" : elements.front()->InnerText();
}

class CurlBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddRoutes();
    // bind_to_any_port picks a free port on the loopback address and returns it, or a negative
    // value on failure.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // listen_after_bind blocks in this thread until TearDown calls stop().
    server_thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Once it has answered, the server is running and stop() will end it.
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(kWaitMs / 1000, 0);
    const auto probe = client.Get("/page");
    // SetUp stops here if the server never answered, so no test runs against a dead port.
    ASSERT_TRUE(probe && probe->status == 200);
  }

  void TearDown() override {
    browser_.reset();  // closes its connections, so the server's stop does not wait on them
    {
      std::lock_guard lock(hang_mutex_);
      // The flag is set under the mutex before notifying, so any /hang handler still waiting wakes
      // and returns; otherwise stop() and the join would sit out the full kWaitMs.
      release_hanging_ = true;
    }
    hang_released_.notify_all();
    server_.stop();
    // The join comes after stop(), since listen_after_bind returns only then.
    if (server_thread_.joinable()) server_thread_.join();
    // Only TempFile sets temp_file_, so tests that wrote no file skip the removal.
    if (!temp_file_.empty()) std::filesystem::remove(temp_file_);
  }

  void AddRoutes() {
    using httplib::Request;
    using httplib::Response;
    server_.Get("/page", [](const Request&, Response& res) {
      res.set_content(
          "<html><head><title>Quotes</title></head><body><p>Hello, world</p></body></html>",
          "text/html");
    });
    server_.Get("/redirect", [](const Request&, Response& res) { res.set_redirect("/page"); });
    // /chain/N redirects with a 301 to /chain/N-1 until N reaches 0, so /chain/5 takes five
    // redirects and /chain/6 takes six.
    server_.Get(R"(/chain/(\d+))", [](const Request& req, Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content("<p>end of chain</p>", "text/html");
      } else {
        res.set_redirect("/chain/" + std::to_string(left - 1), 301);
      }
    });
    // Redirects to an ftp address on this server's own port; the test expects the browser to
    // refuse it with a cause that mentions ftp.
    server_.Get("/to-ftp", [this](const Request&, Response& res) {
      res.set_redirect("ftp://127.0.0.1:" + std::to_string(port_) + "/file");
    });
    server_.Get("/to-file",
                [](const Request&, Response& res) { res.set_redirect("file:///dev/null"); });
    // Answers with whatever status the path names, still with an HTML body, so the tests can check
    // that a body does not turn an error status into a completed page.
    server_.Get(R"(/status/(\d+))", [](const Request& req, Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("<p>error page</p>", "text/html");
    });
    server_.Get("/hang", [this](const Request&, Response& res) {
      // The count is raised through the loop, so hang_requests_ is touched only on the loop
      // thread, where StartHangingLoad's RunUntil reads it.
      loop_.Post([this] { ++hang_requests_; });
      std::unique_lock lock(hang_mutex_);
      // The handler stays blocked in a server thread until TearDown sets release_hanging_, or
      // until kWaitMs passes.
      hang_released_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                              [this] { return release_hanging_; });
      res.set_content("<p>too late</p>", "text/html");
    });
    server_.Get(R"(/silent/(\d+))", [](const Request& req, Response& res) {
      // Sends nothing for that many milliseconds, then the page.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(req.matches[1])));
      res.set_content("<p>worth the wait</p>", "text/html");
    });
    server_.Get(R"(/sized/(\d+))", [](const Request& req, Response& res) {
      // The body is exactly N bytes of 'a', sent with that Content-Length and uncompressed, so the
      // body limit is tested at an exact byte count.
      SendExactly(res, std::string(std::stoul(req.matches[1]), 'a'), "text/html");
    });
    server_.Get("/big", [](const Request&, Response& res) {
      // Declares a Content-Length of kBigBody before any data, so a browser can refuse on the
      // header alone; each call writes up to 64 KiB of 'x' whatever the offset.
      res.set_content_provider(kBigBody, "text/html",
                               [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 static const std::string chunk(64 * 1024, 'x');
                                 return sink.write(chunk.data(), std::min(length, chunk.size()));
                               });
    });
    server_.Get("/big-chunked", [](const Request&, Response& res) {
      res.set_chunked_content_provider("text/html",
                                       [](std::size_t offset, httplib::DataSink& sink) {
                                         static const std::string chunk(64 * 1024, 'x');
                                         // offset counts the bytes already written; with 64 KiB
                                         // chunks the stream ends after 800 chunks, 50 MiB in all,
                                         // and no length is ever announced.
                                         if (offset >= kBigBody) {
                                           sink.done();
                                           return true;
                                         }
                                         return sink.write(chunk.data(), chunk.size());
                                       });
    });
    server_.Get("/gzip", [](const Request&, Response& res) {
      res.set_header("Content-Encoding", "gzip");
      SendExactly(res, Gzip("<html><body><p>Unzipped</p></body></html>"), "text/html");
    });
    server_.Get("/bad-gzip", [](const Request&, Response& res) {
      res.set_header("Content-Encoding", "gzip");
      SendExactly(res, "this is not gzip at all", "text/html");
    });
    server_.Get("/short", [](const Request&, Response& res) {
      // Promises more than it sends.
      res.set_content_provider(1000, "text/html",
                               [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 // Returning false after 6 of the promised 1000 bytes ends the
                                 // response, so the client gets a body shorter than its
                                 // Content-Length.
                                 sink.write("<p>cut", 6);
                                 return false;
                               });
    });
    server_.Get("/latin1", [](const Request&, Response& res) {
      // The charset comes only from the Content-Type header; the test expects the ISO-8859-1 byte
      // 0xE9 back as the UTF-8 pair C3 A9.
      SendExactly(res, "<html><body><p>Caf\xE9</p></body></html>", "text/html; charset=iso-8859-1");
    });
    server_.Get("/utf16", [](const Request&, Response& res) {
      // FF FE is the UTF-16LE byte order mark, and the Content-Type names no charset, so the mark
      // is the only sign of the encoding.
      std::string body = "\xFF\xFE";
      // "<p>Café €</p>" in UTF-16LE.
      for (const char16_t c : u"<p>Caf\u00E9 \u20AC</p>") {
        // The u"" array includes its terminating zero, which must not be sent.
        if (c == 0) break;
        // Low byte first, then high byte: the little-endian order the mark announces.
        body += static_cast<char>(c & 0xFF);
        body += static_cast<char>(c >> 8);
      }
      SendExactly(res, body, "text/html");
    });
    server_.Get("/meta", [](const Request&, Response& res) {
      // The header names no charset here; only the meta tag names windows-1251, and the test
      // expects the paragraph's bytes converted from it to UTF-8.
      SendExactly(res,
                  "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                  "charset=windows-1251\">"
                  "</head><body><p>\xCF\xF0\xE8\xE2\xE5\xF2</p></body></html>",
                  "text/html");
    });
    server_.Get("/set-cookie", [](const Request&, Response& res) {
      res.set_header("Set-Cookie", "session=abc123; Path=/");
      res.set_content("<p>cookie set</p>", "text/html");
    });
    server_.Get("/needs-cookie", [](const Request& req, Response& res) {
      // Without the cookie the status is 403 while the body is still set, so a missing cookie
      // shows as a navigation error with status 403.
      if (req.get_header_value("Cookie").find("session=abc123") == std::string::npos) {
        res.status = 403;
      }
      res.set_content("<p>cookie seen</p>", "text/html");
    });
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Replaces any earlier browser, resetting the old one first so that its loads and connections
  // are gone before the new one is made; both callbacks append to reports_.
  Browser& MakeBrowser(BrowserSettings settings = {},
                       std::shared_ptr<CookieJar> cookies = nullptr) {
    browser_.reset();
    browser_ = MakeCurlBrowser(loop_, std::move(settings), std::move(cookies));
    browser_->on_document_complete = [this](const std::string& url,
                                            std::shared_ptr<const HtmlDocument> document) {
      reports_.push_back({true, url, std::move(document), 0, ""});
    };
    browser_->on_navigate_error = [this](const std::string& url, int status) {
      // ErrorCause is read inside the callback, while it still describes this error.
      reports_.push_back({false, url, nullptr, status, browser_->ErrorCause()});
    };
    return *browser_;
  }

  // Navigates and runs the loop until the navigation reports.
  Report Load(const std::string& url) {
    // Counting from the current size lets Load run on a browser that has already reported.
    const std::size_t before = reports_.size();
    EXPECT_TRUE(browser_->Navigate(url)) << url;
    EXPECT_TRUE(loop_.RunUntil([&] { return reports_.size() > before; }, kWaitMs)) << url;
    // Each navigation must add exactly one report; a second one fails the test here.
    if (reports_.size() != before + 1) {
      ADD_FAILURE() << url << ": " << reports_.size() - before << " reports";
      // The empty Report has complete false and status 0, so the caller's checks fail instead of
      // reading an earlier report.
      return {};
    }
    return reports_.back();
  }

  // Starts a load of /hang and runs the loop until the server holds it.
  void StartHangingLoad() {
    // The count rises only once the server has entered the /hang handler, so on return the request
    // is held at the server, not just queued in the browser.
    const int before = hang_requests_;
    // ASSERT needs a function returning void, which is why this helper returns nothing.
    ASSERT_TRUE(browser_->Navigate(Url("/hang")));
    ASSERT_TRUE(loop_.RunUntil([&] { return hang_requests_ > before; }, kWaitMs));
  }

  std::string TempFile(const std::string& content) {
    // The process id in the name keeps test processes running at once from writing the same file;
    // each call overwrites temp_file_, so TearDown removes only the last file.
    temp_file_ = std::filesystem::temp_directory_path() /
                 ("quovera_browser_test_" + std::to_string(::getpid()) + ".html");
    std::ofstream(temp_file_, std::ios::binary) << content;
    return temp_file_.string();
  }

  // 50 MiB, above the 20 MiB limit used in RefusesBodiesOverTheLimit.
  static constexpr std::size_t kBigBody = 50 * 1024 * 1024;

  SystemClock clock_;
  EventLoop loop_{clock_, /*skip_idle=*/false};
  httplib::Server server_;
  std::thread server_thread_;
  int port_ = 0;
  std::unique_ptr<Browser> browser_;
  // Filled by the callbacks MakeBrowser installs, in the order they fire.
  std::vector<Report> reports_;
  int hang_requests_ = 0;  // loop thread
  std::mutex hang_mutex_;
  std::condition_variable hang_released_;
  // Guarded by hang_mutex_ and set only in TearDown.
  bool release_hanging_ = false;
  std::filesystem::path temp_file_;
};

TEST_F(CurlBrowserTest, LoadsPageWithItsAddress) {
  Browser& browser = MakeBrowser();
  // Before any navigation the browser has no document.
  EXPECT_EQ(browser.Document(), nullptr);
  const Report report = Load(Url("/page"));
  ASSERT_TRUE(report.complete);
  EXPECT_EQ(report.url, Url("/page"));
  ASSERT_NE(report.document, nullptr);
  EXPECT_EQ(report.document->url(), Url("/page"));
  EXPECT_EQ(TextOf(*report.document, "p"), "Hello, world");
  // The browser keeps the document it reported: the same object the callback received.
  EXPECT_EQ(browser.Document(), report.document);
}

TEST_F(CurlBrowserTest, ThePageCarriesItsTimeOutToItsReaders) {
  BrowserSettings settings;
  settings.total_timeout_ms = 60'000;
  MakeBrowser(settings);
  // The navigation starts between the two readings, so the deadline must lie between each of them
  // plus the 60 s time-out.
  const auto before = std::chrono::steady_clock::now();
  const Report report = Load(Url("/page"));
  const auto after = std::chrono::steady_clock::now();
  ASSERT_NE(report.document, nullptr);
  // The time-out counts from the start of the navigation.
  EXPECT_GE(report.document->Deadline(), before + std::chrono::milliseconds(60'000));
  EXPECT_LE(report.document->Deadline(), after + std::chrono::milliseconds(60'000));
  EXPECT_FALSE(report.document->PastDeadline());

  settings.total_timeout_ms = 0;  // no bound: the page has no deadline
  MakeBrowser(settings);
  const Report unbounded = Load(Url("/page"));
  ASSERT_NE(unbounded.document, nullptr);
  EXPECT_EQ(unbounded.document->Deadline(), std::chrono::steady_clock::time_point::max());
}

TEST_F(CurlBrowserTest, FollowsRedirectsToTheFinalAddress) {
  MakeBrowser();  // at most five redirects
  const struct {
    const char* path;
    const char* final_path;
  } cases[] = {{"/redirect", "/page"}, {"/chain/5", "/chain/0"}};
  // /chain/5 needs exactly five redirects, the most the default allows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Report report = Load(Url(c.path));
    EXPECT_TRUE(report.complete);
    EXPECT_EQ(report.url, Url(c.final_path));
    EXPECT_NE(report.document, nullptr);
  }
}

TEST_F(CurlBrowserTest, ReportsFailedNavigationsAndCarriesOn) {
  Browser& browser = MakeBrowser();
  const struct {
    const char* path;
    int status;
    const char* cause;  // a part of the cause libcurl reports
  } cases[] = {
      {"/chain/6", kNavigationFailed, "redirect"},  // one redirect too many
      {"/to-ftp", kNavigationFailed, "ftp"},
      {"/to-file", kNavigationFailed, "file"},
      {"/bad-gzip", kNavigationFailed, "Content"},
      {"/short", kNavigationFailed, "partial"},
      {"/status/404", 404, ""},
      {"/status/429", 429, ""},
      {"/status/500", 500, ""},
      {"/status/503", 503, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Report report = Load(Url(c.path));
    EXPECT_FALSE(report.complete);
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.url, Url(c.path));  // the address navigated to
    EXPECT_NE(report.cause.find(c.cause), std::string::npos) << report.cause;
    if (c.status == kNavigationFailed) {
      EXPECT_FALSE(report.cause.empty());
    }
  }
  // Nothing listens on port 1.
  const Report refused = Load("http://127.0.0.1:1/page");
  EXPECT_NE(refused.cause.find("connect"), std::string::npos) << refused.cause;
  // Failed navigations leave no document behind; the last load shows the browser still works after
  // every failure.
  EXPECT_EQ(browser.Document(), nullptr);
  const Report report = Load(Url("/page"));
  EXPECT_TRUE(report.complete);
  EXPECT_EQ(browser.Document(), report.document);
}

TEST_F(CurlBrowserTest, TimesOutWhileTimersKeepTicking) {
  BrowserSettings settings;
  settings.total_timeout_ms = 300;
  MakeBrowser(settings);
  int ticks = 0;
  // A 10 ms timer that fires during the 300 ms time-out shows that the load does not block the
  // event loop.
  const TimerId timer = loop_.SetTimer(10, [&](TimerId, std::int64_t) { ++ticks; });
  // /hang never answers before the time-out, and its handler stays blocked until TearDown releases
  // it.
  const Report report = Load(Url("/hang"));
  loop_.KillTimer(timer);
  EXPECT_FALSE(report.complete);
  EXPECT_EQ(report.status, kNavigationFailed);
  EXPECT_GT(ticks, 0);
}

TEST_F(CurlBrowserTest, ThePageTimeOutBoundsASilentServer) {
  const struct {
    long total_timeout_ms;
    long low_speed_time_s;
    bool complete;
  } cases[] = {
      {3'000, 1, true},    // the silence is longer than the low-speed time, not the page time-out
      {1'000, 15, false},  // the page time-out ends it, the low-speed time notwithstanding
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total_timeout_ms);
    BrowserSettings settings;
    settings.total_timeout_ms = c.total_timeout_ms;
    settings.low_speed_time_s = c.low_speed_time_s;
    MakeBrowser(settings);
    // The server is silent for 2000 ms, which falls between the two cases' page time-outs of 1000
    // ms and 3000 ms.
    const Report report = Load(Url("/silent/2000"));
    EXPECT_EQ(report.complete, c.complete);
    EXPECT_EQ(report.status, c.complete ? 0 : kNavigationFailed);
  }
}

TEST_F(CurlBrowserTest, RefusesBodiesOverTheLimit) {
  const struct {
    const char* path;
    std::int64_t max_body_bytes;
    bool complete;
  } cases[] = {
      {"/big", 20 * 1024 * 1024, false},          // refused on its Content-Length
      {"/big-chunked", 20 * 1024 * 1024, false},  // no length: refused while it arrives
      {"/sized/1001", 1000, false},
      {"/sized/1000", 1000, true},
  };
  // The /sized cases sit on the boundary: 1000 bytes under a limit of 1000 pass and 1001 are
  // refused, so the limit is inclusive.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    BrowserSettings settings;
    settings.max_body_bytes = c.max_body_bytes;
    MakeBrowser(settings);
    const Report report = Load(Url(c.path));
    EXPECT_EQ(report.complete, c.complete);
    // A successful load reports no status, so status stays 0 in its Report.
    EXPECT_EQ(report.status, c.complete ? 0 : kBodyTooLarge);
  }
}

TEST_F(CurlBrowserTest, DecodesCompressedAndCharsetEncodedPages) {
  MakeBrowser();
  const struct {
    const char* path;
    std::string text;
  } cases[] = {
      {"/gzip", "Unzipped"},
      {"/latin1", "Caf\xC3\xA9"},
      {"/utf16", "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"/meta", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
  };
  // Each expected text is UTF-8, whatever encoding the server used.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Report report = Load(Url(c.path));
    ASSERT_TRUE(report.complete);
    ASSERT_NE(report.document, nullptr);
    EXPECT_EQ(TextOf(*report.document, "p"), c.text);
  }
}

TEST_F(CurlBrowserTest, KeepsCookiesAcrossNavigations) {
  MakeBrowser();
  // The order matters: the first request has no cookie, the second sets it, and the third must
  // send it back.
  EXPECT_EQ(Load(Url("/needs-cookie")).status, 403);
  EXPECT_TRUE(Load(Url("/set-cookie")).complete);
  EXPECT_TRUE(Load(Url("/needs-cookie")).complete);

  // A new browser starts without them.
  MakeBrowser();
  // MakeBrowser without a jar destroys the old browser, and its cookies go with it.
  EXPECT_EQ(Load(Url("/needs-cookie")).status, 403);
}

TEST_F(CurlBrowserTest, SharesCookiesThroughACookieJar) {
  const auto jar = MakeCookieJar();
  MakeBrowser({}, jar);
  // The jar keeps the cookie from this browser, which the loop below destroys before its first
  // case.
  EXPECT_TRUE(Load(Url("/set-cookie")).complete);

  const struct {
    const char* name;
    std::shared_ptr<CookieJar> cookies;
    bool complete;
  } cases[] = {
      {"the same jar", jar, true},
      {"the same jar again", jar, true},
      {"another jar", MakeCookieJar(), false},
      {"no jar", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new browser each time; the one before is gone, the jar stays.
    MakeBrowser({}, c.cookies);
    const Report report = Load(Url("/needs-cookie"));
    EXPECT_EQ(report.complete, c.complete);
    EXPECT_EQ(report.status, c.complete ? 0 : 403);
  }
}

TEST_F(CurlBrowserTest, BrowsersSharingAJarLoadAtTheSameTime) {
  const auto jar = MakeCookieJar();
  MakeBrowser({}, jar);
  EXPECT_TRUE(Load(Url("/set-cookie")).complete);

  // Several browsers on their worker threads read and write the jar at once.
  int complete = 0;
  int failed = 0;
  // The vector is declared after the counters, so the browsers, whose callbacks write those
  // counters, are destroyed first at the end of the test.
  std::vector<std::unique_ptr<Browser>> browsers;
  for (int i = 0; i < 4; ++i) {
    auto browser = MakeCurlBrowser(loop_, {}, jar);
    browser->on_document_complete = [&](const std::string&, std::shared_ptr<const HtmlDocument>) {
      ++complete;
    };
    browser->on_navigate_error = [&](const std::string&, int) { ++failed; };
    // Even-numbered browsers read the cookie and odd ones set it again; all four must complete
    // because the first load already put it in the jar.
    ASSERT_TRUE(browser->Navigate(Url(i % 2 == 0 ? "/needs-cookie" : "/set-cookie")));
    browsers.push_back(std::move(browser));
  }
  // The loop runs until every browser has reported once, by either callback.
  EXPECT_TRUE(loop_.RunUntil([&] { return complete + failed == 4; }, kWaitMs));
  EXPECT_EQ(complete, 4);
  EXPECT_EQ(failed, 0);
}

TEST_F(CurlBrowserTest, LoadsLocalFiles) {
  MakeBrowser();
  const std::string url = "file://" + TempFile("<html><body><p>On disk</p></body></html>");
  const Report report = Load(url);
  ASSERT_TRUE(report.complete);
  EXPECT_EQ(report.url, url);
  ASSERT_NE(report.document, nullptr);
  EXPECT_EQ(TextOf(*report.document, "p"), "On disk");

  // The suffix gives a path that TempFile never wrote.
  const std::string missing = url + ".missing";
  const Report error = Load(missing);
  EXPECT_FALSE(error.complete);
  EXPECT_EQ(error.status, kNavigationFailed);
  EXPECT_EQ(error.url, missing);
}

TEST_F(CurlBrowserTest, RefusesAddressesItCannotLoad) {
  Browser& browser = MakeBrowser();
  // Navigate refuses each of these at once by returning false, and the Settle below shows that no
  // callback follows later.
  for (const char* url : {"", "   ", "page.html", "about:blank", "javascript:void(0)",
                          "ftp://127.0.0.1/file", "mailto:someone@127.0.0.1", ":80"}) {
    EXPECT_FALSE(browser.Navigate(url)) << url;
  }
  EXPECT_TRUE(loop_.Settle(kWaitMs));
  EXPECT_TRUE(reports_.empty());

  // A scheme of ours around an address curl cannot read starts a navigation
  // that fails at once.
  for (const char* url : {"http://", "http://127.0.0.1:99999/", "https://[::1/"}) {
    // 99999 is beyond the largest port, 65535, and [::1 never closes its bracket; each must report
    // kBadAddress with the address as given.
    SCOPED_TRACE(url);
    const Report report = Load(url);
    EXPECT_FALSE(report.complete);
    EXPECT_EQ(report.status, kBadAddress);
    EXPECT_EQ(report.url, url);
  }
}

TEST_F(CurlBrowserTest, StopAbandonsTheLoad) {
  Browser& browser = MakeBrowser();
  // The server holds the request, so Stop acts on a load that is really under way.
  StartHangingLoad();
  browser.Stop();
  EXPECT_TRUE(loop_.Settle(kWaitMs));
  // A stopped load reports neither completion nor error.
  EXPECT_TRUE(reports_.empty());
  browser.Stop();  // nothing under way: no effect

  const Report report = Load(Url("/page"));
  EXPECT_TRUE(report.complete);
}

TEST_F(CurlBrowserTest, NewNavigationAbandonsTheLoadUnderWay) {
  MakeBrowser();
  StartHangingLoad();
  // Navigating while /hang is held replaces that load; the loop is then settled to show the
  // abandoned load never reports.
  const Report report = Load(Url("/page"));
  EXPECT_TRUE(report.complete);
  EXPECT_EQ(report.url, Url("/page"));
  EXPECT_TRUE(loop_.Settle(kWaitMs));
  EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(CurlBrowserTest, DestroyingTheBrowserAbandonsTheLoad) {
  MakeBrowser();
  StartHangingLoad();
  // Destroying the browser mid-load must bring no callback, which Settle confirms.
  browser_.reset();
  EXPECT_TRUE(loop_.Settle(kWaitMs));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(CurlBrowserTest, CallbackMayDestroyTheBrowser) {
  Browser& browser = MakeBrowser();
  int calls = 0;
  browser.on_document_complete = [&](const std::string&,
                                     std::shared_ptr<const HtmlDocument> document) {
    ++calls;
    EXPECT_NE(document, nullptr);
    // The browser is destroyed from inside its own callback; calls staying at 1 after Settle shows
    // nothing fires afterwards.
    browser_.reset();
  };
  ASSERT_TRUE(browser.Navigate(Url("/page")));
  EXPECT_TRUE(loop_.RunUntil([&] { return calls > 0; }, kWaitMs));
  EXPECT_TRUE(loop_.Settle(kWaitMs));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(browser_, nullptr);
}

TEST_F(CurlBrowserTest, CallbackMayNavigateAgain) {
  Browser& browser = MakeBrowser();
  std::vector<int> statuses;
  browser.on_navigate_error = [&](const std::string&, int status) {
    statuses.push_back(status);
    if (statuses.size() == 1) {
      // Navigating from inside the error callback must start a new load, whose 500 arrives as the
      // second and last status.
      EXPECT_TRUE(browser.Navigate(Url("/status/500")));
    }
  };
  ASSERT_TRUE(browser.Navigate(Url("/status/404")));
  EXPECT_TRUE(loop_.RunUntil([&] { return statuses.size() == 2; }, kWaitMs));
  EXPECT_TRUE(loop_.Settle(kWaitMs));
  EXPECT_EQ(statuses, (std::vector<int>{404, 500}));
}

}  // namespace
}  // namespace quovera::platform
