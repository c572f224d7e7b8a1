// The Chromium browser: each navigation runs on a worker thread of its
// browser, like the libcurl browser's, opens a tab of the run's Chromium
// process, and watches that tab's events until the page is complete.
#include "platform/chromium_browser.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/browser_address.h"
#include "platform/chromium_process.h"
#include "platform/debug_log.h"
#include "platform/scope_guard.h"
#include "platform/text.h"
#include "platform/worker_browser.h"

namespace quovera::platform {

namespace {

using Json = ChromiumProcess::Json;
using TimePoint = ChromiumProcess::TimePoint;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A page is complete once its load event fired and no request was in
// flight for this long, or this long after the load event whatever the
// network does.
constexpr milliseconds kQuietTime{250};
constexpr milliseconds kMostAfterLoad{5'000};
// The bound of the commands that open a tab, and of reading a page that
// has no time-out.
constexpr milliseconds kCommandBound{30'000};

std::string SecondsText(long ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

}  // namespace

namespace {

// Gives up a navigation with a status and a cause.
struct Failure {
  int status;
  std::string cause;
};

// What the events of one tab told about its page so far.
struct PageWatch {
  std::string frame;    // the main frame (the tab's target id)
  std::string request;  // the request of the main document now loading
  int documents = 0;    // main documents requested, redirects included
  int status = 0;       // the main document's HTTP status, 0 for a file
  std::int64_t body_bytes = 0;
  bool loaded = false;  // the load event of the current document fired
  TimePoint loaded_at;
  std::set<std::string> in_flight;
  TimePoint quiet_since;
};

// The script that reads the page: its final address, its doctype, and its
// markup unless it is longer than `max_length`.
std::string ReadPageScript(std::int64_t max_length) {
  return R"JS((() => {
  const e = document.documentElement;
  const html = e ? e.outerHTML : '';
  const t = document.doctype;
  let doctype = '';
  if (t) {
    doctype = '<!DOCTYPE ' + t.name;
    if (t.publicId) doctype += ' PUBLIC "' + t.publicId + '"';
    if (t.systemId) doctype += (t.publicId ? '' : ' SYSTEM') + ' "' + t.systemId + '"';
    doctype += '>';
  }
  return {href: location.href, doctype, length: html.length,
          html: html.length <= )JS" +
         std::to_string(max_length) + R"JS( ? html : null};
})())JS";
}

class ChromiumBrowser final : public WorkerBrowser {
 public:
  ChromiumBrowser(EventLoop& loop, BrowserSettings settings,
                  std::shared_ptr<ChromiumProcess> process)
      : WorkerBrowser(loop), settings_(std::move(settings)), process_(std::move(process)) {}
  ~ChromiumBrowser() override { EndNavigations(); }

 private:
  bool CanLoad() const override { return process_ != nullptr; }
  BrowserOutcome Load(const std::string& url) override;
  void WakeWorker() override { process_->Wake(); }
  BrowserOutcome LoadInTab(const std::string& url);
  // Follows the tab's events until the page is complete; a Failure thrown
  // otherwise.
  void Watch(const std::string& session, PageWatch& page, TimePoint deadline);
  // Takes in one event of the tab.
  void Observe(const Json& event, PageWatch& page);
  BrowserOutcome ReadPage(const std::string& session, TimePoint deadline);
  [[noreturn]] void TimedOut() const;

  const BrowserSettings settings_;
  const std::shared_ptr<ChromiumProcess> process_;
};

BrowserOutcome ChromiumBrowser::Load(const std::string& url) {
  BrowserOutcome outcome = LoadInTab(url);
  if (!outcome.complete && !outcome.cause.empty()) DebugLog("chromium", url + ": " + outcome.cause);
  return outcome;
}

void ChromiumBrowser::TimedOut() const {
  throw Failure{kNavigationFailed, "the page did not finish loading within " +
                                       SecondsText(settings_.total_timeout_ms)};
}

BrowserOutcome ChromiumBrowser::LoadInTab(const std::string& url) {
  const TimePoint start = SteadyClock::now();
  const TimePoint deadline = settings_.total_timeout_ms > 0
                                 ? start + milliseconds(settings_.total_timeout_ms)
                                 : TimePoint::max();
  // Commands that set the tab up are bounded even without a page time-out.
  const TimePoint setup_deadline = std::min(deadline, start + kCommandBound);
  BrowserOutcome outcome;
  std::string cause;
  if (!process_->EnsureStarted(&cause)) {
    outcome.cause = cause;
    return outcome;
  }
  const auto call = [&](const std::string& method, Json params, const std::string& session,
                        TimePoint bound) {
    ChromiumProcess::Reply reply =
        process_->Call(method, std::move(params), session, bound, &cancelled());
    if (!reply.ok) {
      if (!cancelled() && SteadyClock::now() >= deadline) TimedOut();
      throw Failure{kNavigationFailed, reply.error};
    }
    return std::move(reply.result);
  };

  std::string target;
  std::string session;
  ScopeGuard close_tab([&] {
    if (!session.empty()) process_->CloseSession(session);
    if (!target.empty()) process_->Send("Target.closeTarget", {{"targetId", target}});
  });
  try {
    const Json created = call("Target.createTarget", {{"url", "about:blank"}}, {}, setup_deadline);
    target = created.value("targetId", "");
    if (target.empty()) throw Failure{kNavigationFailed, "Chromium opened no tab"};
    const Json attached = call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}},
                               {}, setup_deadline);
    session = attached.value("sessionId", "");
    if (session.empty()) throw Failure{kNavigationFailed, "Chromium gave no session for the tab"};
    call("Page.enable", Json::object(), session, setup_deadline);
    call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, session, setup_deadline);
    call("Network.enable", Json::object(), session, setup_deadline);

    PageWatch page;
    page.frame = target;
    const Json navigated = call("Page.navigate", {{"url", url}}, session, deadline);
    // What came before the answer is taken in first: a status of 400 and
    // above explains a failed navigation better than Chromium's words.
    std::string ended;
    while (auto event = process_->NextEvent(session, TimePoint::min(), nullptr, &ended)) {
      Observe(*event, page);
    }
    const std::string error_text = navigated.value("errorText", "");
    if (!error_text.empty()) {
      if (page.status >= 400) throw Failure{page.status, ""};
      throw Failure{kNavigationFailed, error_text};
    }
    if (navigated.value("isDownload", false)) {
      throw Failure{kNavigationFailed, "the address is a download, not a page"};
    }
    Watch(session, page, deadline);
    if (page.status >= 400) throw Failure{page.status, ""};
    outcome = ReadPage(session, deadline);
  } catch (const Failure& failure) {
    outcome = BrowserOutcome{};
    outcome.status = failure.status;
    outcome.cause = failure.cause;
  }
  return outcome;
}

void ChromiumBrowser::Observe(const Json& event, PageWatch& page) {
  const std::string method = event.value("method", "");
  const auto found = event.find("params");
  if (found == event.end() || !found->is_object()) return;
  const Json& params = *found;
  const std::string request = params.value("requestId", "");
  const TimePoint now = SteadyClock::now();

  if (method == "Network.requestWillBeSent") {
    const bool main_document =
        params.value("type", "") == "Document" && params.value("frameId", "") == page.frame;
    if (main_document) {
      const std::string next = params.contains("request") && params["request"].is_object()
                                   ? params["request"].value("url", "")
                                   : "";
      ++page.documents;
      if (page.documents - 1 > settings_.max_redirects) {
        throw Failure{kNavigationFailed,
                      "more than " + std::to_string(settings_.max_redirects) + " redirects"};
      }
      if (!IsPageScheme(next)) {
        throw Failure{kNavigationFailed,
                      "a redirect to an address that is not http, https or file: " + next};
      }
      // A new document: what the former one did no longer counts.
      page.request = request;
      page.status = 0;
      page.body_bytes = 0;
      page.loaded = false;
      page.in_flight.clear();
    }
    page.in_flight.insert(request);
  } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
    if (page.in_flight.erase(request) != 0 && page.in_flight.empty()) page.quiet_since = now;
  } else if (method == "Network.responseReceived") {
    if (request == page.request && params.contains("response") && params["response"].is_object()) {
      const Json& status = params["response"]["status"];
      if (status.is_number()) page.status = static_cast<int>(status.get<double>());
    }
  } else if (method == "Network.dataReceived") {
    if (request == page.request) {
      page.body_bytes += params.value("dataLength", std::int64_t{0});
      if (page.body_bytes > settings_.max_body_bytes) {
        throw Failure{kBodyTooLarge,
                      "more than " + std::to_string(settings_.max_body_bytes) + " bytes"};
      }
    }
  } else if (method == "Page.lifecycleEvent") {
    if (params.value("name", "") == "load" && params.value("frameId", "") == page.frame &&
        params.value("loaderId", "") == page.request && !page.loaded) {
      page.loaded = true;
      page.loaded_at = now;
      if (page.in_flight.empty()) page.quiet_since = now;
    }
  }
}

void ChromiumBrowser::Watch(const std::string& session, PageWatch& page, TimePoint deadline) {
  // Reading the page takes a moment of the time-out too: waiting for a
  // quiet network leaves it that moment.
  const milliseconds reserve =
      std::min<milliseconds>(milliseconds(settings_.total_timeout_ms / 4), milliseconds(2'000));
  while (true) {
    const TimePoint now = SteadyClock::now();
    if (cancelled()) throw Failure{kNavigationFailed, "the navigation was interrupted"};
    TimePoint until = deadline;
    if (page.loaded) {
      if (page.in_flight.empty() && now - page.quiet_since >= kQuietTime) return;
      TimePoint take_by = page.loaded_at + kMostAfterLoad;
      if (deadline != TimePoint::max()) take_by = std::min(take_by, deadline - reserve);
      if (now >= take_by) return;
      until = take_by;
      if (page.in_flight.empty()) until = std::min(until, page.quiet_since + kQuietTime);
    } else if (now >= deadline) {
      TimedOut();
    }
    std::string ended;
    std::optional<Json> event = process_->NextEvent(session, until, &cancelled(), &ended);
    if (event) {
      Observe(*event, page);
    } else if (!ended.empty()) {
      throw Failure{kNavigationFailed, ended};
    }
  }
}

BrowserOutcome ChromiumBrowser::ReadPage(const std::string& session, TimePoint deadline) {
  const std::int64_t max_bytes = std::max<std::int64_t>(settings_.max_body_bytes, 0);
  // A page whose script never yields is not waited for without end.
  const TimePoint bound =
      deadline != TimePoint::max() ? deadline : SteadyClock::now() + kCommandBound;
  ChromiumProcess::Reply reply = process_->Call(
      "Runtime.evaluate", {{"expression", ReadPageScript(max_bytes)}, {"returnByValue", true}},
      session, bound, &cancelled());
  BrowserOutcome outcome;
  if (!reply.ok) {
    if (cancelled()) throw Failure{kNavigationFailed, "the navigation was interrupted"};
    if (SteadyClock::now() >= deadline) TimedOut();
    if (reply.error.find("larger than") != std::string::npos) {
      throw Failure{kBodyTooLarge, "more than " + std::to_string(max_bytes) + " bytes"};
    }
    throw Failure{kNavigationFailed, reply.error};
  }
  const Json& value = reply.result["result"]["value"];
  if (!value.is_object()) {
    throw Failure{kNavigationFailed, "the page's document could not be read"};
  }
  const Json& html = value["html"];
  if (!html.is_string()) {
    throw Failure{kBodyTooLarge, "more than " + std::to_string(max_bytes) + " bytes"};
  }
  std::string text = value.value("doctype", "") + html.get<std::string>();
  if (static_cast<std::int64_t>(text.size()) > max_bytes) {
    throw Failure{kBodyTooLarge, "more than " + std::to_string(max_bytes) + " bytes"};
  }
  std::string final_url = value.value("href", "");
  if (cancelled()) throw Failure{kNavigationFailed, "the navigation was interrupted"};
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

std::unique_ptr<Browser> MakeChromiumBrowser(EventLoop& loop, BrowserSettings settings,
                                             std::shared_ptr<ChromiumProcess> process) {
  return std::make_unique<ChromiumBrowser>(loop, std::move(settings), std::move(process));
}

}  // namespace quovera::platform
