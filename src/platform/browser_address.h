// Which addresses the browsers load: the one rule the libcurl and the
// Chromium browser share. Internal to the platform layer.
#pragma once

#include <string>
#include <string_view>

namespace quovera::platform {

enum class AddressKind { kSupported, kMalformed, kUnsupported };

// http, https and file addresses are ours; anything else (no scheme,
// about:, javascript:, ftp:, ...) is not an address a browser loads. A
// supported scheme with an address that does not parse (or an http
// address without a host) is malformed.
AddressKind ClassifyAddress(const std::string& url);

// Whether a page may be reached at `url` by a redirect or by a page's own
// script: http, https or file, in any case.
bool IsPageScheme(std::string_view url);

}  // namespace quovera::platform
