#include "platform/html_precut.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/html_chars.h"

namespace quovera::platform::html_detail {
namespace {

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
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
      return true;
    default:
      return false;
  }
}

bool IsVoidTag(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMAGE:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

// The elements the parser keeps in its list of active formatting elements.
bool IsFormattingTag(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_I:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
      return true;
    default:
      return false;
  }
}

// Elements that put a marker into the list of active formatting elements.
bool IsMarkerTag(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_TEMPLATE:
      return true;
    default:
      return false;
  }
}

// Table parts: ignored outside tables.
bool IsTablePart(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      return true;
    default:
      return false;
  }
}

// Start tags that close an open p.
bool ClosesParagraph(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_HR:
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
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_RB:
    case GUMBO_TAG_RP:
    case GUMBO_TAG_RT:
    case GUMBO_TAG_RTC:
      return true;
    default:
      return false;
  }
}

// The parser's scope boundaries (the default scope).
bool IsScopeBoundary(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_MI:
    case GUMBO_TAG_MO:
    case GUMBO_TAG_MN:
    case GUMBO_TAG_MS:
    case GUMBO_TAG_MTEXT:
    case GUMBO_TAG_ANNOTATION_XML:
    case GUMBO_TAG_FOREIGNOBJECT:
    case GUMBO_TAG_DESC:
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
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_MENUITEM:
      return true;
    default:
      return false;
  }
}

// HTML start tags that end foreign (SVG, MathML) content.
bool BreaksOutOfForeign(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_I:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_META:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_RUBY:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_VAR:
    case GUMBO_TAG_FONT:
      return true;
    default:
      return false;
  }
}

bool IsIntegrationPoint(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_FOREIGNOBJECT:
    case GUMBO_TAG_DESC:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_MI:
    case GUMBO_TAG_MO:
    case GUMBO_TAG_MN:
    case GUMBO_TAG_MS:
    case GUMBO_TAG_MTEXT:
    case GUMBO_TAG_ANNOTATION_XML:
      return true;
    default:
      return false;
  }
}

// The HTML elements by which the parser picks its insertion mode anew
// after a table, cell or select closes.
bool NamesAnInsertionMode(std::uint32_t name) {
  switch (name) {
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_HTML:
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

class MarkupGuard {
 public:
  MarkupGuard(std::string_view html, GuardMode mode) : html_(html), mode_(mode) {
    open_count_.assign(kFirstOtherName, 0);
    dropped_open_.assign(kFirstOtherName, 0);
    no_end_tag_from_.assign(kFirstOtherName, kEnd);
    serial_state_.push_back(kNotListed);  // serial 0: no formatting element
    Scan();
  }

  // The page without the parts cut out: `html` itself when nothing is cut,
  // otherwise the parts kept, stored in `storage`.
  std::string_view TakeText(std::string& storage) const {
    if (cuts_.empty()) return html_;
    storage.clear();
    std::size_t at = 0;
    for (const auto& [begin, end] : cuts_) {
      storage.append(html_.substr(at, begin - at));
      at = end;
    }
    storage.append(html_.substr(at));
    return storage;
  }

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

  bool InForeign() const {
    return !stack_.empty() && stack_.back().foreign && !stack_.back().html_inside;
  }

  // An HTML select is open and no table or template lies above it.
  bool InSelect() const { return SelectIndex() != kNone; }

  // Where on the stack the select that InSelect() finds stands, or kNone.
  std::size_t SelectIndex() const {
    if (open_count_[GUMBO_TAG_SELECT] == 0) return kNone;
    for (std::size_t i = stack_.size(); i > 0; --i) {
      const Open& open = stack_[i - 1];
      if (open.name == GUMBO_TAG_SELECT && !open.foreign) return i - 1;
      if (open.name == GUMBO_TAG_TABLE || open.name == GUMBO_TAG_TEMPLATE) return kNone;
    }
    return kNone;
  }

  // A table is open below the stack entry `at` (the parser is then "in
  // select in table").
  bool TableBelow(std::size_t at) const {
    if (open_count_[GUMBO_TAG_TABLE] == 0) return false;
    for (std::size_t i = at; i > 0; --i) {
      if (stack_[i - 1].name == GUMBO_TAG_TABLE && !stack_[i - 1].foreign) return true;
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
      while (i < n && !IsHtmlSpace(html_[i]) && html_[i] != '/' && html_[i] != '>' &&
             html_[i] != '=') {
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
    for (char& c : key) c = AsciiLower(c);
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
      if (const std::size_t select = SelectIndex(); select != kNone) {
        // In a select the parser takes options, option groups, scripts
        // and templates; another select, input, keygen and textarea end
        // it, and so do table parts when the select is in a table. It
        // ignores the rest (tables, titles, SVG, MathML, ...).
        const bool ends_select =
            name == GUMBO_TAG_SELECT || name == GUMBO_TAG_INPUT || name == GUMBO_TAG_KEYGEN ||
            name == GUMBO_TAG_TEXTAREA ||
            ((IsTablePart(name) || name == GUMBO_TAG_TABLE) && TableBelow(select));
        if (ends_select) {
          PopTo(select);
          if (name == GUMBO_TAG_SELECT) return tag->end;
        } else if (name != GUMBO_TAG_OPTION && name != GUMBO_TAG_OPTGROUP &&
                   name != GUMBO_TAG_SCRIPT && name != GUMBO_TAG_TEMPLATE) {
          return tag->end;
        }
      }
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

    // gumbo 0.10.1 takes an SVG or MathML element named like select, a
    // table part, template, frameset or html for that HTML element when it
    // resets its insertion mode, and then fails its assertions (fuzzing
    // found "<table><math><select><mo><select><table>"). Such an element is
    // never rendered; it is cut out like one too deep, its content stays.
    const bool misleading =
        foreign && !is_void && !BreaksOutOfForeign(name) && NamesAnInsertionMode(name);

    // Too deep, misleading, or too many formatting elements: the tag goes,
    // with no effect.
    if (!is_void && (stack_.size() >= kMaxDepth || misleading ||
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
      case GUMBO_TAG_HTML:
      case GUMBO_TAG_HEAD:
      case GUMBO_TAG_BODY:
      case GUMBO_TAG_BR:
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
      case GUMBO_TAG_H1:
      case GUMBO_TAG_H2:
      case GUMBO_TAG_H3:
      case GUMBO_TAG_H4:
      case GUMBO_TAG_H5:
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
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TFOOT:
      case GUMBO_TAG_TR:
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
      case GUMBO_TAG_CAPTION:
      case GUMBO_TAG_COLGROUP:
        CloseInScope(
            name, [](std::uint32_t n) { return IsTableScopeBoundary(n) || n == GUMBO_TAG_TABLE; });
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
      if (after <= html_.size() &&
          EqualsIgnoringAsciiCase(html_.substr(at + 2, name.size()), name) &&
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
      case GUMBO_TAG_H1:
      case GUMBO_TAG_H2:
      case GUMBO_TAG_H3:
      case GUMBO_TAG_H4:
      case GUMBO_TAG_H5:
      case GUMBO_TAG_H6:
        if (!stack_.empty() && IsHeading(stack_.back().name)) PopTo(stack_.size() - 1);
        break;
      case GUMBO_TAG_LI:
        CloseNearest([](std::uint32_t n) { return n == GUMBO_TAG_LI; }, StopsListItem);
        break;
      case GUMBO_TAG_DD:
      case GUMBO_TAG_DT:
        CloseNearest([](std::uint32_t n) { return n == GUMBO_TAG_DD || n == GUMBO_TAG_DT; },
                     StopsListItem);
        break;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
        CloseNearest([](std::uint32_t n) { return n == GUMBO_TAG_TD || n == GUMBO_TAG_TH; },
                     [](std::uint32_t n) {
                       return n == GUMBO_TAG_TR || n == GUMBO_TAG_TABLE || n == GUMBO_TAG_TBODY ||
                              n == GUMBO_TAG_THEAD || n == GUMBO_TAG_TFOOT ||
                              IsTableScopeBoundary(n);
                     });
        break;
      case GUMBO_TAG_TR:
        CloseNearest([](std::uint32_t n) { return n == GUMBO_TAG_TR; },
                     [](std::uint32_t n) {
                       return n == GUMBO_TAG_TABLE || n == GUMBO_TAG_TBODY ||
                              n == GUMBO_TAG_THEAD || n == GUMBO_TAG_TFOOT ||
                              IsTableScopeBoundary(n);
                     });
        break;
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TFOOT:
      case GUMBO_TAG_CAPTION:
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
    while (i > 0 && active_[i - 1].serial != 0 && serial_state_[active_[i - 1].serial] == kClosed)
      --i;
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
      if (open.serial != 0 && serial_state_[open.serial] == kOpen)
        serial_state_[open.serial] = kClosed;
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
};

}  // namespace

std::string_view CutMarkup(std::string_view html, GuardMode mode, std::string& storage) {
  MarkupGuard guard(html, mode);
  return guard.TakeText(storage);
}

}  // namespace quovera::platform::html_detail
