// One day of history written for each of many tickers, the way the daily
// save of a large portfolio does it.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "host/application.h"
#include "platform/date.h"
#include "platform/running_objects.h"
#include "platform/scripted_user_interface.h"
#include "storage/history_writer.h"

namespace {

namespace fs = std::filesystem;
using quovera::platform::Variant;

// state.range(0) tickers each get one day written per iteration.
void BM_SaveHistoryDay(benchmark::State& state) {
  const int tickers = static_cast<int>(state.range(0));
  const fs::path folder = fs::temp_directory_path() / "quovera-history-bench";
  // A fresh data folder on each run, so history from an earlier run is not carried over.
  fs::remove_all(folder);
  fs::create_directories(folder);

  // A fixed clock, and an event loop whose second argument, skip_idle, is true.
  quovera::platform::ManualClock clock(quovera::platform::MakeDate(2024, 6, 3, 18, 0));
  quovera::platform::EventLoop loop(clock, true);
  quovera::platform::ScriptedUserInterface ui;
  auto app = std::make_shared<quovera::host::ApplicationImpl>(loop, ui, folder.string());
  auto document = std::make_shared<quovera::host::DocumentImpl>("Bench", &clock, &app->history(),
                                                                &app->rates());
  app->OpenDocument(document);
  app->Start();
  // The plug-in context is filled by hand with the loop, UI, data folder and the script module
  // found among the running objects after the application has started.
  quovera::kernel::PluginContext context;
  quovera::storage::HistoryDatabase history;
  context.services.loop = &loop;
  context.services.ui = &ui;
  context.services.data_folder = folder.string();
  context.script_module = std::dynamic_pointer_cast<quovera::host::ScriptModule>(
      quovera::platform::GetRunningObject(quovera::host::kScriptModuleClass));
  std::vector<quovera::host::TickerPtr> symbols;
  for (int i = 0; i < tickers; ++i) {
    auto ticker = document->NewTicker();
    ticker->SetProperty("Symbol", "SYM" + std::to_string(i) + ".DE");
    symbols.push_back(ticker);
  }

  // Starts at the serial of 2024-01-01 and grows by one per iteration, so each iteration writes a
  // new day instead of rewriting the same one.
  double day = quovera::platform::MakeDate(2024, 1, 1).serial;
  for (auto _ : state) {
    for (const auto& ticker : symbols) {
      quovera::storage::SaveHistoryDay(
          context, history, ticker->GetProperty("Symbol").ToText(),
          {Variant(10.0), Variant(11.0), Variant(9.5), Variant(10.5), Variant(12345.0)}, false,
          quovera::platform::Date{day}, ticker);
    }
    day += 1;
  }
  // Counted per ticker-day, so the rate reads as days saved per second.
  state.SetItemsProcessed(state.iterations() * tickers);
  // The application is stopped before its data folder is removed.
  app->Stop();
  fs::remove_all(folder);
}
BENCHMARK(BM_SaveHistoryDay)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
