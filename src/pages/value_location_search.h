// "Search and Save" of the Ticker Lookup window: the user names a ticker, the
// address of its quote page, a value type and a sample of the value as the
// page shows it (or the address of a rating image); the search finds where
// the sample stands on the loaded page and records that place in
// "tickervalues", with the ticker's page in "tickers", so that the next
// update reads the value there (pages::ReadConfiguredValues).
//
// A search goes in two steps, as the window runs it around the browser's
// navigation:
//   PositionStore     when the button is clicked: checks the entries, asks
//                     before a configured value is replaced, and decides
//                     which rows the save will write;
//   SearchAndSave     when the page has loaded: finds the sample and saves.
// Lookup does both for callers that hold the page already.
//
// Where a value can stand:
//   a cell of a table: the first cell (tables in document order) that
//     equals the sample, else the first that contains it; a cell holding a
//     table of its own that holds the sample gives way to that table's
//     cells. A label narrows the tables to those that hold it, and is
//     recorded with the cell that holds it so the update can tell the table
//     apart;
//   else any other element whose text equals the sample, else holds it with
//     no other digits around it: the innermost such element, first in
//     document order;
//   a rating image: the cell whose markup holds the image's path, else the
//     image element with that address.
// The saved record describes the new place alone: fields the place does not
// use are Null, the markers are those of the request.
// A place is taken only when the update's own reading
// (pages::ReadValueAt), given the record that would be saved for it and run
// on the same page, reads the value the place holds (the first table of its
// class and label, the first element of its tag and class, as the update
// reads them); a match the update would read elsewhere, or not at all, is
// passed over. Text that is not shown (scripts, styles, the head) is never
// searched.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages/page_extraction.h"
#include "pages/page_location.h"
#include "platform/html_document.h"
#include "platform/user_interface.h"
#include "platform/variant.h"
#include "storage/config_store.h"

namespace quovera::pages {

// What the user typed into the window. Every entry is used without the
// blanks around it, except `url` for the navigation itself.
struct LookupRequest {
  std::string ticker;      // "Ticker :"
  std::string url;         // "Internet Address :"
  std::string value_type;  // "Type of Value :", a column of "tickers"
  std::string sample;      // "Value to find :", or a rating image's "http://" address
  std::string label;       // "Fixed Value in Table :", may be empty
  std::string currency;    // code of the page's currency ("EUR")
  std::string start;       // start marker, may be empty
  std::string stop;        // stop marker, may be empty
};

// The rows the save writes, decided before the page loads. A key is the
// primary key of a row that exists and is to be changed in place; nullopt
// means a new row is added.
struct SavePlan {
  std::optional<std::vector<platform::Variant>> tickers_row;  // (ticker, downloadsite)
  std::optional<std::vector<platform::Variant>> values_row;   // (ticker, downloadsite, value)
};

// The value location record as saved (nullopt where the field is Null).
struct StoredLocation {
  std::string ticker, downloadsite, value_type;
  std::string tag;        // upper case: "TABLE", "IMG", "SPAN", ...
  std::string tag_class;  // by the class rule (pages::NormalClass); empty when none
  std::optional<std::string> fixed_value;  // the label; Null when none was given
  std::optional<int> row1, col1;           // the label's cell
  std::optional<int> row, col;             // the value's cell
  std::optional<std::string> text;         // noise characters, or the rating image's address
  std::optional<std::string> decimal;      // "," or empty text; Null for text values and images
  std::optional<std::string> start, stop;
};

struct LookupResult {
  bool found = false;
  std::string found_text;  // the whole text of the cell or element ("Value :")
  std::string preview;     // the value as the update will store it ("Result :"), or the stars
  int preview_points = 8;  // font size of the preview: 10 for rating stars
  std::string message;     // the message shown at the end
  StoredLocation location;
  // What marker editing needs: the value's category and the noise characters
  // the search found, brought back when the markers are cleared again.
  int category = storage::kTextCategory;
  std::string search_noise;
  // What the preview is measured against: the sample as typed (no-break
  // spaces read as blanks) and the user's decimal separator; and whether the
  // update will store a value (kStored) or reads no number or date.
  std::string sample;
  char decimal_separator = '.';
  ValueOutcome outcome = ValueOutcome::kNotFound;
};

// The sample read as a number: its decimal separator ("," or empty text for
// ".") and its noise characters, what is left of the found text without
// digits, "." and ",", signs (minus dashes included), "/" and ":", trimmed.
struct NumberFormat {
  std::string decimal;
  std::string noise;
};

// Messages.
inline constexpr char kFoundMessage[] = "Value Found and Saved";
inline constexpr char kNotFoundMessage[] = "Value not Found";
// Said when the value the update will store is not the sample's.
inline constexpr char kMarkersAdvice[] =
    "Give start and stop markers (\"Between :\" and \"And\") that cut the value out.";
inline constexpr char kNotReadableMessage[] =
    "Value found, but only where the update could not tell it apart; nothing saved. "
    "A \"Fixed Value in Table\" can tell its table apart.";
// Said when the page's deadline passed before the search was over.
inline constexpr char kTimedOutMessage[] =
    "The page was abandoned: reading it took longer than its time-out. Nothing saved.";
inline constexpr char kReconfigureQuestion[] =
    "This Ticker has already been configured. Do you want to reconfigure it again?";

// Checks the entries and prepares the save. Shows the first failing check's
// message ("Fill in the Ticker", ...) and returns nullopt; asks
// kReconfigureQuestion before a value row that the update reads would be
// replaced, and returns nullopt on No. Store errors show "Error Find : "
// with their description and return nullopt. The recordsets are left on the
// rows the plan names (at EOF for a new row).
//
// A symbol configured for another page has its one "tickers" row moved to
// the new address by the save, and its row of this value type too (after the
// question); its other value rows of the old address stay but are no longer
// read. An address typed in other letter case is the same page: the page's
// other value rows stay and are read on.
std::optional<SavePlan> PositionStore(const LookupRequest& request, storage::ConfigStore& store,
                                      platform::UserInterface& ui);

// Whether a loaded page is the one the request navigated to (addresses
// compared without regard to case).
bool IsRequestedPage(const LookupRequest& request, std::string_view loaded_address);

// Searches `page` for the sample and saves its place as the plan says, then
// shows kFoundMessage, kNotFoundMessage or kNotReadableMessage. Nothing is
// written unless a place is found. A search still going when the page's
// deadline (platform::HtmlDocument::Deadline) is found past stops, saves
// nothing and shows kTimedOutMessage. The markers of the request are saved
// with the place. `decimal_separator` is the user's: it decides whether a
// sample like '1,234' or '1.234' has decimals or a thousands separator.
// Errors show "Error Document Complete : " with their description; a
// value type without a "tickers" column fails before anything is written.
// Without `say_not_found` (another load of the page will be searched next),
// a value not found is only told in the result's message.
LookupResult SearchAndSave(const platform::HtmlDocument& page, const LookupRequest& request,
                           const SavePlan& plan, storage::ConfigStore& store,
                           char decimal_separator, platform::UserInterface& ui,
                           bool say_not_found = true);

// PositionStore, then SearchAndSave when it allows.
LookupResult Lookup(const platform::HtmlDocument& page, const LookupRequest& request,
                    storage::ConfigStore& store, char decimal_separator,
                    platform::UserInterface& ui);

// Markers typed after a successful search: saves them (trimmed; Null when
// empty) in the saved value row and returns the new preview, also put into
// `result`. A marker empties the noise characters; with both markers empty
// again, the noise characters of the search come back. Nothing is saved,
// and nullopt returned, when `result` holds no found text or its row is gone.
std::optional<std::string> SaveMarkers(storage::ConfigStore& store, LookupResult& result,
                                       std::string_view start, std::string_view stop);

// The decimal separator and noise characters of the text found for a
// number `sample`. The first number of the sample settles the decimal mark
// when it can: with both marks the last one ('1.234,56 EUR' gives ","); a
// mark repeated between groups of three digits is a thousands mark
// ('32,972,981', '1.204.533'); a mark written once is the decimal one after
// a leading "0" ('0,703'), after more than three digits or before other than
// three digits ('-6.05 (-1.65%)' gives ""). A number that leaves it open
// ('12,345', '1.234', '12') takes the mark that most numbers of the page
// (`page_text`) settle, else the user's `decimal_separator`.
NumberFormat AnalyseNumber(std::string_view found, std::string_view sample, char decimal_separator,
                           std::string_view page_text = {});

// The part of the found text that the markers delimit, as the update cuts
// it (pages::CutBetweenMarkers), the markers taken without blanks around
// them; the found text itself without markers.
std::string PreviewMarkers(std::string_view found_text, std::string_view start,
                           std::string_view stop);

// The row and cell (zero-based) of the first cell of `table` whose text
// equals `label` (taken without blanks around it), else of the first that
// contains it: the label test of the update (pages::LabelCellMatches);
// nullopt when none.
std::optional<std::pair<int, int>> FindLabelCell(const platform::HtmlElement& table,
                                                 std::string_view label);

}  // namespace quovera::pages
