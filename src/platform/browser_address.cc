/*
 * Decides which addresses a browser may load: the scheme is read up to the first colon, then
 * libcurl's URL parser must accept the whole address, and non-file addresses need a non-empty
 * host.
 */
#include "platform/browser_address.h"

#include <curl/curl.h>

#include "platform/text.h"

namespace quovera::platform {
namespace {

// The scheme in lower case, empty when the address has none.
std::string SchemeOf(std::string_view url) {
  const std::size_t colon = url.find(':');
  // A leading colon counts as no scheme, so ":x" is unsupported.
  if (colon == std::string_view::npos || colon == 0) return {};
  return AsciiLower(url.substr(0, colon));
}

}  // namespace

bool IsPageScheme(std::string_view url) {
  const std::string scheme = SchemeOf(url);
  return scheme == "http" || scheme == "https" || scheme == "file";
}

AddressKind ClassifyAddress(const std::string& url) {
  if (!IsPageScheme(url)) return AddressKind::kUnsupported;
  const bool is_file = SchemeOf(url) == "file";

  CURLU* parsed = curl_url();
  if (parsed == nullptr) return AddressKind::kMalformed;
  const CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  bool ok = rc == CURLUE_OK;
  // File addresses carry no host, so only http and https are checked for one.
  if (ok && !is_file) {
    char* host = nullptr;
    ok = curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr &&
         host[0] != '\0';
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  return ok ? AddressKind::kSupported : AddressKind::kMalformed;
}

}  // namespace quovera::platform
