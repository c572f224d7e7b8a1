// The ticker refresh on a large document: 1,000 tickers in 10 portfolios,
// each with ten years of daily history, driven through the plug-in object
// as the host drives it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "host/application.h"
#include "platform/date.h"
#include "platform/registry.h"
#include "platform/scripted_user_interface.h"
#include "plugin/quoveras.h"

namespace {

namespace fs = std::filesystem;
using quovera::platform::MakeDate;
using quovera::platform::Variant;

constexpr int kPortfolios = 10;
constexpr int kTickersPerPortfolio = 100;
// Passed to OnMenuItemSelected as the reload command.
constexpr int kReloadRates = 33420;

// Symbol(2, 7) gives "P2T7.DE"; MakeHistory and the document use the same names, so the history
// tables match the tickers.
std::string Symbol(int p, int t) {
  return "P" + std::to_string(p) + "T" + std::to_string(t) + ".DE";
}

// history_data.db with ten years of weekdays for every ticker, made once
// and kept between runs.
void MakeHistory(const fs::path& folder, quovera::host::HistoryStore& store) {
  // The marker is written only after every table, so an interrupted build is redone on the next
  // run.
  const fs::path done = folder / "history.complete";
  if (fs::exists(done)) return;
  const double first = MakeDate(2015, 1, 1).serial, last = MakeDate(2024, 12, 31).serial;
  for (int p = 0; p < kPortfolios; ++p) {
    for (int t = 0; t < kTickersPerPortfolio; ++t) {
      std::vector<quovera::host::HistoryRow> rows;
      double price = 50 + t;
      for (double day = first; day <= last; ++day) {
        // Days 0 and 1 of the cycle are skipped, leaving five of every seven days.
        const int weekday = static_cast<int>(day) % 7;  // 0 is a Saturday
        if (weekday == 0 || weekday == 1) continue;
        // ((day * 7919 + t) % 21 - 10) / 10 lies in -1..1, so each day's price moves by at most
        // 0.03% either way.
        price *= 1.0 + 0.0003 * ((static_cast<int>(day) * 7919 + t) % 21 - 10) / 10.0;
        // Each row holds the day, four figures derived from the running price and a constant 1000.
        rows.push_back({day, price * 0.99, price * 1.01, price * 0.98, price, 1000.0});
      }
      store.Write(quovera::host::HistoryTableName(Symbol(p, t)), rows);
    }
  }
  std::ofstream(done) << "ok\n";
}

struct BigDocument {
  BigDocument() {
    folder = fs::temp_directory_path() / "quovera-refresh-bench";
    fs::create_directories(folder / "install");
    fs::copy_file(fs::path(QUOVERA_LIB_DIR) / "Quovera.tic", folder / "install" / "Quovera.tic",
                  fs::copy_options::overwrite_existing);
    std::ofstream(folder / "forex.txt") << "EUR\tEUR\t1\nUSD\tUS Dollar\t0.9\n";
    // The registry maps the Quovera.Quoveras class to {B}, whose in-process server path points
    // into the install folder created above.
    registry = quovera::platform::Registry::FromText(
        "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Quovera.Quoveras\\Clsid]\n@=\"{B}\"\n\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{B}\\InprocServer32]\n@=\"" +
        (folder / "install" / "Quovera.so").string() + "\"\n");
    app = std::make_shared<quovera::host::ApplicationImpl>(loop, ui, folder.string());
    // The history is built before the document so the refreshes find it in place.
    MakeHistory(folder, app->history());

    document = std::make_shared<quovera::host::DocumentImpl>("Big", &clock, &app->history(),
                                                             &app->rates());
    document->context().currency = "EUR";
    for (int p = 0; p < kPortfolios; ++p) {
      auto portfolio = document->NewFolder();
      portfolio->SetName("Portfolio " + std::to_string(p));
      portfolio->SetProperty("Currency", "EUR");
      document->top()->Insert(portfolio, -1);
      for (int t = 0; t < kTickersPerPortfolio; ++t) {
        // The cast to TickerImpl is needed for AddTransaction.
        auto ticker = std::static_pointer_cast<quovera::host::TickerImpl>(document->NewTicker());
        ticker->SetProperty("Symbol", Symbol(p, t));
        // Every fourth ticker is in USD and gets a forex of 0.9 on its buys, the USD rate written
        // to forex.txt.
        ticker->SetProperty("Currency", t % 4 == 0 ? "USD" : "EUR");
        ticker->SetProperty("Price", 60.0 + t);
        ticker->SetProperty("Last Trade", MakeDate(2024, 12, 20, 17, 30));
        quovera::host::TransactionData buy;
        buy.date = MakeDate(2019, 3, 1);
        buy.shares = 10 + t;
        buy.price = 40;
        buy.forex = t % 4 == 0 ? 0.9 : 1;
        ticker->AddTransaction(buy);
        // The second buy reuses every field of the first except the date.
        buy.date = MakeDate(2023, 6, 1);
        ticker->AddTransaction(buy);
        portfolio->Insert(quovera::host::TickerPtr(ticker), -1);
      }
    }
    app->OpenDocument(document);
    app->Start(24LL * 60 * 60 * 1000);

    quovera::platform::PlatformServices services;
    services.loop = &loop;
    services.ui = &ui;
    services.registry = &registry;
    services.data_folder = folder.string();
    plugin = quovera::plugin::Quoveras::Create(services);
    loop.AdvanceBy(1000);  // the start-up chain: columns, rates, first refreshes
  }

  // The plug-in is released before the application stops.
  ~BigDocument() {
    plugin.reset();
    app->Stop();
  }

  fs::path folder;
  // Members are initialized in declaration order and the loop is built from the clock, so the
  // clock must stay declared before the loop.
  quovera::platform::ManualClock clock{MakeDate(2024, 12, 20, 18, 0)};
  quovera::platform::EventLoop loop{clock, true};
  quovera::platform::ScriptedUserInterface ui;
  quovera::platform::Registry registry;
  std::shared_ptr<quovera::host::ApplicationImpl> app;
  std::shared_ptr<quovera::host::DocumentImpl> document;
  std::shared_ptr<quovera::plugin::Quoveras> plugin;
};

// A function-local static builds the costly document once, on first use, and shares it between
// both benchmarks.
BigDocument& Document() {
  static BigDocument document;
  return document;
}

// The host's reload command: exchange rates again, then the ticker figures
// of every ticker (period prices, returns, costs, share of portfolio).
void BM_TickerFiguresRefresh(benchmark::State& state) {
  BigDocument& doc = Document();
  for (auto _ : state) {
    doc.plugin->Invoke("OnMenuItemSelected", {Variant(kReloadRates)});
  }
  // Items count tickers, so the rate reads as tickers refreshed per second.
  state.SetItemsProcessed(state.iterations() * kPortfolios * kTickersPerPortfolio);
  // A refresh that computed nothing would be fast for the wrong reason.
  auto last = doc.document->top()->folders().back()->Tickers().back();
  if (last->GetProperty("_3YR").ToText().empty() || last->GetProperty("_TCC").ToText().empty()) {
    state.SkipWithError("the refresh left the ticker figures empty");
  }
  doc.loop.AdvanceBy(5000);  // lets the folder refresh that the command scheduled run
}
BENCHMARK(BM_TickerFiguresRefresh)->Unit(benchmark::kMillisecond)->Iterations(5);

// The folder figures: percentages and period returns of every folder.
void BM_FolderFiguresRefresh(benchmark::State& state) {
  BigDocument& doc = Document();
  for (auto _ : state) {
    // One ticker update per iteration, on the first ticker of the first portfolio.
    doc.plugin->Invoke("OnTickerUpdated",
                       {Variant(doc.document->top()->folders()[0]->Tickers()[0])});
    doc.loop.AdvanceBy(250);  // the debounced folder refresh
  }
  auto total = doc.document->top()->folders().back()->GetFolderTotal();
  // The benchmark is marked as failed only when both figures are empty.
  if (total->GetProperty("% 3 Year Ret.").IsEmpty() &&
      total->GetProperty("% Portfolio").IsEmpty()) {
    state.SkipWithError("the refresh left the folder figures empty");
  }
}
BENCHMARK(BM_FolderFiguresRefresh)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
