// The commands of the plug-in: its menu items, teaching and configuring
// quote pages, and the demo that runs the main job on the shipped sample.
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/quote_config.h"
#include "app/view.h"
#include "host/menus.h"
#include "platform/console_user_interface.h"
#include "storage/history_import.h"

namespace quovera::app::commands {
namespace {

namespace fs = std::filesystem;
using platform::Variant;

// The demo's "now" unless QUOVERA_NOW says otherwise: the trading day after
// the end of the shipped sample's history, the day its sample pages show.
constexpr const char* kDemoNow = "2024-12-23 18:00:00";

// The fields of the Ticker Lookup window.
struct LookupOptions {
  std::string url, ticker, type, sample, label, currency, start, stop;
  bool Empty() const {
    return url.empty() && ticker.empty() && type.empty() && sample.empty() && label.empty() &&
           currency.empty() && start.empty() && stop.empty();
  }
};

// Fills the Ticker Lookup window from the options, clicks "Search and
// Save", then types the markers, so that the preview shows what they cut.
void TeachByScript(platform::ConsoleUserInterface& ui, const LookupOptions& o) {
  platform::ConsoleUserInterface::WindowScript script;
  auto field = [&script](const char* label, const std::string& value) {
    if (!value.empty()) script.fields.emplace_back(label, value);
  };
  field("Internet Address :", o.url);
  field("Ticker :", o.ticker);
  field("Type of Value :", o.type);
  field("Value to find :", o.sample);
  field("Fixed Value in Table :", o.label);
  field("Currency :", o.currency);
  script.click = "Search and Save";
  if (!o.start.empty()) script.after.emplace_back("Between :", o.start);
  if (!o.stop.empty()) script.after.emplace_back("And", o.stop);
  ui.SetWindowScript("Ticker Lookup", std::move(script));
}

// The demo's lookups: one "Search and Save" per value, on the sample pages.
void TeachSampleLookups(CommandContext& c, const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ShellError("Cannot read " + path);
  const auto root = nlohmann::json::parse(in, nullptr, false);
  if (root.is_discarded() || !root.contains("lookups"))
    throw ShellError(path + ": a \"lookups\" list is required");
  const fs::path base = fs::path(path).parent_path();
  for (const auto& l : root["lookups"]) {
    LookupOptions o;
    o.url = "file://" + (base / l.value("page", "")).lexically_normal().string();
    o.ticker = l.value("ticker", "");
    o.type = l.value("type", "");
    o.sample = l.value("sample", "");
    o.label = l.value("label", "");
    o.currency = l.value("currency", "");
    o.start = l.value("start", "");
    o.stop = l.value("stop", "");
    c.out << o.ticker << " " << o.type << " \"" << o.sample << "\"\n";
    TeachByScript(c.ui(), o);
    c.host().ChooseMenuItem("Tools/Lookup Funds");
  }
}

void ChoosePluginItem(CommandContext& c, const std::string& command, const std::string& path) {
  auto& app = c.host();
  // Only a path that exists is chosen; otherwise the plug-in that provides
  // the command is not there (yet).
  std::shared_ptr<host::MenuImpl> menu =
      path.rfind("Popup/", 0) == 0 ? app.NewFolderPopup() : app.main_menu();
  std::string rest = path.rfind("Popup/", 0) == 0 ? path.substr(6) : path;
  bool found = true;
  while (found) {
    const auto slash = rest.find('/');
    const int position = menu->Find(rest.substr(0, slash));
    if (position < 0) {
      found = false;
    } else if (slash == std::string::npos) {
      break;
    } else {
      menu = menu->submenu(static_cast<std::size_t>(position));
      found = menu != nullptr;
      rest = rest.substr(slash + 1);
    }
  }
  if (!found) {
    throw ShellError("'" + command +
                         "' is not available yet: no plug-in has added the menu item \"" + path +
                         "\"",
                     kExitNotAvailable);
  }
  app.ChooseMenuItem(path);
}

// The id of the item at `path` ("Tools/Update Funds", "Popup/Rename"), the
// folder popup opened as the host opens it; 0 when there is no such item.
int MenuItemId(CommandContext& c, const std::string& path) {
  const bool popup = path.rfind("Popup/", 0) == 0;
  std::shared_ptr<host::MenuImpl> menu = popup ? c.host().NewFolderPopup() : c.host().main_menu();
  if (popup) c.host().events().Raise("OnMenuPopup", {Variant(std::shared_ptr<host::Menu>(menu))});
  std::string rest = popup ? path.substr(6) : path;
  while (menu) {
    const auto slash = rest.find('/');
    const int position = menu->Find(rest.substr(0, slash));
    if (position < 0) return 0;
    const host::MenuImpl::Item& item = menu->items()[static_cast<std::size_t>(position)];
    if (slash == std::string::npos) return item.submenu ? 0 : item.id;
    menu = item.submenu;
    rest = rest.substr(slash + 1);
  }
  return 0;
}

// The host's own items that the stand-in host carries out.
bool HostCarriesOut(int id) { return id == host::kCommandSave || id == host::kCommandRecalculate; }

// The menus with item ids, the folder popup as the host opens it.
void PrintMenus(CommandContext& c) {
  std::string out;
  host::PrintMenu(*c.host().main_menu(), 0, out);
  auto popup = c.host().NewFolderPopup();
  c.host().events().Raise("OnMenuPopup", {Variant(std::shared_ptr<host::Menu>(popup))});
  out += "Popup\n";
  host::PrintMenu(*popup, 1, out);
  c.out << out;
}

// The demo's recalculation: "Euro Growth" rebuilt from its transactions
// (a split, a dividend, a US share valued through the "USD to EUR" rate
// ticker), then its last days of history.
void ShowDemoRecalculation(CommandContext& c) {
  constexpr const char* kPortfolio = "Euro Growth";
  c.out << "\nTools/Portfolio Re-Calculation of \"" << kPortfolio << "\" from 2019-01-02:\n";
  auto selection = c.document().selection();
  selection->tickers.clear();
  selection->folders = {c.session.Folder(kPortfolio)};
  platform::ConsoleUserInterface::WindowScript script;
  script.fields.emplace_back("Start Date ", "2019-01-02");
  script.click = "Calculate";
  c.ui().SetWindowScript("Portfolio Calculation", std::move(script));
  c.host().ChooseMenuItem("Tools/Portfolio Re-Calculation");
  c.session.Settle();
  c.out << "\nHistory of \"" << kPortfolio << "\", last days:\n";
  std::vector<std::vector<Variant>> rows;
  const auto days = c.host().history().Read(host::HistoryTableName(kPortfolio), -1e9, 1e9);
  const std::size_t from = days.size() > 8 ? days.size() - 8 : 0;
  for (std::size_t i = from; i < days.size(); ++i) {
    rows.push_back(
        {platform::Date{days[i].day}, days[i].close ? Variant(*days[i].close) : Variant()});
  }
  c.out << RenderRows({"Date", "Close"}, rows, Format::kTable);
  c.out << "(" << days.size() << " days in all; `quovera history \"" << kPortfolio
        << "\"` and `quovera chart \"" << kPortfolio << "\"` show them)\n";
}

}  // namespace

// demo: a fresh data folder with the sample, its quote pages taught, the
// view before and after "Update Funds".
CommandAction Demo(CLI::App&) {
  return {.prepare =
              [](SessionOptions& options) {
                if (!options.document.empty()) {
                  throw ShellError(
                      "demo: the demo runs on a copy of the sample in a folder of its own; "
                      "leave out --doc",
                      2);
                }
                if (options.now.empty()) options.now = kDemoNow;
                if (options.data_dir.empty()) {
                  std::string temp = (fs::temp_directory_path() / "quovera-demo-XXXXXX").string();
                  if (!mkdtemp(temp.data()))
                    throw ShellError("Cannot create a folder for the demo");
                  options.data_dir = temp;
                } else if (std::error_code ec;
                           fs::exists(options.data_dir) && !fs::is_empty(options.data_dir, ec)) {
                  throw ShellError("demo: " + options.data_dir +
                                   " is not empty; the demo runs in a new or empty folder of "
                                   "its own, so that it never touches your files");
                }
                options.sample = true;
                // The recalculation asks before it deletes and rewrites.
                if (!options.answer) options.answer = true;
              },
          .run =
              [](CommandContext& c) {
                static const std::vector<std::string> kDemoColumns = {
                    "Name",        "Currency",   "Price",       "Prev. Close",
                    "Change",      "% Change",   "Last Trade",  "Total Value",
                    "% Portfolio", "% YTD Ret.", "% Year Ret.", "Morningstar Rating"};
                c.out << "Demo data folder: " << c.data_folder() << "\n"
                      << "Document: " << c.session.document_path() << "\n";
                c.out << "\nTools/Lookup Funds, once for each value to read:\n";
                TeachSampleLookups(
                    c, (fs::path(c.options.share_dir) / "sample" / "lookups.json").string());
                c.out << "\nBefore the update:\n";
                c.out << RenderView(BuildView(c.document(), kDemoColumns), Format::kTable);
                c.out << "\nTools/Update Funds:\n";
                c.host().ChooseMenuItem("Tools/Update Funds");
                c.session.Settle();
                c.out << "\nAfter the update:\n";
                c.out << RenderView(BuildView(c.document(), kDemoColumns), Format::kTable);
                ShowDemoRecalculation(c);
              }};
}

CommandAction Configure(CLI::App& command) {
  auto file = std::make_shared<std::string>();
  command
      .add_option("FILE", *file, "JSON file of quote pages: the keys are described in the README")
      ->required();
  return {.run = [file](CommandContext& c) {
    const int pages = ImportQuoteConfiguration(*file, c.data_folder());
    c.out << "Quote pages configured: " << pages << "\n";
  }};
}

CommandAction RemovePage(CLI::App& command) {
  struct Options {
    std::string ticker, site;
  };
  auto o = std::make_shared<Options>();
  command.add_option("SYMBOL", o->ticker, "Ticker of the page, as `list pages` shows it")
      ->required();
  command.add_option("URL", o->site, "Address of the page, as `list pages` shows it")->required();
  return {.run = [o](CommandContext& c) { RemoveQuotePage(c.data_folder(), o->ticker, o->site); }};
}

CommandAction Menu(CLI::App& command) {
  struct Options {
    std::string path;
    bool list = false;
  };
  auto o = std::make_shared<Options>();
  command.add_option("PATH", o->path, "Menu path such as \"Tools/Update Funds\"");
  command.add_flag("--list", o->list, "Print the menu tree with item ids");
  return {
      .run =
          [o](CommandContext& c) {
            if (o->list) {
              PrintMenus(c);
            } else if (o->path.empty()) {
              throw ShellError("menu: give a PATH such as \"Tools/Update Funds\", or --list", 2);
            } else {
              const int id = MenuItemId(c, o->path);
              if (id == 0) {
                throw ShellError(
                    "menu: no menu item \"" + o->path + "\"; `quovera menu --list` shows them", 2);
              }
              c.host().ChooseMenuItem(o->path);
              if (id < host::kFirstInsertedId && !HostCarriesOut(id)) {
                throw ShellError("\"" + o->path +
                                     "\" is an item of the host application that this "
                                     "stand-in host does not carry out",
                                 kExitNotAvailable);
              }
            }
          },
      .report = [o] { return o->list; }};
}

// lookup: "Tools/Lookup Funds", its window filled from the options when
// there are any, else asked for on the terminal.
CommandAction Lookup(CLI::App& command) {
  auto o = std::make_shared<LookupOptions>();
  command.add_option("--url", o->url, "Address of the quote page");
  command.add_option("--ticker", o->ticker, "Ticker symbol");
  command.add_option("--type", o->type, "Type of value (Price, Prev Close, ...)");
  command.add_option("--sample", o->sample, "The value as the page shows it now");
  command.add_option("--label", o->label, "A text that stands in the value's table");
  command.add_option("--currency", o->currency, "Currency of the page's prices");
  command.add_option("--start", o->start, "Start marker: the value follows it");
  command.add_option("--stop", o->stop, "Stop marker: the value ends before it");
  return {.run = [o](CommandContext& c) {
    if (!o->Empty()) TeachByScript(c.ui(), *o);
    ChoosePluginItem(c, "lookup", "Tools/Lookup Funds");
    // The window names the stored place only after a value was found and
    // saved; a page that did not load, or a sample not found, leaves none.
    bool stored = false;
    for (const auto& [label, value] : c.ui().last_window_outputs()) {
      if (label == "Stored :" && !value.empty()) stored = true;
    }
    if (!stored) throw ShellError("lookup: nothing was found and saved", 1);
  }};
}

namespace {

// Says which tickers of the document write one history table, which the
// update would fill with both their quotes.
void WarnSharedHistoryTables(CommandContext& c) {
  for (const host::SharedHistoryTable& shared : host::SharedHistoryTables(c.document())) {
    c.err << "quovera: warning: \"" << shared.symbols[0] << "\" and \"" << shared.symbols[1]
          << "\" write the same history table \"" << shared.table << "\"; their histories mix\n";
  }
}

}  // namespace

// update: "Tools/Update Funds"; fails when any configured page failed,
// which the update reports as an error each.
CommandAction Update(CLI::App&) {
  return {.run = [](CommandContext& c) {
    WarnSharedHistoryTables(c);
    const int before = c.ui().errors_reported();
    ChoosePluginItem(c, "update", "Tools/Update Funds");
    const int failed = c.ui().errors_reported() - before;
    if (failed > 0) {
      // What the other pages gave is kept before the command fails.
      c.session.Settle();
      c.session.Save();
      throw ShellError("update: " + std::to_string(failed) +
                           (failed == 1 ? " configured page failed" : " configured pages failed"),
                       1);
    }
  }};
}

// recalc: "Tools/Portfolio Re-Calculation" on the folder given (else on the
// selection), its dialog filled with the period and "Calculate" clicked.
CommandAction Recalc(CLI::App& command) {
  struct Options {
    std::string folder, start, end;
  };
  auto o = std::make_shared<Options>();
  command.add_option("FOLDER-PATH", o->folder,
                     "Portfolio to rebuild (\"Growth/Europe\"); default: the selection");
  command.add_option("--start", o->start, "First day to rebuild (ISO); default 2011-01-01");
  command.add_option("--end", o->end, "Last day to rebuild (ISO); default now");
  return {.run = [o](CommandContext& c) {
    platform::ConsoleUserInterface::WindowScript script;
    if (!o->start.empty()) {
      ParseDate(o->start, "--start");
      script.fields.emplace_back("Start Date ", o->start);
    }
    if (!o->end.empty()) {
      ParseDate(o->end, "--end");
      script.fields.emplace_back("End Date ", o->end);
    }
    if (!o->folder.empty()) {
      auto selection = c.document().selection();
      selection->tickers.clear();
      selection->folders = {c.session.Folder(o->folder)};
    }
    script.click = "Calculate";
    c.ui().SetWindowScript("Portfolio Calculation", std::move(script));
    ChoosePluginItem(c, "recalc", "Tools/Portfolio Re-Calculation");
    // The dialog tells what the rewrite did; a failure was shown to the
    // person and ends the command with status 1.
    for (const auto& [label, value] : c.ui().last_window_outputs()) {
      if (label == "Result :" && value.rfind("Failed", 0) == 0)
        throw ShellError("recalc: the history was left as it was", 1);
    }
  }};
}

CommandAction MenuItem(std::string name, std::string path) {
  return {.run = [name = std::move(name), path = std::move(path)](CommandContext& c) {
    ChoosePluginItem(c, name, path);
  }};
}

// import excel FILE | import database CONNECTION [--table NAME], with
// --ticker naming the ticker whose history to fill; what is not given is
// asked for on the terminal.
CommandAction Import(CLI::App& command) {
  struct Options {
    std::string source, target, table, ticker;
  };
  auto o = std::make_shared<Options>();
  command.add_option("SOURCE", o->source, "excel (a .xls, .xlsx or .csv file) or database")
      ->required()
      ->check(CLI::IsMember({"excel", "database"}));
  command.add_option("FILE_OR_CONNECTION", o->target,
                     "The file, or the ODBC connection string (\"DSN=...\" or \"Driver=...\")");
  command.add_option("--table", o->table, "The database table to import");
  command.add_option("--ticker", o->ticker, "Fill this ticker's own history table");
  return {.run = [o](CommandContext& c) {
    const bool excel = o->source == "excel";
    if (!o->table.empty() && excel) throw ShellError("import excel: --table is for a database", 2);
    if (!o->target.empty()) {
      c.ui().SetDialogAnswer(
          excel ? storage::kImportFileDialogTitle : storage::kImportDatabaseDialogTitle, o->target);
    }
    if (!o->ticker.empty()) c.ui().SetDialogAnswer(storage::kImportTickerQuestion, o->ticker);
    if (!o->table.empty()) {
      platform::ConsoleUserInterface::WindowScript script;
      script.fields.emplace_back("Table :", o->table);
      c.ui().SetWindowScript("Tables", std::move(script));
    }
    ChoosePluginItem(
        c, "import",
        excel ? "Tools/Import History Data/From Excel" : "Tools/Import History Data/From Database");
    if (c.ui().last_message().rfind("Error Load : ", 0) == 0)
      throw ShellError("import: nothing was imported", 1);
  }};
}

// create-portfolio KIND: the menu item "View/Create Portfolio/By ...". Fails
// when no portfolio was created (one of that kind exists already, no asset
// classes): the plug-in's message says why, and nothing is saved.
CommandAction CreatePortfolio(CLI::App& command) {
  static const std::map<std::string, std::string> kKinds = {{"by-year", "By Year"},
                                                            {"by-currency", "By Currency"},
                                                            {"by-exchange", "By Exchange"},
                                                            {"by-type", "By Type"},
                                                            {"by-asset-class", "By Asset Class"}};
  auto kind = std::make_shared<std::string>();
  command.add_option("KIND", *kind, "by-year, by-currency, by-exchange, by-type or by-asset-class")
      ->required()
      ->transform([](std::string word) {
        // The kind may also be named without "by-", or as the menu item.
        std::string lower;
        for (char ch : word) lower += ch == ' ' ? '-' : static_cast<char>(std::tolower(ch));
        if (lower.rfind("by-", 0) != 0) lower = "by-" + lower;
        return kKinds.count(lower) ? lower : word;
      })
      ->check(
          CLI::IsMember({"by-year", "by-currency", "by-exchange", "by-type", "by-asset-class"}));
  return {.run = [kind](CommandContext& c) {
    const std::string& name = kKinds.at(*kind);
    auto present = [&c, &name] {
      for (const auto& folder : c.host().document()->top()->folders()) {
        if (folder->Name() == name) return true;
      }
      return false;
    };
    const bool before = present();
    ChoosePluginItem(c, "create-portfolio", "View/Create Portfolio/" + name);
    if (before || !present()) {
      throw ShellError("create-portfolio: no portfolio \"" + name + "\" was created", 1);
    }
  }};
}

}  // namespace quovera::app::commands
