/*
 * Reads the exchange-rate file into memory whole and cuts it into numbered lines of tab-separated,
 * trimmed fields. SplitForexLines returns views into the text it is given, so the string from
 * ReadForexFile must outlive every line made from it.
 */
#include "platform/forex_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/text.h"

namespace quovera::platform {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::optional<std::string> ReadForexFile(const std::string& path) {
  std::error_code ec;
  // The error_code overload does not throw, so a path that is missing or cannot be examined reads
  // as no regular file.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::vector<ForexLine> SplitForexLines(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<ForexLine> lines;
  int number = 0;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    ForexLine line;
    line.number = ++number;
    line.text = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (line.text.ends_with('\r')) line.text.remove_suffix(1);
    // There is always at least one field: "x\t" gives "x" and an empty field.
    for (std::string_view rest = line.text;;) {
      const std::size_t tab = rest.find('\t');
      line.fields.push_back(Trim(rest.substr(0, tab), kWhitespace));
      if (tab == std::string_view::npos) break;
      rest.remove_prefix(tab + 1);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace quovera::platform
