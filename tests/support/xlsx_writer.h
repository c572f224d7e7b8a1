// Small .xlsx workbooks for tests, written with libzip: a header and rows of
// cells, numbers as numbers, texts as shared strings, and the date system.
#pragma once

#include <zip.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace quovera::test_support {

// A cell: a number when `number` is true, else a text ("" leaves it out).
struct XlsxCell {
  // The cell's text is written as given. A number goes straight into <v> without escaping, so it
  // must already be plain numeric text. A text goes through XmlEscape into the shared strings.
  std::string value;
  bool number = false;
};
// N("12.5") makes a numeric cell and T("Date") a shared-string cell. Passing "" to either gives a
// cell that WriteXlsx skips.
inline XlsxCell N(const std::string& v) { return {v, true}; }
inline XlsxCell T(const std::string& v) { return {v, false}; }

// Only &, <, > and " are replaced, which is enough for element text and for the double-quoted
// sheet name attribute. Other bytes, UTF-8 included, pass through unchanged.
inline std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Writes only the workbook, its relationships, the shared strings and one sheet. The sheet is
// named `sheet_name` and its rows are 1-based in the order given.
inline void WriteXlsx(const std::string& path, const std::vector<std::vector<XlsxCell>>& rows,
                      bool date_1904 = false, const std::string& sheet_name = "Prices") {
  std::vector<std::string> shared;
  std::string sheet =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    sheet += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const XlsxCell& cell = rows[r][c];
      // The column index still advances past a skipped cell, so later cells keep their letters.
      // For {T("a"), T(""), N("3")} the refs are A1 and C1.
      if (cell.value.empty()) continue;
      // The column letter is 'A' plus the index, so index 0 gives A and index 2 gives C.
      const std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1);
      if (cell.number) {
        sheet += "<c r=\"" + ref + "\"><v>" + cell.value + "</v></c>";
      } else {
        // The cell holds the position its text is about to take in `shared`, so the first text
        // gets 0. Texts are not deduplicated: the same text twice takes two entries.
        sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(shared.size()) + "</v></c>";
        shared.push_back(cell.value);
      }
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  std::string strings =
      R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  for (const std::string& s : shared) strings += "<si><t>" + XmlEscape(s) + "</t></si>";
  strings += "</sst>";
  const std::string workbook =
      std::string(
          R"(<?xml version="1.0" encoding="UTF-8"?>)"
          R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
          R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)") +
      (date_1904 ? R"(<workbookPr date1904="1"/>)" : "<workbookPr/>") + "<sheets><sheet name=\"" +
      XmlEscape(sheet_name) + R"(" sheetId="1" r:id="rId7"/></sheets></workbook>)";
  const std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
      R"(<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(</Relationships>)";
  int error = 0;
  // ZIP_TRUNCATE empties a file already at `path`, so each call writes a fresh archive.
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("cannot write " + path);
  // The buffers must live until zip_close.
  const std::vector<std::pair<std::string, const std::string*>> entries = {
      {"xl/workbook.xml", &workbook},
      {"xl/_rels/workbook.xml.rels", &rels},
      {"xl/sharedStrings.xml", &strings},
      {"xl/worksheets/sheet1.xml", &sheet}};
  for (const auto& [name, text] : entries) {
    // Freep 0 means libzip neither copies nor frees these bytes. It reads them only when zip_close
    // writes the archive.
    zip_source_t* source = zip_source_buffer(zip, text->data(), text->size(), 0);
    if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      // When zip_file_add fails, the source still belongs to the caller. zip_discard then drops
      // the archive without writing it.
      zip_source_free(source);
      zip_discard(zip);
      throw std::runtime_error("cannot write " + path);
    }
  }
  // Compression and writing happen here, so a disk error shows up at this point rather than at
  // zip_file_add.
  if (zip_close(zip) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace quovera::test_support
