// forex.txt, the exchange-rate table the host and the plug-in both read, as
// the text driver reads it with the schema.ini section below: no header row,
// tab-delimited lines of CURRENCY, DESCRIPTION and VALUE. This reads the file
// format only; what a line means (the base currency, which lines count) is
// each reader's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data_files.h"

namespace quovera::platform {

// The lines of schema.ini that describe forex.txt, without line ends.
inline constexpr std::string_view kForexSchemaLines[] = {
    "[forex.txt]",
    "ColNameHeader=False",
    "Format=TabDelimited",
    "MaxScanRows=25",
    "CharacterSet=OEM",
    "Col1=CURRENCY Char Width 3",
    "Col2=DESCRIPTION Char Width 50",
    "Col3=VALUE Char Width 30",
};

struct ForexLine {
  int number = 0;         // counted from 1
  std::string_view text;  // as written, without "\n" or "\r\n"
  // Split at tabs, each trimmed of ASCII white space (kWhitespace).
  std::vector<std::string_view> fields;

  // No tab and nothing but white space.
  bool IsBlank() const { return fields.size() == 1 && fields[0].empty(); }
};

// The whole file; nullopt when it is missing or cannot be read (a
// directory, no permission).
std::optional<std::string> ReadForexFile(const std::string& path);

// The lines of forex text, views into `text`; a UTF-8 byte order mark
// opening it is skipped, bytes beyond ASCII are kept as they are. A last
// line without a line end counts; an empty text has no lines.
std::vector<ForexLine> SplitForexLines(std::string_view text);

}  // namespace quovera::platform
