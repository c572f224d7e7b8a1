// The lookup's search with the update's read-back: a sample, label and
// markers drawn from the front of the input, the page from the rest. A
// place the search saves is one the update reads: reading the saved record
// on the same page stores the value the lookup previewed.
#include "pages/value_location_search.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "fuzz/fuzz_input.h"
#include "pages/page_extraction.h"
#include "platform/html_document.h"
#include "platform/scripted_user_interface.h"
#include "storage/config_store.h"

namespace {

namespace fs = std::filesystem;
using namespace quovera;

class AlwaysYes : public platform::ScriptedUserInterface {
 public:
  void ShowMessage(std::string_view) override {}
  bool AskYesNo(std::string_view) override { return true; }
};

constexpr char kSite[] = "https://quotes.test/q";

// One store for the run, copied from the template.
storage::ConfigStore& Store() {
  static const fs::path folder =
      fs::temp_directory_path() / ("quovera-fuzz-search-" + std::to_string(::getpid()));
  static storage::ConfigStore store = [] {
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(fs::path(QUOVERA_LIB_DIR) / "Quovera.tic", folder / "Quovera.mdb");
    std::atexit([] { fs::remove_all(folder); });
    return storage::OpenConfigStore(folder.string());
  }();
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  static const char* const kTypes[] = {"Price", "Last Trade", "Name", "Prev Close"};
  pages::LookupRequest request;
  request.ticker = "FUZZ";
  request.url = kSite;
  request.value_type = kTypes[input.Byte() % 4];
  request.currency = "EUR";
  request.sample = input.Text(32);
  request.label = input.Text(32);
  request.start = input.Text(16);
  request.stop = input.Text(16);
  const char decimal_separator = input.Byte() % 2 ? ',' : '.';
  const auto page = platform::HtmlDocument::Parse(input.Rest(), kSite);

  storage::ConfigStore& store = Store();
  AlwaysYes ui;
  const pages::LookupResult result = pages::Lookup(*page, request, store, decimal_separator, ui);
  if (!result.found || result.outcome != pages::ValueOutcome::kStored) return 0;

  // The update reads the saved place on the same page.
  QUOVERA_FUZZ_CHECK(store.tickers.Seek({platform::Variant("FUZZ"), platform::Variant(kSite)}));
  QUOVERA_FUZZ_CHECK(store.values.Seek({platform::Variant("FUZZ"), platform::Variant(kSite)}));
  const pages::ExtractionResult read =
      pages::ReadConfiguredValues(*page, store.tickers, store.values);
  for (const pages::ExtractedValue& value : read.values) {
    if (value.value_type != result.location.value_type) continue;
    if (result.preview_points == 10) break;  // rating stars: shown, not converted
    QUOVERA_FUZZ_CHECK(value.outcome == pages::ValueOutcome::kStored ||
                       value.outcome == pages::ValueOutcome::kNoPageDay);
    if (value.outcome == pages::ValueOutcome::kStored) {
      QUOVERA_FUZZ_CHECK(pages::FormatStoredValue(value.value, decimal_separator) ==
                         result.preview);
    }
  }
  return 0;
}
