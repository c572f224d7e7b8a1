/*
 * Runs each navigation of a browser engine on its own worker thread and hands the outcome back to
 * the event loop. Navigate abandons the previous worker by raising the shared generation,
 * cancelling and joining it, then starts Run on a new thread and registers outside work with the
 * loop. Run calls the engine's Load, posts the outcome and ends the outside work. The posted
 * closure holds the shared state rather than the browser, so on the loop thread it delivers only
 * when the owner still exists and the generation is unchanged.
 */
#include "platform/worker_browser.h"

#include <exception>
#include <system_error>
#include <utility>

#include "platform/browser_address.h"
#include "platform/text.h"

namespace quovera::platform {

WorkerBrowser::WorkerBrowser(EventLoop& loop)
    : loop_(loop), shared_(std::make_shared<SharedState>()) {
  shared_->owner = this;
}

WorkerBrowser::~WorkerBrowser() { EndNavigations(); }

void WorkerBrowser::EndNavigations() {
  // Cleared before joining, so outcomes already queued in the loop find no owner and are dropped.
  shared_->owner = nullptr;
  Abandon();
}

void WorkerBrowser::Abandon() {
  // Raised even when no worker runs, so a queued kBadAddress outcome also goes stale.
  ++shared_->generation;
  if (!worker_.joinable()) return;
  // Set before WakeWorker, so the Load it wakes sees cancelled() and returns.
  cancel_ = true;
  WakeWorker();
  worker_.join();
}

bool WorkerBrowser::Navigate(const std::string& address) {
  const std::string url(Trim(address, kWhitespace));
  const AddressKind kind = ClassifyAddress(url);
  if (kind == AddressKind::kUnsupported || !CanLoad()) return false;
  Abandon();
  const std::uint64_t generation = shared_->generation;
  if (kind == AddressKind::kMalformed) {
    BrowserOutcome outcome;
    outcome.url = address;
    outcome.status = kBadAddress;
    PostOutcome(std::move(outcome), generation);
    return true;
  }
  // Reset only after Abandon has joined the old worker, so the new one does not start cancelled.
  cancel_ = false;
  loop_.BeginOutsideWork();
  try {
    worker_ = std::thread(&WorkerBrowser::Run, this, url, address, generation);
  } catch (const std::system_error&) {
    // The outside work begun above is otherwise ended by Run on the worker.
    loop_.EndOutsideWork();
    return false;
  }
  return true;
}

void WorkerBrowser::Run(std::string url, std::string address, std::uint64_t generation) {
  BrowserOutcome outcome;
  try {
    outcome = Load(url);
  } catch (const std::exception& e) {
    outcome = BrowserOutcome{};
    outcome.cause = e.what();
  }
  // Errors name the address as the caller gave it.
  if (!outcome.complete) outcome.url = std::move(address);
  // Posted before the work ends, so a loop waiting on the work finds the
  // outcome queued when it wakes.
  if (!cancel_) PostOutcome(std::move(outcome), generation);
  loop_.EndOutsideWork();
}

void WorkerBrowser::PostOutcome(BrowserOutcome outcome, std::uint64_t generation) {
  loop_.Post([shared = shared_, generation, outcome = std::move(outcome)] {
    if (shared->owner == nullptr || shared->generation != generation) return;
    shared->owner->Deliver(outcome);
  });
}

void WorkerBrowser::Deliver(const BrowserOutcome& outcome) {
  // Callbacks are copied first: they may navigate again or destroy the
  // browser.
  if (outcome.complete) {
    document_ = outcome.document;
    auto callback = on_document_complete;
    if (callback) callback(outcome.url, outcome.document);
  } else {
    error_cause_ = outcome.cause;
    auto callback = on_navigate_error;
    if (callback) callback(outcome.url, outcome.status);
  }
}

}  // namespace quovera::platform
