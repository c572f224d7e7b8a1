// The stand-in host with a plug-in context of the tests' own, for tests of
// the plug-in's routines that need no plug-in object: the context is filled
// as the plug-in's set-up fills it, and the stores it would own are here.
#pragma once

#include <filesystem>
#include <memory>

#include "host/application.h"
#include "kernel/plugin_context.h"
#include "platform/running_objects.h"
#include "storage/stores.h"
#include "support/stand_in_host.h"

namespace quovera::test_support {

struct ContextHost : StandInHost {
  explicit ContextHost(platform::Date now) { clock.SetNow(now); }

  // Fills the context as the plug-in's set-up does, once the test has put
  // the files the host reads (forex.txt) into the data folder.
  void Start() {
    app->ReloadRates();
    context.services = Services();
    context.script_module = std::dynamic_pointer_cast<host::ScriptModule>(
        platform::GetRunningObject(host::kScriptModuleClass));
  }

  // Starts over on an empty data folder with a new application and
  // document, then fills the context again.
  void Restart() {
    app->Stop();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::filesystem::remove_all(entry);
    }
    app = std::make_shared<host::ApplicationImpl>(loop, ui, data.path());
    document = NewDocument("Main.json");
    app->OpenDocument(document);
    app->Start(kAppTimerMs);
    Start();
  }

  // The data folder.
  const std::filesystem::path folder{data.path()};
  kernel::PluginContext context;
  // The stores the plug-in object would own.
  storage::Stores stores;
};

}  // namespace quovera::test_support
