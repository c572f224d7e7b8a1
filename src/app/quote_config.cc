/*
 * Imports quote page setups from a JSON file into the plug-in database's tickers and tickervalues
 * tables, and removes one page's rows again. The import first validates the file's top level and
 * opens both tables. Inside one transaction it then writes, for each page, a tickers row keyed by
 * ticker and site, an optional engine choice, and one tickervalues row per value keyed by ticker,
 * site and value name. Any exception rolls back the whole import, so a bad entry late in the file
 * leaves earlier pages unwritten. Removal first finds the stored key, then deletes the value rows,
 * the page row and the engine choice in one transaction.
 */
#include "app/quote_config.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/session.h"
#include "kernel/files.h"
#include "storage/page_engines.h"
#include "storage/plugin_database.h"

namespace quovera::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::Variant;

// Missing or null gives Null; integers stay int64, other numbers become double, and strings stay
// text. Booleans, arrays and objects throw.
Variant ValueOf(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return Variant::Null();
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) return it->get<std::string>();
  throw ShellError(std::string("\"") + key + "\" must be text or a number");
}

// Present, a string and non-empty, or it throws; a number counts as missing. `where` names the
// JSON place, such as "cfg.json: /pages/2".
std::string RequiredText(const json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get<std::string>().empty()) {
    throw ShellError(where + ": \"" + key + "\" is required");
  }
  return it->get<std::string>();
}

// Seeks `key` and positions for writing: the row found, or a new one.
void Position(storage::Recordset& table, const std::vector<Variant>& key) {
  // A re-imported page therefore overwrites its rows instead of adding duplicates.
  if (!table.Seek(key)) table.AddNew();
}

}  // namespace

int ImportQuoteConfiguration(const std::string& json_path, const std::string& data_folder) {
  std::ifstream in(json_path);
  if (!in) throw ShellError("Cannot read " + json_path);
  json root;
  try {
    root = json::parse(in);
  } catch (const json::parse_error& e) {
    throw ShellError(json_path + ": not valid JSON: " + e.what());
  }
  if (!root.is_object() || !root.contains("pages") || !root["pages"].is_array()) {
    throw ShellError(json_path + ": a \"pages\" list is required");
  }
  // Relative "page" files resolve against the JSON file's folder, made absolute so the stored
  // address does not depend on the working directory.
  const fs::path base = fs::absolute(json_path).parent_path();
  auto database = storage::Database::Open(kernel::PluginDatabasePath(data_folder));
  auto tickers = database.OpenTable("tickers");
  auto values = database.OpenTable("tickervalues");
  int pages = 0;
  database.Execute("BEGIN");
  try {
    for (std::size_t i = 0; i < root["pages"].size(); ++i) {
      const json& page = root["pages"][i];
      const std::string where = json_path + ": /pages/" + std::to_string(i);
      const std::string ticker = RequiredText(page, "ticker", where);
      // "url" is an address as it is; "page" is an address too when it
      // names a scheme, else a file relative to the configuration file.
      std::string site;
      // "url" wins when both keys are given.
      if (page.contains("url")) {
        site = RequiredText(page, "url", where);
      } else if (!page.contains("page")) {
        throw ShellError(where + ": \"url\" or \"page\" is required");
      } else {
        site = RequiredText(page, "page", where);
        if (site.find("://") == std::string::npos) {
          site = "file://" + (base / site).lexically_normal().string();
        }
      }
      Position(tickers, {Variant(ticker), Variant(site)});
      tickers.SetField("ticker", ticker);
      tickers.SetField("downloadsite", site);
      tickers.SetField("WebCur", ValueOf(page, "WebCur"));
      tickers.Update();
      // "engine": "chromium" for a page whose values its scripts write.
      if (page.contains("engine")) {
        const std::string name = RequiredText(page, "engine", where);
        const auto engine = platform::ParseEngineName(name);
        if (!engine)
          throw ShellError(where + "/engine: \"curl\" or \"chromium\", not \"" + name + "\"");
        storage::RememberEngine(database, ticker, site, *engine);
      }
      // An absent "values" means no value rows, but a present non-list throws.
      const json values_list = page.value("values", json::array());
      if (!values_list.is_array()) throw ShellError(where + "/values: a list is required");
      for (std::size_t j = 0; j < values_list.size(); ++j) {
        const json& value = values_list[j];
        const std::string type =
            RequiredText(value, "value", where + "/values/" + std::to_string(j));
        Position(values, {Variant(ticker), Variant(site), Variant(type)});
        values.SetField("ticker", ticker);
        values.SetField("downloadsite", site);
        values.SetField("value", type);
        // Every listed field is written, so a key missing from the JSON stores Null over any
        // earlier value.
        for (const char* field : {"Tag", "TagClass", "Fixed Value", "row1", "col1", "row", "col",
                                  "text", "decimal", "start", "Stop"}) {
          values.SetField(field, ValueOf(value, field));
        }
        values.Update();
      }
      // Counted only after the page and all its values are written.
      ++pages;
    }
    database.Execute("COMMIT");
  } catch (...) {
    // Undoes every page written so far, then rethrows the original error.
    database.Execute("ROLLBACK");
    throw;
  }
  return pages;
}

void RemoveQuotePage(const std::string& data_folder, const std::string& ticker,
                     const std::string& site) {
  auto database = storage::Database::Open(kernel::PluginDatabasePath(data_folder));
  auto tickers = database.OpenTable("tickers");
  // The lookup happens before any transaction, so a missing page throws with nothing changed.
  if (!tickers.Seek({Variant(ticker), Variant(site)})) {
    throw ShellError("No quote page \"" + site + "\" is configured for \"" + ticker + "\"");
  }
  // The key as stored, which Seek found whatever the case typed.
  const std::vector<Variant> key = {tickers.Field("ticker"), tickers.Field("downloadsite")};
  tickers.Close();
  database.Execute("BEGIN");
  try {
    database.Execute("DELETE FROM tickervalues WHERE ticker = ?1 AND downloadsite = ?2", key);
    database.Execute("DELETE FROM tickers WHERE ticker = ?1 AND downloadsite = ?2", key);
    // Uses the stored spelling so the engine entry matches the rows just deleted.
    storage::ForgetEngine(database, key[0].ToText(), key[1].ToText());
    database.Execute("COMMIT");
  } catch (...) {
    database.Execute("ROLLBACK");
    throw;
  }
}

}  // namespace quovera::app
