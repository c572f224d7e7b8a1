// A page whose time-out is over by the time anyone reads it: what a reader
// holds when the transfer and the parse took all of the page's time.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/html_document.h"

namespace quovera::test_support {

// Parses `html` with a deadline shortly ahead and returns the page once that
// deadline has passed. A parse that does not make it in time (a slow build)
// is tried again with twice the time, so the page always comes back.
inline std::shared_ptr<const platform::HtmlDocument> PageReadPastItsDeadline(std::string_view html,
                                                                             std::string url) {
  for (auto allowance = std::chrono::milliseconds(20);; allowance *= 2) {
    const auto deadline = std::chrono::steady_clock::now() + allowance;
    std::shared_ptr<const platform::HtmlDocument> page =
        platform::HtmlDocument::Parse(html, url, deadline);
    if (page == nullptr) continue;
    std::this_thread::sleep_until(deadline);
    return page;
  }
}

}  // namespace quovera::test_support
