/*
 * Resolves the host application through the script module, and the active document through that
 * application, raising the same DispatchError for a missing module, application or document.
 */
#include "kernel/plugin_context.h"

namespace quovera::kernel {

std::shared_ptr<host::Application> PluginContext::Application() const {
  auto app = script_module ? script_module->GetApplication() : nullptr;
  if (!app) throw platform::DispatchError("Object variable or With block variable not set");
  return app;
}

std::shared_ptr<host::Document> PluginContext::ActiveDocument() const {
  auto document = Application()->ActiveDocument();
  if (!document) throw platform::DispatchError("Object variable or With block variable not set");
  return document;
}

}  // namespace quovera::kernel
