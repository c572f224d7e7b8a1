// Small text helpers shared by the layers.
#pragma once

#include <string>
#include <string_view>

namespace quovera::platform {

// The text with ASCII letters in upper case; other bytes (UTF-8 letters
// included) stay as they are.
std::string AsciiUpper(std::string_view text);

// The text without leading and trailing blanks (spaces only, as the
// system trims user entries).
std::string TrimBlanks(std::string_view text);

}  // namespace quovera::platform
