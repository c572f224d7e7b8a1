// The readers of the files a history can be imported from: Excel workbooks
// (.xls through FreeXL, .xlsx through libzip and expat) and CSV files
// (through libcsv). A file's format is told by its content, not by its
// name, so that a workbook saved under another extension is still read.
#pragma once

#include <string>

#include "sources/rows.h"

namespace quovera::sources {

enum class FileFormat { kEmpty, kXls, kXlsx, kCsv, kUnknown };

// The format of the file at `path` from its first bytes: the compound-file
// signature (.xls), a zip archive (.xlsx), text without NUL bytes (CSV).
// Throws SourceError when the file cannot be opened.
FileFormat DetectFileFormat(const std::string& path);

// Reads the sheet "Sheet1" of an .xls workbook, or its first sheet when
// none is named so, row by row: the first row is the header. Dates stand
// as kDate cells, other numbers as kNumber, texts as kText. Throws
// SourceError for a file FreeXL cannot read (damaged, encrypted, not a
// workbook). FreeXL holds the whole workbook in memory while it is read.
void ReadXlsFile(const std::string& path, RowSink& sink);

// Reads the first sheet of an .xlsx workbook row by row (the sheet is
// parsed as it is unzipped; the shared strings are held). Numbers stand as
// kNumber (a date is a number in the workbook's date system), texts as
// kText. Throws SourceError for a damaged archive or sheet.
void ReadXlsxFile(const std::string& path, RowSink& sink);

// Reads a CSV file row by row: fields separated by "," or by ";" (the one
// that separates more fields of the header line; ";" makes "," the decimal
// mark), quoted fields with doubled quotes, a UTF-8 byte-order mark
// skipped, blank lines passed over. Every field is a kText cell.
void ReadCsvFile(const std::string& path, RowSink& sink);

// Reads the file at `path` with the reader its content calls for. Throws
// SourceError naming the file for an empty file, one of unknown format, or
// a file the reader cannot read.
void ReadTableFile(const std::string& path, RowSink& sink);

}  // namespace quovera::sources
