// The developer's log of what the program swallows. Where the system stays
// silent toward the user about a failure (a timer tick, a value it cannot
// set, a step whose failure it ignores), the one trap at that entry point
// writes what it caught here. The log is off unless turned on: by the
// environment variable QUOVERA_DEBUG (a file to append to, or "1" or
// "stderr" for the error stream), or by the shell's --debug.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <exception>
#include <string_view>

namespace quovera::platform {

// Turns the log on to the error stream, or off.
void SetDebugLog(bool on);
bool DebugLogEnabled();

// Writes one line: "quovera: <where>: <what>".
void DebugLog(std::string_view where, std::string_view what);

// Writes what a trap swallowed: the exception's description, or that it was
// no std::exception. Call it only inside a catch block.
void LogSwallowed(std::string_view where, const std::exception& e);
void LogSwallowed(std::string_view where);

}  // namespace quovera::platform
