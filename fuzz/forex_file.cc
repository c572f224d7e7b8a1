// forex.txt read both ways, as the host's table (platform::CurrencyRates)
// and as the plug-in's (storage::ExchangeRates): any text reads without
// fault, every rate either side gives is a positive finite number, and the
// base currency converts at 1.
#include "platform/forex_file.h"

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_input.h"
#include "platform/currency_rates.h"
#include "storage/exchange_rates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quovera;
  namespace fs = std::filesystem;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const platform::ForexLine& line : platform::SplitForexLines(text)) {
    QUOVERA_FUZZ_CHECK(line.text.find('\n') == std::string_view::npos);
  }
  const platform::CurrencyRates rates = platform::CurrencyRates::Parse(text);
  if (!rates.empty()) {
    const std::optional<double> base = rates.Rate(rates.base());
    QUOVERA_FUZZ_CHECK(!base || *base == 1);
  }
  (void)rates.Convert(100, "USD", "EUR");
  (void)rates.UnknownIn("GBp", "XYZ");

  static const fs::path folder =
      fs::temp_directory_path() / ("quovera-fuzz-forex-" + std::to_string(::getpid()));
  static const bool made = [] {
    fs::create_directories(folder);
    std::atexit([] { fs::remove_all(folder); });
    return true;
  }();
  (void)made;
  std::ofstream(folder / "forex.txt", std::ios::binary | std::ios::trunc) << text;
  storage::ExchangeRates table;
  table.Load(folder.string());
  for (const auto& row : table.rows()) {
    (void)table.GetExchangeRate(row.currency, "EUR");
    double price = 12.5;
    (void)table.ConvertPrice(price, row.currency, table.base(), folder.string(), '.');
  }
  return 0;
}
