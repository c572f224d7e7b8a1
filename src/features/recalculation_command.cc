/*
 * Runs the history recalculation command for the portfolio of the current selection. It checks the
 * portfolio has content and loadable transactions, asks for confirmation, then opens the
 * RecalcPort form with busy set. CloseRecalculation runs on every exit.
 */
#include "features/recalculation_command.h"

#include "platform/scope_guard.h"
#include "ui/recalc_port.h"

namespace quovera::features {

void RunRecalculationCommand(kernel::PluginContext& context, analytics::Recalculation& state,
                             bool& busy) {
  auto& ui = context.ui();
  analytics::RecalculationTarget target =
      analytics::PortfolioOfSelection(*context.ActiveDocument());
  if (!target.folder) return;
  const std::string name = target.folder->Name();
  // An unnamed folder ends the command silently.
  if (name.empty()) return;
  // Whatever way the command ends, nothing of the recalculation stays open.
  auto close = platform::ScopeGuard([&state] { analytics::CloseRecalculation(state); });

  int ticker_value = target.ticker_value;
  // Empty means no selected ticker, no ticker value and no sub-folders.
  if (!target.ticker_selected && ticker_value == 0 && target.folder->Folders().empty()) {
    ui.ShowMessage("Your \"" + name + "\" Porfolio is empty !");
    return;
  }
  // If loading fails, the command can still go on with ticker_value 0 when a ticker is selected
  // and the folder has sub-folders.
  if (ticker_value > 0 && !analytics::LoadPortfolioTransactions(context, state)) {
    analytics::CloseRecalculation(state);
    if (target.ticker_selected && !target.folder->Folders().empty()) {
      ticker_value = 0;
    } else {
      ui.ShowMessage("Your \"" + name +
                     "\" Porfolio is empty or does not contain any transactions !");
      return;
    }
  }
  if (!ui.AskYesNo("Do you want to Recalculate the Historical Data for your \"" + name +
                   "\" Portfolio. Please confirm.")) {
    return;
  }
  // busy is set only after confirmation, and only for the form's run.
  platform::FlagScope busy_scope(busy, true);
  ui::RecalcPort form(context, state);
  form.PortfolioName = name;
  // The form receives the ticker value as text.
  form.StartDate_Tag = std::to_string(ticker_value);
  form.Form_Load();
  ui.ShowWindow(form, context.loop());
}

}  // namespace quovera::features
