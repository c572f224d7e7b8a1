// A database reached through ODBC (unixODBC): the tables it lists and the
// rows of one of them, read with the table's name quoted by the driver's
// own identifier quote.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sources/rows.h"

namespace quovera::sources {

class OdbcDatabase {
 public:
  // Connects with an ODBC connection string ("DSN=prices" or
  // "Driver=...;Database=..."), without prompting. Throws SourceError with
  // the driver's diagnostics when the connection cannot be made.
  explicit OdbcDatabase(const std::string& connection);
  ~OdbcDatabase();
  OdbcDatabase(const OdbcDatabase&) = delete;
  OdbcDatabase& operator=(const OdbcDatabase&) = delete;

  // The names of the tables (table type "TABLE"), in the order the
  // catalog function returns them.
  std::vector<std::string> Tables();

  // `name` quoted as an identifier with the driver's quote character, a
  // quote inside doubled. Throws SourceError when the driver has no quote
  // character and the name is not a plain word.
  std::string QuoteIdentifier(const std::string& name);

  // Reads every row of the table `name`: first the column names, then the
  // records, one at a time. Numbers stand as kNumber, dates and
  // timestamps as kDate, everything else as kText; SQL NULL is an empty
  // cell. Throws SourceError with the driver's diagnostics.
  void ReadTable(const std::string& name, RowSink& sink);

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

}  // namespace quovera::sources
