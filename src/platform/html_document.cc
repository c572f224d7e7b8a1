// The page's document object model: gumbo's tree copied into the compact
// HtmlDocument form, and the plain reads of it. Everything here walks trees
// with explicit stacks, so no page can exhaust the call stack.
#include "platform/html_document.h"

#include <gumbo.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/html_chars.h"
#include "platform/html_parse.h"
#include "platform/html_tags.h"
#include "platform/html_url.h"
#include "platform/text.h"

namespace quovera::platform {

using html_detail::IsAbsoluteUrl;
using html_detail::kCell;
using html_detail::kRow;
using html_detail::kTable;
using html_detail::kTableSection;
using html_detail::ParseGuarded;
using html_detail::ResolveUrl;
using html_detail::TraitsOf;

// ---------------------------------------------------------------------------
// Building

class HtmlDocument::Builder {
 public:
  Builder(HtmlDocument& document, std::size_t budget) : document_(document), budget_(budget) {}

  // Copies the tree under gumbo's html element, in document order; false
  // when the copy would take more than the budget's bytes (then the copy
  // is left unfinished).
  bool Copy(const GumboNode* root) {
    // One element still to copy: its gumbo node, the already copied parent, and the index in
    // nodes_ of the parent's child entry that must point to it.
    struct Pending {
      const GumboNode* source;
      HtmlElement* parent;
      std::size_t slot;  // the parent's node that points to this element
    };
    // The root has no parent, so its slot is never used.
    std::vector<Pending> stack{{root, nullptr, 0}};
    while (!stack.empty()) {
      const Pending item = stack.back();
      stack.pop_back();
      HtmlElement* element = document_.NewElement();
      element->document_ = &document_;
      // all_ gets elements in the order they leave the stack, which is document order because
      // children are pushed last to first.
      element->index_ = static_cast<std::uint32_t>(document_.all_.size());
      element->parent_ = item.parent;
      document_.all_.push_back(element);
      if (item.parent != nullptr) {
        item.parent->element_children_.push_back(element);
        document_.nodes_[item.slot].element = element;
      }
      const GumboElement& source = item.source->v.element;
      element->tag_ = TagName(source);
      element->traits_ = TraitsOf(source.tag, source.tag_namespace);
      CopyAttributes(source, *element);

      // All children of an element, including elements, texts and comments, take consecutive
      // entries in nodes_ from here on. An element child's pointer is filled in through its slot
      // only when that child is popped.
      element->first_node_ = document_.nodes_.size();
      element->node_count_ = source.children.length;
      std::size_t element_children = 0;
      for (unsigned i = 0; i < source.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(source.children.data[i]);
        HtmlElement::Node node;
        switch (child->type) {
          case GUMBO_NODE_ELEMENT:
          case GUMBO_NODE_TEMPLATE:
            node.kind = HtmlElement::Node::Kind::kElement;
            ++element_children;
            break;
          case GUMBO_NODE_COMMENT:
            node.kind = HtmlElement::Node::Kind::kComment;
            AddText(node, child->v.text.text);
            break;
          default:  // text, white space, CDATA
            node.kind = HtmlElement::Node::Kind::kText;
            AddText(node, child->v.text.text);
            break;
        }
        document_.nodes_.push_back(node);
      }
      element->element_children_.reserve(element_children);
      // This is an estimate, not a measurement: the element, its tag, one Node per child, one
      // child pointer per element child and its entry in all_, plus each attribute's strings. Text
      // is not counted here; the check below adds text_.size() instead.
      bytes_ += sizeof(HtmlElement) + element->tag_.capacity() +
                source.children.length * sizeof(HtmlElement::Node) +
                element_children * sizeof(HtmlElement*) + sizeof(HtmlElement*);
      for (const auto& [name, value] : element->attributes_)
        bytes_ += sizeof(name) + sizeof(value) + name.capacity() + value.capacity();
      // Returning false leaves the copy part made: children still on the stack keep null element
      // pointers in their nodes.
      if (bytes_ + document_.text_.size() > budget_) return false;
      // Pushed last to first so the first child is popped next: for children A, B, C the stack
      // gets C, B, A and A is copied first, giving a depth-first walk in document order.
      for (unsigned i = source.children.length; i-- > 0;) {
        const auto* child = static_cast<const GumboNode*>(source.children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
          stack.push_back({child, element, element->first_node_ + i});
        }
      }
    }
    return true;
  }

 private:
  static std::string TagName(const GumboElement& source) {
    // Known tags take gumbo's normalised name. Unknown ones are cut from the start tag's source
    // text by gumbo_tag_from_original_text, or left empty when gumbo has no text. Both are
    // upper-cased.
    if (source.tag != GUMBO_TAG_UNKNOWN) return AsciiUpper(gumbo_normalized_tagname(source.tag));
    GumboStringPiece name = source.original_tag;
    gumbo_tag_from_original_text(&name);
    return AsciiUpper(std::string_view(name.data == nullptr ? "" : name.data, name.length));
  }

  static void CopyAttributes(const GumboElement& source, HtmlElement& element) {
    element.attributes_.reserve(source.attributes.length);
    for (unsigned i = 0; i < source.attributes.length; ++i) {
      const auto* attribute = static_cast<const GumboAttribute*>(source.attributes.data[i]);
      std::string name;
      switch (attribute->attr_namespace) {
        case GUMBO_ATTR_NAMESPACE_XLINK:
          name = "xlink:";
          break;
        case GUMBO_ATTR_NAMESPACE_XML:
          name = "xml:";
          break;
        case GUMBO_ATTR_NAMESPACE_XMLNS:
          // A bare xmlns attribute keeps its plain name; other names in that namespace get the
          // xmlns: prefix back in front of the local name.
          if (std::strcmp(attribute->name, "xmlns") != 0) name = "xmlns:";
          break;
        default:
          break;
      }
      name += attribute->name;
      element.attributes_.emplace_back(std::move(name), attribute->value);
    }
  }

  // All texts share one string, and a node keeps only an offset and length, so text_ may
  // reallocate as it grows without invalidating earlier nodes.
  void AddText(HtmlElement::Node& node, const char* text) {
    node.text_begin = document_.text_.size();
    node.text_size = std::strlen(text);
    document_.text_.append(text, node.text_size);
  }

  HtmlDocument& document_;
  const std::size_t budget_;
  std::size_t bytes_ = 0;
};

HtmlElement* HtmlDocument::NewElement() {
  // Blocks hold 64 elements at first and double up to 4096 (64, 128, ..., 4096, 4096, ...). A new
  // block is made only when the last is full, and earlier blocks never move.
  if (last_block_used_ == last_block_size_) {
    last_block_size_ =
        element_blocks_.empty() ? 64 : std::min<std::size_t>(last_block_size_ * 2, 4096);
    element_blocks_.push_back(std::make_unique<HtmlElement[]>(last_block_size_));
    last_block_used_ = 0;
  }
  return &element_blocks_.back()[last_block_used_++];
}

std::shared_ptr<const HtmlDocument> HtmlDocument::Parse(
    std::string_view html, std::string url, std::chrono::steady_clock::time_point deadline) {
  std::shared_ptr<HtmlDocument> document;
  // The budget grows linearly with the page: kMemoryBase plus kCopyPerByte for each byte of
  // markup.
  const std::size_t budget = html_detail::kMemoryBase + html_detail::kCopyPerByte * html.size();
  const html_detail::ParseReport report = ParseGuarded(
      html,
      [&](const GumboNode& root) {
        // If the callback runs again, the document from the earlier call is released when this
        // assignment replaces it.
        document = std::make_shared<HtmlDocument>();  // a copy left unfinished goes
        return Builder(*document, budget).Copy(&root);
      },
      deadline);
  // The document stays null only when the callback never ran. A timeout discards even a finished
  // copy.
  if (report.timed_out || document == nullptr) return nullptr;
  document->url_ = std::move(url);
  document->deadline_ = deadline;
  // The mode tells which reduced reading was used, and report.why is appended to the message. A
  // whole reading leaves simplified_ empty.
  if (report.mode == html_detail::GuardMode::kPlain) {
    document->simplified_ =
        "the page was read without its formatting tags and scripts: " + report.why;
  } else if (report.mode == html_detail::GuardMode::kText) {
    document->simplified_ = "the page was read as text only, without its tables: " + report.why;
  }

  // Only the first base element with an href counts. Its href is resolved against the page
  // address, and a result that is still not absolute leaves the page address in place.
  document->base_url_ = document->url_;
  for (const HtmlElement* base : document->GetElementsByTagName("BASE")) {
    if (auto href = base->Attribute("href")) {
      const std::string resolved = ResolveUrl(document->url_, *href);
      if (IsAbsoluteUrl(resolved)) document->base_url_ = resolved;
      break;
    }
  }
  return document;
}

// ---------------------------------------------------------------------------
// Reading

std::optional<std::string> HtmlElement::Attribute(std::string_view name) const {
  // This is a linear search where the first match wins; the value is returned as a copy.
  for (const auto& [key, value] : attributes_) {
    if (EqualsIgnoringAsciiCase(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<const HtmlElement*> HtmlElement::Rows() const {
  std::vector<const HtmlElement*> rows;
  // Only direct children and the children of direct section children are examined, so rows of a
  // nested table are never gathered.
  if (!(traits_ & kTable)) return rows;
  for (const HtmlElement* child : element_children_) {
    if (child->traits_ & kRow) {
      rows.push_back(child);
    } else if (child->traits_ & kTableSection) {
      for (const HtmlElement* row : child->element_children_) {
        if (row->traits_ & kRow) rows.push_back(row);
      }
    }
  }
  return rows;
}

std::vector<const HtmlElement*> HtmlElement::Cells() const {
  std::vector<const HtmlElement*> cells;
  if (!(traits_ & kRow)) return cells;
  for (const HtmlElement* child : element_children_) {
    if (child->traits_ & kCell) cells.push_back(child);
  }
  return cells;
}

std::string HtmlElement::Src() const {
  const std::optional<std::string> src = Attribute("src");
  if (!src) return {};
  return ResolveUrl(document_->base_url_, *src);
}

std::vector<const HtmlElement*> HtmlDocument::GetElementsByTagName(std::string_view tag) const {
  // For "*" every element is returned unfiltered. Any other name is upper-cased once and compared
  // exactly with each stored upper-case tag.
  if (tag == "*") return all_;
  const std::string wanted = AsciiUpper(tag);
  std::vector<const HtmlElement*> found;
  for (const HtmlElement* element : all_) {
    if (element->tag_ == wanted) found.push_back(element);
  }
  return found;
}

}  // namespace quovera::platform
