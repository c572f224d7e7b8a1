// "Create Portfolio" chosen from the View menu of the stand-in host: the
// derived portfolio, the refresh after it, the busy flag and the cursor.
#include "features/create_portfolio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/date.h"
#include "support/plugin_host.h"

namespace quovera::features {
namespace {

using platform::MakeDate;
using platform::ScriptedUserInterface;
using test_support::PluginHost;
using ::testing::ElementsAre;

class CreatePortfolioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The template database is copied into the install folder for each test; overwrite lets a
    // leftover copy be replaced.
    std::filesystem::copy_file(QUOVERA_TEMPLATE_DB, host_.install / "Quovera.tic",
                               std::filesystem::copy_options::overwrite_existing);
    host_.clock.SetNow(MakeDate(2024, 12, 23, 18, 0));
    auto portfolio = std::static_pointer_cast<host::FolderImpl>(host_.document->NewFolder());
    portfolio->SetName("Main");
    portfolio->SetProperty("Currency", "EUR");
    host_.document->top()->Insert(portfolio, -1);
    // At price 10 the holdings are worth 100 (AAA), 300 (BBB) and 200 (FFF), 600 euros in all, of
    // which the two Stocks hold 400.
    for (const auto& [symbol, type, shares] :
         {std::tuple{"AAA", "Stock", 10.0}, {"BBB", "Stock", 30.0}, {"FFF", "Fund", 20.0}}) {
      auto ticker = std::static_pointer_cast<host::TickerImpl>(host_.document->NewTicker());
      ticker->SetProperty("Symbol", symbol);
      ticker->SetProperty("Type", type);
      ticker->SetProperty("Price", 10.0);
      host::TransactionData buy;
      buy.date = MakeDate(2023, 5, 2);
      buy.shares = shares;
      buy.price = 8;
      ticker->AddTransaction(buy);
      portfolio->Insert(host::TickerPtr(ticker), -1);
    }
    // The plugin is created only once the document is filled; advancing the loop lets its start-up
    // chain finish, and Clear drops those UI entries so each test sees only its own.
    host_.CreatePlugin();
    host_.loop.AdvanceBy(1000);  // start-up chain
    host_.ui.Clear();
  }

  // Cursor changes, in the order the plugin set them.
  std::vector<std::string> Cursors() const {
    std::vector<std::string> cursors;
    for (const auto& entry : host_.ui.entries()) {
      if (entry.kind == ScriptedUserInterface::Kind::kCursor) cursors.push_back(entry.text);
    }
    return cursors;
  }

  PluginHost host_;
};

TEST_F(CreatePortfolioTest, MenuItemCreatesThePortfolioAndRefreshesItsFigures) {
  host_.app->ChooseMenuItem("View/Create Portfolio/By Type");
  auto stocks = host_.document->FindFolder("By Type/Stocks");
  ASSERT_TRUE(stocks);
  ASSERT_EQ(stocks->tickers().size(), 2u);
  // Mode 2 gave each copy its share of its group folder, mode 3 each group
  // folder its share of the derived portfolio (400 of 600 euros).
  EXPECT_EQ(stocks->tickers()[0]->GetProperty("_PP").ToDouble(), 25);
  EXPECT_EQ(stocks->total()->GetProperty("% Portfolio").ToDouble(), 66.67);
  EXPECT_EQ(host_.document->FindFolder("By Type/Funds")->tickers().size(), 1u);
  // The wait cursor is set when the work starts and reset when it ends.
  EXPECT_THAT(Cursors(), ElementsAre("Wait", "Default"));
  EXPECT_FALSE(host_.plugin->busy());
  EXPECT_THAT(host_.ui.messages(), ::testing::IsEmpty());
}

TEST_F(CreatePortfolioTest, SecondTimeOnlySaysSoWhileBusy) {
  host_.app->ChooseMenuItem("View/Create Portfolio/By Type");
  host_.ui.Clear();
  bool busy_at_message = false;
  // Records the busy flag at the moment the message appears.
  host_.ui.on_message = [&] { busy_at_message = host_.plugin->busy(); };
  host_.app->ChooseMenuItem("View/Create Portfolio/By Type");
  EXPECT_THAT(host_.ui.messages(),
              ElementsAre("The Portfolio \"By Type\" has already been created"));
  // The message is shown while the flag is still set, and the flag is cleared afterwards.
  EXPECT_TRUE(busy_at_message);
  EXPECT_FALSE(host_.plugin->busy());
  EXPECT_THAT(Cursors(), ElementsAre("Wait", "Default"));
  // Still only Main and By Type: no second portfolio was added.
  EXPECT_EQ(host_.document->top()->folders().size(), 2u);
}

}  // namespace
}  // namespace quovera::features
