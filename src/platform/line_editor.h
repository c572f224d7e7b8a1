// Reading a line that the user types at a terminal, with line editing
// (arrow keys, Home/End, deleting words) and the lines typed before in this
// run offered again by the Up key. Built on libedit.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quovera::platform {

// Prints the prompt, reads one line (without its line end); nullopt at the
// end of the input.
using LineReader = std::function<std::optional<std::string>(std::string_view prompt)>;

// A reader on the terminal of standard input, the prompt written to
// standard output, or to standard error when `prompt_to_error_stream`
// (standard output then carries data alone). Each non-empty line read is
// added to the run's history. Only for a terminal: escape sequences of keys
// are taken as editing, never as text.
LineReader MakeTerminalLineReader(bool prompt_to_error_stream);

}  // namespace quovera::platform
