/*
 * Stores, for each ticker and download site, which browser engine fetches its pages. The table is
 * keyed by both names without regard to letter case. Curl is the default and is never stored:
 * remembering it deletes the row, and creates no table where none exists. EngineForUpdate chooses
 * between the remembered engine and the engines a caller allows.
 */
#include "storage/page_engines.h"

#include <algorithm>

namespace quovera::storage {

using platform::Variant;

std::optional<platform::BrowserEngine> RememberedEngine(Database& db, const std::string& ticker,
                                                        const std::string& site) {
  // A missing table, a missing row or an empty engine field each mean nothing is remembered.
  if (!db.HasTable(kPageEnginesTable)) return std::nullopt;
  Recordset engines = db.OpenTable(kPageEnginesTable);
  if (!engines.Seek({Variant(ticker), Variant(site)})) return std::nullopt;
  const Variant name = engines.Field("engine");
  if (name.IsNull() || name.IsEmpty()) return std::nullopt;
  return platform::ParseEngineName(name.ToText());
}

void RememberEngine(Database& db, const std::string& ticker, const std::string& site,
                    platform::BrowserEngine engine) {
  // With no table there is nothing to delete for curl, so the table is not created just to record
  // the default.
  if (engine == platform::BrowserEngine::kCurl && !db.HasTable(kPageEnginesTable)) return;
  // A savepoint, so that a caller's transaction may hold it.
  db.Execute("SAVEPOINT remember_engine");
  try {
    db.Execute(std::string("CREATE TABLE IF NOT EXISTS \"") + kPageEnginesTable +
               "\" (\n"
               "  \"ticker\" TEXT NOT NULL COLLATE NOCASE,\n"
               "  \"downloadsite\" TEXT NOT NULL COLLATE NOCASE,\n"
               "  \"engine\" TEXT NOT NULL,\n"
               "  PRIMARY KEY (\"ticker\", \"downloadsite\")\n"
               ")");
    // The delete always runs before the insert, so an earlier choice is replaced and curl leaves
    // no row.
    db.Execute(std::string("DELETE FROM \"") + kPageEnginesTable +
                   "\" WHERE ticker = ?1 AND downloadsite = ?2",
               {Variant(ticker), Variant(site)});
    if (engine != platform::BrowserEngine::kCurl) {
      db.Execute(std::string("INSERT INTO \"") + kPageEnginesTable +
                     "\" (ticker, downloadsite, engine) VALUES (?1, ?2, ?3)",
                 {Variant(ticker), Variant(site), Variant(std::string(EngineName(engine)))});
    }
    db.Execute("RELEASE remember_engine");
  } catch (...) {
    // On any failure the savepoint's work is undone and the savepoint released before the
    // exception goes on to the caller.
    db.Execute("ROLLBACK TO remember_engine; RELEASE remember_engine");
    throw;
  }
}

void ForgetEngine(Database& db, const std::string& ticker, const std::string& site) {
  if (!db.HasTable(kPageEnginesTable)) return;
  db.Execute(std::string("DELETE FROM \"") + kPageEnginesTable +
                 "\" WHERE ticker = ?1 AND downloadsite = ?2",
             {Variant(ticker), Variant(site)});
}

platform::BrowserEngine EngineForUpdate(const std::vector<platform::BrowserEngine>& allowed,
                                        std::optional<platform::BrowserEngine> remembered) {
  // The remembered engine is used only while it is still allowed. With allowed {A, B}: remembered
  // B gives B, remembered C gives A, and an empty list gives curl.
  if (remembered && std::find(allowed.begin(), allowed.end(), *remembered) != allowed.end()) {
    return *remembered;
  }
  return allowed.empty() ? platform::BrowserEngine::kCurl : allowed.front();
}

}  // namespace quovera::storage
