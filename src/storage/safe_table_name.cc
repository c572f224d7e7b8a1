#include "storage/safe_table_name.h"

#include <utility>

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
