// The document object model of a loaded page, as the plug-in reads it:
// elements by tag name, attributes, texts, table rows and cells, images.
// Built from an HTML5 parser; immutable once built, so a document may be
// parsed on one thread and read on another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quovera::platform {

class HtmlDocument;

class HtmlElement {
 public:
  // The tag name in upper case ("TABLE", "TD", "IMG").
  const std::string& TagName() const { return tag_; }

  // The value of the attribute `name` (any case) as written, entities
  // decoded; nullopt when the element has no such attribute.
  std::optional<std::string> Attribute(std::string_view name) const;

  // The element's text as a browser renders it, without layout: runs of
  // white space collapse to one blank, <br> and the ends of block elements
  // (p, div, tr, li, headings, ...) give line breaks ("\r\n"), cells of a
  // row are separated by a tab, text of script, style and template is left
  // out, entities are decoded and no-break spaces read as blanks. Leading
  // and trailing white space of the whole text is removed.
  std::string InnerText() const;

  // The markup inside the element, serialised again (attributes quoted,
  // entities as needed).
  std::string InnerHtml() const;

  // A table's rows in order (those of its thead, tbody and tfoot sections
  // and its own, never those of a nested table); empty for other elements.
  std::vector<const HtmlElement*> Rows() const;

  // A row's cells (td and th) in order; empty for other elements.
  std::vector<const HtmlElement*> Cells() const;

  // For an image: its src attribute resolved against the page's address,
  // as a browser reports it; empty text when there is none.
  std::string Src() const;

  const HtmlElement* Parent() const { return parent_; }
  const std::vector<const HtmlElement*>& Children() const { return element_children_; }

 private:
  friend class HtmlDocument;
  // A child in document order: an element, or a run of text or a comment
  // whose characters the document keeps.
  struct Node {
    enum class Kind : std::uint8_t { kElement, kText, kComment };
    Kind kind = Kind::kText;
    const HtmlElement* element = nullptr;  // for kElement
    std::size_t text_begin = 0;            // for kText and kComment, in HtmlDocument::text_
    std::size_t text_size = 0;
  };
  std::string tag_;
  std::vector<std::pair<std::string, std::string>>
      attributes_;  // names as parsed (lower case in HTML)
  const HtmlElement* parent_ = nullptr;
  const HtmlDocument* document_ = nullptr;
  std::vector<const HtmlElement*> element_children_;
  std::size_t first_node_ = 0;  // the children are HtmlDocument::nodes_[first_node_, +node_count_)
  std::size_t node_count_ = 0;
  std::uint32_t traits_ = 0;  // what the tag means for text and markup (html_tags.h)
};

class HtmlDocument {
 public:
  // Parses UTF-8 text; `url` is the page's address (for resolving image
  // addresses). Never fails: broken markup is repaired as browsers do. Pages
  // nested 100,000 deep or with an unclosed tag repeated 100,000 times are
  // built in bounded time and memory.
  static std::shared_ptr<const HtmlDocument> Parse(std::string_view html, std::string url);

  const std::string& url() const { return url_; }

  // The elements with this tag name (any case), in document order.
  std::vector<const HtmlElement*> GetElementsByTagName(std::string_view tag) const;

  // Every element, in document order.
  const std::vector<const HtmlElement*>& All() const { return all_; }

  // The img elements, in document order.
  std::vector<const HtmlElement*> Images() const { return GetElementsByTagName("img"); }

  // The document element (HTML).
  const HtmlElement* Root() const { return all_.empty() ? nullptr : all_.front(); }

 private:
  friend class HtmlElement;
  class Builder;
  HtmlElement* NewElement();

  std::string url_;
  std::string base_url_;  // url_, or the address a <base href> gives
  // The elements in blocks that never move, so pointers to them stay valid.
  std::vector<std::unique_ptr<HtmlElement[]>> element_blocks_;
  std::size_t last_block_used_ = 0;
  std::size_t last_block_size_ = 0;
  std::vector<HtmlElement::Node> nodes_;
  std::string text_;  // characters of all text and comment nodes
  std::vector<const HtmlElement*> all_;
};

}  // namespace quovera::platform
