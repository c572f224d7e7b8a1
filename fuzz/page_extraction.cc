// The update's reading of a value: a location drawn from the front of the
// input, the page from the rest. Whatever it finds is cleaned and read as a
// number and as a date without fault.
#include "pages/page_extraction.h"

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "platform/html_document.h"
#include "storage/config_store.h"

namespace {

using quovera::platform::Variant;

Variant SmallIndex(quovera::fuzz::FuzzInput& input) {
  const std::uint8_t byte = input.Byte();
  if (byte == 0xFF) return Variant::Null();
  return Variant(static_cast<int>(byte % 8) - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quovera;
  fuzz::FuzzInput input(data, size);
  pages::ValueLocation at;
  // "Prev Close" is read as a number whatever the store holds, so no store
  // is needed.
  at.value_type = "Prev Close";
  static const char* const kTags[] = {"TABLE", "SPAN", "DIV", "IMG", "TD", "P", "*", ""};
  at.tag = kTags[input.Byte() % 8];
  const std::uint8_t present = input.Byte();
  const auto optional = [&](int bit) -> std::optional<std::string> {
    std::string text = input.Text();
    if (!(present & (1 << bit))) return std::nullopt;
    return text;
  };
  at.tag_class = optional(0);
  at.fixed_value = optional(1);
  at.text = optional(2);
  at.decimal = optional(3);
  at.start = optional(4);
  at.stop = optional(5);
  at.row1 = SmallIndex(input);
  at.col1 = SmallIndex(input);
  at.row = SmallIndex(input);
  at.col = SmallIndex(input);
  const auto page = platform::HtmlDocument::Parse(input.Rest(), "https://quotes.test/");
  const storage::Recordset no_store;
  std::optional<std::string> found;
  try {
    found = pages::ReadValueAt(*page, at, no_store);
  } catch (const std::exception&) {
    return 0;  // a table smaller than the location: the reading ends
  }
  // The page's texts read once give what each element's own walk gives.
  const platform::HtmlPageTexts texts(*page);
  try {
    QUOVERA_FUZZ_CHECK(pages::ReadValueAt(*page, at, no_store, &texts) == found);
  } catch (const std::exception&) {
    QUOVERA_FUZZ_CHECK(false);
  }
  if (!found) return 0;
  for (int category : {storage::kNumberCategory, storage::kDateCategory, storage::kTextCategory}) {
    pages::ValueOutcome outcome;
    const Variant value = pages::ConvertFoundText(*found, at, category, outcome);
    (void)pages::FormatStoredValue(value, '.');
  }
  (void)pages::NormalizeDateText(*found);
  return 0;
}
