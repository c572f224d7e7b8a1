// "Create Portfolio" of each kind on a generated document of 1,000 held
// tickers in 20 folders, 20 transactions each over 15 years, 4 asset
// classes: each run is a whole `quovera create-portfolio` process (load,
// start-up chain, creation, both refreshes, save), timed from outside. A
// `quovera show` process on the same document is the baseline of what every
// run pays before and after the command.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr int kTickers = 1000;
constexpr int kFolders = 20;
constexpr int kTransactions = 20;
constexpr int kYears = 15;

// Every ticker stays held (a sale takes a third of its shares); its
// transactions are purchases, sales, dividends and now and then a split;
// a quarter have no currency, so that their folder's counts.
ordered_json GeneratedDocument() {
  std::mt19937 random(15);
  auto uniform = [&random](double low, double high) {
    return std::round(std::uniform_real_distribution<double>(low, high)(random) * 100) / 100;
  };
  const std::vector<std::string> classes = {"Equity", "Bonds", "Real Estate", "Commodities"};
  const char* const types[] = {"Stock", "ETF", "Fund", "Bond"};
  const char* const exchanges[] = {"NYSE", "NASDAQ", "XETRA", "LSE", "FUND\r"};
  const char* const currencies[] = {"USD", "EUR", "GBP", ""};
  const int first_year = 2024 - kYears + 1;

  ordered_json folders = ordered_json::array();
  for (int f = 0; f < kFolders; ++f) {
    ordered_json tickers = ordered_json::array();
    for (int i = 0; i < kTickers / kFolders; ++i) {
      const int n = f * (kTickers / kFolders) + i;
      long shares = 0;
      ordered_json transactions = ordered_json::array();
      for (int k = 0; k < kTransactions; ++k) {
        char date[16];
        std::snprintf(date, sizeof date, "%d-%02d-%02d", first_year + k * kYears / kTransactions,
                      1 + (k * 7 + n) % 12, 1 + (k * 3 + n) % 28);
        ordered_json t = {{"Date", date}};
        if (k == 0 || shares < 10 || k % 4 == 1) {
          const long bought = 10 + static_cast<long>(random() % 91);
          shares += bought;
          t["Type"] = "Buy";
          t["Shares"] = bought;
          t["Price"] = uniform(5, 500);
          t["Commission"] = 4.95;
        } else if (k % 4 == 2) {
          t["Type"] = "Sell";
          t["Shares"] = shares / 3;
          t["Price"] = uniform(5, 500);
          shares -= shares / 3;
        } else if (k % 10 == 7) {
          shares *= 2;
          t["Type"] = "Split";
          t["Ratio"] = "2:1";
        } else {
          t["Type"] = "Dividend";
          t["Price"] = uniform(1, 50);
        }
        transactions.push_back(std::move(t));
      }
      const std::size_t first = random() % classes.size();
      const int part = std::vector<int>{100, 100, 60, 70}[random() % 4];
      ordered_json asset_classes = {{classes[first], part}};
      if (part < 100) asset_classes[classes[(first + 1 + random() % 3) % 4]] = 100 - part;
      char symbol[8];
      std::snprintf(symbol, sizeof symbol, "T%04d", n);
      ordered_json ticker = {{"Symbol", symbol},
                             {"Name", "Ticker " + std::to_string(n)},
                             {"Type", types[n % 4]},
                             {"Exchange", exchanges[n % 5]},
                             {"Price", uniform(5, 500)}};
      if (*currencies[n % 4]) ticker["Currency"] = currencies[n % 4];
      ticker["asset_classes"] = asset_classes;
      ticker["transactions"] = std::move(transactions);
      tickers.push_back(std::move(ticker));
    }
    char name[16];
    std::snprintf(name, sizeof name, "Folder %02d", f + 1);
    ordered_json folder = {{"name", name}, {"Active", true}};
    if (f % 3) folder["Currency"] = f % 2 ? "USD" : "EUR";
    folder["tickers"] = std::move(tickers);
    folders.push_back(std::move(folder));
  }
  return {{"format", "quovera-portfolio"}, {"version", 1},
          {"name", "Generated"},           {"currency", "EUR"},
          {"asset_classes", classes},      {"folders", folders}};
}

const fs::path& GeneratedFile() {
  static const fs::path path = [] {
    const fs::path file = fs::temp_directory_path() / "quovera-create-portfolio-bench.json";
    std::ofstream(file) << GeneratedDocument().dump(2) << "\n";
    return file;
  }();
  return path;
}

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `quovera ARGS` on a fresh copy of the generated document in a fresh
// data folder, timing the process alone: wall time, and its processor time
// as the counter cpu_ms (on a busy machine the wall time waits for a core).
void RunShell(benchmark::State& state, const std::string& args) {
  const fs::path folder = fs::temp_directory_path() / "quovera-create-portfolio-bench";
  double cpu = 0;
  for (auto _ : state) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(GeneratedFile(), folder / "doc.json");
    std::ofstream(folder / "forex.txt") << "EUR\tEuro\t1\nUSD\tUS Dollar\t0.9\nGBP\tPound\t1.2\n";
    const std::string command = "QUOVERA_NOW=2024-12-20T18:00 '" QUOVERA_SHELL "' --data-dir '" +
                                folder.string() + "' --doc '" + (folder / "doc.json").string() +
                                "' " + args + " >/dev/null";
    const double cpu_before = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    cpu += ChildrenCpuSeconds() - cpu_before;
    if (status != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["cpu_ms"] =
      1000 * cpu / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  state.counters["document_MB"] =
      static_cast<double>(fs::file_size(folder / "doc.json")) / (1024 * 1024);
  fs::remove_all(folder);
}

void BM_ShowBaseline(benchmark::State& state) { RunShell(state, "show --format csv"); }
BENCHMARK(BM_ShowBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CreatePortfolio(benchmark::State& state, const char* kind) {
  RunShell(state, std::string("create-portfolio ") + kind);
}
BENCHMARK_CAPTURE(BM_CreatePortfolio, by_year, "by-year")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_CreatePortfolio, by_currency, "by-currency")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_CreatePortfolio, by_exchange, "by-exchange")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_CreatePortfolio, by_type, "by-type")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_CreatePortfolio, by_asset_class, "by-asset-class")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
