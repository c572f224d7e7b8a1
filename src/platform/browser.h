// A web browser without a window: it loads a page off the user-interface
// thread and reports on the loop either the finished document with its
// final address, or a navigation error with a status code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/html_document.h"

namespace quovera::platform {

struct BrowserSettings {
  std::string user_agent =
      "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/124.0 Safari/537.36";
  long connect_timeout_ms = 10'000;
  // A load slower than low_speed_limit for low_speed_time_s is abandoned,
  // but never before total_timeout_ms, the bound of the whole page: a
  // server silent for a while that answers in time is waited for.
  long low_speed_time_s = 15;
  long low_speed_limit = 100;      // bytes per second
  long total_timeout_ms = 30'000;  // 0: no bound
  std::int64_t max_body_bytes = 20 * 1024 * 1024;
  int max_redirects = 5;
};

// Status codes of navigation errors that are no HTTP status.
inline constexpr int kNavigationFailed = -1;  // connection, DNS, TLS, time-out, cancelled
inline constexpr int kBodyTooLarge = -2;
inline constexpr int kBadAddress = -3;  // unsupported scheme, malformed address

// The two ways a page is loaded: libcurl reads the HTML as served, fast;
// headless Chromium runs the page's scripts first, for pages that write
// their values with JavaScript.
enum class BrowserEngine { kCurl, kChromium };

// "curl" or "chromium", as the shell and the plug-in database name them.
std::string_view EngineName(BrowserEngine engine);
// The engine of that name (any case), nullopt for any other text.
std::optional<BrowserEngine> ParseEngineName(std::string_view name);

class Browser {
 public:
  virtual ~Browser() = default;

  // Called on the loop thread. At most one of them per navigation; none
  // after Stop or destruction.
  std::function<void(const std::string& final_url, std::shared_ptr<const HtmlDocument> document)>
      on_document_complete;
  std::function<void(const std::string& url, int status_code)> on_navigate_error;

  // Starts loading `url` (http, https or file), abandoning a load under
  // way. False when the navigation cannot be started.
  virtual bool Navigate(const std::string& url) = 0;

  // Abandons the load under way, if any.
  virtual void Stop() = 0;

  // The last document completed, or nullptr.
  virtual std::shared_ptr<const HtmlDocument> Document() const = 0;

  // Why the last navigation error happened, as the transfer reported it
  // ("SSL peer certificate or SSH remote key was not OK: ..."), set before
  // on_navigate_error is called; empty when nothing more is known than the
  // status code.
  virtual std::string ErrorCause() const { return {}; }
};

// A cookie store shared by browsers: a cookie one page sets is sent with
// the next request to its host, whichever browser makes it. Browsers may
// load on their worker threads at the same time. Kept in memory only.
class CookieJar;
std::shared_ptr<CookieJar> MakeCookieJar();

// The real browser: libcurl on a worker thread, the page's charset decoded
// to UTF-8, the document parsed there too; the result posted to `loop`,
// which counts the load as outside work meanwhile. Cookies go to `cookies`
// (kept alive by the browser); without one, the browser keeps its own for
// the life of the object.
std::unique_ptr<Browser> MakeCurlBrowser(EventLoop& loop, BrowserSettings settings = {},
                                         std::shared_ptr<CookieJar> cookies = nullptr);

}  // namespace quovera::platform
