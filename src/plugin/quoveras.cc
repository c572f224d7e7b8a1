/*
 * Receives the host's calls by name and routes them to the plug-in's features. Create builds the
 * object, links the holdings to it and runs ConnectToHost, which starts a chain of self-timers:
 * timer_ creates the first column set and starts timer1_, which loads rates, refreshes ticker
 * figures, adds the second column set and arms timer3_, which refreshes folder figures and is
 * rearmed after ticker updates and rate reloads. Invoke runs the host events inside Trapped, so
 * their failures go to the debug log; the holdings callbacks run without it. busy_ is shared with
 * the commands and holds off the periodic and Save refreshes.
 */
#include "plugin/quoveras.h"

#include <algorithm>
#include <cctype>

#include "analytics/columns.h"
#include "analytics/costs.h"
#include "analytics/period_returns.h"
#include "analytics/refresh.h"
#include "features/create_portfolio.h"
#include "features/recalculation_command.h"
#include "kernel/files.h"
#include "platform/debug_log.h"
#include "platform/number_text.h"
#include "platform/running_objects.h"
#include "platform/scope_guard.h"
#include "platform/text.h"
#include "storage/safe_table_name.h"
#include "ui/form1.h"

namespace quovera::plugin {
namespace {

using platform::DispatchError;
using platform::NotAvailableError;
using platform::Variant;

// A missing position throws "Argument not optional"; inside Trapped that is logged, elsewhere it
// reaches the host.
const Variant& Arg(const std::vector<Variant>& args, std::size_t index) {
  if (index >= args.size()) throw DispatchError("Argument not optional");
  return args[index];
}

// An argument holding no object, or an object of another type (the cast gives null), throws
// "Object required".
template <typename T>
std::shared_ptr<T> ObjectArg(const std::vector<Variant>& args, std::size_t index) {
  auto object = Arg(args, index).As<T>();
  if (!object) throw DispatchError("Object required");
  return object;
}

// Trapped lets NotAvailableError through, so this message reaches the host.
[[noreturn]] void NotAvailable(const std::string& command) {
  throw NotAvailableError("\"" + command + "\" is not available in this version yet.");
}

// Runs a handler with its error trap: failures end it silently toward the
// user (the debug log gets them, under the handler's name), except the one
// that tells the host a command is not there yet.
template <typename F>
void Trapped(std::string_view handler, F&& body) {
  try {
    body();
  } catch (const NotAvailableError&) {
    throw;
  } catch (const platform::NoAnswerError&) {
    throw;  // nobody there to work in a window: the caller says so
  } catch (const std::exception& e) {
    platform::LogSwallowed(handler, e);
  }
}

}  // namespace

// update_cycle_ and importer_ receive context_ before the body assigns its services.
Quoveras::Quoveras(platform::PlatformServices services)
    : refresh_state_{stores_, holdings_, current_ticker_, database_},
      update_cycle_(std::make_unique<features::UpdateCycle>(context_, refresh_state_)),
      importer_(std::make_unique<features::HistoryImporter>(context_, stores_.history)) {
  context_.services = std::move(services);
}

// The timers' callbacks capture `this`; they are destroyed here, before the members go.
Quoveras::~Quoveras() {
  // Termination: every step runs; destroying a timer stops it.
  detached_ticker_.reset();
  context_.script_module.reset();
  timer_.reset();
  timer1_.reset();
  update_cycle_.reset();
  importer_.reset();
  timer3_.reset();
  analytics::CloseRecalculation(recalculation_);
  stores_.rates.Close();
}

std::shared_ptr<Quoveras> Quoveras::Create(platform::PlatformServices services) {
  auto plugin = std::make_shared<Quoveras>(std::move(services));
  // Both this and RegisterHandlers' shared_from_this need the object already owned by a
  // shared_ptr, which is why set-up runs here and not in the constructor.
  plugin->holdings_.set_sink(plugin);
  // Empty on success, else the text of the exception that stopped set-up.
  const std::string failure = plugin->ConnectToHost(true);
  if (!failure.empty() && plugin->context_.services.ui) {
    // The start-up stops at the failing step; without a word the user would
    // find a plug-in without menus and not know why.
    plugin->context_.services.ui->ShowMessage("Quovera could not start: " + failure);
  }
  return plugin;
}

// Seven names Invoke answers; RegisterHandlers registers five of them with the host, not the two
// holdings callbacks.
const std::vector<std::string>& Quoveras::DispatchNames() {
  static const std::vector<std::string> names = {
      "OnTickerUpdated",    "OnMenuPopup",     "OnAppTimer",          "OnHistoryUpdated",
      "OnMenuItemSelected", "OnCBAddHoldings", "OnCBSubtractHoldings"};
  return names;
}

// Every name returns Empty except OnMenuItemSelected, which returns its handler's result.
Variant Quoveras::Invoke(std::string_view method, const std::vector<Variant>& args) {
  if (method == "OnTickerUpdated") {
    Trapped("OnTickerUpdated", [&] { OnTickerUpdated(ObjectArg<host::Ticker>(args, 0)); });
  } else if (method == "OnMenuPopup") {
    Trapped("OnMenuPopup", [&] { OnMenuPopup(ObjectArg<host::Menu>(args, 0)); });
  } else if (method == "OnAppTimer") {
    Trapped("OnAppTimer", [&] { OnAppTimer(); });
  } else if (method == "OnHistoryUpdated") {
    Trapped("OnHistoryUpdated", [&] { OnHistoryUpdated(ObjectArg<host::Ticker>(args, 0)); });
  } else if (method == "OnMenuItemSelected") {
    Variant result;
    // result stays Empty when the handler throws and Trapped logs the failure.
    Trapped("OnMenuItemSelected", [&] { result = OnMenuItemSelected(Arg(args, 0)); });
    return result;
  } else if (method == "OnCBAddHoldings") {
    // Outside Trapped: a failure here reaches the caller.
    OnCBAddHoldings(Arg(args, 0), Arg(args, 1), Arg(args, 2));
  } else if (method == "OnCBSubtractHoldings") {
    OnCBSubtractHoldings(Arg(args, 0), Arg(args, 1), Arg(args, 2));
  } else {
    throw DispatchError("Object doesn't support this property or method: " + std::string(method));
  }
  return Variant();
}

// --- Set-up ----------------------------------------------------------------

std::string Quoveras::ConnectToHost(bool install_menus) {
  // Called with true from Create and with false from OnAppTimer when the active document changes,
  // so the menus are installed once; each call replaces timer_ and timer3_, restarting the chain.
  try {
    EnsureDataFiles(context_);

    timer_ = std::make_unique<kernel::SelfTimer>(context_.loop());
    timer_->on_timer = [this](double) { timer_Timer(); };
    timer3_ = std::make_unique<kernel::SelfTimer>(context_.loop());
    timer3_->on_timer = [this](double) { timer3_Timer(); };
    timer_->SetInterval(100);
    timer_->SetEnabled(true);

    // "1.30" or "1,30": the separator is the first of the last three.
    const std::string sample = platform::FormatFixed(1.3, 2, platform::UserDecimalSeparator());
    // "1,30" has size 4, so index 1 gives ','.
    context_.decimal_separator = sample[sample.size() - 3];

    // OnAppTimer counts up from here and saves the day once the count passes kRefreshEvery.
    refresh_countdown_ = kRefreshCountdownStart;

    context_.script_module = std::dynamic_pointer_cast<host::ScriptModule>(
        platform::GetRunningObject(host::kScriptModuleClass));
    // Caught below; its text becomes the failure Create shows.
    if (!context_.script_module) throw DispatchError("ActiveX component can't create object");

    // The managers are held only while they are used: the event manager
    // holds this object, so keeping it here would keep both alive forever.
    auto app = context_.Application();
    // The document set up for; OnAppTimer sets up again for another one,
    // even when it is opened before the host's timer first ticks.
    if (auto document = app->ActiveDocument()) document_name_ = document->Name();
    auto events = std::dynamic_pointer_cast<host::EventManager>(app->GetManager("EventManager"));
    auto menus = std::dynamic_pointer_cast<host::MenuManager>(app->GetManager("MenuManager"));
    if (install_menus && menus) InstallMenus(*menus);
    if (events) RegisterHandlers(*events);
    return {};
  } catch (const std::exception& e) {
    // A failed set-up leaves no start-up chain behind: without the host its
    // first step could only fail again every 100 ms, for good.
    timer_.reset();
    return e.what();
  }
}

// Appends to Tools a separator, Update Funds, Lookup Funds, a separator, Portfolio Re-Calculation
// and an Import History Data submenu, and puts a Create Portfolio submenu at the top of View. Each
// id InsertItem returns is stored in menu_ids_ for IsMenuItem. Returns quietly without a main menu
// or Tools; throws when a submenu just added cannot be found.
void Quoveras::InstallMenus(host::MenuManager& manager) {
  auto main = manager.MainMenu();
  if (!main) return;
  auto tools = main->GetSubMenu(main->Find("Tools"));
  if (!tools) return;
  // The position is the current item count, so every insertion appends.
  auto at_end = [](host::Menu& menu) { return menu.ItemCount(); };

  tools->InsertSeparator(at_end(*tools));
  menu_ids_[kMenuUpdateFunds] = tools->InsertItem(at_end(*tools), "Update Funds");
  menu_ids_[kMenuLookupFunds] = tools->InsertItem(at_end(*tools), "Lookup Funds");
  tools->InsertSeparator(at_end(*tools));
  menu_ids_[kMenuRecalculation] = tools->InsertItem(at_end(*tools), "Portfolio Re-Calculation");
  tools->InsertMenu(at_end(*tools), "Import History Data");
  const auto import_position = static_cast<std::int16_t>(tools->Find("Import History Data"));
  auto import = tools->GetSubMenu(import_position);
  if (!import) throw DispatchError("Object variable or With block variable not set");
  menu_ids_[kMenuFromExcel] = import->InsertItem(at_end(*import), "From Excel");
  menu_ids_[kMenuFromDatabase] = import->InsertItem(at_end(*import), "From Database");

  auto view = main->GetSubMenu(main->Find("View"));
  if (!view) throw DispatchError("Object variable or With block variable not set");
  view->InsertSeparator(0);
  // Also inserted at 0, so Create Portfolio ends above the separator just added.
  view->InsertMenu(0, "Create Portfolio");
  auto create = view->GetSubMenu(view->Find("Create Portfolio"));
  if (!create) throw DispatchError("Object variable or With block variable not set");
  // The order on screen differs from the order of the id table.
  menu_ids_[kMenuByYear] = create->InsertItem(at_end(*create), "By Year");
  menu_ids_[kMenuByCurrency] = create->InsertItem(at_end(*create), "By Currency");
  menu_ids_[kMenuByExchange] = create->InsertItem(at_end(*create), "By Exchange");
  menu_ids_[kMenuByType] = create->InsertItem(at_end(*create), "By Type");
  menu_ids_[kMenuByAssetClass] = create->InsertItem(at_end(*create), "By Asset Class");
}

void Quoveras::RegisterHandlers(host::EventManager& events) {
  auto self = shared_from_this();
  for (const char* name :
       {"OnMenuItemSelected", "OnAppTimer", "OnMenuPopup", "OnHistoryUpdated", "OnTickerUpdated"}) {
    events.RegisterHandlerMethod(self, name);
  }
}

// --- Timers ----------------------------------------------------------------

void Quoveras::timer_Timer() {
  ++chain_counts_.timer;
  try {
    if (auto views = context_.Manager<host::ViewManager>("ViewManager")) {
      analytics::CreateFirstColumnSet(*views);
    }
    timer1_ = std::make_unique<kernel::SelfTimer>(context_.loop());
    timer1_->on_timer = [this](double) { timer1_timer(); };
    timer1_->SetInterval(100);
    timer1_->SetEnabled(true);
    timer_->SetEnabled(false);
    timer_.reset();  // this tick's timer; nothing of it is used afterwards
  } catch (const std::exception& e) {
    platform::LogSwallowed("Quoveras::timer_Timer", e);
  }
}

// Destroys its own timer first, so this step runs once even when a later line throws.
void Quoveras::timer1_timer() {
  ++chain_counts_.timer1;
  try {
    timer1_->SetEnabled(false);
    timer1_.reset();
    stores_.rates.Load(GetDataFolder(context_));
    analytics::RefreshPortfolios(context_, refresh_state_, analytics::RefreshMode::kTickerFigures,
                                 "");
    if (auto views = context_.Manager<host::ViewManager>("ViewManager")) {
      analytics::CreateSecondColumnSet(*views);
    }
    // Folder figures follow 500 ms later through timer3_.
    RestartTimer3(500);
  } catch (const std::exception& e) {
    platform::LogSwallowed("Quoveras::timer1_timer", e);
  }
}

// Disables itself before refreshing; only RestartTimer3 arms it again.
void Quoveras::timer3_Timer() {
  ++chain_counts_.timer3;
  try {
    timer3_->SetEnabled(false);
    analytics::RefreshPortfolios(context_, refresh_state_, analytics::RefreshMode::kFolderFigures,
                                 "");
  } catch (const std::exception& e) {
    platform::LogSwallowed("Quoveras::timer3_Timer", e);
  }
}

void Quoveras::RestartTimer3(std::int32_t interval_ms) {
  // Null when set-up failed before creating it.
  if (!timer3_) return;
  timer3_->SetInterval(interval_ms);
  timer3_->SetEnabled(true);
}

// --- Host events -----------------------------------------------------------

void Quoveras::OnTickerUpdated(const host::TickerPtr& ticker) {
  analytics::UpdateCostColumns(context_, stores_.rates, holdings_, ticker, "");
  RestartTimer3(200);
  analytics::SetSharePercent(stores_.rates, ticker);
}

// Adds "Portfolio Historical Chart" at position 5 of the Chart submenu when absent and one folder
// or one ticker is selected or the selection kind is 0. Find gives -1 for a missing item, which
// stays negative through the int16 cast.
void Quoveras::OnMenuPopup(const std::shared_ptr<host::Menu>& menu) {
  auto selection = context_.ActiveDocument()->CurrentSelection();
  const int kind = selection->Kind();
  const std::size_t folders = selection->SelectedFolders().size();
  const std::size_t tickers = selection->SelectedTickers().size();

  const auto chart_position = static_cast<std::int16_t>(menu->Find("Chart"));
  if (chart_position >= 0) {
    if (auto chart = menu->GetSubMenu(chart_position)) {
      if (chart->Find("Portfolio Historical Chart") == -1) {
        if (folders == 1 || tickers == 1 || kind == 0) {
          menu_ids_[kMenuPortfolioHistoricalChart] =
              chart->InsertItem(5, "Portfolio Historical Chart");
        }
      } else if (kind != 1) {
        chart->DeleteItem(0);
      }
    }
  }
  // Only when the popup's last item is the host's folder properties command.
  if (kind == 1 && folders == 1 && menu->ItemId(menu->ItemCount() - 1) == kHostFolderProperties) {
    menu->InsertSeparator(menu->ItemCount());
    menu_ids_[kMenuHistoricalChart] = menu->InsertItem(menu->ItemCount(), "Historical Chart");
  }
}

// Records the first document's name; on a change of document it sets up again without menus.
void Quoveras::OnAppTimer() {
  const std::string name = context_.ActiveDocument()->Name();
  if (document_name_.empty()) {
    document_name_ = name;
  } else if (name != document_name_) {
    document_name_ = name;
    ConnectToHost(false);
  }
  // While busy_ is set the increment is skipped, so the count pauses.
  if (!busy_ && ++refresh_countdown_ > kRefreshEvery) {
    refresh_countdown_ = 0;
    analytics::RefreshPortfolios(context_, refresh_state_, analytics::RefreshMode::kSaveDay, "");
  }
}

void Quoveras::OnHistoryUpdated(const host::TickerPtr& ticker) {
  analytics::OnHistoryUpdated(context_, ticker, busy_, current_ticker_);
}

// An Empty slot means that item was never inserted, so nothing matches it. Ids compare as numbers:
// Integer 42 matches Double 42.0.
bool Quoveras::IsMenuItem(const Variant& id, std::size_t index) const {
  const Variant& mine = menu_ids_[index];
  return !mine.IsEmpty() && id.IsNumeric() && id.ToDouble() == mine.ToDouble();
}

Variant Quoveras::OnMenuItemSelected(const Variant& id) {
  // The host's own reload command: rates are reloaded and folder figures follow 4 s later.
  if (id.IsNumeric() && id.ToDouble() == kHostReloadRates) {
    stores_.rates.Close();
    stores_.rates.Load(GetDataFolder(context_));
    analytics::RefreshPortfolios(context_, refresh_state_, analytics::RefreshMode::kTickerFigures,
                                 "");
    RestartTimer3(4000);
    return Variant();
  }
  static const std::pair<std::size_t, const char*> kCreateKinds[] = {
      {kMenuByYear, "By Year"},
      {kMenuByCurrency, "By Currency"},
      {kMenuByType, "By Type"},
      {kMenuByAssetClass, "By Asset Class"},
      {kMenuByExchange, "By Exchange"}};
  for (const auto& [index, kind] : kCreateKinds) {
    if (IsMenuItem(id, index)) {
      features::CreatePortfolioCommand(context_, refresh_state_, busy_, kind);
      return Variant();
    }
  }
  if (IsMenuItem(id, kMenuFromDatabase) || IsMenuItem(id, kMenuFromExcel)) {
    importer_->ImportHistory(IsMenuItem(id, kMenuFromExcel) ? features::ImportSource::kExcel
                                                            : features::ImportSource::kDatabase);
    return Variant();
  }
  if (IsMenuItem(id, kMenuRecalculation)) {
    features::RunRecalculationCommand(context_, recalculation_, busy_);
    return Variant();
  }
  if (IsMenuItem(id, kMenuHistoricalChart) || IsMenuItem(id, kMenuPortfolioHistoricalChart)) {
    ShowPortfolioChart();
    return Variant();
  }
  if (IsMenuItem(id, kMenuUpdateFunds)) {
    platform::FlagScope busy(busy_, true);
    // Without a browser factory this throws NotAvailableError, which Trapped passes to the host.
    if (!context_.services.new_browser) NotAvailable("Update Funds");
    update_cycle_->RunUpdateCycle();
    // True is returned only by the Update Funds and Lookup Funds branches; every other branch
    // returns Empty.
    return true;
  }
  // Resetting the count delays the next periodic save. While busy_ is set, Save falls through to
  // the checks below.
  if (id.IsNumeric() && id.ToDouble() == kHostSave && !busy_) {
    refresh_countdown_ = 0;
    analytics::RefreshPortfolios(context_, refresh_state_, analytics::RefreshMode::kSaveDay, "");
    return Variant();
  }
  if (IsMenuItem(id, kMenuLookupFunds)) {
    platform::FlagScope busy(busy_, true);
    ui::Form1 form(context_);
    // Form_Load runs before the window is shown; ShowWindow returns once it is closed, then
    // Form_Unload runs.
    form.Form_Load();
    context_.ui().ShowWindow(form, context_.loop());
    form.Form_Unload();
    return true;
  }
  return Variant();
}

// Only the transaction argument is used.
void Quoveras::OnCBAddHoldings(const Variant&, const Variant& transaction, const Variant&) {
  holdings_.Add(transaction);
}

void Quoveras::OnCBSubtractHoldings(const Variant& lot, const Variant&, const Variant& shares) {
  holdings_.Subtract(lot, shares);
}

// --- Portfolio chart -------------------------------------------------------

host::FolderPtr Quoveras::ChartFolder() const {
  auto document = context_.ActiveDocument();
  auto selection = document->CurrentSelection();
  const auto folders = selection->SelectedFolders();
  if (folders.size() == 1) return folders.front();
  const auto tickers = selection->SelectedTickers();
  if (tickers.size() == 1) return tickers.front()->ParentFolder();
  return document->TopFolder();
}

void Quoveras::ShowPortfolioChart() {
  auto folder = ChartFolder();
  if (!folder) return;
  std::string name = folder->Name();
  if (name.empty()) return;
  // "R&D Fund" becomes "RD Fund" before SafeTableName; underscores in its result become spaces.
  name.erase(std::remove(name.begin(), name.end(), '&'), name.end());
  std::string symbol = storage::SafeTableName(name);
  std::replace(symbol.begin(), symbol.end(), '_', ' ');

  // Held in a member, so the ticker outlives this call; the next chart replaces it and the
  // destructor releases it.
  detached_ticker_ = context_.ActiveDocument()->NewTicker();
  detached_ticker_->SetProperty("Symbol", symbol);
  context_.Application()->ShowChart(detached_ticker_, 0);
}

}  // namespace quovera::plugin
