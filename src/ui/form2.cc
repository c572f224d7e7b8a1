#include "ui/form2.h"

namespace quovera::ui {

Form2::Form2(platform::EventLoop& loop, std::unique_ptr<platform::Browser> browser)
    : loop_(loop), browser_(std::move(browser)) {
  browser_->on_document_complete = [this](const std::string& url,
                                          std::shared_ptr<const platform::HtmlDocument>) {
    if (!unloaded_ && DocumentComplete) DocumentComplete(url);
  };
  browser_->on_navigate_error = [this](const std::string& url, int status) {
    if (!unloaded_ && NavigateError) NavigateError(url, status);
  };
}

Form2::~Form2() {
  browser_->on_document_complete = nullptr;
  browser_->on_navigate_error = nullptr;
  browser_->Stop();
}

bool Form2::Navigate(const std::string& url) { return browser_->Navigate(url); }

std::shared_ptr<const platform::HtmlDocument> Form2::Document() const {
  return browser_->Document();
}

void Form2::ShowModal() {
  while (!unloaded_) {
    // A window nobody can close would hang the program: when nothing is
    // left that could unload it, it closes itself.
    if (!loop_.RunUntil([this] { return unloaded_; })) Unload();
  }
}

void Form2::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  browser_->Stop();
}

}  // namespace quovera::ui
