/*
 * Carries out the history import command. ImportHistory asks for a file or an ODBC connection. For
 * a database it fills the Tables window, where tables_selectitem records the chosen table.
 * TargetTable then asks for a ticker to pick the destination table. Rows stream into
 * storage::HistoryImport, whose Finish result Summary turns into the closing message, while
 * ProgressLines reports along the way. import_table_name_ is the state these steps share.
 */
#include "features/history_import.h"

#include <chrono>
#include <optional>

#include "kernel/files.h"
#include "platform/date.h"
#include "platform/debug_log.h"
#include "platform/scope_guard.h"
#include "platform/text.h"
#include "sources/odbc_source.h"
#include "sources/table_file.h"
#include "storage/history_import.h"
#include "storage/safe_table_name.h"

namespace quovera::features {
namespace {

constexpr const char* kFileFilter =
    "Excel Files (*.xls;*.xlsx) and CSV files (*.csv)|*.xls;*.xlsx;*.csv";

// Progress lines once an import has run for a second, then at most one a
// second.
class ProgressLines {
 public:
  // Both times start at construction, so nothing is shown during the first second.
  explicit ProgressLines(platform::UserInterface& ui)
      : ui_(ui), start_(std::chrono::steady_clock::now()), last_(start_) {}
  void operator()(std::size_t rows) {
    const auto now = std::chrono::steady_clock::now();
    // A line is shown only when the import has run for a second and the last line is a second old.
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::seconds(1)) return;
    last_ = now;
    ui_.ShowProgress(std::to_string(rows) + " rows imported...");
  }

 private:
  platform::UserInterface& ui_;
  std::chrono::steady_clock::time_point start_, last_;
};

std::string Summary(const storage::ImportSummary& s) {
  // Picks "row" for exactly 1, "rows" otherwise; the date range is added only when both days are
  // known.
  std::string text = "History Data has been imported.\n" + std::to_string(s.rows) +
                     (s.rows == 1 ? " row" : " rows") + " imported into " + s.table;
  if (s.first_day && s.last_day) {
    text += ", from " + platform::FormatIsoDate(*s.first_day) + " to " +
            platform::FormatIsoDate(*s.last_day);
  }
  return text + ".";
}

}  // namespace

std::string HistoryImporter::TargetTable() {
  std::optional<std::string> ticker;
  try {
    // With no one to answer, ticker stays empty and the import table name is used.
    ticker = context_.ui().AskText(storage::kImportTickerQuestion, "");
  } catch (const platform::NoAnswerError& e) {
    // Nobody to ask: the source's own name stands.
    platform::LogSwallowed("ImportHistory ticker", e);
  }
  const std::string symbol(platform::Trim(ticker.value_or(""), " \t"));
  if (!symbol.empty()) return storage::HistoryTableOf(symbol);
  // ImportHistory catches this error and shows it as "Error Load : ".
  if (import_table_name_.empty()) throw storage::ImportError("the source gives no table name");
  return import_table_name_ + "_endofday";
}

void HistoryImporter::tables_selectitem() {
  if (!tables_) return;
  // Hiding the window lets ImportHistory go on with the recorded name.
  import_table_name_ = tables_->List1.Text;
  tables_->Hide();
}

void HistoryImporter::ImportHistory(ImportSource source) {
  auto& ui = context_.ui();
  // Cleared so that a name from an earlier run cannot count as a choice in this one.
  import_table_name_.clear();
  std::optional<platform::Cursor> saved_cursor;
  // The cursor is restored only if it was set; it is set just before the import itself, after the
  // dialogs.
  platform::ScopeGuard restore([&] {
    if (saved_cursor) ui.SetCursor(*saved_cursor);
  });
  try {
    const std::string history_path = kernel::HistoryDatabasePath(context_);
    ProgressLines progress(ui);
    if (source == ImportSource::kExcel) {
      const std::optional<std::string> file =
          ui.AskFileName(storage::kImportFileDialogTitle, kFileFilter);
      // A cancelled or blank file choice ends the command silently.
      if (!file || platform::Trim(*file, " \t").empty()) return;
      import_table_name_ = storage::ImportTableNameOfFile(*file);
      const std::string table = TargetTable();
      saved_cursor = ui.SetCursor(platform::Cursor::kWait);
      // std::ref lets the import call this same ProgressLines object, so its timing state carries
      // across calls.
      storage::HistoryImport import(history_, history_path, table, std::ref(progress));
      sources::ReadTableFile(std::string(platform::Trim(*file, " \t")), import);
      ui.ShowMessage(Summary(import.Finish()));
      return;
    }
    const std::optional<std::string> connection =
        ui.AskConnectionString(storage::kImportDatabaseDialogTitle);
    if (!connection || connection->empty()) return;
    sources::OdbcDatabase database(*connection);
    tables_ = std::make_unique<ui::Tables>();
    for (const std::string& name : database.Tables()) tables_->List1.AddItem(name);
    tables_->selectitem = [this] { tables_selectitem(); };
    {
      // tables_ is reset when ShowWindow returns or throws, and tables_selectitem then does
      // nothing.
      platform::ScopeGuard unload([this] { tables_.reset(); });
      ui.ShowWindow(*tables_, context_.loop());
    }
    try {
      context_.ActiveDocument()->TopFolder()->UpdateUI();
    } catch (const std::exception& e) {
      platform::LogSwallowed("ImportHistory UpdateUI", e);
    }
    // An empty name means the window closed without a choice.
    if (import_table_name_.empty()) return;
    const std::string table = TargetTable();
    saved_cursor = ui.SetCursor(platform::Cursor::kWait);
    storage::HistoryImport import(history_, history_path, table, std::ref(progress));
    database.ReadTable(import_table_name_, import);
    ui.ShowMessage(Summary(import.Finish()));
  } catch (const platform::NoAnswerError&) {
    throw;
  } catch (const std::exception& e) {
    platform::LogSwallowed("ImportHistory", e);
    ui.ShowMessage(std::string("Error Load : ") + e.what());
  }
}

}  // namespace quovera::features
