// An import file read as the import reads it: whatever the bytes (a zip that
// is no workbook, a damaged sheet, a CSV of any shape), the reader hands on
// rows or throws SourceError, and no cell read as a number is other than a
// finite value. Files FreeXL would read (.xls) are passed over: FreeXL itself
// reads past a buffer of its own on crafted workbooks (found here at once),
// which no caller can mend; our part of the .xls path is tested on real and
// damaged workbooks instead.
#include "sources/table_file.h"

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_input.h"
#include "sources/rows.h"

namespace {

class CheckingSink : public quovera::sources::RowSink {
 public:
  bool TakeRow(const quovera::sources::Row& row,
               const quovera::sources::SourceTraits& traits) override {
    for (const quovera::sources::Cell& cell : row.cells) {
      if (const auto number = quovera::sources::CellNumber(cell, traits)) {
        QUOVERA_FUZZ_CHECK(std::isfinite(*number));
      }
      (void)quovera::sources::CellDate(cell, traits);
      (void)quovera::sources::CellText(cell);
    }
    return ++rows_ < 100000;
  }

 private:
  std::size_t rows_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  static const fs::path file =
      fs::temp_directory_path() / ("quovera-fuzz-table-" + std::to_string(::getpid()) + ".xls");
  static const bool cleanup = [] {
    std::atexit([] { fs::remove(file); });
    return true;
  }();
  (void)cleanup;
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  CheckingSink sink;
  try {
    if (quovera::sources::DetectFileFormat(file.string()) == quovera::sources::FileFormat::kXls) {
      return 0;
    }
    quovera::sources::ReadTableFile(file.string(), sink);
  } catch (const quovera::sources::SourceError&) {
  }
  return 0;
}
