// "Search and Save" of the Ticker Lookup window on large pages: the largest
// real quote page kept with the tests (about 0.9 MB) and a generated 2 MB
// page of 500 tables whose last table holds the sample. Parsing the page and
// searching it (with the save) are timed apart.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "pages/value_location_search.h"
#include "platform/html_document.h"
#include "platform/scripted_user_interface.h"
#include "storage/config_store.h"

namespace {

namespace fs = std::filesystem;
using quovera::pages::LookupRequest;
using quovera::platform::HtmlDocument;

constexpr char kSite[] = "http://quotes.example/bench";

// Answers Yes to the reconfiguration question each search after the first
// asks, and keeps no record.
class AlwaysYes : public quovera::platform::ScriptedUserInterface {
 public:
  void ShowMessage(std::string_view) override {}
  bool AskYesNo(std::string_view) override { return true; }
};

std::string YahooPage() {
  std::ifstream in(fs::path(QUOVERA_TEST_DATA_DIR) / "pages" / "yahoo_quote_aapl_2020.html",
                   std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// 500 tables of 20 rows by 6 cells, about 2 MB; the sample 4711,25 stands in
// the last table only, in a table class of its own.
std::string GeneratedPage() {
  std::string html = "<html><head><title>Funds</title></head><body>\n";
  for (int t = 0; t < 500; ++t) {
    html += t == 499 ? "<table class='quote last'>" : "<table class='quote'>";
    html +=
        "<tr><th>Date</th><th>Open</th><th>High</th><th>Low</th><th>Close</th><th>Volume</th></"
        "tr>\n";
    for (int r = 0; r < 20; ++r) {
      html += "<tr><td class='date'>0" + std::to_string(1 + r % 9) + ".0" +
              std::to_string(1 + t % 9) + ".2020</td>";
      for (int c = 0; c < 4; ++c) {
        html += "<td class='num'>" + std::to_string(100 + (t * 37 + r * 11 + c) % 900) + "," +
                std::to_string(10 + (r + c) % 90) + " EUR</td>";
      }
      html += "<td class='num'>" + std::to_string(100000 + t * 20 + r) + "</td></tr>\n";
    }
    if (t == 499) html += "<tr><td>Last</td><td>4711,25 EUR</td></tr>\n";
    html += "</table>\n";
  }
  return html + "</body></html>\n";
}

// A configuration store of its own, copied from the template.
struct Store {
  Store() {
    folder = fs::temp_directory_path() / "quovera-lookup-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(fs::path(QUOVERA_LIB_DIR) / "Quovera.tic", folder / "Quovera.mdb");
    store = quovera::storage::OpenConfigStore(folder.string());
  }
  ~Store() {
    store = quovera::storage::ConfigStore();
    fs::remove_all(folder);
  }
  fs::path folder;
  quovera::storage::ConfigStore store;
};

LookupRequest Request(std::string sample) {
  LookupRequest request;
  request.ticker = "BENCH";
  request.url = kSite;
  request.value_type = "Price";
  request.sample = std::move(sample);
  request.currency = "EUR";
  return request;
}

void Parse(benchmark::State& state, const std::string& html) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(HtmlDocument::Parse(html, kSite));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void Search(benchmark::State& state, const std::string& html, const LookupRequest& request) {
  const std::shared_ptr<const HtmlDocument> page = HtmlDocument::Parse(html, kSite);
  Store store;
  AlwaysYes ui;
  for (auto _ : state) {
    const quovera::pages::LookupResult result =
        quovera::pages::Lookup(*page, request, store.store, '.', ui);
    if (!result.found) state.SkipWithError("sample not found");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_LookupParseYahooPage(benchmark::State& state) {
  static const std::string html = YahooPage();
  Parse(state, html);
}
BENCHMARK(BM_LookupParseYahooPage)->Unit(benchmark::kMillisecond);

// The quote's price stands in a class-marked element, outside all tables.
void BM_LookupSearchYahooPage(benchmark::State& state) {
  static const std::string html = YahooPage();
  Search(state, html, Request("360.48"));
}
BENCHMARK(BM_LookupSearchYahooPage)->Unit(benchmark::kMillisecond);

void BM_LookupParseGeneratedPage(benchmark::State& state) {
  static const std::string html = GeneratedPage();
  Parse(state, html);
}
BENCHMARK(BM_LookupParseGeneratedPage)->Unit(benchmark::kMillisecond);

void BM_LookupSearchGeneratedPage(benchmark::State& state) {
  static const std::string html = GeneratedPage();
  Search(state, html, Request("4711,25"));
}
BENCHMARK(BM_LookupSearchGeneratedPage)->Unit(benchmark::kMillisecond);

// 500 nested divs around state.range(0) bytes of words, the price in the
// innermost: every element on the path holds the sample.
std::string NestedDivs(std::size_t words_bytes) {
  std::string words;
  while (words.size() < words_bytes) words += "lorem ipsum ";
  std::string html = "<html><body>";
  for (int i = 0; i < 500; ++i) html += "<div>";
  html += words + "<span class='px'>4711.25</span>" + words;
  for (int i = 0; i < 500; ++i) html += "</div>";
  return html + "</body></html>";
}

void BM_LookupSearchNestedDivs(benchmark::State& state) {
  const std::string html = NestedDivs(static_cast<std::size_t>(state.range(0)));
  Search(state, html, Request("4711.25"));
}
BENCHMARK(BM_LookupSearchNestedDivs)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// 120 nested tables around 1 MB of words, the price in the innermost cell.
void BM_LookupSearchNestedTables(benchmark::State& state) {
  std::string words;
  while (words.size() < (1u << 20)) words += "lorem ipsum ";
  std::string html = "<html><body>";
  for (int i = 0; i < 120; ++i) html += "<table><tr><td>" + std::string(i == 0 ? words : "");
  html += "<span>Last</span> 4711.25";
  for (int i = 0; i < 120; ++i) html += "</td></tr></table>";
  html += "</body></html>";
  Search(state, html, Request("4711.25"));
}
BENCHMARK(BM_LookupSearchNestedTables)->Unit(benchmark::kMillisecond);

// A page made to cost the search the most: state.range(0) spans, each of a
// class of its own, hold the sample among words, and as many nested divs
// (of which the parser keeps the outer 512 levels), each of a class of its
// own, hold it too; but an element of the same tag
// and class with another number stands before each of them, so the update
// would read that one and every match is passed over. The price the update
// does read stands last.
std::string HostileSearchPage(int count) {
  std::string html = "<html><body>";
  for (int i = 0; i < count; ++i) {
    html += "<span class='c" + std::to_string(i) + "'>Price 1.5</span>";
    html += "<div class='d" + std::to_string(i) + "'>Price 2.5</div>";
  }
  for (int i = 0; i < count; ++i)
    html += "<span class='c" + std::to_string(i) + "'>Price 4711.25</span>";
  for (int i = 0; i < count; ++i) html += "<div class='d" + std::to_string(i) + "'>";
  html += "Price 4711.25";
  for (int i = 0; i < count; ++i) html += "</div>";
  return html + "<b class='real'>Price 4711.25</b></body></html>";
}

void BM_LookupSearchHostilePage(benchmark::State& state) {
  const std::string html = HostileSearchPage(static_cast<int>(state.range(0)));
  Search(state, html, Request("4711.25"));
}
BENCHMARK(BM_LookupSearchHostilePage)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
