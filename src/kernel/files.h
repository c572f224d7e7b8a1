// The plug-in's files: its data folder, its install folder and the files
// it creates there on the first run.
#pragma once

#include <string>
#include <string_view>

#include "kernel/plugin_context.h"

namespace quovera::kernel {

inline constexpr std::string_view kProgId = "Quovera.Quoveras";
inline constexpr std::string_view kClassesRoot = "HKEY_CLASSES_ROOT";

// The per-user data folder of the application, without a trailing slash.
std::string GetDataFolder(const PluginContext& context);

// The plug-in's files in the data folder. Every path to them is made here:
// the data folder of `context` or the given one, joined with the file's name.
inline constexpr std::string_view kPluginDatabaseFileName = "Quovera.mdb";
inline constexpr std::string_view kFieldsIniFileName = "Fields.ini";
std::string PluginDatabasePath(const PluginContext& context);
std::string PluginDatabasePath(const std::string& data_folder);
std::string HistoryDatabasePath(const PluginContext& context);
std::string ForexPath(const std::string& data_folder);
std::string SchemaIniPath(const PluginContext& context);
std::string FieldsIniPath(const PluginContext& context);

// The folder of the plug-in module, found through the registration of its
// ProgID, with a trailing slash; empty when the registration is missing.
std::string GetInstallFolder(const PluginContext& context);

// A string value of the registry, or empty text when the key or value is
// missing. The registry is only ever read.
std::string ReadRegistryString(const PluginContext& context, std::string_view hive,
                               std::string_view key_path, std::string_view value_name);

// Creates what is missing in the data folder: Quovera.mdb as a copy of the
// template Quovera.tic of the install folder, schema.ini describing
// forex.txt, and an empty Fields.ini. Never overwrites a file. Throws
// platform::DispatchError when a file cannot be created.
void EnsureDataFiles(const PluginContext& context);

}  // namespace quovera::kernel
