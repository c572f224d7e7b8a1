// The plug-in object's start-up when what it needs is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/plugin_host.h"

namespace quovera::plugin {
namespace {

namespace fs = std::filesystem;
using test_support::WriteFile;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Start-up failures: the user is told, and the plug-in leaves the host
// alone and nothing of its own running.
TEST(StartUpFailureTest, IsShownAndLeavesTheHostAlone) {
  // Each case spoils one thing the start-up needs: the template in the install folder, a data
  // folder below a regular file so it cannot be made, the registry, or a running host.
  const struct {
    const char* name;
    std::function<void(test_support::PluginHost&, platform::PlatformServices&)> spoil;
  } cases[] = {
      {"template missing",
       [](test_support::PluginHost& h, platform::PlatformServices&) {
         fs::remove(h.install / "Quovera.tic");
       }},
      {"data folder below a regular file",
       [](test_support::PluginHost& h, platform::PlatformServices& s) {
         WriteFile(h.data / "file", "x");
         s.data_folder = h.data / "file/data";
       }},
      {"not registered",
       [](test_support::PluginHost&, platform::PlatformServices& s) { s.registry = nullptr; }},
      {"host not running",
       [](test_support::PluginHost& h, platform::PlatformServices&) { h.app->Stop(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::PluginHost stand_in;
    const auto main_before = test_support::Texts(*stand_in.app->main_menu());
    const auto tools_before = test_support::Texts(*stand_in.MainSubMenu("Tools"));
    const auto view_before = test_support::Texts(*stand_in.MainSubMenu("View"));
    platform::PlatformServices services = stand_in.Services();
    // The services are copied before spoiling, so the cases that edit them change only what this
    // plug-in receives.
    c.spoil(stand_in, services);

    // Create still returns an object even when start-up fails; chain_counts is read from it below.
    stand_in.plugin = Quoveras::Create(services);

    // Exactly one message, and it must go past the prefix, so the reason is shown too.
    ASSERT_EQ(stand_in.ui.entries().size(), 1u);
    ASSERT_THAT(stand_in.ui.messages(), ElementsAre(StartsWith("Quovera could not start: ")));
    EXPECT_GT(stand_in.ui.messages()[0].size(), std::string("Quovera could not start: ").size());
    EXPECT_EQ(test_support::Texts(*stand_in.app->main_menu()), main_before);
    EXPECT_EQ(test_support::Texts(*stand_in.MainSubMenu("Tools")), tools_before);
    EXPECT_EQ(test_support::Texts(*stand_in.MainSubMenu("View")), view_before);
    for (const std::string& name : test_support::HandlerNames()) {
      EXPECT_EQ(stand_in.app->events().HandlerCount(name), 0u) << name;
    }
    EXPECT_EQ(stand_in.loop.ForegroundTimerCount(), 0u);
    // Ten seconds of loop time start no timer, so the chain never began.
    stand_in.loop.AdvanceBy(10'000);
    EXPECT_EQ(stand_in.plugin->chain_counts().timer, 0);
  }
}

}  // namespace
}  // namespace quovera::plugin
