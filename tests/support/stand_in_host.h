// A stand-in host for the plug-in's tests: a manual clock and its loop, a
// scripted user interface, temporary data and install folders, the
// plug-in's registration, and an application with one open document. The
// plug-in object itself is added by PluginHost (support/plugin_host.h).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/application.h"
#include "host/menus.h"
#include "host/model.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/scripted_user_interface.h"

namespace quovera::test_support {

// A fresh folder under the test's temporary folder, removed with its
// contents.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "quovera_core_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Bytes that a text-mode copy would not keep: a NUL and a CR LF.
inline constexpr std::string_view kTemplateBytes{"TIC\0\x01\r\n\xff template", 17};

// The registration of the plug-in's ProgID with its module in `install_folder`.
inline std::string RegistrationText(const std::string& install_folder) {
  return "REGEDIT4\n\n"
         "[HKEY_CLASSES_ROOT\\Quovera.Quoveras\\Clsid]\n"
         "@=\"{5A1E0C2B-7F44-4B0E-A3D2-9C8E61F0B7A4}\"\n\n"
         "[HKEY_CLASSES_ROOT\\CLSID\\{5A1E0C2B-7F44-4B0E-A3D2-9C8E61F0B7A4}\\InprocServer32]\n"
         "@=\"" +
         install_folder + "/Quovera.so\"\n";
}

// The names the plug-in registers its handlers under.
inline const std::vector<std::string>& HandlerNames() {
  static const std::vector<std::string> names = {"OnMenuItemSelected", "OnAppTimer", "OnMenuPopup",
                                                 "OnHistoryUpdated", "OnTickerUpdated"};
  return names;
}

// Item texts of a menu, separators as "-".
inline std::vector<std::string> Texts(const host::MenuImpl& menu) {
  std::vector<std::string> texts;
  for (const auto& item : menu.items()) texts.push_back(item.separator ? "-" : item.text);
  return texts;
}

inline std::shared_ptr<host::MenuImpl> SubMenu(const std::shared_ptr<host::MenuImpl>& menu,
                                               std::string_view text) {
  const int position = menu ? menu->Find(text) : -1;
  return position < 0 ? nullptr : menu->submenu(static_cast<std::size_t>(position));
}

class StandInHost {
 public:
  // The host's application timer is kept out of the way; tests raise
  // "OnAppTimer" themselves.
  static constexpr std::int64_t kAppTimerMs = 24LL * 60 * 60 * 1000;

  StandInHost() {
    WriteFile(install / "Quovera.tic", kTemplateBytes);
    registry = platform::Registry::FromText(RegistrationText(install.path()));
    app = std::make_shared<host::ApplicationImpl>(loop, ui, data.path());
    document = NewDocument("Main.json");
    app->OpenDocument(document);
    app->Start(kAppTimerMs);
  }

  virtual ~StandInHost() {
    if (app) app->Stop();
  }

  std::shared_ptr<host::DocumentImpl> NewDocument(const std::string& name) {
    return std::make_shared<host::DocumentImpl>(name, &clock, &app->history(), &app->rates());
  }

  platform::PlatformServices Services() {
    platform::PlatformServices services;
    services.loop = &loop;
    services.ui = &ui;
    services.registry = &registry;
    services.data_folder = data.path();
    return services;
  }

  std::shared_ptr<host::MenuImpl> MainSubMenu(std::string_view text) const {
    return SubMenu(app->main_menu(), text);
  }

  platform::ManualClock clock;
  platform::EventLoop loop{clock, true};
  platform::ScriptedUserInterface ui;
  TempFolder data;
  TempFolder install;
  platform::Registry registry;
  std::shared_ptr<host::ApplicationImpl> app;
  std::shared_ptr<host::DocumentImpl> document;
};

}  // namespace quovera::test_support
