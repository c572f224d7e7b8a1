/*
 * Converts between BrowserEngine values and their lower-case names; parsing ignores letter case.
 */
#include "platform/browser.h"

#include "platform/text.h"

namespace quovera::platform {

std::string_view EngineName(BrowserEngine engine) {
  return engine == BrowserEngine::kChromium ? "chromium" : "curl";
}

std::optional<BrowserEngine> ParseEngineName(std::string_view name) {
  // Lowered once, so "CURL" or "Chromium" match too.
  const std::string lower = AsciiLower(name);
  if (lower == "curl") return BrowserEngine::kCurl;
  if (lower == "chromium") return BrowserEngine::kChromium;
  return std::nullopt;
}

}  // namespace quovera::platform
