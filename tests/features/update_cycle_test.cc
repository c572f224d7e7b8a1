// "Update Funds" through the plug-in object: pages from a fake browser,
// the configuration in a real plug-in database.
#include "features/update_cycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/date.h"
#include "storage/page_engines.h"
#include "storage/plugin_database.h"
#include "support/fake_browser.h"
#include "support/plugin_host.h"

namespace quovera::test_support {
namespace {

using platform::MakeDate;
using platform::Variant;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The product is the whole cycle's time-out. The per-ticker share falls as counts grow: 30 s each
// for 1 and 4 tickers, 15 s for 5 and 8, and 10 s for 9 and 20. So 5 tickers get 75 s in all, less
// than the 120 s that 4 get.
TEST(UpdateCycleTimeoutTest, AllowancePerTickerDependsOnTheirNumber) {
  struct Case {
    long tickers;
    std::int64_t timeout_ms;
  } const cases[] = {{0, 0},      {1, 30000}, {4, 120000}, {5, 75000},
                     {8, 120000}, {9, 90000}, {20, 200000}};
  for (const Case& c : cases) {
    // Streaming the ticker count names the failing case.
    EXPECT_EQ(c.tickers * features::TimeoutAllowancePerTicker(c.tickers), c.timeout_ms)
        << c.tickers;
  }
}

class UpdateCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from a fresh copy of the template database in the install folder.
    std::filesystem::copy_file(QUOVERA_TEMPLATE_DB, host_.install / "Quovera.tic",
                               std::filesystem::copy_options::overwrite_existing);
    // The clock is fixed at 2024-12-23 18:00, three days after the tickers' last trade. Every
    // ticker starts at a price of 10.0, the value tests check to see that a ticker was left
    // unchanged.
    host_.clock.SetNow(MakeDate(2024, 12, 23, 18, 0));
    for (const char* symbol : {"AAA", "BBB", "CCC"}) {
      auto ticker = host_.document->NewTicker();
      ticker->SetProperty("Symbol", symbol);
      ticker->SetProperty("Currency", "EUR");
      ticker->SetProperty("Price", 10.0);
      ticker->SetProperty("Last Trade", MakeDate(2024, 12, 20, 17, 30));
      portfolio_->Insert(ticker, -1);
      tickers_[symbol] = ticker;
    }
    portfolio_->SetName("Main");
    portfolio_->SetProperty("Currency", "EUR");
    host_.document->top()->Insert(portfolio_, -1);
  }

  // The plug-in is not created in SetUp, so each test can choose which engines it may use.
  void CreatePlugin(std::vector<platform::BrowserEngine> engines = {
                        platform::BrowserEngine::kCurl}) {
    auto services = host_.Services();
    services.engines = std::move(engines);
    // Records every engine the plug-in asks for. Chromium browsers serve scripted_pages_ and all
    // others serve pages_, and every browser appends its navigations to navigations_.
    services.new_browser = [this](platform::BrowserEngine engine) {
      engines_used_.push_back(engine);
      return std::make_unique<FakeBrowser>(
          host_.loop, engine == platform::BrowserEngine::kChromium ? scripted_pages_ : pages_,
          navigations_);
    };
    host_.plugin = Quoveras::Create(services);
    // The second of simulated time lets the start-up chain finish before the test goes on.
    host_.loop.AdvanceBy(1000);  // start-up chain
  }

  // One page with a price in a span of class "price".
  void Configure(const std::string& symbol, const std::string& url) {
    auto db = storage::Database::Open(host_.data / "Quovera.mdb");
    auto tickers = db.OpenTable("tickers");
    tickers.AddNew();
    tickers.SetField("ticker", symbol);
    tickers.SetField("downloadsite", url);
    tickers.SetField("WebCur", "EUR");
    tickers.Update();
    auto values = db.OpenTable("tickervalues");
    values.AddNew();
    values.SetField("ticker", symbol);
    values.SetField("downloadsite", url);
    values.SetField("value", "Price");
    values.SetField("Tag", "SPAN");
    values.SetField("TagClass", "price");
    values.Update();
  }

  static std::string PricePage(const std::string& price) {
    return "<html><body><span class=\"price\">" + price + "</span></body></html>";
  }

  void RunUpdate() {
    // Chooses Update Funds by its menu id as the host would. The plug-in must accept it and no
    // longer be busy afterwards, so the whole cycle has run by the time Invoke returns.
    const Variant id = host_.plugin->menu_ids()[plugin::kMenuUpdateFunds];
    EXPECT_EQ(host_.plugin->Invoke("OnMenuItemSelected", {id}), Variant(true));
    EXPECT_FALSE(host_.plugin->busy());
  }

  double Price(const std::string& symbol) {
    return tickers_[symbol]->GetProperty("Price").ToDouble();
  }

  PluginHost host_;
  // Declared after host_, whose document it uses, because members are initialised in declaration
  // order.
  std::shared_ptr<host::FolderImpl> portfolio_ =
      std::static_pointer_cast<host::FolderImpl>(host_.document->NewFolder());
  std::map<std::string, host::TickerPtr> tickers_;
  std::map<std::string, FakePage> pages_;
  std::map<std::string, FakePage> scripted_pages_;  // the pages after their scripts ran
  std::vector<std::string> navigations_;
  std::vector<platform::BrowserEngine> engines_used_;
};

// AAA's page writes its price with a script and is remembered for
// Chromium; BBB's is read as served.
struct EngineCase {
  // Used both as the test-name suffix and by PrintTo.
  const char* name;
  std::vector<platform::BrowserEngine> allowed;
  std::vector<platform::BrowserEngine> used;  // for AAA, then BBB
  double aaa;                                 // AAA's price afterwards
};

// Named by its name in test lists.
void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

class UpdateEngineTest : public UpdateCycleTest,
                         public ::testing::WithParamInterface<EngineCase> {};

TEST_P(UpdateEngineTest, EachPageIsReadWithItsRememberedEngineWhereAllowed) {
  CreatePlugin(GetParam().allowed);
  Configure("AAA", "http://quotes.test/aaa");
  Configure("BBB", "http://quotes.test/bbb");
  {
    auto db = storage::Database::Open(host_.data / "Quovera.mdb");
    storage::RememberEngine(db, "aaa", "HTTP://quotes.test/aaa",
                            platform::BrowserEngine::kChromium);
  }
  // Served as is, AAA's page holds no price; only the scripted version has 33.50. BBB's page is
  // the same either way, so its price is 21.25 in every case.
  pages_["http://quotes.test/aaa"] = {"<html><body>loading</body></html>"};
  scripted_pages_["http://quotes.test/aaa"] = {PricePage("33.50")};
  pages_["http://quotes.test/bbb"] = {PricePage("21.25")};
  scripted_pages_["http://quotes.test/bbb"] = {PricePage("21.25")};
  RunUpdate();
  EXPECT_EQ(engines_used_, GetParam().used);
  EXPECT_EQ(Price("AAA"), GetParam().aaa);
  EXPECT_EQ(Price("BBB"), 21.25);
}

using platform::BrowserEngine;
// In Auto, AAA uses its remembered Chromium and BBB uses curl. CurlOnly reads AAA without its
// script, leaving 10.0. ChromiumOnly uses Chromium for both.
INSTANTIATE_TEST_SUITE_P(
    Engines, UpdateEngineTest,
    ::testing::Values(EngineCase{"Auto",
                                 {BrowserEngine::kCurl, BrowserEngine::kChromium},
                                 {BrowserEngine::kChromium, BrowserEngine::kCurl},
                                 33.5},
                      EngineCase{"CurlOnly",
                                 {BrowserEngine::kCurl},
                                 {BrowserEngine::kCurl, BrowserEngine::kCurl},
                                 10.0},
                      EngineCase{"ChromiumOnly",
                                 {BrowserEngine::kChromium},
                                 {BrowserEngine::kChromium, BrowserEngine::kChromium},
                                 33.5}),
    [](const ::testing::TestParamInfo<EngineCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateCycleTest, EmptyConfigurationStillRefreshesAndSaysSo) {
  CreatePlugin();
  host_.ui.Clear();
  RunUpdate();
  // No page is configured, so the cycle navigates nowhere, yet it still names every ticker and
  // ends with the usual message.
  EXPECT_TRUE(navigations_.empty());
  // Each ticker of the portfolio is named once, before the summary.
  EXPECT_THAT(host_.ui.progress(), ElementsAre("AAA  not updated: no page is configured for it",
                                               "BBB  not updated: no page is configured for it",
                                               "CCC  not updated: no page is configured for it",
                                               HasSubstr("Updated 0")));
  EXPECT_THAT(host_.ui.messages(), ElementsAre("Tickers have been updated."));
  EXPECT_EQ(host_.ui.cursor(), platform::Cursor::kDefault);
}

TEST_F(UpdateCycleTest, PagesAreReadAndTheQuotesApplied) {
  CreatePlugin();
  Configure("AAA", "http://quotes.test/aaa");
  Configure("BBB", "http://quotes.test/bbb");
  pages_["http://quotes.test/aaa"] = {PricePage("11.50")};
  // The browser reports the address in other letters: still the same page.
  pages_["http://quotes.test/bbb"] = {PricePage("21.25"), "HTTP://QUOTES.TEST/BBB"};
  host_.ui.Clear();
  RunUpdate();
  // Pages are loaded in the order the tickers were configured.
  EXPECT_THAT(navigations_, ElementsAre("http://quotes.test/aaa", "http://quotes.test/bbb"));
  EXPECT_EQ(Price("AAA"), 11.5);
  EXPECT_EQ(Price("BBB"), 21.25);
  EXPECT_EQ(Price("CCC"), 10.0);  // not configured
  EXPECT_THAT(host_.ui.messages(), ElementsAre("Tickers have been updated."));
  // One line for each of the three tickers and then the summary, so index 2 is CCC.
  ASSERT_EQ(host_.ui.progress().size(), 4u);
  EXPECT_THAT(host_.ui.progress()[0], HasSubstr("Price 11.5"));
  EXPECT_EQ(host_.ui.progress()[2], "CCC  not updated: no page is configured for it");
  EXPECT_TRUE(host_.ui.errors().empty());
  // The day went into the ticker's local history.
  auto db = storage::Database::Open(host_.data / "Quovera.mdb");
  auto local = db.OpenTable("AAA");
  EXPECT_EQ(local.RecordCount(), 1);
}

TEST_F(UpdateCycleTest, AbandonedPagesDoNotStopTheCycle) {
  CreatePlugin();
  Configure("AAA", "http://quotes.test/aaa");
  Configure("BBB", "http://quotes.test/bbb");
  Configure("CCC", "http://quotes.test/ccc");
  // The third field is the HTTP status.
  pages_["http://quotes.test/aaa"] = {"", "", 404};
  // The page loads but reports another address, so its price of 99.00 is not used.
  pages_["http://quotes.test/bbb"] = {PricePage("99.00"), "http://elsewhere.test/login"};
  pages_["http://quotes.test/ccc"] = {PricePage("31.00")};
  host_.ui.Clear();
  RunUpdate();
  EXPECT_EQ(navigations_.size(), 3u);
  EXPECT_EQ(Price("AAA"), 10.0);
  EXPECT_EQ(Price("BBB"), 10.0);  // a page that moved is not read
  EXPECT_EQ(Price("CCC"), 31.0);
  const auto progress = host_.ui.progress();
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_THAT(progress[0], HasSubstr("abandoned: the server answered 404"));
  EXPECT_THAT(progress[1], HasSubstr("moved to http://elsewhere.test/login"));
  // Index 2 is CCC's successful read, and index 3 is the summary.
  EXPECT_THAT(progress[3], HasSubstr("2 failed"));
  EXPECT_EQ(host_.ui.errors().size(), 2u);  // one per failed page, for the exit status
  EXPECT_THAT(host_.ui.messages(), ElementsAre("Tickers have been updated."));
}

TEST_F(UpdateCycleTest, APageReadPastItsTimeOutIsAbandonedAndTheCycleGoesOn) {
  CreatePlugin();
  Configure("AAA", "http://quotes.test/aaa");
  Configure("BBB", "http://quotes.test/bbb");
  pages_["http://quotes.test/aaa"] = {PricePage("99.00")};
  // Makes the page count as read only after its time-out.
  pages_["http://quotes.test/aaa"].read_late = true;
  pages_["http://quotes.test/bbb"] = {PricePage("31.00")};
  host_.ui.Clear();
  RunUpdate();
  EXPECT_EQ(Price("AAA"), 10.0);
  EXPECT_EQ(Price("BBB"), 31.0);
  const auto progress = host_.ui.progress();
  ASSERT_GE(progress.size(), 2u);
  EXPECT_THAT(progress[0], HasSubstr("http://quotes.test/aaa  abandoned: reading the page took "
                                     "longer than its time-out"));
  EXPECT_THAT(progress[1], HasSubstr("Price 31"));
  EXPECT_EQ(host_.ui.errors().size(), 1u);
  EXPECT_THAT(host_.ui.messages(), ElementsAre("Tickers have been updated."));
}

TEST_F(UpdateCycleTest, FailedLoadsNameTheCauseTheTransferReports) {
  CreatePlugin();
  Configure("AAA", "https://quotes.test/aaa");
  Configure("BBB", "http://quotes.test/bbb");
  Configure("CCC", "http://quotes.test/ccc");
  // The sixth field is the transfer's error text, which the progress line quotes in parentheses.
  pages_["https://quotes.test/aaa"] = {
      "",    "",    platform::kNavigationFailed,
      false, false, "SSL peer certificate or SSH remote key was not OK"};
  pages_["http://quotes.test/bbb"] = {"",    "",    platform::kBodyTooLarge,
                                      false, false, "more than 20971520 bytes"};
  pages_["http://quotes.test/ccc"] = {PricePage("31.00")};
  host_.ui.Clear();
  RunUpdate();
  EXPECT_EQ(Price("CCC"), 31.0);  // the next ticker is read
  const auto progress = host_.ui.progress();
  ASSERT_GE(progress.size(), 2u);
  EXPECT_THAT(progress[0], HasSubstr("abandoned: the page could not be loaded (SSL peer "
                                     "certificate or SSH remote key was not OK)"));
  EXPECT_THAT(progress[1],
              HasSubstr("abandoned: the page is too large (more than 20971520 bytes)"));
}

TEST_F(UpdateCycleTest, APageReadAsTextOnlySaysWhy) {
  CreatePlugin();
  Configure("AAA", "http://quotes.test/aaa");
  Configure("BBB", "http://quotes.test/bbb");
  std::string crowded = PricePage("99.00");
  // Appends 2^20 = 1048576 "<li>" tags after the price span, enough that the parse falls back to
  // text only and the span is lost.
  for (int i = 0; i < (1 << 20); ++i) crowded += "<li>";
  pages_["http://quotes.test/aaa"] = {crowded};
  pages_["http://quotes.test/bbb"] = {PricePage("31.00")};
  host_.ui.Clear();
  RunUpdate();
  EXPECT_EQ(Price("AAA"), 10.0);  // its element was not kept
  EXPECT_EQ(Price("BBB"), 31.0);
  const auto progress = host_.ui.progress();
  ASSERT_GE(progress.size(), 2u);
  EXPECT_THAT(progress[0], HasSubstr("Price not found; the page was read as text only, without "
                                     "its tables: the parse needed more memory"));
  // The fallback is per page: BBB, read next, is parsed in full.
  EXPECT_THAT(progress[1], Not(HasSubstr("read as text only")));
}

TEST_F(UpdateCycleTest, TimeOutEndsTheCycleWithoutTheFinalMessage) {
  CreatePlugin();
  Configure("AAA", "http://quotes.test/aaa");
  Configure("BBB", "http://quotes.test/bbb");
  Configure("CCC", "http://quotes.test/ccc");
  pages_["http://quotes.test/aaa"] = {PricePage("11.00")};
  // The fourth field set true makes the page never answer.
  pages_["http://quotes.test/bbb"] = {"", "", 200, true};  // never answers
  pages_["http://quotes.test/ccc"] = {PricePage("31.00")};
  host_.ui.Clear();
  const std::int64_t start = host_.clock.NowMs();
  RunUpdate();
  // Three tickers at 30 s each give 90 s in all, the allowance from the table above. The clock
  // must advance by exactly that, so the cycle ends at the time-out and not before.
  EXPECT_EQ(host_.clock.NowMs() - start, 3 * 30000);  // three tickers, 30 s each
  // CCC is never navigated to, since the time-out ends the cycle while BBB is still loading.
  EXPECT_THAT(navigations_, ElementsAre("http://quotes.test/aaa", "http://quotes.test/bbb"));
  EXPECT_EQ(Price("AAA"), 11.0);  // applied all the same
  EXPECT_EQ(Price("CCC"), 10.0);
  EXPECT_THAT(host_.ui.messages(), ElementsAre("There is a Time-out in the Update process !"));
  EXPECT_EQ(host_.ui.cursor(), platform::Cursor::kDefault);
  // The page cut by the time-out and the one never loaded each get a line.
  EXPECT_THAT(host_.ui.errors(),
              ElementsAre(HasSubstr("BBB  http://quotes.test/bbb  not read: the update timed out"),
                          HasSubstr("CCC  http://quotes.test/ccc  not loaded: the update timed")));
}

TEST_F(UpdateCycleTest, ABadAddressCostsItsOwnTickerOnly) {
  CreatePlugin();
  Configure("AAA", "quotes.test/no scheme");
  Configure("BBB", "http://quotes.test/bbb");
  // The fifth field set true makes the browser refuse the address.
  pages_["quotes.test/no scheme"] = {"", "", 200, false, true};
  pages_["http://quotes.test/bbb"] = {PricePage("21.25")};
  host_.ui.Clear();
  RunUpdate();
  EXPECT_EQ(Price("AAA"), 10.0);
  EXPECT_EQ(Price("BBB"), 21.25);
  EXPECT_THAT(host_.ui.errors(), ElementsAre(HasSubstr("\"quotes.test/no scheme\" is not one")));
  EXPECT_THAT(host_.ui.progress().back(), HasSubstr("1 failed"));
  EXPECT_THAT(host_.ui.messages(), ElementsAre("Tickers have been updated."));
}

// A page that shows no number keeps the previous price, says why, and
// writes no day into the local history.
TEST_F(UpdateCycleTest, APageWithoutANumberStoresNothingAndSaysSo) {
  CreatePlugin();
  Configure("AAA", "http://quotes.test/aaa");
  Configure("BBB", "http://quotes.test/bbb");
  pages_["http://quotes.test/aaa"] = {PricePage("N/A")};
  // Two literals keep the hex escape from swallowing the digits that follow it. The whole text
  // must still read as -2.5.
  pages_["http://quotes.test/bbb"] = {
      PricePage("\xE2\x88\x92"
                "2.50")};
  host_.ui.Clear();
  RunUpdate();
  EXPECT_EQ(Price("AAA"), 10.0);
  EXPECT_EQ(Price("BBB"), -2.5);
  EXPECT_THAT(host_.ui.progress()[0], HasSubstr("Price not a number (\"N/A\")"));
  auto db = storage::Database::Open(host_.data / "Quovera.mdb");
  // OpenTable throws when the table does not exist: no history day was written for AAA.
  EXPECT_THROW(db.OpenTable("AAA"), std::exception);  // no local history day
  EXPECT_EQ(db.OpenTable("BBB").RecordCount(), 1);
}

}  // namespace
}  // namespace quovera::test_support
