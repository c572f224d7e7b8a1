/*
 * Lists the shell's commands by name, with their descriptions and the functions that declare their
 * arguments, and parses the dates typed on the command line. Commands() builds its table on the
 * first call and hands out that same vector afterwards, so the table's order is the order callers
 * see. Report wraps a declaring function so that the action it returns always answers true from
 * its report hook. PluginMenuItem makes a row whose action chooses a menu item by its path.
 */
#include "app/commands.h"

namespace quovera::app {
namespace {

// A command that is a menu item of the plug-in.
[[maybe_unused]] Command PluginMenuItem(const char* name, const char* path) {
  // The description quotes the menu path, e.g. "Same as the menu item "Tools/Update Funds"", and
  // the action ignores the subcommand's arguments.
  return {name, std::string("Same as the menu item \"") + path + "\"",
          [name, path](CLI::App&) { return commands::MenuItem(name, path); }};
}

// A command that only reports, whatever its arguments.
template <typename Declare>
std::function<CommandAction(CLI::App&)> Report(Declare declare) {
  return [declare](CLI::App& command) {
    CommandAction action = declare(command);
    // The hook is set after `declare` has run, so it replaces any report hook the declaring
    // function put on the action.
    action.report = [] { return true; };
    return action;
  };
}

}  // namespace

const std::vector<Command>& Commands() {
  using namespace commands;
  // A function-local static: built once, on first use, and initialized only once even when several
  // threads call at the same time.
  static const std::vector<Command> kCommands = {
      {"demo", "Run the main job on the shipped sample", Demo},
      {"show", "Print the portfolio view", Report(Show)},
      {"configure", "Configure quote pages from a JSON file", Configure},
      {"remove-page", "Remove a configured quote page and where its values stand", RemovePage},
      {"menu", "Choose a menu item by its path, or list the menus", Menu},
      {"new", "Create an empty document and use it from now on", New},
      {"add-folder", "Add a folder (portfolio or sub-folder)", AddFolder},
      {"add-ticker", "Add a ticker to a folder", AddTicker},
      {"set", "Set ticker properties", Set},
      {"quote", "Change a ticker's quote as the host's own update does", Quote},
      {"add-transaction", "Add a transaction to a ticker", AddTransaction},
      {"add-history", "Add or correct a day of history", AddHistory},
      {"remove-ticker", "Remove a ticker from a folder", RemoveTicker},
      {"remove-folder", "Remove a folder with what it holds", RemoveFolder},
      {"remove-transaction", "Remove a ticker's transaction by its number", RemoveTransaction},
      {"rename", "Rename a folder", Rename},
      {"move", "Move a ticker to another folder", Move},
      {"history", "Print the history of a ticker or portfolio", Report(History)},
      {"list", "List the tickers, a ticker's transactions or the quote pages", Report(List)},
      {"rates", "Print the exchange rates of forex.txt", Report(Rates)},
      {"chart", "Write the historical chart of a ticker or portfolio", Report(Chart)},
      {"lookup", "Teach where a value stands on a page (\"Tools/Lookup Funds\")", Lookup},
      {"update", "Same as the menu item \"Tools/Update Funds\"", Update},
      {"recalc", "Rebuild a portfolio's history (\"Tools/Portfolio Re-Calculation\")", Recalc},
      {"import", "Import history (excel or database)", Import},
      {"create-portfolio", "Create a derived portfolio", CreatePortfolio},
  };
  return kCommands;
}

namespace commands {

platform::Date ParseDate(const std::string& text, const char* what) {
  auto date = platform::ParseIsoDate(text);
  // Exit status 2 marks a bad argument; the message names the argument and quotes the text as it
  // was typed.
  if (!date) throw ShellError(std::string(what) + " is not an ISO date: \"" + text + "\"", 2);
  return *date;
}

}  // namespace commands
}  // namespace quovera::app
