// .xlsx workbooks: the archive through libzip, its XML parts through expat.
#include <expat.h>
#include <zip.h>

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sources/table_file.h"

namespace quovera::sources {
namespace {

// Bounds that no price sheet comes near, so that a damaged or hostile
// archive cannot make the reader hold more.
constexpr std::size_t kMaxCellText = std::size_t{1} << 20;
// Caps the summed length of all shared texts; SharedStringsPart checks it after each item.
constexpr std::size_t kMaxSharedText = std::size_t{256} << 20;
// Bound for ColumnOf: a reference whose column number exceeds it is rejected.
constexpr std::size_t kMaxColumns = 16384;

// Drops everything up to the last colon, so "x:sheet" becomes "sheet"; a name without a colon is
// returned whole.
std::string_view LocalName(const XML_Char* name) {
  std::string_view n(name);
  const auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Expat passes attributes as alternating name and value pointers ending in a null name. The value
// of the first attribute with a matching local name is returned, or nullptr.
const XML_Char* Attribute(const XML_Char** attributes, std::string_view local) {
  for (int i = 0; attributes[i]; i += 2) {
    if (LocalName(attributes[i]) == local) return attributes[i + 1];
  }
  return nullptr;
}

// One XML part, parsed as it is unzipped. Subclasses see start and end tags
// by local name (prefixes dropped) and the text between them.
class PartParser {
 public:
  virtual ~PartParser() = default;
  virtual void Start(std::string_view name, const XML_Char** attributes) = 0;
  virtual void End(std::string_view name) = 0;
  virtual void Text(std::string_view text) {}

  // Parses `entry` of `archive`; false when there is no such entry.
  bool Parse(zip_t* archive, const std::string& path, const std::string& entry) {
    // A missing entry returns false before any parser is made; each caller decides whether that is
    // an error.
    zip_file_t* file = zip_fopen(archive, entry.c_str(), 0);
    if (!file) return false;
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, zip_fclose);
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(
        XML_ParserCreate("UTF-8"), XML_ParserFree);
    if (!parser) throw SourceError(path + ": not enough memory to read the workbook");
    XML_SetUserData(parser.get(), this);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    // Kept so that Stop and Guard can halt this parser from inside callbacks.
    parser_ = parser.get();
    static constexpr std::size_t kChunk = 1 << 16;
    std::vector<char> buffer(kChunk);
    for (;;) {
      // The entry is read in 64 KiB chunks. A zero-byte read is passed to XML_Parse as the final
      // chunk, so expat also checks that the document is complete.
      const zip_int64_t size = zip_fread(file, buffer.data(), buffer.size());
      if (size < 0) {
        throw SourceError(path + ": the workbook is damaged (" + entry + ": " +
                          zip_error_strerror(zip_file_get_error(file)) + ")");
      }
      const bool last = size == 0;
      const XML_Status status =
          XML_Parse(parser.get(), buffer.data(), static_cast<int>(size), last ? 1 : 0);
      // An exception that a handler threw, captured by Guard, is rethrown here after XML_Parse has
      // returned instead of passing through expat's frames.
      if (failure_) std::rethrow_exception(failure_);
      // Checked before the status because a stopped parser reports a failed status; an early stop
      // therefore counts as success.
      if (stopped_) return true;
      if (status != XML_STATUS_OK) {
        throw SourceError(path + ": the workbook is damaged (" + entry + ", line " +
                          std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                          XML_ErrorString(XML_GetErrorCode(parser.get())) + ")");
      }
      if (last) return true;
    }
  }

 protected:
  // Ends the parsing early without an error.
  void Stop() {
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

 private:
  template <typename F>
  static void Guard(void* data, F&& f) {
    auto* self = static_cast<PartParser*>(data);
    // After a stop, any callbacks expat still delivers are ignored.
    if (self->stopped_) return;
    try {
      f(*self);
    } catch (...) {
      self->failure_ = std::current_exception();
      self->stopped_ = true;
      XML_StopParser(self->parser_, XML_FALSE);
    }
  }
  static void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    Guard(data, [&](PartParser& p) { p.Start(LocalName(name), attributes); });
  }
  static void OnEnd(void* data, const XML_Char* name) {
    Guard(data, [&](PartParser& p) { p.End(LocalName(name)); });
  }
  static void OnText(void* data, const XML_Char* text, int size) {
    Guard(data,
          [&](PartParser& p) { p.Text(std::string_view(text, static_cast<std::size_t>(size))); });
  }

  XML_Parser parser_ = nullptr;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

// xl/workbook.xml: the date system and the relation id of the first sheet.
class WorkbookPart : public PartParser {
 public:
  bool date_1904 = false;
  std::string first_sheet_id;
  void Start(std::string_view name, const XML_Char** attributes) override {
    // date1904 counts as set only for "1" or "true"; any other value, or no attribute, means
    // false.
    if (name == "workbookPr") {
      const XML_Char* value = Attribute(attributes, "date1904");
      date_1904 = value && (std::string_view(value) == "1" || std::string_view(value) == "true");
    } else if (name == "sheet" && first_sheet_id.empty()) {
      if (const XML_Char* id = Attribute(attributes, "id")) first_sheet_id = id;
    }
  }
  void End(std::string_view) override {}
};

// xl/_rels/workbook.xml.rels: where the part of a relation id lies.
class RelationsPart : public PartParser {
 public:
  explicit RelationsPart(std::string id) : id_(std::move(id)) {}
  std::string target;
  void Start(std::string_view name, const XML_Char** attributes) override {
    if (name != "Relationship") return;
    const XML_Char* id = Attribute(attributes, "Id");
    const XML_Char* to = Attribute(attributes, "Target");
    // The first Relationship whose Id matches supplies the target, and parsing stops there.
    if (id && to && id_ == id) {
      target = to;
      Stop();
    }
  }
  void End(std::string_view) override {}

 private:
  std::string id_;
};

// Collects the text of <t> elements, leaving out phonetic runs (<rPh>).
class TextCollector {
 public:
  void Start(std::string_view name) {
    // phonetic_ counts how deeply rPh elements are nested, so a t element inside a phonetic run is
    // never collected.
    if (name == "t" && phonetic_ == 0) in_text_ = true;
    if (name == "rPh") ++phonetic_;
  }
  void End(std::string_view name) {
    if (name == "t") in_text_ = false;
    if (name == "rPh" && phonetic_ > 0) --phonetic_;
  }
  void Text(std::string_view text, std::string& into) {
    if (!in_text_) return;
    // The cap applies to each collected text (one shared item or one inline cell), not to a single
    // chunk.
    if (into.size() + text.size() > kMaxCellText)
      throw SourceError("a text of the sheet is too long");
    into.append(text);
  }

 private:
  bool in_text_ = false;
  int phonetic_ = 0;
};

// xl/sharedStrings.xml: the texts that cells of type "s" number.
class SharedStringsPart : public PartParser {
 public:
  std::vector<std::string> strings;
  void Start(std::string_view name, const XML_Char**) override {
    if (name == "si") {
      in_item_ = true;
      // Every si adds an entry, even an empty one, so a cell's index n still names the n-th item.
      strings.emplace_back();
    }
    if (in_item_) text_.Start(name);
  }
  void End(std::string_view name) override {
    if (in_item_) text_.End(name);
    if (name == "si") {
      in_item_ = false;
      // The running total grows only when an item closes, so one oversized item is first stopped
      // by kMaxCellText.
      total_ += strings.back().size();
      if (total_ > kMaxSharedText) throw SourceError("the workbook's texts are too large");
    }
  }
  void Text(std::string_view text) override {
    if (in_item_) text_.Text(text, strings.back());
  }

 private:
  TextCollector text_;
  bool in_item_ = false;
  std::size_t total_ = 0;
};

// The zero-based column of a cell reference ("C12" is 2); -1 without one.
long ColumnOf(const XML_Char* reference) {
  if (!reference) return -1;
  long column = 0;
  bool any = false;
  // Letters are read as a base-26 number with digits 1 to 26, lower case folded to upper: "C12"
  // gives 3 and stops at '1', returning 2; "AA1" gives 1*26+1 = 27, returning 26.
  for (const XML_Char* p = reference; *p; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + (c - 'A' + 1);
    // -2 reports a column past kMaxColumns: "XFE" reaches 24*676+6*26+5 = 16385.
    if (column > static_cast<long>(kMaxColumns)) return -2;
    any = true;
  }
  return any ? column - 1 : -1;
}

// A worksheet part, each row handed on as it ends.
class SheetPart : public PartParser {
 public:
  SheetPart(RowSink& sink, SourceTraits traits, const std::vector<std::string>& shared,
            std::string path)
      : sink_(sink), traits_(traits), shared_(shared), path_(std::move(path)) {}

  void Start(std::string_view name, const XML_Char** attributes) override {
    if (name == "row") {
      row_.cells.clear();
      const XML_Char* r = Attribute(attributes, "r");
      // A row without r follows the last row. An r that strtoul cannot read gives 0.
      row_.number = r ? std::strtoul(r, nullptr, 10) : last_row_ + 1;
      // Row numbers are forced to increase strictly: r="5" after row 7 becomes 8, and 0 becomes
      // last + 1.
      if (row_.number <= last_row_) row_.number = last_row_ + 1;
      in_row_ = true;
    } else if (name == "c" && in_row_) {
      const XML_Char* t = Attribute(attributes, "t");
      type_ = t ? t : "n";
      long column = ColumnOf(Attribute(attributes, "r"));
      if (column == -2) throw SourceError(path_ + ": a cell beyond the last column of a sheet");
      // A cell without a usable reference takes the slot after the cells already in the row.
      if (column < 0) column = static_cast<long>(row_.cells.size());
      column_ = static_cast<std::size_t>(column);
      value_.clear();
      in_cell_ = true;
    } else if (in_cell_ && (name == "v" || (name == "is"))) {
      if (name == "v") in_value_ = true;
      if (name == "is") in_inline_ = true;
    } else if (in_inline_) {
      inline_text_.Start(name);
    }
  }

  void End(std::string_view name) override {
    if (name == "v") {
      in_value_ = false;
    } else if (name == "is") {
      in_inline_ = false;
    } else if (in_inline_) {
      inline_text_.End(name);
    } else if (name == "c" && in_cell_) {
      in_cell_ = false;
      // The row grows to fit the column, so columns skipped between referenced cells stay empty
      // cells.
      if (row_.cells.size() <= column_) row_.cells.resize(column_ + 1);
      row_.cells[column_] = MakeCell();
    } else if (name == "row" && in_row_) {
      in_row_ = false;
      last_row_ = row_.number;
      // A sink refusing further rows stops the parse, and Parse still returns true.
      if (!sink_.TakeRow(row_, traits_)) Stop();
    }
  }

  void Text(std::string_view text) override {
    if (in_value_) {
      if (value_.size() + text.size() > kMaxCellText)
        throw SourceError(path_ + ": a cell of the sheet is too long");
      value_.append(text);
    } else if (in_inline_) {
      inline_text_.Text(text, value_);
    }
  }

 private:
  Cell MakeCell() const {
    if (type_ == "s") {
      char* end = nullptr;
      const unsigned long index = std::strtoul(value_.c_str(), &end, 10);
      // The index must be a complete decimal number below the count of shared texts. Without a
      // sharedStrings part the list is empty, so any "s" cell throws here.
      if (value_.empty() || *end != '\0' || index >= shared_.size()) {
        throw SourceError(path_ + ": row " + std::to_string(row_.number) +
                          " names a shared text the workbook does not have");
      }
      return Cell::Text(shared_[index]);
    }
    // Formula strings, inline strings, dates and errors keep their raw text; an empty value gives
    // an empty cell.
    if (type_ == "str" || type_ == "inlineStr" || type_ == "d" || type_ == "e") {
      return value_.empty() ? Cell{} : Cell::Text(value_);
    }
    if (value_.empty()) return Cell{};
    // "n" and "b": the value is a number written with "." (or 0/1).
    char* end = nullptr;
    const double number = std::strtod(value_.c_str(), &end);
    // A value with characters after the number, such as "1.5x", stays text.
    if (*end != '\0') return Cell::Text(value_);
    return Cell::Number(number);
  }

  RowSink& sink_;
  SourceTraits traits_;
  const std::vector<std::string>& shared_;
  std::string path_;
  Row row_;
  std::size_t last_row_ = 0;
  std::string type_;
  std::string value_;
  std::size_t column_ = 0;
  bool in_row_ = false, in_cell_ = false, in_value_ = false, in_inline_ = false;
  TextCollector inline_text_;
};

// A target starting with "/" is taken from the archive root: "/xl/worksheets/sheet1.xml" becomes
// "xl/worksheets/sheet1.xml". A relative target such as "worksheets/sheet1.xml" is resolved under
// "xl/".
std::string PartPath(const std::string& target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  return "xl/" + target;
}

}  // namespace

void ReadXlsxFile(const std::string& path, RowSink& sink) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    const std::string why = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw SourceError(path + ": not a readable .xlsx workbook (" + why + ")");
  }
  // zip_discard closes the archive without writing anything back, on every return or throw.
  std::unique_ptr<zip_t, void (*)(zip_t*)> closer(archive, zip_discard);

  WorkbookPart workbook;
  if (!workbook.Parse(archive, path, "xl/workbook.xml"))
    throw SourceError(path + ": a zip archive, but no Excel workbook");
  if (workbook.first_sheet_id.empty()) throw SourceError(path + ": the workbook has no sheet");
  RelationsPart relations(workbook.first_sheet_id);
  relations.Parse(archive, path, "xl/_rels/workbook.xml.rels");
  if (relations.target.empty())
    throw SourceError(path + ": the workbook does not say where its first sheet is");

  SharedStringsPart shared;
  // A missing shared-strings part is not an error. It is parsed before the sheet because SheetPart
  // keeps a reference to its vector.
  shared.Parse(archive, path, "xl/sharedStrings.xml");

  SourceTraits traits;
  traits.date_1904 = workbook.date_1904;
  SheetPart sheet(sink, traits, shared.strings, path);
  if (!sheet.Parse(archive, path, PartPath(relations.target)))
    throw SourceError(path + ": the workbook's first sheet is missing");
}

}  // namespace quovera::sources
