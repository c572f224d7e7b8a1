// RFC 3986 reference resolution, with what browsers add for http-like
// schemes: backslashes as slashes, a root path, encoded blanks.
#include "platform/html_url.h"

#include <algorithm>

#include "platform/html_chars.h"

namespace quovera::platform::html_detail {
namespace {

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

}  // namespace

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

bool IsAbsoluteUrl(std::string_view url) { return !SplitUrl(url).scheme.empty(); }

}  // namespace quovera::platform::html_detail
