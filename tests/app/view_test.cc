#include "app/view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/number_text.h"

namespace quovera::app {
namespace {

using ::testing::HasSubstr;

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_separator_ = platform::UserDecimalSeparator();
    auto folder = std::static_pointer_cast<host::FolderImpl>(document_.NewFolder());
    folder->SetName("Growth, \"Europe\"");
    document_.top()->Insert(host::FolderPtr(folder), -1);
    auto ticker = std::static_pointer_cast<host::TickerImpl>(document_.NewTicker());
    ticker->SetProperty("Symbol", "ABC");
    ticker->SetProperty("Price", 1.3);
    folder->Insert(host::TickerPtr(ticker), -1);
  }
  void TearDown() override { platform::SetUserDecimalSeparator(saved_separator_); }

  char saved_separator_ = '.';
  platform::ManualClock clock_;
  host::DocumentImpl document_{"Test", &clock_, nullptr, nullptr};
};

TEST_F(ViewTest, TableUsesTheUserDecimalSeparator) {
  platform::SetUserDecimalSeparator(',');
  const std::string table = RenderView(BuildView(document_), Format::kTable);
  EXPECT_THAT(table, HasSubstr("1,30"));
  EXPECT_THAT(table, HasSubstr("Entire Portfolio"));
}

TEST_F(ViewTest, CsvQuotesAndKeepsThePoint) {
  platform::SetUserDecimalSeparator(',');
  const std::string csv = RenderView(BuildView(document_), Format::kCsv);
  EXPECT_THAT(csv, HasSubstr("kind,path,Symbol,Name,"));
  EXPECT_THAT(csv, HasSubstr("folder,\"Growth, \"\"Europe\"\"\",,\"Growth, \"\"Europe\"\"\""));
  EXPECT_THAT(csv, HasSubstr(",1.3,"));
}

TEST_F(ViewTest, JsonGivesNumbersAndNulls) {
  const auto rows = nlohmann::json::parse(RenderView(BuildView(document_), Format::kJson));
  ASSERT_EQ(rows.size(), 3u);
  const auto& ticker = rows[2];
  EXPECT_EQ(ticker["kind"], "ticker");
  EXPECT_EQ(ticker["path"], "Growth, \"Europe\"");
  EXPECT_EQ(ticker["Symbol"], "ABC");
  EXPECT_DOUBLE_EQ(ticker["Price"].get<double>(), 1.3);
  EXPECT_TRUE(ticker["Prev. Close"].is_null());
  EXPECT_FALSE(rows[0].contains("Symbol"));
}

}  // namespace
}  // namespace quovera::app
