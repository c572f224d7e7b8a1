// The page model: any bytes parse (no abort, no message of the parser's own
// on the terminal), every element's text and markup can be read, and the
// texts read from one walk of the page are each element's own.
#include "platform/html_document.h"

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quovera::platform::HtmlDocument;
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const auto document = HtmlDocument::Parse(html, "https://quotes.test/dir/page");
  QUOVERA_FUZZ_CHECK(document != nullptr && document->Root() != nullptr);
  const quovera::platform::HtmlPageTexts texts(*document);
  // Each element read on its own costs its size: a few hundred of them.
  std::size_t checked = 0;
  for (const auto* element : document->All()) {
    if (++checked > 300) break;
    QUOVERA_FUZZ_CHECK(texts.InnerText(*element) == element->InnerText());
    QUOVERA_FUZZ_CHECK(texts.InnerHtml(*element) == element->InnerHtml());
    (void)element->Src();
    (void)element->Rows();
  }
  for (const auto* image : document->Images()) (void)image->Src();
  return 0;
}
