// The stand-in host application: one active document, the managers a
// plug-in asks for by name, the menus, and the events it raises.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/api/host_api.h"
#include "host/menus.h"
#include "host/model.h"
#include "platform/event_loop.h"
#include "platform/user_interface.h"

namespace quovera::host {

class EventManagerImpl : public EventManager {
 public:
  // Registering the same handler and method again changes nothing.
  void RegisterHandlerMethod(const std::shared_ptr<platform::Dispatch>& handler,
                             std::string_view method) override;

  // Calls every handler registered for `method`, in registration order. A
  // handler's failure goes to `on_error` and no further, except
  // platform::NotAvailableError, which reaches the caller so that the user
  // learns the command is not there yet. The result is the last non-empty
  // one.
  Variant Raise(std::string_view method, const std::vector<Variant>& args);

  std::size_t HandlerCount(std::string_view method) const;
  std::function<void(const std::string&)> on_error;

 private:
  std::vector<std::pair<std::shared_ptr<platform::Dispatch>, std::string>> handlers_;
};

class ApplicationImpl : public Application, public std::enable_shared_from_this<ApplicationImpl> {
 public:
  // `loop`, `ui` must outlive the application. `data_folder` holds
  // history_data.db and forex.txt.
  ApplicationImpl(platform::EventLoop& loop, platform::UserInterface& ui, std::string data_folder);
  ~ApplicationImpl() override;

  std::shared_ptr<Document> ActiveDocument() const override { return document_; }
  std::shared_ptr<platform::Object> GetManager(std::string_view name) const override;
  void ShowChart(const TickerPtr& ticker, int flag) override;

  // Makes `document` the active one.
  void OpenDocument(std::shared_ptr<DocumentImpl> document);
  std::shared_ptr<DocumentImpl> document() const { return document_; }

  // Publishes the script module under its class name, so that plug-ins of
  // this process find it, and starts the application timer that raises
  // "OnAppTimer" every `interval_ms`.
  void Start(std::int64_t interval_ms = 1000);
  void Stop();

  EventManagerImpl& events() { return *events_; }
  std::shared_ptr<MenuImpl> main_menu() const { return main_menu_; }
  std::shared_ptr<MenuImpl> NewFolderPopup() const { return BuildFolderPopup(next_menu_id_); }
  platform::EventLoop& loop() { return loop_; }
  platform::UserInterface& ui() { return ui_; }
  HistoryStore& history() { return *history_; }
  const ExchangeRates& rates() const { return *rates_; }
  // Reads forex.txt again (the host's Recalculate command does).
  void ReloadRates();
  const std::string& data_folder() const { return data_folder_; }

  // Chooses the menu item at `path` ("Tools/Update Funds"; "Popup/..." for
  // the folder popup), raising "OnMenuPopup" for every menu opened on the
  // way and then "OnMenuItemSelected" with the item's identifier, and runs
  // the host's own command of that identifier afterwards. Throws
  // platform::DispatchError for a path that names no item.
  void ChooseMenuItem(const std::string& path);

  // The host's own commands by identifier.
  void SetCommand(int id, std::function<void()> command) { commands_[id] = std::move(command); }

  // Which days a chart shows, and a PNG image to draw besides the SVG.
  struct ChartOptions {
    double from = -1e9;    // first day number shown
    double to = 1e9;       // last day number shown
    std::string png_path;  // empty: no PNG
  };
  // Writes the historical chart of a symbol or portfolio name as SVG into
  // the data folder's "charts" folder and returns the file's path. The
  // title names the ticker (symbol and name) or the portfolio, the value
  // axis its currency. Throws platform::DispatchError when a file cannot be
  // written.
  std::string WriteChart(const std::string& symbol_or_name, const ChartOptions& options);
  std::string WriteChart(const std::string& symbol_or_name) {
    return WriteChart(symbol_or_name, ChartOptions{});
  }
  // Called with the path of every chart ShowChart writes.
  std::function<void(const std::string&)> on_chart;

 private:
  platform::EventLoop& loop_;
  platform::UserInterface& ui_;
  std::string data_folder_;
  std::unique_ptr<HistoryStore> history_;
  std::unique_ptr<ExchangeRates> rates_;
  std::shared_ptr<DocumentImpl> document_;
  std::shared_ptr<int> next_menu_id_;
  std::shared_ptr<MenuImpl> main_menu_;
  std::shared_ptr<EventManagerImpl> events_;
  std::map<std::string, std::shared_ptr<platform::Object>, std::less<>> managers_;
  std::map<int, std::function<void()>> commands_;
  platform::TimerId app_timer_ = 0;
};

}  // namespace quovera::host
