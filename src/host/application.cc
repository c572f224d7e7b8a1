/*
 * Implements the host's application object, which owns the data folder's history store and
 * exchange rates, the active document, the main menu and an event manager, and hands plug-ins
 * named managers that reach back into it for the current document. Plug-ins register dispatch
 * handlers on the event manager; menu choices and the background timer started by Start raise
 * events through it. Start publishes a script module as a running object, and Stop withdraws it
 * only when this application published it; the destructor calls Stop, so the timer callback and
 * the module never outlive the object. WriteChart gathers a ticker's or folder's history into a
 * chart spec and writes an SVG file, plus a PNG on request.
 */
#include "host/application.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "host/chart.h"
#include "platform/data_files.h"
#include "platform/module.h"
#include "platform/running_objects.h"
#include "platform/user_interface.h"

namespace quovera::host {
namespace {

using platform::DispatchError;

// Hands plug-ins the same main menu object the application keeps, so items they add there are the
// ones ChooseMenuItem walks.
class MenuManagerImpl : public MenuManager {
 public:
  explicit MenuManagerImpl(std::shared_ptr<MenuImpl> main) : main_(std::move(main)) {}
  std::shared_ptr<Menu> MainMenu() const override { return main_; }

 private:
  std::shared_ptr<MenuImpl> main_;
};

// Keeps a raw pointer to the application, which owns this manager through its managers_ map, and
// looks up the active document on each call, so columns go to whichever document is open at that
// moment.
class ViewManagerImpl : public ViewManager {
 public:
  explicit ViewManagerImpl(const ApplicationImpl* app) : app_(app) {}

  // Parsing comes before anything is stored, so a bad expression leaves the document's columns
  // unchanged and reaches the plug-in as a DispatchError naming the column.
  void CreateExpressionColumn(std::string_view name, std::string_view expression) override {
    ColumnDefinition column;
    column.name = std::string(name);
    column.expression = std::string(expression);
    try {
      column.parsed = Expression::Parse(expression);
    } catch (const std::invalid_argument& e) {
      throw DispatchError("Invalid expression for column \"" + column.name + "\": " + e.what());
    }
    Define(std::move(column));
  }

  // A memo column carries no expression; it is only marked memo and keeps the key and flag as
  // given.
  void CreateMemoColumn(std::string_view name, std::string_view key, bool flag) override {
    ColumnDefinition column;
    column.name = std::string(name);
    column.memo = true;
    column.key = std::string(key);
    column.flag = flag;
    Define(std::move(column));
  }

 private:
  // A column whose name SameName matches is replaced in place, keeping its position in the list;
  // otherwise the new one is appended at the end. With no open document nothing is stored and a
  // DispatchError is thrown.
  void Define(ColumnDefinition column) {
    auto document = app_->document();
    if (!document) throw DispatchError("No document is open");
    auto& columns = document->context().columns;
    for (ColumnDefinition& existing : columns) {
      if (SameName(existing.name, column.name)) {
        existing = std::move(column);
        return;
      }
    }
    columns.push_back(std::move(column));
    document->context().dirty = true;
  }

  const ApplicationImpl* app_;
};

class AssetClassImpl : public AssetClass {
 public:
  explicit AssetClassImpl(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }

 private:
  std::string name_;
};

class AssetClassManagerImpl : public AssetClassManager {
 public:
  explicit AssetClassManagerImpl(const ApplicationImpl* app) : app_(app) {}
  // Builds new AssetClassImpl objects from the document's names on each call, so the result is a
  // snapshot; with no document open the list is empty rather than an error.
  std::vector<std::shared_ptr<AssetClass>> Assetclasses() const override {
    std::vector<std::shared_ptr<AssetClass>> classes;
    if (auto document = app_->document()) {
      for (const std::string& name : document->asset_classes()) {
        classes.push_back(std::make_shared<AssetClassImpl>(name));
      }
    }
    return classes;
  }

 private:
  const ApplicationImpl* app_;
};

// Holds the application weakly, so publishing the module as a running object does not keep the
// application alive; GetApplication yields nullptr once the last shared owner is gone.
class ScriptModuleImpl : public ScriptModule {
 public:
  ScriptModuleImpl(std::weak_ptr<ApplicationImpl> app, const ApplicationImpl* owner)
      : app_(std::move(app)), owner_(owner) {}
  std::shared_ptr<Application> GetApplication() const override { return app_.lock(); }
  // The application that published the module; still known while it is
  // being destroyed, when GetApplication already answers nullptr.
  const ApplicationImpl* owner() const { return owner_; }

 private:
  std::weak_ptr<ApplicationImpl> app_;
  const ApplicationImpl* owner_;
};

// Splits on every '/' and keeps empty parts: "Tools/Update Funds" gives two parts, "a//b" three
// with an empty middle one, and an empty path one empty part, so the result is never empty.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

}  // namespace

void EventManagerImpl::RegisterHandlerMethod(const std::shared_ptr<platform::Dispatch>& handler,
                                             std::string_view method) {
  // Duplicates are detected by the same target object and an exactly equal method name; one object
  // may still be registered for several methods.
  if (!handler) throw DispatchError("Object required");
  for (const auto& [h, m] : handlers_) {
    if (h == handler && m == method) return;
  }
  handlers_.emplace_back(handler, std::string(method));
}

Variant EventManagerImpl::Raise(std::string_view method, const std::vector<Variant>& args) {
  Variant result;
  // A handler may register more handlers while it runs; walk a copy.
  const auto handlers = handlers_;
  for (const auto& [handler, name] : handlers) {
    if (name != method) continue;
    try {
      Variant r = handler->Invoke(name, args);
      // Only a non-empty answer replaces the earlier one: handlers answering 3, empty, 7 give 7,
      // and 3 then empty gives 3.
      if (!r.IsEmpty()) result = std::move(r);
    } catch (const platform::NotAvailableError&) {
      throw;  // the user asked for something the plug-in cannot do yet
    } catch (const platform::NoAnswerError&) {
      throw;  // a window or question nobody could answer
    } catch (const std::exception& e) {
      // Any other failure goes to on_error when it is set and is otherwise dropped; the remaining
      // handlers still run.
      if (on_error) on_error(std::string(method) + ": " + e.what());
    }
  }
  return result;
}

std::size_t EventManagerImpl::HandlerCount(std::string_view method) const {
  std::size_t n = 0;
  // Counts exact name matches; since duplicates are refused, this is the number of calls Raise
  // would make for that method.
  for (const auto& entry : handlers_) n += entry.second == method;
  return n;
}

// The initialisers rely on declaration order: history_ reads data_folder_ after it has been moved
// in, and main_menu_ is built from next_menu_id_; both are declared earlier in the class. Folder
// popups built later share the same counter.
ApplicationImpl::ApplicationImpl(platform::EventLoop& loop, platform::UserInterface& ui,
                                 std::string data_folder)
    : loop_(loop),
      ui_(ui),
      data_folder_(std::move(data_folder)),
      history_(std::make_unique<HistoryStore>(data_folder_ + "/" +
                                              std::string(platform::kHistoryDatabaseFileName))),
      rates_(std::make_unique<ExchangeRates>()),
      next_menu_id_(std::make_shared<int>(kFirstInsertedId)),
      main_menu_(BuildMainMenu(next_menu_id_)),
      events_(std::make_shared<EventManagerImpl>()) {
  ReloadRates();
  // GetManager finds these by exact name; the view and asset class managers keep this raw pointer,
  // which is valid only while the application lives.
  managers_["EventManager"] = events_;
  managers_["MenuManager"] = std::make_shared<MenuManagerImpl>(main_menu_);
  managers_["ViewManager"] = std::make_shared<ViewManagerImpl>(this);
  managers_["AssetClassManager"] = std::make_shared<AssetClassManagerImpl>(this);
}

ApplicationImpl::~ApplicationImpl() { Stop(); }

// Assigns into the existing ExchangeRates object instead of replacing the pointer, so references
// taken from rates() stay valid.
void ApplicationImpl::ReloadRates() {
  *rates_ = ExchangeRates::Load(data_folder_ + "/" + std::string(platform::kForexFileName));
}

std::shared_ptr<platform::Object> ApplicationImpl::GetManager(std::string_view name) const {
  auto it = managers_.find(name);
  // An unknown name gives nullptr rather than an exception; the transparent comparator lets a
  // string_view be looked up without building a string.
  return it == managers_.end() ? nullptr : it->second;
}

void ApplicationImpl::OpenDocument(std::shared_ptr<DocumentImpl> document) {
  // A null document leaves none open: the view manager then refuses columns, while the asset class
  // manager and WriteChart go on without one.
  document_ = std::move(document);
}

void ApplicationImpl::Start(std::int64_t interval_ms) {
  // weak_from_this is empty unless the application is owned by a shared_ptr, in which case the
  // module's GetApplication answers nullptr from the start.
  platform::RegisterRunningObject(kScriptModuleClass,
                                  std::make_shared<ScriptModuleImpl>(weak_from_this(), this));
  // A second Start registers the module again but keeps the running timer, since app_timer_ is
  // already nonzero.
  if (app_timer_ == 0) {
    // The callback captures this, so the timer has to be killed before the object dies, which Stop
    // does.
    app_timer_ = loop_.SetTimer(
        interval_ms, [this](platform::TimerId, std::int64_t) { events_->Raise("OnAppTimer", {}); },
        platform::EventLoop::TimerKind::kBackground);
  }
}

void ApplicationImpl::Stop() {
  // Repeated calls do nothing more, because app_timer_ is reset to 0.
  if (app_timer_ != 0) loop_.KillTimer(app_timer_);
  app_timer_ = 0;
  // Compared by owner: from the destructor, GetApplication() is already
  // nullptr, and the module must not outlive its application.
  auto module =
      std::dynamic_pointer_cast<ScriptModuleImpl>(platform::GetRunningObject(kScriptModuleClass));
  if (module && module->owner() == this) {
    platform::RegisterRunningObject(kScriptModuleClass, nullptr);
  }
}

void ApplicationImpl::ChooseMenuItem(const std::string& path) {
  const std::vector<std::string> parts = SplitPath(path);
  // A path needs a menu and an item: "Tools" alone, like an empty path, has fewer than two parts
  // and is refused.
  if (parts.size() < 2) throw DispatchError("No menu item \"" + path + "\"");
  std::shared_ptr<MenuImpl> menu;
  std::size_t first = 0;
  if (parts[0] == "Popup") {
    // A new folder popup is built for every popup path rather than reused.
    menu = NewFolderPopup();
    first = 1;
  } else {
    menu = main_menu_;
  }
  // The main menu bar itself is no popup; every menu below it opens as one.
  if (first == 1) events_->Raise("OnMenuPopup", {Variant(std::shared_ptr<Menu>(menu))});
  // Example: "Tools/Update Funds" finds "Tools" in the main menu, raises OnMenuPopup with its
  // submenu, then finds "Update Funds" there and raises OnMenuItemSelected with its id.
  for (std::size_t i = first; i < parts.size(); ++i) {
    const int position = menu->Find(parts[i]);
    if (position < 0) throw DispatchError("No menu item \"" + path + "\"");
    const MenuImpl::Item& item = menu->items()[static_cast<std::size_t>(position)];
    if (i + 1 == parts.size()) {
      if (item.submenu) throw DispatchError("\"" + path + "\" is a menu, not an item");
      const int id = item.id;
      events_->Raise("OnMenuItemSelected", {Variant(id)});
      // Handlers see the selection first; then the host's own command of that id runs, if
      // SetCommand set one. An id with neither has no further effect.
      if (auto it = commands_.find(id); it != commands_.end()) it->second();
      return;
    }
    if (!item.submenu) throw DispatchError("No menu item \"" + path + "\"");
    menu = item.submenu;
    events_->Raise("OnMenuPopup", {Variant(std::shared_ptr<Menu>(menu))});
  }
}

std::string ApplicationImpl::WriteChart(const std::string& symbol_or_name,
                                        const ChartOptions& options) {
  const std::string table = HistoryTableName(symbol_or_name);
  ChartSpec spec;
  spec.title = symbol_or_name;
  if (document_) {
    // A known ticker adds an em dash and its Name property to the title when that name is
    // non-empty and differs from the symbol, and sets the axis currency.
    if (const auto ticker = document_->FindTicker(symbol_or_name)) {
      const std::string name = ticker->GetProperty("Name").ToText();
      if (!name.empty() && name != symbol_or_name) spec.title += " \u2014 " + name;
      spec.currency = ticker->EffectiveCurrency();
    } else {
      // The first folder of that name, depth first, as its history is kept
      // under the name alone.
      std::function<bool(const FolderImpl&)> find = [&](const FolderImpl& folder) {
        for (const auto& sub : folder.folders()) {
          if (SameName(sub->Name(), symbol_or_name)) {
            spec.currency = sub->EffectiveCurrency();
            return true;
          }
          if (find(*sub)) return true;
        }
        return false;
      };
      find(*document_->top());
    }
  }
  for (const HistoryRow& row : history_->Read(table, options.from, options.to)) {
    // Rows without a close are skipped here; the layout later drops non-finite values as well.
    if (row.close) spec.points.push_back({row.day, *row.close});
  }
  // A file name has at most 255 bytes on the usual file systems.
  constexpr std::size_t kMostFileName = 255;
  const std::string name = table + ".svg";
  // Example: a 252-byte table name gives a 256-byte file name and is refused.
  if (name.size() > kMostFileName) {
    throw DispatchError("\"" + symbol_or_name + "\" is too long to name a chart file: its file " +
                        "name would have " + std::to_string(name.size()) + " bytes, at most " +
                        std::to_string(kMostFileName) + " can be used");
  }
  const std::filesystem::path folder = std::filesystem::path(data_folder_) / "charts";
  // On failure this overload throws std::filesystem::filesystem_error, not DispatchError.
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / name;
  // Truncation replaces any earlier chart of the same name.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << RenderHistoryChartSvg(spec);
  if (!out) throw DispatchError("Cannot write " + file.string() + ": " + std::strerror(errno));
  // The PNG is attempted only after the SVG was written.
  if (!options.png_path.empty() && !WriteHistoryChartPng(spec, options.png_path)) {
    throw DispatchError("Cannot write " + options.png_path);
  }
  return file.string();
}

// The integer argument is ignored: the chart covers every day of the ticker's Symbol property, and
// on_chart, when set, receives the file's path.
void ApplicationImpl::ShowChart(const TickerPtr& ticker, int) {
  if (!ticker) throw DispatchError("Object required");
  const std::string path = WriteChart(ticker->GetProperty("Symbol").ToText());
  if (on_chart) on_chart(path);
}

}  // namespace quovera::host
