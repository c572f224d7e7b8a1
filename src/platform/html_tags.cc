/*
 * Maps a gumbo tag and its namespace to a bit set of traits for the page model. The first switch
 * sets kHidden whatever the namespace. SVG elements then return with kSvg added. Any namespace
 * other than SVG and HTML, such as MathML, returns with kHidden at most. Only HTML elements go on
 * to the second switch, which adds block, preformatted, raw text, table part, line break and void
 * bits. For example, an HTML script gives kHidden | kRawText, while a script in the SVG namespace
 * gives kHidden | kSvg.
 */
#include "platform/html_tags.h"

namespace quovera::platform::html_detail {

std::uint32_t TraitsOf(GumboTag tag, GumboNamespaceEnum name_space) {
  std::uint32_t traits = 0;
  switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_RP:
      traits |= kHidden;
      break;
    default:
      break;
  }
  // Foreign elements stop here, so an SVG element named like an HTML block or void tag never gets
  // kBlock or kVoid.
  if (name_space == GUMBO_NAMESPACE_SVG) return traits | kSvg;
  if (name_space != GUMBO_NAMESPACE_HTML) return traits;
  switch (tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_P:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_MULTICOL:
      traits |= kBlock;
      break;
    // Pre and listing are blocks that also carry kPreformatted; xmp and plaintext add kRawText as
    // well, so the serialiser writes their text without escaping it.
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
      traits |= kBlock | kPreformatted;
      break;
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
      traits |= kBlock | kPreformatted | kRawText;
      break;
    // Textarea is preformatted but gets no kBlock bit.
    case GUMBO_TAG_TEXTAREA:
      traits |= kPreformatted;
      break;
    // Each table part gets kBlock plus its own bit, except cells below, which get kCell alone.
    case GUMBO_TAG_TABLE:
      traits |= kBlock | kTable;
      break;
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
      traits |= kBlock | kTableSection;
      break;
    case GUMBO_TAG_TR:
      traits |= kBlock | kRow;
      break;
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      traits |= kCell;
      break;
    // Br is both a line break and void, so the serialiser writes it with no end tag.
    case GUMBO_TAG_BR:
      traits |= kLineBreak | kVoid;
      break;
    case GUMBO_TAG_HR:
      traits |= kBlock | kVoid;
      break;
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_IMAGE:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
      traits |= kVoid;
      break;
    // These tags already hold kHidden from the first switch, so an HTML script ends up as kHidden
    // | kRawText; template, head and title stay hidden but their text is still escaped.
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
      traits |= kRawText;
      break;
    default:
      break;
  }
  return traits;
}

}  // namespace quovera::platform::html_detail
