// Which browser engine reads a configured page. A page whose value only its
// scripts write is read by headless Chromium; every other page by libcurl,
// which is faster. The lookup remembers the engine that found the value in
// the table "pageengines" of Quovera.mdb, beside the template's tables and
// keyed like "tickers" (ticker, downloadsite); the table is made by the
// first page that needs Chromium, so files that never did stay as they were.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/browser.h"
#include "storage/plugin_database.h"

namespace quovera::storage {

inline constexpr char kPageEnginesTable[] = "pageengines";

// The engine remembered for the ticker's page, nullopt when none is (the
// page is read as served). Names compare without regard to case, as the
// keys of "tickers" do; a row with an engine this version does not know
// counts as none.
std::optional<platform::BrowserEngine> RememberedEngine(Database& db, const std::string& ticker,
                                                        const std::string& site);

// Remembers `engine` for the ticker's page. Remembering the libcurl engine
// only forgets: a page with no row is read by libcurl.
void RememberEngine(Database& db, const std::string& ticker, const std::string& site,
                    platform::BrowserEngine engine);

// Forgets the engine of the ticker's page, with the page.
void ForgetEngine(Database& db, const std::string& ticker, const std::string& site);

// The engine the update reads a page with: the remembered one when the user
// allows it, else the first the user allows.
platform::BrowserEngine EngineForUpdate(const std::vector<platform::BrowserEngine>& allowed,
                                        std::optional<platform::BrowserEngine> remembered);

}  // namespace quovera::storage
