// A plug-in context on the stand-in host, for tests of the plug-in's
// routines: a manual clock and its loop, a scripted user interface, a data
// folder of the test's own, an application with one open document.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/application.h"
#include "kernel/plugin_context.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/running_objects.h"
#include "platform/scripted_user_interface.h"
#include "storage/stores.h"

namespace quovera::test_support {

struct ContextHost {
  explicit ContextHost(platform::Date now) : clock(now) {}

  // A fresh data folder named after the running test, for the files the
  // host reads when it starts (forex.txt, Quovera.mdb).
  void MakeFolder(const std::string& prefix) {
    folder = std::filesystem::path(::testing::TempDir()) /
             (prefix + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }

  // Starts the host on the folder and fills the context as the plug-in's
  // set-up does.
  void Start() {
    app = std::make_shared<host::ApplicationImpl>(loop, ui, folder.string());
    document = std::make_shared<host::DocumentImpl>("Doc", &clock, &app->history(), &app->rates());
    app->OpenDocument(document);
    app->Start();
    context.services.loop = &loop;
    context.services.ui = &ui;
    context.services.data_folder = folder.string();
    context.script_module = std::dynamic_pointer_cast<host::ScriptModule>(
        platform::GetRunningObject(host::kScriptModuleClass));
  }

  platform::ManualClock clock;
  platform::EventLoop loop{clock, true};
  platform::ScriptedUserInterface ui;
  std::filesystem::path folder;
  std::shared_ptr<host::ApplicationImpl> app;
  std::shared_ptr<host::DocumentImpl> document;
  kernel::PluginContext context;
  // The stores the plug-in object would own.
  storage::Stores stores;
};

}  // namespace quovera::test_support
