// Reference resolution on libcurl's URL API (RFC 3986), with what browsers
// add and curl leaves out: blanks trimmed, backslashes as slashes and
// "http:x" as relative for http-like schemes, fragment-only and empty
// references kept on the page's own address, host names in lower case,
// blanks, controls and non-ASCII bytes encoded with upper-case hex digits.
#include "platform/html_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "platform/html_chars.h"

namespace quovera::platform::html_detail {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

bool IsValidScheme(std::string_view s) {
  if (s.empty() || !IsAsciiAlpha(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

bool IsSpecialScheme(std::string_view scheme) {
  return EqualsIgnoringAsciiCase(scheme, "http") || EqualsIgnoringAsciiCase(scheme, "https") ||
         EqualsIgnoringAsciiCase(scheme, "ftp") || EqualsIgnoringAsciiCase(scheme, "file") ||
         EqualsIgnoringAsciiCase(scheme, "ws") || EqualsIgnoringAsciiCase(scheme, "wss");
}

// The scheme the address starts with, or empty text.
std::string_view SchemeOf(std::string_view url) {
  const std::size_t colon = url.find_first_of(":/?#");
  if (colon == std::string_view::npos || url[colon] != ':') return {};
  const std::string_view scheme = url.substr(0, colon);
  return IsValidScheme(scheme) ? scheme : std::string_view();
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

// The reference with path, query and fragment encoded as browsers do (the
// scheme and authority stay as written), so that curl gets plain ASCII.
std::string Encoded(std::string_view reference) {
  std::string out;
  std::size_t at = SchemeOf(reference).size();
  if (at > 0) ++at;  // the colon
  if (reference.substr(at).starts_with("//")) {
    at = std::min(reference.find_first_of("/?#", at + 2), reference.size());
  }
  out.append(reference.substr(0, at));
  reference.remove_prefix(at);
  const std::size_t hash = std::min(reference.find('#'), reference.size());
  const std::size_t question = std::min(reference.find('?'), hash);
  AppendEncoded(out, reference.substr(0, question), "\"<>`{}");
  AppendEncoded(out, reference.substr(question, hash - question), "\"<>");
  AppendEncoded(out, reference.substr(hash), "\"<>`");
  return out;
}

// The whole address of `url`, its host in lower case; empty text when curl
// has none.
std::string Get(CURLU* url) {
  char* host = nullptr;
  if (curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
    const std::string lower = AsciiLower(host);
    curl_free(host);
    curl_url_set(url, CURLUPART_HOST, lower.c_str(), 0);
  }
  char* text = nullptr;
  if (curl_url_get(url, CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string result(text);
  curl_free(text);
  return result;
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

  const UrlHandle url(curl_url());
  if (url == nullptr) return std::string(written);
  const bool base_usable =
      !SchemeOf(base).empty() &&
      curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), kParseFlags) == CURLUE_OK;
  const std::string_view own_scheme = SchemeOf(cleaned);
  const std::string_view scheme = own_scheme.empty() && base_usable ? SchemeOf(base) : own_scheme;
  if (scheme.empty()) return std::string(written);

  if (IsSpecialScheme(scheme)) {
    // Backslashes separate segments as slashes do (before query and fragment).
    const std::size_t end = std::min(cleaned.find_first_of("?#"), cleaned.size());
    std::replace(cleaned.begin(), cleaned.begin() + static_cast<std::ptrdiff_t>(end), '\\', '/');
    // "http:x" against an http page is relative.
    if (base_usable && !own_scheme.empty() && EqualsIgnoringAsciiCase(own_scheme, SchemeOf(base)) &&
        !std::string_view(cleaned).substr(own_scheme.size() + 1).starts_with("//")) {
      cleaned.erase(0, own_scheme.size() + 1);
    }
  }

  const std::string encoded = Encoded(cleaned);
  if (base_usable && (encoded.empty() || encoded.front() == '#')) {
    // Only the fragment changes; curl would resolve these against the
    // base's directory.
    const char* fragment = encoded.empty() ? nullptr : encoded.c_str() + 1;
    curl_url_set(url.get(), CURLUPART_FRAGMENT, fragment, 0);
  } else if (curl_url_set(url.get(), CURLUPART_URL, encoded.c_str(), kParseFlags) != CURLUE_OK) {
    // Addresses curl cannot take apart (those without "//" after a
    // scheme, as "data:" or "mailto:" ones) stay as written.
    return own_scheme.empty() ? std::string(written) : cleaned;
  }
  std::string resolved = Get(url.get());
  return resolved.empty() ? std::string(written) : resolved;
}

bool IsAbsoluteUrl(std::string_view url) { return !SchemeOf(url).empty(); }

}  // namespace quovera::platform::html_detail
