/*
 * Parses registration text into a two-level map from key path to value name to string, with both
 * levels folded to lower case so that lookups ignore case, and answers string lookups from that
 * map. It also finds the data folder, the registration file and the program's folder from the
 * environment. Load reads the whole file and hands it to FromText, which runs Parse. On failure
 * FromText empties the map and stores "line N: reason", so a Registry holds either every value of
 * a valid file or none.
 */
#include "platform/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/text.h"

namespace quovera::platform {
namespace {

using KeyMap = std::map<std::string, std::map<std::string, std::string>>;

// A file may start with this byte sequence; Parse drops it before it looks for the header.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kDataSubfolder = "Vezeruz Labs/Riveridu Ruraz Vezeruz";

// Key paths compare without case and without a trailing backslash.
std::string NormalizeKey(std::string_view key) {
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  // Parse and ReadString both go through this, so a key written with a trailing backslash still
  // matches: 'HKEY_X\Foo\' and 'hkey_x\foo' become the same entry.
  return AsciiLower(key);
}

// Reads a quoted string at the start of `rest` (which starts with '"'),
// undoing the \\ and \" escapes. Leaves `rest` after the closing quote.
bool ReadQuoted(std::string_view& rest, std::string* out, std::string* why) {
  // This skips the opening quote, which the caller has already checked. After a backslash only
  // another backslash or a quote may follow; anything else, or a backslash at the very end, fails
  // the parse.
  rest.remove_prefix(1);
  out->clear();
  while (!rest.empty()) {
    const char c = rest.front();
    rest.remove_prefix(1);
    if (c == '"') return true;
    if (c == '\\') {
      if (rest.empty() || (rest.front() != '\\' && rest.front() != '"')) {
        *why = "unknown escape in a quoted string";
        return false;
      }
      out->push_back(rest.front());
      rest.remove_prefix(1);
      continue;
    }
    out->push_back(c);
  }
  *why = "missing closing quote";
  return false;
}

// Parses the text of a registration file. On failure returns false with the
// 1-based line and the reason.
bool Parse(std::string_view text, KeyMap* keys, int* error_line, std::string* why) {
  // The leading mark is dropped before the header test, so a file that starts with it still reads.
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  int line_number = 0;
  bool header_seen = false;
  std::map<std::string, std::string>* values = nullptr;  // of the current [key]
  while (!text.empty()) {
    // Lines split on line feeds only; a carriage return left at the end is removed by the Trim
    // below, so CRLF files read the same. A last line without a line feed is still taken.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    // The line number is stored before any check, so each failure below reports the line that was
    // being read.
    line = Trim(line, kBlanksAndLineEnds);
    *error_line = line_number;

    // The header must be the very first line; a blank or comment line before it fails too.
    if (!header_seen) {
      if (line != kHeader4 && line != kHeader5) {
        *why = "not a registration file: the first line must be \"REGEDIT4\" or \"" +
               std::string(kHeader5) + "\"";
        return false;
      }
      header_seen = true;
      continue;
    }
    // Blank lines and lines starting with ';' are skipped.
    if (line.empty() || line.front() == ';') continue;

    if (line.front() == '[') {
      if (line.back() != ']') {
        *why = "a key line must end with ']'";
        return false;
      }
      std::string_view key = line.substr(1, line.size() - 2);
      // A deletion key '[-...]' is refused. The hive test folds only the first five characters, so
      // '[hkey_x]' passes as well as '[HKEY_X]'.
      if (!key.empty() && key.front() == '-') {
        *why = "key deletions are not supported";
        return false;
      }
      if (AsciiLower(key.substr(0, 5)) != "hkey_") {
        *why = "a key must start with its hive (HKEY_...)";
        return false;
      }
      // A key that appears twice reuses the same map, so its values merge, and a repeated name
      // keeps the later value.
      values = &(*keys)[NormalizeKey(key)];
      continue;
    }

    if (values == nullptr) {
      *why = "a value before the first [key] line";
      return false;
    }
    std::string name;
    std::string_view rest = line;
    // '@' names the default value, stored under the empty name, which is what ReadString finds for
    // name "".
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else if (rest.front() == '"') {
      if (!ReadQuoted(rest, &name, why)) return false;
    } else {
      *why = "expected @=\"value\" or \"name\"=\"value\"";
      return false;
    }
    rest = Trim(rest, kBlanksAndLineEnds);
    if (rest.empty() || rest.front() != '=') {
      *why = "missing '=' after the value name";
      return false;
    }
    rest = Trim(rest.substr(1), kBlanksAndLineEnds);
    if (rest.empty() || rest.front() != '"') {
      *why = "only string values (\"...\") are supported";
      return false;
    }
    std::string value;
    if (!ReadQuoted(rest, &value, why)) return false;
    // Only blanks may follow the closing quote, so a trailing comment on a value line is refused.
    if (!Trim(rest, kBlanksAndLineEnds).empty()) {
      *why = "unexpected text after the value";
      return false;
    }
    (*values)[AsciiLower(name)] = std::move(value);
  }
  if (!header_seen) {
    *error_line = 1;
    *why = "empty file; a registration file starts with \"REGEDIT4\" or \"" +
           std::string(kHeader5) + "\"";
    return false;
  }
  return true;
}

// The value of an environment variable, or "" when unset.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The size test keeps "/" alone as the root instead of emptying it.
std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// `dir` + "/" + `name`, with one slash between them even when `dir` is "/".
std::string Join(const std::string& dir, std::string_view name) {
  // For example, Join("/home/a/", ".local/share") gives "/home/a/.local/share", and Join("/", "x")
  // gives "/x".
  std::string out = WithoutTrailingSlash(dir);
  if (out != "/") out += '/';
  out += name;
  return out;
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  // No $HOME (a service or a stripped environment): ask the password
  // database, as the shell would.
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  // This is the last fallback, a relative path taken against the working folder.
  return ".";
}

}  // namespace

Registry Registry::FromText(std::string_view text) {
  Registry registry;
  int line = 0;
  std::string why;
  if (!Parse(text, &registry.keys_, &line, &why)) {
    // Clearing here discards any keys read before the failing line.
    registry.keys_.clear();
    registry.error_ = "line " + std::to_string(line) + ": " + why;
  }
  return registry;
}

Registry Registry::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Registry registry;
    registry.error_ = path + ": cannot be read";
    return registry;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // bad() after the copy catches a read failure in the middle of the file.
  if (in.bad()) {
    Registry registry;
    registry.error_ = path + ": cannot be read";
    return registry;
  }
  Registry registry = FromText(text.str());
  if (!registry.error_.empty()) registry.error_ = path + ": " + registry.error_;
  return registry;
}

std::optional<std::string> Registry::ReadString(std::string_view key, std::string_view name) const {
  const auto values = keys_.find(NormalizeKey(key));
  if (values == keys_.end()) return std::nullopt;
  const auto value = values->second.find(AsciiLower(name));
  if (value == values->second.end()) return std::nullopt;
  return value->second;
}

std::string Folders::DataFolder(const std::string& override_dir) {
  // The order is the argument, then $QUOVERA_DATA_DIR, then $XDG_DATA_HOME or ~/.local/share with
  // the subfolder added.
  if (!override_dir.empty()) return WithoutTrailingSlash(override_dir);
  if (std::string dir = Env("QUOVERA_DATA_DIR"); !dir.empty()) return WithoutTrailingSlash(dir);
  std::string base = Env("XDG_DATA_HOME");
  if (base.empty()) base = Join(HomeFolder(), ".local/share");
  return Join(base, kDataSubfolder);
}

std::string Folders::RegistrationFile(const std::string& exe_dir) {
  if (std::string file = Env("QUOVERA_REGISTRY"); !file.empty()) return file;
  // lexically_normal folds the "..": an exe_dir of "/opt/q/bin" gives
  // "/opt/q/etc/quovera/registry.reg".
  const std::filesystem::path file =
      std::filesystem::path(exe_dir) / ".." / "etc" / "quovera" / "registry.reg";
  return file.lexically_normal().string();
}

std::string Folders::ExecutableFolder() {
  std::error_code error;
  // This reads the procfs link to the running binary; when the link cannot be read, the working
  // folder is used instead.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error).string();
  return exe.parent_path().string();
}

}  // namespace quovera::platform
