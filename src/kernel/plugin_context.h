// What every routine of the plug-in shares: the platform services it was
// created with and the module-wide values set at start-up. Nothing in it
// changes while a command runs; what does (the busy flag, the ticker being
// worked on, the open stores) belongs to the plug-in object, which hands it
// to the routines that need it.
#pragma once

#include <memory>
#include <string_view>

#include "host/api/host_api.h"
#include "platform/module.h"

namespace quovera::kernel {

struct PluginContext {
  platform::PlatformServices services;

  // The host's running script module, obtained at start-up.
  std::shared_ptr<host::ScriptModule> script_module;

  // The user's decimal separator, taken at start-up.
  char decimal_separator = '.';

  platform::EventLoop& loop() const { return *services.loop; }
  platform::UserInterface& ui() const { return *services.ui; }
  platform::Date Now() const { return services.loop->clock().Now(); }

  // The host application and its active document. Throw
  // platform::DispatchError when the host is not connected.
  std::shared_ptr<host::Application> Application() const;
  std::shared_ptr<host::Document> ActiveDocument() const;

  // The host manager of that name and type, or nullptr when the host has
  // none.
  template <typename T>
  std::shared_ptr<T> Manager(std::string_view name) const {
    return std::dynamic_pointer_cast<T>(Application()->GetManager(name));
  }
};

}  // namespace quovera::kernel
