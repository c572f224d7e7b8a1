/*
 * Joins the data folder, stripped of trailing slashes, with each data file's name, and finds the
 * install folder by reading the ProgID's Clsid from the registry and then the path of that class's
 * InprocServer32 module. EnsureDataFiles uses both. It copies the install folder's template only
 * when the database is absent. It then creates the schema and fields files with exclusive opens,
 * so files that already exist keep their content.
 */
#include "kernel/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/forex_file.h"

namespace quovera::kernel {
namespace {

namespace fs = std::filesystem;
using platform::DispatchError;

std::string DataFilePath(const std::string& data_folder, std::string_view file_name) {
  return (fs::path(data_folder) / file_name).string();
}

// Creates `path` exclusively with `text`; an existing file is left alone.
void CreateIfMissing(const fs::path& path, const std::string& text) {
  // O_EXCL makes the existence check and the creation one step, so an existing file is never
  // truncated; EEXIST is the expected case, not an error.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return;
    throw DispatchError("Cannot create " + path.string() + ": " + std::strerror(errno));
  }
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // errno is saved before close, which may change it, so the message names the write's own error;
  // a short write also counts as a failure.
  const int err = errno;
  ::close(fd);
  if (!written) throw DispatchError("Cannot write " + path.string() + ": " + std::strerror(err));
}

}  // namespace

std::string GetDataFolder(const PluginContext& context) {
  std::string folder = context.services.data_folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string PluginDatabasePath(const PluginContext& context) {
  return PluginDatabasePath(GetDataFolder(context));
}

std::string PluginDatabasePath(const std::string& data_folder) {
  return DataFilePath(data_folder, kPluginDatabaseFileName);
}

std::string HistoryDatabasePath(const PluginContext& context) {
  return DataFilePath(GetDataFolder(context), platform::kHistoryDatabaseFileName);
}

std::string ForexPath(const std::string& data_folder) {
  return DataFilePath(data_folder, platform::kForexFileName);
}

std::string SchemaIniPath(const PluginContext& context) {
  return DataFilePath(GetDataFolder(context), platform::kSchemaIniFileName);
}

std::string FieldsIniPath(const PluginContext& context) {
  return DataFilePath(GetDataFolder(context), kFieldsIniFileName);
}

std::string ReadRegistryString(const PluginContext& context, std::string_view hive,
                               std::string_view key_path, std::string_view value_name) {
  // Without a registry service the value reads as missing, so callers see empty text, as for an
  // absent key.
  if (!context.services.registry) return {};
  const std::string key = std::string(hive) + "\\" + std::string(key_path);
  return context.services.registry->ReadString(key, value_name).value_or(std::string());
}

std::string GetInstallFolder(const PluginContext& context) {
  // Two lookups: the ProgID's Clsid gives the class id, and that class's InprocServer32 entry
  // gives the module path; an empty class id stops before the second lookup.
  const std::string clsid =
      ReadRegistryString(context, kClassesRoot, std::string(kProgId) + "\\Clsid", "");
  if (clsid.empty()) return {};
  const std::string module =
      ReadRegistryString(context, kClassesRoot, "CLSID\\" + clsid + "\\InprocServer32", "");
  // Only '/' is taken as a separator: "/opt/q/lib.so" gives "/opt/q/", and a value with no '/'
  // gives empty text.
  const auto slash = module.rfind('/');
  return slash == std::string::npos ? std::string() : module.substr(0, slash + 1);
}

void EnsureDataFiles(const PluginContext& context) {
  const fs::path database = PluginDatabasePath(context);
  // The install folder is looked up only when the database is missing, so a plug-in whose
  // registration is gone still runs once its database exists.
  if (!fs::exists(database)) {
    const std::string install = GetInstallFolder(context);
    if (install.empty()) {
      throw DispatchError("The install folder of " + std::string(kProgId) +
                          " is unknown: it is not registered");
    }
    const fs::path template_file = fs::path(install) / "Quovera.tic";
    std::error_code ec;
    // copy_options::none fails rather than overwrite if the file appeared after the exists check;
    // the error_code overload reports through ec instead of throwing.
    if (!fs::copy_file(template_file, database, fs::copy_options::none, ec)) {
      throw DispatchError("Cannot copy the database template " + template_file.string() + " to " +
                          database.string() + ": " + ec.message());
    }
  }
  std::string schema;
  // Each schema line, the last one included, ends in CRLF.
  for (std::string_view line : platform::kForexSchemaLines) schema += std::string(line) + "\r\n";
  CreateIfMissing(SchemaIniPath(context), schema);
  CreateIfMissing(FieldsIniPath(context), "");
}

}  // namespace quovera::kernel
