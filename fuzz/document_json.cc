// The document loader: any text loads or is refused with the loader's own
// error (file and place), never a crash nor a library's exception; a
// document that loads is written and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "fuzz/fuzz_input.h"
#include "host/document_io.h"
#include "host/model.h"
#include "platform/clock.h"
#include "platform/date.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quovera;
  static platform::SystemClock clock(platform::MakeDate(2026, 12, 13));
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<host::DocumentImpl> document;
  try {
    document = host::ParseDocument(text, "fuzz.json", &clock, nullptr, nullptr);
  } catch (const host::DocumentError&) {
    return 0;  // refused, with a message naming the file and the place
  } catch (const std::exception& e) {
    std::fprintf(stderr, "a library's exception escaped the loader: %s\n", e.what());
    QUOVERA_FUZZ_CHECK(false);
  }
  QUOVERA_FUZZ_CHECK(document != nullptr);
  std::string written;
  try {
    written = host::SerializeDocument(*document);
  } catch (const host::DocumentError&) {
    return 0;  // a value that cannot be written (refused at save, with a message)
  }
  std::shared_ptr<host::DocumentImpl> again;
  try {
    again = host::ParseDocument(written, "fuzz.json", &clock, nullptr, nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "written document does not load: %s\n", e.what());
    QUOVERA_FUZZ_CHECK(false);
  }
  QUOVERA_FUZZ_CHECK(host::SerializeDocument(*again) == written);
  return 0;
}
