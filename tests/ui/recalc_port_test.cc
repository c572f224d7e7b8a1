// The Recalculate Portfolio dialog through the plug-in's "Portfolio
// Re-Calculation" command: which portfolio, the questions, the period and
// what happens to the history on Yes and on No.
#include "ui/recalc_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "host/history_store.h"
#include "platform/date.h"
#include "support/plugin_host.h"

namespace quovera::test_support {
namespace {

using platform::Date;
using platform::MakeDate;
using platform::Variant;
using ::testing::Contains;
using ::testing::HasSubstr;

// Tests drive the plug-in's recalculation command against a scripted host. SetUp copies the
// template database into the install folder, fixes the clock at kNow, adds a "Main" folder priced
// in EUR and creates the plug-in. Each test queues Yes/No answers and a window script, then calls
// Choose; the script runs while the dialog is shown. Questions and History read back what was
// asked and written. A script must queue its answer before clicking Calculate, because the click
// is what asks.
const Date kNow = MakeDate(2024, 3, 8, 15, 30);  // a Friday afternoon

class RecalcPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(QUOVERA_TEMPLATE_DB, host_.install / "Quovera.tic",
                               std::filesystem::copy_options::overwrite_existing);
    host_.clock.SetNow(kNow);
    folder_ = std::dynamic_pointer_cast<host::FolderImpl>(host_.document->NewFolder());
    folder_->SetName("Main");
    folder_->SetProperty("Currency", "EUR");
    host_.document->top()->Insert(folder_, -1);
    host_.plugin = Quoveras::Create(host_.Services());
    // The loop is advanced before the UI log is cleared, so entries produced while the plug-in
    // starts up are not seen by Questions or messages().
    host_.loop.AdvanceBy(1000);
    host_.ui.Clear();
  }

  std::shared_ptr<host::TickerImpl> AddTicker(const std::string& symbol) {
    auto ticker = std::dynamic_pointer_cast<host::TickerImpl>(host_.document->NewTicker());
    ticker->SetProperty("Symbol", symbol);
    folder_->Insert(ticker, -1);
    return ticker;
  }

  void Choose() {
    host_.document->selection()->folders = {folder_};
    // The command is looked up through menu_ids rather than by a fixed number.
    const Variant id = host_.plugin->menu_ids()[plugin::kMenuRecalculation];
    host_.plugin->Invoke("OnMenuItemSelected", {id});
    // Checks that the command, including any dialog and recalculation, has finished by the time
    // Invoke returns.
    EXPECT_FALSE(host_.plugin->busy());
  }

  std::vector<std::string> Questions() const {
    std::vector<std::string> questions;
    for (const auto& e : host_.ui.entries()) {
      if (e.kind == platform::ScriptedUserInterface::Kind::kQuestion) questions.push_back(e.text);
    }
    return questions;
  }

  std::vector<host::HistoryRow> History(const std::string& name) {
    // The range from -1e9 to 1e9 is wide enough to cover every stored serial date, so the whole
    // table is read.
    return host_.app->history().Read(host::HistoryTableName(name), -1e9, 1e9);
  }

  PluginHost host_;
  std::shared_ptr<host::FolderImpl> folder_;
};

TEST_F(RecalcPortTest, NoAtCalculateLeavesTheDialogOpenAndTheHistoryAlone) {
  auto ticker = AddTicker("A");
  host::TransactionData buy;
  buy.date = MakeDate(2024, 3, 4);
  buy.shares = 10;
  ticker->AddTransaction(buy);
  // This is A's only price row: 2 in each price column, on Monday 4 March.
  host::HistoryRow day{MakeDate(2024, 3, 4).serial, 2, 2, 2, 2, 0};
  host_.app->history().Write(host::HistoryTableName("A"), day);
  host::HistoryRow old{MakeDate(2024, 3, 5).serial, 7, 7, 7, 7, 0};
  // A stale "Main" row is written so the test can see whether the recalculation replaced it or
  // left it alone.
  host_.app->history().Write(host::HistoryTableName("Main"), old);

  host_.ui.QueueYesNo(true);  // recalculate "Main"?
  host_.ui.QueueWindow([&](platform::Window& window, platform::EventLoop&) {
    auto& form = dynamic_cast<ui::RecalcPort&>(window);
    EXPECT_EQ(form.Caption(), "Portfolio Calculation");
    EXPECT_EQ(form.StartDate, MakeDate(2011, 1, 1));
    EXPECT_EQ(form.EndDate, host_.clock.Now());
    EXPECT_EQ(form.StartDate_Tag, "1");
    // The field label ends with a space. An ISO date is accepted, but free text is refused.
    EXPECT_TRUE(form.SetField("Start Date ", "2024-03-04"));
    EXPECT_FALSE(form.SetField("Start Date ", "4 March"));
    host_.ui.QueueYesNo(false);
    form.Click("Calculate");
    EXPECT_FALSE(form.Closed());
    // After No, the stale row is still the only row in Main.
    EXPECT_EQ(History("Main").size(), 1u);
    host_.ui.QueueYesNo(true);
    form.Click("Calculate");
    EXPECT_TRUE(form.Closed());
  });
  Choose();
  const auto questions = Questions();
  // Three questions are expected: the portfolio confirmation, then the period question once for No
  // and once for Yes.
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(questions[0],
            "Do you want to Recalculate the Historical Data for your \"Main\" Portfolio. Please "
            "confirm.");
  EXPECT_EQ(questions[1], "Your \"Main\" Portfolio history data will be deleted from " +
                              platform::FormatShortDate(MakeDate(2024, 3, 4)) + " until " +
                              platform::FormatShortDate(MakeDate(2024, 3, 8)) +
                              ", recalculated and loaded. This will take a certain time. Do you "
                              "want to proceed?");
  const auto rows = History("Main");
  // Monday 4 to Friday 8 March; Tuesday's close is expected to be 10 shares × 2 = 20, replacing
  // the stale 7.
  ASSERT_EQ(rows.size(), 5u);  // Monday to Friday
  EXPECT_EQ(rows[1].close, 20.0);
  EXPECT_THAT(host_.ui.messages(), Contains("Your Portfolio has been recalculated and loaded"));
}

TEST_F(RecalcPortTest, EmptyPortfoliosAreToldAndNoDialogOpens) {
  // The first call runs with no tickers and the second with a ticker that has no transactions;
  // each gives its own message and asks nothing.
  Choose();
  AddTicker("A");
  Choose();
  EXPECT_THAT(host_.ui.messages(),
              ::testing::ElementsAre("Your \"Main\" Porfolio is empty !",
                                     "Your \"Main\" Porfolio is empty or does not contain any "
                                     "transactions !"));
  EXPECT_TRUE(Questions().empty());
}

TEST_F(RecalcPortTest, AFolderOfSubPortfoliosIsConsolidated) {
  auto sub = std::dynamic_pointer_cast<host::FolderImpl>(host_.document->NewFolder());
  sub->SetName("Sub");
  sub->SetProperty("Active", true);
  folder_->Insert(sub, -1);
  host::HistoryRow day{MakeDate(2024, 3, 2).serial, 5, 5, 5, 5, 0};
  host_.app->history().Write(host::HistoryTableName("Sub"), day);
  host_.ui.QueueYesNo(true);
  host_.ui.QueueWindow([&](platform::Window& window, platform::EventLoop&) {
    auto& form = dynamic_cast<ui::RecalcPort&>(window);
    // A folder that holds only a sub-portfolio shows the tag "0", whereas a folder with tickers
    // shows "1".
    EXPECT_EQ(form.StartDate_Tag, "0");
    form.SetField("Start Date ", "2024-03-01");
    host_.ui.QueueYesNo(true);
    form.Click("Calculate");
  });
  Choose();
  const auto rows = History("Main");
  // Sub's single close of 5 is expected on all eight days, including 1 March, which comes before
  // Sub's row.
  ASSERT_EQ(rows.size(), 8u);  // every calendar day, 1 to 8 March
  for (const auto& r : rows) EXPECT_EQ(r.close, 5.0);
}

}  // namespace
}  // namespace quovera::test_support
