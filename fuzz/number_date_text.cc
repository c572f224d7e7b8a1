// Reading and writing numbers and dates: any text reads without fault, and
// what is written reads back as the value it was written from.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "platform/date.h"
#include "platform/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quovera::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ReadLeadingNumber(text);
  for (const char separator : {'.', ','}) {
    if (const std::optional<double> number = ReadPageNumber(text, separator)) {
      QUOVERA_FUZZ_CHECK(std::isfinite(*number));
      // The shortest form (15 significant digits at most) reads back as a
      // number of the same form, with either mark.
      const std::string shortest = FormatShortest(*number, separator);
      const std::optional<double> again = ParseNumber(shortest, separator);
      QUOVERA_FUZZ_CHECK(again && FormatShortest(*again, separator) == shortest);
      (void)FormatFixed(*number, 2, separator);
      (void)RoundHalfEven(*number, 2);
    }
    if (const std::optional<double> number = ParseNumber(text, separator)) {
      if (std::isfinite(*number)) {
        const std::string shortest = FormatShortest(*number, separator);
        const std::optional<double> again = ParseNumber(shortest, separator);
        QUOVERA_FUZZ_CHECK(again && FormatShortest(*again, separator) == shortest);
      }
    }
  }
  for (const DateOrder order : {DateOrder::kDayMonth, DateOrder::kMonthDay}) {
    if (const std::optional<Date> date = ReadDateText(text, order)) {
      // An ISO text of the date reads back as the same day and time.
      const std::string iso = FormatIsoDate(*date);
      const std::optional<Date> again = ParseIsoDate(iso);
      QUOVERA_FUZZ_CHECK(again && FormatIsoDate(*again) == iso);
      const std::optional<Date> read = ReadDateText(iso, order);
      QUOVERA_FUZZ_CHECK(read && FormatIsoDate(*read) == iso);
    }
  }
  (void)DateOrderOfSample(text);
  (void)MonthOfName(text.substr(0, 16));
  if (const std::optional<Date> date = ParseIsoDate(text)) {
    const std::optional<Date> again = ParseIsoDate(FormatIsoDate(*date));
    QUOVERA_FUZZ_CHECK(again && FormatIsoDate(*again) == FormatIsoDate(*date));
  }
  return 0;
}
