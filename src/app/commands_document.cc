// The commands that edit the document: a new one, its folders and tickers,
// their properties, quotes, transactions and history.
#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/commands.h"
#include "app/input.h"
#include "host/document_io.h"
#include "host/history_store.h"
#include "platform/number_text.h"
#include "platform/text.h"

namespace quovera::app::commands {
namespace {

namespace fs = std::filesystem;
using platform::Date;
using platform::Variant;

// Amounts on the command line are never negative.
void RequireNotNegative(double value, const char* what) {
  // NaN fails every comparison, so `value < 0` alone would let it through; it needs its own test.
  if (value < 0 || std::isnan(value)) {
    throw ShellError(std::string(what) +
                     " cannot be negative: " + platform::FormatShortest(value, '.'));
  }
}

// Refuses a symbol whose history table is another symbol's of the document
// already: their histories would mix.
void RequireOwnHistoryTable(const host::DocumentImpl& document, const std::string& symbol,
                            const char* command) {
  // Empty when no other symbol of the document maps to the same history table; otherwise the first
  // of them is named in the message.
  const std::vector<std::string> others = host::SymbolsSharingHistoryTable(document, symbol);
  if (others.empty()) return;
  throw ShellError(std::string(command) + ": the history table \"" +
                   host::HistoryTableName(symbol) + "\" of \"" + symbol + "\" is the one of \"" +
                   others.front() + "\" already; their histories and charts would mix");
}

// Shares of `ticker` held at the end of `day`.
double SharesHeld(const host::TickerImpl& ticker, Date day) {
  // The ticker's transactions are gathered as plain data for ReplayHoldings, which works on a list
  // of TransactionData.
  std::vector<host::TransactionData> transactions;
  for (const auto& t : ticker.transactions()) transactions.push_back(t->data());
  double shares = 0;
  // The shares held are the sum over the lots the replay leaves for `day`; a ticker with no
  // transactions holds 0.
  for (const host::LotState& lot : host::ReplayHoldings(transactions, day)) shares += lot.shares;
  return shares;
}

// The ticker `symbol` of the folder at `path`; refused when the folder does
// not hold it.
std::shared_ptr<host::TickerImpl> TickerIn(CommandContext& c, const std::string& path,
                                           const std::string& symbol) {
  // Symbols are compared with SameName, so the match follows that function's rules rather than
  // exact bytes.
  for (const auto& t : c.session.Folder(path)->tickers()) {
    if (host::SameName(t->Symbol(), symbol)) return t;
  }
  throw ShellError("No ticker \"" + symbol + "\" in the folder \"" + path + "\"");
}

// The folder at `path`, which must not be the top folder.
std::shared_ptr<host::FolderImpl> NamedFolder(CommandContext& c, const std::string& path,
                                              const char* command) {
  // Empty text or a path made only of slashes has no character but '/', so find_first_not_of
  // answers npos: "" and "//" are both refused with exit status 2.
  if (path.find_first_not_of('/') == std::string::npos) {
    throw ShellError(std::string(command) + ": name a folder (\"Growth\", \"Growth/Europe\")", 2);
  }
  return c.session.Folder(path);
}

std::shared_ptr<host::FolderImpl> ParentOf(const host::FolderImpl& folder) {
  // An unchecked downcast: it takes the parent to be a FolderImpl; callers pass folders from
  // NamedFolder, which refuses the top folder.
  return std::static_pointer_cast<host::FolderImpl>(folder.ParentFolder());
}

std::string PathOfTicker(const host::TickerImpl& ticker) {
  // A ticker with no parent, or a parent that is not a FolderImpl, gets an empty path.
  const auto folder = std::dynamic_pointer_cast<host::FolderImpl>(ticker.ParentFolder());
  return folder ? host::FolderPath(*folder) : std::string();
}

// The ticker `symbol`: the one in the folder `in` when a folder is named,
// else the only one of that symbol. A symbol held in several folders needs
// the folder: acting on the first found would change a holding the user
// did not mean.
std::shared_ptr<host::TickerImpl> OneTicker(CommandContext& c, const std::string& symbol,
                                            const std::string& in, const char* command,
                                            const std::string& option) {
  // With a folder named, only that folder is searched and the document-wide count below is
  // skipped.
  if (!in.empty()) return TickerIn(c, in, symbol);
  std::vector<std::shared_ptr<host::TickerImpl>> found;
  for (const auto& t : c.document().AllTickers()) {
    if (host::SameName(t->Symbol(), symbol)) found.push_back(t);
  }
  // With no match or exactly one, the session's own lookup by symbol answers, as it does when no
  // folder is named.
  if (found.size() <= 1) return c.session.Ticker(symbol);
  std::string paths;
  // Builds the list for the message, e.g. tickers in "Growth" and "Income" give "Growth",
  // "Income".
  for (const auto& t : found) paths += (paths.empty() ? "\"" : ", \"") + PathOfTicker(*t) + "\"";
  // Exit status 2: the call needs one more argument, not a different document.
  throw ShellError(std::string(command) + ": \"" + symbol + "\" is held in " +
                       std::to_string(found.size()) + " folders (" + paths +
                       "); name the one you mean with " + option + " FOLDER-PATH",
                   2);
}

// The option of the commands that act on one ticker by its symbol naming
// the folder that holds it.
void AddHoldingFolderOption(CLI::App& command, const char* name, std::string& in) {
  // The option's name is handed in because move uses --from-folder: its positional argument is
  // already the target folder.
  command.add_option(name, in,
                     "Folder that holds the ticker; needed when the symbol is held in more than "
                     "one folder");
}

}  // namespace

// new FILE: the empty document is written before the session opens it.
CommandAction New(CLI::App& command) {
  // Each command keeps its options in one heap object: CLI11 writes the parsed values into it
  // after this function returns, and the returned lambdas read them when the action runs.
  struct Options {
    std::string file, currency;
  };
  auto o = std::make_shared<Options>();
  command.add_option("FILE", o->file, "The new document's file (JSON); must not exist")->required();
  command.add_option("--currency", o->currency, "Currency of the document (ISO code such as EUR)");
  return {
      .prepare =
          [o](SessionOptions& options) {
            if (fs::exists(o->file))
              throw ShellError(o->file + " exists already; choose another name");
            if (fs::is_directory(o->file))
              throw ShellError(o->file + " is a folder; name the document's file", 2);
            // The document takes the file's stem as its name, e.g. "plans/retire.json" gives
            // "retire".
            host::DocumentImpl empty(fs::path(o->file).stem().string(), nullptr, nullptr, nullptr);
            if (!o->currency.empty())
              empty.context().currency = CurrencyCode(o->currency, "--currency");
            // The file is written in prepare, before the session opens anything, so the session
            // then opens it as it opens any existing document.
            host::SaveDocument(empty, o->file);
            options.document = o->file;
          },
      .run = [](CommandContext& c) { c.out << "Created " << c.session.document_path() << "\n"; }};
}

CommandAction AddFolder(CLI::App& command) {
  struct Options {
    std::string path, currency;
    bool inactive = false;
  };
  auto o = std::make_shared<Options>();
  command.add_option("PATH", o->path, "Path of the new folder (\"Growth\", \"Growth/Europe\")")
      ->required();
  command.add_option("--currency", o->currency, "Currency of the folder's totals (ISO code)");
  command.add_flag("--inactive", o->inactive, "Leave the folder out of updates and totals");
  return {.run = [o](CommandContext& c) {
    // Splits at the last slash: "Growth/Europe" gives the parent "Growth" and the name "Europe";
    // "Growth" has no slash and goes under the top folder.
    const auto slash = o->path.rfind('/');
    auto parent = slash == std::string::npos ? c.document().top()
                                             : c.session.Folder(o->path.substr(0, slash));
    const std::string name = slash == std::string::npos ? o->path : o->path.substr(slash + 1);
    // A trailing slash, as in "Growth/", leaves an empty name.
    if (name.empty()) throw ShellError("add-folder: the folder needs a name", 2);
    // Looked up by the whole path, so the same name under another parent is allowed.
    if (c.document().FindFolder(o->path))
      throw ShellError("The folder \"" + o->path + "\" exists already");
    auto folder = c.document().NewFolder();
    folder->SetName(name);
    if (!o->currency.empty())
      folder->SetProperty("Currency", CurrencyCode(o->currency, "--currency"));
    // "Active" is written only when asked for; otherwise the folder keeps whatever the document
    // gives a new folder.
    if (o->inactive) folder->SetProperty("Active", false);
    parent->Insert(folder, -1);
  }};
}

CommandAction AddTicker(CLI::App& command) {
  struct Options {
    std::string folder, symbol, name, currency, type, exchange;
  };
  auto o = std::make_shared<Options>();
  command.add_option("FOLDER-PATH", o->folder, "Folder to add the ticker to")->required();
  command.add_option("SYMBOL", o->symbol, "Symbol of the ticker (not yet in that folder)")
      ->required();
  command.add_option("--name", o->name, "Name of the security");
  command.add_option("--currency", o->currency,
                     "Currency of its prices (ISO code; GBp/GBX for pence)");
  command.add_option("--type", o->type, "Type of security (Stock, Fund, ...), as text");
  command.add_option("--exchange", o->exchange, "Exchange it trades on, as text");
  return {.run = [o](CommandContext& c) {
    // Checked before the folder lookup, so an empty symbol is reported as a usage error with
    // status 2.
    if (o->symbol.empty()) throw ShellError("add-ticker: the ticker needs a symbol", 2);
    auto folder = c.session.Folder(o->folder);
    // Only the target folder is checked for the symbol; another folder may hold it too.
    for (const auto& t : folder->tickers()) {
      if (host::SameName(t->Symbol(), o->symbol)) {
        throw ShellError("The folder \"" + o->folder + "\" holds \"" + o->symbol + "\" already");
      }
    }
    RequireOwnHistoryTable(c.document(), o->symbol, "add-ticker");
    // The currency code is checked before the ticker is created, so a bad code leaves the document
    // unchanged.
    const std::string currency =
        o->currency.empty() ? std::string() : CurrencyCode(o->currency, "--currency");
    auto ticker = c.document().NewTicker();
    ticker->SetProperty("Symbol", o->symbol);
    if (!o->name.empty()) ticker->SetProperty("Name", o->name);
    if (!currency.empty()) ticker->SetProperty("Currency", currency);
    if (!o->type.empty()) ticker->SetProperty("Type", o->type);
    if (!o->exchange.empty()) ticker->SetProperty("Exchange", o->exchange);
    // The properties are all set before the ticker is inserted, so it joins the folder complete.
    folder->Insert(ticker, -1);
  }};
}

CommandAction Set(CLI::App& command) {
  struct Options {
    std::string symbol, folder;
    std::vector<std::string> assignments;
  };
  auto o = std::make_shared<Options>();
  command.add_option("SYMBOL", o->symbol, "Symbol of the ticker")->required();
  AddHoldingFolderOption(command, "--folder", o->folder);
  command
      .add_option("NAME=VALUE", o->assignments,
                  "Properties to set, such as Price=12.5 \"Prev. Close=12\" (checked before "
                  "any is set)")
      ->required();
  return {.run = [o](CommandContext& c) {
    auto ticker = OneTicker(c, o->symbol, o->folder, "set", "--folder");
    // Every assignment is checked before any is made.
    std::vector<std::pair<std::string, Variant>> values;
    for (const std::string& a : o->assignments) {
      const auto eq = a.find('=');
      // `eq == 0` refuses an empty name such as "=12"; an empty value such as "Price=" goes on to
      // TickerValue.
      if (eq == std::string::npos || eq == 0)
        throw ShellError("set: expected NAME=VALUE, got \"" + a + "\"", 2);
      const std::string name = a.substr(0, eq);
      // The converted values are kept, so the second loop sets exactly what was checked here.
      values.emplace_back(name, TickerValue(c.document(), name, a.substr(eq + 1)));
    }
    for (const auto& [name, value] : values) ticker->SetProperty(name, value);
  }};
}

// quote: the quote change the host's own update makes, with its event.
CommandAction Quote(CLI::App& command) {
  struct Options {
    std::string symbol, time, folder;
    std::optional<double> price, prev_close;
  };
  auto o = std::make_shared<Options>();
  command.add_option("SYMBOL", o->symbol, "Symbol of the ticker")->required();
  AddHoldingFolderOption(command, "--folder", o->folder);
  command.add_option("--price", o->price, "The new price");
  command.add_option("--prev-close", o->prev_close, "The previous close");
  command.add_option("--time", o->time, "Time of the quote (ISO); default now");
  return {.run = [o](CommandContext& c) {
    auto ticker = OneTicker(c, o->symbol, o->folder, "quote", "--folder");
    // The previous close is set first so that Change below uses the new one: --price 11
    // --prev-close 10 gives Change 1 and % Change 10.
    if (o->prev_close) ticker->SetProperty("Prev. Close", *o->prev_close);
    if (o->price) ticker->SetProperty("Price", *o->price);
    const Variant prev = ticker->GetProperty("Prev. Close");
    // Without --price, or when the previous close is not a nonzero number, Change and % Change
    // keep their old values; a 0 close would divide by zero.
    if (o->price && prev.IsNumeric() && prev.ToDouble() != 0) {
      ticker->SetProperty("Change", *o->price - prev.ToDouble());
      ticker->SetProperty("% Change", (*o->price - prev.ToDouble()) * 100 / prev.ToDouble());
    }
    // Last Trade is set on every call, even when neither price option is given.
    ticker->SetProperty("Last Trade",
                        o->time.empty() ? c.session.clock().Now() : ParseDate(o->time, "--time"));
    // Raised last, so the event's handlers see all the new values.
    c.host().events().Raise("OnTickerUpdated", {Variant(host::TickerPtr(ticker))});
  }};
}

CommandAction AddTransaction(CLI::App& command) {
  struct Options {
    std::string symbol, date, type, currency, ratio, folder;
    double shares = 0, price = 0, forex = 1, commission = 0;
    bool force = false;
  };
  auto o = std::make_shared<Options>();
  std::string types;
  // The allowed types are joined for the help text, e.g. "Buy, Sell".
  for (const std::string& type : TransactionTypes()) types += (types.empty() ? "" : ", ") + type;
  command.add_option("SYMBOL", o->symbol, "Symbol of the ticker")->required();
  command.add_option("--date", o->date, "Date of the transaction (ISO)")->required();
  command.add_option("--type", o->type, "One of " + types + " (any case)")->required();
  command.add_option("--shares", o->shares, "Number of shares");
  command.add_option("--price", o->price,
                     "Price per share in the ticker's currency; the amount for cash types");
  command.add_option("--forex", o->forex,
                     "Rate from the ticker's currency to the portfolio's (default 1)");
  command.add_option("--currency", o->currency, "Currency of the price when not the ticker's");
  command.add_option("--commission", o->commission, "Commission in the portfolio's currency");
  command.add_option("--ratio", o->ratio, "Split ratio NEW:OLD");
  AddHoldingFolderOption(command, "--folder", o->folder);
  command.add_flag("--force", o->force, "Book a sale of more shares than are held");
  return {.run = [o](CommandContext& c) {
    auto ticker = OneTicker(c, o->symbol, o->folder, "add-transaction", "--folder");
    host::TransactionData t;
    t.date = ParseDate(o->date, "--date");
    t.type = TransactionType(o->type);
    RequireNotNegative(o->shares, "--shares");
    RequireNotNegative(o->price, "--price");
    RequireNotNegative(o->commission, "--commission");
    // Written as `!(> 0)` so that 0, negatives and NaN are all refused.
    if (!(o->forex > 0)) {
      throw ShellError("--forex must be greater than 0: " +
                       platform::FormatShortest(o->forex, '.'));
    }
    t.shares = o->shares;
    t.price = o->price;
    t.forex = o->forex;
    t.currency = o->currency.empty() ? std::string() : CurrencyCode(o->currency, "--currency");
    t.commission = o->commission;
    t.ratio = o->ratio;
    // A split needs a ratio whose factor is above 0, e.g. "2:1"; a missing or unreadable ratio is
    // refused with status 2.
    if (host::MovementOf(t.type) == host::Movement::kSplit && host::SplitFactor(t.ratio) <= 0) {
      throw ShellError("add-transaction: a split needs --ratio NEW:OLD such as 2:1", 2);
    }
    // Only types that remove shares are checked, against the shares held at the end of the
    // transaction's day.
    if (host::MovementOf(t.type) == host::Movement::kRemove && !o->force) {
      const double held = SharesHeld(*ticker, t.date);
      // The 1e-9 margin absorbs rounding in the replayed totals: holding 10 shares, a sale of 10
      // passes, and so does one of 10.0000000001.
      if (t.shares > held + 1e-9) {
        throw ShellError("add-transaction: " + o->symbol + " holds " +
                         platform::FormatShortest(held, '.') + " shares on " +
                         platform::FormatIsoDate(platform::DateOnly(t.date)) + "; a " + t.type +
                         " of " + platform::FormatShortest(t.shares, '.') +
                         " is refused (--force books it anyway)");
      }
    }
    // Every check above runs before this call, so a refused transaction leaves the ticker
    // unchanged.
    ticker->AddTransaction(std::move(t));
  }};
}

CommandAction AddHistory(CLI::App& command) {
  struct Options {
    std::string symbol, date;
    double close = 0;
    std::optional<double> open, high, low, volume;
  };
  auto o = std::make_shared<Options>();
  command.add_option("SYMBOL", o->symbol, "Symbol of the ticker")->required();
  command.add_option("DATE", o->date, "The day (YYYY-MM-DD)")->required();
  command.add_option("--close", o->close, "Closing price of the day")->required();
  command.add_option("--open", o->open, "Opening price; default: the close");
  command.add_option("--high", o->high, "Highest price; default: the close");
  command.add_option("--low", o->low, "Lowest price; default: the close");
  command.add_option("--volume", o->volume, "Shares traded");
  return {.run = [o](CommandContext& c) {
    // DateOnly drops any time of day, so "2024-03-01T15:00" and "2024-03-01" write the same day.
    const Date day = platform::DateOnly(ParseDate(o->date, "DATE"));
    auto ticker = c.session.Ticker(o->symbol);
    // The close is wrapped in an optional so that all five values fit one list; it is always set
    // and so always checked.
    for (const auto& [value, what] : {std::pair{std::optional<double>(o->close), "--close"},
                                      {o->open, "--open"},
                                      {o->high, "--high"},
                                      {o->low, "--low"},
                                      {o->volume, "--volume"}}) {
      if (value) RequireNotNegative(*value, what);
    }
    RequireOwnHistoryTable(c.document(), o->symbol, "add-history");
    // Options that were not given are passed as empty values; the row is keyed by the day's serial
    // within the symbol's table.
    c.host().history().Write(
        host::HistoryTableName(o->symbol),
        host::HistoryRow{day.serial, o->open, o->high, o->low, o->close, o->volume});
    // Raised after the write, so handlers read the new row.
    c.host().events().Raise("OnHistoryUpdated", {Variant(host::TickerPtr(ticker))});
  }};
}

CommandAction RemoveTicker(CLI::App& command) {
  struct Options {
    std::string folder, symbol;
    bool drop_history = false;
  };
  auto o = std::make_shared<Options>();
  command.add_option("FOLDER-PATH", o->folder, "Folder that holds the ticker")->required();
  command.add_option("SYMBOL", o->symbol, "Symbol of the ticker")->required();
  command.add_flag("--drop-history", o->drop_history,
                   "Also delete the ticker's history (kept unless asked, and kept while another "
                   "folder holds the symbol)");
  return {.run = [o](CommandContext& c) {
    // Looked up before removal, so a missing symbol is refused without changing the folder.
    auto ticker = TickerIn(c, o->folder, o->symbol);
    c.session.Folder(o->folder)->Remove(ticker);
    // Tickers of one symbol share one history table.
    const std::string table = host::HistoryTableName(ticker->Symbol());
    // Searched after the removal, so this finds only another folder's ticker of the same symbol.
    const auto other = c.document().FindTicker(ticker->Symbol());
    host::HistoryStore& history = c.host().history();
    // With no table there is no history to keep or drop, and nothing is reported.
    if (!history.HasTable(table)) return;
    if (other) {
      c.err << "The history of " << ticker->Symbol() << " (table " << table
            << ") stays: the folder \"" << PathOfTicker(*other) << "\" holds the symbol too\n";
    } else if (o->drop_history) {
      history.DropTable(table);
      c.err << "Deleted the history of " << ticker->Symbol() << " (table " << table << ")\n";
    } else {
      c.err << "The history of " << ticker->Symbol() << " stays in table " << table << " of "
            << history.path() << "; `remove-ticker --drop-history` deletes it\n";
    }
  }};
}

CommandAction RemoveFolder(CLI::App& command) {
  auto path = std::make_shared<std::string>();
  command.add_option("PATH", *path, "Path of the folder (\"Growth/Europe\")")->required();
  return {.run = [path](CommandContext& c) {
    auto folder = NamedFolder(c, *path, "remove-folder");
    // The folder goes with everything it holds; its parent exists because NamedFolder refuses the
    // top folder.
    ParentOf(*folder)->Remove(folder);
  }};
}

CommandAction RemoveTransaction(CLI::App& command) {
  struct Options {
    std::string symbol, in;
    long long number = 0;
  };
  auto o = std::make_shared<Options>();
  command.add_option("SYMBOL", o->symbol, "Symbol of the ticker")->required();
  command.add_option("N", o->number, "Number of the transaction, as `list transactions` shows it")
      ->required();
  AddHoldingFolderOption(command, "--folder", o->in);
  return {.run = [o](CommandContext& c) {
    auto ticker = OneTicker(c, o->symbol, o->in, "remove-transaction", "--folder");
    const auto& transactions = ticker->transactions();
    // Numbers count from 1, as `list transactions` shows them; 0, negatives and numbers past the
    // end are refused.
    if (o->number < 1 || o->number > static_cast<long long>(transactions.size())) {
      throw ShellError("remove-transaction: " + o->symbol + " has " +
                       std::to_string(transactions.size()) + " transaction" +
                       (transactions.size() == 1 ? "" : "s") + "; there is no number " +
                       std::to_string(o->number));
    }
    // Number N is element N-1 of the ticker's list.
    ticker->RemoveTransaction(transactions[static_cast<std::size_t>(o->number - 1)]);
  }};
}

CommandAction Rename(CLI::App& command) {
  struct Options {
    std::string path, name;
  };
  auto o = std::make_shared<Options>();
  command.add_option("FOLDER-PATH", o->path, "Path of the folder (\"Growth/Europe\")")->required();
  command.add_option("NEW-NAME", o->name, "Its new name")->required();
  return {.run = [o](CommandContext& c) {
    auto folder = NamedFolder(c, o->path, "rename");
    if (o->name.empty()) throw ShellError("rename: the folder needs a name", 2);
    if (o->name.find('/') != std::string::npos) {
      throw ShellError("rename: a folder's name cannot hold \"/\": \"" + o->name + "\"");
    }
    // The folder itself is skipped, so a change of case only, such as "growth" to "Growth", is
    // allowed.
    for (const auto& sibling : ParentOf(*folder)->folders()) {
      if (sibling != folder && host::SameName(sibling->Name(), o->name)) {
        throw ShellError("The folder \"" + host::FolderPath(*sibling) + "\" exists already");
      }
    }
    // A folder's history is kept under its name: it moves with the name, or
    // the rename is refused when the new name's table holds other history.
    const std::string old_table = host::HistoryTableName(folder->Name());
    const std::string new_table = host::HistoryTableName(o->name);
    host::HistoryStore& history = c.host().history();
    // Tables are compared ignoring case: when both names map to the same table there is no other
    // history to clash with.
    if (!platform::EqualsIgnoringAsciiCase(old_table, new_table) && history.HasTable(new_table)) {
      throw ShellError("rename: the history of \"" + o->name + "\" would be table " + new_table +
                       ", which holds other history already (" + history.path() +
                       "); nothing renamed");
    }
    // The history moves before the name changes, so a failed move leaves the folder's name
    // unchanged; the message is shown only when the table name really changed.
    if (history.RenameTable(old_table, new_table) && old_table != new_table) {
      c.err << "History moved with the name: table " << old_table << " is now " << new_table
            << "\n";
    }
    folder->SetName(o->name);
  }};
}

CommandAction Move(CLI::App& command) {
  struct Options {
    std::string symbol, folder, in;
  };
  auto o = std::make_shared<Options>();
  command.add_option("SYMBOL", o->symbol, "Symbol of the ticker")->required();
  command.add_option("FOLDER-PATH", o->folder, "Folder to move it to")->required();
  AddHoldingFolderOption(command, "--from-folder", o->in);
  return {.run = [o](CommandContext& c) {
    auto ticker = OneTicker(c, o->symbol, o->in, "move", "--from-folder");
    auto target = NamedFolder(c, o->folder, "move");
    // Also refuses a move into the folder that already holds the ticker, since that folder holds
    // its symbol.
    for (const auto& t : target->tickers()) {
      if (host::SameName(t->Symbol(), o->symbol)) {
        throw ShellError("The folder \"" + o->folder + "\" holds \"" + o->symbol + "\" already");
      }
    }
    // The ticker leaves its current parent before it joins the target, so it is never in two
    // folders.
    std::static_pointer_cast<host::FolderImpl>(ticker->ParentFolder())->Remove(ticker);
    target->Insert(ticker, -1);
  }};
}

}  // namespace quovera::app::commands
