// Derived portfolios: the held tickers of the whole document regrouped by
// year, currency, exchange, type or asset class into a new portfolio of the
// top folder, named like the kind, with one group folder per value. The
// source portfolios are not changed; the copies are the host's clones.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/api/host_api.h"
#include "kernel/plugin_context.h"

namespace quovera::analytics {

// The five kinds, as their menu items name them; a derived portfolio is the
// folder of the top folder named like its kind.
inline constexpr std::string_view kByYear = "By Year";
inline constexpr std::string_view kByCurrency = "By Currency";
inline constexpr std::string_view kByExchange = "By Exchange";
inline constexpr std::string_view kByType = "By Type";
inline constexpr std::string_view kByAssetClass = "By Asset Class";

// Whether `name` is the name of a derived portfolio of any kind.
bool IsDerivedPortfolioName(std::string_view name);

// The name of the group folder of `key`: "In " before the key for years and
// currencies, "s" after it for types ("Stocks"); an empty currency is
// "Default Currency". Throws std::invalid_argument for an unknown kind.
std::string GroupFolderName(std::string_view kind, std::string_view key);

// The year a group folder's name ends in: its last four characters read as
// a number, as far as they are one ("In 2019" gives 2019); nullopt when they
// start with none.
std::optional<int> YearOfGroupFolder(std::string_view name);

// The group key of an exchange: trimmed of white space, a final carriage
// return included.
std::string ExchangeKey(std::string_view exchange);

// Whether a transaction of this type makes the ticker's holding change in
// its year (purchase, sale, transfer): only those years get a year folder.
// A split or a cash transaction (dividend, interest, return of capital)
// alone opens none. Types are compared without regard to case.
bool OpensYearFolder(std::string_view type);
bool IsSplitType(std::string_view type);

// One derived portfolio while it is being filled: its folder, its kind, the
// asset class being walked, and its group folders with their tickers by
// symbol, so that a symbol is found again without a walk of the folder.
struct DerivedPortfolio {
  struct Group {
    host::FolderPtr folder;
    std::unordered_map<std::string, host::TickerPtr> tickers;
  };

  const kernel::PluginContext& context;
  std::shared_ptr<host::Document> document;
  std::string kind;
  host::FolderPtr folder;
  std::string asset_class;  // "By Asset Class": the class being walked
  std::map<std::string, Group, std::less<>> groups;
};

// Creates the derived portfolio of `kind` in the top folder and fills it
// from every held ticker (shares above 0) of the top folder and of its
// active folders, depth first. Derived portfolios, inactive folders and
// everything below them are left out. `document_currency` is the group key
// of top-folder tickers without a currency of their own. Shows "No Asset
// Classes defined!" (asset classes, none defined) or "The Portfolio "<kind>"
// has already been created" and creates nothing; shows "Error Make
// Portfolio" when the walk of the top folder fails, keeping what was done.
// Returns the new derived portfolio, or nullptr when none was created.
host::FolderPtr CreateDerivedPortfolio(const kernel::PluginContext& context, std::string_view kind,
                                       std::string_view document_currency);

// The walk of one active folder: its held tickers, then its active
// sub-folders. `inherited_currency` is the currency of the nearest folder
// above that has one (empty for a portfolio); a ticker without a currency
// takes the folder's own, else that one. A failure shows "Error Make
// Portfolio1" and ends this folder's walk.
void CollectFolderTickers(DerivedPortfolio& target, const host::FolderPtr& folder,
                          std::string_view inherited_currency);

// Copies `source` into the group folder of `key`, creating that folder
// (year folders in ascending order, the others at the end): a clone the
// first time its symbol comes to the folder, afterwards its transactions
// added to that clone. A year folder keeps the transactions of its year and
// the splits of later years; an asset class folder has every share count,
// commission and cash amount scaled to the class's percentage, and nothing
// when that is 0. A clone without a currency of its own is given
// `currency`, the one its figures are in. A failure shows "Error Create
// Folder".
void CopyTickerToGroup(DerivedPortfolio& target, std::string_view key,
                       const host::TickerPtr& source, std::string_view currency);

}  // namespace quovera::analytics
