// The page model on gumbo. gumbo parses into its own tree, which is copied
// into the compact HtmlDocument form and thrown away at once.
//
// Hostile and broken pages. gumbo 0.10.1 has no depth limit and scans the
// whole stack of open elements for its scope checks, so 100,000 nested divs
// take half a minute; it checks duplicate attributes pairwise (100,000
// attributes on one tag: half a minute too); with errors recorded it copies
// the open-element stack into each of them (10,000 nested divs: 800 MB);
// it frees its tree recursively; misnested formatting elements make it
// reopen them again and again, so "<p><b id=1></p><p><b id=2></p>..."
// builds a number of elements quadratic in the page; and the Debian build
// keeps assertions that some broken markup fails. Therefore:
//   * errors are not recorded (max_errors = 0);
//   * before gumbo sees a page, MarkupGuard runs through its tags, follows
//     the parser's stack of open elements and list of active formatting
//     elements closely enough, and cuts out the start tags (with their end
//     tags) that would open elements deeper than kMaxDepth (512, where
//     browsers cap their trees too; the content stays, one level up), more
//     than kMaxActiveFormatting formatting elements per table cell,
//     attributes beyond kMaxAttributes on one tag, and CDATA sections. It
//     cuts nothing from real pages;
//   * gumbo allocates from a GumboArena with a budget of memory (kBudgetBase
//     plus kBudgetPerByte per byte of the page) and of time (kTimeBase plus
//     kTimePerMiB, over ten times what real pages take); a parse that
//     exceeds either, or fails an assertion (see OnAbort), is abandoned and
//     the page parsed again without formatting tags and raw text elements
//     (where the guard's model of the parser is roughest), and at last as
//     text alone. The arena is released as a whole, so gumbo_destroy_output
//     (recursive) is never called.
// Everything here walks trees with explicit stacks.
#include "platform/html_document.h"

#include <gumbo.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace quovera::platform {
namespace {

// ---------------------------------------------------------------------------
// Characters

char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// White space as HTML defines it (CSS collapses the same characters).
bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool IsNoBreakSpaceAt(std::string_view s, std::size_t i) {
  return s[i] == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0';
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToUpperAscii(c);
  return out;
}

// ---------------------------------------------------------------------------
// What a tag means for text collection and serialisation (HtmlElement::traits_)

enum Trait : std::uint32_t {
  kBlock = 1u << 0,          // a line break before and after its text
  kRow = 1u << 1,            // TR
  kCell = 1u << 2,           // TD, TH
  kTable = 1u << 3,          // TABLE
  kTableSection = 1u << 4,   // THEAD, TBODY, TFOOT
  kHidden = 1u << 5,         // never rendered: its text is not part of innerText
  kPreformatted = 1u << 6,   // white space kept
  kLineBreak = 1u << 7,      // BR
  kVoid = 1u << 8,           // no content, no end tag
  kRawText = 1u << 9,        // text serialised without escapes
  kSvg = 1u << 10,           // SVG element: its serialised name may be mixed case
};

std::uint32_t TraitsOf(GumboTag tag, GumboNamespaceEnum name_space) {
  std::uint32_t traits = 0;
  switch (tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_IFRAME: case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_DATALIST: case GUMBO_TAG_RP:
      traits |= kHidden;
      break;
    default:
      break;
  }
  if (name_space == GUMBO_NAMESPACE_SVG) return traits | kSvg;
  if (name_space != GUMBO_NAMESPACE_HTML) return traits;
  switch (tag) {
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY: case GUMBO_TAG_CAPTION: case GUMBO_TAG_CENTER: case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS: case GUMBO_TAG_DIR: case GUMBO_TAG_DIV: case GUMBO_TAG_DL:
    case GUMBO_TAG_DT: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER: case GUMBO_TAG_FORM: case GUMBO_TAG_FRAMESET: case GUMBO_TAG_H1:
    case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER: case GUMBO_TAG_HGROUP: case GUMBO_TAG_HTML:
    case GUMBO_TAG_LEGEND: case GUMBO_TAG_LI: case GUMBO_TAG_MAIN: case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV: case GUMBO_TAG_OL: case GUMBO_TAG_OPTGROUP: case GUMBO_TAG_OPTION:
    case GUMBO_TAG_P: case GUMBO_TAG_SECTION: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_UL:
    case GUMBO_TAG_MULTICOL:
      traits |= kBlock;
      break;
    case GUMBO_TAG_PRE: case GUMBO_TAG_LISTING:
      traits |= kBlock | kPreformatted;
      break;
    case GUMBO_TAG_XMP: case GUMBO_TAG_PLAINTEXT:
      traits |= kBlock | kPreformatted | kRawText;
      break;
    case GUMBO_TAG_TEXTAREA:
      traits |= kPreformatted;
      break;
    case GUMBO_TAG_TABLE:
      traits |= kBlock | kTable;
      break;
    case GUMBO_TAG_THEAD: case GUMBO_TAG_TBODY: case GUMBO_TAG_TFOOT:
      traits |= kBlock | kTableSection;
      break;
    case GUMBO_TAG_TR:
      traits |= kBlock | kRow;
      break;
    case GUMBO_TAG_TD: case GUMBO_TAG_TH:
      traits |= kCell;
      break;
    case GUMBO_TAG_BR:
      traits |= kLineBreak | kVoid;
      break;
    case GUMBO_TAG_HR:
      traits |= kBlock | kVoid;
      break;
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_COL: case GUMBO_TAG_EMBED: case GUMBO_TAG_FRAME: case GUMBO_TAG_IMAGE:
    case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT: case GUMBO_TAG_KEYGEN: case GUMBO_TAG_LINK:
    case GUMBO_TAG_META: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
      traits |= kVoid;
      break;
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_IFRAME: case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
      traits |= kRawText;
      break;
    default:
      break;
  }
  return traits;
}

// ---------------------------------------------------------------------------
// MarkupGuard: the page as gumbo gets it, with over-deep elements cut out
//
// The guard follows the parser's stack of open elements and its list of
// active formatting elements closely enough to know the depth gumbo will
// reach: end tags and the scopes they look in, implied ends (p, li, dd, td,
// tr, option, ...), table parts ignored outside tables, the adoption agency
// for misnested formatting elements (simplified), their reconstruction
// before text and inline tags, and the rule that keeps at most three equal
// ones in the list. Where it is unsure it errs towards more depth. Every
// step costs at most the depth, which the guard bounds.

// Deepest element the guard lets through (browsers cap their trees at 512
// too); beyond it start tags, with their end tags, are cut out.
constexpr std::size_t kMaxDepth = 512;
// Formatting elements open or waiting to be reopened, per table cell (or
// page); a formatting start tag beyond is cut out.
constexpr std::size_t kMaxActiveFormatting = 128;
// Attributes kept on one tag.
constexpr std::size_t kMaxAttributes = 256;
// Longest tag name told apart from others (longer names share their prefix).
constexpr std::size_t kMaxNameLength = 64;
// The adoption agency's outer loop runs at most this often.
constexpr int kAdoptionRounds = 8;

constexpr std::uint32_t kFirstOtherName = GUMBO_TAG_LAST + 1;

bool IsRawTextTag(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_TITLE:
    case GUMBO_TAG_XMP: case GUMBO_TAG_IFRAME: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES:
      return true;
    default:
      return false;
  }
}

bool IsVoidTag(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_EMBED: case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR: case GUMBO_TAG_IMAGE: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT:
    case GUMBO_TAG_ISINDEX: case GUMBO_TAG_KEYGEN: case GUMBO_TAG_LINK: case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

// The elements the parser keeps in its list of active formatting elements.
bool IsFormattingTag(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_A: case GUMBO_TAG_B: case GUMBO_TAG_BIG: case GUMBO_TAG_CODE: case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT: case GUMBO_TAG_I: case GUMBO_TAG_NOBR: case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL: case GUMBO_TAG_STRIKE: case GUMBO_TAG_STRONG: case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
      return true;
    default:
      return false;
  }
}

// Elements that put a marker into the list of active formatting elements.
bool IsMarkerTag(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_TD: case GUMBO_TAG_TH: case GUMBO_TAG_CAPTION: case GUMBO_TAG_APPLET:
    case GUMBO_TAG_OBJECT: case GUMBO_TAG_MARQUEE: case GUMBO_TAG_TEMPLATE:
      return true;
    default:
      return false;
  }
}

// Table parts: ignored outside tables.
bool IsTablePart(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_CAPTION: case GUMBO_TAG_COLGROUP: case GUMBO_TAG_COL: case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TR: case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      return true;
    default:
      return false;
  }
}

// Start tags that close an open p.
bool ClosesParagraph(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CENTER: case GUMBO_TAG_DETAILS: case GUMBO_TAG_DIR: case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER: case GUMBO_TAG_HEADER: case GUMBO_TAG_HGROUP: case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU: case GUMBO_TAG_NAV: case GUMBO_TAG_OL: case GUMBO_TAG_P:
    case GUMBO_TAG_SECTION: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_UL: case GUMBO_TAG_H1:
    case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6:
    case GUMBO_TAG_PRE: case GUMBO_TAG_LISTING: case GUMBO_TAG_FORM: case GUMBO_TAG_TABLE:
    case GUMBO_TAG_XMP: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_LI: case GUMBO_TAG_DD:
    case GUMBO_TAG_DT: case GUMBO_TAG_HR:
      return true;
    default:
      return false;
  }
}

bool IsHeading(std::uint32_t name) {
  return name == GUMBO_TAG_H1 || name == GUMBO_TAG_H2 || name == GUMBO_TAG_H3 ||
         name == GUMBO_TAG_H4 || name == GUMBO_TAG_H5 || name == GUMBO_TAG_H6;
}

// Start tags before which the parser does not reopen formatting elements.
bool SkipsReconstruction(std::uint32_t name) {
  if ((ClosesParagraph(name) && name != GUMBO_TAG_XMP) || IsTablePart(name)) return true;
  switch (name) {
    case GUMBO_TAG_HTML: case GUMBO_TAG_HEAD: case GUMBO_TAG_BODY: case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_FRAME: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_LINK: case GUMBO_TAG_META: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_TITLE: case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_IFRAME: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK: case GUMBO_TAG_RB: case GUMBO_TAG_RP: case GUMBO_TAG_RT:
    case GUMBO_TAG_RTC:
      return true;
    default:
      return false;
  }
}

// The parser's scope boundaries (the default scope).
bool IsScopeBoundary(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_APPLET: case GUMBO_TAG_CAPTION: case GUMBO_TAG_HTML: case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TD: case GUMBO_TAG_TH: case GUMBO_TAG_MARQUEE: case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_MI: case GUMBO_TAG_MO: case GUMBO_TAG_MN:
    case GUMBO_TAG_MS: case GUMBO_TAG_MTEXT: case GUMBO_TAG_ANNOTATION_XML:
    case GUMBO_TAG_FOREIGNOBJECT: case GUMBO_TAG_DESC:
      return true;
    default:
      return false;
  }
}

// The parser's "special" elements: generic end tags stop at them, and they
// are the furthest blocks of the adoption agency.
bool IsSpecialTag(std::uint32_t name) {
  if (IsScopeBoundary(name) || ClosesParagraph(name) || IsVoidTag(name) || IsRawTextTag(name) ||
      IsTablePart(name)) {
    return true;
  }
  switch (name) {
    case GUMBO_TAG_BODY: case GUMBO_TAG_BUTTON: case GUMBO_TAG_FRAMESET: case GUMBO_TAG_HEAD:
    case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_SELECT: case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_MENUITEM:
      return true;
    default:
      return false;
  }
}

// HTML start tags that end foreign (SVG, MathML) content.
bool BreaksOutOfForeign(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_B: case GUMBO_TAG_BIG: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_BODY:
    case GUMBO_TAG_BR: case GUMBO_TAG_CENTER: case GUMBO_TAG_CODE: case GUMBO_TAG_DD:
    case GUMBO_TAG_DIV: case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_EM:
    case GUMBO_TAG_EMBED: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3:
    case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_HEAD:
    case GUMBO_TAG_HR: case GUMBO_TAG_I: case GUMBO_TAG_IMG: case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING: case GUMBO_TAG_MENU: case GUMBO_TAG_META: case GUMBO_TAG_NOBR:
    case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_PRE: case GUMBO_TAG_RUBY:
    case GUMBO_TAG_S: case GUMBO_TAG_SMALL: case GUMBO_TAG_SPAN: case GUMBO_TAG_STRONG:
    case GUMBO_TAG_STRIKE: case GUMBO_TAG_SUB: case GUMBO_TAG_SUP: case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TT: case GUMBO_TAG_U: case GUMBO_TAG_UL: case GUMBO_TAG_VAR:
    case GUMBO_TAG_FONT:
      return true;
    default:
      return false;
  }
}

bool IsIntegrationPoint(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_FOREIGNOBJECT: case GUMBO_TAG_DESC: case GUMBO_TAG_TITLE: case GUMBO_TAG_MI:
    case GUMBO_TAG_MO: case GUMBO_TAG_MN: case GUMBO_TAG_MS: case GUMBO_TAG_MTEXT:
    case GUMBO_TAG_ANNOTATION_XML:
      return true;
    default:
      return false;
  }
}

std::uint64_t HashText(std::string_view s) {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (const char c : s) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211u;
  }
  return hash;
}

// How much markup the guard lets through.
enum class GuardMode {
  kFull,   // all, within the limits
  kPlain,  // no formatting tags (a, b, font, ...), no raw text elements (script, title, ...)
  kText,   // only the text
};

class MarkupGuard {
 public:
  MarkupGuard(std::string_view html, GuardMode mode) : html_(html), mode_(mode) {
    open_count_.assign(kFirstOtherName, 0);
    dropped_open_.assign(kFirstOtherName, 0);
    no_end_tag_from_.assign(kFirstOtherName, kEnd);
    serial_state_.push_back(kNotListed);  // serial 0: no formatting element
    Scan();
    if (!cuts_.empty()) {
      std::size_t at = 0;
      for (const auto& [begin, end] : cuts_) {
        kept_.append(html_.substr(at, begin - at));
        at = end;
      }
      kept_.append(html_.substr(at));
    }
  }

  // The page without the parts cut out.
  std::string_view text() const { return cuts_.empty() ? html_ : std::string_view(kept_); }

 private:
  static constexpr std::size_t kEnd = std::string_view::npos;  // nothing more to scan
  static constexpr std::size_t kNone = std::string_view::npos;

  struct Open {
    std::uint32_t name;
    std::uint32_t serial;  // a formatting element's entry in active_, or 0
    bool foreign;          // an SVG or MathML element
    bool html_inside;      // its content is HTML again (foreignObject, desc, ...)
  };

  // An entry of the list of active formatting elements; serial 0 is a marker.
  struct Active {
    std::uint32_t name;
    std::uint32_t serial;
    std::uint64_t attributes;  // hash of the attributes as written
  };

  // Where a formatting element (by serial) stands.
  enum SerialState : std::uint8_t { kNotListed, kOpen, kClosed };

  struct Tag {
    std::string_view name;
    std::string_view attributes;
    std::size_t end = 0;  // just past '>'
    bool self_closing = false;
  };

  bool InForeign() const { return !stack_.empty() && stack_.back().foreign && !stack_.back().html_inside; }

  // An HTML select is open and no table or template lies above it.
  bool InSelect() const {
    if (open_count_[GUMBO_TAG_SELECT] == 0) return false;
    for (std::size_t i = stack_.size(); i > 0; --i) {
      const Open& open = stack_[i - 1];
      if (open.name == GUMBO_TAG_SELECT && !open.foreign) return true;
      if (open.name == GUMBO_TAG_TABLE || open.name == GUMBO_TAG_TEMPLATE) return false;
    }
    return false;
  }

  void Scan() {
    const std::size_t n = html_.size();
    std::size_t pos = 0;
    std::size_t text_from = 0;  // where the text since the last tag began
    while (pos != kEnd && pos < n) {
      const void* lt = std::memchr(html_.data() + pos, '<', n - pos);
      if (lt == nullptr) break;
      pos = static_cast<const char*>(lt) - html_.data();
      if (pos + 1 >= n) break;
      const char c = html_[pos + 1];
      const bool markup = IsAsciiAlpha(c) || c == '/' || c == '!' || c == '?';
      if (!markup) {
        ++pos;
        continue;
      }
      if (pos > text_from) Text(html_.substr(text_from, pos - text_from));
      const std::size_t at = pos;
      if (IsAsciiAlpha(c)) {
        pos = StartTag(pos);
      } else if (c == '/' && pos + 2 < n && IsAsciiAlpha(html_[pos + 2])) {
        pos = EndTag(pos);
      } else {
        if (c == '/' && pos + 2 < n && html_[pos + 2] == '>') {
          pos += 3;
        } else if (c == '!') {
          pos = MarkupDeclaration(pos);
        } else {  // bogus comment
          pos = SkipPast(pos + 2, '>');
        }
        if (mode_ == GuardMode::kText) Cut(at, pos == kEnd ? n : pos);
      }
      text_from = pos;
    }
  }

  std::size_t SkipPast(std::size_t from, char c) const {
    const std::size_t at = html_.find(c, from);
    return at == kEnd ? kEnd : at + 1;
  }

  // "<!--" comments, "<![CDATA[" sections, and the rest ("<!DOCTYPE ...>")
  // up to '>'.
  std::size_t MarkupDeclaration(std::size_t pos) {
    const std::string_view rest = html_.substr(pos);
    if (rest.starts_with("<!--")) {
      std::size_t i = pos + 4;
      if (html_.substr(i).starts_with(">")) return i + 1;
      if (html_.substr(i).starts_with("->")) return i + 2;
      // Ends at "-->" or "--!>", whichever comes first.
      for (i = html_.find("--", i); i != kEnd; i = html_.find("--", i + 1)) {
        if (html_.substr(i + 2).starts_with(">")) return i + 3;
        if (html_.substr(i + 2).starts_with("!>")) return i + 4;
      }
      return kEnd;
    }
    if (rest.starts_with("<![CDATA[")) {
      // gumbo 0.10.1 aborts on some CDATA sections in MathML inside tables
      // (an assertion in handle_in_table), so they all go: they only hold
      // text in SVG and MathML.
      std::size_t end = html_.find("]]>", pos + 9);
      end = end != kEnd ? end + 3 : SkipPast(pos + 9, '>');
      Cut(pos, end == kEnd ? html_.size() : end);
      return end;
    }
    return SkipPast(pos + 2, '>');
  }

  // Reads a tag whose name starts at `name_at`, with its attributes; cuts
  // the attributes beyond kMaxAttributes. Nothing when the page ends inside
  // the tag (the parser drops such a tag).
  std::optional<Tag> ReadTag(std::size_t name_at) {
    const std::size_t n = html_.size();
    std::size_t i = name_at;
    while (i < n && !IsHtmlSpace(html_[i]) && html_[i] != '/' && html_[i] != '>') ++i;
    Tag tag;
    tag.name = html_.substr(name_at, i - name_at);
    const std::size_t attributes_at = i;
    std::size_t attributes = 0;
    while (true) {
      while (i < n && IsHtmlSpace(html_[i])) ++i;
      if (i >= n) return std::nullopt;
      if (html_[i] == '>') {
        tag.end = i + 1;
        break;
      }
      if (html_[i] == '/') {
        ++i;
        if (i < n && html_[i] == '>') {
          tag.self_closing = true;
          tag.end = i + 1;
          break;
        }
        continue;
      }
      const std::size_t attribute_at = i++;  // the first character may even be '='
      while (i < n && !IsHtmlSpace(html_[i]) && html_[i] != '/' && html_[i] != '>' && html_[i] != '=') {
        ++i;
      }
      std::size_t j = i;
      while (j < n && IsHtmlSpace(html_[j])) ++j;
      if (j < n && html_[j] == '=') {
        ++j;
        while (j < n && IsHtmlSpace(html_[j])) ++j;
        if (j >= n) return std::nullopt;
        if (html_[j] == '"' || html_[j] == '\'') {
          const std::size_t close = html_.find(html_[j], j + 1);
          if (close == kEnd) return std::nullopt;
          i = close + 1;
        } else {
          while (j < n && !IsHtmlSpace(html_[j]) && html_[j] != '>') ++j;
          i = j;
        }
      }
      if (++attributes > kMaxAttributes) Cut(attribute_at, i);
    }
    tag.attributes = html_.substr(attributes_at, tag.end - 1 - attributes_at);
    return tag;
  }

  std::uint32_t NameId(std::string_view name) {
    if (name.size() > kMaxNameLength) name = name.substr(0, kMaxNameLength);
    const GumboTag tag = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
    if (tag != GUMBO_TAG_UNKNOWN) return tag;
    std::string key(name);
    for (char& c : key) c = ToLowerAscii(c);
    const auto [it, added] = other_names_.try_emplace(
        std::move(key), static_cast<std::uint32_t>(kFirstOtherName + other_names_.size()));
    if (added) {
      open_count_.push_back(0);
      dropped_open_.push_back(0);
    }
    return it->second;
  }

  // Text reopens formatting elements (white space between table parts does not).
  void Text(std::string_view text) {
    if (!HasClosedFormatting()) return;
    if (!stack_.empty()) {
      const std::uint32_t top = stack_.back().name;
      const bool in_table = top == GUMBO_TAG_TABLE || top == GUMBO_TAG_TBODY ||
                            top == GUMBO_TAG_THEAD || top == GUMBO_TAG_TFOOT || top == GUMBO_TAG_TR;
      if (in_table && std::all_of(text.begin(), text.end(), IsHtmlSpace)) return;
    }
    Reconstruct();
  }

  std::size_t StartTag(std::size_t pos) {
    const std::optional<Tag> tag = ReadTag(pos + 1);
    if (!tag) return kEnd;
    const std::uint32_t name = NameId(tag->name);
    bool foreign = InForeign();
    // Raw text runs to its end tag (but inside a select only script and
    // textarea hold raw text: the parser ignores the others there).
    const bool raw_text = !foreign && IsRawTextTag(name) &&
                          (name == GUMBO_TAG_SCRIPT || name == GUMBO_TAG_TEXTAREA || !InSelect());
    const std::size_t raw_end = raw_text ? RawTextEnd(tag->end, name, tag->name) : kEnd;
    // Without an end tag, the text is scanned as markup after all.
    const bool raw = raw_end != kEnd;

    if (mode_ == GuardMode::kText ||
        (mode_ == GuardMode::kPlain && (IsFormattingTag(name) || IsRawTextTag(name)))) {
      const std::size_t end = raw ? raw_end : tag->end;
      Cut(pos, end);
      return end;
    }
    if (!foreign) {
      // The parser ignores these (a form only when none is open). A
      // frameset is taken as an element, though it counts only before any
      // content: then framesets nest.
      if (name == GUMBO_TAG_HTML || name == GUMBO_TAG_HEAD || name == GUMBO_TAG_BODY ||
          (name == GUMBO_TAG_FORM && form_open_) ||
          (IsTablePart(name) && open_count_[GUMBO_TAG_TABLE] == 0 &&
           open_count_[GUMBO_TAG_TEMPLATE] == 0)) {
        return tag->end;
      }
    }
    const bool is_void = foreign || name == GUMBO_TAG_SVG || name == GUMBO_TAG_MATH
                             ? tag->self_closing
                             : IsVoidTag(name);
    const bool formatting = !foreign && IsFormattingTag(name);

    // Too deep, or too many formatting elements: the tag goes, with no effect.
    if (!is_void && (stack_.size() >= kMaxDepth ||
                     (formatting && ActiveSinceMarker() >= kMaxActiveFormatting))) {
      if (raw) {
        Cut(pos, raw_end);  // the element and its text
        return raw_end;
      }
      Cut(pos, tag->end);
      if (name != GUMBO_TAG_PLAINTEXT && dropped_open_[name]++ == 0) dropped_names_.push_back(name);
      return tag->end;
    }

    if (foreign && BreaksOutOfForeign(name)) {
      while (InForeign()) PopTo(stack_.size() - 1);
      foreign = false;
    }
    if (!foreign) {
      ApplyImpliedEnds(name);
      if (!SkipsReconstruction(name)) Reconstruct();
    }
    if (is_void) return tag->end;
    if (raw) return raw_end;  // closed at its end tag
    std::uint32_t serial = 0;
    if (formatting) serial = AddFormatting(name, HashText(tag->attributes));
    const bool is_foreign = foreign || name == GUMBO_TAG_SVG || name == GUMBO_TAG_MATH;
    Push({name, serial, is_foreign, foreign && IsIntegrationPoint(name)});
    if (!foreign && IsMarkerTag(name)) active_.push_back({name, 0, 0});
    if (!foreign && name == GUMBO_TAG_FORM) form_open_ = true;
    return tag->end;
  }

  std::size_t EndTag(std::size_t pos) {
    const std::optional<Tag> tag = ReadTag(pos + 2);
    if (!tag) return kEnd;
    const std::uint32_t name = NameId(tag->name);
    if (mode_ == GuardMode::kText ||
        (mode_ == GuardMode::kPlain && (IsFormattingTag(name) || IsRawTextTag(name)))) {
      Cut(pos, tag->end);
      return tag->end;
    }
    if (dropped_open_[name] > 0) {
      --dropped_open_[name];
      Cut(pos, tag->end);
      return tag->end;
    }
    // In foreign content an end tag closes the foreign element of its name.
    for (std::size_t i = stack_.size(); i > 0 && stack_[i - 1].foreign; --i) {
      if (stack_[i - 1].name == name) {
        PopTo(i - 1);
        return tag->end;
      }
      if (stack_[i - 1].html_inside) break;
    }
    switch (name) {
      case GUMBO_TAG_HTML: case GUMBO_TAG_HEAD: case GUMBO_TAG_BODY: case GUMBO_TAG_BR:
        break;
      case GUMBO_TAG_FRAMESET:
        if (!stack_.empty() && stack_.back().name == name) PopTo(stack_.size() - 1);
        break;
      case GUMBO_TAG_FORM:  // takes the form off the stack, leaving what is above it open
        if (std::exchange(form_open_, false) && open_count_[name] > 0) {
          for (std::size_t i = stack_.size(); i > 0; --i) {
            if (stack_[i - 1].name == name) {
              Erase(i - 1);
              break;
            }
            if (IsScopeBoundary(stack_[i - 1].name)) break;
          }
        }
        break;
      case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
      case GUMBO_TAG_H6:  // closes any heading
        CloseNearest(IsHeading, IsScopeBoundary);
        break;
      case GUMBO_TAG_P:
        CloseInScope(name, IsButtonScopeBoundary);
        break;
      case GUMBO_TAG_LI:
        CloseInScope(name, [](std::uint32_t n) {
          return IsScopeBoundary(n) || n == GUMBO_TAG_OL || n == GUMBO_TAG_UL;
        });
        break;
      case GUMBO_TAG_TABLE:
        CloseInScope(name, IsTableScopeBoundary);
        break;
      case GUMBO_TAG_TBODY: case GUMBO_TAG_THEAD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TR:
      case GUMBO_TAG_TD: case GUMBO_TAG_TH: case GUMBO_TAG_CAPTION: case GUMBO_TAG_COLGROUP:
        CloseInScope(name, [](std::uint32_t n) {
          return IsTableScopeBoundary(n) || n == GUMBO_TAG_TABLE;
        });
        break;
      default:
        if (IsFormattingTag(name)) {
          AdoptionAgency(name);
        } else if (IsSpecialTag(name)) {
          CloseInScope(name, IsScopeBoundary);
        } else {
          CloseGeneric(name);
        }
        break;
    }
    return tag->end;
  }

  static bool IsButtonScopeBoundary(std::uint32_t n) {
    return IsScopeBoundary(n) || n == GUMBO_TAG_BUTTON;
  }
  static bool IsTableScopeBoundary(std::uint32_t n) {
    return n == GUMBO_TAG_HTML || n == GUMBO_TAG_TEMPLATE;
  }

  // Just past the end tag of the raw text element `name` (id `id`) whose
  // text starts at `from`, or kEnd when the page ends first.
  std::size_t RawTextEnd(std::size_t from, std::uint32_t id, std::string_view name) {
    // Once the end tag is missing after some point, it is missing after any later one.
    if (from >= no_end_tag_from_[id]) return kEnd;
    for (std::size_t at = html_.find("</", from); at != kEnd; at = html_.find("</", at + 2)) {
      const std::size_t after = at + 2 + name.size();
      if (after <= html_.size() && EqualsIgnoreCase(html_.substr(at + 2, name.size()), name) &&
          (after == html_.size() || IsHtmlSpace(html_[after]) || html_[after] == '/' ||
           html_[after] == '>')) {
        const std::size_t end = SkipPast(after, '>');
        if (end != kEnd) return end;
        break;
      }
    }
    no_end_tag_from_[id] = from;
    return kEnd;
  }

  // The end tags a start tag implies, as far as they matter for the depth.
  void ApplyImpliedEnds(std::uint32_t name) {
    if (ClosesParagraph(name) && open_count_[GUMBO_TAG_P] > 0) {
      CloseInScope(GUMBO_TAG_P, IsButtonScopeBoundary);
    }
    switch (name) {
      case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
      case GUMBO_TAG_H6:
        if (!stack_.empty() && IsHeading(stack_.back().name)) PopTo(stack_.size() - 1);
        break;
      case GUMBO_TAG_LI:
        CloseNearest([](std::uint32_t n) { return n == GUMBO_TAG_LI; }, StopsListItem);
        break;
      case GUMBO_TAG_DD: case GUMBO_TAG_DT:
        CloseNearest([](std::uint32_t n) { return n == GUMBO_TAG_DD || n == GUMBO_TAG_DT; },
                     StopsListItem);
        break;
      case GUMBO_TAG_TD: case GUMBO_TAG_TH:
        CloseNearest([](std::uint32_t n) { return n == GUMBO_TAG_TD || n == GUMBO_TAG_TH; },
                     [](std::uint32_t n) {
                       return n == GUMBO_TAG_TR || n == GUMBO_TAG_TABLE || n == GUMBO_TAG_TBODY ||
                              n == GUMBO_TAG_THEAD || n == GUMBO_TAG_TFOOT || IsTableScopeBoundary(n);
                     });
        break;
      case GUMBO_TAG_TR:
        CloseNearest([](std::uint32_t n) { return n == GUMBO_TAG_TR; },
                     [](std::uint32_t n) {
                       return n == GUMBO_TAG_TABLE || n == GUMBO_TAG_TBODY ||
                              n == GUMBO_TAG_THEAD || n == GUMBO_TAG_TFOOT || IsTableScopeBoundary(n);
                     });
        break;
      case GUMBO_TAG_TBODY: case GUMBO_TAG_THEAD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_CAPTION:
      case GUMBO_TAG_COLGROUP:
        CloseNearest(
            [](std::uint32_t n) {
              return n == GUMBO_TAG_TBODY || n == GUMBO_TAG_THEAD || n == GUMBO_TAG_TFOOT ||
                     n == GUMBO_TAG_CAPTION || n == GUMBO_TAG_COLGROUP;
            },
            [](std::uint32_t n) { return n == GUMBO_TAG_TABLE || IsTableScopeBoundary(n); });
        break;
      case GUMBO_TAG_TABLE:  // a table straight inside a table ends it
        CloseNearest([](std::uint32_t n) { return n == GUMBO_TAG_TABLE; },
                     [](std::uint32_t n) {
                       return n == GUMBO_TAG_TD || n == GUMBO_TAG_TH || n == GUMBO_TAG_CAPTION ||
                              IsTableScopeBoundary(n);
                     });
        break;
      case GUMBO_TAG_OPTION:
        if (!stack_.empty() && stack_.back().name == GUMBO_TAG_OPTION) PopTo(stack_.size() - 1);
        break;
      case GUMBO_TAG_OPTGROUP:  // nests, but not in a select
        if (!stack_.empty() && stack_.back().name == GUMBO_TAG_OPTION) PopTo(stack_.size() - 1);
        if (!stack_.empty() && stack_.back().name == GUMBO_TAG_OPTGROUP &&
            open_count_[GUMBO_TAG_SELECT] > 0) {
          PopTo(stack_.size() - 1);
        }
        break;
      case GUMBO_TAG_BUTTON:
        if (open_count_[name] > 0) CloseInScope(name, IsScopeBoundary);
        break;
      case GUMBO_TAG_A: {  // a second a ends the first
        const std::size_t entry = LastActive(name);
        if (entry != kNone) {
          const std::uint32_t serial = active_[entry].serial;
          AdoptionAgency(name);
          RemoveFormatting(serial);
        }
        break;
      }
      case GUMBO_TAG_NOBR:
        if (open_count_[name] > 0) {
          Reconstruct();
          AdoptionAgency(name);
        }
        break;
      default:
        break;
    }
  }

  static bool StopsListItem(std::uint32_t n) {
    return IsSpecialTag(n) && n != GUMBO_TAG_ADDRESS && n != GUMBO_TAG_DIV && n != GUMBO_TAG_P;
  }

  // Pops through the nearest element `target` accepts, unless `stop`
  // accepts one before it.
  template <typename Target, typename Stop>
  void CloseNearest(Target target, Stop stop) {
    for (std::size_t i = stack_.size(); i > 0; --i) {
      const std::uint32_t n = stack_[i - 1].name;
      if (target(n)) {
        PopTo(i - 1);
        return;
      }
      if (stop(n)) return;
    }
  }

  template <typename Stop>
  void CloseInScope(std::uint32_t name, Stop stop) {
    if (open_count_[name] == 0) return;
    CloseNearest([name](std::uint32_t n) { return n == name; }, stop);
  }

  // An end tag without rules of its own: closes its element unless a
  // special element stands between.
  void CloseGeneric(std::uint32_t name) {
    if (open_count_[name] == 0) return;
    CloseNearest([name](std::uint32_t n) { return n == name; }, IsSpecialTag);
  }

  // --- The list of active formatting elements

  std::size_t ActiveSinceMarker() const {
    std::size_t count = 0;
    for (std::size_t i = active_.size(); i > 0 && active_[i - 1].serial != 0; --i) ++count;
    return count;
  }

  // The last entry named `name` after the last marker.
  std::size_t LastActive(std::uint32_t name) const {
    for (std::size_t i = active_.size(); i > 0 && active_[i - 1].serial != 0; --i) {
      if (active_[i - 1].name == name) return i - 1;
    }
    return kNone;
  }

  bool HasClosedFormatting() const {
    return !active_.empty() && serial_state_[active_.back().serial] == kClosed;
  }

  // Lists a new formatting element; at most three equal ones stay listed.
  std::uint32_t AddFormatting(std::uint32_t name, std::uint64_t attributes) {
    std::size_t equal = 0, earliest = kNone;
    for (std::size_t i = active_.size(); i > 0 && active_[i - 1].serial != 0; --i) {
      if (active_[i - 1].name == name && active_[i - 1].attributes == attributes) {
        ++equal;
        earliest = i - 1;
      }
    }
    if (equal >= 3) {
      serial_state_[active_[earliest].serial] = kNotListed;
      active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(earliest));
    }
    const auto serial = static_cast<std::uint32_t>(serial_state_.size());
    serial_state_.push_back(kOpen);
    active_.push_back({name, serial, attributes});
    return serial;
  }

  // Takes a formatting element off the list and the stack.
  void RemoveFormatting(std::uint32_t serial) {
    if (serial_state_[serial] == kNotListed) return;
    for (std::size_t i = active_.size(); i > 0; --i) {
      if (active_[i - 1].serial == serial) {
        active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(i - 1));
        break;
      }
    }
    if (serial_state_[serial] == kOpen) {
      const std::size_t at = StackIndex(serial);
      if (at != kNone) Erase(at);
    }
    serial_state_[serial] = kNotListed;
  }

  std::size_t StackIndex(std::uint32_t serial) const {
    for (std::size_t i = stack_.size(); i > 0; --i) {
      if (stack_[i - 1].serial == serial) return i - 1;
    }
    return kNone;
  }

  // Reopens the formatting elements closed since the last one still open.
  void Reconstruct() {
    std::size_t i = active_.size();
    while (i > 0 && active_[i - 1].serial != 0 && serial_state_[active_[i - 1].serial] == kClosed) --i;
    for (; i < active_.size(); ++i) {
      Push({active_[i].name, active_[i].serial, false, false});
      serial_state_[active_[i].serial] = kOpen;
    }
  }

  // The end tag of a formatting element, simplified: a formatting element
  // with no special element above it is closed with what is above it;
  // otherwise it leaves the stack together with the plain elements between
  // it and the first special element, and a copy of it opens just above
  // that one - the depth stays about the same.
  void AdoptionAgency(std::uint32_t name) {
    for (int round = 0; round < kAdoptionRounds; ++round) {
      const std::size_t entry = LastActive(name);
      if (entry == kNone) {
        if (round == 0) CloseGeneric(name);
        return;
      }
      const std::uint32_t serial = active_[entry].serial;
      const std::size_t at = serial_state_[serial] == kOpen ? StackIndex(serial) : kNone;
      if (at == kNone) {  // closed already: only listed
        serial_state_[serial] = kNotListed;
        active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(entry));
        return;
      }
      std::size_t furthest = kNone;
      for (std::size_t i = at + 1; i < stack_.size(); ++i) {
        if (IsScopeBoundary(stack_[i].name)) return;  // not in scope: ignored
        if (furthest == kNone && IsSpecialTag(stack_[i].name)) furthest = i;
      }
      if (furthest == kNone) {
        PopTo(at);
        serial_state_[serial] = kNotListed;
        active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(entry));
        return;
      }
      std::vector<Open> moved;
      moved.reserve(stack_.size() - at);
      for (std::size_t i = at + 1; i < furthest; ++i) {
        if (stack_[i].serial != 0 && serial_state_[stack_[i].serial] == kOpen) {
          moved.push_back(stack_[i]);
        } else {
          --open_count_[stack_[i].name];
        }
      }
      moved.push_back(stack_[furthest]);
      moved.push_back(stack_[at]);  // the copy
      moved.insert(moved.end(), stack_.begin() + static_cast<std::ptrdiff_t>(furthest) + 1,
                   stack_.end());
      stack_.resize(at);
      stack_.insert(stack_.end(), moved.begin(), moved.end());
    }
  }

  // --- The stack

  void Push(const Open& open) {
    stack_.push_back(open);
    ++open_count_[open.name];
  }

  // Takes an element off the middle of the stack.
  void Erase(std::size_t at) {
    --open_count_[stack_[at].name];
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(at));
  }

  void PopTo(std::size_t size) {
    while (stack_.size() > size) {
      const Open open = stack_.back();
      stack_.pop_back();
      --open_count_[open.name];
      if (open.serial != 0 && serial_state_[open.serial] == kOpen) serial_state_[open.serial] = kClosed;
      if (!open.foreign && IsMarkerTag(open.name)) ClearToLastMarker();
    }
    // The cut-out elements sat inside the deepest one, which is closed now.
    if (stack_.size() < kMaxDepth && !dropped_names_.empty()) {
      for (const std::uint32_t name : dropped_names_) dropped_open_[name] = 0;
      dropped_names_.clear();
    }
  }

  void ClearToLastMarker() {
    while (!active_.empty()) {
      const Active entry = active_.back();
      active_.pop_back();
      if (entry.serial == 0) return;
      serial_state_[entry.serial] = kNotListed;
    }
  }

  void Cut(std::size_t begin, std::size_t end) {
    while (!cuts_.empty() && cuts_.back().first >= begin) cuts_.pop_back();
    if (!cuts_.empty() && cuts_.back().second >= begin) {
      cuts_.back().second = std::max(cuts_.back().second, end);
    } else {
      cuts_.emplace_back(begin, end);
    }
  }

  std::string_view html_;
  GuardMode mode_;
  std::vector<Open> stack_;
  bool form_open_ = false;  // the parser's form element pointer is set
  std::vector<Active> active_;
  std::vector<SerialState> serial_state_;     // by serial
  std::vector<std::uint32_t> open_count_;     // by name: elements of that name on stack_
  std::vector<std::uint32_t> dropped_open_;   // by name: cut start tags whose end tags are due
  std::vector<std::uint32_t> dropped_names_;  // names with dropped_open_ set
  std::vector<std::size_t> no_end_tag_from_;  // by raw text name: no end tag after this
  std::unordered_map<std::string, std::uint32_t> other_names_;  // names gumbo has no tag for
  std::vector<std::pair<std::size_t, std::size_t>> cuts_;       // [begin, end), in order
  std::string kept_;
};

// ---------------------------------------------------------------------------
// GumboArena: gumbo's memory, with a budget

// gumbo takes 3 to 15 bytes per byte of the real pages at hand (small pages
// at the top), about 40 for a page of nothing but small table cells.
constexpr std::size_t kBudgetBase = 32u << 20;
constexpr std::size_t kBudgetPerByte = 64;
// gumbo parses real pages at 10 to 20 MB/s; a parse that takes ten times
// longer than that is abandoned too: then the guard has been fooled.
constexpr std::chrono::milliseconds kTimeBase{1000};
constexpr std::chrono::milliseconds kTimePerMiB{1000};
constexpr std::uint32_t kClockInterval = 1024;  // allocations between looks at the clock
constexpr std::size_t kFirstChunk = 64u << 10;
constexpr std::size_t kLargestChunk = 8u << 20;
// gumbo keeps offsets in unsigned int; longer text is cut here.
constexpr std::size_t kMaxInput = std::numeric_limits<unsigned int>::max() / 2;

class GumboArena {
 public:
  GumboArena(std::size_t budget, std::chrono::steady_clock::time_point deadline)
      : budget_(budget), deadline_(deadline) {}
  GumboArena(const GumboArena&) = delete;
  GumboArena& operator=(const GumboArena&) = delete;
  ~GumboArena() {
    while (chunks_ != nullptr) {
      Chunk* next = chunks_->next;
      std::free(chunks_);
      chunks_ = next;
    }
  }

  GumboOptions Options() {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Allocate;
    options.deallocator = &Deallocate;
    options.userdata = this;
    options.max_errors = 0;
    return options;
  }

  // Where Allocate jumps when the budget or the time is spent.
  sigjmp_buf& escape() { return escape_; }

 private:
  struct alignas(16) Chunk {
    Chunk* next;
  };

  static void* Allocate(void* userdata, std::size_t size) {
    auto* arena = static_cast<GumboArena*>(userdata);
    // gumbo allocates for every token, so the clock is looked at often enough.
    if (++arena->allocations_ % kClockInterval == 0 &&
        std::chrono::steady_clock::now() > arena->deadline_) {
      siglongjmp(arena->escape_, 1);
    }
    size = (std::max<std::size_t>(size, 1) + 15) & ~std::size_t{15};
    if (size > static_cast<std::size_t>(arena->limit_ - arena->cursor_)) arena->NewChunk(size);
    void* block = arena->cursor_;
    arena->cursor_ += size;
    return block;
  }

  static void Deallocate(void*, void*) {}  // all goes with the arena

  void NewChunk(std::size_t size) {
    next_chunk_ = std::min(next_chunk_ * 2, kLargestChunk);
    const std::size_t bytes = sizeof(Chunk) + std::max(size, next_chunk_);
    used_ += bytes;
    auto* chunk = used_ > budget_ ? nullptr : static_cast<Chunk*>(std::malloc(bytes));
    if (chunk == nullptr) siglongjmp(escape_, 1);
    chunk->next = chunks_;
    chunks_ = chunk;
    cursor_ = reinterpret_cast<char*>(chunk + 1);
    limit_ = reinterpret_cast<char*>(chunk) + bytes;
  }

  sigjmp_buf escape_;
  std::size_t budget_;
  std::chrono::steady_clock::time_point deadline_;
  std::uint32_t allocations_ = 0;
  std::size_t used_ = 0;
  std::size_t next_chunk_ = kFirstChunk / 2;
  Chunk* chunks_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
};

// The Debian build of gumbo 0.10.1 keeps its assertions, and some broken
// markup trips them (fuzzing found "<table><math><select><mo><select>
// <table>", and CDATA in MathML inside a table). An assertion aborts the
// whole application; while gumbo runs on a thread, a SIGABRT handler jumps
// out of it instead. That is sound here: everything gumbo allocated is in
// the arena, which goes anyway, and glibc's abort() holds no lock while the
// signal is handled. Aborts elsewhere go on to the handler found before.
thread_local sigjmp_buf* abort_escape = nullptr;
struct sigaction previous_abort_action;

void OnAbort(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* escape = abort_escape) {
    abort_escape = nullptr;
    siglongjmp(*escape, 1);
  }
  if (previous_abort_action.sa_flags & SA_SIGINFO) {
    previous_abort_action.sa_sigaction(signal, info, context);
  } else if (previous_abort_action.sa_handler == SIG_DFL) {
    sigaction(SIGABRT, &previous_abort_action, nullptr);
    raise(SIGABRT);  // delivered with the default action once this returns
  } else if (previous_abort_action.sa_handler != SIG_IGN) {
    previous_abort_action.sa_handler(signal);
  }
}

void CatchGumboAborts() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = &OnAbort;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, &previous_abort_action);
  });
}

// gumbo's parse, or nullptr when it ran out of budget or time or failed an
// assertion. Nothing here may need destruction: the jumps back skip this
// frame's end.
GumboOutput* ParseWithinBudget(GumboArena* arena, const GumboOptions* options,
                               std::string_view text) {
  if (sigsetjmp(arena->escape(), 1) != 0) {
    abort_escape = nullptr;
    return nullptr;
  }
  abort_escape = &arena->escape();
  GumboOutput* output = gumbo_parse_with_options(options, text.data(), text.size());
  abort_escape = nullptr;
  return output;
}

// ---------------------------------------------------------------------------
// Addresses (RFC 3986 reference resolution, with what browsers add for
// http-like schemes: backslashes as slashes, a root path, encoded blanks)

struct UrlParts {
  std::string scheme;  // empty when relative
  bool has_authority = false;
  std::string authority;
  std::string path;
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;
};

bool IsValidScheme(std::string_view s) {
  if (s.empty() || !IsAsciiAlpha(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

bool IsSpecialScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "file" ||
         scheme == "ws" || scheme == "wss";
}

UrlParts SplitUrl(std::string_view s) {
  UrlParts u;
  const std::size_t colon = s.find_first_of(":/?#");
  if (colon != std::string_view::npos && s[colon] == ':' && IsValidScheme(s.substr(0, colon))) {
    u.scheme = s.substr(0, colon);
    for (char& c : u.scheme) c = ToLowerAscii(c);
    s.remove_prefix(colon + 1);
  }
  if (s.starts_with("//")) {
    u.has_authority = true;
    const std::size_t end = std::min(s.find_first_of("/?#", 2), s.size());
    u.authority = s.substr(2, end - 2);
    s.remove_prefix(end);
  }
  const std::size_t path_end = std::min(s.find_first_of("?#"), s.size());
  u.path = s.substr(0, path_end);
  s.remove_prefix(path_end);
  if (s.starts_with("?")) {
    u.has_query = true;
    const std::size_t end = std::min(s.find('#'), s.size());
    u.query = s.substr(1, end - 1);
    s.remove_prefix(end);
  }
  if (s.starts_with("#")) {
    u.has_fragment = true;
    u.fragment = s.substr(1);
  }
  return u;
}

std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  const auto drop_last_segment = [&out] {
    const std::size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      drop_last_segment();
    } else if (in == "/..") {
      in = "/";
      drop_last_segment();
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const std::size_t end = std::min(in.find('/', 1), in.size());
      out.append(in.substr(0, end));
      in.remove_prefix(end);
    }
  }
  return out;
}

// Percent-encodes blanks, controls, non-ASCII bytes and `extra`.
void AppendEncoded(std::string& out, std::string_view s, std::string_view extra) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || extra.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
}

std::string JoinUrl(const UrlParts& u) {
  std::string out = u.scheme;
  out += ':';
  if (u.has_authority) {
    out += "//";
    const std::size_t at = u.authority.rfind('@');
    const std::size_t host = at == std::string::npos ? 0 : at + 1;
    out.append(u.authority, 0, host);
    for (std::size_t i = host; i < u.authority.size(); ++i) out += ToLowerAscii(u.authority[i]);
  }
  if (u.has_authority && u.path.empty() && IsSpecialScheme(u.scheme)) {
    out += '/';
  } else {
    AppendEncoded(out, u.path, "\"<>`{}");
  }
  if (u.has_query) {
    out += '?';
    AppendEncoded(out, u.query, "\"<>");
  }
  if (u.has_fragment) {
    out += '#';
    AppendEncoded(out, u.fragment, "\"<>`");
  }
  return out;
}

// `reference` resolved against `base`. A relative reference is returned as
// written when `base` is no absolute address.
std::string ResolveUrl(std::string_view base, std::string_view reference) {
  const std::string_view written = reference;
  // Browsers strip surrounding blanks and controls and drop tabs and line
  // breaks inside.
  while (!reference.empty() && static_cast<unsigned char>(reference.front()) <= 0x20) {
    reference.remove_prefix(1);
  }
  while (!reference.empty() && static_cast<unsigned char>(reference.back()) <= 0x20) {
    reference.remove_suffix(1);
  }
  std::string cleaned;
  for (const char c : reference) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }

  UrlParts b = SplitUrl(base);
  UrlParts r = SplitUrl(cleaned);
  const bool base_usable = !b.scheme.empty();
  const std::string scheme = r.scheme.empty() ? b.scheme : r.scheme;
  if (!r.scheme.empty() || base_usable) {
    if (IsSpecialScheme(scheme)) {
      // Backslashes separate segments as slashes do (before query and fragment).
      const std::size_t end = std::min(cleaned.find_first_of("?#"), cleaned.size());
      std::replace(cleaned.begin(), cleaned.begin() + end, '\\', '/');
      r = SplitUrl(cleaned);
      // "http:x" against an http page is relative.
      if (base_usable && r.scheme == b.scheme && !r.has_authority) r.scheme.clear();
    }
  }
  if (r.scheme.empty() && !base_usable) return std::string(written);

  UrlParts t;
  if (!r.scheme.empty()) {
    t = std::move(r);
    t.path = RemoveDotSegments(t.path);
  } else {
    if (r.has_authority) {
      t.has_authority = true;
      t.authority = std::move(r.authority);
      t.path = RemoveDotSegments(r.path);
      t.has_query = r.has_query;
      t.query = std::move(r.query);
    } else {
      if (r.path.empty()) {
        t.path = b.path;
        t.has_query = r.has_query || b.has_query;
        t.query = r.has_query ? r.query : b.query;
      } else {
        if (r.path.front() == '/') {
          t.path = RemoveDotSegments(r.path);
        } else if (b.has_authority && b.path.empty()) {
          t.path = RemoveDotSegments("/" + r.path);
        } else {
          const std::size_t slash = b.path.rfind('/');
          const std::string merged =
              (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
          t.path = RemoveDotSegments(merged);
        }
        t.has_query = r.has_query;
        t.query = std::move(r.query);
      }
      t.has_authority = b.has_authority;
      t.authority = b.authority;
    }
    t.scheme = b.scheme;
    t.has_fragment = r.has_fragment;
    t.fragment = std::move(r.fragment);
  }
  return JoinUrl(t);
}

// ---------------------------------------------------------------------------
// Text as rendered (innerText)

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
    while (out_.size() > start && (out_.back() == ' ' || out_.back() == '\r' ||
                                   out_.back() == '\n' || out_.back() == '\t')) {
      out_.pop_back();
    }
    need_line_start_ = false;
    pending_space_ = false;
    suppress_breaks_ = false;
  }

  std::string Finish() {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t end = out_.size();
    while (end > 0 && blank(out_[end - 1])) --end;
    std::size_t begin = 0;
    while (begin < end && blank(out_[begin])) ++begin;
    out_.resize(end);
    out_.erase(0, begin);
    return std::move(out_);
  }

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
  bool pending_space_ = false;
  bool need_line_start_ = false;
  bool suppress_breaks_ = false;
};

// ---------------------------------------------------------------------------
// Serialisation (innerHTML)

void AppendEscaped(std::string& out, std::string_view s, bool attribute) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '&') {
      out += "&amp;";
    } else if (IsNoBreakSpaceAt(s, i)) {
      out += "&nbsp;";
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

// ---------------------------------------------------------------------------
// Building

class HtmlDocument::Builder {
 public:
  explicit Builder(HtmlDocument& document) : document_(document) {}

  // Copies the tree under gumbo's html element, in document order.
  void Copy(const GumboNode* root) {
    struct Pending {
      const GumboNode* source;
      HtmlElement* parent;
      std::size_t slot;  // the parent's node that points to this element
    };
    std::vector<Pending> stack{{root, nullptr, 0}};
    while (!stack.empty()) {
      const Pending item = stack.back();
      stack.pop_back();
      HtmlElement* element = document_.NewElement();
      element->document_ = &document_;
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
      for (unsigned i = source.children.length; i-- > 0;) {
        const auto* child = static_cast<const GumboNode*>(source.children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
          stack.push_back({child, element, element->first_node_ + i});
        }
      }
    }
  }

 private:
  static std::string TagName(const GumboElement& source) {
    if (source.tag != GUMBO_TAG_UNKNOWN) return ToUpperAscii(gumbo_normalized_tagname(source.tag));
    GumboStringPiece name = source.original_tag;
    gumbo_tag_from_original_text(&name);
    return ToUpperAscii(std::string_view(name.data == nullptr ? "" : name.data, name.length));
  }

  static void CopyAttributes(const GumboElement& source, HtmlElement& element) {
    element.attributes_.reserve(source.attributes.length);
    for (unsigned i = 0; i < source.attributes.length; ++i) {
      const auto* attribute = static_cast<const GumboAttribute*>(source.attributes.data[i]);
      std::string name;
      switch (attribute->attr_namespace) {
        case GUMBO_ATTR_NAMESPACE_XLINK: name = "xlink:"; break;
        case GUMBO_ATTR_NAMESPACE_XML: name = "xml:"; break;
        case GUMBO_ATTR_NAMESPACE_XMLNS:
          if (std::strcmp(attribute->name, "xmlns") != 0) name = "xmlns:";
          break;
        default: break;
      }
      name += attribute->name;
      element.attributes_.emplace_back(std::move(name), attribute->value);
    }
  }

  void AddText(HtmlElement::Node& node, const char* text) {
    node.text_begin = document_.text_.size();
    node.text_size = std::strlen(text);
    document_.text_.append(text, node.text_size);
  }

  HtmlDocument& document_;
};

HtmlElement* HtmlDocument::NewElement() {
  if (last_block_used_ == last_block_size_) {
    last_block_size_ = element_blocks_.empty() ? 64 : std::min<std::size_t>(last_block_size_ * 2, 4096);
    element_blocks_.push_back(std::make_unique<HtmlElement[]>(last_block_size_));
    last_block_used_ = 0;
  }
  return &element_blocks_.back()[last_block_used_++];
}

std::shared_ptr<const HtmlDocument> HtmlDocument::Parse(std::string_view html, std::string url) {
  auto document = std::make_shared<HtmlDocument>();
  document->url_ = std::move(url);
  if (html.size() > kMaxInput) html = html.substr(0, kMaxInput);

  // The page as it is, within the guard's limits; when gumbo exceeds its
  // memory or time, the page without formatting tags and raw text elements;
  // then its text alone; should even that fail, an empty page.
  const auto parse = [&document](std::string_view text, bool limited) {
    const std::chrono::milliseconds time =
        kTimeBase + std::chrono::milliseconds(static_cast<std::int64_t>(text.size() >> 10) *
                                              kTimePerMiB.count() / 1024);
    GumboArena arena(limited ? kBudgetBase + kBudgetPerByte * text.size()
                             : std::numeric_limits<std::size_t>::max(),
                     limited ? std::chrono::steady_clock::now() + time
                             : std::chrono::steady_clock::time_point::max());
    const GumboOptions options = arena.Options();
    const GumboOutput* output = ParseWithinBudget(&arena, &options, text);
    if (output != nullptr) Builder(*document).Copy(output->root);
    return output != nullptr;
  };
  CatchGumboAborts();
  bool built = false;
  for (const GuardMode mode : {GuardMode::kFull, GuardMode::kPlain, GuardMode::kText}) {
    const MarkupGuard guard(html, mode);
    built = parse(guard.text(), true);
    if (built) break;
  }
  if (!built) parse("", false);

  document->base_url_ = document->url_;
  for (const HtmlElement* base : document->GetElementsByTagName("BASE")) {
    if (auto href = base->Attribute("href")) {
      const std::string resolved = ResolveUrl(document->url_, *href);
      if (!SplitUrl(resolved).scheme.empty()) document->base_url_ = resolved;
      break;
    }
  }
  return document;
}

// ---------------------------------------------------------------------------
// Reading

std::optional<std::string> HtmlElement::Attribute(std::string_view name) const {
  for (const auto& [key, value] : attributes_) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return std::nullopt;
}

std::string HtmlElement::InnerText() const {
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
    bool seen_cell;          // for a row: a cell has been seen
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
  std::vector<Frame> stack{{this, 0, 0, preformatted, false}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.element->node_count_) {
      const HtmlElement* element = frame.element;
      const std::size_t cell_start = frame.cell_start;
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
    stack.push_back({child, 0, cell_start, child_preformatted, false});
  }
  return collector.Finish();
}

std::string HtmlElement::InnerHtml() const {
  const std::vector<Node>& nodes = document_->nodes_;
  const std::string_view text = document_->text_;
  const auto name_of = [](const HtmlElement* element) {
    std::string name = element->tag_;
    for (char& c : name) c = ToLowerAscii(c);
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
  std::vector<Frame> stack{{this, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.element->node_count_) {
      if (stack.size() > 1) {
        out += "</";
        out += name_of(frame.element);
        out += '>';
      }
      stack.pop_back();
      continue;
    }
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
      if (!(child->traits_ & kVoid)) stack.push_back({child, 0});
    }
  }
  return out;
}

std::vector<const HtmlElement*> HtmlElement::Rows() const {
  std::vector<const HtmlElement*> rows;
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
  if (tag == "*") return all_;
  const std::string wanted = ToUpperAscii(tag);
  std::vector<const HtmlElement*> found;
  for (const HtmlElement* element : all_) {
    if (element->tag_ == wanted) found.push_back(element);
  }
  return found;
}

}  // namespace quovera::platform
