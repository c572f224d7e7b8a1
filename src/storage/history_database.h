// The plug-in's connection to the shared history database.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sqlite.h"
#include "platform/variant.h"

namespace quovera::storage {

// Opened on first use and kept for the session with its prepared
// statements: opening a database of a thousand tables reads a thousand
// table definitions, far more work than writing a day. An idle connection
// holds no lock, so the host reads and writes the file as before; a brief
// lock of another process is waited for.
class HistoryDatabase {
 public:
  HistoryDatabase() = default;
  ~HistoryDatabase() { Close(); }
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  // Runs one statement with its parameters on the database at `path`
  // (created when missing; another path closes the present connection).
  // False with the file and SQLite's reason in `*error` when the database
  // cannot be opened or refuses the statement.
  bool Run(const std::string& path, const std::string& statement,
           const std::vector<platform::Variant>& params, std::string* error);

  // Creates the history table `table` unless this connection made sure of
  // it before.
  bool EnsureTable(const std::string& path, const std::string& table, std::string* error);

  // The open connection to the database at `path` (opened when needed),
  // for work that needs more than one statement at a time, such as a bulk
  // write in one transaction; nullptr with the reason in `*error`.
  platform::sqlite::Connection* OpenConnection(const std::string& path, std::string* error);

  void Close();

 private:
  bool Open(const std::string& path, std::string* error);

  std::string path_;
  platform::sqlite::Connection db_;
  std::map<std::string, platform::sqlite::Statement> statements_;
  std::set<std::string> tables_;
};

// `name` quoted as an SQL identifier.
using platform::sqlite::QuoteIdentifier;

}  // namespace quovera::storage
