// Quoveras: the plug-in object the host creates through the ProgID
// "Quovera.Quoveras". It adds the plug-in's menu items, registers its event
// handlers, runs the start-up timer chain and dispatches menu commands.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/recalculation.h"
#include "analytics/refresh.h"
#include "features/history_import.h"
#include "features/update_cycle.h"
#include "host/api/host_api.h"
#include "kernel/plugin_context.h"
#include "kernel/self_timer.h"
#include "storage/stores.h"

namespace quovera::plugin {

// Indices of the menu id table.
enum MenuIndex : std::size_t {
  kMenuUpdateFunds = 0,
  kMenuLookupFunds = 1,
  kMenuHistoricalChart = 2,
  kMenuPortfolioHistoricalChart = 3,
  kMenuRecalculation = 4,
  kMenuFromExcel = 5,
  kMenuFromDatabase = 6,
  kMenuByYear = 7,
  kMenuByCurrency = 8,
  kMenuByType = 9,
  kMenuByAssetClass = 10,
  kMenuByExchange = 11,
  kMenuIdCount = 13,
};

// The host's own commands the plug-in acts on.
inline constexpr int kHostReloadRates = 33420;
inline constexpr int kHostSave = 32778;
inline constexpr int kHostFolderProperties = 33011;

// The refresh countdown starts here; a periodic refresh runs when it
// passes kRefreshEvery, so the first comes on the 101st tick.
inline constexpr std::int16_t kRefreshCountdownStart = 200;
inline constexpr std::int16_t kRefreshEvery = 300;

class Quoveras : public platform::Dispatch, public std::enable_shared_from_this<Quoveras> {
 public:
  // Use Create: initialisation needs the object's own shared pointer.
  explicit Quoveras(platform::PlatformServices services);
  ~Quoveras() override;

  // Creates the object and runs its initialisation (ConnectToHost with
  // menus). A failed start-up is reported to the user, not thrown.
  static std::shared_ptr<Quoveras> Create(platform::PlatformServices services);

  // The dispatch interface, by name, in this order: OnTickerUpdated,
  // OnMenuPopup, OnAppTimer, OnHistoryUpdated, OnMenuItemSelected,
  // OnCBAddHoldings, OnCBSubtractHoldings. The five event handlers trap
  // their own errors, except platform::NotAvailableError; the two holdings
  // callbacks let theirs reach the host's replay that called them. Throws
  // DispatchError for another name.
  platform::Variant Invoke(std::string_view method,
                           const std::vector<platform::Variant>& args) override;
  static const std::vector<std::string>& DispatchNames();

  void OnTickerUpdated(const host::TickerPtr& ticker);
  void OnMenuPopup(const std::shared_ptr<host::Menu>& menu);
  void OnAppTimer();
  void OnHistoryUpdated(const host::TickerPtr& ticker);
  platform::Variant OnMenuItemSelected(const platform::Variant& id);
  void OnCBAddHoldings(const platform::Variant& lot, const platform::Variant& transaction,
                       const platform::Variant& shares);
  void OnCBSubtractHoldings(const platform::Variant& lot, const platform::Variant& transaction,
                            const platform::Variant& shares);

  // Set-up: first-run files, timers, decimal separator, host script module,
  // managers, menus (when `install_menus`), handler registration. Stops at
  // the first failing step, leaving the start-up chain stopped; returns its
  // description, empty on success.
  std::string ConnectToHost(bool install_menus);

  // State, for the shell and tests.
  const kernel::PluginContext& context() const { return context_; }
  const std::array<platform::Variant, kMenuIdCount>& menu_ids() const { return menu_ids_; }
  bool busy() const { return busy_; }
  std::int16_t refresh_countdown() const { return refresh_countdown_; }
  double holdings_cost() const { return holdings_.cost(); }
  const storage::Stores& stores() const { return stores_; }
  const kernel::SelfTimer* timer3() const { return timer3_.get(); }
  // How often each step of the start-up chain ran (timer, timer1, timer3).
  struct ChainCounts {
    int timer = 0, timer1 = 0, timer3 = 0;
  };
  const ChainCounts& chain_counts() const { return chain_counts_; }

 private:
  void InstallMenus(host::MenuManager& menus);
  void RegisterHandlers(host::EventManager& events);
  bool IsMenuItem(const platform::Variant& id, std::size_t index) const;

  void timer_Timer();
  void timer1_timer();
  void timer3_Timer();
  void RestartTimer3(std::int32_t interval_ms);

  // The folder whose chart the chart commands show.
  host::FolderPtr ChartFolder() const;
  void ShowPortfolioChart();

  kernel::PluginContext context_;
  // What changes while a command runs, handed to the routines that need it.
  storage::Stores stores_;
  analytics::HoldingsCost holdings_;
  host::TickerPtr current_ticker_;
  std::optional<storage::Database> database_;
  bool busy_ = false;
  analytics::RefreshState refresh_state_;
  host::TickerPtr detached_ticker_;
  std::string document_name_;
  std::int16_t refresh_countdown_ = kRefreshCountdownStart;
  std::array<platform::Variant, kMenuIdCount> menu_ids_;
  std::unique_ptr<kernel::SelfTimer> timer_, timer1_, timer3_;
  // The update cycle with its window, its time-out timer and its flags.
  std::unique_ptr<features::UpdateCycle> update_cycle_;
  // The history import with its Tables window and import table name.
  std::unique_ptr<features::HistoryImporter> importer_;
  // The recalculation's working tables, connections and series, between
  // its loader and its end.
  analytics::Recalculation recalculation_;
  ChainCounts chain_counts_;
};

}  // namespace quovera::plugin
