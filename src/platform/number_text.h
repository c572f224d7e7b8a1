// Numbers as the user reads and types them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quovera::platform {

// The user's decimal separator ("." or ","), taken once from the locale named
// by LC_ALL, LC_NUMERIC or LANG (the first one set), "." when none is set or
// the locale is unknown. SetUserDecimalSeparator overrides it (tests, and a
// host that knows better).
char UserDecimalSeparator();
void SetUserDecimalSeparator(char separator);
char DecimalSeparatorOfLocale(const char* locale_name);

// The user's digit-group separator ("," in en_US, "." in de_DE, a narrow
// no-break space in fr_FR), taken from the same locale as the decimal
// separator; empty for the C locale or when no locale is set.
// SetUserGroupSeparator overrides it.
std::string UserGroupSeparator();
void SetUserGroupSeparator(std::string separator);
std::string GroupSeparatorOfLocale(const char* locale_name);

// Number reading of page and rate text: the leading decimal number of the
// text with "." as the only decimal point. Blanks, tabs and line feeds are
// skipped anywhere in the number, an optional sign is taken, the scan stops
// at the first character that cannot continue the number; 0 when the text
// does not start with a number. '1 234.5' reads 1234.5, 'USD 12.5' reads 0.
double ReadLeadingNumber(std::string_view text);

// A number as a quote page shows it, read where the text begins (blanks
// before it skipped), with `decimal_separator` ('.' or ',') as its decimal
// mark; the other of the two marks is a thousands mark wherever it stands
// between digits, and so is a blank: '1,000.25' reads 1000.25 for '.',
// '1.204.533' reads 1204533 for ','. The sign is '+', '-' or a dash that
// pages write as a minus (U+2212, U+2012, U+2013, U+FE63, U+FF0D), blanks
// allowed after it. What follows the number is not read: '3.2%' reads 3.2.
// nullopt when the text does not begin with a number, or when the number is
// not certain: a thousands mark after a leading "0" ('0,703' for '.'), a
// group of other than three digits after a thousands mark, a second decimal
// mark or a thousands mark after the decimals ('1.234,5' for '.'). So 'N/A',
// '-' and '—' are no number.
std::optional<double> ReadPageNumber(std::string_view text, char decimal_separator);

// Whether `text` starts with a character that pages write as a minus sign,
// and how many bytes it takes (0 when none).
std::size_t MinusSignLength(std::string_view text);

// The whole text as a number written with `separator` as decimal point,
// blanks around it allowed, an optional sign and exponent. nullopt when any
// other character is left.
std::optional<double> ParseNumber(std::string_view text, char separator);

// Rounds to `decimals` places with exact halves to the even neighbour. The
// half is decided on the shortest decimal text of the value, the digits the
// user typed, not on the binary double: 0.125 -> 0.12, 2.675 -> 2.68.
double RoundHalfEven(double value, int decimals = 2);

// `value` with exactly `decimals` places and `separator` as decimal point,
// rounded like RoundHalfEven: (1.3, 2, ',') -> "1,30".
std::string FormatFixed(double value, int decimals, char separator);

// The shortest text that reads back as `value`, at most 15 significant
// digits, without exponent for ordinary magnitudes: 1234.5 -> "1234.5".
std::string FormatShortest(double value, char separator);

}  // namespace quovera::platform
