// The commands that print: the portfolio view, a history, a chart's path,
// the exchange rates, lists of tickers, transactions and quote pages.
#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "app/commands.h"
#include "app/rates_command.h"
#include "app/view.h"
#include "platform/number_text.h"
#include "storage/config_store.h"
#include "storage/page_engines.h"

namespace quovera::app::commands {
namespace {

using platform::Date;
using platform::Variant;

// With --format csv or json the run's messages go to the error stream, so
// that standard output carries the data alone. `format` is read when the
// session opens, after the command line was parsed.
template <typename Options>
std::function<void(SessionOptions&)> MachineOutputPreparer(std::shared_ptr<Options> o) {
  return [o](SessionOptions& options) {
    if (o->format != "table") options.messages_to_error_stream = true;
  };
}

// --format and --wide of the commands that print a table.
void AddFormat(CLI::App& command, std::string& format, bool* wide) {
  command.add_option("--format", format, "table (default), csv or json")
      ->check(CLI::IsMember({"table", "csv", "json"}));
  if (wide) command.add_flag("--wide", *wide, "Table: never cut long names to fit the terminal");
}

// Columns of the terminal on standard output: its window size, else
// $COLUMNS, else 80.
std::size_t TerminalWidth() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const long value = std::strtol(columns, nullptr, 10);
    if (value > 0) return static_cast<std::size_t>(value);
  }
  return 80;
}

// The table style for the run's output: on a terminal the lines fit its
// width (unless --wide) and changes are coloured, unless NO_COLOR is set to
// anything but empty text. Elsewhere (a file, a pipe, a test's stream)
// nothing is cut and nothing coloured.
TableStyle OutputStyle(const CommandContext& c, bool wide) {
  TableStyle style = UserTableStyle();
  if (&c.out != &std::cout || !isatty(STDOUT_FILENO)) return style;
  if (!wide) style.width = TerminalWidth();
  const char* no_colour = std::getenv("NO_COLOR");
  style.colour = no_colour == nullptr || *no_colour == '\0';
  return style;
}

Format ParseFormat(const std::string& text) {
  if (text == "csv") return Format::kCsv;
  if (text == "json") return Format::kJson;
  return Format::kTable;
}

bool HoldsFolderNamed(const host::FolderImpl& folder, const std::string& name) {
  for (const auto& sub : folder.folders()) {
    if (host::SameName(sub->Name(), name) || HoldsFolderNamed(*sub, name)) return true;
  }
  return false;
}

// The ticker or folder a history or chart is asked for; the history of a
// folder (a portfolio or a sub-folder) is kept under its name.
void RequireTickerOrFolder(CommandContext& c, const std::string& name) {
  if (c.document().FindTicker(name) || HoldsFolderNamed(*c.document().top(), name)) return;
  throw ShellError("No ticker \"" + name + "\" and no folder of that name in " +
                   c.session.document_path());
}

// Names on standard error the currencies of the document that the folder
// totals count one to one, for want of a rate in forex.txt.
void ReportCurrenciesWithoutRate(CommandContext& c) {
  const std::vector<std::string> unknown = host::CurrenciesWithoutRate(c.document());
  if (unknown.empty()) return;
  std::string codes;
  for (const std::string& code : unknown) codes += (codes.empty() ? "" : ", ") + code;
  c.err << "No exchange rate in " << storage::kForexFileName << " for " << codes
        << ": counted 1:1 in the folder totals\n";
}

// The table of forex.txt; as CSV or JSON its rows alone, its problems on
// standard error.
void PrintRates(CommandContext& c, Format format) {
  storage::ExchangeRates table;
  table.Load(c.data_folder());
  if (format == Format::kTable) {
    c.out << RatesTable(table);
  } else {
    std::vector<std::vector<Variant>> rows;
    for (const storage::ExchangeRates::Row& row : table.rows()) {
      const std::optional<double> value = platform::ParseNumber(row.value, '.');
      rows.push_back({row.currency, row.description, value ? Variant(*value) : Variant()});
    }
    c.out << RenderRows({"Currency", "Description", "Value"}, rows, format);
    for (const storage::ExchangeRates::Problem& problem : table.problems()) {
      c.err << table.path() << " line " << problem.line << ": " << problem.why << "\n";
    }
  }
  if (!table.IsOpen()) throw ShellError("No exchange rates could be read from " + table.path());
  ReportCurrenciesWithoutRate(c);
}

void ImportRates(CommandContext& c, const std::string& file, const std::string& base) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ShellError("Cannot read " + file);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  const std::string forex = ImportReferenceRates(text.str(), &error, base);
  if (forex.empty()) throw ShellError(file + ": " + error);
  WriteForexFile(c.data_folder(), forex);
  // The plug-in and the host read the new rates as the host's reload does.
  c.host().ChooseMenuItem("Tools/Recalculate");
  storage::ExchangeRates table;
  table.Load(c.data_folder());
  c.out << RatesTable(table);
}

void ConvertAmount(CommandContext& c, double amount, const std::string& from,
                   const std::string& to) {
  storage::ExchangeRates table;
  table.Load(c.data_folder());
  if (!table.IsOpen()) throw ShellError("No exchange rates could be read from " + table.path());
  // The conversion passes over a currency it does not know; asked for one
  // amount, the shell says so instead of printing the amount unchanged.
  for (const std::string& code : {from, to}) {
    if (!table.Knows(code)) throw ShellError("unknown currency " + code);
  }
  const char separator = platform::UserDecimalSeparator();
  const Variant converted = table.ConvertPrice(amount, from, to, c.data_folder(), separator);
  c.out << platform::FormatFixed(converted.ToDouble(), 2, separator) << "\n";
}

// Every ticker of the document, depth first.
void ListTickers(CommandContext& c, Format format, const TableStyle& style) {
  std::vector<std::vector<Variant>> rows;
  for (const auto& ticker : c.document().AllTickers()) {
    const auto folder = std::dynamic_pointer_cast<host::FolderImpl>(ticker->ParentFolder());
    rows.push_back({ticker->Symbol(), folder ? host::FolderPath(*folder) : std::string(),
                    ticker->GetProperty("Name").ToText(), ticker->EffectiveCurrency(),
                    ticker->Holdings().shares});
  }
  c.out << RenderRows({"Symbol", "Folder", "Name", "Currency", "Shares"}, rows, format, style);
}

// The transactions of a ticker in the order they are stored, numbered from 1
// as remove-transaction takes them.
void ListTransactions(CommandContext& c, const std::string& symbol, Format format,
                      const TableStyle& style) {
  std::vector<std::vector<Variant>> rows;
  std::int64_t number = 0;
  for (const auto& transaction : c.session.Ticker(symbol)->transactions()) {
    const host::TransactionData& t = transaction->data();
    rows.push_back({++number, platform::DateOnly(t.date), t.type, t.shares, t.price, t.forex,
                    t.commission, t.currency, t.ratio});
  }
  c.out << RenderRows(
      {"N", "Date", "Type", "Shares", "Price", "FOREX", "Commission", "Currency", "Ratio"}, rows,
      format, style);
}

// The quote pages configured in Quovera.mdb, with the value types read from
// each.
void ListPages(CommandContext& c, Format format, const TableStyle& style) {
  auto text = [](const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? std::string() : v.ToText();
  };
  storage::ConfigStore store = storage::OpenConfigStore(c.data_folder());
  std::vector<std::vector<Variant>> rows;
  for (; !store.tickers.IsEOF(); store.tickers.MoveNext()) {
    const Variant ticker = store.tickers.Field("ticker");
    const Variant site = store.tickers.Field("downloadsite");
    std::string types;
    auto values =
        store.db.OpenQuery("tickervalues", "ticker = ?1 AND downloadsite = ?2", {ticker, site});
    for (; !values.IsEOF(); values.MoveNext()) {
      types += (types.empty() ? "" : ", ") + text(values.Field("value"));
    }
    const auto engine = storage::RememberedEngine(store.db, text(ticker), text(site));
    rows.push_back(
        {text(ticker), text(site), text(store.tickers.Field("WebCur")), types,
         std::string(platform::EngineName(engine.value_or(platform::BrowserEngine::kCurl)))});
  }
  c.out << RenderRows({"Ticker", "Address", "Currency", "Values", "Engine"}, rows, format, style);
}

}  // namespace

CommandAction Show(CLI::App& command) {
  struct Options {
    std::string format = "table";
    bool wide = false;
    std::vector<std::string> columns;
  };
  auto o = std::make_shared<Options>();
  AddFormat(command, o->format, &o->wide);
  command
      .add_option("--columns", o->columns,
                  "Only these columns, in this order, separated by commas (a column named "
                  "twice is shown once)")
      ->delimiter(',');
  return {.prepare = MachineOutputPreparer(o), .run = [o](CommandContext& c) {
            c.out << RenderView(BuildView(c.document(), o->columns), ParseFormat(o->format),
                                OutputStyle(c, o->wide));
            ReportCurrenciesWithoutRate(c);
          }};
}

CommandAction History(CLI::App& command) {
  struct Options {
    std::string name, from, to, format = "table";
    bool wide = false;
  };
  auto o = std::make_shared<Options>();
  command.add_option("SYMBOL|PORTFOLIO", o->name, "Symbol of a ticker or name of a portfolio")
      ->required();
  command.add_option("--from", o->from, "First day (YYYY-MM-DD); default: the first there is");
  command.add_option("--to", o->to, "Last day (YYYY-MM-DD); default: the last there is");
  AddFormat(command, o->format, &o->wide);
  return {.prepare = MachineOutputPreparer(o), .run = [o](CommandContext& c) {
            const double from = o->from.empty() ? -1e9 : ParseDate(o->from, "--from").serial;
            const double to = o->to.empty() ? 1e9 : ParseDate(o->to, "--to").serial;
            if (from > to) {
              throw ShellError("--from " + o->from + " is after --to " + o->to, 2);
            }
            RequireTickerOrFolder(c, o->name);
            const Format format = ParseFormat(o->format);
            const std::string table = host::HistoryTableName(o->name);
            std::vector<std::vector<Variant>> rows;
            auto value = [](const std::optional<double>& v) { return v ? Variant(*v) : Variant(); };
            for (const host::HistoryRow& r : c.host().history().Read(table, from, to)) {
              rows.push_back({Date{r.day}, value(r.open), value(r.high), value(r.low),
                              value(r.close), value(r.volume)});
            }
            if (rows.empty() && format == Format::kTable) {
              c.out << "No history for \"" << o->name << "\" (table " << table << ")\n";
            } else {
              c.out << RenderRows({"Date", "Open", "High", "Low", "Close", "Volume"}, rows, format,
                                  OutputStyle(c, o->wide));
            }
          }};
}

CommandAction Chart(CLI::App& command) {
  struct Options {
    std::string name, from, to, png;
  };
  auto o = std::make_shared<Options>();
  command.add_option("SYMBOL|PORTFOLIO", o->name, "Symbol of a ticker or name of a portfolio")
      ->required();
  command.add_option("--from", o->from, "First day (YYYY-MM-DD); default: the first there is");
  command.add_option("--to", o->to, "Last day (YYYY-MM-DD); default: the last there is");
  command.add_option("--png", o->png, "Also draw the chart as a PNG image into this file");
  return {.run = [o](CommandContext& c) {
    host::ApplicationImpl::ChartOptions options;
    if (!o->from.empty()) options.from = ParseDate(o->from, "--from").serial;
    if (!o->to.empty()) options.to = ParseDate(o->to, "--to").serial;
    if (options.from > options.to) {
      throw ShellError("--from " + o->from + " is after --to " + o->to, 2);
    }
    RequireTickerOrFolder(c, o->name);
    for (const std::string& other : host::SymbolsSharingHistoryTable(c.document(), o->name)) {
      c.err << "quovera: warning: \"" << o->name << "\" and \"" << other
            << "\" share one history table; the chart shows both their histories\n";
    }
    options.png_path = o->png;
    c.out << c.host().WriteChart(o->name, options) << "\n";
    if (!o->png.empty()) c.out << o->png << "\n";
  }};
}

// list tickers | transactions SYMBOL | pages.
CommandAction List(CLI::App& command) {
  struct Options {
    std::string symbol, format = "table";
    bool wide = false;
  };
  auto o = std::make_shared<Options>();
  command.require_subcommand(1);
  auto* tickers =
      command.add_subcommand("tickers", "Every ticker: symbol, folder, name, currency, shares");
  auto* transactions = command.add_subcommand(
      "transactions", "The transactions of a ticker, numbered as remove-transaction takes them");
  transactions->add_option("SYMBOL", o->symbol, "Symbol of the ticker")->required();
  auto* pages =
      command.add_subcommand("pages", "The configured quote pages and the values read from each");
  for (CLI::App* list : {tickers, transactions, pages}) AddFormat(*list, o->format, &o->wide);
  return {.prepare = MachineOutputPreparer(o),
          .run = [o, tickers, transactions](CommandContext& c) {
            const Format format = ParseFormat(o->format);
            const TableStyle style = OutputStyle(c, o->wide);
            if (tickers->parsed()) {
              ListTickers(c, format, style);
            } else if (transactions->parsed()) {
              ListTransactions(c, o->symbol, format, style);
            } else {
              ListPages(c, format, style);
            }
          }};
}

// rates: the table of forex.txt; rates import FILE; rates convert AMOUNT FROM TO.
CommandAction Rates(CLI::App& command) {
  struct Options {
    std::string file, base = "EUR";
    double amount = 0;
    std::string from, to, format = "table";
  };
  auto o = std::make_shared<Options>();
  AddFormat(command, o->format, nullptr);
  auto* import = command.add_subcommand("import", "Write forex.txt from a reference-rate CSV");
  import->add_option("FILE", o->file, "CSV: a header of currency codes and a row of rates")
      ->required();
  import->add_option("--base", o->base, "Currency the rates are quoted against");
  auto* convert = command.add_subcommand("convert", "Convert an amount between currencies");
  convert->add_option("AMOUNT", o->amount, "The amount, with \".\" as decimal point")->required();
  convert->add_option("FROM", o->from, "Currency code of the amount")->required();
  convert->add_option("TO", o->to, "Currency code to convert to")->required();
  return {.prepare = MachineOutputPreparer(o), .run = [o, import, convert](CommandContext& c) {
            if (import->parsed()) {
              ImportRates(c, o->file, o->base);
            } else if (convert->parsed()) {
              ConvertAmount(c, o->amount, o->from, o->to);
            } else {
              PrintRates(c, ParseFormat(o->format));
            }
          }};
}

}  // namespace quovera::app::commands
