/*
 * Implements the portfolio document's object model: tickers that store quote values and compute
 * holding figures by replaying their transactions, transactions that report each edit back to
 * their ticker, folders that nest tickers and sub-folders and total a column in their own
 * currency, and the document that owns the top folder. Every object of one document points at the
 * single DocumentContext that DocumentImpl owns, reads its clock, history store, rates, columns
 * and currency from it, and sets its dirty flag on each change. Children are held by shared
 * pointers and parents by weak pointers, so a removed ticker or folder is left detached and can be
 * inserted again. Property, column and symbol names are matched without regard to ASCII case;
 * folder names in paths are matched exactly.
 */
#include "host/model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "platform/date.h"
#include "platform/text.h"

namespace quovera::host {
namespace {

using platform::DispatchError;

// Properties a ticker stores as they are set.
constexpr std::string_view kStoredTickerProperties[] = {
    "Symbol",      "Name",         "Type",        "Currency",  "Exchange", "Active",
    "Price",       "Last Trade",   "Prev. Close", "Change",    "% Change", "Open",
    "High",        "Low",          "Volume",      "Bid",       "Ask",      "52 Week High",
    "52 Week Low", "Dividend",     "EPS",         "P/E Ratio", "Yield",    "Market Cap",
    "Last Update", "HistoryStart", "HistoryEnd",  "Notes"};

// Properties a ticker computes; setting them changes nothing.
constexpr std::string_view kComputedTickerProperties[] = {
    "Shares", "Total Value", "Total Cost", "Total Gain", "Avg. Age", "Close", "Date", "Total"};

// "Date" is listed here as well, so text set on it is parsed too, even though a ticker computes
// "Date" and ignores the write.
constexpr std::string_view kDateProperties[] = {"Last Trade", "Last Update", "HistoryStart",
                                                "HistoryEnd", "Date"};

// Linear scan using SameName, so "price" matches "Price".
template <std::size_t N>
bool IsOneOf(std::string_view name, const std::string_view (&names)[N]) {
  return std::any_of(std::begin(names), std::end(names),
                     [name](std::string_view n) { return SameName(n, name); });
}

// An empty name is not hidden; only a leading underscore makes a name hidden.
bool IsHidden(std::string_view name) { return !name.empty() && name.front() == '_'; }

// Text that names a date becomes a date when set on a date property.
Variant Normalized(std::string_view name, const Variant& value) {
  // Only text values on date properties are touched: text that ParseIsoDate accepts becomes the
  // Date it returns, while other text and any non-text value are stored unchanged.
  if (IsOneOf(name, kDateProperties)) {
    if (const std::string* text = value.AsString()) {
      if (auto date = platform::ParseIsoDate(*text)) return *date;
    }
  }
  return value;
}

std::optional<double> NumberOfValue(const Variant& v) {
  if (v.IsEmpty() || v.IsNull() || v.IsObject()) return std::nullopt;
  if (const std::string* s = v.AsString(); s && s->empty()) return std::nullopt;
  try {
    return v.ToDouble();
  } catch (const DispatchError&) {
    return std::nullopt;
  }
}

// A read-only snapshot of one lot handed to replay callbacks; writes are ignored and unknown names
// read as empty text.
class LotImpl : public Lot {
 public:
  explicit LotImpl(const LotState& lot) : lot_(lot) {}
  Variant GetProperty(std::string_view name) const override {
    // In the portfolio's currency, like the transactions' totals the
    // holdings callbacks add up.
    if (SameName(name, "Price")) return lot_.price * lot_.forex;
    if (SameName(name, "Shares")) return lot_.shares;
    if (SameName(name, "Date")) return lot_.date;
    return std::string();
  }
  void SetProperty(std::string_view, const Variant&) override {}

 private:
  LotState lot_;
};

// Read-only view of one history row; a missing open, high, low, close or volume reads as Null, not
// 0.
class HistoryRecordImpl : public HistoryRecord {
 public:
  explicit HistoryRecordImpl(const HistoryRow& row) : row_(row) {}
  Variant GetProperty(std::string_view name) const override {
    auto value = [](const std::optional<double>& v) { return v ? Variant(*v) : Variant::Null(); };
    if (SameName(name, "Date")) return Date{row_.day};
    if (SameName(name, "Open")) return value(row_.open);
    if (SameName(name, "High")) return value(row_.high);
    if (SameName(name, "Low")) return value(row_.low);
    if (SameName(name, "Close")) return value(row_.close);
    if (SameName(name, "Volume")) return value(row_.volume);
    return std::string();
  }
  void SetProperty(std::string_view, const Variant&) override {}

 private:
  HistoryRow row_;
};

// Bounds how deep expression columns may refer to other columns; past it Resolve returns an empty
// Variant, which also ends a column that refers to itself.
constexpr int kMaxColumnDepth = 16;

}  // namespace

// Names are looked up for every value a view or a refresh reads: ASCII
// case folding inline, without a call into the C library per character.
bool NameLess::operator()(std::string_view a, std::string_view b) const {
  // Compares bytes after lowering, as unsigned char, so "abc" sorts before "ABD" and bytes above
  // 127 sort after all ASCII.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(platform::AsciiLower(x)) <
           static_cast<unsigned char>(platform::AsciiLower(y));
  });
}

// Must agree with NameLess, which treats two names as equal exactly when neither sorts before the
// other.
bool SameName(std::string_view a, std::string_view b) {
  return platform::EqualsIgnoringAsciiCase(a, b);
}

bool IsDateProperty(std::string_view name) { return IsOneOf(name, kDateProperties); }

std::span<const std::string_view> StoredTickerProperties() { return kStoredTickerProperties; }

bool IsComputedTickerProperty(std::string_view name) {
  return IsOneOf(name, kComputedTickerProperties);
}

// Linear search; the first column with a matching name wins. The returned pointer stays valid only
// while `columns` is not changed.
const ColumnDefinition* DocumentContext::FindColumn(std::string_view name) const {
  for (const ColumnDefinition& c : columns) {
    if (SameName(c.name, name)) return &c;
  }
  return nullptr;
}

// --- TransactionImpl -------------------------------------------------------

Variant TransactionImpl::GetProperty(std::string_view name) const {
  // The owner is locked once; while it is alive, an empty symbol or currency of the transaction
  // falls back to the ticker's.
  const auto owner = owner_.lock();
  if (SameName(name, "Type")) return data_.type;
  if (SameName(name, "Symbol")) {
    return !data_.symbol.empty() || !owner ? data_.symbol : owner->Symbol();
  }
  if (SameName(name, "Shares")) return data_.shares;
  if (SameName(name, "Price")) return data_.price;
  if (SameName(name, "Date")) return data_.date;
  if (SameName(name, "FOREX")) return data_.forex;
  if (SameName(name, "Commission")) return data_.commission;
  if (SameName(name, "Total")) return TransactionTotal(data_);
  if (SameName(name, "Currency")) {
    // For a split the "Currency" property carries the split ratio instead of a currency.
    if (MovementOf(data_.type) == Movement::kSplit) return data_.ratio;
    return !data_.currency.empty() || !owner ? data_.currency : owner->EffectiveCurrency();
  }
  return std::string();
}

// A conversion that throws leaves the field unchanged and skips the notification; unknown names
// return early for the same reason.
void TransactionImpl::SetProperty(std::string_view name, const Variant& value) {
  if (SameName(name, "Type")) {
    data_.type = value.ToText();
  } else if (SameName(name, "Symbol")) {
    data_.symbol = value.ToText();
  } else if (SameName(name, "Shares")) {
    data_.shares = value.ToDouble();
  } else if (SameName(name, "Price")) {
    data_.price = value.ToDouble();
  } else if (SameName(name, "Date")) {
    data_.date = value.ToDate();
  } else if (SameName(name, "FOREX")) {
    data_.forex = value.ToDouble();
  } else if (SameName(name, "Commission")) {
    data_.commission = value.ToDouble();
  } else if (SameName(name, "Currency")) {
    (MovementOf(data_.type) == Movement::kSplit ? data_.ratio : data_.currency) = value.ToText();
  } else {
    return;
  }
  // Bumps the ticker's transaction version, which invalidates its cached holdings, and marks the
  // document dirty.
  if (auto owner = owner_.lock()) owner->TransactionsChanged();
}

// --- TickerImpl ------------------------------------------------------------

std::string TickerImpl::Symbol() const {
  auto it = properties_.find("Symbol");
  // A missing or null "Symbol" gives an empty string.
  return it == properties_.end() || it->second.IsNull() ? std::string() : it->second.ToText();
}

// Walks ticker, folder, parent folders and finally the document's currency; an empty text counts
// as none. A detached ticker goes straight to the document's currency.
std::string TickerImpl::EffectiveCurrency() const {
  auto it = properties_.find("Currency");
  if (it != properties_.end() && !it->second.IsNull()) {
    std::string currency = it->second.ToText();
    if (!currency.empty()) return currency;
  }
  auto parent = parent_.lock();
  return parent ? parent->EffectiveCurrency() : context_->currency;
}

// Applies only to expression columns whose trimmed expression is a single hidden name made of
// letters, digits, '_', '.' and '%'. Example: expression " _Cost " looks up the hidden value named
// "_Cost" followed by kFigureCurrencySuffix; only text that is not blank after trimming overrides.
std::string TickerImpl::FigureCurrency(std::string_view column) const {
  if (const ColumnDefinition* definition = context_->FindColumn(column);
      definition && !definition->memo) {
    const std::string_view shown = platform::Trim(definition->expression, platform::kWhitespace);
    const bool bare_hidden_name =
        IsHidden(shown) && std::all_of(shown.begin(), shown.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '%';
        });
    if (bare_hidden_name) {
      auto it = properties_.find(std::string(shown) + std::string(kFigureCurrencySuffix));
      if (it != properties_.end() && it->second.AsString()) {
        std::string currency(platform::Trim(*it->second.AsString(), platform::kWhitespace));
        if (!currency.empty()) return currency;
      }
    }
  }
  return EffectiveCurrency();
}

void TickerImpl::TransactionsChanged() {
  // The version, not the list contents, is what Holdings compares against its cache.
  ++transactions_version_;
  context_->dirty = true;
}

HoldingFigures TickerImpl::Holdings() const {
  // A view asks for shares, value, cost and age of every ticker many times
  // over; the replay is done again only when a transaction or the day
  // changed.
  const Date now = context_->clock->Now();
  // The cache key is the day (the clock serial floored), so figures from earlier the same day are
  // reused even though replay takes the current time.
  const double today = std::floor(now.serial);
  if (holdings_cache_ && holdings_cache_->version == transactions_version_ &&
      holdings_cache_->day == today) {
    return holdings_cache_->figures;
  }
  std::vector<TransactionData> data;
  data.reserve(transactions_.size());
  // The replay works on copies of the transaction data, in the ticker's list order.
  for (const auto& t : transactions_) data.push_back(t->data());
  const HoldingFigures figures = SummarizeHoldings(ReplayHoldings(data, now), now);
  holdings_cache_ = HoldingsCache{transactions_version_, today, figures};
  return figures;
}

// A missing or non-numeric price counts as 0. Example: 100 shares at a price of 12.5 give 1250.
double TickerImpl::TotalValue() const {
  auto price = properties_.find("Price");
  const double p = price == properties_.end() ? 0 : NumberOfValue(price->second).value_or(0);
  return Holdings().shares * p;
}

Variant TickerImpl::GetProperty(std::string_view name) const { return Resolve(name, 0); }

// Columns are checked before built-in names, so a column with a built-in name shadows it. Memo
// columns read the value stored under their key; expression columns evaluate with each operand
// resolved one level deeper.
Variant TickerImpl::Resolve(std::string_view name, int depth) const {
  if (const ColumnDefinition* column = context_->FindColumn(name)) {
    if (column->memo) {
      auto it = properties_.find(column->key);
      return it == properties_.end() ? Variant() : it->second;
    }
    // An unparsed expression, or a chain of columns deeper than kMaxColumnDepth, yields an empty
    // Variant.
    if (!column->parsed || depth > kMaxColumnDepth) return Variant();
    auto value = column->parsed->Evaluate(
        [this, depth](std::string_view operand) { return NumberOf(operand, depth + 1); });
    return value ? Variant(*value) : Variant();
  }
  if (SameName(name, "Shares")) return Holdings().shares;
  if (SameName(name, "Total Value") || SameName(name, "Total")) return TotalValue();
  if (SameName(name, "Total Cost")) return Holdings().cost;
  if (SameName(name, "Total Gain")) return TotalValue() - Holdings().cost;
  if (SameName(name, "Avg. Age")) return Holdings().average_age;
  // "Close" and "Date" read the stored "Price" and "Last Trade" at the same depth.
  if (SameName(name, "Close")) return Resolve("Price", depth);
  if (SameName(name, "Date")) return Resolve("Last Trade", depth);
  if (auto it = properties_.find(name); it != properties_.end()) return it->second;
  // Known stored or hidden names that are unset read as an empty Variant; every other unknown name
  // reads as empty text, so callers can tell the two apart.
  if (IsHidden(name) || IsOneOf(name, kStoredTickerProperties)) return Variant();
  return std::string();
}

std::optional<double> TickerImpl::NumberOf(std::string_view name, int depth) const {
  return NumberOfValue(Resolve(name, depth));
}

// Writes to expression columns and to computed or unknown names are dropped without marking the
// document dirty; memo values are stored under the column's key, not its name.
void TickerImpl::SetProperty(std::string_view name, const Variant& value) {
  if (const ColumnDefinition* column = context_->FindColumn(name)) {
    if (!column->memo) return;
    properties_[column->key] = value;
  } else if (IsHidden(name) || IsOneOf(name, kStoredTickerProperties)) {
    // Date properties are normalized, so ISO text becomes a Date here.
    properties_[std::string(name)] = Normalized(name, value);
  } else {
    return;  // computed or unknown
  }
  context_->dirty = true;
}

FolderPtr TickerImpl::ParentFolder() const { return parent_.lock(); }

std::vector<std::shared_ptr<HistoryRecord>> TickerImpl::HistoryData() {
  // The day bound reads a stored date floored to a whole day; an unset bound becomes -1e9 or 1e9
  // days, which leaves that side of the range open.
  auto day = [this](std::string_view name, double fallback) {
    auto it = properties_.find(name);
    if (it == properties_.end() || it->second.IsEmpty() || it->second.IsNull()) return fallback;
    return std::floor(it->second.ToDate().serial);
  };
  std::vector<std::shared_ptr<HistoryRecord>> records;
  // Without a history store the ticker has no history rows.
  if (!context_->history) return records;
  for (const HistoryRow& row : context_->history->Read(
           HistoryTableName(Symbol()), day("HistoryStart", -1e9), day("HistoryEnd", 1e9))) {
    records.push_back(std::make_shared<HistoryRecordImpl>(row));
  }
  return records;
}

std::vector<TransactionPtr> TickerImpl::Transactions() const {
  // Returns a copy of the pointer list, so the caller's vector does not change the ticker's.
  return {transactions_.begin(), transactions_.end()};
}

// The transaction gets a weak pointer to this ticker; weak_from_this is empty when the ticker is
// not owned by a shared_ptr, and the transaction then has no owner.
std::shared_ptr<TransactionImpl> TickerImpl::AddTransaction(TransactionData data) {
  auto t = std::make_shared<TransactionImpl>(std::move(data), weak_from_this());
  transactions_.push_back(t);
  TransactionsChanged();
  return t;
}

// A new transaction is always created, even from one of this ticker's own. A foreign
// implementation is read through its properties: missing numbers default to 0, and forex to 1.
TransactionPtr TickerImpl::InsertTransaction(const TransactionPtr& transaction) {
  if (auto impl = std::dynamic_pointer_cast<TransactionImpl>(transaction)) {
    return AddTransaction(impl->data());
  }
  // Checked after the cast because dynamic_pointer_cast of a null pointer also yields null.
  if (!transaction) throw DispatchError("Invalid procedure call or argument");
  TransactionData data;
  data.type = transaction->GetProperty("Type").ToText();
  data.date = transaction->GetProperty("Date").ToDate();
  data.shares = NumberOfValue(transaction->GetProperty("Shares")).value_or(0);
  data.price = NumberOfValue(transaction->GetProperty("Price")).value_or(0);
  data.forex = NumberOfValue(transaction->GetProperty("FOREX")).value_or(1);
  data.commission = NumberOfValue(transaction->GetProperty("Commission")).value_or(0);
  (MovementOf(data.type) == Movement::kSplit ? data.ratio : data.currency) =
      transaction->GetProperty("Currency").ToText();
  return AddTransaction(std::move(data));
}

void TickerImpl::RemoveTransaction(const TransactionPtr& transaction) {
  // Matched by pointer identity, not by equal data.
  auto it = std::find_if(transactions_.begin(), transactions_.end(),
                         [&](const auto& t) { return t == transaction; });
  if (it == transactions_.end()) throw DispatchError("The transaction is not one of this ticker's");
  transactions_.erase(it);
  TransactionsChanged();
}

// The copy has equal properties, asset classes and transaction data, but new transaction objects
// owned by it, no parent folder and an empty holdings cache.
TickerPtr TickerImpl::Clone() const {
  auto copy = std::make_shared<TickerImpl>(context_);
  copy->properties_ = properties_;
  copy->asset_classes_ = asset_classes_;
  for (const auto& t : transactions_) copy->AddTransaction(t->data());
  return copy;
}

// Replays to `until` and reports each add or subtract to the sink as a lot snapshot, the
// transaction, and the shares. `index` addresses `data`, which is built in the same order as
// transactions_.
void TickerImpl::ApplyTransactionsToCurrentHoldingsUntil(
    Date until, const std::shared_ptr<platform::Dispatch>& sink) {
  std::vector<TransactionData> data;
  data.reserve(transactions_.size());
  for (const auto& t : transactions_) data.push_back(t->data());
  ReplaySink callbacks;
  auto call = [this, &sink](const char* method, const LotState& lot, std::size_t index,
                            double shares) {
    // Without a sink the replay still runs, with no calls made.
    if (!sink) return;
    sink->Invoke(method, {Variant(std::make_shared<LotImpl>(lot)),
                          Variant(TransactionPtr(transactions_[index])), Variant(shares)});
  };
  callbacks.add = [&](const LotState& lot, std::size_t i, double s) {
    call("OnCBAddHoldings", lot, i, s);
  };
  callbacks.subtract = [&](const LotState& lot, std::size_t i, double s) {
    call("OnCBSubtractHoldings", lot, i, s);
  };
  ReplayHoldings(data, until, &callbacks);
}

// An asset class the ticker does not list counts as 0.
double TickerImpl::GetAssetClassPct(std::string_view asset_class) const {
  auto it = asset_classes_.find(asset_class);
  return it == asset_classes_.end() ? 0 : it->second;
}

// --- Folders ---------------------------------------------------------------

namespace {

// The levels of folders below `folder`: 0 when it has none.
int Height(const FolderImpl& folder) {
  int height = 0;
  for (const auto& f : folder.folders()) height = std::max(height, 1 + Height(*f));
  return height;
}

}  // namespace

// The folder total holds a raw pointer back to this folder.
FolderImpl::FolderImpl(DocumentContext* context)
    : context_(context), total_(std::make_shared<FolderTotalImpl>(this)) {}

// An unset or empty "Active" means active; a value that ToBool rejects means inactive.
bool FolderImpl::Active() const {
  auto it = properties_.find("Active");
  if (it == properties_.end() || it->second.IsEmpty()) return true;
  try {
    return it->second.ToBool();
  } catch (const DispatchError&) {
    return false;
  }
}

std::string FolderImpl::EffectiveCurrency() const {
  auto it = properties_.find("Currency");
  if (it != properties_.end() && !it->second.IsNull()) {
    std::string currency = it->second.ToText();
    if (!currency.empty()) return currency;
  }
  auto parent = parent_.lock();
  return parent ? parent->EffectiveCurrency() : context_->currency;
}

// "Name" and "Active" are computed. Only the top folder falls back to the document's currency when
// its own is unset or blank; other folders return what is stored, or empty text.
Variant FolderImpl::GetProperty(std::string_view name) const {
  if (SameName(name, "Name")) return name_;
  if (SameName(name, "Active")) return Active();
  if (SameName(name, "Currency") && is_top_) {
    auto it = properties_.find("Currency");
    if (it == properties_.end() || it->second.ToText().empty()) return context_->currency;
  }
  if (auto it = properties_.find(name); it != properties_.end()) return it->second;
  if (SameName(name, "Currency")) return std::string();
  return std::string();
}

// "Name" goes through SetName. Setting "Currency" on the top folder also sets the document's
// currency, the last fallback of every EffectiveCurrency.
void FolderImpl::SetProperty(std::string_view name, const Variant& value) {
  if (SameName(name, "Name")) {
    SetName(value.ToText());
    return;
  }
  if (SameName(name, "Currency") && is_top_) context_->currency = value.ToText();
  properties_[std::string(name)] = value;
  context_->dirty = true;
}

void FolderImpl::SetName(std::string_view name) {
  name_ = std::string(name);
  context_->dirty = true;
}

std::vector<TickerPtr> FolderImpl::Tickers() const { return {tickers_.begin(), tickers_.end()}; }

std::vector<FolderPtr> FolderImpl::Folders() const { return {folders_.begin(), folders_.end()}; }

// Only a detached, non-top FolderImpl may be inserted. The walk up from this folder rejects
// inserting a folder into itself or its own descendant and counts levels, leaving out the top
// folder.
void FolderImpl::Insert(const FolderPtr& folder, int position) {
  auto impl = std::dynamic_pointer_cast<FolderImpl>(folder);
  if (!impl || impl->parent_.lock() || impl->is_top_) {
    throw DispatchError("Only a new folder can be inserted");
  }
  // Example: inserting into a first-level folder counts that folder but not the top one, giving
  // depth 2, to which the new folder's own height is added.
  int depth = 1;  // of `impl` once inserted
  for (auto p = shared_from_this(); p; p = p->parent_.lock()) {
    if (p == impl) throw DispatchError("A folder cannot be inserted into itself");
    if (!p->is_top_) ++depth;
  }
  if (depth + Height(*impl) > kMostFolderDepth) {
    throw DispatchError("Folders cannot be nested more than " + std::to_string(kMostFolderDepth) +
                        " levels deep");
  }
  impl->parent_ = weak_from_this();
  // A negative position or one past the end appends.
  const auto at = position < 0 || position > static_cast<int>(folders_.size())
                      ? folders_.end()
                      : folders_.begin() + position;
  folders_.insert(at, impl);
  context_->dirty = true;
}

// Tickers are leaves, so only detachment is checked and there is no depth bound.
void FolderImpl::Insert(const TickerPtr& ticker, int position) {
  auto impl = std::dynamic_pointer_cast<TickerImpl>(ticker);
  if (!impl || impl->ParentFolder()) throw DispatchError("Only a new ticker can be inserted");
  impl->set_parent(weak_from_this());
  const auto at = position < 0 || position > static_cast<int>(tickers_.size())
                      ? tickers_.end()
                      : tickers_.begin() + position;
  tickers_.insert(at, impl);
  context_->dirty = true;
}

// Only a direct child is found; the cleared parent lets the ticker be inserted again.
void FolderImpl::Remove(const std::shared_ptr<TickerImpl>& ticker) {
  auto it = std::find(tickers_.begin(), tickers_.end(), ticker);
  if (it == tickers_.end()) throw DispatchError("The ticker is not one of this folder's");
  tickers_.erase(it);
  ticker->set_parent({});
  context_->dirty = true;
}

void FolderImpl::Remove(const std::shared_ptr<FolderImpl>& folder) {
  auto it = std::find(folders_.begin(), folders_.end(), folder);
  if (it == folders_.end()) throw DispatchError("The folder is not one of this folder's");
  folders_.erase(it);
  folder->parent_.reset();
  context_->dirty = true;
}

// Each ticker figure is converted from its figure currency, and each sub-folder sum from that
// folder's currency, into this folder's currency. Without rates the amounts are added as they are.
std::optional<double> FolderImpl::Sum(std::string_view column) const {
  const std::string currency = EffectiveCurrency();
  const ExchangeRates* rates = context_->rates;
  std::optional<double> sum;
  auto add = [&](std::optional<double> amount, const std::string& from) {
    if (!amount) return;
    // Example: in a EUR folder a USD ticker's 100 adds rates->Convert(100, "USD", "EUR"). The sum
    // stays nullopt until some child gives a number.
    sum = sum.value_or(0) + (rates ? rates->Convert(*amount, from, currency) : *amount);
  };
  for (const auto& t : tickers_)
    add(NumberOfValue(t->GetProperty(column)), t->FigureCurrency(column));
  for (const auto& f : folders_) add(f->Sum(column), f->EffectiveCurrency());
  return sum;
}

// Values set on the total win. Names starting with "Total" in any case are summed, so "total
// value" and "Totals" both match; other column names read empty, any other name empty text.
Variant FolderTotalImpl::GetProperty(std::string_view name) const {
  if (auto it = values_.find(name); it != values_.end()) return it->second;
  if (SameName(name, "Name")) return folder_->Name();
  if (name.size() >= 5 && SameName(name.substr(0, 5), "Total")) {
    const auto sum = folder_->Sum(name);
    return sum ? Variant(*sum) : Variant();
  }
  if (folder_->context()->FindColumn(name)) return Variant();
  return std::string();
}

void FolderTotalImpl::SetProperty(std::string_view name, const Variant& value) {
  // Any name is stored, and it then hides the computed sum for that name.
  values_[std::string(name)] = value;
  folder_->context()->dirty = true;
}

// --- Selection and document ------------------------------------------------

int SelectionImpl::Kind() const { return tickers.empty() && folders.empty() ? other_kind : 1; }

std::vector<TickerPtr> SelectionImpl::SelectedTickers() const {
  return {tickers.begin(), tickers.end()};
}

std::vector<FolderPtr> SelectionImpl::SelectedFolders() const {
  return {folders.begin(), folders.end()};
}

// The context is built first because the top folder points at it; dirty is cleared last because
// SetName sets it.
DocumentImpl::DocumentImpl(std::string name, platform::Clock* clock, HistoryStore* history,
                           const ExchangeRates* rates)
    : name_(std::move(name)),
      context_(std::make_unique<DocumentContext>()),
      selection_(std::make_shared<SelectionImpl>()) {
  context_->clock = clock;
  context_->history = history;
  context_->rates = rates;
  top_ = std::make_shared<FolderImpl>(context_.get());
  top_->MarkTop();
  top_->SetName(kRootFolderName);
  context_->dirty = false;
}

TickerPtr DocumentImpl::NewTicker() { return std::make_shared<TickerImpl>(context_.get()); }

FolderPtr DocumentImpl::NewFolder() { return std::make_shared<FolderImpl>(context_.get()); }

// Empty segments are skipped, so a leading, trailing or doubled slash is harmless, and a first
// segment equal to kRootFolderName is skipped at the top. Names are compared exactly and the first
// matching child is taken.
std::shared_ptr<FolderImpl> DocumentImpl::FindFolder(std::string_view path) const {
  std::shared_ptr<FolderImpl> folder = top_;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty()) continue;
    if (folder == top_ && part == kRootFolderName) continue;
    auto it = std::find_if(folder->folders().begin(), folder->folders().end(),
                           [part](const auto& f) { return f->Name() == part; });
    if (it == folder->folders().end()) return nullptr;
    folder = *it;
  }
  return folder;
}

std::vector<std::shared_ptr<TickerImpl>> DocumentImpl::AllTickers() const {
  std::vector<std::shared_ptr<TickerImpl>> all;
  // The lambda recurses by passing itself as `self`.
  auto walk = [&all](const auto& self, const std::shared_ptr<FolderImpl>& folder) -> void {
    all.insert(all.end(), folder->tickers().begin(), folder->tickers().end());
    for (const auto& f : folder->folders()) self(self, f);
  };
  walk(walk, top_);
  return all;
}

// Builds the whole ticker list on each call; symbols are matched ignoring case.
std::shared_ptr<TickerImpl> DocumentImpl::FindTicker(std::string_view symbol) const {
  for (const auto& t : AllTickers()) {
    if (SameName(t->Symbol(), symbol)) return t;
  }
  return nullptr;
}

// Checks each pair a total converts: a ticker's or sub-folder's currency against its folder's.
// Codes are deduplicated by exact text; without rates nothing is reported.
std::vector<std::string> CurrenciesWithoutRate(const DocumentImpl& document) {
  std::vector<std::string> unknown;
  const ExchangeRates* rates = document.context().rates;
  if (!rates) return unknown;
  auto note = [&](std::string_view from, std::string_view to) {
    for (std::string& code : rates->UnknownIn(from, to)) {
      if (std::find(unknown.begin(), unknown.end(), code) == unknown.end()) {
        unknown.push_back(std::move(code));
      }
    }
  };
  auto walk = [&](const auto& self, const FolderImpl& folder) -> void {
    const std::string currency = folder.EffectiveCurrency();
    for (const auto& t : folder.tickers()) note(t->EffectiveCurrency(), currency);
    for (const auto& f : folder.folders()) {
      note(f->EffectiveCurrency(), currency);
      self(self, *f);
    }
  };
  walk(walk, *document.top());
  return unknown;
}

// Skips the symbol itself in any case and every ticker whose table name differs ignoring case;
// other symbols are kept once, ignoring case.
std::vector<std::string> SymbolsSharingHistoryTable(const DocumentImpl& document,
                                                    std::string_view symbol) {
  const std::string table = HistoryTableName(symbol);
  std::vector<std::string> others;
  for (const auto& t : document.AllTickers()) {
    const std::string other = t->Symbol();
    if (SameName(other, symbol) || !SameName(HistoryTableName(other), table)) continue;
    if (std::none_of(others.begin(), others.end(),
                     [&other](const std::string& o) { return SameName(o, other); })) {
      others.push_back(other);
    }
  }
  return others;
}

// Tables are merged by upper-case name, keeping the first spelling seen; symbols are deduplicated
// ignoring case, and a table with fewer than two symbols is dropped at the end.
std::vector<SharedHistoryTable> SharedHistoryTables(const DocumentImpl& document) {
  std::vector<SharedHistoryTable> tables;
  std::map<std::string, std::size_t> index;  // by the table name in upper case
  for (const auto& t : document.AllTickers()) {
    const std::string symbol = t->Symbol();
    const std::string table = HistoryTableName(symbol);
    const auto [at, added] = index.emplace(platform::AsciiUpper(table), tables.size());
    if (added) tables.push_back({table, {}});
    std::vector<std::string>& symbols = tables[at->second].symbols;
    if (std::none_of(symbols.begin(), symbols.end(),
                     [&symbol](const std::string& s) { return SameName(s, symbol); })) {
      symbols.push_back(symbol);
    }
  }
  std::erase_if(tables, [](const SharedHistoryTable& t) { return t.symbols.size() < 2; });
  return tables;
}

// Climbs until a folder has no parent, leaving out that folder's name, so the top folder gives ""
// and top > Growth > Europe gives "Growth/Europe".
std::string FolderPath(const FolderImpl& folder) {
  std::string path;
  const Folder* f = &folder;
  FolderPtr parent;
  while ((parent = f->ParentFolder())) {
    path = path.empty() ? f->Name() : f->Name() + "/" + path;
    f = parent.get();
  }
  return path;
}

}  // namespace quovera::host
