#include "platform/date.h"

#include <langinfo.h>
#include <locale.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/text.h"

namespace quovera::platform {
namespace {

namespace chr = std::chrono;

constexpr std::int64_t kSecondsPerDay = 86400;
// Day numbers beyond this are no calendar day std::chrono can name (its
// years end at +-32767); such values raise the host's "Overflow".
constexpr double kMaxDayNumber = 10'000'000;
constexpr chr::sys_days kDayZero = chr::sys_days{chr::year{1899} / chr::December / 30};

// A day number split the way the host reads it: the whole day, counted from
// 30 December 1899, and the time of day as a fraction in [0, 1). For days
// before day zero the serial is negative but the fraction still runs forward
// from midnight: -1.25 is 29 December 1899, 06:00, not 28 December 18:00.
struct SplitDate {
  std::int64_t day = 0;
  double time = 0;
};

[[noreturn]] void ThrowOverflow() { throw DispatchError("Overflow"); }

SplitDate Split(Date date) {
  if (!std::isfinite(date.serial) || std::fabs(date.serial) > kMaxDayNumber) ThrowOverflow();
  const double whole = std::trunc(date.serial);
  return {static_cast<std::int64_t>(whole), std::fabs(date.serial - whole)};
}

Date Join(std::int64_t day, double time) {
  if (std::fabs(static_cast<double>(day)) > kMaxDayNumber) ThrowOverflow();
  const double whole = static_cast<double>(day);
  return Date{day >= 0 ? whole + time : whole - time};
}

// The day and the second of that day, the time rounded to the nearest second.
// A time that rounds up to midnight belongs to the next day.
struct DaySecond {
  std::int64_t day = 0;
  std::int64_t second = 0;
};

DaySecond RoundToSecond(Date date) {
  SplitDate split = Split(date);
  std::int64_t second = std::llround(split.time * kSecondsPerDay);
  if (second >= kSecondsPerDay) {
    ++split.day;
    second -= kSecondsPerDay;
  }
  return {split.day, second};
}

chr::year_month_day Calendar(std::int64_t day) {
  return chr::year_month_day{kDayZero + chr::days{day}};
}

std::int64_t DayOf(chr::sys_days day) { return (day - kDayZero).count(); }

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Reads exactly `width` digits at `pos`; -1 when they are not all digits.
int ReadDigits(std::string_view text, std::size_t pos, std::size_t width) {
  if (pos + width > text.size()) return -1;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Month names and the abbreviations that are not the start of one of them,
// lower case, in UTF-8.
struct MonthNames {
  int month;
  std::string_view names[10];
};
constexpr MonthNames kMonthNames[] = {
    {1, {"january", "januar", "jänner", "janvier", "enero", "gennaio", "januari", "janeiro"}},
    {2,
     {"february", "februar", "février", "fevrier", "febrero", "febbraio", "februari", "fevereiro"}},
    {3, {"march", "märz", "maerz", "mars", "marzo", "maart", "março", "marco", "mrz", "mrt"}},
    {4, {"april", "avril", "abril", "aprile"}},
    {5, {"may", "mai", "mayo", "maggio", "mei", "maio"}},
    {6, {"june", "juni", "juin", "junio", "giugno", "junho"}},
    {7, {"july", "juli", "juillet", "julio", "luglio", "julho"}},
    {8, {"august", "août", "aout", "agosto", "augustus"}},
    {9, {"september", "septembre", "septiembre", "settembre", "setembro"}},
    {10, {"october", "oktober", "octobre", "octubre", "ottobre", "outubro"}},
    {11, {"november", "novembre", "noviembre", "novembro"}},
    {12, {"december", "dezember", "décembre", "decembre", "diciembre", "dicembre", "dezembro"}},
};

// Lower case of ASCII letters and of the accented capitals of Latin-1
// (U+00C0 to U+00DE, two bytes in UTF-8).
std::string LowerWord(std::string_view word) {
  std::string lower(word);
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(lower[i]);
    if (c >= 'A' && c <= 'Z') {
      lower[i] = static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xC3 && i + 1 < lower.size()) {
      const unsigned char next = static_cast<unsigned char>(lower[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97)
        lower[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return lower;
}

// A piece of a date text: a run of digits or a word.
struct DateToken {
  bool number = false;
  std::string text;
  std::size_t begin = 0, end = 0;  // byte positions in the text
};

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80;
}

std::vector<DateToken> DateTokens(std::string_view text) {
  std::vector<DateToken> tokens;
  for (std::size_t i = 0; i < text.size();) {
    const bool digit = IsAsciiDigit(text[i]);
    if (!digit && !IsWordByte(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && (digit ? IsAsciiDigit(text[j]) : IsWordByte(text[j]))) ++j;
    tokens.push_back({digit, std::string(text.substr(i, j - i)), i, j});
    i = j;
  }
  return tokens;
}

int NumberOf(const DateToken& token) {
  return token.text.size() > 6 ? 1000000 : std::atoi(token.text.c_str());
}

// Two-digit years as people mean them: 00-29 this century, 30-99 the last.
std::optional<int> YearOf(const DateToken& token) {
  if (token.text.size() == 4) return NumberOf(token);
  if (token.text.size() == 2) {
    const int year = NumberOf(token);
    return year < 30 ? 2000 + year : 1900 + year;
  }
  return std::nullopt;
}

std::optional<Date> CalendarDay(int year, int month, int day, int hour, int minute, int second) {
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
  const chr::year_month_day ymd{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                                chr::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;
  return MakeDate(year, month, day, hour, minute, second);
}

// The parts of a date text: its numbers outside the time of day, the month
// of its month name, and the time.
struct DateTextParts {
  std::vector<DateToken> numbers;
  std::optional<int> month;
  int hour = 0, minute = 0, second = 0;
  bool valid = true;  // false when a part is too many or out of range
};

DateTextParts SplitDateText(std::string_view text) {
  DateTextParts parts;
  const std::vector<DateToken> tokens = DateTokens(text);
  bool has_time = false;
  std::optional<bool> afternoon;  // "pm" or "am" after the time
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const DateToken& token = tokens[k];
    if (!token.number) {
      const std::string word = LowerWord(token.text);
      if (has_time && (word == "am" || word == "pm") && !afternoon) {
        afternoon = word == "pm";
      } else if (const std::optional<int> month = MonthOfName(word)) {
        if (parts.month && *parts.month != *month) parts.valid = false;
        parts.month = month;
      }
      continue;
    }
    // hh:mm or hh:mm:ss
    const auto colon_number = [&](std::size_t at) {
      return at < tokens.size() && tokens[at].number && tokens[at].text.size() == 2 &&
             tokens[at].begin == tokens[at - 1].end + 1 && text[tokens[at - 1].end] == ':';
    };
    if (colon_number(k + 1)) {
      if (has_time || token.text.size() > 2) parts.valid = false;
      has_time = true;
      parts.hour = NumberOf(token);
      parts.minute = NumberOf(tokens[k + 1]);
      ++k;
      if (colon_number(k + 1)) {
        parts.second = NumberOf(tokens[k + 1]);
        ++k;
      }
      continue;
    }
    parts.numbers.push_back(token);
  }
  if (afternoon) {
    if (parts.hour < 1 || parts.hour > 12) parts.valid = false;
    parts.hour = parts.hour % 12 + (*afternoon ? 12 : 0);
  }
  if (parts.hour > 23 || parts.minute > 59 || parts.second > 59) parts.valid = false;
  return parts;
}

DateOrder OrderOfFormat(std::string_view format) {
  // Formats name their parts as %d, %e, %m, %b...; the letters after "%".
  std::size_t day_at = std::string_view::npos, month_at = std::string_view::npos;
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    const char c = format[i + 1];
    if ((c == 'd' || c == 'e') && day_at == std::string_view::npos) day_at = i;
    if ((c == 'm' || c == 'b' || c == 'B' || c == 'h') && month_at == std::string_view::npos)
      month_at = i;
    if (c == 'D' && month_at == std::string_view::npos) month_at = i;  // %D is %m/%d/%y
  }
  if (day_at != std::string_view::npos && month_at != std::string_view::npos && day_at < month_at)
    return DateOrder::kDayMonth;
  return DateOrder::kMonthDay;
}

}  // namespace

DateOrder DateOrderOfLocale(const char* locale_name) {
  if (locale_name == nullptr || *locale_name == '\0') return DateOrder::kMonthDay;
  locale_t locale = newlocale(LC_TIME_MASK, locale_name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) {
    // Not installed: the English of the United States and the C locale
    // write the month first, nearly every other the day.
    const std::string_view name = locale_name;
    if (name == "C" || name == "POSIX" || name.starts_with("C.") || name.starts_with("en_US"))
      return DateOrder::kMonthDay;
    return DateOrder::kDayMonth;
  }
  const char* format = nl_langinfo_l(D_FMT, locale);
  const DateOrder order = OrderOfFormat(format != nullptr ? format : "");
  freelocale(locale);
  return order;
}

DateOrder UserDateOrder() {
  static const DateOrder kOrder = [] {
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
      const char* name = std::getenv(variable);
      if (name != nullptr && *name != '\0') return DateOrderOfLocale(name);
    }
    return DateOrder::kMonthDay;
  }();
  return kOrder;
}

std::string FormatShortDate(Date date, const char* locale_name) {
  const DateParts p = Parts(date);
  std::string format;
  if (locale_name != nullptr && *locale_name != '\0') {
    if (locale_t locale = newlocale(LC_TIME_MASK, locale_name, static_cast<locale_t>(nullptr));
        locale != static_cast<locale_t>(nullptr)) {
      const char* f = nl_langinfo_l(D_FMT, locale);
      format = f != nullptr ? f : "";
      freelocale(locale);
    }
  }
  if (format.empty()) {
    format = DateOrderOfLocale(locale_name) == DateOrder::kDayMonth ? "%d/%m/%Y" : "%m/%d/%Y";
  }
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    char directive = format[++i];
    if (directive == 'E' || directive == 'O' || directive == '-') {
      if (i + 1 == format.size()) break;
      directive = format[++i];
    }
    char buffer[16];
    switch (directive) {
      case 'd':
        std::snprintf(buffer, sizeof buffer, "%02d", p.day);
        break;
      case 'e':
        std::snprintf(buffer, sizeof buffer, "%d", p.day);
        break;
      case 'm':
        std::snprintf(buffer, sizeof buffer, "%02d", p.month);
        break;
      case 'y':
      case 'Y':
        std::snprintf(buffer, sizeof buffer, "%04d", p.year);
        break;
      case 'F':
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day);
        break;
      case 'D':
        std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", p.month, p.day, p.year);
        break;
      case '%':
        std::snprintf(buffer, sizeof buffer, "%%");
        break;
      default:
        buffer[0] = '\0';  // names of days or months: not in a short date
    }
    out += buffer;
  }
  return out;
}

std::string FormatShortDate(Date date) {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* name = std::getenv(variable);
    if (name != nullptr && *name != '\0') return FormatShortDate(date, name);
  }
  return FormatShortDate(date, "C");
}

std::optional<int> MonthOfName(std::string_view word) {
  std::string lower = LowerWord(Trim(word, kBlanksAndLineEnds));
  if (!lower.empty() && lower.back() == '.') lower.pop_back();
  // Abbreviations have three letters at least ("mär" has three, in four bytes).
  std::size_t letters = 0;
  for (char c : lower) letters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (letters < 3) return std::nullopt;
  std::optional<int> found;
  for (const MonthNames& month : kMonthNames) {
    for (std::string_view name : month.names) {
      if (name.empty() || !name.starts_with(lower)) continue;
      if (found && *found != month.month) return std::nullopt;
      found = month.month;
    }
  }
  return found;
}

std::optional<Date> ReadDateText(std::string_view text, DateOrder order) {
  const DateTextParts parts = SplitDateText(text);
  if (!parts.valid) return std::nullopt;
  const std::vector<DateToken>& n = parts.numbers;
  int year = 0, month = 0, day = 0;
  if (parts.month) {
    if (n.size() != 2) return std::nullopt;
    // The year is the number of four digits, else the second one.
    const bool year_first = n[0].text.size() == 4 && n[1].text.size() <= 2;
    const DateToken& year_token = year_first ? n[0] : n[1];
    const DateToken& day_token = year_first ? n[1] : n[0];
    if (day_token.text.size() > 2) return std::nullopt;
    const std::optional<int> y = YearOf(year_token);
    if (!y) return std::nullopt;
    year = *y;
    month = *parts.month;
    day = NumberOf(day_token);
  } else {
    if (n.size() != 3) return std::nullopt;
    if (n[0].text.size() == 4) {
      year = NumberOf(n[0]);
      month = n[1].text.size() <= 2 ? NumberOf(n[1]) : 0;
      day = n[2].text.size() <= 2 ? NumberOf(n[2]) : 0;
    } else {
      if (n[0].text.size() > 2 || n[1].text.size() > 2) return std::nullopt;
      const std::optional<int> y = YearOf(n[2]);
      if (!y) return std::nullopt;
      year = *y;
      day = NumberOf(order == DateOrder::kDayMonth ? n[0] : n[1]);
      month = NumberOf(order == DateOrder::kDayMonth ? n[1] : n[0]);
    }
  }
  return CalendarDay(year, month, day, parts.hour, parts.minute, parts.second);
}

std::optional<DateOrder> DateOrderOfSample(std::string_view sample) {
  const DateTextParts parts = SplitDateText(sample);
  if (!parts.valid || parts.month || parts.numbers.size() != 3) return std::nullopt;
  const std::vector<DateToken>& n = parts.numbers;
  if (n[0].text.size() > 2 || n[1].text.size() > 2) return std::nullopt;
  const int first = NumberOf(n[0]), second = NumberOf(n[1]);
  if (first > 12 && second <= 12) return DateOrder::kDayMonth;
  if (second > 12 && first <= 12) return DateOrder::kMonthDay;
  // Dates joined by points are written day first wherever they are used.
  if (n[0].end < sample.size() && sample[n[0].end] == '.' && n[1].end < sample.size() &&
      sample[n[1].end] == '.')
    return DateOrder::kDayMonth;
  return std::nullopt;
}

// Like the host's DateSerial and TimeSerial, parts out of range carry into
// the next larger unit: month 13 is January of the next year, day 0 the last
// day of the previous month, hour 24 midnight of the next day.
Date MakeDate(int year, int month, int day, int hour, int minute, int second) {
  const std::int64_t month_index = static_cast<std::int64_t>(year) * 12 + (month - 1);
  const std::int64_t full_year = FloorDiv(month_index, 12);
  const unsigned month_of_year = static_cast<unsigned>(month_index - full_year * 12) + 1;
  if (full_year < -32767 || full_year > 32767) ThrowOverflow();
  const chr::sys_days first =
      chr::sys_days{chr::year{static_cast<int>(full_year)} / chr::month{month_of_year} / 1};

  const std::int64_t seconds =
      static_cast<std::int64_t>(hour) * 3600 + static_cast<std::int64_t>(minute) * 60 + second;
  const std::int64_t extra_days = FloorDiv(seconds, kSecondsPerDay);
  const std::int64_t second_of_day = seconds - extra_days * kSecondsPerDay;

  const std::int64_t day_number = DayOf(first) + (static_cast<std::int64_t>(day) - 1) + extra_days;
  return Join(day_number, static_cast<double>(second_of_day) / kSecondsPerDay);
}

// Throws DispatchError("Overflow") for a day number that is not finite or
// names no representable calendar day.
DateParts Parts(Date date) {
  const DaySecond rounded = RoundToSecond(date);
  const chr::year_month_day ymd = Calendar(rounded.day);
  DateParts parts;
  parts.year = static_cast<int>(ymd.year());
  parts.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  parts.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  parts.hour = static_cast<int>(rounded.second / 3600);
  parts.minute = static_cast<int>(rounded.second / 60 % 60);
  parts.second = static_cast<int>(rounded.second % 60);
  return parts;
}

int Year(Date date) { return Parts(date).year; }
int Month(Date date) { return Parts(date).month; }
int Day(Date date) { return Parts(date).day; }

// The day Parts names: a time that rounds to midnight gives the next day.
Date DateOnly(Date date) { return Join(RoundToSecond(date).day, 0); }

// The time of day is kept as it is, without rounding.
Date MoveYearsBack(Date date, int years) {
  const SplitDate split = Split(date);
  const chr::year_month_day ymd = Calendar(split.day);
  const std::int64_t year = static_cast<int>(ymd.year()) - static_cast<std::int64_t>(years);
  if (year < -32767 || year > 32767) ThrowOverflow();
  chr::year_month_day moved{chr::year{static_cast<int>(year)}, ymd.month(), ymd.day()};
  if (!moved.ok()) moved = chr::year{static_cast<int>(year)} / ymd.month() / chr::last;
  return Join(DayOf(chr::sys_days{moved}), split.time);
}

// Blanks around the text are allowed; seconds may be left out, fractions of
// a second may not.
std::optional<Date> ParseIsoDate(std::string_view text) {
  text = Trim(text, kBlanksAndLineEnds);

  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const int year = ReadDigits(text, 0, 4);
  const int month = ReadDigits(text, 5, 2);
  const int day = ReadDigits(text, 8, 2);
  if (year < 0 || month < 0 || day < 0) return std::nullopt;
  const chr::year_month_day ymd{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                                chr::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;

  int hour = 0, minute = 0, second = 0;
  if (text.size() > 10) {
    if (text[10] != ' ' && text[10] != 'T') return std::nullopt;
    if (text.size() != 16 && text.size() != 19) return std::nullopt;
    if (text[13] != ':') return std::nullopt;
    hour = ReadDigits(text, 11, 2);
    minute = ReadDigits(text, 14, 2);
    if (text.size() == 19) {
      if (text[16] != ':') return std::nullopt;
      second = ReadDigits(text, 17, 2);
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
      return std::nullopt;
    }
  }
  return MakeDate(year, month, day, hour, minute, second);
}

// Throws DispatchError("Overflow") like Parts.
std::string FormatIsoDate(Date date) {
  const DateParts p = Parts(date);
  char buffer[48];
  if (p.hour == 0 && p.minute == 0 && p.second == 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second);
  }
  return buffer;
}

}  // namespace quovera::platform
