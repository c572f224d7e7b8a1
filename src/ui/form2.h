// Form2: the hidden window of the update cycle that holds a browser. Shown
// modally, it runs the loop until it is unloaded; it relays its browser's
// document-complete and navigate-error events.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/browser.h"
#include "platform/event_loop.h"

namespace quovera::ui {

class Form2 {
 public:
  // `browser` is the window's browser control; its events are relayed.
  Form2(platform::EventLoop& loop, std::unique_ptr<platform::Browser> browser);
  ~Form2();
  Form2(const Form2&) = delete;
  Form2& operator=(const Form2&) = delete;

  // The window's events, handled by the plug-in object.
  std::function<void(const std::string& url)> DocumentComplete;
  std::function<void(const std::string& url, int status_code)> NavigateError;

  // Tells the browser to load `url`; false when it cannot start.
  bool Navigate(const std::string& url);

  // The document the browser completed last, or nullptr.
  std::shared_ptr<const platform::HtmlDocument> Document() const;

  // Why the last navigation error happened (platform::Browser::ErrorCause).
  std::string ErrorCause() const { return browser_->ErrorCause(); }

  // Runs the loop until the window is unloaded (by a handler or a timer).
  // Returns at once when it already is.
  void ShowModal();

  // Closes the window: the browser stops and ShowModal returns.
  void Unload();
  bool unloaded() const { return unloaded_; }

 private:
  platform::EventLoop& loop_;
  std::unique_ptr<platform::Browser> browser_;
  bool unloaded_ = false;
};

}  // namespace quovera::ui
