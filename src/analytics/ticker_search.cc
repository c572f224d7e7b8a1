/*
 * Searches a folder tree depth first for the first ticker whose one property matches a text
 * without regard to case, and answers another of that ticker's properties as text.
 */
#include "analytics/ticker_search.h"

#include <cctype>
#include <vector>

#include "platform/text.h"

namespace quovera::analytics {
namespace {

// Empty, null and object values all read as empty text, so they match only an empty `value`.
std::string TextOf(const platform::Variant& v) {
  return v.IsEmpty() || v.IsNull() || v.IsObject() ? std::string() : v.ToText();
}

}  // namespace

std::string FindTickerProperty(const host::FolderPtr& top, std::string_view match_property,
                               std::string_view value, std::string_view result_property) {
  const std::string wanted = platform::AsciiUpper(std::string(value));
  // Depth first without recursion: folders wait on a stack, last child
  // pushed first so that they come out in order.
  std::vector<host::FolderPtr> pending{top};
  while (!pending.empty()) {
    host::FolderPtr folder = pending.back();
    pending.pop_back();
    if (!folder) continue;
    for (const host::TickerPtr& ticker : folder->Tickers()) {
      if (platform::AsciiUpper(TextOf(ticker->GetProperty(match_property))) == wanted) {
        const std::string result = TextOf(ticker->GetProperty(result_property));
        // A match whose result property is empty does not end the search; a later matching ticker
        // may still answer.
        if (!result.empty()) return result;
      }
    }
    const auto folders = folder->Folders();
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) pending.push_back(*it);
  }
  return {};
}

}  // namespace quovera::analytics
