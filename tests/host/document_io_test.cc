/*
 * Checks how portfolio documents are read from and written to JSON files. ParseDocument and
 * LoadDocument build a DocumentImpl of folders, tickers, transactions, columns and asset classes,
 * SerializeDocument turns it back into text, and SaveDocument puts that text on disk. Documents
 * are built against a ManualClock fixed at 2025-01-01, in a scratch folder for each test. The
 * tests cover an exact serialize–parse–serialize round trip, and error messages that name the file
 * and a slash path such as /folders/0/tickers/1. They also cover key order and number spelling
 * kept from a loaded file, and how saving treats temporary files, mode and owner, symbolic links,
 * invalid UTF-8 and stale temporaries.
 */
#include "host/document_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/date.h"
#include "support/print.h"

namespace quovera::platform {}  // namespace quovera::platform

namespace quovera::host {
namespace {

using platform::Date;
using platform::MakeDate;
using platform::VariantType;
using ::testing::HasSubstr;

// Returns the file's bytes unchanged, read in binary mode.
std::string ReadFile(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

std::vector<std::string> FilesIn(const std::string& dir) {
  // Names are sorted, hidden names included, so the comparisons do not depend on directory order.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A document with `depth` folders one inside the other, the innermost
// holding a ticker.
std::string Folders(int depth) {
  // With depth 2 this builds {"name": "Deep", "folders": [{"name": "F0", "folders": [{"name":
  // "F1", "tickers": [...]}]}]}. The one ticker buys 3 shares and has a price of 2, so its value
  // is 6 wherever it ends up nested.
  std::string text = "{\"name\": \"Deep\"";
  for (int i = 0; i < depth; ++i)
    text += ", \"folders\": [{\"name\": \"F" + std::to_string(i) + "\"";
  text +=
      ", \"tickers\": [{\"Symbol\": \"X\", \"Price\": 2, \"transactions\": [{\"Date\": "
      "\"2024-01-02\", \"Type\": \"Buy\", \"Shares\": 3, \"Price\": 1}]}]";
  // Each level opened above is closed with "}]", and the final "}" closes the document object.
  for (int i = 0; i < depth; ++i) text += "}]";
  return text + "}";
}

class DocumentIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears leftovers of an earlier run of the same test before use.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::shared_ptr<DocumentImpl> Parse(const std::string& text) {
    // "in.json" is the file name that error messages must carry.
    return ParseDocument(text, "in.json", &clock_, nullptr, nullptr);
  }

  static std::shared_ptr<TickerImpl> AddTicker(DocumentImpl& document, const FolderPtr& folder,
                                               const std::string& symbol) {
    // NewTicker returns a ticker not yet placed in any folder; the cast relies on its object being
    // a TickerImpl.
    auto ticker = std::static_pointer_cast<TickerImpl>(document.NewTicker());
    ticker->SetProperty("Symbol", symbol);
    folder->Insert(TickerPtr(ticker));
    return ticker;
  }

  static void Add(TickerImpl& ticker, TransactionData data) {
    ticker.AddTransaction(std::move(data));
  }

  // A document with something of everything a document holds.
  std::shared_ptr<DocumentImpl> RichDocument() {
    auto document = std::make_shared<DocumentImpl>("Rich", &clock_, nullptr, nullptr);
    document->TopFolder()->SetProperty("Currency", "EUR");
    document->asset_classes() = {"Equity", "Bonds"};
    ColumnDefinition gain;
    gain.name = "% Chg PBY";
    // Computes a percentage from Price and the hidden _PBY property; the parsed form is kept
    // beside its text.
    gain.expression = "(100*(Price-_PBY))/_PBY";
    gain.parsed = Expression::Parse(gain.expression);
    document->context().columns.push_back(gain);
    ColumnDefinition memo;
    memo.name = "Comment";
    memo.memo = true;
    // The memo column is stored under its own key, so the round trip must bring back both the key
    // and the flag.
    memo.key = "_memo_comment";
    memo.flag = true;
    document->context().columns.push_back(memo);

    FolderPtr growth = document->NewFolder();
    growth->SetName("Growth");
    growth->SetProperty("Currency", "USD");
    document->TopFolder()->Insert(growth);
    // Folder totals can carry properties of their own, which serialization must keep.
    growth->GetFolderTotal()->SetProperty("% Ann. Ret.", 12.5);
    growth->GetFolderTotal()->SetProperty("_Note", "checked");

    auto aapl = AddTicker(*document, growth, "AAPL");
    aapl->SetProperty("Name", "Apple \"Inc.\"\nline two");
    aapl->SetProperty("Currency", "USD");
    aapl->SetProperty("Price", 254.49);
    aapl->SetProperty("Volume", std::int64_t{51234567});
    aapl->SetProperty("Active", true);
    aapl->SetProperty("Notes", Variant::Null());
    // One date with a time of day and one without, both of which must come back as dates.
    aapl->SetProperty("Last Trade", MakeDate(2024, 12, 20, 22, 0, 5));
    aapl->SetProperty("HistoryStart", MakeDate(2019, 1, 2));
    aapl->SetProperty("_D", MakeDate(2023, 2, 28));
    aapl->SetProperty("_PBY", 2.0);
    aapl->SetProperty("Comment", "keep");
    // Percentages per asset class, keyed by names from the document's list.
    aapl->asset_classes()["Equity"] = 100;
    TransactionData buy;
    buy.date = MakeDate(2019, 5, 2);
    buy.shares = 10;
    buy.price = 210;
    // forex and commission must survive the round trip.
    buy.forex = 0.893;
    buy.commission = 7.5;
    Add(*aapl, buy);
    TransactionData split;
    split.date = MakeDate(2020, 8, 31);
    split.type = "Split";
    split.ratio = "4:1";
    Add(*aapl, split);
    TransactionData dividend;
    dividend.date = MakeDate(2021, 5, 14, 10, 30);
    dividend.type = "Dividend";
    dividend.price = 8.8;
    dividend.currency = "USD";
    dividend.symbol = "AAPL";
    Add(*aapl, dividend);

    FolderPtr watch = document->NewFolder();
    watch->SetName("Watchlist");
    watch->SetProperty("Active", false);
    growth->Insert(watch);
    AddTicker(*document, watch, "TSLA")->SetProperty("Price", 421.06);

    FolderPtr income = document->NewFolder();
    income->SetName("Income");
    document->TopFolder()->Insert(income);
    auto bond = AddTicker(*document, income, "XBND.DE");
    bond->asset_classes()["Bonds"] = 60;
    bond->asset_classes()["Equity"] = 40;
    // A ticker placed directly in the top folder, outside any subfolder.
    AddTicker(*document, document->TopFolder(), "CASH");
    return document;
  }

  // A fixed clock makes every time-dependent value repeatable.
  platform::ManualClock clock_{MakeDate(2025, 1, 1)};
  // Built when the fixture is constructed, while current_test_info already names the running test.
  const std::string dir_ = ::testing::TempDir() + "document_io_test_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(DocumentIoTest, RoundTripKeepsEverything) {
  const std::string text = SerializeDocument(*RichDocument());
  const auto document = Parse(text);
  // Serializing the parsed text must reproduce it byte for byte.
  EXPECT_EQ(SerializeDocument(*document), text);

  // The text alone does not show the kinds of the values.
  const auto aapl = document->FindTicker("AAPL");
  ASSERT_NE(aapl, nullptr);
  struct Case {
    const char* name;
    VariantType type;
  };
  const Case cases[] = {
      {"Name", VariantType::kString},       {"Price", VariantType::kDouble},
      {"Volume", VariantType::kInteger},    {"Active", VariantType::kBoolean},
      {"Notes", VariantType::kNull},        {"Last Trade", VariantType::kDate},
      {"HistoryStart", VariantType::kDate}, {"_D", VariantType::kDate},
      {"_PBY", VariantType::kDouble},       {"Comment", VariantType::kString},
  };
  // Each property keeps its Variant kind through text, so an integer does not come back as a
  // double and a date does not come back as a string.
  for (const Case& c : cases) EXPECT_EQ(aapl->GetProperty(c.name).type(), c.type) << c.name;
  EXPECT_EQ(aapl->GetProperty("Last Trade"), Variant(MakeDate(2024, 12, 20, 22, 0, 5)));
  EXPECT_EQ(aapl->GetProperty("_D"), Variant(MakeDate(2023, 2, 28)));
  EXPECT_EQ(aapl->GetProperty("Name"), Variant("Apple \"Inc.\"\nline two"));
  // Computed columns are recomputed after parsing: 100 * (254.49 - 2) / 2 = 12624.5.
  EXPECT_EQ(aapl->GetProperty("% Chg PBY"), Variant(100 * (254.49 - 2) / 2));
  // 10 shares bought before a 4:1 split give 40.
  EXPECT_EQ(aapl->GetProperty("Shares"), Variant(40.0));
  // The split's ratio reads back through the transaction's Currency property.
  EXPECT_EQ(aapl->transactions()[1]->GetProperty("Currency"), Variant("4:1"));
  EXPECT_EQ(aapl->GetAssetClassPct("Equity"), 100);

  const auto growth = document->FindFolder("Growth");
  ASSERT_NE(growth, nullptr);
  EXPECT_EQ(growth->GetFolderTotal()->GetProperty("% Ann. Ret."), Variant(12.5));
  // Growth's own currency overrides the EUR of the top folder, which becomes context().currency.
  EXPECT_EQ(growth->EffectiveCurrency(), "USD");
  EXPECT_FALSE(document->FindFolder("Growth/Watchlist")->Active());
  EXPECT_TRUE(growth->Active());
  EXPECT_EQ(document->context().currency, "EUR");
  EXPECT_EQ(document->asset_classes(), (std::vector<std::string>{"Equity", "Bonds"}));
  // A freshly parsed document does not count as changed.
  EXPECT_FALSE(document->context().dirty);
}

TEST_F(DocumentIoTest, FaultsNameThePlace) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<const char*> expected;  // parts of the message
  };
  const Case cases[] = {
      {"invalid JSON", "{\n  \"name\": \"x\",\n  \"folders\": [,]\n}", {"in.json", "line 3"}},
      {"not an object", "[1]", {"in.json", "object"}},
      {"other format", R"({"format": "other"})", {"/format"}},
      {"newer version", R"({"version": 2})", {"/version"}},
      {"ticker without symbol",
       R"({"folders": [{"name": "A", "tickers": [{"Symbol": "X"}, {"Name": "no symbol"}]}]})",
       {"/folders/0/tickers/1", "Symbol"}},
      {"folder without name", R"({"folders": [{"tickers": []}]})", {"/folders/0", "name"}},
      {"split without ratio",
       R"({"tickers": [{"Symbol": "X", "transactions": [{"Date": "2020-01-01", "Type": "Split"}]}]})",
       {"/tickers/0/transactions/0", "Ratio"}},
      {"split with a bad ratio",
       R"({"tickers": [{"Symbol": "X", "transactions": [{"Date": "2020-01-01", "Type": "split", "Ratio": "4:0"}]}]})",
       {"/tickers/0/transactions/0", "Ratio"}},
      {"shares as text",
       R"({"tickers": [{"Symbol": "X", "transactions": [{"Date": "2020-01-01", "Type": "Buy", "Shares": "10"}]}]})",
       {"/tickers/0/transactions/0/Shares", "number"}},
      {"no date",
       R"({"tickers": [{"Symbol": "X", "transactions": [{"Date": "2020-02-30", "Type": "Buy"}]}]})",
       {"/tickers/0/transactions/0/Date", "date"}},
      {"symbol as number", R"({"tickers": [{"Symbol": 5}]})", {"/tickers/0/Symbol", "text"}},
      {"tickers not a list", R"({"tickers": {"Symbol": "X"}})", {"/tickers", "list"}},
      {"value that is a list",
       R"({"tickers": [{"Symbol": "X", "Price": [1]}]})",
       {"/tickers/0/Price"}},
      {"bad date object",
       R"({"tickers": [{"Symbol": "X", "_D": {"date": "soon"}}]})",
       {"/tickers/0/_D/date"}},
      {"asset class as text",
       R"({"tickers": [{"Symbol": "X", "asset_classes": {"Equity": "all"}}]})",
       {"/tickers/0/asset_classes/Equity"}},
      {"column without expression",
       R"({"columns": [{"name": "C"}]})",
       {"/columns/0", "expression"}},
      {"column with a bad expression",
       R"({"columns": [{"name": "C", "expression": "1 +"}]})",
       {"/columns/0/expression"}},
      {"memo flag as text",
       R"({"columns": [{"name": "C", "memo": "_c", "flag": "yes"}]})",
       {"/columns/0/flag"}},
      {"currency as number", R"({"currency": 1})", {"/currency", "text"}},
      // Numbers past the range of a double: the file and the place, never the
      // parser's own exception.
      {"number too large",
       "{\"tickers\": [{\"Symbol\": \"X\",\n  \"Price\": 1e400}]}",
       {"in.json", "line 2, column 12", "1e400", "too large"}},
      {"negative number too large",
       R"({"tickers": [{"Symbol": "X", "Price": -2E+309}]})",
       {"line 1", "-2E+309", "too large"}},
      {"number of 400 digits",
       "{\"currency\": \"EUR\", \"n\": " + std::string(400, '9') + "}",
       {"line 1, column 26", "99999", "too large"}},
      // Nesting: a few dozen levels of folders are what a portfolio needs.
      {"folders nested too deep",
       Folders(kMostFolderDepth + 1),
       {"in.json", "/folders/0/folders/0/", "nested more than 50 levels"}},
      {"JSON nested too deep",
       std::string(10'000, '[') + std::string(10'000, ']'),
       {"in.json", "line 1, column 117", "nested more than 116 levels"}},
  };
  for (const Case& c : cases) {
    try {
      Parse(c.text);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const DocumentError& e) {
      for (const char* part : c.expected) EXPECT_THAT(e.what(), HasSubstr(part)) << c.name;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": not a DocumentError: " << e.what();
    }
  }
}

TEST_F(DocumentIoTest, SaveReplacesTheFileAtomically) {
  const std::string path = dir_ + "/Portfolio.json";
  // An existing file must be replaced with the new contents, not appended to.
  std::ofstream(path) << "old contents";
  const auto document = RichDocument();
  SaveDocument(*document, path);
  EXPECT_EQ(ReadFile(path), SerializeDocument(*document));
  // Only the target remains afterwards, with no temporary file beside it.
  EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"Portfolio.json"});
  EXPECT_EQ(SerializeDocument(*LoadDocument(path, &clock_, nullptr, nullptr)),
            SerializeDocument(*document));
}

TEST_F(DocumentIoTest, FailedSaveLeavesNothingBehind) {
  const auto document = RichDocument();
  const std::string missing = dir_ + "/missing/Portfolio.json";
  // Saving into a missing folder throws and does not create the folder.
  EXPECT_THROW(SaveDocument(*document, missing), DocumentError);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing"));

  // A directory in the way cannot be replaced; it stays as it was.
  const std::string blocked = dir_ + "/Blocked.json";
  std::filesystem::create_directories(blocked + "/inside");
  // A directory at the target path makes the save throw and is left as it was, contents included.
  EXPECT_THROW(SaveDocument(*document, blocked), DocumentError);
  EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"Blocked.json"});
  EXPECT_EQ(FilesIn(blocked), std::vector<std::string>{"inside"});
}

TEST_F(DocumentIoTest, SaveKeepsKeyOrderAndNumbersAsWritten) {
  const std::string path = dir_ + "/Portfolio.json";
  // Keys in this file are deliberately out of the order the serializer would otherwise use, and
  // numbers are spelled as 50, 2.0 and 48.0.
  std::ofstream(path) << R"({"version": 1, "format": "quovera-portfolio", "name": "Kept",
    "currency": "EUR", "folders": [{"Currency": "EUR", "name": "Growth", "tickers": [
      {"Price": 50, "Symbol": "ZZZ", "Name": "Zed", "Yield": 2.0,
       "asset_classes": {"Equity": 60, "Bonds": 40},
       "transactions": [{"Type": "Buy", "Date": "2024-01-02", "Shares": 10, "Price": 48.0}]},
      {"Symbol": "AAA", "Price": 7}]}]})";
  const auto document = LoadDocument(path, &clock_, nullptr, nullptr);
  const auto zzz = document->FindTicker("ZZZ");
  zzz->SetProperty("Price", 51.25);
  // Setting a hidden property to an empty string means it is left out of the file.
  zzz->SetProperty("_PBY", std::string());  // empty hidden value: nothing to keep
  zzz->SetProperty("_PP", 100.0);
  // Setting the same value 7.0 keeps the spelling "7" that the file had.
  document->FindTicker("AAA")->SetProperty("Price", 7.0);  // same number, written as before
  document->FindFolder("Growth")->GetFolderTotal()->SetProperty("% 3 Year Ret.", std::string());
  SaveDocument(*document, path);

  const std::string text = ReadFile(path);
  // Returns where needle first occurs and records a failure when it does not occur; a bare call
  // just asserts presence.
  auto at = [&text](const char* needle) {
    const auto position = text.find(needle);
    EXPECT_NE(position, std::string::npos) << needle << " in\n" << text;
    return position;
  };
  // Keys in the order the file had them; new keys after them.
  EXPECT_LT(at("\"version\": 1"), at("\"format\""));
  // The six spaces are the serializer's indentation at folder depth.
  EXPECT_LT(at("\"Currency\": \"EUR\",\n      \"name\""), at("\"tickers\""));
  EXPECT_LT(at("\"Price\": 51.25"), at("\"Symbol\": \"ZZZ\""));
  // A new key (_PP) is written after the keys the file already had.
  EXPECT_LT(at("\"Yield\": 2.0"), at("\"_PP\": 100.0"));
  EXPECT_LT(at("\"Equity\": 60"), at("\"Bonds\": 40"));
  EXPECT_LT(at("\"Type\": \"Buy\""), at("\"Date\": \"2024-01-02\""));
  // Numbers as written: integers stay integers, 48.0 stays 48.0.
  at("\"Shares\": 10,\n");
  at("\"Price\": 48.0\n");
  at("\"Price\": 7\n");
  EXPECT_LT(at("\"Symbol\": \"ZZZ\""), at("\"Symbol\": \"AAA\""));
  // Empty hidden values and totals are not written.
  EXPECT_THAT(text, ::testing::Not(HasSubstr("_PBY")));
  // A folder total whose only property is an empty string writes no "totals" entry.
  EXPECT_THAT(text, ::testing::Not(HasSubstr("totals")));
  // What is written reads back as the document.
  const auto again = LoadDocument(path, &clock_, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(again->FindTicker("ZZZ")->GetProperty("Price").ToDouble(), 51.25);
  EXPECT_DOUBLE_EQ(again->FindTicker("ZZZ")->GetProperty("Shares").ToDouble(), 10);
  EXPECT_DOUBLE_EQ(again->FindTicker("ZZZ")->GetAssetClassPct("Bonds"), 40);
}

TEST_F(DocumentIoTest, LoadingAMissingFileNamesIt) {
  const std::string path = dir_ + "/No Such.json";
  try {
    // Loading a missing file throws DocumentError naming the path.
    LoadDocument(path, &clock_, nullptr, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const DocumentError& e) {
    EXPECT_THAT(e.what(), HasSubstr(path));
  }
}

TEST_F(DocumentIoTest, SamplePortfolio) {
  // Uses the sample shipped with the sources; QUOVERA_SOURCE_DIR is a string literal joined to the
  // path.
  const auto document = LoadDocument(QUOVERA_SOURCE_DIR "/data/sample/Sample Portfolio.json",
                                     &clock_, nullptr, nullptr);
  EXPECT_EQ(document->Name(), "Sample Portfolio");
  EXPECT_EQ(document->Folders().size(), 3u);  // with the inactive "Exchange Rates"
  const auto usd = document->FindTicker("USDEUR");
  ASSERT_NE(usd, nullptr);
  EXPECT_EQ(usd->GetProperty("Name").ToText(), "USD to EUR");
  const auto aapl = document->FindTicker("AAPL");
  ASSERT_NE(aapl, nullptr);
  EXPECT_DOUBLE_EQ(aapl->GetProperty("Shares").ToDouble(), 60);
  // Total cost adds each buy's cost and its commission divided by the buy's forex rate: 2100 + 7.5
  // / 0.893 + 3400 + 7.5 / 0.88.
  EXPECT_DOUBLE_EQ(aapl->GetProperty("Total Cost").ToDouble(),
                   2100 + 7.5 / 0.893 + 3400 + 7.5 / 0.88);
  EXPECT_EQ(aapl->EffectiveCurrency(), "USD");
  EXPECT_FALSE(document->FindFolder("Euro Growth/Watchlist")->Active());
  const std::string text = SerializeDocument(*document);
  EXPECT_EQ(SerializeDocument(*Parse(text)), text);
}

TEST_F(DocumentIoTest, DeepestFoldersAllowedLoadSaveAndSum) {
  // The deepest nesting the parser accepts still loads, sums and round-trips.
  const auto document = Parse(Folders(kMostFolderDepth));
  std::string path;
  // Builds "F0/F1/.../F49"-style paths, with kMostFolderDepth names joined by "/".
  for (int i = 0; i < kMostFolderDepth; ++i) path += (i ? "/F" : "F") + std::to_string(i);
  ASSERT_NE(document->FindFolder(path), nullptr);
  // The ticker's 3 shares at a price of 2 give 6, summed up through every level into the top
  // total.
  EXPECT_DOUBLE_EQ(document->TopFolder()->GetFolderTotal()->GetProperty("Total Value").ToDouble(),
                   6);
  const std::string text = SerializeDocument(*document);
  EXPECT_EQ(SerializeDocument(*Parse(text)), text);
}

TEST_F(DocumentIoTest, WholeNumberPastSignedRangeIsNotWrapped) {
  // One above the signed 64-bit range: it becomes a double rather than wrapping to a negative
  // integer.
  const auto document = Parse(R"({"tickers": [{"Symbol": "X", "_Big": 18446744073709551615}]})");
  const Variant big = document->FindTicker("X")->GetProperty("_Big");
  EXPECT_EQ(big.type(), VariantType::kDouble);
  EXPECT_DOUBLE_EQ(big.ToDouble(), 18446744073709551615.0);
}

TEST_F(DocumentIoTest, SaveKeepsModeAndOwner) {
  const std::string path = dir_ + "/Portfolio.json";
  std::ofstream(path) << "{}";
  // The saved file must keep mode 0600 rather than take the default mode for new files.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  // Only root may give a file to another user; others keep the mode alone.
  const bool root = ::geteuid() == 0;
  // chown to another owner succeeds only for root, so the owner check runs only there.
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
  }
  SaveDocument(*RichDocument(), path);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 4322u);
  }
  EXPECT_EQ(ReadFile(path), SerializeDocument(*RichDocument()));
}

TEST_F(DocumentIoTest, SaveWritesThroughSymbolicLinks) {
  // dir/link.json -> real/Portfolio.json, and a link to that link.
  std::filesystem::create_directories(dir_ + "/real");
  const std::string target = dir_ + "/real/Portfolio.json";
  std::ofstream(target) << "{}";
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  std::filesystem::create_symlink("real/Portfolio.json", dir_ + "/link.json");
  std::filesystem::create_symlink(dir_ + "/link.json", dir_ + "/link2.json");
  for (const char* link : {"/link.json", "/link2.json"}) {
    SCOPED_TRACE(link);
    const auto document = RichDocument();
    document->set_name(link);
    // Saving through either link rewrites the real target and leaves the link a link, with mode
    // 0640 kept and no temporary left in real/.
    SaveDocument(*document, dir_ + link);
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ + link));
    EXPECT_EQ(ReadFile(target), SerializeDocument(*document));
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(FilesIn(dir_ + "/real"), std::vector<std::string>{"Portfolio.json"});
  }
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"link.json", "link2.json", "real"}));
  // A link to a file not there yet creates it where the link points.
  std::filesystem::create_symlink("real/New.json", dir_ + "/new.json");
  SaveDocument(*RichDocument(), dir_ + "/new.json");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ + "/new.json"));
  EXPECT_EQ(ReadFile(dir_ + "/real/New.json"), SerializeDocument(*RichDocument()));
}

TEST_F(DocumentIoTest, TextThatIsNotUtf8IsRefusedAtSaveLeavingTheFile) {
  const std::string path = dir_ + "/Portfolio.json";
  std::ofstream(path) << "{}";
  const auto document = RichDocument();
  // A symbol holding a byte that is invalid in UTF-8.
  AddTicker(*document, document->TopFolder(), "BAD\xFF");
  try {
    SaveDocument(*document, path);
    ADD_FAILURE() << "saved";
  } catch (const DocumentError& e) {
    // The error names the path and the cause, and both the file and the folder stay as they were.
    EXPECT_THAT(e.what(), HasSubstr(path));
    EXPECT_THAT(e.what(), HasSubstr("not valid UTF-8"));
  }
  EXPECT_EQ(ReadFile(path), "{}");
  EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"Portfolio.json"});
}

TEST_F(DocumentIoTest, StaleTemporaryFilesOfGoneProcessesAreRemoved) {
  // A child that exits at once and is reaped gives a process id that is known to be gone.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);  // gone
  const std::string gone = std::to_string(child);
  const std::string path = dir_ + "/Portfolio.json";
  std::ofstream(path) << "{}";
  // Only the exact name ".Portfolio.json.tmp" plus the id of a gone process qualifies for removal.
  // Names for a running process (the parent or this one), another document, a trailing suffix or
  // no id at all stay.
  for (const std::string& name : std::vector<std::string>{
           ".Portfolio.json.tmp" + gone,                         // removed
           ".Portfolio.json.tmp" + std::to_string(::getppid()),  // its process runs
           ".Portfolio.json.tmp" + std::to_string(::getpid()),   // this process
           ".Other.json.tmp" + gone, ".Portfolio.json.tmp" + gone + "x", ".Portfolio.json.tmp"}) {
    std::ofstream(dir_ + "/" + name) << "{}";
  }
  // The return value counts the files removed, here one.
  EXPECT_EQ(RemoveStaleTemporaryFiles(path), 1);
  std::vector<std::string> left = {".Other.json.tmp" + gone,
                                   ".Portfolio.json.tmp",
                                   ".Portfolio.json.tmp" + std::to_string(::getppid()),
                                   ".Portfolio.json.tmp" + std::to_string(::getpid()),
                                   ".Portfolio.json.tmp" + gone + "x",
                                   "Portfolio.json"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(FilesIn(dir_), left);
}

}  // namespace
}  // namespace quovera::host
