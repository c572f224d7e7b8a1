// The host's side of history_data.db: one table per ticker or portfolio,
// "<safe name>_endofday" (timestamp real primary key, open, high, low, close,
// volume real), timestamp being the day number.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sqlite.h"

namespace quovera::host {

struct HistoryRow {
  double day = 0;
  std::optional<double> open, high, low, close, volume;
};

// The table that holds the history of a symbol or a portfolio name: the name
// without "&", with blanks, punctuation and brackets turned into "_" and
// é è ç à ù into plain letters, "_" put before a name that would begin with
// "sqlite_" (a prefix SQLite keeps for itself), followed by "_endofday".
std::string HistoryTableName(std::string_view symbol_or_name);

class HistoryStore {
 public:
  // Nothing is opened until first use; a missing file is created only by a
  // write.
  explicit HistoryStore(std::string path);
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  const std::string& path() const { return path_; }

  // Rows of `table` with first_day <= timestamp <= last_day, oldest first.
  // Empty when the file or the table does not exist. Throws
  // platform::DispatchError naming the file when it is no database.
  std::vector<HistoryRow> Read(const std::string& table, double first_day, double last_day);

  // Writes one day, replacing a row of the same day; creates the file and
  // the table when missing. Throws platform::DispatchError on failure.
  void Write(const std::string& table, const HistoryRow& row);

  // Writes many days in one transaction: all of them or, on failure, none.
  void Write(const std::string& table, const std::vector<HistoryRow>& rows);

  // Whether the file holds a table of this name (compared as SQLite does,
  // ignoring ASCII case). False when the file does not exist.
  bool HasTable(const std::string& table);

  // Renames the table `from` to `to` in one transaction. Returns false when
  // there is no table `from`; throws platform::DispatchError, changing
  // nothing, when a table `to` exists already or the rename fails.
  bool RenameTable(const std::string& from, const std::string& to);

  // Drops the table; false when there was none. Throws
  // platform::DispatchError when it cannot be dropped.
  bool DropTable(const std::string& table);

  // Drops cached statements and the connection (another writer changed the
  // schema, or the file is to be replaced).
  void Close();

 private:
  bool Open(bool create);
  void WriteRow(const std::string& table, const HistoryRow& row);
  // The cached statement of `sql`, reset; nullptr when it does not prepare.
  platform::sqlite::Statement* Prepare(const std::string& sql);
  [[noreturn]] void Fail(const std::string& what) const;

  std::string path_;
  platform::sqlite::Connection db_;
  bool writable_ = false;
  std::map<std::string, platform::sqlite::Statement> statements_;
  std::set<std::string> created_;
};

}  // namespace quovera::host
