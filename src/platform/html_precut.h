// The pre-cut: the page as gumbo gets it. gumbo 0.10.1 has no depth limit
// and scans the whole stack of open elements for its scope checks, so
// 100,000 nested divs take half a minute; it checks duplicate attributes
// pairwise (100,000 attributes on one tag: half a minute too); misnested
// formatting elements make it reopen them again and again, so
// "<p><b id=1></p><p><b id=2></p>..." builds a number of elements quadratic
// in the page; and the Debian build keeps assertions that some broken
// markup fails. Before gumbo sees a page, a model of its tree builder runs
// through the tags, follows the stack of open elements and the list of
// active formatting elements closely enough, and cuts out the start tags
// (with their end tags) that would open elements deeper than 512 (where
// browsers cap their trees too; the content stays, one level up), more than
// 128 formatting elements per table cell, attributes beyond 256 on one tag,
// and the markup known to fail gumbo's assertions: CDATA sections (they
// only hold text in SVG and MathML) and SVG or MathML elements named like
// the HTML select, table parts, template, frameset or html (browsers never
// render them; their content stays). It follows what the parser ignores
// inside a select, so that it sees these where gumbo will. It cuts nothing
// from real pages.
//
// Private to the page model.
#pragma once

#include <string>
#include <string_view>

namespace quovera::platform::html_detail {

// How much markup the pre-cut lets through.
enum class GuardMode {
  kFull,   // all, within the limits
  kPlain,  // no formatting tags (a, b, font, ...), no raw text elements (script, title, ...)
  kText,   // only the text
};

// The page as gumbo should get it under `mode`: `html` itself when nothing
// is cut, otherwise the parts kept, stored in `storage`.
std::string_view CutMarkup(std::string_view html, GuardMode mode, std::string& storage);

}  // namespace quovera::platform::html_detail
