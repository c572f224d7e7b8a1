#include "plugin/quoveras.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/holdings.h"
#include "platform/running_objects.h"
#include "platform/user_interface.h"
#include "support/plugin_host.h"
#include "support/print.h"

namespace quovera::platform {}  // namespace quovera::platform

namespace quovera::plugin {
namespace {

namespace fs = std::filesystem;
using platform::Variant;
using test_support::HandlerNames;
using test_support::SubMenu;
using test_support::Texts;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A day before the manual clock's start, for transactions.
constexpr platform::Date kLastYear{45000};

// Builds one transaction row from a type, a day serial and amounts; forex defaults to 1 and
// commission to 0, so most cases pass only the first four values.
host::TransactionData Transaction(const char* type, double day, double shares, double price,
                                  double forex = 1, double commission = 0) {
  host::TransactionData t;
  t.date = {day};
  t.type = type;
  t.shares = shares;
  t.price = price;
  t.forex = forex;
  t.commission = commission;
  return t;
}

// The message of the NotAvailableError with which the plug-in refuses the
// menu item `id`; empty when it accepts it.
std::string RefusalOf(Quoveras& plugin, const Variant& id) {
  // Only NotAvailableError is caught here; any other exception escapes and fails the calling test.
  try {
    plugin.Invoke("OnMenuItemSelected", {id});
  } catch (const platform::NotAvailableError& e) {
    return e.what();
  }
  // Reaching this line means the call returned normally, which callers read as the item being
  // accepted.
  return {};
}

// The fixture is also the host: the tests use PluginHost's app, document, loop, clock, ui and
// plugin directly.
class QuoverasTest : public ::testing::Test, protected test_support::PluginHost {
 protected:
  void SetUp() override {
    // Host errors are collected rather than thrown, so TearDown can fail any test that led the
    // host to report one.
    app->events().on_error = [this](const std::string& e) { host_errors_.push_back(e); };
    // Each chart the host is asked to show is recorded by path; the chart tests check both the
    // path and that the file exists.
    app->on_chart = [this](const std::string& path) { charts_.push_back(path); };
    // CreatePlugin runs before the check, so a plug-in that shows any message while starting fails
    // every fixture test at set-up.
    CreatePlugin();
    ASSERT_THAT(ui.messages(), IsEmpty());
  }

  void TearDown() override { EXPECT_THAT(host_errors_, IsEmpty()); }

  // Lets the start-up chain (100 + 100 + 500 ms) finish.
  void FinishStartUp() {
    // 1000 ms covers the 100 + 100 + 500 ms the chain needs, and the assertion proves timer3 ran
    // exactly once.
    loop.AdvanceBy(1'000);
    ASSERT_EQ(plugin->chain_counts().timer3, 1);
  }

  Variant Raise(std::string_view event, std::vector<Variant> args = {}) {
    // The tests check effects right after this call, so the plug-in's handler has finished by the
    // time it returns.
    return app->events().Raise(event, args);
  }

  std::shared_ptr<host::FolderImpl> AddFolder(const std::shared_ptr<host::FolderImpl>& parent,
                                              const std::string& name) {
    // NewFolder hands back a base pointer; the cast to FolderImpl is needed for SetName and
    // Insert, and it yields null if the document returns another kind.
    auto folder = std::dynamic_pointer_cast<host::FolderImpl>(document->NewFolder());
    folder->SetName(name);
    parent->Insert(folder, -1);
    return folder;
  }

  // A ticker holding `shares` bought last year, now quoted at `price`.
  std::shared_ptr<host::TickerImpl> AddTicker(const std::shared_ptr<host::FolderImpl>& folder,
                                              const std::string& symbol, double price,
                                              double shares) {
    auto ticker = std::dynamic_pointer_cast<host::TickerImpl>(document->NewTicker());
    ticker->SetProperty("Symbol", symbol);
    ticker->SetProperty("Price", price);
    // With zero shares no transaction is added, so the ticker holds nothing; the share test uses
    // this to get a folder worth 0.
    if (shares > 0) ticker->AddTransaction(Transaction("Buy", kLastYear.serial, shares, price));
    folder->Insert(ticker, -1);
    return ticker;
  }

  // The popup after the host raised "OnMenuPopup" for it.
  std::shared_ptr<host::MenuImpl> OpenPopup() {
    // This is the host's own folder popup; raising OnMenuPopup lets the plug-in add its chart
    // items before the popup is handed to the test.
    auto popup = app->NewFolderPopup();
    Raise("OnMenuPopup", {Variant(std::shared_ptr<host::Menu>(popup))});
    return popup;
  }

  // Every error the host reported; it must stay empty for the test to pass.
  std::vector<std::string> host_errors_;
  // Paths of the charts the host was asked to show, in order.
  std::vector<std::string> charts_;
};

// --- Menus and handlers ------------------------------------------------------

TEST_F(QuoverasTest, AddsItsItemsToToolsAndView) {
  // The plug-in adds no top-level menu; only Tools and View receive its items.
  EXPECT_THAT(Texts(*app->main_menu()), ElementsAre("File", "Tools", "View", "Help"));
  const auto tools = MainSubMenu("Tools");
  EXPECT_THAT(Texts(*tools),
              ElementsAre("Update Quotes", "Recalculate", "Options", "-", "Update Funds",
                          "Lookup Funds", "-", "Portfolio Re-Calculation", "Import History Data"));
  // SubMenu returns null when no item has that text, hence the ASSERT before dereferencing.
  const auto import = SubMenu(tools, "Import History Data");
  ASSERT_NE(import, nullptr);
  EXPECT_THAT(Texts(*import), ElementsAre("From Excel", "From Database"));

  const auto view = MainSubMenu("View");
  EXPECT_THAT(Texts(*view),
              ElementsAre("Create Portfolio", "-", "Portfolio", "Transactions", "History"));
  const auto create = SubMenu(view, "Create Portfolio");
  ASSERT_NE(create, nullptr);
  EXPECT_THAT(Texts(*create),
              ElementsAre("By Year", "By Currency", "By Exchange", "By Type", "By Asset Class"));

  // The id table against the identifiers the items got.
  const struct {
    // Slot in menu_ids(). Slots 7 to 11 follow the id table, not the menu order: By Exchange is
    // third in its submenu but holds slot 11.
    std::size_t index;
    std::shared_ptr<host::MenuImpl> menu;
    const char* text;
  } items[] = {
      {kMenuUpdateFunds, tools, "Update Funds"},
      {kMenuLookupFunds, tools, "Lookup Funds"},
      {kMenuRecalculation, tools, "Portfolio Re-Calculation"},
      {kMenuFromExcel, import, "From Excel"},
      {kMenuFromDatabase, import, "From Database"},
      {7, create, "By Year"},
      {8, create, "By Currency"},
      {9, create, "By Type"},
      {10, create, "By Asset Class"},
      {11, create, "By Exchange"},
  };
  const auto& ids = plugin->menu_ids();
  for (const auto& item : items) {
    SCOPED_TRACE(item.text);
    ASSERT_TRUE(ids[item.index].IsNumeric()) << platform::DebugString(ids[item.index]);
    // The stored id must equal the id the host gave the item with that text, so choosing the item
    // reaches the plug-in with its own id.
    EXPECT_EQ(ids[item.index].ToInteger(), item.menu->ItemId(item.menu->Find(item.text)));
  }
  // The chart items come with the popups; the last slot is never used.
  EXPECT_TRUE(ids[kMenuHistoricalChart].IsEmpty());
  EXPECT_TRUE(ids[kMenuPortfolioHistoricalChart].IsEmpty());
  EXPECT_TRUE(ids[12].IsEmpty());

  // Exactly one handler per event name; a second registration would run each command twice.
  for (const std::string& name : HandlerNames()) {
    EXPECT_EQ(app->events().HandlerCount(name), 1u) << name;
  }
}

TEST_F(QuoverasTest, ConnectingAgainWithoutMenusKeepsMenusIdsAndHandlers) {
  const auto tools_before = Texts(*MainSubMenu("Tools"));
  const auto view_before = Texts(*MainSubMenu("View"));
  const auto ids_before = plugin->menu_ids();

  // An empty string means success; with false the plug-in inserts no menus, and the checks below
  // show that it neither duplicates items nor changes ids or handlers.
  EXPECT_EQ(plugin->ConnectToHost(false), "");

  EXPECT_EQ(Texts(*MainSubMenu("Tools")), tools_before);
  EXPECT_EQ(Texts(*MainSubMenu("View")), view_before);
  EXPECT_EQ(plugin->menu_ids(), ids_before);
  for (const std::string& name : HandlerNames()) {
    EXPECT_EQ(app->events().HandlerCount(name), 1u) << name;
  }
  EXPECT_THAT(ui.messages(), IsEmpty());
}

// A host whose main menu has no Tools menu: the plug-in's own application,
// menu manager and script module around the stand-in's document and event
// manager.
class ToolslessMenuManager : public host::MenuManager {
 public:
  // Hands back the given menu as the main menu, so the plug-in finds no Tools menu to insert into.
  explicit ToolslessMenuManager(std::shared_ptr<host::MenuImpl> main) : main_(std::move(main)) {}
  std::shared_ptr<host::Menu> MainMenu() const override { return main_; }

 private:
  std::shared_ptr<host::MenuImpl> main_;
};

// Answers GetManager only for "EventManager" and "MenuManager"; any other name gets null.
class ToolslessApplication : public host::Application {
 public:
  std::shared_ptr<host::Document> ActiveDocument() const override { return document; }
  std::shared_ptr<platform::Object> GetManager(std::string_view name) const override {
    if (name == "EventManager") return events;
    if (name == "MenuManager") return menus;
    return nullptr;
  }
  // Chart requests are dropped; this test shows no chart.
  void ShowChart(const host::TickerPtr&, int) override {}

  std::shared_ptr<host::Document> document;
  std::shared_ptr<host::EventManagerImpl> events = std::make_shared<host::EventManagerImpl>();
  std::shared_ptr<host::MenuImpl> main;
  std::shared_ptr<ToolslessMenuManager> menus;
};

// Holds its application weakly, as a host's script module does.
class ToolslessScriptModule : public host::ScriptModule {
 public:
  explicit ToolslessScriptModule(std::weak_ptr<host::Application> app) : app_(std::move(app)) {}
  // Gives null once the application has been destroyed.
  std::shared_ptr<host::Application> GetApplication() const override { return app_.lock(); }

 private:
  std::weak_ptr<host::Application> app_;
};

TEST(QuoverasWithoutToolsTest, InsertsNothingButRegistersItsHandlers) {
  test_support::PluginHost stand_in;
  stand_in.app->Stop();  // its script module gives way to this one
  auto app = std::make_shared<ToolslessApplication>();
  app->document = stand_in.document;
  // The main menu's id counter starts at kFirstInsertedId; File and View get fixed command ids of
  // their own.
  app->main = std::make_shared<host::MenuImpl>(std::make_shared<int>(host::kFirstInsertedId));
  app->main->AddSubMenu("File")->AddItem("Open", 32777);
  app->main->AddSubMenu("View")->AddItem("Portfolio", 33501);
  app->menus = std::make_shared<ToolslessMenuManager>(app->main);
  // Create finds the host through the running-object table, so registering this module before
  // Create makes the plug-in attach to this application.
  platform::RegisterRunningObject(host::kScriptModuleClass,
                                  std::make_shared<ToolslessScriptModule>(app));

  auto plugin = Quoveras::Create(stand_in.Services());
  // Unregistering right after Create keeps this module from reaching later tests.
  platform::RegisterRunningObject(host::kScriptModuleClass, nullptr);

  EXPECT_THAT(stand_in.ui.messages(), IsEmpty());
  EXPECT_THAT(Texts(*app->main), ElementsAre("File", "View"));
  EXPECT_THAT(Texts(*SubMenu(app->main, "View")), ElementsAre("Portfolio"));
  // With no Tools menu every id slot stays empty, the View ones included, even though View exists.
  for (const Variant& id : plugin->menu_ids()) EXPECT_TRUE(id.IsEmpty());
  // Handlers are still registered, once each, on this application's own event manager.
  for (const std::string& name : HandlerNames()) {
    EXPECT_EQ(app->events->HandlerCount(name), 1u) << name;
  }
}

TEST(QuoverasLifetimeTest, HostThatLetsGoEndsThePluginAndItsTimers) {
  test_support::PluginHost stand_in;
  // Only a weak reference is kept, so its expiry below proves nothing else still owns the plug-in.
  std::weak_ptr<Quoveras> weak = stand_in.CreatePlugin();
  // After 150 ms the first timer has fired and the next one is pending, so timers are live when
  // the host goes away.
  stand_in.loop.AdvanceBy(150);  // the chain is under way
  ASSERT_GT(stand_in.loop.ForegroundTimerCount(), 0u);

  // The plug-in is released, then the host is stopped and released; after that the plug-in must be
  // gone and every foreground timer it set must be cancelled.
  stand_in.plugin.reset();
  stand_in.app->Stop();
  stand_in.app.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(stand_in.loop.ForegroundTimerCount(), 0u);
}

// --- Menu commands -----------------------------------------------------------

TEST_F(QuoverasTest, CommandsNotAvailableSayWhichByIdAndByMenuPath) {
  // Slot in menu_ids(), menu path and the command name that the refusal must quote.
  const struct {
    std::size_t index;
    const char* path;
    const char* command;
  } commands[] = {
      {0, "Tools/Update Funds", "Update Funds"},  // without a browser
  };
  // Each refusal is checked twice, by id through RefusalOf and by path through the host, and both
  // messages must name the command in double quotes.
  for (const auto& c : commands) {
    SCOPED_TRACE(c.command);
    const std::string quoted = "\"" + std::string(c.command) + "\"";
    EXPECT_THAT(RefusalOf(*plugin, plugin->menu_ids()[c.index]), HasSubstr(quoted));
    // A refused command must not leave the plug-in marked busy.
    EXPECT_FALSE(plugin->busy());
    try {
      app->ChooseMenuItem(c.path);
      // Reaching this line means ChooseMenuItem returned normally.
      ADD_FAILURE() << c.path << " was accepted";
    } catch (const platform::NotAvailableError& e) {
      EXPECT_THAT(e.what(), HasSubstr(quoted));
    }
    EXPECT_FALSE(plugin->busy());
  }
}

TEST_F(QuoverasTest, IdsThatAreNotItsOwnDoNothing) {
  // The ids: one outside the table, zero, empty, one just below the first inserted id, and a text
  // naming a command. Each must give an empty result without throwing, start no chart and leave
  // the countdown at its start.
  const Variant others[] = {Variant(12345), Variant(0), Variant(),
                            Variant(host::kFirstInsertedId - 1), Variant("Update Funds")};
  for (const Variant& id : others) {
    SCOPED_TRACE(platform::DebugString(id));
    // Seeded with a text, so an empty result proves that Invoke replaced it.
    Variant result{"unset"};
    EXPECT_NO_THROW(result = plugin->Invoke("OnMenuItemSelected", {id}));
    EXPECT_TRUE(result.IsEmpty()) << platform::DebugString(result);
  }
  EXPECT_THAT(charts_, IsEmpty());
  EXPECT_EQ(plugin->refresh_countdown(), kRefreshCountdownStart);
}

TEST_F(QuoverasTest, ReloadingRatesArmsTimer3ForFourSeconds) {
  FinishStartUp();
  // Once the chain is over, timer3 is idle until something arms it again.
  ASSERT_FALSE(plugin->timer3()->Running());
  app->ChooseMenuItem("Tools/Recalculate");
  // Recalculate arms timer3 for 4000 ms. It has not ticked at 3999 ms, ticks once more at 4000 ms
  // and then stays quiet for the next 10 s.
  EXPECT_EQ(plugin->timer3()->Interval(), 4000);
  EXPECT_TRUE(plugin->timer3()->Running());
  loop.AdvanceBy(3'999);
  EXPECT_EQ(plugin->chain_counts().timer3, 1);
  loop.AdvanceBy(1);
  EXPECT_EQ(plugin->chain_counts().timer3, 2);
  loop.AdvanceBy(10'000);
  EXPECT_EQ(plugin->chain_counts().timer3, 2);
}

TEST_F(QuoverasTest, SavingRestartsTheRefreshCountdown) {
  Raise("OnAppTimer");
  Raise("OnAppTimer");
  // Each OnAppTimer adds one to the countdown, so two ticks from the start give start + 2.
  ASSERT_EQ(plugin->refresh_countdown(), kRefreshCountdownStart + 2);
  // Saving through the File menu resets the countdown to 0.
  app->ChooseMenuItem("File/Save");
  EXPECT_EQ(plugin->refresh_countdown(), 0);

  // A refused command leaves the plug-in not busy: saving still counts.
  Raise("OnAppTimer");
  // The refusal throws, yet the plug-in stays idle, so the save that follows still resets the
  // countdown.
  EXPECT_THROW(app->ChooseMenuItem("Tools/Update Funds"), platform::NotAvailableError);
  app->ChooseMenuItem("File/Save");
  EXPECT_EQ(plugin->refresh_countdown(), 0);
}

// --- Charts and popups -------------------------------------------------------

TEST_F(QuoverasTest, ChartCommandsChartTheSelectedFolder) {
  // The name holds '&', ':', spaces and '/'; the expected file name below turns it into
  // "RD__Growth_Value".
  const auto growth = AddFolder(document->top(), "R&D: Growth/Value");
  const auto europe = AddFolder(growth, "Europe");
  const auto ticker = AddTicker(europe, "SAP", 120, 10);
  // A second top-level folder that no case selects.
  AddFolder(document->top(), "Bonds");

  const struct {
    const char* name;
    std::vector<std::shared_ptr<host::FolderImpl>> folders;
    std::vector<std::shared_ptr<host::TickerImpl>> tickers;
    const char* path;
    const char* file;
  } cases[] = {
      {"one folder, popup item",
       {growth},
       {},
       "Popup/Historical Chart",
       "RD__Growth_Value_endofday.svg"},
      {"one folder, chart item",
       {growth},
       {},
       "Popup/Chart/Portfolio Historical Chart",
       "RD__Growth_Value_endofday.svg"},
      {"one ticker: its folder",
       {},
       {ticker},
       "Popup/Chart/Portfolio Historical Chart",
       "Europe_endofday.svg"},
      {"nothing: the whole portfolio",
       {},
       {},
       "Popup/Chart/Portfolio Historical Chart",
       "Entire_Portfolio_endofday.svg"},
  };
  // Each case sets the selection, chooses one menu path and expects exactly one chart, written to
  // data/charts under the name given in the case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    document->selection()->folders = c.folders;
    document->selection()->tickers = c.tickers;
    charts_.clear();
    ASSERT_NO_THROW(app->ChooseMenuItem(c.path));
    ASSERT_EQ(charts_.size(), 1u);
    const fs::path chart(charts_[0]);
    // The name is made from the folder plus "_endofday.svg": a ticker charts its own folder, and
    // with nothing selected the name is Entire_Portfolio.
    EXPECT_EQ(chart, fs::path(data / "charts") / c.file);
    EXPECT_TRUE(fs::is_regular_file(chart));
  }
  // The title is the symbol the plug-in made of the folder's name.
  EXPECT_THAT(test_support::ReadFile(data / "charts/RD__Growth_Value_endofday.svg"),
              HasSubstr("<title>RD  Growth Value</title>"));
}

TEST_F(QuoverasTest, PopupGetsTheChartItemsTheSelectionCallsFor) {
  const auto a = AddFolder(document->top(), "A");
  const auto b = AddFolder(document->top(), "B");
  const auto ticker = AddTicker(a, "T", 1, 1);
  // A nonzero other_kind stands for a selection of something outside the folder tree.
  const struct {
    const char* name;
    std::vector<std::shared_ptr<host::FolderImpl>> folders;
    std::vector<std::shared_ptr<host::TickerImpl>> tickers;
    int other_kind;
    bool portfolio_chart;
    bool historical_chart;
  } cases[] = {
      {"nothing selected", {}, {}, 0, true, false},
      {"one folder", {a}, {}, 0, true, true},
      {"one ticker", {}, {ticker}, 0, true, false},
      {"two folders", {a, b}, {}, 0, false, false},
      {"something outside the tree", {}, {}, 2, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    document->selection()->folders = c.folders;
    document->selection()->tickers = c.tickers;
    document->selection()->other_kind = c.other_kind;
    // The host's popup is built once without the plug-in seeing it, to give the baseline item
    // lists.
    const auto host_popup = app->NewFolderPopup();
    const auto host_items = Texts(*host_popup);
    const auto host_chart_items = Texts(*SubMenu(host_popup, "Chart"));

    // A second popup, this one shown to the plug-in, must equal the baseline plus only the
    // expected items.
    const auto popup = OpenPopup();
    std::vector<std::string> items = host_items;
    // Only a single selected folder gets a separator and Historical Chart at the end, and the
    // stored id must be that last item's id.
    if (c.historical_chart) {
      items.push_back("-");
      items.push_back("Historical Chart");
      EXPECT_EQ(plugin->menu_ids()[kMenuHistoricalChart].ToInteger(),
                popup->ItemId(popup->ItemCount() - 1));
    }
    EXPECT_THAT(Texts(*popup), ElementsAreArray(items));

    const auto chart = SubMenu(popup, "Chart");
    std::vector<std::string> chart_items = host_chart_items;
    if (c.portfolio_chart) {
      // Portfolio Historical Chart goes in at index 5 of the Chart submenu when the selection is
      // empty, one folder or one ticker. Two folders, or a selection outside the tree, get
      // nothing.
      chart_items.insert(chart_items.begin() + 5, "Portfolio Historical Chart");
      EXPECT_EQ(plugin->menu_ids()[kMenuPortfolioHistoricalChart].ToInteger(), chart->ItemId(5));
    }
    EXPECT_THAT(Texts(*chart), ElementsAreArray(chart_items));
  }
}

TEST_F(QuoverasTest, EveryQualifyingPopupGetsExactlyOneHistoricalChart) {
  document->selection()->folders = {AddFolder(document->top(), "A")};
  // Three popups in a row: each must get one copy of each item, so items do not pile up from one
  // popup to the next.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto popup = OpenPopup();
    const auto items = Texts(*popup);
    EXPECT_EQ(std::count(items.begin(), items.end(), "Historical Chart"), 1);
    EXPECT_EQ(popup->Find("Historical Chart"), popup->ItemCount() - 1);
    const auto chart_items = Texts(*SubMenu(popup, "Chart"));
    EXPECT_EQ(std::count(chart_items.begin(), chart_items.end(), "Portfolio Historical Chart"), 1);
    // The newest item is the one that charts.
    charts_.clear();
    // Selecting the last item by its id must give one chart, so the id stored for Historical Chart
    // follows the newest popup.
    app->events().Raise("OnMenuItemSelected", {Variant(popup->ItemId(popup->ItemCount() - 1))});
    EXPECT_EQ(charts_.size(), 1u);
  }
}

TEST_F(QuoverasTest, MenusWithoutChartOnlyGetTheHistoricalChartCheck) {
  document->selection()->folders = {AddFolder(document->top(), "A")};
  // Ids from 50000 up keep these menus' inserted items apart from the host's own.
  auto next_id = std::make_shared<int>(50000);
  // A menu without a Chart submenu gets Historical Chart only when its last item is the folder
  // Properties command; any other last item leaves the menu untouched.
  const struct {
    const char* name;
    int last_id;
    bool historical_chart;
  } cases[] = {
      {"ends with Properties", host::kCommandFolderProperties, true},
      {"ends with another item", 33430, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto menu = std::make_shared<host::MenuImpl>(next_id);
    menu->AddItem("Open", 33001);
    menu->AddItem("Last", c.last_id);
    Raise("OnMenuPopup", {Variant(std::shared_ptr<host::Menu>(menu))});
    if (c.historical_chart) {
      EXPECT_THAT(Texts(*menu), ElementsAre("Open", "Last", "-", "Historical Chart"));
    } else {
      EXPECT_THAT(Texts(*menu), ElementsAre("Open", "Last"));
    }
  }
  // The Tools menu opened on the way to one of its items (which asks for a
  // file nobody gives here).
  const auto tools_before = Texts(*MainSubMenu("Tools"));
  // From Excel asks for a file, and with no answer given the host throws NoAnswerError. On the way
  // the Tools menu was opened as a popup; it must come out unchanged, with no portfolio chart id
  // set.
  EXPECT_THROW(app->ChooseMenuItem("Tools/Import History Data/From Excel"),
               platform::NoAnswerError);
  EXPECT_EQ(Texts(*MainSubMenu("Tools")), tools_before);
  EXPECT_TRUE(plugin->menu_ids()[kMenuPortfolioHistoricalChart].IsEmpty());
}

// --- Timers ------------------------------------------------------------------

TEST_F(QuoverasTest, StartUpChainCreatesTheColumnsInSteps) {
  auto& columns = document->context();
  // Before any tick none of the plug-in's columns exist.
  EXPECT_EQ(columns.FindColumn("Price Cur."), nullptr);

  // At 100 ms the first timer adds Price Cur. with expression Price and a memo column Save keyed
  // _Save, but not yet % YTD Ret.
  loop.AdvanceBy(100);
  EXPECT_EQ(plugin->chain_counts().timer, 1);
  EXPECT_EQ(plugin->chain_counts().timer1, 0);
  ASSERT_NE(columns.FindColumn("Price Cur."), nullptr);
  EXPECT_EQ(columns.FindColumn("Price Cur.")->expression, "Price");
  const host::ColumnDefinition* save = columns.FindColumn("Save");
  ASSERT_NE(save, nullptr);
  EXPECT_TRUE(save->memo);
  EXPECT_EQ(save->key, "_Save");
  EXPECT_EQ(columns.FindColumn("% YTD Ret."), nullptr);

  // 100 ms later timer1 adds % YTD Ret.; timer3 waits 500 ms more and ticks 700 ms after the
  // start.
  loop.AdvanceBy(100);
  EXPECT_EQ(plugin->chain_counts().timer1, 1);
  EXPECT_NE(columns.FindColumn("% YTD Ret."), nullptr);
  EXPECT_EQ(plugin->chain_counts().timer3, 0);

  loop.AdvanceBy(499);
  EXPECT_EQ(plugin->chain_counts().timer3, 0);
  loop.AdvanceBy(1);
  EXPECT_EQ(plugin->chain_counts().timer3, 1);

  // Each timer of the chain ticks once and no foreground timer is left, so the chain is over.
  loop.AdvanceBy(5'000);
  EXPECT_EQ(plugin->chain_counts().timer, 1);
  EXPECT_EQ(plugin->chain_counts().timer1, 1);
  EXPECT_EQ(plugin->chain_counts().timer3, 1);
  EXPECT_EQ(loop.ForegroundTimerCount(), 0u);
}

TEST_F(QuoverasTest, RefreshCountdownRunsOnTheAppTimer) {
  // The countdown starts at 200, which is kRefreshCountdownStart.
  EXPECT_EQ(plugin->refresh_countdown(), 200);
  // A hundred ticks bring it to 300, the next tick wraps it to 0, and counting goes on from there.
  for (int i = 0; i < 100; ++i) Raise("OnAppTimer");
  EXPECT_EQ(plugin->refresh_countdown(), 300);
  Raise("OnAppTimer");
  EXPECT_EQ(plugin->refresh_countdown(), 0);
  Raise("OnAppTimer");
  EXPECT_EQ(plugin->refresh_countdown(), 1);
}

TEST_F(QuoverasTest, AnotherDocumentRunsTheStartUpAgainWithoutMenus) {
  FinishStartUp();
  const auto tools_before = Texts(*MainSubMenu("Tools"));
  const auto view_before = Texts(*MainSubMenu("View"));

  // The first document change comes before any tick of the host's timer,
  // the second after several.
  int chains = 1;
  // chains counts the start-up runs, the first one included, so each new document raises it by
  // one.
  for (const char* name : {"Second.json", "Third.json"}) {
    SCOPED_TRACE(name);
    const auto other = NewDocument(name);
    // Opening another document and one OnAppTimer tick make the plug-in set up again: the
    // countdown restarts at start + 1 and the chain runs, adding its columns to the new document.
    app->OpenDocument(other);
    Raise("OnAppTimer");
    ++chains;
    EXPECT_EQ(plugin->refresh_countdown(), kRefreshCountdownStart + 1);  // set up again
    loop.AdvanceBy(100);
    EXPECT_EQ(plugin->chain_counts().timer, chains);
    EXPECT_NE(other->context().FindColumn("Price Cur."), nullptr);
    loop.AdvanceBy(100);
    EXPECT_EQ(plugin->chain_counts().timer1, chains);
    EXPECT_NE(other->context().FindColumn("% YTD Ret."), nullptr);

    // The same document again: nothing more.
    for (int i = 0; i < 3; ++i) {
      loop.AdvanceBy(1'000);
      Raise("OnAppTimer");
    }
    loop.AdvanceBy(1'000);
    EXPECT_EQ(plugin->chain_counts().timer, chains);
  }

  // The reruns insert no menus and register no second handler.
  EXPECT_EQ(Texts(*MainSubMenu("Tools")), tools_before);
  EXPECT_EQ(Texts(*MainSubMenu("View")), view_before);
  for (const std::string& name : HandlerNames()) {
    EXPECT_EQ(app->events().HandlerCount(name), 1u) << name;
  }
}

// --- Host events -------------------------------------------------------------

TEST_F(QuoverasTest, TickerUpdateSetsItsShareOfTheFolder) {
  // Q is worth 25 × 100 = 2500 of Growth's 10000, a quarter, so its _PP becomes 25.
  const auto growth = AddFolder(document->top(), "Growth");
  const auto quarter = AddTicker(growth, "Q", 25, 100);  // 2500
  AddTicker(growth, "R", 75, 100);                       // 7500
  const auto empty = AddFolder(document->top(), "Empty");
  const auto unheld = AddTicker(empty, "U", 10, 0);  // a folder worth 0
  const auto detached = document->NewTicker();

  // _PP is seeded with 12.5 before each case, so the cases that must leave it alone can be told
  // apart: U's folder is worth 0, and the detached ticker has no folder.
  const struct {
    const char* name;
    host::TickerPtr ticker;
    double expected;
  } cases[] = {
      {"a quarter of its folder", quarter, 25},
      {"a folder worth nothing keeps the old share", unheld, 12.5},
      {"no folder keeps the old share", detached, 12.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.ticker->SetProperty("_PP", 12.5);
    Raise("OnTickerUpdated", {Variant(c.ticker)});
    EXPECT_DOUBLE_EQ(c.ticker->GetProperty("_PP").ToDouble(), c.expected);
  }
}

TEST_F(QuoverasTest, BurstOfTickerUpdatesGivesOneTimer3Tick) {
  FinishStartUp();
  const auto ticker = AddTicker(AddFolder(document->top(), "Growth"), "Q", 25, 100);
  // Three updates 50 ms apart, at +0, +50 and +100; each one restarts a 200 ms countdown to
  // timer3.
  for (int i = 0; i < 3; ++i) {
    Raise("OnTickerUpdated", {Variant(host::TickerPtr(ticker))});
    loop.AdvanceBy(50);
  }
  // The last update came at +100; its countdown of 200 ends at +300.
  loop.AdvanceBy(149);
  EXPECT_EQ(plugin->chain_counts().timer3, 1);
  loop.AdvanceBy(1);
  EXPECT_EQ(plugin->chain_counts().timer3, 2);
  // No more ticks follow, so the burst gives a single timer3 tick.
  loop.AdvanceBy(5'000);
  EXPECT_EQ(plugin->chain_counts().timer3, 2);
}

TEST_F(QuoverasTest, HoldingsCallbacksAddCostsAndSubtractSoldLots) {
  using host::TransactionData;
  // The first case expects 605: 100 shares at 10 plus a commission of 5 make 1005, less 400 for 40
  // sold shares at the buying price of 10, not the selling price of 12. Return of Capital adds its
  // price whatever its forex and however the type is cased.
  const struct {
    const char* name;
    std::vector<TransactionData> transactions;
    double cost;
  } cases[] = {
      {"buy, then sell part",
       {Transaction("Buy", kLastYear.serial, 100, 10, 1, 5),
        Transaction("Sell", kLastYear.serial + 1, 40, 12)},
       1005 - 400},
      {"Return of Capital adds its price",
       {Transaction("Buy", kLastYear.serial, 100, 10),
        Transaction("Return of Capital", kLastYear.serial + 1, 0, 50, 2)},
       1000 + 50},
      {"RETURN OF CAPITAL", {Transaction("RETURN OF CAPITAL", kLastYear.serial, 0, 30, 3)}, 30},
      {"return of capital", {Transaction("return of capital", kLastYear.serial, 0, 7, 0.5)}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ticker = std::dynamic_pointer_cast<host::TickerImpl>(document->NewTicker());
    for (const TransactionData& t : c.transactions) ticker->AddTransaction(t);
    // A fresh plug-in starts at zero cost, so the expected value comes from these transactions
    // alone; the ticker calls back into it as it applies them up to the clock's now.
    auto fresh = std::make_shared<Quoveras>(Services());
    EXPECT_EQ(fresh->holdings_cost(), 0);
    ticker->ApplyTransactionsToCurrentHoldingsUntil(clock.Now(), fresh);
    EXPECT_DOUBLE_EQ(fresh->holdings_cost(), c.cost);
  }
}

}  // namespace
}  // namespace quovera::plugin
