// "Import History Data": "From Excel" reads a workbook (or a CSV file),
// "From Database" a table of a database chosen in the Tables window; the
// rows replace the history from their first day onward, all or nothing.
#pragma once

#include <memory>
#include <string>

#include "kernel/plugin_context.h"
#include "storage/history_database.h"
#include "ui/tables.h"

namespace quovera::features {

enum class ImportSource { kExcel, kDatabase };

class HistoryImporter {
 public:
  // `history` is the plug-in's connection to the history database.
  HistoryImporter(const kernel::PluginContext& context, storage::HistoryDatabase& history)
      : context_(context), history_(history) {}

  // The command. Asks for the file or the connection and table, then for
  // an optional ticker: given one, the rows go into that ticker's own
  // history table; else into the import table name + "_endofday". Shows
  // "History Data has been imported." with the rows and days written, or
  // "Error Load : " and why, the history then left as it was. Cancelling
  // a dialog or closing the Tables window without a choice ends it
  // silently.
  void ImportHistory(ImportSource source);

  // The Tables window's selectitem event.
  void tables_selectitem();

  const std::string& import_table_name() const { return import_table_name_; }

 private:
  // The history table the rows go to, after asking for a ticker.
  std::string TargetTable();

  const kernel::PluginContext& context_;
  storage::HistoryDatabase& history_;
  std::string import_table_name_;
  std::unique_ptr<ui::Tables> tables_;
};

}  // namespace quovera::features
