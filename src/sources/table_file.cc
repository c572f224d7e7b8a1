/*
 * Chooses a reader for a table file from the file's first bytes rather than its extension.
 * DetectFileFormat reads at most 4096 bytes and tests them in a fixed order: empty, compound-file
 * signature, zip signature, NUL byte, otherwise text. ReadTableFile switches on that result,
 * passes the sink to the matching reader and turns empty or unknown input into SourceError.
 */
#include "sources/table_file.h"

#include <cstring>
#include <fstream>

namespace quovera::sources {

FileFormat DetectFileFormat(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SourceError("cannot open the file " + path + ": " + std::strerror(errno));
  char head[4096];
  in.read(head, sizeof head);
  // gcount is the number of bytes actually read, so a 10-byte file gives size 10 and the signature
  // tests below only look at real bytes.
  const std::size_t size = static_cast<std::size_t>(in.gcount());
  if (size == 0) return FileFormat::kEmpty;
  static constexpr unsigned char kCompoundFile[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (size >= sizeof kCompoundFile && std::memcmp(head, kCompoundFile, sizeof kCompoundFile) == 0)
    return FileFormat::kXls;
  if (size >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0) return FileFormat::kXlsx;
  // Any NUL among the bytes read marks the file as binary; every other non-empty file falls
  // through to CSV.
  if (std::memchr(head, '\0', size) != nullptr) return FileFormat::kUnknown;
  return FileFormat::kCsv;
}

void ReadTableFile(const std::string& path, RowSink& sink) {
  switch (DetectFileFormat(path)) {
    case FileFormat::kEmpty:
      throw SourceError(path + ": the file is empty");
    case FileFormat::kXls:
      return ReadXlsFile(path, sink);
    case FileFormat::kXlsx:
      return ReadXlsxFile(path, sink);
    case FileFormat::kCsv:
      return ReadCsvFile(path, sink);
    case FileFormat::kUnknown:
      break;
  }
  // Only kUnknown reaches this point, because every other case returns or throws.
  throw SourceError(path + ": neither an Excel workbook (.xls, .xlsx) nor a CSV file");
}

}  // namespace quovera::sources
