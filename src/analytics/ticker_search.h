// Finding a ticker of the document by one of its properties.
#pragma once

#include <string>
#include <string_view>

#include "host/api/host_api.h"

namespace quovera::analytics {

// The `result_property` of the first ticker, searching from `top` depth
// first (a folder's tickers before its sub-folders), whose
// `match_property` equals `value` without regard to case; empty text when
// none does.
std::string FindTickerProperty(const host::FolderPtr& top, std::string_view match_property,
                               std::string_view value, std::string_view result_property);

}  // namespace quovera::analytics
