// innerText: an element's text as a browser renders it, without layout.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/html_chars.h"
#include "platform/html_document.h"
#include "platform/html_tags.h"

namespace quovera::platform {

using html_detail::IsHtmlSpace;
using html_detail::IsNoBreakSpaceAt;
using html_detail::kBlock;
using html_detail::kCell;
using html_detail::kHidden;
using html_detail::kLineBreak;
using html_detail::kPreformatted;
using html_detail::kRow;

namespace {

// Collects rendered text: collapses blanks, turns block boundaries into line
// breaks and separates cells by tabs.
class TextCollector {
 public:
  // Text that CSS white-space collapsing applies to.
  void Text(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      if (IsHtmlSpace(s[i])) {
        pending_space_ = true;
        ++i;
      } else if (IsNoBreakSpaceAt(s, i)) {
        pending_space_ = true;
        i += 2;
      } else {
        std::size_t j = i + 1;
        while (j < s.size() && !IsHtmlSpace(s[j]) && !IsNoBreakSpaceAt(s, j)) ++j;
        Flush();
        out_.append(s.substr(i, j - i));
        last_visible_ = out_.size();
        i = j;
      }
    }
  }

  // Text inside pre and the like: kept as it is.
  void PreformattedText(std::string_view s) {
    if (s.empty()) return;
    Flush();
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\n') {
        out_ += "\r\n";
      } else if (IsNoBreakSpaceAt(s, i)) {
        out_ += ' ';
        ++i;
      } else {
        out_ += s[i];
        if (!IsOneOf(s[i], kBlanksAndLineEnds)) last_visible_ = out_.size();
      }
    }
  }

  // The start or end of a block: what follows starts on a new line.
  void BlockBoundary() {
    need_line_start_ = true;
    pending_space_ = false;
  }

  // <br>: ends the current line, even an empty one.
  void LineBreak() {
    if (suppress_breaks_) return;
    if (need_line_start_ && !AtLineStart()) out_ += "\r\n";
    out_ += "\r\n";
    need_line_start_ = false;
    pending_space_ = false;
  }

  // A cell begins: a tab separates it from the previous one of its row.
  // Returns where its text starts.
  std::size_t CellStart(bool first_in_row) {
    if (first_in_row) {
      if (need_line_start_ && !AtLineStart() && !suppress_breaks_) out_ += "\r\n";
    } else {
      out_ += '\t';
    }
    need_line_start_ = false;
    pending_space_ = false;
    suppress_breaks_ = true;  // no line breaks before the cell's first text
    return out_.size();
  }

  // A cell ends: its trailing blanks and line breaks go.
  void CellEnd(std::size_t start) {
    while (out_.size() > start && IsOneOf(out_.back(), kBlanksAndLineEnds)) out_.pop_back();
    need_line_start_ = false;
    pending_space_ = false;
    suppress_breaks_ = false;
  }

  std::string Finish() { return std::string(Trim(out_, kBlanksAndLineEnds)); }

  // The text so far, and the end of its last character that is no blank or
  // line end. Later cells only ever take back blanks and line ends, so the
  // text before that end stays as it is.
  std::size_t size() const { return out_.size(); }
  std::size_t last_visible() const { return last_visible_; }
  std::string TakeText() { return std::move(out_); }

 private:
  bool AtLineStart() const { return out_.empty() || out_.back() == '\n' || out_.back() == '\t'; }

  // Settles pending line breaks and blanks before visible text.
  void Flush() {
    if (need_line_start_) {
      if (!AtLineStart() && !suppress_breaks_) out_ += "\r\n";
      need_line_start_ = false;
      pending_space_ = false;
    }
    if (pending_space_) {
      if (!AtLineStart()) out_ += ' ';
      pending_space_ = false;
    }
    suppress_breaks_ = false;
  }

  std::string out_;
  std::size_t last_visible_ = 0;
  bool pending_space_ = false;
  bool need_line_start_ = false;
  bool suppress_breaks_ = false;
};

}  // namespace

std::string HtmlElement::RenderText(std::vector<Span>* spans) const {
  const std::vector<Node>& nodes = document_->nodes_;
  const std::string& text = document_->text_;
  const auto text_of = [&text](const Node& node) {
    return std::string_view(text).substr(node.text_begin, node.text_size);
  };

  struct Frame {
    const HtmlElement* element;
    std::size_t next;        // next child node
    std::size_t cell_start;  // for a cell in a row: where its text starts
    bool preformatted;
    bool seen_cell;  // for a row: a cell has been seen
  };

  if (traits_ & kHidden) {  // not rendered: all its text
    std::string out;
    std::vector<Frame> stack{{this, 0, 0, false, false}};
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.element->node_count_) {
        stack.pop_back();
        continue;
      }
      const Node& node = nodes[frame.element->first_node_ + frame.next++];
      if (node.kind == Node::Kind::kText) out.append(text_of(node));
      if (node.kind == Node::Kind::kElement) stack.push_back({node.element, 0, 0, false, false});
    }
    return out;
  }

  bool preformatted = false;
  for (const HtmlElement* e = this; e != nullptr && !preformatted; e = e->parent_) {
    preformatted = (e->traits_ & kPreformatted) != 0;
  }
  TextCollector collector;
  // An element's own walk would give the text from where it begins to the
  // last visible character before it ends, blanks around it aside.
  const auto span_of = [&](const HtmlElement* element) -> Span& {
    return (*spans)[element->index_];
  };
  if (spans != nullptr) span_of(this).begin = 0;
  std::vector<Frame> stack{{this, 0, 0, preformatted, false}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.element->node_count_) {
      const HtmlElement* element = frame.element;
      const std::size_t cell_start = frame.cell_start;
      if (spans != nullptr) {
        Span& span = span_of(element);
        span.end =
            static_cast<std::uint32_t>(std::max<std::size_t>(span.begin, collector.last_visible()));
      }
      stack.pop_back();
      if (!stack.empty() && (element->traits_ & kCell) && (stack.back().element->traits_ & kRow)) {
        collector.CellEnd(cell_start);
      } else if (element->traits_ & kBlock) {
        collector.BlockBoundary();
      }
      continue;
    }
    const Node& node = nodes[frame.element->first_node_ + frame.next++];
    if (node.kind == Node::Kind::kText) {
      if (frame.preformatted) {
        collector.PreformattedText(text_of(node));
      } else {
        collector.Text(text_of(node));
      }
      continue;
    }
    if (node.kind != Node::Kind::kElement) continue;
    const HtmlElement* child = node.element;
    const std::uint32_t traits = child->traits_;
    if (traits & kHidden) continue;
    if (traits & kLineBreak) {
      collector.LineBreak();
      if (spans != nullptr) span_of(child) = {0, 0};  // no text of its own
      continue;
    }
    std::size_t cell_start = 0;
    if ((traits & kCell) && (frame.element->traits_ & kRow)) {
      cell_start = collector.CellStart(!frame.seen_cell);
      frame.seen_cell = true;
    } else if (traits & kBlock) {
      collector.BlockBoundary();
    }
    const bool child_preformatted = frame.preformatted || (traits & kPreformatted);
    if (spans != nullptr) span_of(child).begin = static_cast<std::uint32_t>(collector.size());
    stack.push_back({child, 0, cell_start, child_preformatted, false});
  }
  if (spans != nullptr) return collector.TakeText();
  return collector.Finish();
}

std::string HtmlElement::InnerText() const { return RenderText(nullptr); }

}  // namespace quovera::platform
