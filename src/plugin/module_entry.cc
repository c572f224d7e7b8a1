// The entry point of the plug-in module.
#include "kernel/files.h"
#include "plugin/quoveras.h"

// Fills `error` and returns false for an unknown progid, a missing loop or user interface, or a
// std::exception from Create; `object` is set only on success.
extern "C" __attribute__((visibility("default"))) bool QuoveraCreateObject(
    const char* progid, const quovera::platform::PlatformServices& services,
    std::shared_ptr<quovera::platform::Object>* object, std::string* error) {
  try {
    if (std::string_view(progid) != quovera::kernel::kProgId) {
      *error = std::string("Class not registered: ") + progid;
      return false;
    }
    if (!services.loop || !services.ui) {
      *error = "the module needs an event loop and a user interface";
      return false;
    }
    *object = quovera::plugin::Quoveras::Create(services);
    return true;
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
}
