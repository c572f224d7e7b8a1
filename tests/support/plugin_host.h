// The stand-in host with the plug-in object created on it, for the tests
// that drive the plug-in through its menu items, events and start-up chain.
#pragma once

#include <memory>

#include "plugin/quoveras.h"
#include "support/stand_in_host.h"

namespace quovera::test_support {

using plugin::Quoveras;

class PluginHost : public StandInHost {
 public:
  ~PluginHost() override { plugin.reset(); }

  std::shared_ptr<Quoveras> CreatePlugin() {
    plugin = Quoveras::Create(Services());
    return plugin;
  }

  std::shared_ptr<Quoveras> plugin;
};

}  // namespace quovera::test_support
