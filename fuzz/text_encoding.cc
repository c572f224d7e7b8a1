// The page's charset found and decoded: any bytes under any Content-Type
// give well-formed UTF-8. The input's first line is the header.
#include "platform/text_encoding.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quovera::platform;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  const std::string_view header = line_end == std::string_view::npos
                                      ? std::string_view()
                                      : input.substr(0, std::min<std::size_t>(line_end, 200));
  const std::string_view body =
      line_end == std::string_view::npos ? input : input.substr(line_end + 1);
  (void)DetectCharset(body, header);
  QUOVERA_FUZZ_CHECK(quovera::fuzz::IsValidUtf8(DecodeToUtf8(body, header)));
  for (const char* charset : {"UTF-8", "windows-1252", "UTF-16LE", "UTF-16BE", "CP932", "GBK"}) {
    QUOVERA_FUZZ_CHECK(quovera::fuzz::IsValidUtf8(ConvertToUtf8(body, charset)));
  }
  return 0;
}
