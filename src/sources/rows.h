// Rows of an import source (a workbook, a CSV file, a database table) as the
// readers hand them on: the header row first, then the data rows, one at a
// time, so that a reader never holds more than the row it reads.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/date.h"

namespace quovera::sources {

// A source that cannot be read: missing, damaged, of no known format. The
// text says what and why ("not a workbook: ...").
class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Cell {
  enum class Kind { kEmpty, kNumber, kDate, kText };
  Kind kind = Kind::kEmpty;
  // kNumber: the value. kDate: the day number (days since 30 December 1899,
  // the fraction the time of day), whatever date system the source uses.
  double number = 0;
  // kText: the text, UTF-8.
  std::string text;

  static Cell Number(double value) { return {Kind::kNumber, value, {}}; }
  static Cell Day(double day_number) { return {Kind::kDate, day_number, {}}; }
  static Cell Text(std::string value) { return {Kind::kText, 0, std::move(value)}; }
  bool empty() const { return kind == Kind::kEmpty || (kind == Kind::kText && IsBlank(text)); }
  static bool IsBlank(const std::string& text);
};

// What a reader knows of the whole source that a single cell does not say.
struct SourceTraits {
  // Plain numbers that stand for dates count their days from 1 January 1904
  // (workbooks made on old Macs) instead of 1 January 1900.
  bool date_1904 = false;
  // The decimal mark of numbers written as text: "," in semicolon-separated
  // files, "." elsewhere.
  char decimal_separator = '.';
};

struct Row {
  std::vector<Cell> cells;
  // Where the row stands as a person finds it: the sheet's row number or
  // the file's record number (the header is 1); for a database table the
  // record number (the header row of column names is 0).
  std::size_t number = 0;
};

class RowSink {
 public:
  virtual ~RowSink() = default;
  // One row, the header first. False stops the reading. May throw: the
  // reader releases what it holds and lets the exception through.
  virtual bool TakeRow(const Row& row, const SourceTraits& traits) = 0;
};

// A cell read as a day for certain, or nullopt: a date cell; a plain number
// as a serial date of the source's date system (serial 60, the 29 February
// 1900 that workbooks count, is no day); a text in ISO form, or written
// with day, month and year in the user's order (day first when the numbers
// are joined by points, "02.01.2024").
std::optional<platform::Date> CellDate(const Cell& cell, const SourceTraits& traits);

// A cell read as a number for certain, or nullopt: a number cell, or a text
// that is a number as a whole (blanks around it allowed) with the source's
// decimal mark or ".".
std::optional<double> CellNumber(const Cell& cell, const SourceTraits& traits);

// The cell as a person would write it back, for messages.
std::string CellText(const Cell& cell);

}  // namespace quovera::sources
