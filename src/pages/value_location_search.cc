#include "pages/value_location_search.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "pages/page_extraction.h"
#include "platform/text.h"

namespace quovera::pages {
namespace {

using platform::HtmlDocument;
using platform::HtmlElement;
using platform::Variant;
using storage::Recordset;

// What the user types loses its blanks and line ends.
std::string_view Trim(std::string_view text) {
  return platform::Trim(text, platform::kBlanksAndLineEnds);
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The trimmed text, nullopt when nothing is left.
std::optional<std::string> NonEmpty(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

template <typename T>
Variant OrNull(const std::optional<T>& value) {
  return value ? Variant(*value) : Variant::Null();
}

// Elements whose text is not shown on the page.
bool IsUnshownTag(std::string_view tag) {
  static constexpr std::string_view kUnshown[] = {"SCRIPT",   "STYLE",    "TEMPLATE", "HEAD",
                                                  "TITLE",    "NOSCRIPT", "IFRAME",   "NOEMBED",
                                                  "NOFRAMES", "DATALIST", "RP"};
  return std::find(std::begin(kUnshown), std::end(kUnshown), tag) != std::end(kUnshown);
}

bool IsShown(const HtmlElement& element) {
  for (const HtmlElement* e = &element; e != nullptr; e = e->Parent()) {
    if (IsUnshownTag(e->TagName())) return false;
  }
  return true;
}

// A single mark ('.' or ',') that is followed by exactly three digits.
bool MarkBeforeThreeDigits(std::string_view text, std::size_t at) {
  std::size_t digits = 0;
  for (std::size_t i = at + 1; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  return digits == 3;
}

// Whether the sample writes `mark` as a thousands separator: it repeats, or
// it stands once before exactly three digits where the user writes the
// other mark as the decimal separator.
bool IsThousandsMark(std::string_view sample, char mark, char decimal_separator) {
  const std::size_t first = sample.find(mark);
  if (first == std::string_view::npos) return false;
  if (sample.find(mark, first + 1) != std::string_view::npos) return true;
  return decimal_separator != mark && MarkBeforeThreeDigits(sample, first);
}

// The decimal separator and noise characters of a found text. With
// `thousands`, a text holding only commas or only points has them read as
// thousands separators when the sample writes them so.
NumberFormat Analyse(std::string_view found, std::string_view sample, char decimal_separator,
                     bool thousands) {
  const std::string_view s = Trim(found);
  const std::size_t point = s.find('.');
  const std::size_t comma = s.find(',');
  bool comma_decimals = false;
  if (point != std::string_view::npos && comma != std::string_view::npos) {
    comma_decimals = point < comma;
  } else if (comma != std::string_view::npos) {
    comma_decimals = !(thousands && IsThousandsMark(Trim(sample), ',', decimal_separator));
  } else if (point != std::string_view::npos) {
    comma_decimals = thousands && IsThousandsMark(Trim(sample), '.', decimal_separator);
  }
  const char separator_mark = comma_decimals ? ',' : '.';
  std::string rest;
  for (const char c : s) {
    if (c == separator_mark || IsDigit(c) || c == '/' || c == ':' || c == '-') continue;
    rest += c;
  }
  return {comma_decimals ? "," : "", std::string(Trim(rest))};
}

// What the update reads from a found text (before its decimal separator is
// turned into "."), as the preview shows it.
std::string PreviewOf(std::string_view found_text, std::string_view noise, std::string_view start,
                      std::string_view stop) {
  return KeptText(found_text, noise, Trim(start), Trim(stop));
}

// ---------------------------------------------------------------- search

// The sample as the search looks for it.
struct Sample {
  bool image = false;
  std::string text;   // trimmed sample
  std::string path;   // image path, for a rating image
  std::string label;  // trimmed label, may be empty
};

// Where the sample was found.
struct Place {
  const HtmlElement* table = nullptr;  // a table location: the table,
  const HtmlElement* cell = nullptr;   // its cell,
  int row = 0, col = 0;                // and the cell's place
  std::optional<std::pair<int, int>> label_cell;
  const HtmlElement* element = nullptr;  // an element location
};

struct SearchOutcome {
  std::optional<Place> place;
  bool passed_over = false;  // a match was left because the update would miss it
};

// Whether the update, reading the record saved for a place, reads the value
// found there.
using UpdateReads = std::function<bool(const Place&)>;

class Search {
 public:
  Search(const HtmlDocument& page, Sample sample, UpdateReads update_reads)
      : page_(page),
        sample_(std::move(sample)),
        update_reads_(std::move(update_reads)),
        tables_(page.GetElementsByTagName("table")) {}

  SearchOutcome Run() {
    SearchOutcome outcome;
    const int passes = sample_.image ? 1 : 2;
    if (!sample_.image || !sample_.path.empty()) {
      for (int pass = 0; pass < passes && !outcome.place; ++pass) {
        outcome.place = TableStage(pass);
      }
    }
    if (outcome.place) return outcome;
    if (sample_.image) {
      outcome.place = ImageStage();
    } else {
      for (int pass = 0; pass < passes && !outcome.place; ++pass) {
        outcome.place = ElementStage(pass);
      }
    }
    outcome.passed_over = passed_over_;
    return outcome;
  }

 private:
  // ------------------------------------------------------------- tables

  std::optional<Place> TableStage(int pass) {
    for (const HtmlElement* table : tables_) {
      if (!IsShown(*table)) continue;
      if (sample_.image) {
        if (!Contains(Trim(table->InnerHtml()), sample_.path)) continue;
        if (!sample_.label.empty() && !Contains(table->InnerText(), sample_.label)) continue;
      } else {
        const std::string text = table->InnerText();
        if (!Contains(text, sample_.text)) continue;
        if (!sample_.label.empty() && !Contains(text, sample_.label)) continue;
      }
      if (std::optional<Place> place = MatchInTable(*table, pass)) return place;
    }
    return std::nullopt;
  }

  // The first cell of `table` that matches, when the update reads it.
  std::optional<Place> MatchInTable(const HtmlElement& table, int pass) {
    const std::vector<const HtmlElement*> rows = table.Rows();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::vector<const HtmlElement*> cells = rows[r]->Cells();
      for (std::size_t c = 0; c < cells.size(); ++c) {
        const HtmlElement& cell = *cells[c];
        if (!CellMatches(cell, pass) || HoldsTableWithSample(cell)) continue;
        Place place;
        place.table = &table;
        place.cell = &cell;
        place.row = static_cast<int>(r);
        place.col = static_cast<int>(c);
        if (!sample_.label.empty()) place.label_cell = FindLabelCell(table, sample_.label);
        if (!update_reads_(place)) {
          // No other cell of this table would be read either.
          passed_over_ = true;
          return std::nullopt;
        }
        return place;
      }
    }
    return std::nullopt;
  }

  bool CellMatches(const HtmlElement& cell, int pass) const {
    if (sample_.image) return Contains(Trim(cell.InnerHtml()), sample_.path);
    const std::string text = cell.InnerText();
    return pass == 0 ? Trim(text) == sample_.text : Contains(text, sample_.text);
  }

  // Whether a table inside the cell holds the sample: its own cells are
  // examined in their turn and give the closer place.
  bool HoldsTableWithSample(const HtmlElement& cell) const {
    std::vector<const HtmlElement*> pending(cell.Children().rbegin(), cell.Children().rend());
    while (!pending.empty()) {
      const HtmlElement* element = pending.back();
      pending.pop_back();
      if (element->TagName() == "TABLE") {
        if (sample_.image ? Contains(element->InnerHtml(), sample_.path)
                          : Contains(element->InnerText(), sample_.text)) {
          return true;
        }
        continue;
      }
      pending.insert(pending.end(), element->Children().rbegin(), element->Children().rend());
    }
    return false;
  }

  // ----------------------------------------------------------- elements

  // The innermost shown element (not a table) whose text equals the sample
  // (pass 0) or holds it with no other digits around it (pass 1), first in
  // document order, that the update reads.
  std::optional<Place> ElementStage(int pass) {
    const HtmlElement* root = page_.Root();
    if (root == nullptr || IsUnshownTag(root->TagName())) return std::nullopt;
    struct Frame {
      const HtmlElement* element;
      std::size_t next_child;
      bool candidate;
    };
    std::vector<Frame> stack;
    const auto enter = [&](const HtmlElement& element) {
      if (IsUnshownTag(element.TagName())) return;
      const std::string text = element.InnerText();
      // An element whose text lacks the sample has no descendant with it.
      if (!Contains(text, sample_.text)) return;
      stack.push_back({&element, 0, IsCandidate(element, text, pass)});
    };
    enter(*root);
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const std::vector<const HtmlElement*>& children = frame.element->Children();
      if (frame.next_child < children.size()) {
        enter(*children[frame.next_child++]);
        continue;
      }
      // No candidate below: this one is the innermost.
      if (frame.candidate) {
        Place place;
        place.element = frame.element;
        if (update_reads_(place)) return place;
        passed_over_ = true;
      }
      stack.pop_back();
    }
    return std::nullopt;
  }

  // Whether the element's text is the sample's by the pass's test; the
  // update is asked once the element proves the innermost.
  bool IsCandidate(const HtmlElement& element, std::string_view text, int pass) const {
    if (Contains(element.TagName(), "TABLE")) return false;
    if (pass == 0) return Trim(text) == sample_.text;
    std::string around(text);
    around.erase(around.find(sample_.text), sample_.text.size());
    return std::none_of(around.begin(), around.end(), IsDigit);
  }

  // The first shown image with the sample's address that the update reads.
  std::optional<Place> ImageStage() {
    for (const HtmlElement* image : page_.Images()) {
      if (image->Src() != sample_.text || !IsShown(*image)) continue;
      Place place;
      place.element = image;
      if (update_reads_(place)) return place;
      passed_over_ = true;
    }
    return std::nullopt;
  }

  const HtmlDocument& page_;
  const Sample sample_;
  const UpdateReads update_reads_;
  const std::vector<const HtmlElement*> tables_;
  bool passed_over_ = false;
};

// ------------------------------------------------------------------ record

// Completes the record of `result` (which holds the request's part: ticker,
// page, value type, markers, and the value's category) for `place`, and
// what the window shows of it. Returns the text the update finds at the
// place: the cell's or element's text, the centred stars for a rating image.
std::string DescribePlace(const Place& place, const Sample& sample, char decimal_separator,
                          LookupResult& result) {
  StoredLocation& at = result.location;
  std::string stars;
  if (place.table != nullptr) {
    at.tag = place.table->TagName();
    at.tag_class = ClassOf(*place.table);
    at.row = place.row;
    at.col = place.col;
    if (!sample.label.empty()) {
      at.fixed_value = sample.label;
      if (place.label_cell) {
        at.row1 = place.label_cell->first;
        at.col1 = place.label_cell->second;
      }
    }
    result.found_text = place.cell->InnerText();
    if (sample.image) stars = RatingStars(place.cell->InnerHtml(), sample.path);
  } else {
    at.tag = place.element->TagName();
    at.tag_class = ClassOf(*place.element);
    result.found_text = place.element->InnerText();
    if (sample.image) stars = RatingStars(place.element->Src(), sample.path);
  }

  if (sample.image) {
    at.text = sample.text;
    // Markers do not apply to the stars of a rating image.
    at.start.reset();
    at.stop.reset();
    result.preview = stars;
    result.preview_points = 10;
    return CentredStars(stars);
  }
  const std::string found(Trim(result.found_text));
  if (result.category != storage::kTextCategory) {
    const NumberFormat format =
        Analyse(found, sample.text, decimal_separator, result.category == storage::kNumberCategory);
    at.decimal = format.decimal;
    result.search_noise = format.noise;
  }
  const bool has_markers = at.start || at.stop;
  if (result.category != storage::kTextCategory) {
    at.text = has_markers ? "" : result.search_noise;
  }
  result.preview =
      PreviewOf(found, at.text.value_or(""), at.start.value_or(""), at.stop.value_or(""));
  return result.found_text;
}

// The record as the update reads it back from "tickervalues" (WriteLocation
// writes it).
ValueLocation AsRead(const StoredLocation& at) {
  ValueLocation row;
  row.value_type = at.value_type;
  row.tag = platform::AsciiUpper(at.tag);
  row.tag_class = at.tag_class;
  row.fixed_value = at.fixed_value;
  row.text = at.text;
  row.decimal = at.decimal;
  row.start = at.start;
  row.stop = at.stop;
  row.row1 = OrNull(at.row1);
  row.col1 = OrNull(at.col1);
  row.row = OrNull(at.row);
  row.col = OrNull(at.col);
  return row;
}

// ------------------------------------------------------------------ save

// Puts the recordset on the row of `key`, or starts a new row when there is
// no key or its row is gone.
void OpenRowForWriting(Recordset& recordset, const std::optional<std::vector<Variant>>& key) {
  if (key && recordset.Seek(*key)) return;
  recordset.AddNew();
}

void MoveToEnd(Recordset& recordset) {
  if (recordset.RecordCount() == 0 || recordset.IsEOF()) return;
  recordset.MoveLast();
  recordset.MoveNext();
}

void WriteLocation(storage::ConfigStore& store, const SavePlan& plan, const LookupRequest& request,
                   const StoredLocation& at) {
  Recordset& tickers = store.tickers;
  Recordset& values = store.values;
  try {
    OpenRowForWriting(tickers, plan.tickers_row);
    tickers.SetField("ticker", at.ticker);
    tickers.SetField("downloadsite", at.downloadsite);
    tickers.SetField("WebCur", std::string(Trim(request.currency)));

    OpenRowForWriting(values, plan.values_row);
    values.SetField("ticker", at.ticker);
    values.SetField("downloadsite", at.downloadsite);
    values.SetField("value", at.value_type);
    values.SetField("Tag", at.tag);
    values.SetField("TagClass", at.tag_class);
    values.SetField("Fixed Value", OrNull(at.fixed_value));
    values.SetField("row1", OrNull(at.row1));
    values.SetField("col1", OrNull(at.col1));
    values.SetField("row", OrNull(at.row));
    values.SetField("col", OrNull(at.col));
    values.SetField("text", OrNull(at.text));
    values.SetField("decimal", OrNull(at.decimal));
    values.SetField("start", OrNull(at.start));
    values.SetField("Stop", OrNull(at.stop));

    tickers.Update();
    values.Update();
  } catch (...) {
    tickers.CancelUpdate();
    values.CancelUpdate();
    throw;
  }
}

}  // namespace

// ---------------------------------------------------------------- public

std::optional<SavePlan> PositionStore(const LookupRequest& request, storage::ConfigStore& store,
                                      platform::UserInterface& ui) {
  const std::string ticker(Trim(request.ticker));
  const std::string site(Trim(request.url));
  const std::string value_type(Trim(request.value_type));
  if (ticker.empty()) {
    ui.ShowMessage("Fill in the Ticker");
    return std::nullopt;
  }
  if (site.empty()) {
    ui.ShowMessage("Fill in the Ticker \"http://\" adress");
    return std::nullopt;
  }
  if (value_type.empty()) {
    ui.ShowMessage("Select a \"Type of Value\" to search for");
    return std::nullopt;
  }
  if (Trim(request.sample).empty()) {
    ui.ShowMessage("Fill in a value to search for");
    return std::nullopt;
  }

  try {
    Recordset& tickers = store.tickers;
    Recordset& values = store.values;
    SavePlan plan;
    bool replaces_configured_value = false;
    // The page of this ticker, else the one page its symbol has: the save
    // moves that row to this address.
    if (tickers.Seek({ticker, site}) || tickers.Seek({ticker})) {
      const Variant stored_site = tickers.Field("downloadsite");
      plan.tickers_row = std::vector<Variant>{tickers.Field("ticker"), stored_site};
      if (values.Seek({ticker, stored_site, value_type})) {
        replaces_configured_value = true;
        plan.values_row = std::vector<Variant>{values.Field("ticker"), values.Field("downloadsite"),
                                               values.Field("value")};
      }
    }
    // A row of this address left by an earlier move of the symbol is read by
    // nobody; the save reuses it rather than adding a second of that key.
    if (values.Seek({ticker, site, value_type})) {
      plan.values_row = std::vector<Variant>{values.Field("ticker"), values.Field("downloadsite"),
                                             values.Field("value")};
    }
    if (replaces_configured_value && !ui.AskYesNo(kReconfigureQuestion)) return std::nullopt;

    if (!plan.tickers_row || !tickers.Seek(*plan.tickers_row)) MoveToEnd(tickers);
    if (!plan.values_row || !values.Seek(*plan.values_row)) MoveToEnd(values);
    return plan;
  } catch (const std::exception& e) {
    ui.ShowMessage(std::string("Error Find : ") + e.what());
    return std::nullopt;
  }
}

bool IsRequestedPage(const LookupRequest& request, std::string_view loaded_address) {
  return platform::AsciiUpper(loaded_address) == platform::AsciiUpper(Trim(request.url));
}

LookupResult SearchAndSave(const HtmlDocument& page, const LookupRequest& request,
                           const SavePlan& plan, storage::ConfigStore& store,
                           char decimal_separator, platform::UserInterface& ui) {
  LookupResult result;
  try {
    StoredLocation& at = result.location;
    at.ticker = std::string(Trim(request.ticker));
    at.downloadsite = std::string(Trim(request.url));
    at.value_type = std::string(Trim(request.value_type));
    at.start = NonEmpty(request.start);
    at.stop = NonEmpty(request.stop);

    // The update cannot read a value type without a column; nothing is
    // saved for one.
    result.category = storage::ValueCategory(store.tickers, at.value_type);

    Sample sample;
    sample.text = std::string(Trim(request.sample));
    sample.image = IsImageAddress(sample.text);
    if (sample.image) sample.path = ImagePath(sample.text);
    sample.label = std::string(Trim(request.label));

    // A place is taken when the update's own reading of the record saved
    // for it, on this page, gives the value the place holds.
    const auto update_reads = [&](const Place& place) {
      LookupResult described = result;
      const std::string found = DescribePlace(place, sample, decimal_separator, described);
      const ValueLocation saved = AsRead(described.location);
      try {
        return ReadValueAt(page, saved, store.tickers) ==
               CleanFoundText(found, saved, store.tickers);
      } catch (const std::exception&) {
        return false;  // the update ends its reading there
      }
    };
    const SearchOutcome outcome = Search(page, sample, update_reads).Run();
    if (!outcome.place) {
      result.message = outcome.passed_over ? kNotReadableMessage : kNotFoundMessage;
      ui.ShowMessage(result.message);
      return result;
    }
    DescribePlace(*outcome.place, sample, decimal_separator, result);

    WriteLocation(store, plan, request, at);
    result.found = true;
    result.message = kFoundMessage;
    ui.ShowMessage(result.message);
  } catch (const std::exception& e) {
    result = LookupResult{};
    result.message = std::string("Error Document Complete : ") + e.what();
    ui.ShowMessage(result.message);
  }
  return result;
}

LookupResult Lookup(const HtmlDocument& page, const LookupRequest& request,
                    storage::ConfigStore& store, char decimal_separator,
                    platform::UserInterface& ui) {
  const std::optional<SavePlan> plan = PositionStore(request, store, ui);
  if (!plan) return LookupResult{};
  return SearchAndSave(page, request, *plan, store, decimal_separator, ui);
}

std::optional<std::string> SaveMarkers(storage::ConfigStore& store, LookupResult& result,
                                       std::string_view start, std::string_view stop) {
  StoredLocation& at = result.location;
  const bool image = at.text && IsImageAddress(*at.text);
  if (!result.found || result.found_text.empty() || image) return std::nullopt;
  Recordset& values = store.values;
  if (!values.Seek({at.ticker, at.downloadsite, at.value_type})) return std::nullopt;

  StoredLocation changed = at;
  changed.start = NonEmpty(start);
  changed.stop = NonEmpty(stop);
  if (result.category != storage::kTextCategory) {
    changed.text = changed.start || changed.stop ? "" : result.search_noise;
  }
  try {
    values.SetField("start", OrNull(changed.start));
    values.SetField("Stop", OrNull(changed.stop));
    values.SetField("text", OrNull(changed.text));
    values.Update();
  } catch (...) {
    values.CancelUpdate();
    throw;
  }
  at = changed;
  result.preview = PreviewOf(Trim(result.found_text), at.text.value_or(""), at.start.value_or(""),
                             at.stop.value_or(""));
  return result.preview;
}

NumberFormat AnalyseNumber(std::string_view found, std::string_view sample,
                           char decimal_separator) {
  return Analyse(found, sample, decimal_separator, true);
}

std::string PreviewMarkers(std::string_view found_text, std::string_view start,
                           std::string_view stop) {
  return CutBetweenMarkers(found_text, Trim(start), Trim(stop));
}

std::optional<std::pair<int, int>> FindLabelCell(const HtmlElement& table, std::string_view label) {
  label = Trim(label);
  if (label.empty()) return std::nullopt;
  const std::vector<const HtmlElement*> rows = table.Rows();
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::vector<const HtmlElement*> cells = rows[r]->Cells();
      for (std::size_t c = 0; c < cells.size(); ++c) {
        if (LabelCellMatches(cells[c]->InnerText(), label, pass)) {
          return std::make_pair(static_cast<int>(r), static_cast<int>(c));
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace quovera::pages
