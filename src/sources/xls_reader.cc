// .xls workbooks through FreeXL.
#include <freexl.h>

#include <string>

#include "platform/date.h"
#include "sources/table_file.h"

namespace quovera::sources {
namespace {

// Maps a FreeXL return code to the message used in SourceError; a code not listed keeps its number
// in the message.
std::string FreexlError(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND:
      return "the file does not exist";
    case FREEXL_INSUFFICIENT_MEMORY:
      return "not enough memory to read the workbook";
    case FREEXL_UNSUPPORTED_CHARSET:
      return "the workbook's character set cannot be read";
    default:
      return "the workbook is damaged or not an Excel 97-2003 workbook (FreeXL error " +
             std::to_string(code) + ")";
  }
}

// Owns the FreeXL handle of one workbook and closes it when destroyed; copies are deleted so the
// handle is closed once. Info and Check turn any result other than FREEXL_OK into SourceError
// naming the file.
class Workbook {
 public:
  explicit Workbook(const std::string& path) : path_(path) {
    const int rc = freexl_open(path.c_str(), &handle_);
    // A failed open may still have set the handle. The destructor does not run for a constructor
    // that throws, so the handle is closed here.
    if (rc != FREEXL_OK) {
      if (handle_) freexl_close(handle_);
      handle_ = nullptr;
      throw SourceError(path + ": " + FreexlError(rc));
    }
  }
  ~Workbook() {
    if (handle_) freexl_close(handle_);
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  unsigned int Info(unsigned short what) const {
    unsigned int value = 0;
    Check(freexl_get_info(handle_, what, &value));
    return value;
  }
  void Check(int rc) const {
    if (rc != FREEXL_OK) throw SourceError(path_ + ": " + FreexlError(rc));
  }
  const void* get() const { return handle_; }

 private:
  std::string path_;
  const void* handle_ = nullptr;
};

// A FreeXL date ("2024-01-02") or date and time ("2024-01-02 10:30:00") as
// a day number. A time of day alone ("10:30:00") names no day: it stays
// text.
Cell DateCell(const char* text, unsigned char type) {
  // A missing text gives an empty cell.
  if (!text) return Cell{};
  // A time-only cell never tries the date parse. A date text that ParseIsoDate rejects also falls
  // through and stays text.
  if (type != FREEXL_CELL_TIME) {
    if (auto date = platform::ParseIsoDate(text)) return Cell::Day(date->serial);
  }
  return Cell::Text(text);
}

}  // namespace

void ReadXlsFile(const std::string& path, RowSink& sink) {
  Workbook book(path);
  if (book.Info(FREEXL_BIFF_PASSWORD) != FREEXL_BIFF_PLAIN)
    throw SourceError(path + ": the workbook is protected by a password");
  const unsigned int sheets = book.Info(FREEXL_BIFF_SHEET_COUNT);
  if (sheets == 0) throw SourceError(path + ": the workbook has no sheet");
  unsigned short chosen = 0;
  // The first sheet whose name is exactly "Sheet1" is chosen. A sheet whose name cannot be read is
  // skipped, and when no sheet matches, chosen stays 0 (the first sheet).
  for (unsigned short i = 0; i < sheets; ++i) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(book.get(), i, &name) == FREEXL_OK && name &&
        std::string(name) == "Sheet1") {
      chosen = i;
      break;
    }
  }
  book.Check(freexl_select_active_worksheet(book.get(), chosen));
  unsigned int rows = 0;
  unsigned short columns = 0;
  book.Check(freexl_worksheet_dimensions(book.get(), &rows, &columns));

  SourceTraits traits;
  // The workbook's date mode travels with every row through traits, so the sink can read day
  // serials in the right date system.
  traits.date_1904 = book.Info(FREEXL_BIFF_DATEMODE) == FREEXL_BIFF_DATEMODE_1904;
  Row row;
  for (unsigned int r = 0; r < rows; ++r) {
    // Every cell is reset to empty for each row, so blank cells and cell types handled by the
    // default branch come out empty instead of keeping the previous row's value.
    row.cells.assign(columns, Cell{});
    // Row numbers are one-based: the first FreeXL row, r = 0, is row 1.
    row.number = r + 1;
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue value;
      book.Check(freexl_get_cell_value(book.get(), r, c, &value));
      Cell& cell = row.cells[c];
      switch (value.type) {
        case FREEXL_CELL_INT:
          cell = Cell::Number(value.value.int_value);
          break;
        case FREEXL_CELL_DOUBLE:
          cell = Cell::Number(value.value.double_value);
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
          cell = Cell::Text(value.value.text_value ? value.value.text_value : "");
          break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          cell = DateCell(value.value.text_value, value.type);
          break;
        default:
          break;
      }
    }
    // A sink returning false ends the reading early without an error.
    if (!sink.TakeRow(row, traits)) return;
  }
}

}  // namespace quovera::sources
