/*
 * Feeds source rows into one history table. The first non-empty row is read as the header, which
 * fixes the column indexes. The first dated row opens an immediate transaction, creates the table
 * and deletes the history from its day on. Each later dated row is inserted through one prepared
 * statement. Every failure goes through Fail, which drops the statement, rolls back and throws
 * ImportError; only Finish commits. The destructor also rolls back, so an import abandoned before
 * Finish keeps nothing.
 */
#include "storage/history_import.h"

#include <cmath>

#include "platform/date.h"
#include "platform/number_text.h"
#include "platform/text.h"

namespace quovera::storage {
namespace {

using sources::Cell;
using sources::Row;
using sources::SourceTraits;

// Progress is reported after 4096, 8192, ... rows written.
constexpr std::size_t kProgressEvery = 4096;

// A missing column (-1), or a row shorter than the column index, gives nullptr, which IsEmpty
// treats as an empty cell.
const Cell* CellAt(const Row& row, int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= row.cells.size()) return nullptr;
  return &row.cells[static_cast<std::size_t>(column)];
}

bool IsEmpty(const Cell* cell) { return cell == nullptr || cell->empty(); }

bool RowIsEmpty(const Row& row) {
  for (const Cell& cell : row.cells) {
    if (!cell.empty()) return false;
  }
  return true;
}

std::string Quoted(const Cell& cell) { return "\"" + sources::CellText(cell) + "\""; }

std::string RowName(const Row& row) { return "row " + std::to_string(row.number); }

}  // namespace

std::string ImportTableNameOfFile(std::string_view path) {
  // Both separators are looked for, so Windows and POSIX paths both work; with no separator the
  // whole path is the name.
  const auto slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  name = platform::Trim(name, " \t");
  // With no "." the whole trimmed name is kept; a name starting with "." gives an empty string.
  return std::string(name.substr(0, name.find('.')));
}

HistoryImport::HistoryImport(HistoryDatabase& history, std::string path, std::string table,
                             std::function<void(std::size_t)> progress)
    : history_(history),
      path_(std::move(path)),
      table_(std::move(table)),
      progress_(std::move(progress)) {
  summary_.table = table_;
}

HistoryImport::~HistoryImport() { Rollback(); }

void HistoryImport::Rollback() {
  insert_ = platform::sqlite::Statement();
  // db_ stays null until Begin, and in_transaction_ becomes true only after BEGIN succeeds. After
  // Finish or an earlier rollback, this does nothing.
  if (in_transaction_ && db_) db_->Execute("ROLLBACK");
  in_transaction_ = false;
}

void HistoryImport::Fail(const std::string& why) {
  Rollback();
  throw ImportError(why);
}

void HistoryImport::TakeHeader(const Row& row) {
  struct Wanted {
    const char* name;
    int* column;
  };
  // Pointers into the column members, so the loop below fills them in place.
  const Wanted wanted[] = {{"Date", &date_}, {"Open", &open_},   {"High", &high_},
                           {"Low", &low_},   {"Close", &close_}, {"Volume", &volume_}};
  for (std::size_t i = 0; i < row.cells.size(); ++i) {
    const Cell& cell = row.cells[i];
    // Only text cells can be column titles; numbers and other kinds are skipped.
    if (cell.kind != Cell::Kind::kText) continue;
    const std::string_view name = platform::Trim(cell.text, " \t\r\n");
    for (const Wanted& w : wanted) {
      // Titles are trimmed and compared ignoring ASCII case. The first matching column wins, so a
      // later duplicate title is ignored.
      if (*w.column < 0 && platform::EqualsIgnoringAsciiCase(name, w.name))
        *w.column = static_cast<int>(i);
    }
  }
  // When both required columns are missing, one message names both.
  if (date_ < 0 && close_ < 0) Fail("the source has neither a Date nor a Close column");
  if (date_ < 0) Fail("the source has no Date column");
  if (close_ < 0) Fail("the source has no Close column");
  // Reached only when both required columns exist, since Fail throws.
  header_seen_ = true;
}

void HistoryImport::Begin(platform::Date first_day) {
  std::string error;
  db_ = history_.OpenConnection(path_, &error);
  if (!db_) Fail(error);
  const std::string table = QuoteIdentifier(table_);
  // BEGIN IMMEDIATE takes the write lock at once, so a competing writer stops the import here
  // rather than midway. in_transaction_ is set right after, so every later Fail rolls back.
  if (!db_->Execute("BEGIN IMMEDIATE")) Fail(path_ + ": " + db_->ErrorMessage());
  in_transaction_ = true;
  if (!db_->Execute("CREATE TABLE IF NOT EXISTS " + table +
                    " (timestamp real primary key, open real, high real, low real, close real, "
                    "volume real)")) {
    Fail("the table " + table_ + " cannot be created: " + db_->ErrorMessage());
  }
  // Older history stays. If the source's first day has serial N, every row with timestamp >= N is
  // removed before the inserts.
  platform::sqlite::Statement remove =
      db_->Prepare("DELETE FROM " + table + " WHERE timestamp >= ?1");
  if (!remove) Fail("the table " + table_ + " cannot be written: " + db_->ErrorMessage());
  remove.BindDouble(1, first_day.serial);
  if (remove.Step() != platform::sqlite::kDone)
    Fail("the table " + table_ + " cannot be written: " + db_->ErrorMessage());
  insert_ = db_->Prepare("INSERT INTO " + table +
                         " (timestamp, open, high, low, close, volume) VALUES (?1, ?2, ?3, ?4, "
                         "?5, ?6)");
  if (!insert_) Fail("the table " + table_ + " cannot be written: " + db_->ErrorMessage());
}

void HistoryImport::Insert(const Row& row, const SourceTraits& traits, platform::Date day) {
  const Cell* close_cell = CellAt(row, close_);
  if (IsEmpty(close_cell)) Fail(RowName(row) + ": the Close is empty");
  const std::optional<double> close = sources::CellNumber(*close_cell, traits);
  if (!close) Fail(RowName(row) + ": the Close " + Quoted(*close_cell) + " is not a number");

  insert_.Reset();
  insert_.BindDouble(1, day.serial);
  struct Price {
    int column;
    int parameter;
    const char* name;
  };
  const Price prices[] = {{open_, 2, "Open"}, {high_, 3, "High"}, {low_, 4, "Low"}};
  for (const Price& p : prices) {
    // With no such column, the price takes the close: with no Open column and a Close of 12.5, the
    // open is 12.5.
    if (p.column < 0) {
      insert_.BindDouble(p.parameter, *close);
      continue;
    }
    const Cell* cell = CellAt(row, p.column);
    if (IsEmpty(cell)) continue;  // stays empty
    const std::optional<double> value = sources::CellNumber(*cell, traits);
    if (!value) Fail(RowName(row) + ": the " + p.name + " " + Quoted(*cell) + " is not a number");
    insert_.BindDouble(p.parameter, *value);
  }
  insert_.BindDouble(5, *close);
  if (volume_ >= 0) {
    const Cell* cell = CellAt(row, volume_);
    if (!IsEmpty(cell)) {
      const std::optional<double> value = sources::CellNumber(*cell, traits);
      if (!value) Fail(RowName(row) + ": the Volume " + Quoted(*cell) + " is not a number");
      insert_.BindDouble(6, *value);
    }
  }
  // The deletion removed every day from the first day on. So a key conflict on an earlier day
  // means that day was already stored, which happens when the rows are newest first. A conflict on
  // a later day can only hit a row this import wrote.
  if (insert_.Step() != platform::sqlite::kDone) {
    const int code = db_->ExtendedErrorCode();
    if (code == platform::sqlite::kConstraintPrimaryKey ||
        code == platform::sqlite::kConstraintUnique) {
      const std::string text = platform::FormatIsoDate(day);
      // first_day is set in TakeRow before Begin, so it is present whenever an insert runs.
      if (day.serial < summary_.first_day->serial) {
        Fail(RowName(row) + ": the day " + text + " is before the first day " +
             platform::FormatIsoDate(*summary_.first_day) +
             " and already in the history; the rows must be listed oldest first");
      }
      Fail(RowName(row) + ": the day " + text + " is listed twice");
    }
    Fail(RowName(row) + ": " + db_->ErrorMessage());
  }
}

bool HistoryImport::TakeRow(const Row& row, const SourceTraits& traits) {
  // Entirely empty rows before the header are skipped; the first non-empty row becomes the header.
  if (!header_seen_) {
    if (!RowIsEmpty(row)) TakeHeader(row);
    return true;
  }
  const Cell* date_cell = CellAt(row, date_);
  // Once the data has ended, rows with an empty Date cell are accepted and ignored, whatever their
  // other cells hold.
  if (ended_at_) {
    if (!IsEmpty(date_cell)) {
      Fail("row " + std::to_string(*ended_at_) + " has no date, yet " + RowName(row) +
           " after it has one; the rows after the empty date would be left out");
    }
    return true;
  }
  // The first empty date ends the data; its row number is kept for the message above.
  if (IsEmpty(date_cell)) {
    ended_at_ = row.number;
    return true;
  }
  const std::optional<platform::Date> date = sources::CellDate(*date_cell, traits);
  if (!date) Fail(RowName(row) + ": the Date " + Quoted(*date_cell) + " is not a date");
  // The time of day is dropped, so serial 45000.75 is stored as 45000 and the key is the day.
  const platform::Date day{std::floor(date->serial)};
  // first_day is recorded before Begin because Insert's conflict message reads it.
  if (!in_transaction_) {
    summary_.first_day = day;
    Begin(day);
  }
  Insert(row, traits, day);
  summary_.last_day = day;
  ++summary_.rows;
  if (progress_ && summary_.rows % kProgressEvery == 0) progress_(summary_.rows);
  return true;
}

ImportSummary HistoryImport::Finish() {
  // A header with no data rows passes this check. No transaction was opened and the table was not
  // created, and the summary shows 0 rows and no days.
  if (!header_seen_) Fail("the source has no rows, not even a header with Date and Close");
  insert_ = platform::sqlite::Statement();
  if (in_transaction_) {
    // in_transaction_ is still true here, so the Fail after a failed commit rolls back.
    if (!db_->Execute("COMMIT")) Fail(path_ + ": " + db_->ErrorMessage());
    in_transaction_ = false;
  }
  return summary_;
}

}  // namespace quovera::storage
