/*
 * Rebuilds a portfolio's daily value history in its "_endofday"-style history table.
 * LoadPortfolioTransactions gathers the selected portfolio's transactions into the Shares table,
 * one row per day and ticker (or cash key), with movements netted and split factors applied.
 * ReplayPortfolioHistory must follow, since it needs Shares open. It walks Shares in key order,
 * keeps the running holdings in Shares1 through Replay, and on each weekday values them from price
 * and exchange-rate Series, writing one total per day through HistoryRewrite.
 * ConsolidatePortfolioHistory instead sums the histories of the active subfolders. All of these
 * share the Recalculation state, which CloseRecalculation resets on every way out.
 */
#include "analytics/recalculation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>

#include "analytics/ticker_search.h"
#include "kernel/files.h"
#include "platform/date.h"
#include "platform/debug_log.h"
#include "platform/number_text.h"
#include "platform/scope_guard.h"
#include "platform/text.h"
#include "platform/user_interface.h"
#include "storage/safe_table_name.h"

namespace quovera::analytics {
namespace {

using platform::Date;
using platform::Variant;
using platform::sqlite::QuoteIdentifier;
using platform::sqlite::Statement;

// Names run together: a type counts as cash when it is any part of this text, so "DIVIDEND",
// "DEPOSIT", "INT" and "MARGIN INT" all match.
constexpr std::string_view kCashTypes =
    "DIVIDENDINTERESTRETURN OF CAPITALDEPOSITWITHDRAWMARGIN INT";
// Cash types that take money out. "MISC EXPENSE" is found here, while a type such as "MISC
// INCOME", cash only through the "MISC" test, is not found and counts as an inflow.
constexpr std::string_view kCashOutTypes = "MISC EXPENSEWITHDRAWMARGIN INT";
// Also matched as a part of this text, so a type that is a prefix of it, such as "TRANSFER",
// decreases too.
constexpr std::string_view kDecreaseTypes = "TRANSFER OUT";
// Stripped from a history table name to show the ticker in messages.
constexpr std::string_view kHistorySuffix = "_endofday";

// Object values read as "" as well, so a property holding an object never reaches ToText.
std::string TextOf(const Variant& v) {
  return v.IsEmpty() || v.IsNull() || v.IsObject() ? std::string() : v.ToText();
}
double NumberOf(const Variant& v) { return v.IsEmpty() || v.IsNull() ? 0.0 : v.ToDouble(); }

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A day as the working tables key it: the whole day number, halves to even.
double WholeDay(Date date) { return std::nearbyint(date.serial); }

// For days on or after day 0, remainder 0 is a Saturday and 1 a Sunday. For example day 7 gives 0,
// a Saturday, and day 9 gives 2, a Monday.
bool IsWeekday(double day) {
  // Day 0, 30 December 1899, was a Saturday.
  const long d = static_cast<long>(day) % 7;
  return d != 0 && d != 1 && d != -6 && d != -5;
}

// ASCII letters folded, as the working tables' text keys compare.
struct NoCaseLess {
  // Bytes are compared after ASCII lowering, and a prefix sorts first. So "acme" and "ACME" are
  // one key and "ab" comes before "abc"; holdings of tickers differing only in case merge.
  bool operator()(const std::string& a, const std::string& b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(platform::AsciiLower(a[i]));
      const auto y = static_cast<unsigned char>(platform::AsciiLower(b[i]));
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

// Opens the history connection once per run; a later call finds it open and returns at once.
void OpenHistory(const kernel::PluginContext& context, Recalculation& state) {
  if (state.history.IsOpen()) return;
  std::string why;
  const std::string path = kernel::HistoryDatabasePath(context);
  if (!state.history.Open(path, platform::sqlite::Connection::Mode::kReadWriteCreate, &why)) {
    throw std::runtime_error(path + ": " + why);
  }
  // A history database locked by another connection is waited on for up to five seconds before a
  // statement fails.
  state.history.SetBusyTimeout(std::chrono::milliseconds(5000));
}

void Exec(platform::sqlite::Connection& db, const std::string& sql) {
  if (!db.Execute(sql)) throw std::runtime_error(db.ErrorMessage());
}

// The rewrite of one history table from a day on, as one transaction of
// the history database: Commit makes it whole, anything else leaves the
// table as it was.
class HistoryRewrite {
 public:
  // BEGIN IMMEDIATE takes the write lock at the start, so the delete and every insert of the run
  // commit or roll back together.
  HistoryRewrite(Recalculation& state, const std::string& table, double first_day) : state_(state) {
    auto& db = state.history;
    Exec(db, "BEGIN IMMEDIATE");
    // The flag is set right after BEGIN. Should a later step of this constructor throw, no
    // destructor runs, and CloseRecalculation still sees the flag and rolls back.
    state.in_transaction = true;
    Exec(db, "CREATE TABLE IF NOT EXISTS " + QuoteIdentifier(table) +
                 " (timestamp real primary key, open real, high real, low real, close real, "
                 "volume real)");
    // Rows before first_day stay; everything from it on is replaced by the days appended.
    Statement remove =
        db.Prepare("DELETE FROM " + QuoteIdentifier(table) + " WHERE timestamp >= ?1");
    if (!remove) throw std::runtime_error(db.ErrorMessage());
    remove.BindDouble(1, first_day);
    if (remove.Step() != platform::sqlite::kDone) throw std::runtime_error(db.ErrorMessage());
    // Parameter ?2 is bound once and fills open, high, low and close alike.
    insert_ =
        db.Prepare("INSERT INTO " + QuoteIdentifier(table) +
                   " (timestamp, open, high, low, close, volume) VALUES (?1, ?2, ?2, ?2, ?2, ?3)");
    if (!insert_) throw std::runtime_error(db.ErrorMessage());
  }
  // Finalizes the insert before rolling back. After Commit the flag is clear, so nothing is
  // undone.
  ~HistoryRewrite() {
    insert_ = Statement();
    if (state_.in_transaction) {
      state_.history.Execute("ROLLBACK");
      state_.in_transaction = false;
    }
  }

  // One day: its total rounded to the cent in open, high, low and close.
  void Append(double day, double total, std::optional<double> volume) {
    insert_.BindDouble(1, day);
    insert_.BindDouble(2, platform::RoundHalfEven(total, 2));
    // An absent volume is stored as NULL. ConsolidatePortfolioHistory passes 0 instead.
    if (volume) {
      insert_.BindDouble(3, *volume);
    } else {
      insert_.BindNull(3);
    }
    const int rc = insert_.Step();
    insert_.Reset();
    if (rc != platform::sqlite::kDone) throw std::runtime_error(state_.history.ErrorMessage());
  }

  // Clearing the flag after COMMIT keeps the destructor from issuing a ROLLBACK.
  void Commit() {
    insert_ = Statement();
    Exec(state_.history, "COMMIT");
    state_.in_transaction = false;
  }

 private:
  Recalculation& state_;
  Statement insert_;
};

// The cursor shown while a routine works, given back on every way out.
class WaitCursor {
 public:
  // Saves the cursor in use when the wait cursor goes up.
  explicit WaitCursor(platform::UserInterface& ui)
      : ui_(ui), saved_(ui.SetCursor(platform::Cursor::kWait)) {}
  ~WaitCursor() { Restore(); }
  // Called before each message box so it does not show under the wait cursor. Later calls and the
  // destructor then do nothing.
  void Restore() {
    if (restored_) return;
    restored_ = true;
    ui_.SetCursor(saved_);
  }

 private:
  platform::UserInterface& ui_;
  platform::Cursor saved_;
  bool restored_ = false;
};

// A row of Shares as the replay reads it.
struct SharesRow {
  double day = 0;
  std::string ticker;
  int buy = 0;
  double shares = 0, forex = 1, factor = 1;
  std::string exchange;
};

SharesRow ReadSharesRow(const storage::Recordset& rs) {
  SharesRow r;
  r.day = NumberOf(rs.Field("Date"));
  r.ticker = TextOf(rs.Field("Ticker"));
  r.buy = static_cast<int>(NumberOf(rs.Field("Buy")));
  r.shares = NumberOf(rs.Field("Shares"));
  const Variant forex = rs.Field("Forex");
  // A missing rate or factor means 1, leaving the amount unchanged.
  r.forex = forex.IsNull() || forex.IsEmpty() ? 1.0 : forex.ToDouble();
  const Variant factor = rs.Field("Factor");
  r.factor = factor.IsNull() || factor.IsEmpty() ? 1.0 : factor.ToDouble();
  r.exchange = TextOf(rs.Field("Exchange"));
  return r;
}

// The replay of one portfolio: the holdings of Shares1 kept in step with
// the table, in its key order, and the series they read.
class Replay {
 public:
  Replay(const kernel::PluginContext& context, Recalculation& state, double first_day)
      : context_(context), state_(state), first_day_(first_day) {
    top_ = context.ActiveDocument()->TopFolder();
  }

  // Applies one row of Shares. False when the person said No.
  bool Apply(const SharesRow& r) {
    // Holdings are found case-insensitively, and each one has a Shares1 row keyed by its ticker
    // that mirrors its code, amount and rate.
    auto it = holdings_.find(r.ticker);
    // The factor puts the row in today's units. For example, 10 shares bought before a 2:1 split
    // count as 20.
    const double x = r.shares * r.factor;
    const bool decrease = r.buy == kCodeDecrease || r.buy == kCodeCashOut;
    if (it == holdings_.end()) {
      Holding h;
      h.ticker = r.ticker;
      h.buy = r.buy;
      // A first movement that takes away (a withdrawal, a sale before any
      // purchase) holds a negative amount, not a positive one.
      h.shares = decrease ? -x : x;
      h.forex = r.forex;
      h.exchange = r.exchange;
      // The series starts no earlier than the replay's first day, so it is not read back before
      // the range being written.
      const double lower = std::max(r.day, first_day_);
      if (!h.exchange.empty() && !ResolveCurrency(h, lower)) return false;
      // Only codes below kCodeCashOut read a price series; cash holdings are valued at their
      // amount.
      if (r.buy < kCodeCashOut) {
        auto series = std::make_unique<Series>();
        series->Open(state_.history, storage::HistoryTableOf(r.ticker), lower);
        state_.price_series.push_back(std::move(series));
        h.array = static_cast<long>(state_.price_series.size() - 1);
      }
      auto& rs = state_.shares1;
      rs.AddNew();
      WriteHolding(rs, h, true);
      rs.Update();
      holdings_.emplace(h.ticker, std::move(h));
      return true;
    }
    // The holding keeps the code of its first row. Later rows only change its amount and
    // transaction rate.
    Holding& h = it->second;
    if (r.buy == kCodeExcluded) return true;
    h.forex = r.forex;
    auto& rs = state_.shares1;
    if (!rs.Seek({Variant(h.ticker)})) throw std::runtime_error("Shares1 lost " + h.ticker);
    // A decrease equal to the whole holding closes it out. A later row of that ticker then starts
    // a new holding, with its own series.
    if (decrease && h.shares == x) {
      rs.Delete();
      holdings_.erase(it);
      return true;
    }
    h.shares += decrease ? -x : x;
    WriteHolding(rs, h, false);
    rs.Update();
    return true;
  }

  // Values every holding on `day` and appends the day. False when the
  // person said No to leaving out a ticker without history.
  bool Emit(double day, HistoryRewrite& rewrite) {
    // Products and sum in extended precision: the day's total then comes out
    // as the double nearest its exact value, so that a total of exactly half
    // a cent rounds to even instead of to whichever side the order of the
    // terms left it.
    long double total = 0;
    // Each holding adds amount × rate in the currency chosen by ResolveCurrency.
    for (auto& [ticker, h] : holdings_) {
      if (h.buy == kCodeExcluded) continue;
      double rate = 1;
      if (!h.exchange.empty())
        rate = state_.rate_series[static_cast<std::size_t>(h.array1)]->CloseOn(day);
      long double amount = 0;
      // Cash counts at its amount, with no price.
      if (h.buy == kCodeCashOut || h.buy == kCodeCashIn) {
        amount = h.shares;
      } else {
        Series* series =
            h.array >= 0 ? state_.price_series[static_cast<std::size_t>(h.array)].get() : nullptr;
        // A holding without history is asked about once. On Yes, ConfirmMissingHistory marks it
        // excluded, so later days skip it without asking.
        if (series == nullptr || series->Empty()) {
          if (!ConfirmMissingHistory(context_, state_, h, storage::HistoryTableOf(ticker)))
            return false;
          continue;
        }
        amount = static_cast<long double>(h.shares) * series->CloseOn(day);
      }
      // "0" multiplies by the pair's close and "1" divides by the reversed pair's close. Otherwise
      // the transaction rate applies. For example, 10 shares at 12.5 with "1" and a close of 1.25
      // add 125 / 1.25 = 100.
      if (h.exchange == "0") {
        total += amount * rate;
      } else if (h.exchange == "1") {
        total += amount / rate;
      } else {
        total += amount * h.forex;
      }
    }
    rewrite.Append(day, static_cast<double>(total), std::nullopt);
    return true;
  }

 private:
  // A new row gets its identity fields. An existing row only has code, amount and rate rewritten.
  static void WriteHolding(storage::Recordset& rs, const Holding& h, bool all) {
    if (all) {
      rs.SetField("Ticker", h.ticker);
      rs.SetField("Array", static_cast<std::int64_t>(h.array));
      rs.SetField("Array1", static_cast<std::int64_t>(h.array1));
      rs.SetField("Exchange", h.exchange);
    }
    rs.SetField("Buy", h.buy);
    rs.SetField("Shares", h.shares);
    rs.SetField("Forex", h.forex);
  }

  // Finds the rate ticker of the holding's pair ("USD to EUR", or the
  // reversed pair to divide by) and attaches its series, shared by every
  // holding in that pair. Without one, asks to use the transaction's rate.
  bool ResolveCurrency(Holding& h, double lower) {
    const std::string pair = h.exchange;
    // First looks for a ticker named exactly as the pair, such as "USD to EUR".
    std::string symbol = FindTickerProperty(top_, "Name", pair, "Symbol");
    std::string code = "0";
    if (symbol.empty()) {
      // The pair is split at " TO " in any case. Since ASCII uppercasing keeps the length, the
      // position found indexes the original text.
      const std::string upper = platform::AsciiUpper(pair);
      const auto at = upper.find(" TO ");
      if (at != std::string::npos) {
        const std::string a(
            platform::Trim(std::string_view(pair).substr(0, at), platform::kBlanks));
        const std::string b(
            platform::Trim(std::string_view(pair).substr(at + 4), platform::kBlanks));
        symbol = FindTickerProperty(top_, "Name", b + " to " + a, "Symbol");
        code = "1";
      }
    }
    // Holdings of one pair share a single rate series through rate_index.
    if (!symbol.empty()) {
      if (auto it = state_.rate_index.find(symbol); it != state_.rate_index.end()) {
        h.exchange = code;
        h.array1 = it->second;
        return true;
      }
      auto series = std::make_unique<Series>();
      // A series that fails to open or holds no rows is not used. When the direct pair's ticker
      // exists but has no history, the reversed pair is not tried.
      if (series->Open(state_.history, storage::HistoryTableOf(symbol), lower) &&
          !series->Empty()) {
        state_.rate_series.push_back(std::move(series));
        h.array1 = static_cast<long>(state_.rate_series.size() - 1);
        state_.rate_index.emplace(symbol, h.array1);
        h.exchange = code;
        return true;
      }
    }
    // No ends the replay as stopped.
    if (!context_.ui().AskYesNo("Historical data missing for the exchange rate " + pair +
                                ", the transaction exchange rate will be used. Do you agree?")) {
      return false;
    }
    // With an empty exchange, Emit uses the transaction's rate.
    h.exchange.clear();
    return true;
  }

  const kernel::PluginContext& context_;
  Recalculation& state_;
  double first_day_;
  host::FolderPtr top_;
  std::map<std::string, Holding, NoCaseLess> holdings_;
};

}  // namespace

// Reads "new:old" as new / old. "2:1" gives 2, "1:10" gives 0.1, while "2", "0:1" or "-1:2" give
// nullopt.
std::optional<double> ParseSplitRatio(std::string_view text) {
  const std::string_view trimmed = platform::Trim(text, platform::kWhitespace);
  const auto colon = trimmed.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view part) {
    return platform::ParseNumber(platform::Trim(part, platform::kBlanks), '.');
  };
  const auto new_quantity = number(trimmed.substr(0, colon));
  const auto old_quantity = number(trimmed.substr(colon + 1));
  // Written as !(x > 0) so that NaN fails as well.
  if (!new_quantity || !old_quantity || !(*new_quantity > 0) || !(*old_quantity > 0))
    return std::nullopt;
  const double factor = *new_quantity / *old_quantity;
  if (!std::isfinite(factor) || factor <= 0) return std::nullopt;
  return factor;
}

// A selected ticker gives its parent folder. One selected folder gives that folder. Nothing
// selected (kind not above 0) gives the top folder. Any other selection gives no folder.
RecalculationTarget PortfolioOfSelection(const host::Document& document) {
  RecalculationTarget target;
  auto selection = document.CurrentSelection();
  const auto tickers = selection->SelectedTickers();
  const auto folders = selection->SelectedFolders();
  if (!tickers.empty()) {
    target.folder = tickers.front()->ParentFolder();
    target.ticker_value = 1;
    target.ticker_selected = true;
    return target;
  }
  if (folders.size() == 1) {
    target.folder = folders.front();
  } else if (selection->Kind() > 0) {
    return target;
  } else {
    target.folder = document.TopFolder();
  }
  // ticker_value is the folder's ticker count here, but 1 when a ticker was selected.
  if (target.folder)
    target.ticker_value = static_cast<std::int16_t>(target.folder->Tickers().size());
  return target;
}

bool Series::Open(const platform::sqlite::Connection& db, const std::string& table,
                  double lower_bound) {
  // From the latest row on or before the bound: a holding bought on a day
  // without a quote is worth the last close before it, not the next one.
  const std::string quoted = QuoteIdentifier(table);
  // With rows on days 100, 103 and 105, a bound of 102 starts at 100, and CloseOn(102) gives day
  // 100's close. With bound 99, coalesce falls back to 99 and reading starts at day 100.
  statement_ = db.Prepare("SELECT timestamp, close FROM " + quoted +
                          " WHERE timestamp >= coalesce((SELECT max(timestamp) FROM " + quoted +
                          " WHERE timestamp <= ?1), ?1) ORDER BY timestamp");
  has_current_ = has_next_ = false;
  // False only when the statement cannot be prepared, for example when the table does not exist.
  // An empty table opens with no current row.
  if (!statement_) return false;
  statement_.BindDouble(1, lower_bound);
  Fetch();
  if (has_next_) {
    current_day_ = next_day_;
    current_close_ = next_close_;
    has_current_ = true;
    Fetch();
  }
  return true;
}

void Series::Fetch() {
  // Keeps one row read ahead, so CloseOn can tell whether the next day has been reached.
  has_next_ = statement_ && statement_.Step() == platform::sqlite::kRow;
  if (has_next_) {
    next_day_ = statement_.ColumnDouble(0);
    next_close_ = statement_.ColumnDouble(1);
  } else if (statement_) {
    statement_ = Statement();  // read to the end: the rows are no longer needed
  }
}

double Series::CloseOn(double day) {
  // The series only moves forward, so days must be asked for in non-decreasing order. Before the
  // first row's day, CloseOn gives that first row's close.
  while (has_next_ && next_day_ <= day) {
    current_day_ = next_day_;
    current_close_ = next_close_;
    Fetch();
  }
  return current_close_;
}

// Leaves the state open for ReplayPortfolioHistory, except when no portfolio is selected.
bool LoadPortfolioTransactions(const kernel::PluginContext& context, Recalculation& state) {
  // What a recalculation left open (a dialog cancelled) goes first.
  CloseRecalculation(state);
  state.plugin_database = storage::Database::Open(kernel::PluginDatabasePath(context));
  OpenHistory(context, state);
  auto& db = state.plugin_database;
  // Shares is a working table, emptied before each load.
  db.Execute("DELETE FROM \"Shares\"");

  const RecalculationTarget target = PortfolioOfSelection(*context.ActiveDocument());
  if (!target.folder) {
    context.ui().ShowMessage("Please Select a Portfolio!");
    CloseRecalculation(state);
    return false;
  }
  const std::string portfolio_currency = std::string(
      platform::Trim(TextOf(target.folder->GetProperty("Currency")), platform::kBlanks));

  // On any throw before COMMIT, the guard rolls back every row written below.
  db.Execute("BEGIN");
  auto rollback = platform::ScopeGuard([&db] {
    try {
      db.Execute("ROLLBACK");
    } catch (const std::exception&) {
    }
  });
  state.shares = db.OpenTable("Shares");
  auto& rs = state.shares;
  for (const host::TickerPtr& ticker : target.folder->Tickers()) {
    for (const host::TransactionPtr& t : ticker->Transactions()) {
      const std::string type = platform::AsciiUpper(TextOf(t->GetProperty("Type")));
      const std::string currency =
          std::string(platform::Trim(TextOf(t->GetProperty("Currency")), platform::kBlanks));
      // The day number of the transaction date, as the working tables key days.
      const double day = WholeDay(t->GetProperty("Date").ToDate());

      // A split's ratio is read from its "Currency" property.
      if (type == "SPLIT") {
        const std::string symbol = TextOf(t->GetProperty("Symbol"));
        const auto factor = ParseSplitRatio(currency);
        if (!factor) {
          context.ui().ReportError("The split of " + symbol + " on " +
                                   platform::FormatIsoDate(Date{day}) + " has a ratio \"" +
                                   currency + "\" that cannot be read; that split is left out.");
          continue;
        }
        // A marker row holds the day and ticker. A later movement of that ticker on that day takes
        // the row over.
        if (!rs.Seek({Variant(day), Variant(symbol)})) {
          rs.AddNew();
          rs.SetField("Date", day);
          rs.SetField("Ticker", symbol);
          rs.SetField("Buy", static_cast<int>(kCodeSplit));
          rs.SetField("Shares", 0.0);
          rs.SetField("Forex", 1.0);
          rs.SetField("Exchange", std::string());
          rs.SetField("Factor", 1.0);
          rs.Update();
        }
        state.splits.push_back({day, symbol, *factor});
        continue;
      }

      // Cash of each currency is one holding, "CASH" + currency, and its amount is the
      // transaction's "Price".
      const bool cash = Contains(type, "MISC") || Contains(kCashTypes, type);
      std::string key;
      int code;
      double quantity;
      if (cash) {
        key = "CASH" + currency;
        // "INT" stands inside the text of the outflows, in "MARGIN INT",
        // but is interest: an inflow.
        code = Contains(kCashOutTypes, type) && type != "INT" ? kCodeCashOut : kCodeCashIn;
        quantity = NumberOf(t->GetProperty("Price"));
      } else {
        key = TextOf(t->GetProperty("Symbol"));
        code = type == "SELL" || Contains(kDecreaseTypes, type) ? kCodeDecrease : kCodeIncrease;
        quantity = NumberOf(t->GetProperty("Shares"));
      }
      // A rate of 0 or none is 1, and the rate is forced to 1 unless the transaction's currency
      // differs from the portfolio's. Both must be given.
      double rate = NumberOf(t->GetProperty("FOREX"));
      if (rate == 0) rate = 1;
      std::string pair;
      if (!currency.empty() && !portfolio_currency.empty() && currency != portfolio_currency) {
        pair = currency + " to " + portfolio_currency;
      } else {
        rate = 1;
      }

      if (!rs.Seek({Variant(day), Variant(key)})) {
        rs.AddNew();
        rs.SetField("Date", day);
        rs.SetField("Ticker", key);
        rs.SetField("Buy", code);
        rs.SetField("Shares", quantity);
        rs.SetField("Forex", rate);
        rs.SetField("Exchange", pair);
        rs.SetField("Factor", 1.0);
        rs.Update();
        continue;
      }
      // A second movement of the ticker that day: the row keeps the net
      // movement, in the direction of the larger side (cash alike: a
      // deposit and a withdrawal of one day net out).
      const int existing = static_cast<int>(NumberOf(rs.Field("Buy")));
      const double held = NumberOf(rs.Field("Shares"));
      int buy = existing;
      double shares = held;
      // A marker met here is replaced by this movement, so the split loop below will not find a
      // marker to delete.
      if (existing == kCodeSplit) {
        buy = code;
        shares = quantity;
      } else if (existing == code) {
        shares = held + quantity;
      } else {
        const double d = held - quantity;
        if (d < 0) {
          shares = -d;
          buy = code;
        } else {
          shares = d;
        }
      }
      // The pair and rate of the later transaction of the day replace the earlier ones.
      rs.SetField("Exchange", pair);
      rs.SetField("Forex", rate);
      rs.SetField("Factor", 1.0);
      rs.SetField("Buy", buy);
      rs.SetField("Shares", shares);
      rs.Update();
    }
  }

  // Each split turns into a factor on every earlier row of its ticker, so
  // that shares x factor counts in today's units; its marker row goes.
  for (const auto& split : state.splits) {
    if (rs.Seek({Variant(split.day), Variant(split.ticker)}) &&
        static_cast<int>(NumberOf(rs.Field("Buy"))) == kCodeSplit) {
      rs.Delete();
    }
    // Only rows strictly before the split's day are scaled. Two splits multiply: 2:1 then 3:1 give
    // earlier rows a factor of 6.
    db.Execute(
        "UPDATE \"Shares\" SET \"Factor\" = \"Factor\" * ?1 WHERE \"Ticker\" = ?2 AND \"Date\" < "
        "?3",
        {Variant(split.factor), Variant(split.ticker), Variant(split.day)});
  }
  db.Execute("COMMIT");
  rollback.Dismiss();
  // A fresh keyset in key order, without the markers.
  state.shares = db.OpenTable("Shares");
  // Reopened after COMMIT so the replay reads the rows in key order, with the deleted markers
  // gone.
  return state.shares.RecordCount() > 0;
}

// Safe to call on a partly set-up or already closed state; failures while closing are ignored.
void CloseRecalculation(Recalculation& state) {
  state.price_series.clear();
  state.rate_series.clear();
  state.rate_index.clear();
  state.splits.clear();
  // Undoes an unfinished history rewrite.
  if (state.in_transaction) {
    state.history.Execute("ROLLBACK");
    state.in_transaction = false;
  }
  state.history.Close();
  try {
    state.shares.Close();
  } catch (const std::exception&) {
  }
  try {
    state.shares1.Close();
  } catch (const std::exception&) {
  }
  if (state.plugin_database.IsOpen()) {
    // The ROLLBACK ends any open transaction on the plugin database. Shares and Shares1 are
    // emptied even after a successful replay, so they never keep rows between runs.
    for (const char* sql : {"ROLLBACK", "DELETE FROM \"Shares\"", "DELETE FROM \"Shares1\""}) {
      try {
        state.plugin_database.Execute(sql);
      } catch (const std::exception&) {
      }
    }
  }
  state.plugin_database = storage::Database();
}

// Returns false when the person says No.
bool ConfirmMissingHistory(const kernel::PluginContext& context, Recalculation& state,
                           Holding& holding, const std::string& table) {
  // The name shown drops the suffix and turns underscores into spaces, so "AB_C_endofday" shows as
  // "AB C".
  std::string ticker = table.size() >= kHistorySuffix.size()
                           ? table.substr(0, table.size() - kHistorySuffix.size())
                           : std::string();
  std::replace(ticker.begin(), ticker.end(), '_', ' ');
  if (!context.ui().AskYesNo("Historical data missing for ticker " + ticker +
                             ". Do you want to continue?")) {
    return false;
  }
  holding.buy = kCodeExcluded;
  if (state.shares1.Seek({Variant(holding.ticker)})) {
    state.shares1.SetField("Buy", static_cast<int>(kCodeExcluded));
    state.shares1.Update();
  }
  // Every row of the ticker, later ones included, leaves the holding alone
  // from now on.
  storage::Recordset rows = state.plugin_database.OpenTable("Shares");
  // Every Shares row whose ticker maps to the same history table is marked excluded, later days
  // included.
  for (; !rows.IsEOF(); rows.MoveNext()) {
    if (storage::HistoryTableOf(TextOf(rows.Field("Ticker"))) == table) {
      rows.SetField("Buy", static_cast<int>(kCodeExcluded));
      rows.Update();
    }
  }
  return true;
}

// Needs LoadPortfolioTransactions first. It writes one total per weekday from start to end into
// portfolio_name's history table.
RecalculationOutcome ReplayPortfolioHistory(const kernel::PluginContext& context,
                                            Recalculation& state, const std::string& portfolio_name,
                                            Date start, Date end, const Progress& progress) {
  auto& ui = context.ui();
  WaitCursor cursor(ui);
  // Whatever the outcome, CloseRecalculation runs on leaving: it rolls back an uncommitted history
  // rewrite and empties the working tables.
  auto close = platform::ScopeGuard([&state] { CloseRecalculation(state); });
  try {
    if (!PortfolioOfSelection(*context.ActiveDocument()).folder) {
      cursor.Restore();
      ui.ShowMessage("Please Select a Portfolio !");
      return RecalculationOutcome::kFailed;
    }
    // Without loaded transactions, this throws and ends as a failure.
    if (!state.IsOpen() || !state.shares.IsOpen())
      throw std::runtime_error("no transactions loaded");
    OpenHistory(context, state);
    auto& db = state.plugin_database;
    db.Execute("DELETE FROM \"Shares1\"");
    db.Execute("BEGIN");
    state.shares1 = db.OpenTable("Shares1");

    const double first_day = platform::DateOnly(start).serial;
    const double last_day = platform::DateOnly(end).serial;
    // Rows from the first day on are removed inside the transaction. If nothing is committed, the
    // table stays as it was.
    HistoryRewrite rewrite(state, storage::HistoryTableOf(portfolio_name), first_day);
    Replay replay(context, state, first_day);

    auto& rs = state.shares;
    if (rs.RecordCount() > 0) rs.MoveFirst();
    // Progress counts calendar days from the later of the first row's day and the start.
    const double from = rs.IsEOF() ? first_day : std::max(first_day, NumberOf(rs.Field("Date")));
    const long total = std::max(0L, static_cast<long>(last_day - from + 1));
    bool ended = false;
    while (!ended && !rs.IsEOF()) {
      const SharesRow row = ReadSharesRow(rs);
      // The rows of days after the end change nothing the history shows.
      if (row.day > last_day) break;
      // Rows before the start still build the holdings but emit no day.
      if (!replay.Apply(row)) return RecalculationOutcome::kStopped;
      rs.MoveNext();
      const double next = rs.IsEOF() ? last_day + 1 : NumberOf(rs.Field("Date"));
      // A day is valued only after its last row has been applied, since rows of the same day give
      // an empty range. For example, rows on days 10 and 13 emit days 10 to 12, then 13 onward.
      // After the last row, days run on to the end date.
      for (double day = std::max(row.day, first_day); day < next; ++day) {
        if (day > last_day) {
          ended = true;
          break;
        }
        if (IsWeekday(day) && !replay.Emit(day, rewrite)) return RecalculationOutcome::kStopped;
        if (progress) progress(static_cast<long>(day - from + 1), total);
      }
    }
    // Finishes the read statements on the history connection before its COMMIT.
    state.price_series.clear();
    state.rate_series.clear();
    // History commits first, then Shares1. With no rows at all, the table just loses its days from
    // the start on.
    rewrite.Commit();
    db.Execute("COMMIT");
    if (progress) progress(total, total);
    cursor.Restore();
    ui.ShowMessage("Your Portfolio has been recalculated and loaded");
    return RecalculationOutcome::kWritten;
  } catch (const platform::NoAnswerError&) {
    throw;
  } catch (const std::exception& e) {
    platform::LogSwallowed("ReplayPortfolioHistory", e);
    cursor.Restore();
    ui.ShowMessage(std::string("Error load data : ") + e.what());
  }
  return RecalculationOutcome::kFailed;
}

// Sums the closes of the portfolio's active subfolders' histories for every calendar day from
// start to end.
RecalculationOutcome ConsolidatePortfolioHistory(const kernel::PluginContext& context,
                                                 Recalculation& state,
                                                 const std::string& portfolio_name, Date start,
                                                 Date end) {
  auto& ui = context.ui();
  WaitCursor cursor(ui);
  auto close = platform::ScopeGuard([&state] { CloseRecalculation(state); });
  try {
    const host::FolderPtr folder = PortfolioOfSelection(*context.ActiveDocument()).folder;
    if (!folder) {
      cursor.Restore();
      ui.ShowMessage("Please Select a Portfolio !");
      return RecalculationOutcome::kFailed;
    }
    OpenHistory(context, state);
    const double first_day = platform::DateOnly(start).serial;
    const double last_day = platform::DateOnly(end).serial;
    // Created before the subfolders are opened, so an early return rolls its delete back.
    HistoryRewrite rewrite(state, storage::HistoryTableOf(portfolio_name), first_day);
    std::vector<std::unique_ptr<Series>> series;
    for (const host::FolderPtr& sub : folder->Folders()) {
      const Variant active = sub->GetProperty("Active");
      // A subfolder whose "Active" is missing or false is left out.
      if (active.IsEmpty() || active.IsNull() || !active.ToBool()) continue;
      const std::string table = storage::HistoryTableOf(TextOf(sub->GetProperty("Name")));
      auto s = std::make_unique<Series>();
      // A subfolder without a history table ends the run, and nothing is written.
      if (!s->Open(state.history, table, first_day)) {
        cursor.Restore();
        ui.ShowMessage("The Historical Data for \"" +
                       table.substr(0, table.size() - kHistorySuffix.size()) +
                       "\" is missing. Impossible to perform this task!");
        return RecalculationOutcome::kFailed;
      }
      series.push_back(std::move(s));
    }
    // Weekends are included here. Each day adds each non-empty series' last close on or before it;
    // for example closes of 100.25 and 50.5 write 150.75.
    for (double day = first_day; day <= last_day; ++day) {
      long double total = 0;
      for (auto& s : series) {
        if (!s->Empty()) total += s->CloseOn(day);
      }
      rewrite.Append(day, static_cast<double>(total), 0.0);
    }
    series.clear();
    rewrite.Commit();
    cursor.Restore();
    ui.ShowMessage("Your Portfolio has been recalculated and loaded.");
    return RecalculationOutcome::kWritten;
  } catch (const platform::NoAnswerError&) {
    throw;
  } catch (const std::exception& e) {
    platform::LogSwallowed("ConsolidatePortfolioHistory", e);
    cursor.Restore();
    ui.ShowMessage(std::string("Error load data : ") + e.what());
  }
  return RecalculationOutcome::kFailed;
}

}  // namespace quovera::analytics
