/*
 * Checks the per-page record of which browser engine reads a ticker's page: RememberEngine,
 * RememberedEngine and ForgetEngine over a copy of the template plug-in database, plus
 * EngineForUpdate, which picks the engine for an update. Each fixture test copies the template
 * into its own temporary folder named after the test and deletes it afterwards, so tests never
 * share a file.
 */
#include "storage/page_engines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quovera::storage {
namespace {

using platform::BrowserEngine;

class PageEnginesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::copy_file(QUOVERA_TEMPLATE_DB, dir_ + "/Quovera.mdb");
    db_ = Database::Open(dir_ + "/Quovera.mdb");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Adding the test name gives each test its own folder, so a leftover file from one test cannot
  // affect another.
  const std::string dir_ = ::testing::TempDir() + "page_engines_test_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  Database db_;
};

TEST_F(PageEnginesTest, OnlyChromiumIsWrittenPageByPage) {
  // A file whose pages are all read as served gains no table.
  RememberEngine(db_, "ABC", "http://a.test/abc", BrowserEngine::kCurl);
  EXPECT_FALSE(db_.HasTable(kPageEnginesTable));
  EXPECT_EQ(RememberedEngine(db_, "ABC", "http://a.test/abc"), std::nullopt);

  // Only a Chromium entry creates the table; remembering curl is the same as having no entry.
  RememberEngine(db_, "ABC", "http://a.test/abc", BrowserEngine::kChromium);
  RememberEngine(db_, "XYZ", "http://a.test/xyz", BrowserEngine::kChromium);
  // Keys compare as those of "tickers" do.
  EXPECT_EQ(RememberedEngine(db_, "abc", "HTTP://A.TEST/ABC"), BrowserEngine::kChromium);

  // Each page of a ticker has its own.
  RememberEngine(db_, "ABC", "http://b.test/abc", BrowserEngine::kChromium);
  // Remembering curl for a page that had Chromium removes its entry, and the other page of the
  // same ticker keeps its own entry.
  RememberEngine(db_, "ABC", "http://a.test/abc", BrowserEngine::kCurl);
  EXPECT_EQ(RememberedEngine(db_, "ABC", "http://a.test/abc"), std::nullopt);
  EXPECT_EQ(RememberedEngine(db_, "ABC", "http://b.test/abc"), BrowserEngine::kChromium);
  ForgetEngine(db_, "xyz", "http://a.test/xyz");
  EXPECT_EQ(RememberedEngine(db_, "XYZ", "http://a.test/xyz"), std::nullopt);

  // An engine of a later version reads as none.
  db_.Execute("INSERT INTO pageengines VALUES ('NEW', 'http://a.test/new', 'quantum')");
  EXPECT_EQ(RememberedEngine(db_, "NEW", "http://a.test/new"), std::nullopt);
}

// The table created by RememberEngine goes away with the caller's ROLLBACK, so RememberEngine
// works inside the open transaction and does not commit on its own.
TEST_F(PageEnginesTest, RememberingInsideACallersTransactionRollsBackWithIt) {
  db_.Execute("BEGIN");
  RememberEngine(db_, "ABC", "http://a.test/abc", BrowserEngine::kChromium);
  db_.Execute("ROLLBACK");
  EXPECT_FALSE(db_.HasTable(kPageEnginesTable));
}

TEST(EngineForUpdateTest, TheRememberedEngineWhereAllowedElseTheFirstAllowed) {
  const auto curl = BrowserEngine::kCurl;
  const auto chromium = BrowserEngine::kChromium;
  // A remembered engine is used only if it is in the allowed list; otherwise the first allowed
  // engine is used, as in the third case, where Chromium is remembered but only curl is allowed.
  EXPECT_EQ(EngineForUpdate({curl, chromium}, chromium), chromium);
  EXPECT_EQ(EngineForUpdate({curl, chromium}, std::nullopt), curl);
  EXPECT_EQ(EngineForUpdate({curl}, chromium), curl);
  EXPECT_EQ(EngineForUpdate({chromium}, std::nullopt), chromium);
}

}  // namespace
}  // namespace quovera::storage
