// The headless browser on libcurl. Each navigation runs on its own worker
// thread through a multi handle, so that Stop, a newer Navigate or the
// browser's end can wake the transfer at once and join the thread without
// waiting for a network time-out. One easy handle serves every navigation
// in turn: it keeps the live connections for the life of the browser, and
// the cookies too unless a cookie jar shared with other browsers holds them.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/browser.h"
#include "platform/browser_address.h"
#include "platform/text.h"
#include "platform/text_encoding.h"
#include "platform/worker_browser.h"

namespace quovera::platform {

// libcurl's share handle with the cookies alone; easy handles that use it
// lock it through these callbacks, from whichever worker thread.
class CookieJar {
 public:
  CookieJar() {
    share_ = curl_share_init();
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    if (curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
      curl_share_cleanup(share_);
      share_ = nullptr;
    }
  }
  // Only once no easy handle uses it: every browser holding the jar is gone.
  ~CookieJar() {
    if (share_ != nullptr) curl_share_cleanup(share_);
  }
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // Null when libcurl could not make it: browsers then keep their own.
  CURLSH* share() const { return share_; }

 private:
  static std::mutex& MutexFor(void* user, curl_lock_data data) {
    auto* jar = static_cast<CookieJar*>(user);
    const auto index = static_cast<std::size_t>(data);
    return index < kMutexes ? jar->mutexes_[index] : jar->mutexes_[0];
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    MutexFor(user, data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) { MutexFor(user, data).unlock(); }

  // One per kind of data libcurl locks (the share, cookies, ...).
  static constexpr std::size_t kMutexes = CURL_LOCK_DATA_LAST;
  std::mutex mutexes_[kMutexes];
  CURLSH* share_ = nullptr;
};

namespace {

void InitCurlOnce() {
  // Never cleaned up: the process may start browsers until it ends.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

// What one transfer's callbacks see; lives on the worker's stack.
struct Transfer {
  CURL* easy = nullptr;
  std::int64_t max_body_bytes = 0;
  const std::atomic<bool>* cancel = nullptr;
  std::string body;
  bool too_large = false;
  long http_error = 0;  // the status of an error response, its body not read
};

bool IsEndOfHeaders(std::string_view line) { return line == "\r\n" || line == "\n"; }

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (after a redirect or an interim one): only the last
    // one's body counts.
    transfer->body.clear();
    return length;
  }
  if (!IsEndOfHeaders(line)) return length;

  long status = 0;
  curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
  // Interim responses and redirects are followed by the response we want;
  // file transfers have no status.
  if (status < 200 || (status >= 300 && status < 400)) return length;
  if (status >= 400) {
    // The error page is not wanted: stop here.
    transfer->http_error = status;
    return 0;
  }
  curl_off_t content_length = -1;
  curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &content_length);
  if (content_length > transfer->max_body_bytes) {
    transfer->too_large = true;
    return 0;
  }
  return length;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (static_cast<std::int64_t>(transfer->body.size()) + static_cast<std::int64_t>(length) >
      transfer->max_body_bytes) {
    transfer->too_large = true;
    transfer->body.clear();
    transfer->body.shrink_to_fit();
    return 0;  // not `length`: curl ends the transfer with a write error
  }
  transfer->body.append(data, length);
  return length;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* transfer = static_cast<Transfer*>(user);
  return transfer->cancel->load() ? 1 : 0;
}

class CurlBrowser final : public WorkerBrowser {
 public:
  CurlBrowser(EventLoop& loop, BrowserSettings settings, std::shared_ptr<CookieJar> cookies);
  ~CurlBrowser() override;

 private:
  bool CanLoad() const override { return easy_ != nullptr && multi_ != nullptr; }
  // The transfer itself; `url` is the address to load.
  BrowserOutcome Load(const std::string& url) override;
  void WakeWorker() override { curl_multi_wakeup(multi_); }

  const BrowserSettings settings_;
  const std::shared_ptr<CookieJar> cookies_;  // outlives easy_, which may use it
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};  // worker thread, during a transfer
};

CurlBrowser::CurlBrowser(EventLoop& loop, BrowserSettings settings,
                         std::shared_ptr<CookieJar> cookies)
    : WorkerBrowser(loop), settings_(std::move(settings)), cookies_(std::move(cookies)) {
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (easy_ == nullptr || multi_ == nullptr) return;

  headers_ = curl_slist_append(
      headers_, "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  headers_ = curl_slist_append(headers_, "Accept-Language: en-US,en;q=0.9");

  CURL* e = easy_;
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer_);
#if LIBCURL_VERSION_NUM >= 0x075500  // 7.85
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(e, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS | CURLPROTO_FILE);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
#endif
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(settings_.max_redirects));
  curl_easy_setopt(e, CURLOPT_AUTOREFERER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, settings_.connect_timeout_ms);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, settings_.total_timeout_ms);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, settings_.low_speed_limit);
  // The low-speed rule never cuts a page short of its time-out.
  long low_speed_time_s = settings_.low_speed_time_s;
  if (settings_.total_timeout_ms > 0) {
    low_speed_time_s = std::max(low_speed_time_s, (settings_.total_timeout_ms + 999) / 1000);
  }
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, low_speed_time_s);
  curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl decodes
  curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");       // cookies in memory, kept across navigations
  if (cookies_ != nullptr && cookies_->share() != nullptr) {
    curl_easy_setopt(e, CURLOPT_SHARE, cookies_->share());
  }
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
#if LIBCURL_VERSION_NUM >= 0x075700  // 7.87
  // An abandoned transfer does not wait for a name lookup to end (the
  // resolver thread is left to finish on its own).
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
#endif
}

CurlBrowser::~CurlBrowser() {
  EndNavigations();
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  curl_slist_free_all(headers_);
}

BrowserOutcome CurlBrowser::Load(const std::string& url) {
  // The page's time-out bounds its reading too, not only its transfer.
  const auto deadline =
      settings_.total_timeout_ms > 0
          ? std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.total_timeout_ms)
          : std::chrono::steady_clock::time_point::max();
  Transfer transfer;
  transfer.easy = easy_;
  transfer.max_body_bytes = std::max<std::int64_t>(settings_.max_body_bytes, 0);
  transfer.cancel = &cancelled();

  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, &transfer);

  BrowserOutcome outcome;
  error_buffer_[0] = '\0';
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    outcome.cause = "the transfer could not be started";
    return outcome;
  }

  // Ends with the transfer: curl's own time-outs bound it, Stop wakes it.
  CURLcode result = CURLE_FAILED_INIT;
  bool done = false;
  while (!done && !cancelled()) {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
        result = message->data.result;
        done = true;
      }
    }
    if (done || running == 0 || cancelled()) break;
    if (curl_multi_poll(multi_, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
  }
  curl_multi_remove_handle(multi_, easy_);
  if (!done || cancelled()) {
    outcome.cause = "the transfer was interrupted";
    return outcome;
  }

  if (transfer.too_large) {
    outcome.status = kBodyTooLarge;
    outcome.cause = "more than " + std::to_string(transfer.max_body_bytes) + " bytes";
    return outcome;
  }
  if (transfer.http_error != 0) {
    outcome.status = static_cast<int>(transfer.http_error);
    return outcome;
  }
  if (result != CURLE_OK) {  // kNavigationFailed, with libcurl's words for it
    // The detail, which often ends with the general words, else those.
    outcome.cause = curl_easy_strerror(result);
    const std::string_view detail = Trim(std::string_view(error_buffer_), kWhitespace);
    if (detail.find(outcome.cause) != std::string_view::npos) {
      outcome.cause = std::string(detail);
    } else if (!detail.empty()) {
      outcome.cause += ": ";
      outcome.cause += detail;
    }
    return outcome;
  }

  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  // A status of 0 is a file read; 3xx here is a redirect without a target.
  if (status != 0 && (status < 200 || status >= 300)) {
    outcome.status = status < 100 ? kNavigationFailed : static_cast<int>(status);
    if (status >= 300 && status < 400) outcome.cause = "a redirect without a new address";
    if (status < 100) outcome.cause = "the server's answer is no HTTP status";
    return outcome;
  }
  const char* effective_url = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective_url);
  const char* content_type = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &content_type);

  std::string final_url = effective_url != nullptr ? effective_url : url;
  const std::string text = DecodeToUtf8(transfer.body, content_type != nullptr ? content_type : "");
  transfer.body.clear();
  transfer.body.shrink_to_fit();
  if (cancelled()) return outcome;
  outcome.document = HtmlDocument::Parse(text, final_url, deadline);
  if (outcome.document == nullptr) {
    outcome.cause = "reading the page took longer than its time-out";
    return outcome;
  }
  outcome.complete = true;
  outcome.url = std::move(final_url);
  return outcome;
}

}  // namespace

std::shared_ptr<CookieJar> MakeCookieJar() {
  InitCurlOnce();
  return std::make_shared<CookieJar>();
}

std::unique_ptr<Browser> MakeCurlBrowser(EventLoop& loop, BrowserSettings settings,
                                         std::shared_ptr<CookieJar> cookies) {
  InitCurlOnce();
  return std::make_unique<CurlBrowser>(loop, std::move(settings), std::move(cookies));
}

}  // namespace quovera::platform
