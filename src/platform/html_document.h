// The document object model of a loaded page, as the plug-in reads it:
// elements by tag name, attributes, texts, table rows and cells, images.
// Built from an HTML5 parser; immutable once built, so a document may be
// parsed on one thread and read on another.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quovera::platform {

class HtmlDocument;
class HtmlPageTexts;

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
  friend class HtmlPageTexts;
  // Where the text or markup of an element stands in that of the element a
  // walk began at: [begin, end).
  struct Span {
    std::uint32_t begin = kNotReached;
    std::uint32_t end = kNotReached;
  };
  static constexpr std::uint32_t kNotReached = 0xFFFFFFFF;
  // The walks behind InnerText and InnerHtml. With `spans` (indexed by
  // element), each element below this one that the walk reaches gets the
  // part of the result its own walk would give: for the text, before the
  // blanks around it are trimmed.
  std::string RenderText(std::vector<Span>* spans) const;
  std::string RenderHtml(std::vector<Span>* spans) const;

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
  std::uint32_t index_ = 0;   // place in HtmlDocument::All()
};

class HtmlDocument {
 public:
  // Parses UTF-8 text; `url` is the page's address (for resolving image
  // addresses). Broken markup is repaired as browsers do. Pages nested
  // 100,000 deep or with an unclosed tag repeated 100,000 times are built
  // in bounded time, and every page within a small multiple of its size in
  // memory: a page whose markup would take more is read without its
  // formatting tags and scripts, or as text alone (Simplified says so).
  // Fails (nullptr) only when `deadline` passes first; the page keeps it
  // (Deadline).
  static std::shared_ptr<const HtmlDocument> Parse(
      std::string_view html, std::string url,
      std::chrono::steady_clock::time_point deadline =
          std::chrono::steady_clock::time_point::max());

  const std::string& url() const { return url_; }

  // The moment by which reading the page must be over: the deadline it was
  // parsed with (time_point::max() for none). It travels with the page, so
  // that whatever reads it later, on any thread, stops in time too.
  std::chrono::steady_clock::time_point Deadline() const { return deadline_; }

  // Whether the deadline has passed (never for a page without one).
  bool PastDeadline() const {
    return deadline_ != std::chrono::steady_clock::time_point::max() &&
           std::chrono::steady_clock::now() >= deadline_;
  }

  // Why the page was read as less than its markup, as the user is told it
  // ("the page was read as text only, without its tables: ..."); empty for
  // a page read whole.
  const std::string& Simplified() const { return simplified_; }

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
  friend class HtmlPageTexts;
  class Builder;
  HtmlElement* NewElement();

  std::string url_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::string simplified_;
  std::string base_url_;  // url_, or the address a <base href> gives
  // The elements in blocks that never move, so pointers to them stay valid.
  std::vector<std::unique_ptr<HtmlElement[]>> element_blocks_;
  std::size_t last_block_used_ = 0;
  std::size_t last_block_size_ = 0;
  std::vector<HtmlElement::Node> nodes_;
  std::string text_;  // characters of all text and comment nodes
  std::vector<const HtmlElement*> all_;
};

// The texts of every element of one document, each worked out in one walk of
// the whole page: an element's InnerText and InnerHtml are read as parts of
// those of the page, so that reading all the elements of a deep page costs
// the page's size once, not once for every level of nesting. Reads are not
// thread-safe (texts of hidden elements and the markup are made on first
// use). The document must outlive it.
class HtmlPageTexts {
 public:
  explicit HtmlPageTexts(const HtmlDocument& document);
  HtmlPageTexts(const HtmlPageTexts&) = delete;
  HtmlPageTexts& operator=(const HtmlPageTexts&) = delete;

  // The page's rendered text (the root's InnerText).
  const std::string& Text() const { return text_; }

  // Whether the element is rendered: neither it nor any ancestor is an
  // element whose text a browser never shows (script, style, head, ...).
  bool IsShown(const HtmlElement& element) const;

  // element.InnerText(). For a shown element a part of Text(), so its
  // place in the page's text is the view's offset from Text().data().
  std::string_view InnerText(const HtmlElement& element) const;

  // element.InnerHtml().
  std::string_view InnerHtml(const HtmlElement& element) const;

 private:
  const HtmlDocument& document_;
  std::string text_;
  std::vector<HtmlElement::Span> text_spans_;  // trimmed
  mutable std::string html_;
  mutable std::vector<HtmlElement::Span> html_spans_;  // empty until the markup is made
  mutable std::unordered_map<const HtmlElement*, std::string> unshown_texts_;
  mutable std::unordered_map<const HtmlElement*, std::string> unreached_markup_;
};

}  // namespace quovera::platform
