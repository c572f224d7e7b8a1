// The shell's commands. Each is one function: it adds the command's
// arguments to its subcommand and returns what the command does with them.
// Commands() in commands.cc lists them by name with their descriptions; a
// new command is a function here and a row there.
#pragma once

#include <string>

#include "app/shell.h"
#include "platform/date.h"

namespace quovera::app::commands {

// What the shell prints (commands_view.cc).
CommandAction Show(CLI::App& command);
CommandAction History(CLI::App& command);
CommandAction Chart(CLI::App& command);
CommandAction Rates(CLI::App& command);
CommandAction List(CLI::App& command);

// Editing the document (commands_document.cc).
CommandAction New(CLI::App& command);
CommandAction AddFolder(CLI::App& command);
CommandAction AddTicker(CLI::App& command);
CommandAction Set(CLI::App& command);
CommandAction Quote(CLI::App& command);
CommandAction AddTransaction(CLI::App& command);
CommandAction AddHistory(CLI::App& command);
CommandAction RemoveTicker(CLI::App& command);
CommandAction RemoveFolder(CLI::App& command);
CommandAction RemoveTransaction(CLI::App& command);
CommandAction Rename(CLI::App& command);
CommandAction Move(CLI::App& command);

// The plug-in: its menu items, its quote pages, the demo (commands_plugin.cc).
CommandAction Demo(CLI::App& command);
CommandAction Configure(CLI::App& command);
CommandAction RemovePage(CLI::App& command);
CommandAction Menu(CLI::App& command);
CommandAction Lookup(CLI::App& command);
CommandAction Update(CLI::App& command);
CommandAction Recalc(CLI::App& command);
CommandAction Import(CLI::App& command);
CommandAction CreatePortfolio(CLI::App& command);
// Chooses the menu item at `path` as the command `name`; exit status 3 when
// no plug-in has added it.
CommandAction MenuItem(std::string name, std::string path);

// A date typed on the command line, `what` naming the argument; a
// ShellError with exit status 2 when it is not ISO.
platform::Date ParseDate(const std::string& text, const char* what);

}  // namespace quovera::app::commands
