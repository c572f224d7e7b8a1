// Addresses on a page: resolving a relative address against the page's
// address as a browser does. Private to the page model.
#pragma once

#include <string>
#include <string_view>

namespace quovera::platform::html_detail {

// `reference` (an attribute value as written) resolved against `base`, the
// way browsers resolve an image's src: surrounding blanks and controls go,
// tabs and line breaks inside go, and for http-like schemes backslashes
// separate segments as slashes do, "http:x" against an http page is
// relative, the path is at least "/", and blanks, controls and non-ASCII
// bytes are percent-encoded. A relative reference is returned as written
// when `base` is no absolute address.
std::string ResolveUrl(std::string_view base, std::string_view reference);

// The address starts with a scheme ("https:", "data:").
bool IsAbsoluteUrl(std::string_view url);

}  // namespace quovera::platform::html_detail
