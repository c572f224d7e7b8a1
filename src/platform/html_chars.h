// Character helpers of the page model: ASCII letters and digits, HTML white
// space; ASCII case is the text kernel's (platform/text.h).
// Private to the page model (html_*.cc).
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/text.h"

namespace quovera::platform::html_detail {

inline bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

inline bool IsHtmlSpace(char c) { return IsOneOf(c, kHtmlWhitespace); }

// A no-break space (U+00A0 in UTF-8) starts at s[i].
inline bool IsNoBreakSpaceAt(std::string_view s, std::size_t i) {
  return s[i] == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0';
}

}  // namespace quovera::platform::html_detail
