/*
 * Builds the PageIndex groups on first use and keeps them for later calls. ElementsOf splits the
 * page's elements by tag in one walk. FirstOfClass and FirstImage each keep a FirstByKey over one
 * group that walks only as far as needed. Tables splits the tables by class once. Every walk steps
 * the one shared DeadlineCheck, so a long reading ends with PageTimedOut.
 */
#include "pages/page_index.h"

#include "pages/page_location.h"
#include "platform/text.h"

namespace quovera::pages {

using platform::HtmlElement;

struct PageIndex::FirstByKey {
  const std::vector<const HtmlElement*>* elements = nullptr;
  std::size_t walked = 0;  // elements[0, walked) have their keys in `first`
  std::unordered_map<std::string, const HtmlElement*> first;

  // The first element whose key is `wanted`: looked up among those walked,
  // else the walk goes on until it is found or the group ends.
  template <typename KeyOf>
  const HtmlElement* Find(std::string_view wanted, KeyOf key_of, DeadlineCheck& deadline) {
    // A key already walked is answered from `first` without stepping the deadline or walking
    // again.
    if (auto it = first.find(std::string(wanted)); it != first.end()) return it->second;
    while (walked < elements->size()) {
      deadline.Step();
      const HtmlElement* element = (*elements)[walked++];
      std::string key = key_of(*element);
      const bool found = key == wanted;
      // try_emplace keeps the earlier element when a key repeats, so `first` always holds the
      // first in document order.
      first.try_emplace(std::move(key), element);
      if (found) return element;
    }
    // The group is exhausted; later calls for an absent key find `walked` at the end and return
    // here at once.
    return nullptr;
  }
};

PageIndex::PageIndex(const platform::HtmlDocument& page, const platform::HtmlPageTexts* texts)
    : page_(page), texts_(texts), deadline_(page) {}

PageIndex::~PageIndex() = default;

const std::vector<const HtmlElement*>& PageIndex::ElementsOf(std::string_view tag) const {
  // "*" is served by the page's own list, and the tag map is not built.
  if (tag == "*") return page_.All();
  // One walk fills the groups of every tag, so later tags cost only a lookup.
  if (!by_tag_) {
    by_tag_.emplace();
    for (const HtmlElement* element : page_.All()) {
      deadline_.Step();
      // The tag names live as long as the page.
      (*by_tag_)[element->TagName()].push_back(element);
    }
  }
  // A static empty group lets a missing tag return a reference that outlives the index.
  static const std::vector<const HtmlElement*> kNone;
  const auto it = by_tag_->find(tag);
  return it == by_tag_->end() ? kNone : it->second;
}

const HtmlElement* PageIndex::FirstOfClass(std::string_view tag,
                                           std::string_view normal_class) const {
  // operator[] leaves a null slot for a new tag, which is filled once here.
  std::unique_ptr<FirstByKey>& group = by_class_[std::string(tag)];
  if (!group) {
    group = std::make_unique<FirstByKey>();
    group->elements = &ElementsOf(tag);
  }
  return group->Find(
      normal_class, [](const HtmlElement& element) { return ClassOf(element); }, deadline_);
}

const std::vector<const HtmlElement*>& PageIndex::Tables(
    const std::optional<std::string>& normal_class) const {
  const std::vector<const HtmlElement*>& tables = ElementsOf("TABLE");
  // Without a class every table counts, and no class split is built.
  if (!normal_class) return tables;
  if (!tables_by_class_) {
    tables_by_class_.emplace();
    for (const HtmlElement* table : tables) {
      deadline_.Step();
      (*tables_by_class_)[ClassOf(*table)].push_back(table);
    }
  }
  static const std::vector<const HtmlElement*> kNone;
  const auto it = tables_by_class_->find(*normal_class);
  return it == tables_by_class_->end() ? kNone : it->second;
}

const HtmlElement* PageIndex::FirstImage(std::string_view upper_address) const {
  if (!images_) {
    images_ = std::make_unique<FirstByKey>();
    images_->elements = &ElementsOf("IMG");
  }
  // The address is compared in upper case, so "IMG/A.GIF" matches an src of "img/a.gif".
  return images_->Find(
      upper_address, [](const HtmlElement& image) { return platform::AsciiUpper(image.Src()); },
      deadline_);
}

}  // namespace quovera::pages
