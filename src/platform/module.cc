/*
 * Creates plug-in objects by following two registry lookups from a ProgID to a module path,
 * loading that module with dlopen once per path and calling its exported creation function. Every
 * failure goes through the fail helper, which fills the error text when one is wanted and yields
 * nullptr.
 */
#include "platform/module.h"

#include <dlfcn.h>

#include <map>

namespace quovera::platform {
namespace {

constexpr std::string_view kClassesRoot = "HKEY_CLASSES_ROOT\\";

}  // namespace

std::shared_ptr<Object> CreateObjectByProgId(std::string_view progid,
                                             const PlatformServices& services, std::string* error) {
  auto fail = [error](std::string why) -> std::shared_ptr<Object> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (!services.registry) return fail("no registry");
  const std::string name(progid);
  const auto clsid =
      services.registry->ReadString(std::string(kClassesRoot) + name + "\\Clsid", "");
  // A missing or empty class value counts as unregistered; the registry's own error text is added
  // when it has one.
  if (!clsid || clsid->empty()) {
    return fail(
        name + " is not registered" +
        (services.registry->error().empty() ? "" : " (" + services.registry->error() + ")"));
  }
  const auto path = services.registry->ReadString(
      std::string(kClassesRoot) + "CLSID\\" + *clsid + "\\InprocServer32", "");
  if (!path || path->empty()) return fail("the class " + *clsid + " of " + name + " has no module");

  // Modules stay loaded for the life of the process: their objects and the
  // code of their timers and handlers may be in use until the very end.
  static std::map<std::string, void*> modules;
  // The entry starts empty and dlopen fills it; a failed load erases it so that a later call tries
  // again.
  void*& handle = modules[*path];
  if (!handle) handle = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    modules.erase(*path);
    return fail("cannot load " + *path + ": " + (why ? why : "unknown error"));
  }
  auto create = reinterpret_cast<CreateObjectFunction>(dlsym(handle, kCreateObjectSymbol));
  if (!create) return fail(*path + " is no plug-in module (no " + kCreateObjectSymbol + ")");
  std::shared_ptr<Object> object;
  std::string why;
  if (!create(name.c_str(), services, &object, &why) || !object) {
    return fail(name + ": " + (why.empty() ? "the module did not create the object" : why));
  }
  return object;
}

}  // namespace quovera::platform
