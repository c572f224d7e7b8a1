// What a tag means for text collection and serialisation: the traits an
// HtmlElement keeps (HtmlElement::traits_). Private to the page model.
#pragma once

#include <gumbo.h>

#include <cstdint>

namespace quovera::platform::html_detail {

enum Trait : std::uint32_t {
  kBlock = 1u << 0,         // a line break before and after its text
  kRow = 1u << 1,           // TR
  kCell = 1u << 2,          // TD, TH
  kTable = 1u << 3,         // TABLE
  kTableSection = 1u << 4,  // THEAD, TBODY, TFOOT
  kHidden = 1u << 5,        // never rendered: its text is not part of innerText
  kPreformatted = 1u << 6,  // white space kept
  kLineBreak = 1u << 7,     // BR
  kVoid = 1u << 8,          // no content, no end tag
  kRawText = 1u << 9,       // text serialised without escapes
  kSvg = 1u << 10,          // SVG element: its serialised name may be mixed case
};

// The traits of an element with this tag in this namespace. Only HTML
// elements are blocks, cells and the like; SVG elements are marked so that
// their names can be serialised in mixed case.
std::uint32_t TraitsOf(GumboTag tag, GumboNamespaceEnum name_space);

}  // namespace quovera::platform::html_detail
