/*
 * Builds a LineReader on libedit's readline: each call sets standard input and the chosen output
 * stream, flushes that stream, and copies the line before freeing readline's buffer.
 */
#include "platform/line_editor.h"

#include <editline/readline.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quovera::platform {

LineReader MakeTerminalLineReader(bool prompt_to_error_stream) {
  return [prompt_to_error_stream](std::string_view prompt) -> std::optional<std::string> {
    rl_instream = stdin;
    rl_outstream = prompt_to_error_stream ? stderr : stdout;
    std::fflush(rl_outstream);
    const std::string prompt_text(prompt);
    std::unique_ptr<char, decltype(&std::free)> line(readline(prompt_text.c_str()), std::free);
    // readline gives null at end of input, which becomes nullopt.
    if (!line) return std::nullopt;
    if (*line.get() != '\0') add_history(line.get());
    return std::string(line.get());
  };
}

}  // namespace quovera::platform
