/*
 * Holds the texts of the lookup window and drives one search from them. Each edit of the address,
 * ticker, type or sample clears the previous result. "Search and Save" first has
 * pages::PositionStore build a save plan from the request and the config store that Form_Load
 * opened. It then loads the page with each browser engine of the context in turn: the
 * document-complete handler searches and saves, and moves on to the next engine only while the
 * value is missing or unreadable. The flag search_pending_ lets only the first callback of each
 * navigation count. Markers typed after a value was found are saved again at once.
 */
#include "ui/form1.h"

#include <cctype>
#include <cstdlib>

#include "analytics/ticker_search.h"
#include "kernel/files.h"
#include "platform/debug_log.h"
#include "platform/text.h"
#include "storage/page_engines.h"

namespace quovera::ui {
namespace {

// Builds the one-line description shown under "Stored :". Each part is added only when that member
// is set, so a location with only tag "TD", class "x", row1 2 and col1 3 reads TD class "x" in row
// 2 cell 3.
std::string Describe(const pages::StoredLocation& l) {
  std::string text = l.tag;
  if (!l.tag_class.empty()) text += " class \"" + l.tag_class + "\"";
  if (l.fixed_value) text += ", label \"" + *l.fixed_value + "\"";
  if (l.row1 && l.col1)
    text += " in row " + std::to_string(*l.row1) + " cell " + std::to_string(*l.col1);
  if (l.row && l.col)
    text += ", value in row " + std::to_string(*l.row) + " cell " + std::to_string(*l.col);
  // The decimal member holds either a date-order marker or a separator. The two markers are tested
  // first so that they are never shown as a decimal separator.
  if (l.decimal && *l.decimal == pages::kDayFirst) {
    text += ", day before month";
  } else if (l.decimal && *l.decimal == pages::kMonthFirst) {
    text += ", month before day";
  } else if (l.decimal && !l.decimal->empty()) {
    text += ", decimal \"" + *l.decimal + "\"";
  }
  // The text is called an image when the tag is IMG or the text holds "://"; any other text is
  // called noise.
  if (l.text && !l.text->empty())
    text += ", " +
            std::string(l.tag == "IMG" || l.text->find("://") != std::string::npos ? "image "
                                                                                   : "noise ") +
            "\"" + *l.text + "\"";
  if (l.start && !l.start->empty()) text += ", after \"" + *l.start + "\"";
  if (l.stop && !l.stop->empty()) text += ", before \"" + *l.stop + "\"";
  return text;
}

}  // namespace

Form1::Form1(kernel::PluginContext& context) : context_(context) {}

Form1::~Form1() { Form_Unload(); }

const std::vector<std::pair<std::string, std::string>>& Form1::Currencies() {
  // A function-local static, built on the first call. Its codes are the only values SetField
  // accepts for "Currency :", and Text9_Change picks from them.
  static const std::vector<std::pair<std::string, std::string>> currencies = {
      {"AUD", "Australian Dollars"}, {"CAD", "Canadian Dollars"},  {"CHF", "Swiss Francs"},
      {"EUR", "European Euros"},     {"GBP", "British Pounds"},    {"JPY", "Japanese Yen"},
      {"RUB", "Russian Rubles"},     {"SEK", "Swedish Krona"},     {"SGD", "Singapore Dollars"},
      {"USD", "U.S. Dollars"},       {"ZAR", "South African Rand"}};
  return currencies;
}

// Steps done before a failure stay done. If ReadFieldsIni throws, value_types_ keeps only the
// built-in types and store_ stays empty, so Command1_Click then reports the configuration as not
// open.
void Form1::Form_Load() {
  try {
    Combo2 = "EUR";
    value_types_ = storage::BuiltInValueTypes();
    for (const std::string& extra : storage::ReadFieldsIni(kernel::FieldsIniPath(context_))) {
      value_types_.push_back(extra);
    }
    ComboBox1 = "Price";
    store_ = storage::OpenConfigStore(kernel::GetDataFolder(context_));
  } catch (const std::exception& e) {
    context_.ui().ShowMessage(std::string("Error Load : ") + e.what());
  }
}

void Form1::Form_Unload() {
  browser_.reset();
  store_.reset();
}

std::string Form1::CleanEntry(std::string text) {
  // A pasted line break is "\r\n" or "\n": the line feed goes first so
  // that the carriage return before it goes too.
  text = std::string(platform::Trim(text, platform::kSpaces));
  // Only one trailing line break is removed. The second trim then takes away blanks that stood in
  // front of it.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return std::string(platform::Trim(text, platform::kSpaces));
}

// Emptying result_ makes SaveMarkers do nothing until a new search has found a value.
void Form1::ClearResults() {
  Text4.clear();
  Text7.clear();
  Text5.clear();
  Text6.clear();
  Location.clear();
  result_.reset();
}

// The address is stored as typed; Request and StartAttempt trim it when they use it.
void Form1::Text1_Change(std::string text) {
  Text1 = std::move(text);
  ClearResults();
}

void Form1::Text2_Change(std::string text) {
  Text2 = CleanEntry(std::move(text));
  ClearResults();
}

// The fixed label does not clear the results, unlike the address, ticker, type and sample.
void Form1::Text3_Change(std::string text) { Text3 = CleanEntry(std::move(text)); }

void Form1::Text9_Change(std::string text) {
  text = CleanEntry(std::move(text));
  try {
    // Finds the currency of the ticker whose symbol is this text. Combo2 changes only when that
    // code is in Currencies. On a failure the error is logged and the ticker text is still stored.
    const std::string currency = analytics::FindTickerProperty(
        context_.ActiveDocument()->TopFolder(), "Symbol", text, "Currency");
    for (const auto& [code, name] : Currencies()) {
      if (code == currency) Combo2 = code;
    }
  } catch (const std::exception& e) {
    platform::LogSwallowed("Form1::Text9_Change", e);
  }
  Text9 = std::move(text);
  ClearResults();
}

void Form1::ComboBox1_Change(std::string value_type) {
  ComboBox1 = std::move(value_type);
  ClearResults();
  // A type change also empties the sample value.
  Text2.clear();
}

void Form1::Text5_Change(std::string text) {
  Text5 = std::move(text);
  SaveMarkers();
}

void Form1::Text6_Change(std::string text) {
  Text6 = std::move(text);
  SaveMarkers();
}

void Form1::SaveMarkers() {
  // Markers are saved as they are typed, once a search has found the value.
  if (Text4.empty() || !result_ || !store_) return;
  // Text7 and Location change only when a preview comes back; otherwise both keep what they
  // showed.
  if (auto preview = pages::SaveMarkers(*store_, *result_, Text5, Text6)) {
    Text7 = *preview;
    Location = DescribeFound();
  }
}

pages::LookupRequest Form1::Request() const {
  pages::LookupRequest request;
  // Ticker, address and type are trimmed here. Sample and label were already cleaned by
  // CleanEntry, and the markers pass as typed.
  request.ticker = std::string(platform::Trim(Text9, platform::kSpaces));
  request.url = std::string(platform::Trim(Text1, platform::kSpaces));
  request.value_type = std::string(platform::Trim(ComboBox1, platform::kSpaces));
  request.sample = Text2;
  request.label = Text3;
  request.currency = Combo2;
  request.start = Text5;
  request.stop = Text6;
  return request;
}

void Form1::Command1_Click() {
  if (!store_) {
    context_.ui().ShowMessage("Error Find : the quote configuration is not open");
    return;
  }
  // An empty plan ends the search before any page is loaded.
  plan_ = pages::PositionStore(Request(), *store_, context_.ui());
  if (!plan_) return;
  if (!context_.services.new_browser || context_.services.engines.empty()) {
    context_.ui().ShowMessage("Error Find : no browser to load the page with");
    return;
  }
  // The engine list is copied so that this search keeps its own list, and attempt_ starts again at
  // the first engine.
  engines_ = context_.services.engines;
  attempt_ = 0;
  StartAttempt();
}

bool Form1::StartAttempt() {
  const std::string url(platform::Trim(Text1, platform::kSpaces));
  // Each attempt replaces the previous browser. Its callbacks capture this, and the browser lives
  // in browser_, which Form_Unload resets.
  browser_ = context_.services.new_browser(engines_[attempt_]);
  browser_->on_document_complete = [this](const std::string& loaded,
                                          std::shared_ptr<const platform::HtmlDocument>) {
    Browser_DocumentComplete(loaded);
  };
  browser_->on_navigate_error = [this](const std::string& loaded, int status) {
    Browser_NavigateError(loaded, status);
  };
  // The flag is set before Navigate so that the callbacks are accepted. It is cleared when
  // navigation cannot start, so Working() reports false.
  search_pending_ = true;
  if (browser_->Navigate(url)) return true;
  search_pending_ = false;
  context_.ui().ShowMessage("Error Find : the address cannot be loaded: " + url);
  return false;
}

void Form1::Browser_DocumentComplete(const std::string& url) {
  // Only the first completion or error of a navigation is handled; later ones return here.
  if (!search_pending_) return;
  search_pending_ = false;
  const pages::LookupRequest request = Request();
  if (!pages::IsRequestedPage(request, url)) {
    // The page ended elsewhere: the update would never read it there, so
    // the person is told the address to use instead of waiting for ever.
    context_.ui().ShowMessage("The page moved to " + url + " : use that address.");
    return;
  }
  auto document = browser_->Document();
  // Without a document or a plan nothing is searched, and the fields keep what they showed.
  if (!document || !plan_) return;
  // A value the page as served does not hold may be written by its
  // scripts: the next engine runs them, and only the last says "not found".
  const platform::BrowserEngine engine = engines_[attempt_];
  // LastAttempt is passed so that only the last engine's search reports the value as not found.
  result_ = pages::SearchAndSave(*document, request, *plan_, *store_, context_.decimal_separator,
                                 context_.ui(), LastAttempt());
  if (!document->Simplified().empty()) {
    // The value may stand in what the page was read without, and a place
    // found holds only on the page read the same way.
    std::string note = document->Simplified();
    // Capitalises the first character, so "read without scripts" is shown as "Read without
    // scripts.".
    note[0] = platform::AsciiUpper(note.substr(0, 1))[0];
    context_.ui().ShowMessage(note + ".");
  }
  const bool missed =
      result_->message == pages::kNotFoundMessage || result_->message == pages::kNotReadableMessage;
  // Retries only when the value was missed. With engines {curl, chromium}, a miss at attempt 0
  // moves to attempt 1. There LastAttempt is true (1 + 1 >= 2), so that search's result is shown
  // whatever it is.
  if (!result_->found && missed && !LastAttempt()) {
    ++attempt_;
    context_.ui().ShowProgress(
        "Not in the page as served; loading it in Chromium to run its "
        "scripts");
    StartAttempt();
    return;
  }
  if (result_->found) {
    // The engine is remembered for this ticker and download site. If that fails, the error is
    // shown and the fields are still filled.
    try {
      storage::RememberEngine(store_->db, result_->location.ticker, result_->location.downloadsite,
                              engine);
    } catch (const std::exception& e) {
      context_.ui().ShowMessage(std::string("Error Document Complete : ") + e.what());
    }
  }
  Text4 = result_->found_text;
  Text7 = result_->preview;
  found_engine_ = engine;
  Location = result_->found ? DescribeFound() : std::string();
}

std::string Form1::DescribeFound() const {
  std::string text = Describe(result_->location);
  // found_engine_ is set only when a page completes. The curl engine is the default and is not
  // named.
  if (found_engine_ != platform::BrowserEngine::kCurl) {
    text += ", read with " + std::string(platform::EngineName(found_engine_));
  }
  return text;
}

void Form1::Browser_NavigateError(const std::string& url, int status_code) {
  if (!search_pending_) return;
  search_pending_ = false;
  // The cause the transfer reports, else what the status code says.
  std::string cause = browser_ ? browser_->ErrorCause() : std::string();
  // A status code is always stated, followed by the cause when there is one: 404 with cause
  // "timeout" gives "the server answered 404: timeout". Without a code and without a cause, the
  // code's meaning is used instead.
  if (status_code > 0) {
    cause =
        "the server answered " + std::to_string(status_code) + (cause.empty() ? "" : ": " + cause);
  } else if (cause.empty()) {
    cause = status_code == platform::kBodyTooLarge ? "the page is too large"
            : status_code == platform::kBadAddress ? "the address is not one a browser can load"
                                                   : "no answer";
  } else if (status_code == platform::kBodyTooLarge) {
    cause = "the page is too large: " + cause;
  }
  // The engine is named unless it is curl. The emptiness test keeps attempt_ from indexing an
  // empty list.
  if (!engines_.empty() && engines_[attempt_] != platform::BrowserEngine::kCurl) {
    cause = std::string(platform::EngineName(engines_[attempt_])) + ": " + cause;
  }
  context_.ui().ShowMessage("The page " + url + " could not be loaded (" + cause + ").");
}

void Form1::Command3_Click() {
  // The help file lies beside the module; without a viewer its place is
  // shown.
  try {
    context_.ui().ShowMessage("Help: " + kernel::GetInstallFolder(context_) + "Quovera.html");
  } catch (const std::exception& e) {
    platform::LogSwallowed("Form1::Command3_Click", e);
  }
}

std::vector<platform::WindowField> Form1::Fields() const {
  std::vector<std::string> currencies;
  for (const auto& c : Currencies()) currencies.push_back(c.first);
  // The last three fields are read-only results, and the labels here are the ones SetField matches
  // exactly.
  return {
      {"Internet Address :", Text1, {}, false},
      {"Ticker :", Text9, {}, false},
      {"Type of Value :", ComboBox1, value_types_, false},
      {"Value to find :", Text2, {}, false},
      {"Fixed Value in Table :", Text3, {}, false},
      {"Currency :", Combo2, currencies, false},
      {"Between :", Text5, {}, false},
      {"And", Text6, {}, false},
      {"Value :", Text4, {}, true},
      {"Result :", Text7, {}, true},
      {"Stored :", Location, {}, true},
  };
}

bool Form1::SetField(std::string_view label, std::string_view value) {
  const std::string v(value);
  if (label == "Internet Address :") {
    Text1_Change(v);
  } else if (label == "Ticker :") {
    Text9_Change(v);
  } else if (label == "Type of Value :") {
    bool known = false;
    // Type and currency accept only values from their lists. Any other value returns false and
    // leaves the field unchanged.
    for (const std::string& t : value_types_) known = known || t == v;
    if (!known) return false;
    ComboBox1_Change(v);
  } else if (label == "Value to find :") {
    Text2_Change(v);
  } else if (label == "Fixed Value in Table :") {
    Text3_Change(v);
  } else if (label == "Currency :") {
    bool known = false;
    for (const auto& c : Currencies()) known = known || c.first == v;
    if (!known) return false;
    // Unlike the type, a currency change does not clear the results.
    Combo2 = v;
  } else if (label == "Between :") {
    Text5_Change(v);
  } else if (label == "And") {
    Text6_Change(v);
  } else {
    return false;
  }
  return true;
}

bool Form1::Click(std::string_view button) {
  if (button == "Search and Save") {
    Command1_Click();
  } else if (button == "Help") {
    Command3_Click();
  } else {
    // Any button name other than the two in Buttons() returns false and does nothing.
    return false;
  }
  return true;
}

}  // namespace quovera::ui
