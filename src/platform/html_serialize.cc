// innerHTML: the markup inside an element, serialised again.
#include <gumbo.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/html_chars.h"
#include "platform/html_document.h"
#include "platform/html_tags.h"

namespace quovera::platform {

using html_detail::IsNoBreakSpaceAt;
using html_detail::kRawText;
using html_detail::kSvg;
using html_detail::kVoid;

namespace {

// Escapes text or an attribute value as browsers serialise them: &, the
// no-break space, and < and > in text or " in attributes.
void AppendEscaped(std::string& out, std::string_view s, bool attribute) {
  // Escapes one character at a time; an ampersand is escaped in both text and attributes, so "a&b"
  // becomes "a&amp;b".
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '&') {
      out += "&amp;";
    } else if (IsNoBreakSpaceAt(s, i)) {
      out += "&nbsp;";
      // Steps over the one further byte that the matched no-break space takes beyond s[i].
      ++i;
    } else if (attribute && c == '"') {
      out += "&quot;";
    } else if (!attribute && c == '<') {
      out += "&lt;";
    } else if (!attribute && c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
}

}  // namespace

// Walks the subtree depth first with an explicit stack instead of recursion. When spans is given,
// it must have a slot for the index_ of every element below; each slot gets the offsets in out
// where that element's content begins and ends. This element's own tags are never written, so its
// slot spans 0 to out.size().
std::string HtmlElement::RenderHtml(std::vector<Span>* spans) const {
  const std::vector<Node>& nodes = document_->nodes_;
  const std::string_view text = document_->text_;
  // Lowercases the tag; for SVG elements gumbo may return the mixed-case name, and when it returns
  // null the lowercase name stays.
  const auto name_of = [](const HtmlElement* element) {
    std::string name = element->tag_;
    for (char& c : name) c = AsciiLower(c);
    if (element->traits_ & kSvg) {
      const GumboStringPiece piece{name.data(), name.size()};
      if (const char* svg_name = gumbo_normalize_svg_tagname(&piece)) name = svg_name;
    }
    return name;
  };

  std::string out;
  struct Frame {
    const HtmlElement* element;
    std::size_t next;
  };
  if (spans != nullptr) (*spans)[index_].begin = 0;
  std::vector<Frame> stack{{this, 0}};
  while (!stack.empty()) {
    // This reference is not used after push_back, which may move the stack's storage.
    Frame& frame = stack.back();
    if (frame.next == frame.element->node_count_) {
      if (spans != nullptr)
        (*spans)[frame.element->index_].end = static_cast<std::uint32_t>(out.size());
      if (stack.size() > 1) {
        out += "</";
        out += name_of(frame.element);
        out += '>';
      }
      stack.pop_back();
      continue;
    }
    // An element's child nodes sit contiguously in nodes from first_node_, and next counts the
    // ones already written.
    const Node& node = nodes[frame.element->first_node_ + frame.next++];
    const std::string_view content = text.substr(node.text_begin, node.text_size);
    if (node.kind == Node::Kind::kText) {
      if (frame.element->traits_ & kRawText) {
        out += content;
      } else {
        AppendEscaped(out, content, false);
      }
    } else if (node.kind == Node::Kind::kComment) {
      out += "<!--";
      out += content;
      out += "-->";
    } else {
      const HtmlElement* child = node.element;
      out += '<';
      out += name_of(child);
      for (const auto& [name, value] : child->attributes_) {
        out += ' ';
        out += name;
        out += "=\"";
        AppendEscaped(out, value, true);
        out += '"';
      }
      out += '>';
      // Void children get no end tag, no span and no frame.
      if (child->traits_ & kVoid) continue;
      if (spans != nullptr) (*spans)[child->index_].begin = static_cast<std::uint32_t>(out.size());
      stack.push_back({child, 0});
    }
  }
  return out;
}

std::string HtmlElement::InnerHtml() const { return RenderHtml(nullptr); }

}  // namespace quovera::platform
