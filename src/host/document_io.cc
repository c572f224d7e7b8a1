/*
 * Reads and writes portfolio documents as JSON. Loading first checks the raw text for deep nesting
 * and oversized numbers, parses it with nlohmann::json, then Reader walks the tree from the root
 * through columns, folder totals, tickers, transactions and subfolders into a DocumentImpl, naming
 * the file and JSON path of each problem. Saving builds JSON from the document and merges it with
 * the file already on disk, so unchanged keys keep their order and numbers their spelling. It then
 * writes a temporary file and renames it over the target. RemoveStaleTemporaryFiles clears
 * temporaries left by processes that no longer exist.
 */
#include "host/document_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "platform/date.h"
#include "platform/text.h"
#include "platform/text_encoding.h"

namespace quovera::host {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Every saved document writes this first. On load a present "format" must equal it, but a file
// without one is accepted.
constexpr const char* kFormat = "quovera-portfolio";
// A file whose "version" is a larger integer is refused; a file with no "version" is accepted.
constexpr int kVersion = 1;

// Turns parsed JSON into the document's objects. Every check throws through Fail with a path such
// as /folders/0/tickers/2/Symbol, which grows as the walk descends.
class Reader {
 public:
  Reader(std::string origin, platform::Clock* clock) : origin_(std::move(origin)), clock_(clock) {}

  // The message reads "origin: where: what", with "/" for the root, e.g. a.json: /tickers/0:
  // "Symbol" is required.
  [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
    throw DocumentError(origin_ + ": " + (where.empty() ? "/" : where) + ": " + what);
  }

  // Returns the member or fails with the object's path. Callers add the key to the path when they
  // check the member's type.
  const json& Require(const json& object, const char* key, const std::string& where) const {
    auto it = object.find(key);
    if (it == object.end()) Fail(where, std::string("\"") + key + "\" is required");
    return *it;
  }

  std::string Text(const json& value, const std::string& where) const {
    if (!value.is_string()) Fail(where, "text expected");
    return value.get<std::string>();
  }

  double Number(const json& value, const std::string& where) const {
    if (!value.is_number()) Fail(where, "number expected");
    return value.get<double>();
  }

  // Only text that platform::ParseIsoDate accepts is a date. Every other value, numbers included,
  // reaches Fail, which never returns.
  platform::Date DateOf(const json& value, const std::string& where) const {
    if (value.is_string()) {
      if (auto d = platform::ParseIsoDate(value.get<std::string>())) return *d;
    }
    Fail(where, "date expected (YYYY-MM-DD or YYYY-MM-DD HH:MM:SS)");
  }

  // `name` decides how plain text is read: under a name IsDateProperty accepts, text that parses
  // as a date becomes a date. Any other property needs the {"date": ...} object to hold a date.
  Variant Value(std::string_view name, const json& value, const std::string& where) const {
    switch (value.type()) {
      case json::value_t::null:
        return Variant::Null();
      case json::value_t::boolean:
        return value.get<bool>();
      case json::value_t::number_integer:
        return value.get<std::int64_t>();
      // The parser gives non-negative whole numbers this type, so a count such as 10 arrives here
      // and becomes an int64_t.
      case json::value_t::number_unsigned:
        // A whole number past the range of a signed one is kept as a double,
        // never wrapped around to a negative number.
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
          return value.get<double>();
        return value.get<std::int64_t>();
      case json::value_t::number_float:
        return value.get<double>();
      case json::value_t::string: {
        const std::string text = value.get<std::string>();
        if (IsDateProperty(name)) {
          if (auto d = platform::ParseIsoDate(text)) return *d;
        }
        return text;
      }
      // Only an object whose single key is "date" is a value. Any other object, and any array, is
      // refused.
      case json::value_t::object:
        if (value.size() == 1 && value.contains("date"))
          return DateOf(value["date"], where + "/date");
        [[fallthrough]];
      default:
        Fail(where, "a value must be text, a number, true/false, null or {\"date\": ...}");
    }
  }

  // Copies each member whose key is not in `reserved` into `into`, overwriting an entry with the
  // same key. The caller reads reserved members itself.
  void Properties(const json& object, const std::string& where,
                  std::initializer_list<const char*> reserved, PropertyMap& into) const {
    for (const auto& [key, value] : object.items()) {
      bool skip = false;
      for (const char* r : reserved) skip = skip || key == r;
      if (!skip) into[key] = Value(key, value, where + "/" + key);
    }
  }

  // Date and Type are required. Other fields are read only when present, so absent ones keep
  // TransactionData's defaults. The split check runs after all fields are read and refuses a Ratio
  // whose SplitFactor is 0 or less.
  void Transaction(const json& t, const std::string& where, TickerImpl& ticker) const {
    if (!t.is_object()) Fail(where, "a transaction must be an object");
    TransactionData data;
    data.date = DateOf(Require(t, "Date", where), where + "/Date");
    data.type = Text(Require(t, "Type", where), where + "/Type");
    if (t.contains("Shares")) data.shares = Number(t["Shares"], where + "/Shares");
    if (t.contains("Price")) data.price = Number(t["Price"], where + "/Price");
    if (t.contains("FOREX")) data.forex = Number(t["FOREX"], where + "/FOREX");
    if (t.contains("Commission")) data.commission = Number(t["Commission"], where + "/Commission");
    if (t.contains("Currency")) data.currency = Text(t["Currency"], where + "/Currency");
    if (t.contains("Ratio")) data.ratio = Text(t["Ratio"], where + "/Ratio");
    if (t.contains("Symbol")) data.symbol = Text(t["Symbol"], where + "/Symbol");
    if (MovementOf(data.type) == Movement::kSplit && SplitFactor(data.ratio) <= 0) {
      Fail(where, "a split needs a \"Ratio\" new:old such as \"2:1\"");
    }
    ticker.AddTransaction(std::move(data));
  }

  void Ticker(const json& t, const std::string& where, DocumentImpl& document,
              FolderImpl& folder) const {
    if (!t.is_object()) Fail(where, "a ticker must be an object");
    // This only checks that Symbol is text. Its value reaches the ticker through Properties,
    // because Symbol is not reserved.
    Text(Require(t, "Symbol", where), where + "/Symbol");
    auto ticker = std::static_pointer_cast<TickerImpl>(document.NewTicker());
    // transactions and asset_classes stay out of the property map and are read below.
    Properties(t, where, {"transactions", "asset_classes"}, ticker->properties());
    if (auto it = t.find("asset_classes"); it != t.end()) {
      if (!it->is_object()) Fail(where + "/asset_classes", "an object of percentages expected");
      for (const auto& [name, pct] : it->items()) {
        ticker->asset_classes()[name] = Number(pct, where + "/asset_classes/" + name);
      }
    }
    if (auto it = t.find("transactions"); it != t.end()) {
      if (!it->is_array()) Fail(where + "/transactions", "a list expected");
      // Transactions are added in file order, each with its index in the error path.
      for (std::size_t i = 0; i < it->size(); ++i) {
        Transaction((*it)[i], where + "/transactions/" + std::to_string(i), *ticker);
      }
    }
    folder.Insert(TickerPtr(ticker), -1);
  }

  // Reads totals, then tickers, then subfolders into `folder`, recursing with depth + 1. The top
  // call gets the root object, so the root's tickers and folders go into the top folder.
  void Contents(const json& f, const std::string& where, DocumentImpl& document, FolderImpl& folder,
                int depth = 0) const {
    if (auto it = f.find("totals"); it != f.end()) {
      if (!it->is_object()) Fail(where + "/totals", "an object expected");
      Properties(*it, where + "/totals", {}, folder.total()->values());
    }
    if (auto it = f.find("tickers"); it != f.end()) {
      if (!it->is_array()) Fail(where + "/tickers", "a list expected");
      for (std::size_t i = 0; i < it->size(); ++i) {
        Ticker((*it)[i], where + "/tickers/" + std::to_string(i), document, folder);
      }
    }
    if (auto it = f.find("folders"); it != f.end()) {
      if (!it->is_array()) Fail(where + "/folders", "a list expected");
      for (std::size_t i = 0; i < it->size(); ++i) {
        const std::string at = where + "/folders/" + std::to_string(i);
        const json& sub = (*it)[i];
        if (!sub.is_object()) Fail(at, "a folder must be an object");
        // depth counts the folder levels above this list. If kMostFolderDepth were 3, folders
        // could nest three deep and a fourth level would fail. The check runs before the child is
        // made.
        if (depth >= kMostFolderDepth) {
          Fail(at,
               "folders are nested more than " + std::to_string(kMostFolderDepth) + " levels deep");
        }
        auto child = std::static_pointer_cast<FolderImpl>(document.NewFolder());
        child->SetName(Text(Require(sub, "name", at), at + "/name"));
        // The name goes through SetName, and Contents reads totals, tickers and folders, so none
        // of them lands in the properties.
        Properties(sub, at, {"name", "totals", "tickers", "folders"}, child->properties());
        folder.Insert(FolderPtr(child), -1);
        Contents(sub, at, document, *child, depth + 1);
      }
    }
  }

  // A column with "memo" is a memo column keyed by that text, with an optional true/false "flag".
  // Any other column needs an "expression", which is parsed here so a bad one fails the load at
  // its own path.
  void Columns(const json& columns, DocumentImpl& document) const {
    if (!columns.is_array()) Fail("/columns", "a list expected");
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::string at = "/columns/" + std::to_string(i);
      const json& c = columns[i];
      if (!c.is_object()) Fail(at, "a column must be an object");
      ColumnDefinition column;
      column.name = Text(Require(c, "name", at), at + "/name");
      if (c.contains("memo")) {
        column.memo = true;
        column.key = Text(c["memo"], at + "/memo");
        if (auto flag = c.find("flag"); flag != c.end()) {
          if (!flag->is_boolean()) Fail(at + "/flag", "true or false expected");
          column.flag = flag->get<bool>();
        }
      } else {
        column.expression = Text(Require(c, "expression", at), at + "/expression");
        try {
          column.parsed = Expression::Parse(column.expression);
        } catch (const std::invalid_argument& e) {
          Fail(at + "/expression", e.what());
        }
      }
      // Columns are appended to the document's context in file order.
      document.context().columns.push_back(std::move(column));
    }
  }

 private:
  std::string origin_;
  platform::Clock* clock_;
};

// The inverse of Reader::Value. A date is plain text under a name IsDateProperty accepts and
// {"date": text} elsewhere, so it reads back as a date either way. A type with no case gives JSON
// null.
ordered_json ValueJson(std::string_view name, const Variant& value) {
  switch (value.type()) {
    case platform::VariantType::kNull:
      return nullptr;
    case platform::VariantType::kBoolean:
      return value.ToBool();
    case platform::VariantType::kInteger:
      return value.ToInteger();
    case platform::VariantType::kDouble:
      return value.ToDouble();
    case platform::VariantType::kDate: {
      const std::string text = platform::FormatIsoDate(value.ToDate());
      if (IsDateProperty(name)) return text;
      return ordered_json{{"date", text}};
    }
    case platform::VariantType::kString:
      return *value.AsString();
    default:
      return ordered_json();  // not stored
  }
}

// A value is written when it carries information: hidden values and folder
// totals that are empty text are what the plug-in sets where it has nothing
// to show, and would only grow the file.
// A number the host keeps as a double, written as a whole number when it
// is one, as a person types it: 10 shares rather than 10.0.
ordered_json NumberJson(double value) {
  // Below 1e15 a whole double is exact and fits an int64_t: 10.0 gives 10, while 2.5 and 1e16 stay
  // doubles.
  if (std::trunc(value) == value && std::abs(value) < 1e15) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

// Empty and object values are never written. Empty text is dropped only for folder totals and
// names beginning with '_', so an empty ordinary property is still written as "".
bool Stored(std::string_view name, const Variant& value, bool totals) {
  if (value.IsEmpty() || value.IsObject()) return false;
  if ((totals || name.starts_with('_')) && value.type() == platform::VariantType::kString &&
      value.AsString()->empty()) {
    return false;
  }
  return true;
}

void WriteProperties(const PropertyMap& properties, ordered_json& into, bool totals = false) {
  for (const auto& [name, value] : properties) {
    if (Stored(name, value, totals)) into[name] = ValueJson(name, value);
  }
}

ordered_json TickerJson(const TickerImpl& ticker) {
  ordered_json t = ordered_json::object();
  // Symbol is set first so it leads the ticker's object. WriteProperties then assigns it again,
  // and an ordered_json keeps an existing key in its place.
  if (auto it = ticker.properties().find("Symbol"); it != ticker.properties().end()) {
    t["Symbol"] = ValueJson("Symbol", it->second);
  }
  WriteProperties(ticker.properties(), t);
  if (!ticker.asset_classes().empty()) {
    ordered_json classes = ordered_json::object();
    for (const auto& [name, pct] : ticker.asset_classes()) classes[name] = NumberJson(pct);
    t["asset_classes"] = classes;
  }
  // A transaction writes Date and Type always. Other fields appear only when they differ from the
  // usual value: shares, price and commission when not 0, FOREX when not 1, texts when not empty.
  ordered_json transactions = ordered_json::array();
  for (const auto& tx : ticker.transactions()) {
    const TransactionData& d = tx->data();
    ordered_json j;
    j["Date"] = platform::FormatIsoDate(d.date);
    j["Type"] = d.type;
    if (!d.symbol.empty()) j["Symbol"] = d.symbol;
    if (d.shares != 0) j["Shares"] = NumberJson(d.shares);
    if (d.price != 0) j["Price"] = NumberJson(d.price);
    if (d.forex != 1) j["FOREX"] = NumberJson(d.forex);
    if (d.commission != 0) j["Commission"] = NumberJson(d.commission);
    if (!d.currency.empty()) j["Currency"] = d.currency;
    if (!d.ratio.empty()) j["Ratio"] = d.ratio;
    transactions.push_back(std::move(j));
  }
  // A ticker without transactions gets no "transactions" key; Reader treats that key as optional.
  if (!transactions.empty()) t["transactions"] = std::move(transactions);
  return t;
}

// Mirrors Reader::Contents, writing totals, tickers and folders only when non-empty. Each
// subfolder writes its name first, then its properties, then its content.
void WriteContents(const FolderImpl& folder, ordered_json& into) {
  ordered_json totals = ordered_json::object();
  WriteProperties(folder.total()->values(), totals, /*totals=*/true);
  if (!totals.empty()) into["totals"] = std::move(totals);
  ordered_json tickers = ordered_json::array();
  for (const auto& t : folder.tickers()) tickers.push_back(TickerJson(*t));
  if (!tickers.empty()) into["tickers"] = std::move(tickers);
  ordered_json folders = ordered_json::array();
  for (const auto& f : folder.folders()) {
    ordered_json j;
    j["name"] = f->Name();
    WriteProperties(f->properties(), j);
    WriteContents(*f, j);
    folders.push_back(std::move(j));
  }
  if (!folders.empty()) into["folders"] = std::move(folders);
}

void CheckShape(const std::string& text, const std::string& origin);

// What identifies an element of a list across saves: the symbol of a
// ticker, the name of a folder or column; nullptr for other elements, which
// are matched by position.
const ordered_json* Identity(const ordered_json& element) {
  if (!element.is_object()) return nullptr;
  // Symbol is looked at before name, so an object with both is matched by Symbol. Transactions
  // that carry a Symbol are matched by it as well.
  for (const char* key : {"Symbol", "name"}) {
    if (auto it = element.find(key); it != element.end()) return &*it;
  }
  return nullptr;
}

// Compared as doubles, so 210 and 210.0 count as the same. A number never matches text or a
// boolean.
bool SameNumber(const ordered_json& a, const ordered_json& b) {
  return a.is_number() && b.is_number() && a.get<double>() == b.get<double>();
}

// `fresh` as the document was written before wherever the values are the
// same: keys keep the order they had (new keys follow them), and numbers
// keep how they were written (50 stays 50, 210.0 stays 210.0). Values that
// changed are taken from `fresh`.
ordered_json Preserve(const ordered_json& before, const ordered_json& fresh) {
  // Keys of `before` that `fresh` lacks are dropped, so a property removed from the document also
  // disappears from the file.
  if (before.is_object() && fresh.is_object()) {
    ordered_json merged = ordered_json::object();
    for (const auto& [key, value] : before.items()) {
      if (auto it = fresh.find(key); it != fresh.end()) merged[key] = Preserve(value, *it);
    }
    for (const auto& [key, value] : fresh.items()) {
      if (!merged.contains(key)) merged[key] = value;
    }
    return merged;
  }
  if (before.is_array() && fresh.is_array()) {
    ordered_json merged = ordered_json::array();
    std::vector<bool> used(before.size(), false);
    // Each fresh element takes the first unused old element with an equal identity. One without an
    // identity takes only the old element at its own index, and only if that has none either. E.g.
    // old [A, B], fresh [B, C]: B merges with old B, C is new, A is dropped; fresh's order is
    // kept.
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      const ordered_json* id = Identity(fresh[i]);
      std::size_t match = before.size();
      for (std::size_t j = 0; j < before.size() && match == before.size(); ++j) {
        if (used[j]) continue;
        const ordered_json* other = Identity(before[j]);
        if (id ? other && *other == *id : !other && j == i) match = j;
      }
      if (match < before.size()) {
        used[match] = true;
        merged.push_back(Preserve(before[match], fresh[i]));
      } else {
        merged.push_back(fresh[i]);
      }
    }
    return merged;
  }
  // A leaf keeps the old spelling only when both sides are numbers of equal value; otherwise the
  // fresh value wins.
  if (SameNumber(before, fresh)) return before;
  return fresh;
}

// The document at `path` as it is now, or null when there is none to
// follow.
ordered_json Written(const std::string& path) {
  // Anything but a readable regular file, or text CheckShape refuses, gives null, so the save
  // writes fresh JSON. Invalid JSON comes back as a discarded value, which SaveDocument also
  // skips.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream text;
  text << in.rdbuf();
  try {
    CheckShape(text.str(), path);
  } catch (const DocumentError&) {
    return nullptr;
  }
  return ordered_json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
}

std::string Where(const std::string& text, std::size_t byte) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// JSON nesting a document of kMostFolderDepth levels of folders needs, with
// room for what a folder holds.
constexpr int kMostNesting = 2 * kMostFolderDepth + 16;

// Checks in one pass over the text, before it is parsed, what the parse
// would take and the program could not use: nesting deeper than any
// document needs (the walks over the tree go by level) and numbers past the
// range of a double, each reported with its line and column.
void CheckShape(const std::string& text, const std::string& origin) {
  // Counts the brackets open outside strings.
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Strings are skipped so brackets and digits inside them are not counted. A backslash skips
    // the next character, so an escaped quote does not end the string.
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
    } else if (c == '{' || c == '[') {
      if (++depth > kMostNesting) {
        throw DocumentError(origin + ": " + Where(text, i) + ": nested more than " +
                            std::to_string(kMostNesting) + " levels deep");
      }
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i;
      bool exponent = false;
      while (end < text.size() && platform::IsOneOf(text[end], "+-.0123456789eE")) {
        exponent = exponent || text[end] == 'e' || text[end] == 'E';
        ++end;
      }
      // Only an exponent or some 300 digits reach past the range; the
      // parse refuses such a number with a message of its own, without
      // the place.
      double value = 0;
      // Both from_chars and the JSON parse must refuse the token, so a number the parse accepts
      // passes even when from_chars reports it out of range. The message quotes at most 24
      // characters of the token.
      if ((exponent || end - i > 300) &&
          std::from_chars(text.data() + i, text.data() + end, value).ec ==
              std::errc::result_out_of_range &&
          json::parse(text.substr(i, end - i), nullptr, false).is_discarded()) {
        throw DocumentError(origin + ": " + Where(text, i) + ": the number " +
                            text.substr(i, std::min<std::size_t>(end - i, 24)) +
                            (end - i > 24 ? "..." : "") + " is too large");
      }
      i = end - 1;
    }
  }
}

}  // namespace

// CheckShape runs before parsing. Then format and version are checked, and name, currency, asset
// class names, columns and the folder tree are read in that order. Without a "name", the stem of
// origin is used: portfolios/Savings.json gives Savings.
std::shared_ptr<DocumentImpl> ParseDocument(const std::string& text, const std::string& origin,
                                            platform::Clock* clock, HistoryStore* history,
                                            const ExchangeRates* rates) {
  CheckShape(text, origin);
  json root;
  try {
    root = json::parse(text);
  } catch (const json::parse_error& e) {
    std::string message = e.what();
    // Keeps the library's message from "parse error" on, dropping the exception id before it.
    if (auto colon = message.find("parse error"); colon != std::string::npos) {
      message = message.substr(colon);
    }
    // e.byte is stepped back by one, with 0 kept at 0, so Where points at the offending byte.
    throw DocumentError(origin + ": " + Where(text, e.byte > 0 ? e.byte - 1 : 0) +
                        ": not valid JSON: " + message);
  } catch (const json::exception& e) {
    throw DocumentError(origin + ": not valid JSON: " + e.what());
  }
  Reader reader(origin, clock);
  if (!root.is_object()) reader.Fail("", "a document must be a JSON object");
  if (auto it = root.find("format"); it != root.end() && *it != kFormat) {
    reader.Fail("/format", std::string("\"") + kFormat + "\" expected");
  }
  // version must be a whole number no greater than kVersion; 0 and negative numbers pass.
  if (auto it = root.find("version");
      it != root.end() && (!it->is_number_integer() || *it > kVersion)) {
    reader.Fail("/version", "version " + std::to_string(kVersion) + " or older expected");
  }
  std::string name = std::filesystem::path(origin).stem().string();
  if (auto it = root.find("name"); it != root.end()) name = reader.Text(*it, "/name");
  auto document = std::make_shared<DocumentImpl>(name, clock, history, rates);
  if (auto it = root.find("currency"); it != root.end()) {
    document->context().currency = reader.Text(*it, "/currency");
  }
  if (auto it = root.find("asset_classes"); it != root.end()) {
    if (!it->is_array()) reader.Fail("/asset_classes", "a list of names expected");
    for (std::size_t i = 0; i < it->size(); ++i) {
      document->asset_classes().push_back(
          reader.Text((*it)[i], "/asset_classes/" + std::to_string(i)));
    }
  }
  if (auto it = root.find("columns"); it != root.end()) reader.Columns(*it, *document);
  reader.Contents(root, "", *document, *document->top());
  // The document just read starts out as unchanged.
  document->context().dirty = false;
  return document;
}

// errno is read right after the failed open, for the message. The whole file is read into memory
// before parsing.
std::shared_ptr<DocumentImpl> LoadDocument(const std::string& path, platform::Clock* clock,
                                           HistoryStore* history, const ExchangeRates* rates) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DocumentError(path + ": cannot open: " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return ParseDocument(text.str(), path, clock, history, rates);
}

namespace {

// format, version, name and currency are always written, in that order; asset classes and columns
// only when there are any. A memo column always writes its flag, even when false.
ordered_json DocumentJson(const DocumentImpl& document) {
  ordered_json root;
  root["format"] = kFormat;
  root["version"] = kVersion;
  root["name"] = document.Name();
  root["currency"] = document.context().currency;
  if (!document.asset_classes().empty()) root["asset_classes"] = document.asset_classes();
  ordered_json columns = ordered_json::array();
  for (const ColumnDefinition& c : document.context().columns) {
    ordered_json j;
    j["name"] = c.name;
    if (c.memo) {
      j["memo"] = c.key;
      j["flag"] = c.flag;
    } else {
      j["expression"] = c.expression;
    }
    columns.push_back(std::move(j));
  }
  if (!columns.empty()) root["columns"] = std::move(columns);
  WriteContents(*document.top(), root);
  return root;
}

}  // namespace

// Indented by two spaces with a final newline. It is built from the document alone, without
// merging any file on disk.
std::string SerializeDocument(const DocumentImpl& document) {
  return DocumentJson(document).dump(2) + "\n";
}

namespace {

// Part of the temporary name ".NAME.tmpPID", used both to make such files and to recognise them.
constexpr std::string_view kTemporaryMark = ".tmp";

// The file a path names once symbolic links are followed: a link is
// replaced where its target lies, so that it stays a link. A link that
// points nowhere names the file it would create.
std::filesystem::path LinkTarget(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  std::error_code ec;
  // At most 40 links are followed, so a loop of links ends. A relative target is resolved from the
  // link's folder. A link that cannot be read stops the walk at that link.
  for (int links = 0; links < 40 && std::filesystem::is_symlink(target, ec); ++links) {
    const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
    if (ec) break;
    target = target.parent_path() / next;  // an absolute `next` stands alone
  }
  return target;
}

// The process id of a temporary file ".NAME.tmpPID" of `name`, 0 when the
// file is none.
pid_t TemporaryFileOwner(std::string_view file, std::string_view name) {
  // For the name doc.json, .doc.json.tmp123 gives 123, while .doc.json.tmp, .doc.json.tmp12x and
  // .doc.json.tmp0 give 0.
  const std::string prefix = "." + std::string(name) + std::string(kTemporaryMark);
  if (file.size() <= prefix.size() || !file.starts_with(prefix)) return 0;
  pid_t pid = 0;
  const std::string_view digits = file.substr(prefix.size());
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  return ec == std::errc() && end == digits.data() + digits.size() && pid > 0 ? pid : 0;
}

// Signal 0 only probes the process. ESRCH means there is no such process; an EPERM failure means
// it exists under another user, so it counts as alive.
bool ProcessIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

void WriteFileAtomically(const std::string& path, const std::string& text) {
  // The temporary file sits beside the link's target, not the link, so the rename stays within one
  // folder and the link stays a link.
  const std::filesystem::path target = LinkTarget(path);
  const std::filesystem::path temp =
      target.parent_path() /
      ("." + target.filename().string() + std::string(kTemporaryMark) + std::to_string(getpid()));
  // The new file keeps the mode and, where the user may give it, the owner
  // of the one it replaces; a new file gets the usual mode.
  struct stat old {};
  const bool replaces = ::stat(target.c_str(), &old) == 0;
  // A replacing file starts as 0600 so no one else can read it before fchmod copies the old mode.
  // A new file gets 0666, reduced by the umask.
  const int fd =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, replaces ? 0600 : 0666);
  if (fd < 0) throw DocumentError(path + ": cannot write: " + std::strerror(errno));
  // Closes and removes the temporary file before throwing, so a failed write leaves only the old
  // file.
  auto fail = [&](const char* what, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw DocumentError(path + ": " + what + ": " + std::strerror(err));
  };
  if (replaces) {
    // fchown is tried only when owner or group differs from the process's own. If it fails, that
    // is not fatal, and only the group is given instead.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only the owner's group may be given by one who is not root: keep
      // what can be kept.
      (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) fail("cannot write", errno);
  }
  std::size_t written = 0;
  // write may write less than asked or be interrupted by a signal; the loop continues from where
  // it stopped.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // The data reaches the disk before the rename, so the name never points at a partly written
  // file.
  if (::fsync(fd) != 0) fail("cannot write", errno);
  // A failed close does not go through fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw DocumentError(path + ": cannot write: " + std::strerror(err));
  }
  // rename replaces the target in one step. On failure the temporary file is removed and the old
  // file stays as it was.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw DocumentError(path + ": cannot replace: " + std::strerror(err));
  }
  // The rename itself reaches the disk with its folder.
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  // A folder that cannot be opened or synced is ignored, since the new file is already in place.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// An error reading the folder ends the scan quietly. Files of this process and of live processes
// are left alone, and only regular files are removed.
int RemoveStaleTemporaryFiles(const std::string& path) {
  const std::filesystem::path target = LinkTarget(path);
  const std::string name = target.filename().string();
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  int removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const pid_t owner = TemporaryFileOwner(it->path().filename().string(), name);
    if (owner == 0 || owner == ::getpid() || !ProcessIsGone(owner)) continue;
    std::error_code removal;
    if (it->is_regular_file(removal) && std::filesystem::remove(it->path(), removal)) ++removed;
  }
  return removed;
}

// The fresh JSON is merged with the file's current JSON only when that is an object; otherwise it
// is written as built.
void SaveDocument(const DocumentImpl& document, const std::string& path) {
  ordered_json fresh = DocumentJson(document);
  const ordered_json before = Written(path);
  if (!before.is_discarded() && before.is_object()) fresh = Preserve(before, fresh);
  std::string text;
  try {
    // dump throws a type_error on text that is not valid UTF-8; this happens before anything
    // touches the file.
    text = fresh.dump(2) + "\n";
  } catch (const json::type_error&) {
    // A text that is not UTF-8 cannot be written as JSON; nothing is
    // written in its place.
    throw DocumentError(path + ": cannot save: a name or value in it is not valid UTF-8 text");
  }
  WriteFileAtomically(path, text);
}

}  // namespace quovera::host
