/*
 * Runs one "Create Portfolio" command: it creates a derived portfolio under the active document's
 * top folder, then refreshes ticker figures and folder figures.
 */
#include "features/create_portfolio.h"

#include <string>

#include "analytics/derived_portfolio.h"
#include "platform/scope_guard.h"

namespace quovera::features {

host::FolderPtr CreatePortfolioCommand(const kernel::PluginContext& context,
                                       analytics::RefreshState& state, bool& busy,
                                       std::string_view kind) {
  // Both busy and the cursor are given back by scope objects, even when creation or a refresh
  // throws.
  platform::FlagScope busy_scope(busy, true);
  const platform::Cursor saved_cursor = context.ui().SetCursor(platform::Cursor::kWait);
  platform::ScopeGuard restore_cursor([&] { context.ui().SetCursor(saved_cursor); });

  const std::string currency =
      context.ActiveDocument()->TopFolder()->GetProperty("Currency").ToText();
  host::FolderPtr created = analytics::CreateDerivedPortfolio(context, kind, currency);
  // "By Currency" passes an empty currency; every other kind passes the document's currency.
  analytics::RefreshPortfolios(context, state, analytics::RefreshMode::kTickerFigures,
                               kind == analytics::kByCurrency ? std::string() : currency);
  analytics::RefreshPortfolios(context, state, analytics::RefreshMode::kFolderFigures, "");
  return created;
}

}  // namespace quovera::features
