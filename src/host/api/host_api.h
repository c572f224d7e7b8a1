// The host application's scripting object model, as a plug-in sees it.
//
// A plug-in reaches every object through the running script module and
// reads and writes properties by name; every value crosses as a Variant.
// Collections are handed out as vectors, oldest or first item first; the
// system's 1-based item numbers are the vector index plus one. All members
// run on the user-interface thread. Members that fail throw
// platform::DispatchError with a description.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"

namespace quovera::host {

using platform::Date;
using platform::Variant;

class Folder;
class Ticker;
class Transaction;
using FolderPtr = std::shared_ptr<Folder>;
using TickerPtr = std::shared_ptr<Ticker>;
using TransactionPtr = std::shared_ptr<Transaction>;

// Anything with named properties. GetProperty of a name the object does not
// have answers an empty text; SetProperty of such a name is ignored, except
// names beginning with "_", which every ticker stores as hidden values.
class PropertyBag : public platform::Object {
 public:
  virtual Variant GetProperty(std::string_view name) const = 0;
  virtual void SetProperty(std::string_view name, const Variant& value) = 0;
};

// A transaction of a ticker: "Type", "Symbol", "Shares", "Price", "Date",
// "FOREX", "Currency", "Commission" and "Total" (read-only: shares x price x
// FOREX plus commission, in the portfolio's currency). A split reports its
// ratio new:old as "Currency"; a cash transaction carries its amount as
// "Price".
class Transaction : public PropertyBag {};

// A lot of the current holdings during a replay: "Price" (per share, in
// the portfolio's currency at the rate of its purchase), "Shares", "Date".
class Lot : public PropertyBag {};

// One day of a ticker's history: "Date", "Open", "High", "Low", "Close",
// "Volume".
class HistoryRecord : public PropertyBag {};

// The total row of a folder. Answers GetProperty like a ticker: sums of the
// folder's holdings in the folder's currency for "Total ..." columns, and
// whatever a plug-in set on it for the others.
class FolderTotal : public PropertyBag {
 public:
  virtual void UpdateUI() = 0;
};

// A ticker's figures ("Price", "Total Value", "Total Cost" and the hidden
// values a plug-in keeps) are in the ticker's currency. A plug-in that keeps
// a hidden value _X in another currency names that currency in the hidden
// value "_X Currency" (kFigureCurrencySuffix); a folder total of a column
// that shows _X alone then converts each ticker's figure from there.
inline constexpr std::string_view kFigureCurrencySuffix = " Currency";

class Ticker : public PropertyBag {
 public:
  // The folder holding the ticker; nullptr for a detached ticker.
  virtual FolderPtr ParentFolder() const = 0;

  // The ticker's history between its "HistoryStart" and "HistoryEnd"
  // properties (whole days, both included), oldest first. The records are a
  // snapshot: moving the window later does not change them.
  virtual std::vector<std::shared_ptr<HistoryRecord>> HistoryData() = 0;

  virtual std::vector<TransactionPtr> Transactions() const = 0;

  // Adds a copy of `transaction` (from any ticker) and returns the copy.
  virtual TransactionPtr InsertTransaction(const TransactionPtr& transaction) = 0;

  // Removes one of this ticker's transactions. Throws for a stranger.
  virtual void RemoveTransaction(const TransactionPtr& transaction) = 0;

  // A copy of the ticker with its properties and transactions, in no folder.
  virtual TickerPtr Clone() const = 0;

  // Replays the transactions dated up to `until` into lots, first in first
  // out, and calls `sink`'s "OnCBAddHoldings" for every lot that goes into
  // the current holdings and "OnCBSubtractHoldings" for every part of a lot
  // that leaves them, each with (lot, transaction, shares), before it
  // returns.
  virtual void ApplyTransactionsToCurrentHoldingsUntil(
      Date until, const std::shared_ptr<platform::Dispatch>& sink) = 0;

  // The ticker's share in an asset class, in percent; 0 when none.
  virtual double GetAssetClassPct(std::string_view asset_class) const = 0;

  // Repaints the ticker's row.
  virtual void UpdateUI() = 0;

  // Commits the ticker's changes to the document.
  virtual void Save() = 0;
};

class Folder : public PropertyBag {
 public:
  // The root folder's name is "Entire Portfolio". Properties: "Name",
  // "Currency" (the folder's own, empty when it uses its parent's) and
  // "Active".
  virtual std::string Name() const = 0;
  virtual void SetName(std::string_view name) = 0;
  virtual std::vector<TickerPtr> Tickers() const = 0;
  virtual std::vector<FolderPtr> Folders() const = 0;
  virtual FolderPtr ParentFolder() const = 0;  // nullptr for the root
  virtual std::shared_ptr<FolderTotal> GetFolderTotal() = 0;

  // Inserts a detached folder or ticker before the 0-based `position`, or
  // at the end when `position` is -1 or past the end.
  virtual void Insert(const FolderPtr& folder, int position = -1) = 0;
  virtual void Insert(const TickerPtr& ticker, int position = -1) = 0;

  virtual void UpdateUI() = 0;
};

// What the user has selected. Kind 0: nothing in particular (the whole
// view); 1: folders and/or tickers of the portfolio tree; 2: something else
// (a transaction, a history row).
class Selection : public platform::Object {
 public:
  virtual int Kind() const = 0;
  virtual std::vector<TickerPtr> SelectedTickers() const = 0;
  virtual std::vector<FolderPtr> SelectedFolders() const = 0;
};

class Document : public platform::Object {
 public:
  virtual std::string Name() const = 0;
  virtual FolderPtr TopFolder() const = 0;
  // The portfolios: the folders directly below the top folder.
  virtual std::vector<FolderPtr> Folders() const = 0;
  // A new ticker in no folder (a detached ticker).
  virtual TickerPtr NewTicker() = 0;
  // A new folder in no folder, to be inserted with Folder::Insert.
  virtual FolderPtr NewFolder() = 0;
  virtual std::shared_ptr<Selection> CurrentSelection() const = 0;
};

// A menu of the host. Positions are 0-based; identifiers are what
// OnMenuItemSelected receives.
class Menu : public platform::Object {
 public:
  // Position of the first item with this text, or -1.
  virtual int Find(std::string_view text) const = 0;
  // The submenu at `position`, or nullptr when that item has none.
  virtual std::shared_ptr<Menu> GetSubMenu(int position) const = 0;
  virtual int ItemCount() const = 0;
  // Identifier of the item at `position`; 0 for separators and submenus.
  virtual int ItemId(int position) const = 0;
  // Inserts an item before `position` (at the end when past it) and returns
  // its new identifier.
  virtual int InsertItem(int position, std::string_view text) = 0;
  // Inserts an empty submenu before `position`; returns its position.
  virtual int InsertMenu(int position, std::string_view text) = 0;
  virtual void InsertSeparator(int position) = 0;
  // Removes the item whose identifier is `id`; nothing when none has it.
  virtual void DeleteItem(int id) = 0;
};

class MenuManager : public platform::Object {
 public:
  virtual std::shared_ptr<Menu> MainMenu() const = 0;
};

class EventManager : public platform::Object {
 public:
  // The host later calls `method` on `handler` by name with the event's
  // arguments: "OnAppTimer" (none), "OnMenuPopup" (menu),
  // "OnMenuItemSelected" (id), "OnTickerUpdated" (ticker),
  // "OnHistoryUpdated" (ticker).
  virtual void RegisterHandlerMethod(const std::shared_ptr<platform::Dispatch>& handler,
                                     std::string_view method) = 0;
};

class ViewManager : public platform::Object {
 public:
  // A column whose value per ticker is the value of `expression`: column
  // names bare or in double quotes, numbers, + - * / and parentheses.
  // Defining a name again replaces the definition.
  virtual void CreateExpressionColumn(std::string_view name, std::string_view expression) = 0;
  // A column holding a value per ticker under the hidden key `key`. Setting
  // the ticker property `name` stores the value under `key`.
  virtual void CreateMemoColumn(std::string_view name, std::string_view key, bool flag) = 0;
};

class AssetClass : public platform::Object {
 public:
  virtual std::string Name() const = 0;
};

class AssetClassManager : public platform::Object {
 public:
  virtual std::vector<std::shared_ptr<AssetClass>> Assetclasses() const = 0;
};

class Application : public platform::Object {
 public:
  virtual std::shared_ptr<Document> ActiveDocument() const = 0;
  // "EventManager", "MenuManager", "ViewManager" or "AssetClassManager";
  // nullptr for a manager the host does not have.
  virtual std::shared_ptr<platform::Object> GetManager(std::string_view name) const = 0;
  // Shows the historical chart of `ticker` (a folder's history when its
  // symbol names one).
  virtual void ShowChart(const TickerPtr& ticker, int flag) = 0;
};

// The running script module, registered under "RRVScript.RRVScriptModule".
class ScriptModule : public platform::Object {
 public:
  virtual std::shared_ptr<Application> GetApplication() const = 0;
};

inline constexpr std::string_view kScriptModuleClass = "RRVScript.RRVScriptModule";
inline constexpr std::string_view kRootFolderName = "Entire Portfolio";

}  // namespace quovera::host
