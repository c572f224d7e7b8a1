// The Ticker Lookup window through the plug-in's "Lookup Funds" command:
// a scripted person types, clicks and reads, the page comes from a fake
// browser, the location goes into a real plug-in database.
#include "ui/form1.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/date.h"
#include "storage/config_store.h"
#include "storage/page_engines.h"
#include "support/fake_browser.h"
#include "support/plugin_host.h"

namespace quovera::test_support {
namespace {

using platform::Variant;
using ::testing::Contains;
using ::testing::HasSubstr;

// The fixture serves kPage under this address by default. Tests change or add entries in pages_
// before calling Lookup.
constexpr char kUrl[] = "http://quotes.test/abc";
// 12.34 shares its cell with "Last:" and "USD", and the table's first cell is "Key Data". The
// tests use these words as the markers and the fixed value.
constexpr char kPage[] =
    "<html><body><table class=\"data\"><tr><td>Key Data</td><td>x</td></tr>"
    "<tr><td>Last:</td><td>Last: 12.34 USD</td></tr></table></body></html>";

// Builds a real plug-in on PluginHost with the real template database. Browsers come from
// FakeBrowser, fed from pages_ or scripted_pages_.
class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaces the placeholder template bytes written by StandInHost with the template database at
    // QUOVERA_TEMPLATE_DB.
    std::filesystem::copy_file(QUOVERA_TEMPLATE_DB, host_.install / "Quovera.tic",
                               std::filesystem::copy_options::overwrite_existing);
    // The portfolio gets one folder holding ticker ABC quoted in USD. The load test relies on this
    // currency when it types "abc ".
    auto folder = host_.document->NewFolder();
    folder->SetName("Main");
    host_.document->top()->Insert(folder, -1);
    auto ticker = host_.document->NewTicker();
    ticker->SetProperty("Symbol", "ABC");
    ticker->SetProperty("Currency", "USD");
    folder->Insert(ticker, -1);
    pages_[kUrl] = {kPage};
    auto services = host_.Services();
    services.engines = Engines();
    // A Chromium browser reads scripted_pages_; any other engine reads pages_. Each browser made
    // is logged in engines_used_, and every address it visits in navigations_.
    services.new_browser = [this](platform::BrowserEngine engine) {
      engines_used_.push_back(engine);
      return std::make_unique<FakeBrowser>(
          host_.loop, engine == platform::BrowserEngine::kChromium ? scripted_pages_ : pages_,
          navigations_);
    };
    // Quoveras::Create is called with these services rather than CreatePlugin, so the allowed
    // engines and the fake browser factory reach the plug-in.
    host_.plugin = Quoveras::Create(services);
    host_.loop.AdvanceBy(1000);
  }

  // Opens the window and lets `actions` work in it.
  void Lookup(std::function<void(ui::Form1&)> actions) {
    // The scripted interface runs this when the window opens. Waiting until the form stops working
    // (at most 10,000 ms) keeps the window open until any search has finished.
    host_.ui.QueueWindow([&](platform::Window& window, platform::EventLoop& loop) {
      auto& form = dynamic_cast<ui::Form1&>(window);
      actions(form);
      loop.RunUntil([&] { return !form.Working(); }, 10'000);
    });
    // Invoke returns only after the window has closed. By then the plug-in must no longer be busy.
    const Variant id = host_.plugin->menu_ids()[plugin::kMenuLookupFunds];
    EXPECT_EQ(host_.plugin->Invoke("OnMenuItemSelected", {id}), Variant(true));
    EXPECT_FALSE(host_.plugin->busy());
  }

  static void Search(ui::Form1& form, platform::EventLoop& loop) {
    form.Click("Search and Save");
    loop.RunUntil([&] { return !form.Working(); }, 10'000);
  }

  // The engines the user allows.
  virtual std::vector<platform::BrowserEngine> Engines() const {
    return {platform::BrowserEngine::kCurl};
  }

  PluginHost host_;
  std::map<std::string, FakePage> pages_;
  std::map<std::string, FakePage> scripted_pages_;  // the pages after their scripts ran
  std::vector<platform::BrowserEngine> engines_used_;
  std::vector<std::string> navigations_;
};

TEST_F(Form1Test, LoadFillsTheListsAndEntriesAreCleaned) {
  Lookup([&](ui::Form1& form) {
    EXPECT_EQ(form.Combo2, "EUR");
    EXPECT_EQ(form.ComboBox1, "Price");
    EXPECT_EQ(form.value_types().size(), storage::BuiltInValueTypes().size());
    // The trailing space is trimmed. Because ABC is in the portfolio, the currency switches from
    // the default EUR to USD.
    form.SetField("Ticker :", "abc ");  // the portfolio's ticker quotes in USD
    EXPECT_EQ(form.Combo2, "USD");
    EXPECT_EQ(form.Text9, "abc");
    // A ticker not in the portfolio leaves the currency as it was.
    form.SetField("Ticker :", "NOTHERE");
    EXPECT_EQ(form.Combo2, "USD");
    form.SetField("Value to find :", "12.50\r\n");
    EXPECT_EQ(form.Text2, "12.50");
    // Picking another value type clears the value typed for the previous one.
    form.SetField("Type of Value :", "Prev Close");
    EXPECT_EQ(form.Text2, "");
    // SetField returns false for an entry the list does not hold.
    EXPECT_FALSE(form.SetField("Type of Value :", "No Such Type"));
    EXPECT_FALSE(form.SetField("Currency :", "XXX"));
  });
}

TEST_F(Form1Test, SearchSavesAndMarkersTypedAfterwardsNarrowTheValue) {
  Lookup([&](ui::Form1& form) {
    form.SetField("Internet Address :", kUrl);
    form.SetField("Ticker :", "ABC");
    form.SetField("Value to find :", "12.34");
    form.SetField("Fixed Value in Table :", "Key Data");
    Search(form, host_.loop);
    EXPECT_EQ(form.Text4, "Last: 12.34 USD");
    // Without markers the colon stays in the text and no number is read:
    // the window says so, and the markers then cut the value out.
    EXPECT_EQ(form.Text7, "(not a number: \":12.34\")");
    form.SetField("Between :", "Last:");
    form.SetField("And", "USD");
    EXPECT_EQ(form.Text7, "12.34");
  });
  EXPECT_THAT(host_.ui.messages(),
              Contains(::testing::StartsWith("Place saved, but the update reads no number")));
  // The search loads the page exactly once.
  EXPECT_EQ(navigations_, std::vector<std::string>{kUrl});
  auto store = storage::OpenConfigStore(host_.data.path());
  // Placements are keyed by ticker, address and value type.
  ASSERT_TRUE(store.values.Seek({Variant("ABC"), Variant(kUrl), Variant("Price")}));
  EXPECT_EQ(store.values.Field("start").ToText(), "Last:");
  EXPECT_EQ(store.values.Field("Stop").ToText(), "USD");
  EXPECT_EQ(store.values.Field("Fixed Value").ToText(), "Key Data");
  ASSERT_TRUE(store.tickers.Seek({Variant("ABC")}));
  EXPECT_EQ(store.tickers.Field("WebCur").ToText(), "USD");
}

TEST_F(Form1Test, APageReadPastItsTimeOutIsToldNotStored) {
  // With read_late, FakeBrowser returns a page whose parse deadline has already passed by the time
  // the window reads it.
  pages_[kUrl].read_late = true;
  Lookup([&](ui::Form1& form) {
    form.SetField("Internet Address :", kUrl);
    form.SetField("Ticker :", "ABC");
    form.SetField("Value to find :", "12.34");
    Search(form, host_.loop);
    EXPECT_EQ(form.Text4, "");
  });
  EXPECT_THAT(host_.ui.messages(), Contains(std::string(pages::kTimedOutMessage)));
  auto store = storage::OpenConfigStore(host_.data.path());
  // A timed-out page stores nothing for the ticker, not even its web currency.
  EXPECT_FALSE(store.tickers.Seek({Variant("ABC")}));
}

TEST_F(Form1Test, MissingValueAndMovedPageAreToldNotStored) {
  // The final address differs from the one asked for, which is how FakeBrowser simulates a
  // redirect.
  pages_["http://quotes.test/moved"] = {kPage, "http://quotes.test/login"};
  Lookup([&](ui::Form1& form) {
    form.SetField("Internet Address :", kUrl);
    form.SetField("Ticker :", "ABC");
    form.SetField("Value to find :", "99.99");
    Search(form, host_.loop);
    form.SetField("Internet Address :", "http://quotes.test/moved");
    form.SetField("Value to find :", "12.34");
    Search(form, host_.loop);
  });
  EXPECT_THAT(host_.ui.messages(), Contains("Value not Found"));
  EXPECT_THAT(host_.ui.messages(), Contains(HasSubstr("moved to http://quotes.test/login")));
  auto store = storage::OpenConfigStore(host_.data.path());
  // A seek on the ticker alone finds no row, so neither failed search saved a placement.
  EXPECT_FALSE(store.values.Seek({Variant("ABC")}));
}

TEST_F(Form1Test, FailedLoadNamesItsCause) {
  const char kBroken[] = "http://quotes.test/broken";
  const char kMissing[] = "http://quotes.test/missing";
  // kNavigationFailed together with a cause stands for a transfer error, whose cause the message
  // repeats in parentheses.
  pages_[kBroken] = {"",    "",    platform::kNavigationFailed,
                     false, false, "Number of redirects hit maximum amount"};
  // A 404 carries no cause, so the message names the server's answer instead.
  pages_[kMissing] = {"", "", 404};
  Lookup([&](ui::Form1& form) {
    form.SetField("Ticker :", "ABC");
    form.SetField("Value to find :", "12.34");
    form.SetField("Internet Address :", kBroken);
    Search(form, host_.loop);
    form.SetField("Internet Address :", kMissing);
    Search(form, host_.loop);
  });
  EXPECT_THAT(host_.ui.messages(),
              Contains("The page http://quotes.test/broken could not be loaded (Number of "
                       "redirects hit maximum amount)."));
  EXPECT_THAT(host_.ui.messages(),
              Contains("The page http://quotes.test/missing could not be loaded (the server "
                       "answered 404)."));
}

TEST_F(Form1Test, ValueMissingFromAPageReadAsTextSaysWhy) {
  std::string crowded = kPage;
  // 1 << 20 is 1,048,576 "<li>" tags, about 4 MiB of markup. That is enough to push the parse past
  // its memory allowance for a page of this size.
  for (int i = 0; i < (1 << 20); ++i) crowded += "<li>";
  pages_["http://quotes.test/crowded"] = {crowded};
  Lookup([&](ui::Form1& form) {
    form.SetField("Internet Address :", "http://quotes.test/crowded");
    form.SetField("Ticker :", "ABC");
    form.SetField("Value to find :", "99.99");
    Search(form, host_.loop);
  });
  EXPECT_THAT(host_.ui.messages(), Contains("Value not Found"));
  EXPECT_THAT(host_.ui.messages(),
              Contains("The page was read as text only, without its tables: the parse needed "
                       "more memory than a page of its size may."));
}

// Chromium allowed after curl, as `--engine auto` gives it.
class Form1AutoEngineTest : public Form1Test {
 protected:
  std::vector<platform::BrowserEngine> Engines() const override {
    return {platform::BrowserEngine::kCurl, platform::BrowserEngine::kChromium};
  }
};

TEST_F(Form1AutoEngineTest, ScriptedValueIsFoundByChromiumWhichIsRemembered) {
  constexpr char kShell[] = "<html><body><div id=\"quote\">loading</div></body></html>";
  // Curl gets only the shell without the value. Chromium gets the page as it looks after its
  // scripts have run.
  pages_[kUrl] = {kShell};
  scripted_pages_[kUrl] = {
      "<html><body><div id=\"quote\"><span class=\"px\">45.67</span>"
      "</div></body></html>"};
  Lookup([&](ui::Form1& form) {
    form.SetField("Internet Address :", kUrl);
    form.SetField("Ticker :", "ABC");
    form.SetField("Value to find :", "45.67");
    Search(form, host_.loop);
    EXPECT_EQ(form.Text4, "45.67");
    EXPECT_THAT(form.Location, HasSubstr("read with chromium"));
  });
  using platform::BrowserEngine;
  // Curl is tried first and Chromium only after curl misses.
  EXPECT_EQ(engines_used_, (std::vector{BrowserEngine::kCurl, BrowserEngine::kChromium}));
  // The first miss is no message of its own: only the outcome is told.
  EXPECT_THAT(host_.ui.messages(), ::testing::Not(Contains("Value not Found")));
  EXPECT_THAT(host_.ui.messages(), Contains("Value Found and Saved"));
  auto store = storage::OpenConfigStore(host_.data.path());
  // The engine that found the value is remembered for this ticker and address.
  EXPECT_EQ(storage::RememberedEngine(store.db, "ABC", kUrl), BrowserEngine::kChromium);
}

TEST_F(Form1AutoEngineTest, ValueInThePageAsServedNeedsNoChromiumAndForgetsIt) {
  {
    // The database is closed when this block ends, before the plug-in opens it.
    auto db = storage::Database::Open(host_.data / "Quovera.mdb");
    storage::RememberEngine(db, "ABC", kUrl, platform::BrowserEngine::kChromium);
  }
  scripted_pages_[kUrl] = {kPage};
  Lookup([&](ui::Form1& form) {
    form.SetField("Internet Address :", kUrl);
    form.SetField("Ticker :", "ABC");
    form.SetField("Value to find :", "12.34");
    form.SetField("Fixed Value in Table :", "Key Data");
    Search(form, host_.loop);
    // A value neither load holds is told once, after the last.
    form.SetField("Type of Value :", "Open");
    form.SetField("Value to find :", "99.99");
    Search(form, host_.loop);
  });
  const std::vector<std::string> messages = host_.ui.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Value not Found"), 1);
  auto store = storage::OpenConfigStore(host_.data.path());
  // Because curl found the value on the served page, the remembered Chromium entry is removed.
  EXPECT_EQ(storage::RememberedEngine(store.db, "ABC", kUrl), std::nullopt);
}

}  // namespace
}  // namespace quovera::test_support
