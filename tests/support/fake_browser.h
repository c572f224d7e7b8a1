// A browser for tests: pages come from a table of addresses, the result is
// posted to the loop as the real browser posts it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser.h"
#include "support/late_page.h"

namespace quovera::test_support {

struct FakePage {
  std::string html;
  std::string final_url = {};  // empty: the address asked for
  int status = 200;            // anything but 200: a navigation error with it
  bool never = false;          // the server never answers
  bool refused = false;        // the navigation cannot be started (a bad address)
  std::string cause = {};      // of a navigation error, as the transfer would report it
  bool read_late = false;      // the page's time-out is over by the time it is read
};

class FakeBrowser : public platform::Browser {
 public:
  FakeBrowser(platform::EventLoop& loop, const std::map<std::string, FakePage>& pages,
              std::vector<std::string>& navigations)
      : loop_(loop),
        pages_(pages),
        navigations_(navigations),
        generation_(std::make_shared<int>(0)) {}
  ~FakeBrowser() override { Stop(); }

  bool Navigate(const std::string& url) override {
    navigations_.push_back(url);
    const int generation = ++*generation_;
    auto it = pages_.find(url);
    if (it != pages_.end() && it->second.refused) return false;
    if (it != pages_.end() && it->second.never) return true;
    std::weak_ptr<int> alive = generation_;
    const FakePage page =
        it == pages_.end() ? FakePage{"", "", platform::kNavigationFailed} : it->second;
    loop_.Post([this, alive, generation, page, url] {
      auto current = alive.lock();
      if (!current || *current != generation) return;
      // Callbacks are copied first, as the real browsers do: they may
      // destroy the browser.
      if (page.status != 200) {
        error_cause_ = page.cause;
        auto callback = on_navigate_error;
        if (callback) callback(url, page.status);
        return;
      }
      const std::string final_url = page.final_url.empty() ? url : page.final_url;
      document_ = page.read_late ? PageReadPastItsDeadline(page.html, final_url)
                                 : platform::HtmlDocument::Parse(page.html, final_url);
      auto callback = on_document_complete;
      if (callback) callback(final_url, document_);
    });
    return true;
  }

  void Stop() override { ++*generation_; }

  std::shared_ptr<const platform::HtmlDocument> Document() const override { return document_; }
  std::string ErrorCause() const override { return error_cause_; }

 private:
  platform::EventLoop& loop_;
  const std::map<std::string, FakePage>& pages_;
  std::vector<std::string>& navigations_;
  std::shared_ptr<int> generation_;
  std::shared_ptr<const platform::HtmlDocument> document_;
  std::string error_cause_;
};

}  // namespace quovera::test_support
