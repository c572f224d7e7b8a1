// One page as the update reads it, indexed once: where the first element of
// each tag and class stands, the tables of each class, the first image of
// each address; and the page's time-out, which every walk of the reading and
// of the lookup's search checks as it goes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/html_document.h"

namespace quovera::pages {

// Why a page's reading was abandoned when its deadline passed, as the
// update's line and the lookup's message say it.
inline constexpr char kReadingTimedOut[] = "reading the page took longer than its time-out";

// Thrown where a page's deadline (platform::HtmlDocument::Deadline) is found
// past. Nothing read of the page before is to be kept: callers that catch
// every other failure to go on with the next element let this one through.
class PageTimedOut : public std::runtime_error {
 public:
  PageTimedOut() : std::runtime_error(kReadingTimedOut) {}
};

// Looks at the clock every so many steps of a walk: a step (an element, a
// cell, a candidate) costs far less than a clock reading, and a few hundred
// of them far less than any time-out.
class DeadlineCheck {
 public:
  explicit DeadlineCheck(const platform::HtmlDocument& page) : page_(page) {}

  // One step of a walk; throws PageTimedOut when the deadline is found past.
  void Step() {
    if (++steps_ < kStepsPerLook) return;
    steps_ = 0;
    Now();
  }

  // Throws PageTimedOut when the deadline is past now.
  void Now() const {
    if (page_.PastDeadline()) throw PageTimedOut();
  }

 private:
  static constexpr unsigned kStepsPerLook = 256;
  const platform::HtmlDocument& page_;
  unsigned steps_ = 0;
};

// The page's elements grouped for the update's reading. Each group is built
// on its first use, by one walk of the page or of the group (the first
// element of a class is found by walking the tag's elements only as far as
// it stands, and never again), so that reading many locations of one page
// costs the page's size once, not once per location. Reads are not
// thread-safe. The page, and `texts` when given, must outlive the index.
class PageIndex {
 public:
  explicit PageIndex(const platform::HtmlDocument& page,
                     const platform::HtmlPageTexts* texts = nullptr);
  PageIndex(const PageIndex&) = delete;
  PageIndex& operator=(const PageIndex&) = delete;
  ~PageIndex();

  const platform::HtmlDocument& page() const { return page_; }

  // The page's texts worked out once; nullptr when the index was made
  // without them (each element's text is then its own walk).
  const platform::HtmlPageTexts* texts() const { return texts_; }

  // The check of the page's deadline that the index's own walks step.
  DeadlineCheck& deadline() const { return deadline_; }

  // The first element, in document order, with tag name `tag` (upper case,
  // as platform::HtmlElement::TagName gives it; "*" for any) whose class
  // (pages::ClassOf) is `normal_class`; nullptr when there is none.
  const platform::HtmlElement* FirstOfClass(std::string_view tag,
                                            std::string_view normal_class) const;

  // The tables in document order: all of them for nullopt, else those whose
  // class (pages::ClassOf) is `normal_class`.
  const std::vector<const platform::HtmlElement*>& Tables(
      const std::optional<std::string>& normal_class) const;

  // The first img element whose address (platform::HtmlElement::Src), in
  // upper case, is `upper_address`; nullptr when there is none.
  const platform::HtmlElement* FirstImage(std::string_view upper_address) const;

 private:
  // The elements of one group, and the first of each key among those walked
  // so far.
  struct FirstByKey;
  // The group of a tag name ("*" for all elements).
  const std::vector<const platform::HtmlElement*>& ElementsOf(std::string_view tag) const;

  const platform::HtmlDocument& page_;
  const platform::HtmlPageTexts* texts_;
  mutable DeadlineCheck deadline_;
  mutable std::optional<
      std::unordered_map<std::string_view, std::vector<const platform::HtmlElement*>>>
      by_tag_;
  mutable std::unordered_map<std::string, std::unique_ptr<FirstByKey>> by_class_;  // by tag
  mutable std::unique_ptr<FirstByKey> images_;
  mutable std::optional<std::unordered_map<std::string, std::vector<const platform::HtmlElement*>>>
      tables_by_class_;
};

}  // namespace quovera::pages
