// "Portfolio Re-Calculation": decides which portfolio and which mode,
// loads its transactions, asks for confirmation and opens the
// Recalculate Portfolio dialog.
#pragma once

#include "analytics/recalculation.h"
#include "kernel/plugin_context.h"

namespace quovera::features {

// The command. `busy` is set while the dialog is open. `state` is the
// recalculation's state, owned by the plug-in object; the command leaves
// it closed.
void RunRecalculationCommand(kernel::PluginContext& context, analytics::Recalculation& state,
                             bool& busy);

}  // namespace quovera::features
