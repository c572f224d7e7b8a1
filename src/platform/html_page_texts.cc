// The texts of all elements of a page from one walk each (HtmlPageTexts).
#include <algorithm>
#include <utility>

#include "platform/html_document.h"
#include "platform/text.h"

namespace quovera::platform {

HtmlPageTexts::HtmlPageTexts(const HtmlDocument& document) : document_(document) {
  const HtmlElement* root = document.Root();
  if (root == nullptr) return;
  text_spans_.resize(document.All().size());
  text_ = root->RenderText(&text_spans_);

  // The walk left each element's text with the blanks and line ends before
  // it; its first other character is found by one sweep over the elements
  // in the order of their beginnings.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> begins;  // (begin, element index)
  for (std::uint32_t i = 0; i < text_spans_.size(); ++i) {
    const HtmlElement::Span& span = text_spans_[i];
    if (span.begin != HtmlElement::kNotReached && span.end > span.begin)
      begins.emplace_back(span.begin, i);
  }
  std::sort(begins.begin(), begins.end());
  std::size_t visible = 0;
  for (const auto& [begin, index] : begins) {
    visible = std::max<std::size_t>(visible, begin);
    while (IsOneOf(text_[visible], kBlanksAndLineEnds)) ++visible;  // stops before span.end
    text_spans_[index].begin = static_cast<std::uint32_t>(visible);
  }
}

bool HtmlPageTexts::IsShown(const HtmlElement& element) const {
  return element.document_ == &document_ && element.index_ < text_spans_.size() &&
         text_spans_[element.index_].begin != HtmlElement::kNotReached;
}

std::string_view HtmlPageTexts::InnerText(const HtmlElement& element) const {
  if (IsShown(element)) {
    const HtmlElement::Span& span = text_spans_[element.index_];
    if (span.end <= span.begin) return std::string_view(text_).substr(0, 0);
    return std::string_view(text_).substr(span.begin, span.end - span.begin);
  }
  auto [it, inserted] = unshown_texts_.try_emplace(&element);
  if (inserted) it->second = element.InnerText();
  return it->second;
}

std::string_view HtmlPageTexts::InnerHtml(const HtmlElement& element) const {
  const HtmlElement* root = document_.Root();
  if (root != nullptr && html_spans_.empty()) {
    html_spans_.resize(document_.All().size());
    html_ = root->RenderHtml(&html_spans_);
  }
  if (element.document_ == &document_ && element.index_ < html_spans_.size()) {
    const HtmlElement::Span& span = html_spans_[element.index_];
    if (span.begin != HtmlElement::kNotReached && span.end != HtmlElement::kNotReached)
      return std::string_view(html_).substr(span.begin, span.end - span.begin);
  }
  // Not part of the page's markup (inside a void element): its own.
  auto [it, inserted] = unreached_markup_.try_emplace(&element);
  if (inserted) it->second = element.InnerHtml();
  return it->second;
}

}  // namespace quovera::platform
