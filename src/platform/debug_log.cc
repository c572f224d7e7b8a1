/*
 * A process-wide log, built on first use from QUOVERA_DEBUG and guarded by one mutex, so each call
 * reads and writes its destination under the lock. SetDebugLog closes any file opened here and
 * switches to the error stream or to none; DebugLog writes and flushes one line.
 */
#include "platform/debug_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace quovera::platform {
namespace {

struct Log {
  std::mutex mutex;
  FILE* out = nullptr;
  // True only for a file opened here, so the error stream is never closed.
  bool owned = false;

  Log() {
    const char* setting = std::getenv("QUOVERA_DEBUG");
    if (setting == nullptr || *setting == '\0' || std::strcmp(setting, "0") == 0) return;
    if (std::strcmp(setting, "1") == 0 || std::strcmp(setting, "stderr") == 0) {
      out = stderr;
      return;
    }
    out = std::fopen(setting, "a");
    owned = out != nullptr;
    if (out == nullptr) out = stderr;  // a log that cannot be opened still says what it would
  }
  ~Log() {
    if (owned) std::fclose(out);
  }
};

Log& TheLog() {
  // Built on the first call, so the environment variable is read once, then.
  static Log log;
  return log;
}

}  // namespace

void SetDebugLog(bool on) {
  Log& log = TheLog();
  std::lock_guard lock(log.mutex);
  if (log.owned) std::fclose(log.out);
  log.owned = false;
  log.out = on ? stderr : nullptr;
}

bool DebugLogEnabled() {
  Log& log = TheLog();
  std::lock_guard lock(log.mutex);
  return log.out != nullptr;
}

void DebugLog(std::string_view where, std::string_view what) {
  Log& log = TheLog();
  std::lock_guard lock(log.mutex);
  if (log.out == nullptr) return;
  const std::string line = "quovera: " + std::string(where) + ": " + std::string(what) + "\n";
  std::fwrite(line.data(), 1, line.size(), log.out);
  // Each line reaches the file before the call returns.
  std::fflush(log.out);
}

void LogSwallowed(std::string_view where, const std::exception& e) { DebugLog(where, e.what()); }

void LogSwallowed(std::string_view where) { DebugLog(where, "an error that is no std::exception"); }

}  // namespace quovera::platform
