// Reading a ticker's ten configured values out of a parsed page, as the
// update cycle does for every page it loads.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pages/page_extraction.h"
#include "pages/page_location.h"
#include "platform/html_document.h"
#include "storage/plugin_database.h"

namespace {

namespace fs = std::filesystem;
using quovera::platform::Variant;

// Binary mode keeps the page's bytes exactly as stored on disk.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One tickervalues row to be inserted for the AAPL quote page.
struct Location {
  const char* value;
  const char* tag;
  const char* tag_class;
  // Null for the price, which is found by its tag and class alone; otherwise the label is written
  // as "Fixed Value" and row is written to row1 as well.
  const char* label;
  int row, col;
  // Characters passed as the location's text column; null when the value has none.
  const char* noise;
};

// Ten values of the saved quote page: its price element and nine cells of
// its summary tables, each found by its label.
const Location kLocations[] = {
    {"Price", "SPAN", "Trsdu(0.3s) Fw(b) Fz(36px) Mb(-4px) D(ib)", nullptr, 0, 0, nullptr},
    {"Prev Close", "TABLE", "W(100%)", "Previous Close", 0, 1, nullptr},
    {"Open", "TABLE", "W(100%)", "Open", 1, 1, nullptr},
    {"Bid", "TABLE", "W(100%)", "Bid", 2, 1, nullptr},
    {"Ask", "TABLE", "W(100%)", "Ask", 3, 1, nullptr},
    {"Volume", "TABLE", "W(100%)", "Volume", 6, 1, ","},
    {"High", "TABLE", "W(100%)", "Day's Range", 4, 1, nullptr},
    {"Low", "TABLE", "W(100%)", "52 Week Range", 5, 1, nullptr},
    {"EPS", "TABLE", "W(100%)", "EPS (TTM)", 3, 1, nullptr},
    {"P/E Ratio", "TABLE", "W(100%)", "PE Ratio (TTM)", 2, 1, nullptr},
};

// Times the parse alone, so the extraction benchmark can be read as the cost on top of an already
// parsed page.
void BM_ParseQuotePage(benchmark::State& state) {
  const std::string html = ReadFile(QUOVERA_PAGES "/yahoo_quote_aapl_2020.html");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        quovera::platform::HtmlDocument::Parse(html, "https://finance.test/AAPL"));
  }
  // Bytes per iteration times iterations lets the report show parse throughput.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_ParseQuotePage)->Unit(benchmark::kMillisecond);

void BM_ExtractTenValues(benchmark::State& state) {
  const std::string html = ReadFile(QUOVERA_PAGES "/yahoo_quote_aapl_2020.html");
  auto page = quovera::platform::HtmlDocument::Parse(html, "https://finance.test/AAPL");
  // The template database is copied so the inserts below never touch it; overwrite_existing keeps
  // a copy left by an earlier run from making the copy fail.
  const fs::path db_path = fs::temp_directory_path() / "quovera-extraction-bench.mdb";
  fs::copy_file(fs::path(QUOVERA_LIB_DIR) / "Quovera.tic", db_path,
                fs::copy_options::overwrite_existing);
  auto db = quovera::storage::Database::Open(db_path.string());
  const std::string url = "https://finance.test/AAPL";
  // The ticker row is keyed by ticker and url, the same pair the tables are sought by in the timed
  // loop.
  db.Execute("INSERT INTO tickers (ticker, downloadsite, WebCur) VALUES ('AAPL', ?, 'USD')",
             {Variant(url)});
  for (const Location& l : kLocations) {
    db.Execute(
        "INSERT INTO tickervalues (ticker, downloadsite, value, Tag, TagClass, \"Fixed Value\", "
        "row1, col1, row, col, text) "
        "VALUES ('AAPL', ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)",
        {Variant(url), Variant(l.value), Variant(l.tag), Variant(l.tag_class),
         l.label ? Variant(l.label) : Variant::Null(), l.label ? Variant(l.row) : Variant::Null(),
         Variant(l.row), Variant(l.col), l.noise ? Variant(l.noise) : Variant::Null()});
  }
  // Both tables are opened once, outside the timed loop, so only seeking and reading are measured.
  auto tickers = db.OpenTable("tickers");
  auto values = db.OpenTable("tickervalues");
  int stored = 0;
  for (auto _ : state) {
    // Both tables are repositioned on the AAPL/url key on every pass, so each pass reads the same
    // rows from the start.
    tickers.Seek({Variant("AAPL"), Variant(url)});
    values.Seek({Variant("AAPL"), Variant(url)});
    auto result = quovera::pages::ReadConfiguredValues(*page, tickers, values);
    // Reset on each pass, so the counter reports how many values the last pass marked as stored.
    stored = 0;
    for (const auto& v : result.values) stored += v.stored;
  }
  state.counters["values_stored"] = stored;
  tickers.Close();
  values.Close();
  fs::remove(db_path);
}
BENCHMARK(BM_ExtractTenValues)->Unit(benchmark::kMillisecond);

// The noise characters of a number location taken out of an element of
// state.range(0) bytes of letters: one pass per character, whatever the size.
void BM_StripNoiseFromLargeElement(benchmark::State& state) {
  // Half the requested size goes on each side of the number: 64 << 10 gives 32,768 'x', "12.5" and
  // 32,768 'y', 65,540 bytes in all.
  const auto half = static_cast<std::size_t>(state.range(0) / 2);
  std::string text(half, 'x');
  text += "12.5";
  text.append(half, 'y');
  for (auto _ : state) {
    // Both filler letters are among the noise characters, so every byte around the number is one
    // to strip.
    benchmark::DoNotOptimize(quovera::pages::KeptText(text, "xy USD", "", ""));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_StripNoiseFromLargeElement)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(2 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
