// "Create Portfolio": a derived portfolio of one kind, then the ticker and
// folder figures refreshed so that its folders show their totals.
#pragma once

#include <string_view>

#include "analytics/refresh.h"
#include "host/api/host_api.h"
#include "kernel/plugin_context.h"

namespace quovera::features {

// The command of the menu items "By Year", "By Currency", "By Exchange",
// "By Type" and "By Asset Class", `kind` being the item's text. Sets `busy`
// and the wait cursor for its run and gives both back on every way out;
// creates the derived portfolio in the top folder of the active document
// (analytics::CreateDerivedPortfolio, whose messages say what went wrong),
// then refreshes the ticker figures, with the document's currency as the
// cost currency except for "By Currency", and the folder figures, whether
// or not a portfolio was created. Returns the new portfolio, or nullptr.
host::FolderPtr CreatePortfolioCommand(const kernel::PluginContext& context,
                                       analytics::RefreshState& state, bool& busy,
                                       std::string_view kind);

}  // namespace quovera::features
