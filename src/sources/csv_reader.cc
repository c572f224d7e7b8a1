// CSV files through libcsv.
#include <csv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "sources/table_file.h"

namespace quovera::sources {
namespace {

// No field of a price file comes near this; a larger one is damage, and
// the reader's memory stays bounded whatever the file holds.
constexpr std::size_t kMaxFieldBuffer = std::size_t{16} << 20;

// libcsv grows its field buffer through this function. Refusing anything past 16 MiB makes
// csv_parse stop short, and fail_on_error then reports the file as unreadable.
void* BoundedRealloc(void* block, std::size_t size) {
  if (size > kMaxFieldBuffer) return nullptr;
  return std::realloc(block, size);
}

// The separator of the header line: ";" when it separates more fields than
// ",", else ",". Quoted text is passed over.
char DelimiterOf(std::string_view head) {
  // Counts separators on the first line only. For example, Date;Close;Volume has 2 semicolons and
  // 0 commas, so the result is ';', and a tie such as a one-column header gives ','. "a,b";c
  // counts one semicolon and no comma.
  std::size_t commas = 0, semicolons = 0;
  bool quoted = false;
  for (char c : head) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    if (c == ',') ++commas;
    if (c == ';') ++semicolons;
  }
  return semicolons > commas ? ';' : ',';
}

// State shared with libcsv's C callbacks through the data pointer. An exception must not unwind
// through libcsv, so each callback catches it, stores it in failure and sets stopped, which makes
// every later callback do nothing.
struct Reader {
  RowSink& sink;
  SourceTraits traits;
  Row row;
  std::size_t records = 0;
  bool stopped = false;
  std::exception_ptr failure;

  static void Field(void* text, std::size_t size, void* data) {
    auto* self = static_cast<Reader*>(data);
    if (self->stopped) return;
    try {
      self->row.cells.push_back(Cell::Text(std::string(static_cast<const char*>(text), size)));
    } catch (...) {
      self->Fail();
    }
  }
  static void EndOfRecord(int, void* data) {
    auto* self = static_cast<Reader*>(data);
    if (self->stopped) return;
    try {
      // The header is record 1. The cells are cleared after the sink has seen them, so the next
      // record starts empty.
      self->row.number = ++self->records;
      if (!self->sink.TakeRow(self->row, self->traits)) self->stopped = true;
      self->row.cells.clear();
    } catch (...) {
      self->Fail();
    }
  }
  void Fail() {
    failure = std::current_exception();
    stopped = true;
  }
};

struct ParserFree {
  void operator()(csv_parser* p) const {
    csv_free(p);
    delete p;
  }
};

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void ReadCsvFile(const std::string& path, RowSink& sink) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw SourceError("cannot open the file " + path + ": " + std::strerror(errno));
  std::unique_ptr<csv_parser, ParserFree> parser(new csv_parser);
  // CSV_STRICT makes bad quoting a csv_parse error, and CSV_STRICT_FINI makes csv_fini fail when
  // the file ends inside quotes.
  if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI) != 0) {
    // The parser is released without csv_free, so ParserFree only ever frees an initialised
    // parser.
    delete parser.release();
    throw SourceError(path + ": not enough memory to read the file");
  }
  csv_set_realloc_func(parser.get(), BoundedRealloc);

  Reader reader{sink, {}, {}, 0, false, nullptr};
  static constexpr std::size_t kChunk = 1 << 16;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  bool first = true;
  auto fail_on_error = [&](std::size_t done, std::size_t size) {
    // A failure stored by the callbacks is rethrown first. Otherwise, fewer bytes parsed than were
    // given means a libcsv error.
    if (reader.failure) std::rethrow_exception(reader.failure);
    if (done != size) {
      throw SourceError(path + ": not a readable CSV file after record " +
                        std::to_string(reader.records) + " (" +
                        csv_strerror(csv_error(parser.get())) + ")");
    }
  };
  while (!reader.stopped) {
    std::size_t size = std::fread(buffer.get(), 1, kChunk, file.get());
    if (size == 0) break;
    const char* data = buffer.get();
    if (first) {
      first = false;
      // Only the first 64 KiB chunk is inspected here: it drops a UTF-8 byte order mark and sets
      // the delimiter. A ';' delimiter also makes ',' the decimal mark.
      if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
      }
      const char delimiter = DelimiterOf(std::string_view(data, size));
      csv_set_delim(parser.get(), static_cast<unsigned char>(delimiter));
      if (delimiter == ';') reader.traits.decimal_separator = ',';
    }
    fail_on_error(csv_parse(parser.get(), data, size, Reader::Field, Reader::EndOfRecord, &reader),
                  size);
  }
  // fread returns 0 both at the end of the file and on an error; ferror tells the two apart.
  if (std::ferror(file.get())) throw SourceError(path + ": the file could not be read to its end");
  // When the sink declines a row, csv_fini is skipped so that no trailing record reaches it
  // afterwards.
  if (reader.stopped) {
    if (reader.failure) std::rethrow_exception(reader.failure);
    return;
  }
  // csv_fini delivers a last record that has no line break after it. A non-zero result means an
  // unclosed quote in the record after the last one delivered.
  const int rc = csv_fini(parser.get(), Reader::Field, Reader::EndOfRecord, &reader);
  if (reader.failure) std::rethrow_exception(reader.failure);
  if (rc != 0) {
    throw SourceError(path + ": the file ends inside a quoted field (record " +
                      std::to_string(reader.records + 1) + ")");
  }
}

}  // namespace quovera::sources
