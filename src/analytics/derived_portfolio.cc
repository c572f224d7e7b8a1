/*
 * Builds a derived portfolio. CreateDerivedPortfolio checks the kind and that no top-level folder
 * has that name, then creates the new folder. It walks the held tickers of the top folder, then of
 * its active folders through CollectFolderTickers. CopyToGroups chooses each ticker's group keys
 * by kind, and CopyTickerToGroup clones the ticker into the group folder or adds its transactions
 * to an earlier clone. The DerivedPortfolio value is the shared state: its groups map finds
 * folders and clones again by name and symbol, and its asset_class field changes once per class
 * pass.
 */
#include "analytics/derived_portfolio.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "host/api/transaction_types.h"
#include "platform/date.h"
#include "platform/debug_log.h"
#include "platform/text.h"

namespace quovera::analytics {
namespace {

using platform::Variant;

// IsDerivedPortfolioName matches names against this list, so the walk skips a derived portfolio of
// any kind as a source.
constexpr std::string_view kKinds[] = {kByYear, kByCurrency, kByExchange, kByType, kByAssetClass};

std::string TypeOf(const host::Transaction& transaction) {
  return std::string(
      platform::Trim(transaction.GetProperty("Type").ToText(), platform::kWhitespace));
}

// Transaction types that carry an amount instead of shares: their "Price"
// is the amount.
bool IsCashType(std::string_view type) {
  const host::Movement movement = host::MovementOf(type);
  return movement == host::Movement::kCash || movement == host::Movement::kReturnOfCapital;
}

int YearOf(const host::Transaction& transaction) {
  return platform::Year(transaction.GetProperty("Date").ToDate());
}

// The whole key must be an integer: "2019 " or "In 2019" throws. The callers' catch blocks turn
// that into a message.
int YearOfKey(std::string_view key) {
  int year = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), year);
  if (error != std::errc() || end != key.data() + key.size()) {
    throw std::invalid_argument("No year: \"" + std::string(key) + "\"");
  }
  return year;
}

// Scales a transaction to an asset class's share: the shares it moves, its
// commission and, for a cash transaction, its amount. A split keeps its
// ratio.
void ScaleTransaction(host::Transaction& transaction, double percent) {
  const std::string type = TypeOf(transaction);
  if (IsSplitType(type)) return;
  // Example: a class at 40 percent gives a factor of 0.4, so a purchase of 50 shares becomes 20
  // and a commission of 10 becomes 4.
  const double factor = percent / 100;
  auto scale = [&](std::string_view name) {
    const Variant value = transaction.GetProperty(name);
    // Text and other non-numbers stay as they are. A zero needs no write because it scales to
    // itself.
    if (!value.IsNumeric()) return;
    const double number = value.ToDouble();
    if (number != 0) transaction.SetProperty(name, number * factor);
  };
  scale("Shares");
  scale("Commission");
  if (IsCashType(type)) scale("Price");
}

bool Held(const host::Ticker& ticker) { return ticker.GetProperty("Shares").ToDouble() > 0; }

std::string TrimmedText(const Variant& value) {
  return std::string(platform::Trim(value.ToText(), platform::kWhitespace));
}

// The group folder of `name`, created and inserted into the derived
// portfolio when it is not there yet.
DerivedPortfolio::Group& GroupFolder(DerivedPortfolio& target, std::string_view key) {
  // Groups are found by folder name rather than by raw key, so two keys that give the same name
  // share one group folder.
  const std::string name = GroupFolderName(target.kind, key);
  if (auto it = target.groups.find(name); it != target.groups.end()) return it->second;
  host::FolderPtr folder = target.document->NewFolder();
  folder->SetName(name);
  // The value -1 appends. For years it becomes the index of the first folder whose name ends in a
  // later year. Example: with In 2018 and In 2021 present, a new 2019 folder goes in at position
  // 1, keeping the years in ascending order.
  int position = -1;
  if (target.kind == kByYear) {
    const int year = YearOfKey(key);
    const auto folders = target.folder->Folders();
    for (std::size_t i = 0; i < folders.size(); ++i) {
      // Folders whose names do not end in a number give nullopt and are stepped over.
      const auto other = YearOfGroupFolder(folders[i]->Name());
      if (other && *other > year) {
        position = static_cast<int>(i);
        break;
      }
    }
  }
  target.folder->Insert(folder, position);
  return target.groups.emplace(name, DerivedPortfolio::Group{folder, {}}).first->second;
}

// Copies a held ticker into every group folder it belongs to.
void CopyToGroups(DerivedPortfolio& target, const host::TickerPtr& ticker,
                  std::string_view currency) {
  if (target.kind == kByYear) {
    // Each year with a share-moving transaction appears once, however many transactions fall in
    // it, so the ticker is copied once per such year.
    std::vector<int> years;
    for (const auto& t : ticker->Transactions()) {
      if (!OpensYearFolder(TypeOf(*t))) continue;
      const int year = YearOf(*t);
      if (std::find(years.begin(), years.end(), year) == years.end()) years.push_back(year);
    }
    for (int year : years) CopyTickerToGroup(target, std::to_string(year), ticker, currency);
  } else if (target.kind == kByCurrency) {
    std::string key = TrimmedText(ticker->GetProperty("Currency"));
    // A ticker without its own currency is grouped under the currency passed down from its
    // folders. If that is empty too, the folder is "In Default Currency".
    if (key.empty()) key = std::string(currency);
    CopyTickerToGroup(target, key, ticker, currency);
  } else if (target.kind == kByExchange) {
    CopyTickerToGroup(target, ExchangeKey(ticker->GetProperty("Exchange").ToText()), ticker,
                      currency);
  } else if (target.kind == kByType) {
    CopyTickerToGroup(target, ticker->GetProperty("Type").ToText(), ticker, currency);
  } else {
    // The class being walked is the key, so each class pass fills only that class's folder.
    CopyTickerToGroup(target, target.asset_class, ticker, currency);
  }
}

std::vector<std::string> AssetClassNames(const kernel::PluginContext& context) {
  std::vector<std::string> names;
  // Without an asset class manager the list stays empty, which CreateDerivedPortfolio reports as
  // no asset classes defined.
  if (auto manager = context.Manager<host::AssetClassManager>("AssetClassManager")) {
    for (const auto& asset_class : manager->Assetclasses()) names.push_back(asset_class->Name());
  }
  return names;
}

}  // namespace

bool IsDerivedPortfolioName(std::string_view name) {
  return std::find(std::begin(kKinds), std::end(kKinds), name) != std::end(kKinds);
}

std::string GroupFolderName(std::string_view kind, std::string_view key) {
  if (kind == kByYear) return "In " + std::string(key);
  if (kind == kByCurrency) {
    const std::string_view trimmed = platform::Trim(key, platform::kWhitespace);
    return "In " + std::string(trimmed.empty() ? std::string_view("Default Currency") : trimmed);
  }
  if (kind == kByType) return std::string(key) + "s";
  if (kind == kByExchange || kind == kByAssetClass) return std::string(key);
  throw std::invalid_argument("No kind of derived portfolio: \"" + std::string(kind) + "\"");
}

std::optional<int> YearOfGroupFolder(std::string_view name) {
  // Four characters or fewer are read whole. After the spaces are trimmed, "In 2020" gives 2020,
  // while "In 19" reads "n 19" and gives nullopt.
  std::string_view last = name.size() > 4 ? name.substr(name.size() - 4) : name;
  last = platform::Trim(last, platform::kSpaces);
  int year = 0;
  const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), year);
  if (error != std::errc() || end == last.data()) return std::nullopt;
  return year;
}

std::string ExchangeKey(std::string_view exchange) {
  return std::string(platform::Trim(exchange, platform::kWhitespace));
}

bool IsSplitType(std::string_view type) { return host::MovementOf(type) == host::Movement::kSplit; }

bool OpensYearFolder(std::string_view type) {
  type = platform::Trim(type, platform::kWhitespace);
  return !type.empty() && !IsSplitType(type) && !IsCashType(type);
}

void CopyTickerToGroup(DerivedPortfolio& target, std::string_view key,
                       const host::TickerPtr& source, std::string_view currency) {
  try {
    double percent = 100;
    if (target.kind == kByAssetClass) {
      percent = source->GetAssetClassPct(target.asset_class);
      // A share of 0 returns before any group folder exists, so a class never gets an empty folder
      // for this ticker.
      if (percent == 0) return;
    }
    const bool by_year = target.kind == kByYear;
    // The year is parsed before GroupFolder runs, so a key that is not a year throws without
    // leaving a new folder behind.
    const int year = by_year ? YearOfKey(key) : 0;
    DerivedPortfolio::Group& group = GroupFolder(target, key);
    const std::string symbol = source->GetProperty("Symbol").ToText();
    auto found = group.tickers.find(symbol);
    if (found == group.tickers.end()) {
      host::TickerPtr clone = source->Clone();
      if (!currency.empty() && TrimmedText(clone->GetProperty("Currency")).empty()) {
        // Its figures stay in the currency it had where it came from.
        clone->SetProperty("Currency", std::string(currency));
      }
      group.folder->Insert(clone, -1);
      group.tickers.emplace(symbol, clone);
      if (target.kind == kByAssetClass) {
        for (const auto& t : clone->Transactions()) ScaleTransaction(*t, percent);
      } else if (by_year) {
        // A later split stays, so that the year's shares count in today's
        // units.
        const auto transactions = clone->Transactions();
        // Example for key 2019: a 2018 purchase and a 2020 sale are removed, while a 2019 purchase
        // and a 2021 split stay.
        for (auto t = transactions.rbegin(); t != transactions.rend(); ++t) {
          const int of = YearOf(**t);
          if (of != year && !(of > year && IsSplitType(TypeOf(**t)))) {
            clone->RemoveTransaction(*t);
          }
        }
      }
      return;
    }
    const host::TickerPtr& existing = found->second;
    for (const auto& t : source->Transactions()) {
      // For an existing clone, splits are never added again. A year folder takes only the
      // transactions dated in its own year.
      if (by_year && (YearOf(*t) != year || IsSplitType(TypeOf(*t)))) continue;
      host::TransactionPtr added = existing->InsertTransaction(t);
      if (target.kind == kByAssetClass) ScaleTransaction(*added, percent);
    }
  } catch (const std::exception& e) {
    platform::LogSwallowed("CopyTickerToGroup", e);
    // The catch is inside this function, so a failure ends only this ticker's copy and the
    // caller's walk goes on.
    target.context.ui().ShowMessage("Error Create Folder");
  }
}

void CollectFolderTickers(DerivedPortfolio& target, const host::FolderPtr& folder,
                          std::string_view inherited_currency) {
  try {
    // A folder's own currency overrides the inherited one and is handed on to its sub-folders.
    std::string currency = TrimmedText(folder->GetProperty("Currency"));
    if (currency.empty()) currency = std::string(inherited_currency);
    for (const auto& ticker : folder->Tickers()) {
      if (Held(*ticker)) CopyToGroups(target, ticker, currency);
    }
    for (const auto& sub : folder->Folders()) {
      // An inactive sub-folder is skipped together with everything below it.
      if (sub->GetProperty("Active").ToBool()) CollectFolderTickers(target, sub, currency);
    }
  } catch (const std::exception& e) {
    platform::LogSwallowed("CollectFolderTickers", e);
    target.context.ui().ShowMessage("Error Make Portfolio1");
  }
}

host::FolderPtr CreateDerivedPortfolio(const kernel::PluginContext& context, std::string_view kind,
                                       std::string_view document_currency) {
  host::FolderPtr created;
  try {
    auto document = context.ActiveDocument();
    const host::FolderPtr top = document->TopFolder();
    std::vector<std::string> classes;
    if (kind == kByAssetClass) {
      classes = AssetClassNames(context);
      if (classes.empty()) {
        context.ui().ShowMessage("No Asset Classes defined!");
        return nullptr;
      }
    } else {
      GroupFolderName(kind, "");  // refuses an unknown kind before anything is created
      // One empty class name makes the pass loop below run exactly once for kinds that have no
      // classes.
      classes.emplace_back();
    }
    for (const auto& folder : top->Folders()) {
      if (folder->Name() == kind) {
        context.ui().ShowMessage("The Portfolio \"" + std::string(kind) +
                                 "\" has already been created");
        return nullptr;
      }
    }
    created = document->NewFolder();
    created->SetName(kind);
    top->Insert(created, -1);

    // The groups map is kept across class passes. Each class names its own folder, so the passes
    // do not mix.
    DerivedPortfolio target{context, document, std::string(kind), created, {}, {}};
    for (const std::string& asset_class : classes) {
      target.asset_class = asset_class;
      for (const auto& ticker : top->Tickers()) {
        // Top-folder tickers fall back to document_currency. Folders start from an empty inherited
        // currency and rely on their own currency.
        if (Held(*ticker)) CopyToGroups(target, ticker, document_currency);
      }
      for (const auto& folder : top->Folders()) {
        // No derived portfolio is a source, this one least of all: its
        // holdings are already counted where they came from.
        if (IsDerivedPortfolioName(folder->Name())) continue;
        if (folder->GetProperty("Active").ToBool()) CollectFolderTickers(target, folder, "");
      }
    }
  } catch (const std::exception& e) {
    platform::LogSwallowed("CreateDerivedPortfolio", e);
    context.ui().ShowMessage("Error Make Portfolio");
  }
  return created;
}

}  // namespace quovera::analytics
