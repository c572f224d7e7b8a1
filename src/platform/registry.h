// The read-only registry: keys and string values from a registration file in
// the format of the Windows registry editor ("REGEDIT4" or "Windows Registry
// Editor Version 5.00"): [HIVE\key\path] sections with @="default" and
// "name"="value" lines. The build writes one that registers the plug-in's
// ProgID and the path of its module.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quovera::platform {

class Registry {
 public:
  // Reads `path`; an unreadable or malformed file gives an empty registry
  // and `error()` says why.
  static Registry Load(const std::string& path);
  static Registry FromText(std::string_view text);

  // The string value `name` ("" for the default value) of `key`, a full key
  // path starting with its hive ("HKEY_CLASSES_ROOT\\CLSID\\{...}"). Key
  // and value names match without regard to case. nullopt when absent.
  std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;

  const std::string& error() const { return error_; }

 private:
  std::map<std::string, std::map<std::string, std::string>> keys_;  // lower-case names
  std::string error_;
};

// Where the system's files live.
struct Folders {
  // The data folder: `override_dir` when given, else $QUOVERA_DATA_DIR, else
  // $XDG_DATA_HOME (default ~/.local/share) + "/Vezeruz Labs/Riveridu Ruraz
  // Vezeruz". No trailing slash.
  static std::string DataFolder(const std::string& override_dir = {});

  // The registration file: $QUOVERA_REGISTRY, else `exe_dir`/../etc/quovera/
  // registry.reg.
  static std::string RegistrationFile(const std::string& exe_dir);

  // The folder of the running program.
  static std::string ExecutableFolder();
};

}  // namespace quovera::platform
