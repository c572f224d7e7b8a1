// quovera: the command-line shell. It opens a document and a data folder,
// starts the host with its plug-ins, carries out one command, lets timers
// and events settle, saves the document and exits.
#include <signal.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iostream>

#include "app/quote_config.h"
#include "app/rates_command.h"
#include "app/session.h"
#include "app/view.h"
#include "host/document_io.h"
#include "platform/date.h"
#include "platform/module.h"
#include "platform/number_text.h"
#include "platform/registry.h"
#include "platform/console_user_interface.h"

namespace quovera::app {
namespace {

namespace fs = std::filesystem;
using platform::Date;
using platform::Variant;

// The demo's "now" unless QUOVERA_NOW says otherwise: the trading day after
// the end of the shipped sample's history, the day its sample pages show.
constexpr const char* kDemoNow = "2024-12-23 18:00:00";

Format ParseFormat(const std::string& text) {
  if (text == "csv") return Format::kCsv;
  if (text == "json") return Format::kJson;
  return Format::kTable;
}

Date ParseDate(const std::string& text, const char* what) {
  auto date = platform::ParseIsoDate(text);
  if (!date) throw ShellError(std::string(what) + " is not an ISO date: \"" + text + "\"", 2);
  return *date;
}

// A value typed on the command line: a number when it reads as one with
// ".", true/false, otherwise text (dates become dates where the property
// holds one).
Variant TypedValue(const std::string& text) {
  if (auto number = platform::ParseNumber(text, '.')) {
    if (text.find_first_of(".eE") == std::string::npos && std::abs(*number) < 9e15) {
      return static_cast<std::int64_t>(*number);
    }
    return *number;
  }
  if (text == "true" || text == "True") return true;
  if (text == "false" || text == "False") return false;
  return text;
}

// Commands that are menu items of the plug-in.
struct PluginCommand {
  const char* name;
  const char* menu_path;
};

struct LookupOptions {
  std::string url, ticker, type, sample, label, currency, start, stop;
  bool Empty() const {
    return url.empty() && ticker.empty() && type.empty() && sample.empty() && label.empty() &&
           currency.empty() && start.empty() && stop.empty();
  }
};

// Fills the Ticker Lookup window from the options, clicks "Search and
// Save", then types the markers, so that the preview shows what they cut.
void TeachByScript(Session& session, const LookupOptions& o) {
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
  session.console().SetWindowScript("Ticker Lookup", std::move(script));
}

void ChoosePluginItem(Session& session, const std::string& command, const std::string& path) {
  auto& app = session.app();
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
    throw ShellError("'" + command + "' is not available yet: no plug-in has added the menu item \"" +
                         path + "\"",
                     kExitNotAvailable);
  }
  app.ChooseMenuItem(path);
}

// The demo's lookups: one "Search and Save" per value, on the sample pages.
void TeachSampleLookups(Session& session, const std::string& path);

int Run(int argc, char** argv) {
  CLI::App cli{"Quovera: quotes, history and analytics for your portfolio"};
  cli.require_subcommand(1);
  cli.fallthrough();

  SessionOptions options;
  std::string data_dir_env = std::getenv("QUOVERA_DATA_DIR") ? std::getenv("QUOVERA_DATA_DIR") : "";
  cli.add_option("--doc", options.document, "Portfolio document (JSON)");
  cli.add_option("--data-dir", options.data_dir, "Data folder: the plug-in's files lie directly in it");
  bool yes = false, no = false;
  auto* yes_flag = cli.add_flag("--yes", yes, "Answer Yes to every question");
  cli.add_flag("--no", no, "Answer No to every question")->excludes(yes_flag);
  cli.add_option("--select", options.select_folders, "Select a folder (path from the portfolio down)");
  cli.add_option("--select-ticker", options.select_tickers, "Select a ticker by symbol");

  std::string format_text = "table";
  auto add_format = [&format_text](CLI::App* command) {
    command->add_option("--format", format_text, "table, csv or json")
        ->check(CLI::IsMember({"table", "csv", "json"}));
  };

  auto* demo = cli.add_subcommand("demo", "Run the main job on the shipped sample");
  auto* show = cli.add_subcommand("show", "Print the portfolio view");
  add_format(show);
  std::vector<std::string> show_columns;
  show->add_option("--columns", show_columns, "Only these columns, in this order")->delimiter(',');

  auto* configure = cli.add_subcommand("configure", "Configure quote pages from a JSON file");
  std::string configure_file;
  configure->add_option("FILE", configure_file)->required();

  double page_timeout_s = 30, max_page_mb = 20;
  cli.add_option("--page-timeout", page_timeout_s, "Seconds a page may take to load");
  cli.add_option("--max-page-size", max_page_mb, "Megabytes a page may have");

  auto* menu = cli.add_subcommand("menu", "Choose a menu item by its path, or list the menus");
  std::string menu_path;
  bool menu_list = false;
  menu->add_option("PATH", menu_path, "Menu path such as \"Tools/Update Funds\"");
  menu->add_flag("--list", menu_list, "Print the menu tree with item ids");

  auto* new_doc = cli.add_subcommand("new", "Create an empty document and use it from now on");
  std::string new_file, new_currency;
  new_doc->add_option("FILE", new_file)->required();
  new_doc->add_option("--currency", new_currency, "Document currency");

  auto* add_folder = cli.add_subcommand("add-folder", "Add a folder (portfolio or sub-folder)");
  std::string folder_path, folder_currency;
  bool folder_inactive = false;
  add_folder->add_option("PATH", folder_path)->required();
  add_folder->add_option("--currency", folder_currency);
  add_folder->add_flag("--inactive", folder_inactive);

  auto* add_ticker = cli.add_subcommand("add-ticker", "Add a ticker to a folder");
  std::string ticker_folder, ticker_symbol, ticker_name, ticker_currency, ticker_type, ticker_exchange;
  add_ticker->add_option("FOLDER-PATH", ticker_folder)->required();
  add_ticker->add_option("SYMBOL", ticker_symbol)->required();
  add_ticker->add_option("--name", ticker_name);
  add_ticker->add_option("--currency", ticker_currency);
  add_ticker->add_option("--type", ticker_type);
  add_ticker->add_option("--exchange", ticker_exchange);

  auto* set = cli.add_subcommand("set", "Set ticker properties");
  std::string set_symbol;
  std::vector<std::string> assignments;
  set->add_option("SYMBOL", set_symbol)->required();
  set->add_option("NAME=VALUE", assignments)->required();

  auto* quote = cli.add_subcommand("quote", "Change a ticker's quote as the host's own update does");
  std::string quote_symbol, quote_time;
  std::optional<double> quote_price, quote_prev;
  quote->add_option("SYMBOL", quote_symbol)->required();
  quote->add_option("--price", quote_price);
  quote->add_option("--prev-close", quote_prev);
  quote->add_option("--time", quote_time, "Time of the quote (ISO); default now");

  auto* add_tx = cli.add_subcommand("add-transaction", "Add a transaction to a ticker");
  std::string tx_symbol, tx_date, tx_type, tx_currency, tx_ratio, tx_folder;
  double tx_shares = 0, tx_price = 0, tx_forex = 1, tx_commission = 0;
  add_tx->add_option("SYMBOL", tx_symbol)->required();
  add_tx->add_option("--date", tx_date)->required();
  add_tx->add_option("--type", tx_type)->required();
  add_tx->add_option("--shares", tx_shares);
  add_tx->add_option("--price", tx_price);
  add_tx->add_option("--forex", tx_forex);
  add_tx->add_option("--currency", tx_currency);
  add_tx->add_option("--commission", tx_commission);
  add_tx->add_option("--ratio", tx_ratio, "Split ratio NEW:OLD");
  add_tx->add_option("--folder", tx_folder, "Folder of the ticker when the symbol is held twice");

  auto* add_history = cli.add_subcommand("add-history", "Add or correct a day of history");
  std::string hist_symbol, hist_date;
  std::optional<double> hist_open, hist_high, hist_low, hist_volume;
  double hist_close = 0;
  add_history->add_option("SYMBOL", hist_symbol)->required();
  add_history->add_option("DATE", hist_date)->required();
  add_history->add_option("--close", hist_close)->required();
  add_history->add_option("--open", hist_open);
  add_history->add_option("--high", hist_high);
  add_history->add_option("--low", hist_low);
  add_history->add_option("--volume", hist_volume);

  auto* history = cli.add_subcommand("history", "Print the history of a ticker or portfolio");
  std::string history_name, history_from, history_to;
  history->add_option("SYMBOL|PORTFOLIO", history_name)->required();
  history->add_option("--from", history_from);
  history->add_option("--to", history_to);
  add_format(history);

  auto* rates = cli.add_subcommand("rates", "Print the exchange rates of forex.txt");
  auto* rates_import = rates->add_subcommand("import", "Write forex.txt from a reference-rate CSV");
  std::string rates_file, rates_base = "EUR";
  rates_import->add_option("FILE", rates_file, "CSV: a header of currency codes and a row of rates")
      ->required();
  rates_import->add_option("--base", rates_base, "Currency the rates are quoted against");
  auto* rates_convert = rates->add_subcommand("convert", "Convert an amount between currencies");
  double convert_amount = 0;
  std::string convert_from, convert_to;
  rates_convert->add_option("AMOUNT", convert_amount)->required();
  rates_convert->add_option("FROM", convert_from)->required();
  rates_convert->add_option("TO", convert_to)->required();

  auto* chart = cli.add_subcommand("chart", "Write the historical chart of a ticker or portfolio");
  std::string chart_name;
  chart->add_option("SYMBOL|PORTFOLIO", chart_name)->required();

  const PluginCommand plugin_commands[] = {
      {"update", "Tools/Update Funds"},
      {"recalc", "Tools/Portfolio Re-Calculation"},
  };
  auto* lookup = cli.add_subcommand("lookup", "Teach where a value stands on a page (\"Tools/Lookup Funds\")");
  LookupOptions lookup_options;
  lookup->add_option("--url", lookup_options.url, "Address of the quote page");
  lookup->add_option("--ticker", lookup_options.ticker, "Ticker symbol");
  lookup->add_option("--type", lookup_options.type, "Type of value (Price, Prev Close, ...)");
  lookup->add_option("--sample", lookup_options.sample, "The value as the page shows it now");
  lookup->add_option("--label", lookup_options.label, "A text that stands in the value's table");
  lookup->add_option("--currency", lookup_options.currency, "Currency of the page's prices");
  lookup->add_option("--start", lookup_options.start, "Start marker: the value follows it");
  lookup->add_option("--stop", lookup_options.stop, "Stop marker: the value ends before it");
  for (const PluginCommand& c : plugin_commands) {
    cli.add_subcommand(c.name, std::string("Same as the menu item \"") + c.menu_path + "\"");
  }
  auto* import = cli.add_subcommand("import", "Import history (excel or database)");
  std::string import_source;
  import->add_option("SOURCE", import_source)->required()->check(CLI::IsMember({"excel", "database"}));
  auto* create = cli.add_subcommand("create-portfolio", "Create a derived portfolio");
  std::string create_kind;
  create->add_option("KIND", create_kind, "year, currency, exchange, type or asset-class")
      ->required()
      ->check(CLI::IsMember({"year", "currency", "exchange", "type", "asset-class"}));

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = cli.exit(e);
    return code == 0 ? 0 : 2;
  }

  if (yes) options.answer = true;
  if (no) options.answer = false;
  if (options.data_dir.empty()) options.data_dir = data_dir_env;
  if (const char* now = std::getenv("QUOVERA_NOW")) options.now = now;
  options.share_dir =
      (fs::path(platform::Folders::ExecutableFolder()) / ".." / "share" / "quovera").lexically_normal();
  if (const char* share = std::getenv("QUOVERA_SHARE_DIR")) options.share_dir = share;
  options.registry = platform::Folders::RegistrationFile(platform::Folders::ExecutableFolder());

  options.browser.total_timeout_ms = static_cast<long>(page_timeout_s * 1000);
  options.browser.max_body_bytes = static_cast<std::int64_t>(max_page_mb * 1024 * 1024);
  if (const char* agent = std::getenv("QUOVERA_USER_AGENT")) options.browser.user_agent = agent;

  const bool is_demo = demo->parsed();
  if (is_demo) {
    if (options.now.empty()) options.now = kDemoNow;
    if (options.data_dir.empty()) {
      std::string temp = (fs::temp_directory_path() / "quovera-demo-XXXXXX").string();
      if (!mkdtemp(temp.data())) throw ShellError("Cannot create a folder for the demo");
      options.data_dir = temp;
    }
    options.document.clear();
  }
  if (new_doc->parsed()) {
    if (fs::exists(new_file)) throw ShellError(new_file + " exists already; choose another name");
    host::DocumentImpl empty(fs::path(new_file).stem().string(), nullptr, nullptr, nullptr);
    empty.context().currency = new_currency;
    host::SaveDocument(empty, new_file);
    options.document = new_file;
  }

  Session session(options, std::cin, std::cout, std::cerr);
  session.Open();
  const Format format = ParseFormat(format_text);

  if (lookup->parsed()) {
    if (!lookup_options.Empty()) TeachByScript(session, lookup_options);
    ChoosePluginItem(session, "lookup", "Tools/Lookup Funds");
  } else if (is_demo) {
    static const std::vector<std::string> kDemoColumns = {
        "Name", "Currency", "Price", "Prev. Close", "Change", "% Change", "Last Trade", "Total Value",
        "% Portfolio", "% YTD Ret.", "% Year Ret.", "Morningstar Rating"};
    std::cout << "Demo data folder: " << session.data_folder() << "\n"
              << "Document: " << session.document_path() << "\n";
    std::cout << "\nTools/Lookup Funds, once for each value to read:\n";
    TeachSampleLookups(session, (fs::path(options.share_dir) / "sample" / "lookups.json").string());
    std::cout << "\nBefore the update:\n";
    std::cout << RenderView(BuildView(session.document(), kDemoColumns), Format::kTable);
    std::cout << "\nTools/Update Funds:\n";
    session.app().ChooseMenuItem("Tools/Update Funds");
    session.Settle();
    std::cout << "\nAfter the update:\n";
    std::cout << RenderView(BuildView(session.document(), kDemoColumns), Format::kTable);
  } else if (show->parsed()) {
    std::cout << RenderView(BuildView(session.document(), show_columns), format);
  } else if (configure->parsed()) {
    std::cout << "Quote pages configured: "
              << ImportQuoteConfiguration(configure_file, session.data_folder()) << "\n";
  } else if (menu->parsed()) {
    if (menu_list) {
      std::string out;
      host::PrintMenu(*session.app().main_menu(), 0, out);
      auto popup = session.app().NewFolderPopup();
      session.app().events().Raise("OnMenuPopup", {Variant(std::shared_ptr<host::Menu>(popup))});
      out += "Popup\n";
      host::PrintMenu(*popup, 1, out);
      std::cout << out;
    } else if (menu_path.empty()) {
      throw ShellError("menu: give a PATH such as \"Tools/Update Funds\", or --list", 2);
    } else {
      session.app().ChooseMenuItem(menu_path);
    }
  } else if (new_doc->parsed()) {
    std::cout << "Created " << session.document_path() << "\n";
  } else if (add_folder->parsed()) {
    const auto slash = folder_path.rfind('/');
    auto parent = slash == std::string::npos ? session.document().top()
                                             : session.Folder(folder_path.substr(0, slash));
    const std::string name = slash == std::string::npos ? folder_path : folder_path.substr(slash + 1);
    if (name.empty()) throw ShellError("add-folder: the folder needs a name", 2);
    if (session.document().FindFolder(folder_path)) throw ShellError("The folder \"" + folder_path + "\" exists already");
    auto folder = session.document().NewFolder();
    folder->SetName(name);
    if (!folder_currency.empty()) folder->SetProperty("Currency", folder_currency);
    if (folder_inactive) folder->SetProperty("Active", false);
    parent->Insert(folder, -1);
  } else if (add_ticker->parsed()) {
    auto folder = session.Folder(ticker_folder);
    auto ticker = session.document().NewTicker();
    ticker->SetProperty("Symbol", ticker_symbol);
    if (!ticker_name.empty()) ticker->SetProperty("Name", ticker_name);
    if (!ticker_currency.empty()) ticker->SetProperty("Currency", ticker_currency);
    if (!ticker_type.empty()) ticker->SetProperty("Type", ticker_type);
    if (!ticker_exchange.empty()) ticker->SetProperty("Exchange", ticker_exchange);
    folder->Insert(ticker, -1);
  } else if (set->parsed()) {
    auto ticker = session.Ticker(set_symbol);
    for (const std::string& a : assignments) {
      const auto eq = a.find('=');
      if (eq == std::string::npos || eq == 0) throw ShellError("set: expected NAME=VALUE, got \"" + a + "\"", 2);
      ticker->SetProperty(a.substr(0, eq), TypedValue(a.substr(eq + 1)));
    }
  } else if (quote->parsed()) {
    auto ticker = session.Ticker(quote_symbol);
    if (quote_prev) ticker->SetProperty("Prev. Close", *quote_prev);
    if (quote_price) ticker->SetProperty("Price", *quote_price);
    const Variant prev = ticker->GetProperty("Prev. Close");
    if (quote_price && prev.IsNumeric() && prev.ToDouble() != 0) {
      ticker->SetProperty("Change", *quote_price - prev.ToDouble());
      ticker->SetProperty("% Change", (*quote_price - prev.ToDouble()) * 100 / prev.ToDouble());
    }
    ticker->SetProperty("Last Trade",
                        quote_time.empty() ? session.clock().Now() : ParseDate(quote_time, "--time"));
    session.app().events().Raise("OnTickerUpdated", {Variant(host::TickerPtr(ticker))});
  } else if (add_tx->parsed()) {
    std::shared_ptr<host::TickerImpl> ticker;
    if (!tx_folder.empty()) {
      for (const auto& t : session.Folder(tx_folder)->tickers()) {
        if (host::SameName(t->Symbol(), tx_symbol)) ticker = t;
      }
      if (!ticker) throw ShellError("No ticker \"" + tx_symbol + "\" in the folder \"" + tx_folder + "\"");
    } else {
      ticker = session.Ticker(tx_symbol);
    }
    host::TransactionData t;
    t.date = ParseDate(tx_date, "--date");
    t.type = tx_type;
    t.shares = tx_shares;
    t.price = tx_price;
    t.forex = tx_forex;
    t.currency = tx_currency;
    t.commission = tx_commission;
    t.ratio = tx_ratio;
    if (host::MovementOf(t.type) == host::Movement::kSplit && host::SplitFactor(t.ratio) <= 0) {
      throw ShellError("add-transaction: a split needs --ratio NEW:OLD such as 2:1", 2);
    }
    ticker->AddTransaction(std::move(t));
  } else if (add_history->parsed()) {
    const Date day = platform::DateOnly(ParseDate(hist_date, "DATE"));
    session.app().history().Write(host::HistoryTableName(hist_symbol),
                                  host::HistoryRow{day.serial, hist_open, hist_high, hist_low,
                                                   hist_close, hist_volume});
    if (auto ticker = session.document().FindTicker(hist_symbol)) {
      session.app().events().Raise("OnHistoryUpdated", {Variant(host::TickerPtr(ticker))});
    }
  } else if (history->parsed()) {
    const double from = history_from.empty() ? -1e9 : ParseDate(history_from, "--from").serial;
    const double to = history_to.empty() ? 1e9 : ParseDate(history_to, "--to").serial;
    const std::string table = host::HistoryTableName(history_name);
    std::vector<std::vector<Variant>> rows;
    auto value = [](const std::optional<double>& v) { return v ? Variant(*v) : Variant(); };
    for (const host::HistoryRow& r : session.app().history().Read(table, from, to)) {
      rows.push_back({Date{r.day}, value(r.open), value(r.high), value(r.low), value(r.close),
                      value(r.volume)});
    }
    if (rows.empty() && format == Format::kTable) {
      std::cout << "No history for \"" << history_name << "\" (table " << table << ")\n";
    } else {
      std::cout << RenderRows({"Date", "Open", "High", "Low", "Close", "Volume"}, rows, format);
    }
  } else if (rates_import->parsed()) {
    std::ifstream in(rates_file, std::ios::binary);
    if (!in) throw ShellError("Cannot read " + rates_file);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    const std::string forex = ImportReferenceRates(text.str(), &error, rates_base);
    if (forex.empty()) throw ShellError(rates_file + ": " + error);
    WriteForexFile(session.data_folder(), forex);
    // The plug-in and the host read the new rates as the host's reload does.
    session.app().ChooseMenuItem("Tools/Recalculate");
    storage::ExchangeRates table;
    table.Load(session.data_folder());
    std::cout << RatesTable(table);
  } else if (rates_convert->parsed()) {
    storage::ExchangeRates table;
    table.Load(session.data_folder());
    double amount = convert_amount;
    const Variant converted = table.ConvertPrice(amount, convert_from, convert_to,
                                                 session.data_folder(), platform::UserDecimalSeparator());
    std::cout << platform::FormatFixed(converted.ToDouble(), 2, platform::UserDecimalSeparator()) << "\n";
  } else if (rates->parsed()) {
    storage::ExchangeRates table;
    table.Load(session.data_folder());
    std::cout << RatesTable(table);
    if (!table.IsOpen()) throw ShellError("No exchange rates could be read from " + table.path());
  } else if (chart->parsed()) {
    std::cout << session.app().WriteChart(chart_name) << "\n";
  } else if (import->parsed()) {
    ChoosePluginItem(session, "import",
                     import_source == "excel" ? "Tools/Import History Data/From Excel"
                                              : "Tools/Import History Data/From Database");
  } else if (create->parsed()) {
    static const std::map<std::string, std::string> kKinds = {
        {"year", "By Year"}, {"currency", "By Currency"}, {"exchange", "By Exchange"},
        {"type", "By Type"}, {"asset-class", "By Asset Class"}};
    ChoosePluginItem(session, "create-portfolio", "View/Create Portfolio/" + kKinds.at(create_kind));
  } else {
    for (const PluginCommand& c : plugin_commands) {
      if (cli.got_subcommand(c.name)) ChoosePluginItem(session, c.name, c.menu_path);
    }
  }

  session.Settle();
  session.Save();
  return 0;
}

void TeachSampleLookups(Session& session, const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ShellError("Cannot read " + path);
  const auto root = nlohmann::json::parse(in, nullptr, false);
  if (root.is_discarded() || !root.contains("lookups")) throw ShellError(path + ": a \"lookups\" list is required");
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
    std::cout << o.ticker << " " << o.type << " \"" << o.sample << "\"\n";
    TeachByScript(session, o);
    session.app().ChooseMenuItem("Tools/Lookup Funds");
  }
}

}  // namespace
}  // namespace quovera::app

int main(int argc, char** argv) {
  try {
    return quovera::app::Run(argc, argv);
  } catch (const quovera::platform::NotAvailableError& e) {
    std::cerr << "quovera: " << e.what() << "\n";
    return quovera::app::kExitNotAvailable;
  } catch (const quovera::platform::NoAnswerError& e) {
    std::cerr << "quovera: " << e.what() << "\n";
    return 1;
  } catch (const quovera::app::ShellError& e) {
    std::cerr << "quovera: " << e.what() << "\n";
    return e.code();
  } catch (const std::exception& e) {
    std::cerr << "quovera: " << e.what() << "\n";
    return 1;
  }
}
