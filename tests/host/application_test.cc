/*
 * Exercises the host application's menus, event manager, named managers and script-module
 * publication, on a manual clock and event loop with a scripted user interface. LogHandler writes
 * each call dispatched to it as a line in a log the fixture shares, so the tests can check the
 * order of calls across handlers and commands; it can also throw or run a callback mid-call. The
 * fixture builds one ApplicationImpl over a data folder that does not exist and collects the
 * errors its event manager reports. The ChooseMenuItem tests check that each menu on the path
 * raises OnMenuPopup before OnMenuItemSelected and the command run.
 */
#include "host/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/date.h"
#include "platform/event_loop.h"
#include "platform/running_objects.h"
#include "platform/scripted_user_interface.h"
#include "support/print.h"

namespace quovera::host {
namespace {

using platform::DispatchError;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A handler that writes every call into a shared log as "Method(args)" and
// can be told to fail or to run something while it is called.
class LogHandler : public platform::Dispatch {
 public:
  // The log is the fixture's vector, which must outlive the handler.
  LogHandler(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}

  // Builds "name.Method(args)", with the arguments joined without separators. Menu arguments are
  // kept in `menus` and written as "menu".
  Variant Invoke(std::string_view method, const std::vector<Variant>& args) override {
    std::string line = name_ + "." + std::string(method) + "(";
    for (const Variant& a : args) {
      if (auto menu = a.As<Menu>()) {
        menus.push_back(menu);
        line += "menu";
      } else {
        line += a.ToText();
      }
    }
    // Logged before on_call and before any throw, so a failing call still shows in the log.
    log_->push_back(line + ")");
    if (on_call) on_call(method, args);
    if (fail) throw DispatchError(name_ + " failed");
    // The value the event manager gets back; Raise passes on the last handler's result.
    return result;
  }

  bool fail = false;
  Variant result;
  std::function<void(std::string_view, const std::vector<Variant>&)> on_call;
  std::vector<std::shared_ptr<Menu>> menus;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The event manager reports handler failures here instead of throwing them to Raise's caller.
    app_->events().on_error = [this](const std::string& message) { errors_.push_back(message); };
  }

  std::shared_ptr<LogHandler> Handler(const std::string& name) {
    return std::make_shared<LogHandler>(name, &log_);
  }
  std::shared_ptr<Menu> MainMenu() const {
    return std::dynamic_pointer_cast<MenuManager>(app_->GetManager("MenuManager"))->MainMenu();
  }
  std::shared_ptr<Menu> Tools() const { return MainMenu()->GetSubMenu(MainMenu()->Find("Tools")); }

  // The clock is declared before the loop and the loop before app_, so each exists when the next
  // is built.
  platform::ManualClock clock_{platform::MakeDate(2024, 6, 3, 9, 0)};
  platform::EventLoop loop_{clock_, false};
  platform::ScriptedUserInterface ui_;
  std::shared_ptr<ApplicationImpl> app_ =
      std::make_shared<ApplicationImpl>(loop_, ui_, ::testing::TempDir() + "no_such_folder");
  std::vector<std::string> log_;
  std::vector<std::string> errors_;
};

TEST_F(ApplicationTest, MainMenuHasTheHostMenus) {
  const auto main = MainMenu();
  ASSERT_EQ(main->ItemCount(), 4);
  const char* names[] = {"File", "Tools", "View", "Help"};
  for (int i = 0; i < 4; ++i) {
    // The four host menus sit in this order, each holding a submenu, and none has a command id of
    // its own.
    EXPECT_EQ(main->Find(names[i]), i);
    EXPECT_NE(main->GetSubMenu(i), nullptr) << names[i];
    EXPECT_EQ(main->ItemId(i), 0) << names[i];
  }
  // Find matches the exact text, letter case included.
  EXPECT_EQ(main->Find("tools"), -1);
  EXPECT_EQ(main->GetSubMenu(-1), nullptr);
  EXPECT_EQ(main->GetSubMenu(4), nullptr);
  // An index past the end gives a null submenu but makes ItemId throw.
  EXPECT_THROW(main->ItemId(4), DispatchError);
  const auto tools = Tools();
  EXPECT_EQ(tools->ItemId(tools->Find("Recalculate")), kCommandRecalculate);
  EXPECT_EQ(tools->GetSubMenu(tools->Find("Recalculate")), nullptr);
}

TEST_F(ApplicationTest, InsertedItemsGetFreshIdentifiers) {
  const auto tools = Tools();
  const int count = tools->ItemCount();
  const int update = tools->InsertItem(0, "Update Funds");
  // Position 99 is past the end, so the item is appended.
  const int end = tools->InsertItem(99, "At The End");
  tools->InsertSeparator(1);
  const int popup_id = app_->NewFolderPopup()->InsertItem(-1, "From The Popup");
  EXPECT_GE(update, kFirstInsertedId);
  EXPECT_GT(end, update);
  // Every menu, popup included, draws its ids from one counter, so ids only grow.
  EXPECT_GT(popup_id, end);  // one counter for every menu

  EXPECT_EQ(tools->ItemCount(), count + 3);
  EXPECT_EQ(tools->Find("Update Funds"), 0);
  EXPECT_EQ(tools->ItemId(0), update);
  EXPECT_EQ(tools->ItemId(1), 0);  // the separator
  EXPECT_EQ(tools->Find("At The End"), count + 2);
  EXPECT_EQ(tools->ItemId(count + 2), end);
  EXPECT_EQ(tools->Find(""), -1);  // separators have no text to find

  // DeleteItem takes an id, not a position. An id no item has is ignored, and 0 matches nothing
  // because separators carry id 0 but are not items.
  tools->DeleteItem(update);
  tools->DeleteItem(12345);  // none has it
  tools->DeleteItem(0);      // separators are not items
  EXPECT_EQ(tools->ItemCount(), count + 2);
  EXPECT_EQ(tools->Find("Update Funds"), -1);
  EXPECT_EQ(tools->Find("Recalculate"), 2);
}

TEST_F(ApplicationTest, InsertedMenusHoldItems) {
  const auto main = MainMenu();
  const int position = main->InsertMenu(2, "Quovera");
  EXPECT_EQ(position, 2);
  EXPECT_EQ(main->Find("Quovera"), 2);
  EXPECT_EQ(main->Find("View"), 3);
  const auto menu = main->GetSubMenu(main->Find("Quovera"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->ItemCount(), 0);
  const int id = menu->InsertItem(0, "Settings");
  EXPECT_EQ(main->GetSubMenu(2)->ItemId(0), id);
  // -1 appends. The main menu now holds five menus, so the new one sits at 5.
  EXPECT_EQ(main->InsertMenu(-1, "Last"), 5);
}

TEST_F(ApplicationTest, FolderPopupEndsWithPropertiesAndHoldsTheChartMenu) {
  const auto popup = app_->NewFolderPopup();
  EXPECT_EQ(popup->ItemId(popup->ItemCount() - 1), kCommandFolderProperties);
  // The popup's last item carries the folder Properties command.
  EXPECT_EQ(kCommandFolderProperties, 33011);
  const auto chart = popup->GetSubMenu(popup->Find("Chart"));
  ASSERT_NE(chart, nullptr);
  EXPECT_GE(chart->ItemCount(), 5);
  // Built anew each time: changes to one popup do not reach the next.
  popup->InsertItem(0, "Extra");
  EXPECT_EQ(app_->NewFolderPopup()->Find("Extra"), -1);
}

TEST_F(ApplicationTest, EventManagerCallsHandlersByNameOnceEach) {
  auto& events = app_->events();
  auto a = Handler("a");
  auto b = Handler("b");
  a->result = 1;
  b->result = 2;
  events.RegisterHandlerMethod(a, "OnTickerUpdated");
  // The second registration of the same handler for the same event is ignored, giving a count of
  // 2.
  events.RegisterHandlerMethod(a, "OnTickerUpdated");
  events.RegisterHandlerMethod(b, "OnTickerUpdated");
  events.RegisterHandlerMethod(b, "OnAppTimer");
  EXPECT_EQ(events.HandlerCount("OnTickerUpdated"), 2u);
  EXPECT_THROW(events.RegisterHandlerMethod(nullptr, "OnAppTimer"), DispatchError);

  // Each handler is called once, in registration order, and Raise returns the last handler's
  // result. An event with no handlers returns an empty Variant.
  EXPECT_EQ(events.Raise("OnTickerUpdated", {Variant("AAPL")}), Variant(2));
  EXPECT_THAT(log_, ElementsAre("a.OnTickerUpdated(AAPL)", "b.OnTickerUpdated(AAPL)"));
  EXPECT_EQ(events.Raise("OnHistoryUpdated", {}), Variant());
}

TEST_F(ApplicationTest, AFailingHandlerDoesNotStopTheOthers) {
  auto& events = app_->events();
  auto a = Handler("a");
  auto b = Handler("b");
  a->fail = true;
  events.RegisterHandlerMethod(a, "OnAppTimer");
  events.RegisterHandlerMethod(b, "OnAppTimer");
  // a's exception goes to on_error; b is still called after it.
  EXPECT_NO_THROW(events.Raise("OnAppTimer", {}));
  EXPECT_THAT(log_, ElementsAre("a.OnAppTimer()", "b.OnAppTimer()"));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], HasSubstr("a failed"));
}

TEST_F(ApplicationTest, ChooseMenuItemOpensTheMenusThenSelectsAndRunsTheCommand) {
  auto handler = Handler("h");
  app_->events().RegisterHandlerMethod(handler, "OnMenuPopup");
  app_->events().RegisterHandlerMethod(handler, "OnMenuItemSelected");
  app_->SetCommand(kCommandRecalculate, [this] { log_.push_back("recalculate"); });

  app_->ChooseMenuItem("Tools/Recalculate");
  EXPECT_THAT(log_,
              ElementsAre("h.OnMenuPopup(menu)", "h.OnMenuItemSelected(33420)", "recalculate"));
  ASSERT_EQ(handler->menus.size(), 1u);
  // The menu passed with OnMenuPopup is the Tools menu itself.
  EXPECT_EQ(handler->menus[0], Tools());
}

TEST_F(ApplicationTest, AnItemAddedWhileItsMenuOpensCanBeChosen) {
  auto handler = Handler("h");
  int id = 0;
  handler->on_call = [&id](std::string_view method, const std::vector<Variant>& args) {
    auto menu = method == "OnMenuPopup" ? args.at(0).As<Menu>() : nullptr;
    // Inserts only into the Tools menu and only once, right after Recalculate.
    if (menu && menu->Find("Recalculate") >= 0 && menu->Find("Update Funds") < 0) {
      id = menu->InsertItem(menu->Find("Recalculate") + 1, "Update Funds");
    }
  };
  app_->events().RegisterHandlerMethod(handler, "OnMenuPopup");
  app_->events().RegisterHandlerMethod(handler, "OnMenuItemSelected");
  // ChooseMenuItem must look up "Update Funds" after raising the popup event, or the item inserted
  // during that event would not be found.
  app_->ChooseMenuItem("Tools/Update Funds");
  ASSERT_GE(id, kFirstInsertedId);
  EXPECT_EQ(log_.back(), "h.OnMenuItemSelected(" + std::to_string(id) + ")");
}

TEST_F(ApplicationTest, ChoosingWhatIsNoItemThrows) {
  const char* paths[] = {
      "Tools/Nothing", "Nothing/Recalculate", "Tools", "Tools/Recalculate/More", "", "Popup/Chart",
      "Popup/Nothing", "/Tools/Recalculate"};
  for (const char* path : paths) {
    EXPECT_THROW(app_->ChooseMenuItem(path), DispatchError) << path;
  }
}

TEST_F(ApplicationTest, ChoosingFromThePopupOpensThePopupFirst) {
  auto handler = Handler("h");
  app_->events().RegisterHandlerMethod(handler, "OnMenuPopup");
  app_->events().RegisterHandlerMethod(handler, "OnMenuItemSelected");
  app_->ChooseMenuItem("Popup/Properties");
  EXPECT_THAT(log_, ElementsAre("h.OnMenuPopup(menu)", "h.OnMenuItemSelected(33011)"));
  ASSERT_EQ(handler->menus.size(), 1u);
  EXPECT_EQ(handler->menus[0]->ItemId(handler->menus[0]->ItemCount() - 1),
            kCommandFolderProperties);

  log_.clear();
  app_->ChooseMenuItem("Popup/Chart/Compare");
  // Each menu along the path raises a popup event, the folder popup and then Chart, before item
  // 33008 is selected.
  EXPECT_THAT(log_, ElementsAre("h.OnMenuPopup(menu)", "h.OnMenuPopup(menu)",
                                "h.OnMenuItemSelected(33008)"));
}

TEST_F(ApplicationTest, ManagersByName) {
  EXPECT_NE(std::dynamic_pointer_cast<EventManager>(app_->GetManager("EventManager")), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<MenuManager>(app_->GetManager("MenuManager")), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<ViewManager>(app_->GetManager("ViewManager")), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<AssetClassManager>(app_->GetManager("AssetClassManager")),
            nullptr);
  // Only the four names above give a manager; any other name, the empty one included, gives null.
  EXPECT_EQ(app_->GetManager("ChartManager"), nullptr);
  EXPECT_EQ(app_->GetManager(""), nullptr);

  // Columns and asset classes belong to the open document.
  auto views = std::dynamic_pointer_cast<ViewManager>(app_->GetManager("ViewManager"));
  // Columns need an open document, so this throws before OpenDocument.
  EXPECT_THROW(views->CreateExpressionColumn("X", "Price"), DispatchError);
  auto document = std::make_shared<DocumentImpl>("D", &clock_, nullptr, nullptr);
  document->asset_classes() = {"Equity", "Bonds"};
  app_->OpenDocument(document);
  EXPECT_EQ(app_->ActiveDocument(), document);
  views->CreateMemoColumn("Comment", "_comment", false);
  // The column created as "Comment" is found under "comment".
  EXPECT_NE(document->context().FindColumn("comment"), nullptr);
  const auto classes =
      std::dynamic_pointer_cast<AssetClassManager>(app_->GetManager("AssetClassManager"))
          ->Assetclasses();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[1]->Name(), "Bonds");
}

TEST_F(ApplicationTest, StartPublishesTheScriptModuleAndRunsTheTimer) {
  auto handler = Handler("h");
  app_->events().RegisterHandlerMethod(handler, "OnAppTimer");
  app_->Start();
  auto module =
      std::dynamic_pointer_cast<ScriptModule>(platform::GetRunningObject(kScriptModuleClass));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->GetApplication(), app_);

  // The first tick comes at 1000 ms and one more follows each further second, so 999 ms gives
  // none, 1 ms more gives one, and 3000 ms more give four in all.
  loop_.AdvanceBy(999);
  EXPECT_TRUE(log_.empty());
  loop_.AdvanceBy(1);
  EXPECT_EQ(log_.size(), 1u);
  loop_.AdvanceBy(3000);
  EXPECT_EQ(log_.size(), 4u);
  // The timer does not keep the loop from settling.
  EXPECT_TRUE(loop_.Settle(10000));

  // Stop withdraws the running module and stops the timer, so 5000 ms more add no ticks.
  app_->Stop();
  EXPECT_EQ(platform::GetRunningObject(kScriptModuleClass), nullptr);
  const std::size_t ticks = log_.size();
  loop_.AdvanceBy(5000);
  EXPECT_EQ(log_.size(), ticks);
}

TEST_F(ApplicationTest, DestroyingTheApplicationWithdrawsItsModule) {
  app_->Start();
  ASSERT_NE(platform::GetRunningObject(kScriptModuleClass), nullptr);
  // Dropping the last reference withdraws the module without a Stop.
  app_.reset();
  EXPECT_EQ(platform::GetRunningObject(kScriptModuleClass), nullptr);
}

TEST_F(ApplicationTest, StopLeavesAnotherApplicationsModule) {
  auto other = std::make_shared<ApplicationImpl>(loop_, ui_, ::testing::TempDir());
  app_->Start();
  other->Start();
  // The module stays registered for the other application, which started last; Stop withdraws only
  // the caller's own module.
  app_->Stop();
  auto module =
      std::dynamic_pointer_cast<ScriptModule>(platform::GetRunningObject(kScriptModuleClass));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->GetApplication(), other);
  other->Stop();
  EXPECT_EQ(platform::GetRunningObject(kScriptModuleClass), nullptr);
}

}  // namespace
}  // namespace quovera::host
