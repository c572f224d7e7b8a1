// Objects created by ProgID from modules registered in the registry, the
// way the host creates its plug-ins: HKEY_CLASSES_ROOT\<ProgID>\Clsid names
// the class, HKEY_CLASSES_ROOT\CLSID\<class>\InprocServer32 the module file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser.h"
#include "platform/event_loop.h"
#include "platform/registry.h"
#include "platform/user_interface.h"
#include "platform/variant.h"

namespace quovera::platform {

// What a module's objects get from the process that creates them: the
// loop of the user-interface thread, the user interface, the registry, the
// per-user data folder of the application (the folder itself, where the
// plug-in's files lie) and the browser. All outlive every object created
// with them.
struct PlatformServices {
  EventLoop* loop = nullptr;
  UserInterface* ui = nullptr;
  const Registry* registry = nullptr;
  std::string data_folder;
  // Makes a new browser of the given engine for a window that shows web
  // pages; the browser posts its events to `loop`.
  std::function<std::unique_ptr<Browser>(BrowserEngine)> new_browser;
  // The engines the user allows, in the order a search tries them: the
  // plain one first, the scripted one for a page whose value the plain
  // one does not find. Never empty when new_browser is set.
  std::vector<BrowserEngine> engines = {BrowserEngine::kCurl};
};

// The entry point every module exports under the name
// "QuoveraCreateObject": creates the object of class `progid` into
// `*object`, or says why not in `*error` and returns false.
using CreateObjectFunction = bool (*)(const char* progid, const PlatformServices& services,
                                      std::shared_ptr<Object>* object, std::string* error);
inline constexpr const char* kCreateObjectSymbol = "QuoveraCreateObject";

// Loads the module registered for `progid` (once per process; modules stay
// loaded) and creates its object. nullptr with `*error` set when the ProgID
// is not registered, the module cannot be loaded, or it refuses.
std::shared_ptr<Object> CreateObjectByProgId(std::string_view progid,
                                             const PlatformServices& services, std::string* error);

// A command of the plug-in that this version does not offer yet. It is the
// one failure a handler lets reach the host, which tells the user.
class NotAvailableError : public DispatchError {
 public:
  using DispatchError::DispatchError;
};

}  // namespace quovera::platform
