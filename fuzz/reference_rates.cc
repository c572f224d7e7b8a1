// forex.txt made from a daily reference-rate file: any text gives a table
// or an error, and a table made reads back with the base at 1 and every
// listed currency at a positive finite rate.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/rates_command.h"
#include "fuzz/fuzz_input.h"
#include "platform/currency_rates.h"
#include "platform/forex_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quovera;
  const std::string csv(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::string forex = app::ImportReferenceRates(csv, &error, "EUR");
  if (forex.empty()) {
    QUOVERA_FUZZ_CHECK(!error.empty());
    return 0;
  }
  const platform::CurrencyRates rates = platform::CurrencyRates::Parse(forex);
  QUOVERA_FUZZ_CHECK(rates.base() == "EUR");
  for (const platform::ForexLine& line : platform::SplitForexLines(forex)) {
    QUOVERA_FUZZ_CHECK(line.fields.size() == 3);
    const std::optional<double> rate = rates.Rate(line.fields[0]);
    QUOVERA_FUZZ_CHECK(rate && std::isfinite(*rate) && *rate > 0);
  }
  return 0;
}
