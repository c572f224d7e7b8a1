// The quovera shell: one run parses the command line, opens a session,
// carries out one command of the command table, lets timers and events
// settle and saves the document. Commands write to the run's streams, so a
// whole run can be made in-process.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/session.h"

namespace CLI {
class App;
}

namespace quovera::app {

// What a command works with: the open session, the options it was opened
// with, and the streams of the run.
struct CommandContext {
  Session& session;
  const SessionOptions& options;
  std::ostream& out;  // what the command prints: tables, paths, results
  std::ostream& err;  // messages for people

  host::DocumentImpl& document() { return session.document(); }
  host::ApplicationImpl& host() { return session.app(); }
  platform::ConsoleUserInterface& ui() { return session.console(); }
  const std::string& data_folder() const { return session.data_folder(); }
};

// A command with its arguments parsed.
struct CommandAction {
  // Before the session opens: may choose what it opens (demo, new). Optional.
  std::function<void(SessionOptions&)> prepare = nullptr;
  // With the session open. Throws ShellError to fail with its exit status.
  std::function<void(CommandContext&)> run;
  // True when the command, as parsed, only reports: the document is then
  // never saved, whatever was computed into it while the command ran.
  // Null: the command may change the document.
  std::function<bool()> report = nullptr;
};

// A row of the command table. `declare` adds the command's arguments to its
// subcommand and returns what the command does with them once parsed.
struct Command {
  std::string name;
  std::string description;  // the line --help shows
  std::function<CommandAction(CLI::App& subcommand)> declare;
};

// The shell's commands, in the order --help lists them.
const std::vector<Command>& Commands();

// Runs one command line (argv[0] is the program). Data goes to `out`,
// messages and errors to `err`; questions are read from `in`, and asked
// only when `in` is std::cin on a terminal. Returns the exit status: 0
// done, 1 failed, 2 bad command line, 3 (kExitNotAvailable) not available
// yet.
int Run(int argc, char** argv, std::ostream& out, std::ostream& err);
int Run(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace quovera::app
