#include "storage/safe_table_name.h"

#include <utility>

#include "platform/text.h"

namespace quovera::storage {
namespace {

// In the order they are applied; every occurrence is replaced.
constexpr std::pair<std::string_view, std::string_view> kReplacements[] = {
    {" ", "_"},        {"-", "_"},        {"+", "_"},        {"=", "_"},        {"/", "_"},
    {"\\", "_"},       {"<", "_"},        {">", "_"},        {"?", "_"},        {",", "_"},
    {".", "_"},        {"\"", "_"},       {"'", "_"},        {":", "_"},        {";", "_"},
    {"~", "_"},        {"%", "_"},        {"\xC2\xA8", "_"}, {"[", "_"},        {"]", "_"},
    {"&", "_"},        {"#", "_"},        {"(", "_"},        {"\xC2\xA7", "_"}, {"!", "_"},
    {")", "_"},        {"^", "_"},        {"\xC3\xA9", "e"}, {"\xC3\xA8", "e"}, {"\xC3\xA7", "c"},
    {"\xC3\xA0", "a"}, {"\xC3\xB9", "u"},
};

}  // namespace

std::string SafeTableName(std::string_view name) {
  std::string safe(name);
  for (const auto& [from, to] : kReplacements) {
    for (std::size_t at = safe.find(from); at != std::string::npos;
         at = safe.find(from, at + to.size())) {
      safe.replace(at, from.size(), to);
    }
  }
  // SQLite refuses to create a table whose name begins with "sqlite_" (any
  // case), so such a name could never have history; the host reads the
  // history table of the same name under the same "_" (HistoryTableName).
  if (platform::EqualsIgnoringAsciiCase(std::string_view(safe).substr(0, 7), "sqlite_")) {
    safe.insert(0, "_");
  }
  return safe;
}

std::string HistoryTableOf(std::string_view symbol_or_name) {
  std::string without_ampersand;
  for (char c : symbol_or_name) {
    if (c != '&') without_ampersand += c;
  }
  return SafeTableName(without_ampersand) + "_endofday";
}

}  // namespace quovera::storage
