// One "Update Funds" over 200 tickers whose pages come from a server on
// this machine: the whole cycle through the plug-in object, the real
// browser and the real plug-in database.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/application.h"
#include "platform/date.h"
#include "platform/registry.h"
#include "platform/scripted_user_interface.h"
#include "plugin/quoveras.h"
#include "storage/plugin_database.h"

namespace {

namespace fs = std::filesystem;
using quovera::platform::MakeDate;
using quovera::platform::Variant;

constexpr int kTickers = 200;

// A quote page of some weight: a header, a summary table with a label and
// a class-marked price, and filler tables around them.
std::string QuotePage(int i) {
  // Each page is built from its index alone, so ticker Ti's numbers are known in advance: page i
  // shows 100+i plus ".25" as the price and 99+i plus ".75" as the previous close.
  std::string page = "<html><head><title>Quote " + std::to_string(i) + "</title></head><body>";
  for (int t = 0; t < 20; ++t) {
    page +=
        "<table class=\"filler\"><tr><td>Row</td><td>" + std::to_string(t) + "</td></tr></table>";
  }
  page += "<span class=\"price\">" + std::to_string(100 + i) + ".25</span>";
  page += "<table class=\"summary\"><tr><td>Previous Close</td><td>" + std::to_string(99 + i) +
          ".75</td></tr><tr><td>Volume</td><td>1,234,567</td></tr></table></body></html>";
  return page;
}

// Counts the CPU time of the whole process, all threads, as seconds with a nanosecond fraction.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_UpdateCycle200(benchmark::State& state) {
  httplib::Server server;
  // The route takes digits only, so matches[1] always holds the page index that std::stoi reads.
  server.Get(R"(/quote/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(QuotePage(std::stoi(request.matches[1])), "text/html; charset=utf-8");
  });
  // A free port on the loopback address is chosen here, and the download addresses written below
  // are built from it.
  const int port = server.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks, so it runs on its own thread until server.stop() near the end, after
  // which the thread is joined.
  std::thread listener([&server] { server.listen_after_bind(); });

  const fs::path folder = fs::temp_directory_path() / "quovera-update-bench";
  // Removing the folder first means every run starts without files left by an earlier run.
  fs::remove_all(folder);
  fs::create_directories(folder / "install");
  fs::copy_file(fs::path(QUOVERA_LIB_DIR) / "Quovera.tic", folder / "install" / "Quovera.tic");

  quovera::platform::SystemClock clock(MakeDate(2024, 12, 23, 18, 0));
  quovera::platform::EventLoop loop(clock, true);
  quovera::platform::ScriptedUserInterface ui;
  // The registry text points the plug-in's class entry at Quovera.so in the install folder.
  auto registry = quovera::platform::Registry::FromText(
      "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Quovera.Quoveras\\Clsid]\n@=\"{U}\"\n\n"
      "[HKEY_CLASSES_ROOT\\CLSID\\{U}\\InprocServer32]\n@=\"" +
      (folder / "install" / "Quovera.so").string() + "\"\n");
  auto app = std::make_shared<quovera::host::ApplicationImpl>(loop, ui, folder.string());
  auto document = std::make_shared<quovera::host::DocumentImpl>("Bench", &clock, &app->history(),
                                                                &app->rates());
  auto portfolio = document->NewFolder();
  portfolio->SetName("Main");
  document->top()->Insert(portfolio, -1);
  for (int i = 0; i < kTickers; ++i) {
    auto ticker = document->NewTicker();
    ticker->SetProperty("Symbol", "T" + std::to_string(i));
    ticker->SetProperty("Price", 1.0);
    portfolio->Insert(ticker, -1);
  }
  app->OpenDocument(document);
  // 24 * 60 * 60 * 1000 = 86,400,000, one day in milliseconds.
  app->Start(24LL * 60 * 60 * 1000);
  quovera::platform::PlatformServices services;
  services.loop = &loop;
  services.ui = &ui;
  services.registry = &registry;
  services.data_folder = folder.string();
  services.new_browser = [&loop](quovera::platform::BrowserEngine) {
    return quovera::platform::MakeCurlBrowser(loop);
  };
  auto plugin = quovera::plugin::Quoveras::Create(services);
  loop.Settle(10'000);

  {
    auto db = quovera::storage::Database::Open((folder / "Quovera.mdb").string());
    // One transaction holds all 800 inserts: 200 tickers, with one tickers row and three
    // tickervalues rows each.
    db.Execute("BEGIN");
    for (int i = 0; i < kTickers; ++i) {
      const std::string url =
          "http://127.0.0.1:" + std::to_string(port) + "/quote/" + std::to_string(i);
      const std::string symbol = "T" + std::to_string(i);
      db.Execute("INSERT INTO tickers (ticker, downloadsite, WebCur) VALUES (?, ?, 'EUR')",
                 {Variant(symbol), Variant(url)});
      // The price is taken from the SPAN whose class is "price".
      db.Execute(
          "INSERT INTO tickervalues (ticker, downloadsite, value, Tag, TagClass) VALUES (?, ?, "
          "'Price', 'SPAN', 'price')",
          {Variant(symbol), Variant(url)});
      // The label cell at row1 0, col1 0 must match "Previous Close", and the value is read from
      // row 0, col 1 of the same summary table.
      db.Execute(
          "INSERT INTO tickervalues (ticker, downloadsite, value, Tag, TagClass, \"Fixed Value\", "
          "row1, col1, row, col) "
          "VALUES (?, ?, 'Prev Close', 'TABLE', 'summary', 'Previous Close', 0, 0, 0, 1)",
          {Variant(symbol), Variant(url)});
      // The volume comes from row 1, col 1, whose page text is "1,234,567".
      db.Execute(
          "INSERT INTO tickervalues (ticker, downloadsite, value, Tag, TagClass, \"Fixed Value\", "
          "row1, col1, row, col, text) "
          "VALUES (?, ?, 'Volume', 'TABLE', 'summary', 'Volume', 1, 0, 1, 1, ',')",
          {Variant(symbol), Variant(url)});
    }
    db.Execute("COMMIT");
  }

  // The menu id is looked up once, outside the timed loop.
  const Variant update_funds = plugin->menu_ids()[quovera::plugin::kMenuUpdateFunds];
  double cpu = 0;
  for (auto _ : state) {
    // Only the Invoke call is timed. Setup and teardown stay out of the CPU counter.
    const double before = ProcessCpuSeconds();
    plugin->Invoke("OnMenuItemSelected", {update_funds});
    cpu += ProcessCpuSeconds() - before;
  }
  // Every thread of the process counts here: the loop's, the browser's
  // (transfer, decoding, parsing) and the local server's, so this is an
  // upper bound of the plug-in's own time; the rest of the wall time is
  // waiting on the network and on the disk.
  state.counters["cpu_ms_per_ticker"] =
      1000 * cpu / static_cast<double>(state.iterations() * kTickers);
  // Ticker T7 starts at price 1.0, and page 7 gives 107.25. Any other value means the pages were
  // not read into the document.
  if (std::abs(document->top()->Folders()[0]->Tickers()[7]->GetProperty("Price").ToDouble() -
               107.25) > 1e-9) {
    state.SkipWithError("the update did not read the pages");
  }
  // The plug-in is released before the application stops. The server is stopped before the join,
  // or listener.join() would wait forever.
  plugin.reset();
  app->Stop();
  server.stop();
  listener.join();
  fs::remove_all(folder);
}
// Each of the 3 iterations is reported in wall-clock milliseconds, network and disk waits
// included.
BENCHMARK(BM_UpdateCycle200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
