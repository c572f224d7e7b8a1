// The import of a daily price series into one history table of the history
// database: the rows of a source (header first) replace the history from
// the source's first day onward, all in one transaction.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/sqlite.h"
#include "platform/variant.h"
#include "sources/rows.h"
#include "storage/history_database.h"

namespace quovera::storage {

// The titles of the import's dialogs: the file dialog of "From Excel",
// the data-link dialog of "From Database", the question for a ticker whose
// history to fill instead of the table the source names.
inline constexpr const char* kImportFileDialogTitle = "Select a Excel File";
inline constexpr const char* kImportDatabaseDialogTitle = "Data Link Properties";
inline constexpr const char* kImportTickerQuestion =
    "Ticker whose history to fill (empty: the table the source names)";

// An import that failed: the source lacks a column, a row cannot be read
// for certain or cannot be written. The text says which row and why
// ("row 7: the Close \"n/a\" is not a number"). Nothing was written.
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ImportSummary {
  std::string table;  // the history table written
  std::size_t rows = 0;
  std::optional<platform::Date> first_day, last_day;  // as the source lists them
};

// The import table name of a workbook or CSV file: the file's name without
// its folder, trimmed, cut before its first "." ("C:\Data\ACME.PA.xls" and
// "/data/ACME.PA.xls" give "ACME").
std::string ImportTableNameOfFile(std::string_view path);

// Receives the rows of one source and writes them into the history table
// `table` (the full name, "ACME_endofday") of the database at `path`.
//
// The first row is the header: columns are found by name in any letter
// case and order; "Date" and "Close" are required, "Open", "High", "Low"
// take the close when missing, "Volume" stays empty when missing. The
// first data row opens a transaction, creates the table when it is
// missing and deletes its rows from that row's day onward; each row is
// then inserted. An entirely empty row or one without a date ends the
// data; a dated row after it fails the import rather than being left out.
// A row whose date or prices cannot be read for certain, a day written
// twice or a day the deletion kept (rows newest first) throws ImportError
// naming the row, and the transaction is rolled back: the table stays as
// it was, as it does when the process dies before Finish.
class HistoryImport : public sources::RowSink {
 public:
  // `progress`, when set, is called with the number of rows written every
  // few thousand rows.
  HistoryImport(HistoryDatabase& history, std::string path, std::string table,
                std::function<void(std::size_t)> progress = {});
  ~HistoryImport() override;
  HistoryImport(const HistoryImport&) = delete;
  HistoryImport& operator=(const HistoryImport&) = delete;

  bool TakeRow(const sources::Row& row, const sources::SourceTraits& traits) override;

  // Commits what the rows wrote. Throws ImportError when the source had no
  // header row or the commit fails (then nothing is kept).
  ImportSummary Finish();

 private:
  void TakeHeader(const sources::Row& row);
  void Begin(platform::Date first_day);
  void Insert(const sources::Row& row, const sources::SourceTraits& traits, platform::Date day);
  void Rollback();
  [[noreturn]] void Fail(const std::string& why);

  HistoryDatabase& history_;
  std::string path_;
  std::string table_;
  std::function<void(std::size_t)> progress_;
  platform::sqlite::Connection* db_ = nullptr;
  platform::sqlite::Statement insert_;
  bool header_seen_ = false;
  bool in_transaction_ = false;
  std::optional<std::size_t> ended_at_;  // the row whose empty date ended the data
  // Source columns of date, open, high, low, close, volume; -1 for none.
  int date_ = -1, open_ = -1, high_ = -1, low_ = -1, close_ = -1, volume_ = -1;
  ImportSummary summary_;
};

}  // namespace quovera::storage
