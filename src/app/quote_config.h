// Quote pages configured from a file: which page shows a ticker's quote
// and where each value stands on it, written into the plug-in database as
// the Ticker Lookup window would write it.
#pragma once

#include <string>

namespace quovera::app {

// Reads a JSON file {"pages": [{"ticker", "page" (a file beside the JSON
// file) or "url", "WebCur", "values": [{"value", "Tag", "TagClass",
// "Fixed Value", "row1", "col1", "row", "col", "text", "decimal", "start",
// "Stop"}]}]} and writes its rows into <data_folder>/Quovera.mdb: a page
// already configured for the ticker is changed in place, keys missing from
// a value are stored as Null. Returns the number of pages. Throws
// ShellError naming the file and the place for bad input.
int ImportQuoteConfiguration(const std::string& json_path, const std::string& data_folder);

// Removes the quote page `site` of `ticker` from <data_folder>/Quovera.mdb
// with the rows of where its values stand. Throws ShellError when no such
// page is configured; then nothing is removed.
void RemoveQuotePage(const std::string& data_folder, const std::string& ticker,
                     const std::string& site);

}  // namespace quovera::app
