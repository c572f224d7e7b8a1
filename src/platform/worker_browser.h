// What the libcurl and the Chromium browser share: each navigation runs on a
// worker thread of the browser, and its outcome is posted to the loop and
// delivered there unless a newer navigation, Stop or the browser's end made
// it stale. Internal to the platform layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/browser.h"
#include "platform/event_loop.h"

namespace quovera::platform {

// The outcome of one navigation, handed from the worker to the loop.
struct BrowserOutcome {
  bool complete = false;
  std::string url;  // the final address of a complete document, else the one navigated to
  std::shared_ptr<const HtmlDocument> document;
  int status = kNavigationFailed;
  std::string cause;  // of an error, in the engine's words
};

class WorkerBrowser : public Browser {
 public:
  ~WorkerBrowser() override;
  WorkerBrowser(const WorkerBrowser&) = delete;
  WorkerBrowser& operator=(const WorkerBrowser&) = delete;

  // Abandons the navigation under way, then loads `address` (trimmed) on a
  // new worker: false for an address of no supported scheme or when the
  // engine cannot load at all; a malformed one ends in kBadAddress.
  bool Navigate(const std::string& address) final;
  void Stop() final { Abandon(); }
  std::shared_ptr<const HtmlDocument> Document() const final { return document_; }
  std::string ErrorCause() const final { return error_cause_; }

 protected:
  explicit WorkerBrowser(EventLoop& loop);

  // Ends every navigation: nothing is delivered afterwards and the worker
  // is joined. The engine's destructor calls it before its own members go.
  void EndNavigations();

  // Whether the engine can load at all.
  virtual bool CanLoad() const = 0;
  // The navigation itself, on the worker thread; it watches cancelled().
  virtual BrowserOutcome Load(const std::string& url) = 0;
  // Called once cancelled() is set: makes a Load under way return soon.
  virtual void WakeWorker() = 0;

  const std::atomic<bool>& cancelled() const { return cancel_; }

 private:
  // Whether the browser still exists and its navigation is still the
  // current one. Loop thread only.
  struct SharedState {
    WorkerBrowser* owner = nullptr;
    std::uint64_t generation = 0;
  };

  void Abandon();
  void Run(std::string url, std::string address, std::uint64_t generation);
  void PostOutcome(BrowserOutcome outcome, std::uint64_t generation);
  void Deliver(const BrowserOutcome& outcome);

  EventLoop& loop_;
  std::shared_ptr<SharedState> shared_;
  std::atomic<bool> cancel_{false};
  std::thread worker_;
  std::shared_ptr<const HtmlDocument> document_;
  std::string error_cause_;
};

}  // namespace quovera::platform
