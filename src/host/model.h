// The stand-in host's portfolio document: folders, tickers, transactions and
// the figures a portfolio program computes from them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/api/host_api.h"
#include "host/exchange_rates.h"
#include "host/expression.h"
#include "host/history_store.h"
#include "host/holdings.h"
#include "platform/clock.h"

namespace quovera::host {

// Names compared without regard to ASCII case, as the host matches
// property and column names.
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
bool SameName(std::string_view a, std::string_view b);

// Properties whose values are dates ("Last Trade", "HistoryStart", ...).
bool IsDateProperty(std::string_view name);

// The properties a ticker stores besides hidden (`_`) and memo values.
std::span<const std::string_view> StoredTickerProperties();
// Properties a ticker computes from its transactions and quote ("Shares",
// "Total Value", ...); setting them changes nothing.
bool IsComputedTickerProperty(std::string_view name);

using PropertyMap = std::map<std::string, Variant, NameLess>;

// How deep folders may be nested below the top folder. A portfolio needs a
// few levels; the bound keeps every walk of the tree short.
inline constexpr int kMostFolderDepth = 50;

struct ColumnDefinition {
  std::string name;
  bool memo = false;
  std::string expression;  // expression columns
  std::string key;         // memo columns
  bool flag = false;       // memo columns
  std::optional<Expression> parsed;
};

class DocumentImpl;

// What the objects of one document share: the clock, the history database,
// the exchange rates and the document's columns.
struct DocumentContext {
  platform::Clock* clock = nullptr;
  HistoryStore* history = nullptr;
  const ExchangeRates* rates = nullptr;
  std::vector<ColumnDefinition> columns;
  std::string currency;  // the document's currency
  bool dirty = false;

  const ColumnDefinition* FindColumn(std::string_view name) const;
};

class TickerImpl;
class FolderImpl;

class TransactionImpl : public Transaction {
 public:
  TransactionImpl(TransactionData data, std::weak_ptr<TickerImpl> owner)
      : data_(std::move(data)), owner_(std::move(owner)) {}
  Variant GetProperty(std::string_view name) const override;
  void SetProperty(std::string_view name, const Variant& value) override;

  const TransactionData& data() const { return data_; }
  std::shared_ptr<TickerImpl> owner() const { return owner_.lock(); }
  void set_owner(std::weak_ptr<TickerImpl> owner) { owner_ = std::move(owner); }

 private:
  TransactionData data_;
  std::weak_ptr<TickerImpl> owner_;
};

class TickerImpl : public Ticker, public std::enable_shared_from_this<TickerImpl> {
 public:
  explicit TickerImpl(DocumentContext* context) : context_(context) {}

  Variant GetProperty(std::string_view name) const override;
  void SetProperty(std::string_view name, const Variant& value) override;
  FolderPtr ParentFolder() const override;
  std::vector<std::shared_ptr<HistoryRecord>> HistoryData() override;
  std::vector<TransactionPtr> Transactions() const override;
  TransactionPtr InsertTransaction(const TransactionPtr& transaction) override;
  void RemoveTransaction(const TransactionPtr& transaction) override;
  TickerPtr Clone() const override;
  void ApplyTransactionsToCurrentHoldingsUntil(
      Date until, const std::shared_ptr<platform::Dispatch>& sink) override;
  double GetAssetClassPct(std::string_view asset_class) const override;
  void UpdateUI() override {}
  void Save() override { context_->dirty = true; }

  // Stored values, hidden values and memo values, as set.
  const PropertyMap& properties() const { return properties_; }
  PropertyMap& properties() { return properties_; }
  std::map<std::string, double, NameLess>& asset_classes() { return asset_classes_; }
  const std::map<std::string, double, NameLess>& asset_classes() const { return asset_classes_; }
  const std::vector<std::shared_ptr<TransactionImpl>>& transactions() const {
    return transactions_;
  }
  std::shared_ptr<TransactionImpl> AddTransaction(TransactionData data);

  std::string Symbol() const;
  // The ticker's currency, or its folder's when it has none of its own.
  std::string EffectiveCurrency() const;
  // The currency of the ticker's figure in `column`: the one named by the
  // hidden value "<_X> Currency" when the column shows the hidden value _X
  // alone and that names one, else the ticker's.
  std::string FigureCurrency(std::string_view column) const;
  HoldingFigures Holdings() const;
  double TotalValue() const;
  // Called whenever a transaction of the ticker was added, removed or
  // changed.
  void TransactionsChanged();

  void set_parent(std::weak_ptr<FolderImpl> parent) { parent_ = std::move(parent); }
  DocumentContext* context() const { return context_; }

 private:
  std::optional<double> NumberOf(std::string_view name, int depth) const;
  Variant Resolve(std::string_view name, int depth) const;

  DocumentContext* context_;
  std::weak_ptr<FolderImpl> parent_;
  PropertyMap properties_;
  std::map<std::string, double, NameLess> asset_classes_;
  std::vector<std::shared_ptr<TransactionImpl>> transactions_;
  struct HoldingsCache {
    std::uint64_t version;
    double day;
    HoldingFigures figures;
  };
  std::uint64_t transactions_version_ = 0;
  mutable std::optional<HoldingsCache> holdings_cache_;
};

class FolderTotalImpl : public FolderTotal {
 public:
  explicit FolderTotalImpl(FolderImpl* folder) : folder_(folder) {}
  Variant GetProperty(std::string_view name) const override;
  void SetProperty(std::string_view name, const Variant& value) override;
  void UpdateUI() override {}

  const PropertyMap& values() const { return values_; }
  PropertyMap& values() { return values_; }

 private:
  FolderImpl* folder_;
  PropertyMap values_;
};

class FolderImpl : public Folder, public std::enable_shared_from_this<FolderImpl> {
 public:
  explicit FolderImpl(DocumentContext* context);

  Variant GetProperty(std::string_view name) const override;
  void SetProperty(std::string_view name, const Variant& value) override;
  std::string Name() const override { return name_; }
  void SetName(std::string_view name) override;
  std::vector<TickerPtr> Tickers() const override;
  std::vector<FolderPtr> Folders() const override;
  FolderPtr ParentFolder() const override { return parent_.lock(); }
  std::shared_ptr<FolderTotal> GetFolderTotal() override { return total_; }
  void Insert(const FolderPtr& folder, int position) override;
  void Insert(const TickerPtr& ticker, int position) override;
  void UpdateUI() override {}

  // Takes a ticker or sub-folder of this folder out of it, with what it
  // holds; it is then detached and may be inserted again. Throws
  // DispatchError when it is not one of this folder's own.
  void Remove(const std::shared_ptr<TickerImpl>& ticker);
  void Remove(const std::shared_ptr<FolderImpl>& folder);

  const std::vector<std::shared_ptr<TickerImpl>>& tickers() const { return tickers_; }
  const std::vector<std::shared_ptr<FolderImpl>>& folders() const { return folders_; }
  std::shared_ptr<FolderTotalImpl> total() const { return total_; }
  PropertyMap& properties() { return properties_; }
  const PropertyMap& properties() const { return properties_; }

  bool Active() const;
  // The document's top folder, which is in no folder but is not detached.
  bool IsTop() const { return is_top_; }
  void MarkTop() { is_top_ = true; }
  std::string EffectiveCurrency() const;
  // Sum of a "Total ..." column over the folder's tickers and sub-folders,
  // in the folder's currency; nullopt when none of them has a value.
  std::optional<double> Sum(std::string_view column) const;
  DocumentContext* context() const { return context_; }

 private:
  DocumentContext* context_;
  std::string name_;
  std::weak_ptr<FolderImpl> parent_;
  bool is_top_ = false;
  PropertyMap properties_;
  std::vector<std::shared_ptr<TickerImpl>> tickers_;
  std::vector<std::shared_ptr<FolderImpl>> folders_;
  std::shared_ptr<FolderTotalImpl> total_;
};

class SelectionImpl : public Selection {
 public:
  int Kind() const override;
  std::vector<TickerPtr> SelectedTickers() const override;
  std::vector<FolderPtr> SelectedFolders() const override;

  std::vector<std::shared_ptr<TickerImpl>> tickers;
  std::vector<std::shared_ptr<FolderImpl>> folders;
  int other_kind = 0;  // set to 2 for a selection outside the portfolio tree
};

class DocumentImpl : public Document {
 public:
  DocumentImpl(std::string name, platform::Clock* clock, HistoryStore* history,
               const ExchangeRates* rates);

  std::string Name() const override { return name_; }
  FolderPtr TopFolder() const override { return top_; }
  std::vector<FolderPtr> Folders() const override { return top_->Folders(); }
  TickerPtr NewTicker() override;
  FolderPtr NewFolder() override;
  std::shared_ptr<Selection> CurrentSelection() const override { return selection_; }

  std::shared_ptr<FolderImpl> top() const { return top_; }
  std::shared_ptr<SelectionImpl> selection() const { return selection_; }
  DocumentContext& context() { return *context_; }
  const DocumentContext& context() const { return *context_; }
  std::vector<std::string>& asset_classes() { return asset_classes_; }
  const std::vector<std::string>& asset_classes() const { return asset_classes_; }
  void set_name(std::string name) { name_ = std::move(name); }

  // The folder at a path of names below the top folder ("Growth/Europe"),
  // nullptr when there is none. An empty path is the top folder.
  std::shared_ptr<FolderImpl> FindFolder(std::string_view path) const;
  // The first ticker with this symbol, depth first; nullptr when none.
  std::shared_ptr<TickerImpl> FindTicker(std::string_view symbol) const;
  // Every ticker with its folder, depth first, a folder's tickers before
  // its sub-folders.
  std::vector<std::shared_ptr<TickerImpl>> AllTickers() const;

 private:
  std::string name_;
  std::unique_ptr<DocumentContext> context_;
  std::shared_ptr<FolderImpl> top_;
  std::shared_ptr<SelectionImpl> selection_;
  std::vector<std::string> asset_classes_;
};

// The currencies the document's folder totals count one to one because
// forex.txt has no rate for them: codes of tickers and folders whose
// figures a total would have to convert, trimmed, each once, in the order
// of the tree (a folder's tickers before its sub-folders).
std::vector<std::string> CurrenciesWithoutRate(const DocumentImpl& document);

// The symbols of the document's tickers other than `symbol` (in any case)
// whose history table (HistoryTableName, compared as SQLite compares table
// names) is the one of `symbol`, each once, in the order of the tree:
// their histories and charts would be one.
std::vector<std::string> SymbolsSharingHistoryTable(const DocumentImpl& document,
                                                    std::string_view symbol);

// Every history table that two or more different symbols of the document
// write, with those symbols (each once, in the order of the tree), tables in
// the order their first symbol stands. One walk of the tree.
struct SharedHistoryTable {
  std::string table;
  std::vector<std::string> symbols;
};
std::vector<SharedHistoryTable> SharedHistoryTables(const DocumentImpl& document);

// Folder path from the portfolio down ("Growth/Europe"); empty for the top
// folder.
std::string FolderPath(const FolderImpl& folder);

}  // namespace quovera::host
