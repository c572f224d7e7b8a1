#include "platform/text_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/text.h"

namespace quovera::platform {
namespace {

constexpr std::string_view kUtf8 = "UTF-8";
constexpr std::string_view kUtf16Le = "UTF-16LE";
constexpr std::string_view kUtf16Be = "UTF-16BE";
constexpr std::string_view kWindows1252 = "windows-1252";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::size_t kPrescanBytes = 1024;

bool IsAsciiSpace(char c) { return IsOneOf(c, kHtmlWhitespace); }

bool StartsWithIgnoreCase(std::string_view s, std::size_t pos, std::string_view prefix) {
  return s.size() >= pos + prefix.size() &&
         EqualsIgnoringAsciiCase(s.substr(pos, prefix.size()), prefix);
}

// A label without the white space and quotes around it.
std::string_view TrimLabel(std::string_view s) { return Trim(s, " \t\n\f\r\"'"); }

// Labels as browsers know them, to the iconv name of the encoding they
// decode with. Latin-1 and ASCII pages are read as windows-1252, like
// every browser does; so are ISO-8859-9 as windows-1254 and TIS-620 as
// windows-874.
struct Label {
  std::string_view label;
  std::string_view name;
};
constexpr Label kLabels[] = {
    {"utf-8", kUtf8},
    {"utf8", kUtf8},
    {"unicode-1-1-utf-8", kUtf8},
    {"unicode11utf8", kUtf8},
    {"unicode20utf8", kUtf8},
    {"x-unicode20utf8", kUtf8},
    {"utf-16", kUtf16Le},
    {"utf-16le", kUtf16Le},
    {"unicode", kUtf16Le},
    {"unicodefeff", kUtf16Le},
    {"ucs-2", kUtf16Le},
    {"csunicode", kUtf16Le},
    {"iso-10646-ucs-2", kUtf16Le},
    {"utf-16be", kUtf16Be},
    {"unicodefffe", kUtf16Be},
    {"windows-1252", kWindows1252},
    {"cp1252", kWindows1252},
    {"x-cp1252", kWindows1252},
    {"iso-8859-1", kWindows1252},
    {"iso8859-1", kWindows1252},
    {"iso88591", kWindows1252},
    {"iso_8859-1", kWindows1252},
    {"iso_8859-1:1987", kWindows1252},
    {"latin1", kWindows1252},
    {"l1", kWindows1252},
    {"cp819", kWindows1252},
    {"ibm819", kWindows1252},
    {"iso-ir-100", kWindows1252},
    {"csisolatin1", kWindows1252},
    {"ascii", kWindows1252},
    {"us-ascii", kWindows1252},
    {"ansi_x3.4-1968", kWindows1252},
    {"x-user-defined", kWindows1252},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"arabic", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-9", "CP1254"},
    {"iso8859-9", "CP1254"},
    {"latin5", "CP1254"},
    {"iso-8859-10", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-11", "CP874"},
    {"tis-620", "CP874"},
    {"windows-874", "CP874"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso_8859-15", "ISO-8859-15"},
    {"latin9", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"windows-1250", "CP1250"},
    {"cp1250", "CP1250"},
    {"x-cp1250", "CP1250"},
    {"windows-1251", "CP1251"},
    {"cp1251", "CP1251"},
    {"x-cp1251", "CP1251"},
    {"windows-1253", "CP1253"},
    {"cp1253", "CP1253"},
    {"windows-1254", "CP1254"},
    {"cp1254", "CP1254"},
    {"windows-1255", "CP1255"},
    {"cp1255", "CP1255"},
    {"windows-1256", "CP1256"},
    {"cp1256", "CP1256"},
    {"windows-1257", "CP1257"},
    {"cp1257", "CP1257"},
    {"windows-1258", "CP1258"},
    {"cp1258", "CP1258"},
    {"koi8-r", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"cskoi8r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
    {"koi8-ru", "KOI8-U"},
    {"ibm866", "IBM866"},
    {"cp866", "IBM866"},
    {"866", "IBM866"},
    {"macintosh", "MACINTOSH"},
    {"mac", "MACINTOSH"},
    {"x-mac-roman", "MACINTOSH"},
    {"x-mac-cyrillic", "MAC-CYRILLIC"},
    {"shift_jis", "CP932"},
    {"shift-jis", "CP932"},
    {"sjis", "CP932"},
    {"x-sjis", "CP932"},
    {"ms_kanji", "CP932"},
    {"ms932", "CP932"},
    {"windows-31j", "CP932"},
    {"csshiftjis", "CP932"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"euc-kr", "CP949"},
    {"ks_c_5601-1987", "CP949"},
    {"ks_c_5601-1989", "CP949"},
    {"ksc5601", "CP949"},
    {"windows-949", "CP949"},
    {"cseuckr", "CP949"},
    {"gbk", "GBK"},
    {"x-gbk", "GBK"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"cp936", "GBK"},
    {"gb18030", "GB18030"},
    {"big5", "BIG5-HKSCS"},
    {"big5-hkscs", "BIG5-HKSCS"},
    {"x-x-big5", "BIG5-HKSCS"},
    {"cn-big5", "BIG5-HKSCS"},
    {"csbig5", "BIG5-HKSCS"},
};

// U+0080..U+009F of windows-1252; the five bytes it leaves undefined read
// as the C1 control of the same value, as browsers read them.
constexpr std::array<std::uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendCodePoint(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Walks UTF-8 the way browsers decode it: each maximal part of an invalid
// sequence becomes one U+FFFD. Returns false at the first invalid byte when
// `out` is null (a validity check).
bool DecodeUtf8(std::string_view in, std::string* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  std::size_t run_start = 0;  // start of the valid bytes not copied yet
  auto flush = [&](std::size_t end) {
    if (out != nullptr && end > run_start) out->append(in.data() + run_start, end - run_start);
  };
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    int need = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lower = 0xA0;  // no overlong forms
      if (b == 0xED) upper = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;  // nothing past U+10FFFF
    }
    std::size_t j = i + 1;
    bool valid = need > 0;
    for (int k = 0; valid && k < need; ++k, ++j) {
      if (j >= n || s[j] < lower || s[j] > upper) valid = false;
      if (!valid) break;
      lower = 0x80;
      upper = 0xBF;
    }
    if (valid) {
      i = j;
      continue;
    }
    if (out == nullptr) return false;
    flush(i);
    out->append(kReplacement);
    // The byte that broke the sequence starts the next one.
    i = need > 0 ? j : i + 1;
    run_start = i;
  }
  flush(n);
  return true;
}

void DecodeWindows1252(std::string_view in, std::string& out) {
  out.reserve(in.size() + in.size() / 8);
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else if (b < 0xA0) {
      AppendCodePoint(kWindows1252High[b - 0x80], out);
    } else {
      AppendCodePoint(b, out);
    }
  }
}

// Any other encoding through iconv. A sequence it cannot convert becomes
// U+FFFD and decoding goes on after it.
void DecodeWithIconv(std::string_view in, std::string_view charset, std::string& out) {
  const std::string from(charset);
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Not expected for the names CharsetForLabel gives; keep the text
    // readable rather than drop it.
    DecodeWindows1252(in, out);
    return;
  }
  const std::size_t unit = (charset == kUtf16Le || charset == kUtf16Be) ? 2 : 1;
  char* src = const_cast<char*>(in.data());  // iconv's interface; it only reads
  std::size_t src_left = in.size();
  std::array<char, 16384> buffer;
  out.reserve(in.size() + in.size() / 2);
  // Every round consumes input or fills the buffer, so this ends.
  while (src_left > 0) {
    char* dst = buffer.data();
    std::size_t dst_left = buffer.size();
    const std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    const int error = errno;
    out.append(buffer.data(), buffer.size() - dst_left);
    if (rc != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    out.append(kReplacement);
    if (error != EILSEQ) break;  // an incomplete sequence at the end
    const std::size_t skip = std::min(unit, src_left);
    src += skip;
    src_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  }
  // Ends a stateful encoding's shift sequence.
  char* dst = buffer.data();
  std::size_t dst_left = buffer.size();
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  out.append(buffer.data(), buffer.size() - dst_left);
  iconv_close(cd);
}

// The value of the `charset=` parameter in a Content-Type value or in the
// content attribute of a meta element; empty when there is none.
std::string_view CharsetParameter(std::string_view value) {
  std::size_t pos = 0;
  while (true) {
    std::size_t found = std::string_view::npos;
    for (std::size_t i = pos; i + 7 <= value.size(); ++i) {
      if (StartsWithIgnoreCase(value, i, "charset")) {
        found = i;
        break;
      }
    }
    if (found == std::string_view::npos) return {};
    std::size_t i = found + 7;
    while (i < value.size() && IsAsciiSpace(value[i])) ++i;
    if (i >= value.size() || value[i] != '=') {
      pos = found + 7;
      continue;
    }
    ++i;
    while (i < value.size() && IsAsciiSpace(value[i])) ++i;
    if (i >= value.size()) return {};
    if (value[i] == '"' || value[i] == '\'') {
      const char quote = value[i];
      const std::size_t end = value.find(quote, i + 1);
      if (end == std::string_view::npos) return {};
      return value.substr(i + 1, end - i - 1);
    }
    std::size_t end = i;
    while (end < value.size() && !IsAsciiSpace(value[end]) && value[end] != ';') ++end;
    return value.substr(i, end - i);
  }
}

// The charset parameter of an HTTP Content-Type header: parameters are
// the `;`-separated parts after the media type.
std::string_view HeaderCharset(std::string_view header) {
  std::size_t pos = header.find(';');
  while (pos != std::string_view::npos) {
    std::size_t start = pos + 1;
    std::size_t end = start;
    char quote = 0;
    while (end < header.size() && (quote != 0 || header[end] != ';')) {
      if (quote != 0 && header[end] == quote) {
        quote = 0;
      } else if (quote == 0 && header[end] == '"') {
        quote = '"';
      }
      ++end;
    }
    std::string_view param = header.substr(start, end - start);
    while (!param.empty() && IsAsciiSpace(param.front())) param.remove_prefix(1);
    const std::size_t eq = param.find('=');
    if (eq != std::string_view::npos) {
      std::string_view name = param.substr(0, eq);
      while (!name.empty() && IsAsciiSpace(name.back())) name.remove_suffix(1);
      if (EqualsIgnoringAsciiCase(name, "charset")) return TrimLabel(param.substr(eq + 1));
    }
    pos = end < header.size() ? end : std::string_view::npos;
  }
  return {};
}

struct Attribute {
  std::string name;
  std::string_view value;
};

// Reads one attribute of a tag at `*pos` in `head` the way the charset
// prescan of an HTML parser does; false at the end of the tag or of `head`.
bool NextAttribute(std::string_view head, std::size_t* pos, Attribute* attribute) {
  std::size_t i = *pos;
  while (i < head.size() && (IsAsciiSpace(head[i]) || head[i] == '/')) ++i;
  if (i >= head.size() || head[i] == '>') {
    *pos = i;
    return false;
  }
  const std::size_t name_start = i;
  ++i;  // the first character belongs to the name, even an `=`
  while (i < head.size() && !IsAsciiSpace(head[i]) && head[i] != '=' && head[i] != '/' &&
         head[i] != '>') {
    ++i;
  }
  attribute->name = AsciiLower(head.substr(name_start, i - name_start));
  attribute->value = {};
  std::size_t j = i;
  while (j < head.size() && IsAsciiSpace(head[j])) ++j;
  if (j >= head.size() || head[j] != '=') {
    *pos = i;
    return true;
  }
  ++j;
  while (j < head.size() && IsAsciiSpace(head[j])) ++j;
  if (j < head.size() && (head[j] == '"' || head[j] == '\'')) {
    const char quote = head[j];
    const std::size_t end = head.find(quote, j + 1);
    if (end == std::string_view::npos) {
      *pos = head.size();
      return false;
    }
    attribute->value = head.substr(j + 1, end - j - 1);
    *pos = end + 1;
    return true;
  }
  std::size_t end = j;
  while (end < head.size() && !IsAsciiSpace(head[end]) && head[end] != '>') ++end;
  attribute->value = head.substr(j, end - j);
  *pos = end;
  return true;
}

// The encoding a meta element in the first 1024 bytes declares; empty when
// none declares a known one.
std::string MetaCharset(std::string_view body) {
  const std::string_view head = body.substr(0, kPrescanBytes);
  std::size_t i = 0;
  while (i < head.size()) {
    if (head[i] != '<') {
      ++i;
      continue;
    }
    if (head.compare(i, 4, "<!--") == 0) {
      const std::size_t end = head.find("-->", i + 4);
      if (end == std::string_view::npos) return {};
      i = end + 3;
      continue;
    }
    const bool is_meta = StartsWithIgnoreCase(head, i, "<meta") && i + 5 < head.size() &&
                         (IsAsciiSpace(head[i + 5]) || head[i + 5] == '/');
    if (is_meta) {
      std::size_t pos = i + 5;
      Attribute attribute;
      std::string_view charset;
      std::string_view content;
      bool has_charset = false;
      bool has_content = false;
      bool content_type = false;
      while (NextAttribute(head, &pos, &attribute)) {
        // The first of attributes given twice counts.
        if (attribute.name == "charset" && !has_charset) {
          charset = attribute.value;
          has_charset = true;
        } else if (attribute.name == "content" && !has_content) {
          content = attribute.value;
          has_content = true;
        } else if (attribute.name == "http-equiv") {
          content_type =
              content_type || EqualsIgnoringAsciiCase(TrimLabel(attribute.value), "content-type");
        }
      }
      std::string_view label;
      if (has_charset) {
        label = charset;
      } else if (content_type && has_content) {
        label = CharsetParameter(content);
      }
      std::string name = label.empty() ? std::string() : CharsetForLabel(label);
      // The element was read as ASCII, so the page cannot be UTF-16.
      if (name == kUtf16Le || name == kUtf16Be) name = std::string(kUtf8);
      if (!name.empty()) return name;
      i = pos + 1;
      continue;
    }
    const bool is_tag = i + 1 < head.size() && ((head[i + 1] >= 'a' && head[i + 1] <= 'z') ||
                                                (head[i + 1] >= 'A' && head[i + 1] <= 'Z') ||
                                                (head[i + 1] == '/' && i + 2 < head.size() &&
                                                 ((head[i + 2] >= 'a' && head[i + 2] <= 'z') ||
                                                  (head[i + 2] >= 'A' && head[i + 2] <= 'Z'))));
    if (is_tag) {
      // Skip the tag with its attributes, so that a `<meta` inside an
      // attribute value is not taken for an element.
      std::size_t pos = i + 1;
      while (pos < head.size() && !IsAsciiSpace(head[pos]) && head[pos] != '>') ++pos;
      Attribute attribute;
      while (NextAttribute(head, &pos, &attribute)) {
      }
      i = pos + 1;
      continue;
    }
    if (head.compare(i, 2, "<!") == 0 || head.compare(i, 2, "</") == 0 ||
        head.compare(i, 2, "<?") == 0) {
      const std::size_t end = head.find('>', i + 2);
      if (end == std::string_view::npos) return {};
      i = end + 1;
      continue;
    }
    ++i;
  }
  return {};
}

// The encoding a byte-order mark names, with the mark's length.
std::pair<std::string_view, std::size_t> ByteOrderMark(std::string_view body) {
  if (body.substr(0, 3) == "\xEF\xBB\xBF") return {kUtf8, 3};
  if (body.substr(0, 2) == "\xFF\xFE") return {kUtf16Le, 2};
  if (body.substr(0, 2) == "\xFE\xFF") return {kUtf16Be, 2};
  return {{}, 0};
}

}  // namespace

std::string CharsetForLabel(std::string_view label) {
  const std::string lower = AsciiLower(TrimLabel(label));
  if (lower.empty()) return {};
  for (const Label& entry : kLabels) {
    if (entry.label == lower) return std::string(entry.name);
  }
  return {};
}

std::string DetectCharset(std::string_view body, std::string_view content_type_header) {
  if (const auto [bom, length] = ByteOrderMark(body); length > 0) return std::string(bom);
  if (std::string name = CharsetForLabel(HeaderCharset(content_type_header)); !name.empty()) {
    return name;
  }
  if (std::string name = MetaCharset(body); !name.empty()) return name;
  if (DecodeUtf8(body, nullptr)) return std::string(kUtf8);
  return std::string(kWindows1252);
}

std::string ConvertToUtf8(std::string_view bytes, std::string_view charset) {
  std::string out;
  if (charset == kUtf8) {
    out.reserve(bytes.size());
    DecodeUtf8(bytes, &out);
  } else if (charset == kWindows1252) {
    DecodeWindows1252(bytes, out);
  } else {
    DecodeWithIconv(bytes, charset, out);
  }
  return out;
}

std::string DecodeToUtf8(std::string_view body, std::string_view content_type_header) {
  const auto [bom, length] = ByteOrderMark(body);
  if (length > 0) return ConvertToUtf8(body.substr(length), bom);
  return ConvertToUtf8(body, DetectCharset(body, content_type_header));
}

bool IsValidUtf8(std::string_view text) { return DecodeUtf8(text, nullptr); }

}  // namespace quovera::platform
