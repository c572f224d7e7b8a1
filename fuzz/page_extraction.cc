// The update's reading of a value: a location drawn from the front of the
// input, the page from the rest. Whatever it finds is cleaned and read as a
// number and as a date without fault, and is what a walk of every element
// of the location's tag finds, without the page's index.
#include "pages/page_extraction.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_input.h"
#include "pages/page_location.h"
#include "platform/html_document.h"
#include "platform/text.h"
#include "storage/config_store.h"

namespace {

using quovera::platform::Variant;

Variant SmallIndex(quovera::fuzz::FuzzInput& input) {
  const std::uint8_t byte = input.Byte();
  if (byte == 0xFF) return Variant::Null();
  return Variant(static_cast<int>(byte % 8) - 1);
}

// The reading as a walk of the elements of the location's tag in document
// order, in two passes: the first element that matches gives the value
// (a table whose label does not match, or whose cell is empty, is passed
// over; one without the cell ends the reading).
std::optional<std::string> WalkedReading(const quovera::platform::HtmlDocument& page,
                                         const quovera::pages::ValueLocation& at,
                                         const quovera::storage::Recordset& tickers) {
  using namespace quovera;
  using platform::HtmlElement;
  const auto has_class = [&](const HtmlElement& element) {
    return at.tag_class && pages::ClassOf(element) == pages::NormalClass(*at.tag_class);
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const HtmlElement* element : page.GetElementsByTagName(at.tag)) {
      std::string found;
      if (at.tag == "TABLE") {
        if (at.tag_class && !has_class(*element)) continue;
        if (at.fixed_value) {
          const HtmlElement* label = nullptr;
          try {
            label = pages::CellAt(*element, at.row1.ToInteger(), at.col1.ToInteger());
          } catch (const std::exception&) {
          }
          if (label == nullptr ||
              !pages::LabelCellMatches(label->InnerText(),
                                       platform::Trim(*at.fixed_value, platform::kSpaces), pass))
            continue;
        }
        const HtmlElement* cell = pages::CellAt(*element, at.row.ToInteger(), at.col.ToInteger());
        if (cell == nullptr) throw std::runtime_error("no such cell");
        if (at.text && pages::IsImageAddress(*at.text)) {
          found = pages::CentredStars(
              pages::RatingStars(cell->InnerHtml(), pages::ImagePath(*at.text)));
        } else {
          found = cell->InnerText();
          if (found.empty()) continue;
        }
      } else if (at.tag == "IMG") {
        const std::string src = element->Src();
        if (!at.text || platform::AsciiUpper(src) != platform::AsciiUpper(*at.text)) continue;
        found = pages::CentredStars(pages::RatingStars(src, pages::ImagePath(*at.text)));
      } else {
        if (!has_class(*element)) continue;
        found = element->InnerText();
      }
      return pages::CleanFoundText(found, at, tickers);
    }
  }
  return std::nullopt;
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
  bool ended = false;  // a table smaller than the location ends the reading
  try {
    found = pages::ReadValueAt(*page, at, no_store);
  } catch (const std::exception&) {
    ended = true;
  }
  std::optional<std::string> walked;
  bool walk_ended = false;
  try {
    walked = WalkedReading(*page, at, no_store);
  } catch (const std::exception&) {
    walk_ended = true;
  }
  QUOVERA_FUZZ_CHECK(ended == walk_ended);
  if (ended) return 0;
  QUOVERA_FUZZ_CHECK(walked == found);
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
