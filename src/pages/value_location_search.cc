#include "pages/value_location_search.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "pages/page_extraction.h"
#include "platform/date.h"
#include "platform/number_text.h"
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

// The first number of a text: from its first digit on, digits and the
// marks "." and "," between them.
std::string_view FirstNumber(std::string_view text) {
  const std::size_t begin = text.find_first_of("0123456789");
  if (begin == std::string_view::npos) return {};
  std::size_t end = begin;
  while (end < text.size() &&
         (IsDigit(text[end]) || ((text[end] == '.' || text[end] == ',') && end + 1 < text.size() &&
                                 IsDigit(text[end + 1]))))
    ++end;
  return text.substr(begin, end - begin);
}

// The decimal mark one number settles: both marks, the last is the decimal
// one; a mark repeated between groups of three digits is a thousands mark;
// a mark once is the decimal one after a leading "0", after more than three
// digits or before other than three digits. nullopt when the number leaves
// it open ('12,345', '1.234', '12').
std::optional<char> SettledDecimalMark(std::string_view number) {
  const std::size_t last_point = number.rfind('.');
  const std::size_t last_comma = number.rfind(',');
  if (last_point != std::string_view::npos && last_comma != std::string_view::npos)
    return last_point > last_comma ? '.' : ',';
  const std::size_t last = std::min(last_point, last_comma);
  if (last == std::string_view::npos) return std::nullopt;
  const char mark = number[last];
  const char other = mark == '.' ? ',' : '.';
  const std::size_t first = number.find(mark);
  if (first != last) {
    // Repeated: thousands marks when every later group has three digits.
    for (std::size_t at = first; at != std::string_view::npos; at = number.find(mark, at + 1)) {
      const std::size_t next = number.find(mark, at + 1);
      const std::size_t group_end = next == std::string_view::npos ? number.size() : next;
      if (group_end - at - 1 != 3) return std::nullopt;
    }
    return other;
  }
  const std::size_t digits_after = number.size() - first - 1;
  if (first > 3 || digits_after != 3 || number.starts_with("0")) return mark;
  return std::nullopt;
}

// The decimal mark the numbers of a page settle, by majority; nullopt when
// none settles it or as many say one as the other.
std::optional<char> PageDecimalMark(std::string_view page_text) {
  int points = 0, commas = 0;
  for (std::size_t at = 0; at < page_text.size();) {
    const std::string_view number = FirstNumber(page_text.substr(at));
    if (number.empty()) break;
    if (const std::optional<char> mark = SettledDecimalMark(number))
      ++(*mark == '.' ? points : commas);
    at = static_cast<std::size_t>(number.data() - page_text.data()) + number.size() + 1;
  }
  if (points == commas) return std::nullopt;
  return points > commas ? '.' : ',';
}

// Whether `c` at `text[i]` is part of how a number is written: digits,
// marks, signs, "/" and ":" of dates and times. Returns its length, 0 when
// it is not.
std::size_t NumberCharacterLength(std::string_view text, std::size_t i) {
  const char c = text[i];
  if (IsDigit(c) || c == '.' || c == ',' || c == '/' || c == ':' || c == '+') return 1;
  return platform::MinusSignLength(text.substr(i));
}

// The decimal separator and noise characters of a found text for a number:
// the decimal mark is the one the sample's first number settles, else the
// one the page's numbers settle, else the user's; the noise is what remains
// of the found text without digits, marks, signs, "/" and ":".
NumberFormat Analyse(std::string_view found, std::string_view sample, char decimal_separator,
                     std::string_view page_text) {
  const std::string_view s = Trim(found);
  std::optional<char> mark = SettledDecimalMark(FirstNumber(Trim(sample)));
  if (!mark) mark = PageDecimalMark(page_text);
  const char decimal = mark.value_or(decimal_separator == ',' ? ',' : '.');
  std::string rest;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t length = NumberCharacterLength(s, i);
    if (length > 0) {
      i += length;
    } else {
      rest += s[i++];
    }
  }
  return {decimal == ',' ? "," : "", std::string(Trim(rest))};
}

// What the update reads from a found text (before its decimal separator is
// turned into "."), as the preview shows it.
std::string PreviewOf(std::string_view found_text, std::string_view noise, std::string_view start,
                      std::string_view stop) {
  return KeptText(found_text, noise, Trim(start), Trim(stop));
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

// The preview and the message of a found value: the value exactly as the
// update reads and stores it from the found text, and whether it is what
// the sample shows (the sample read the same way, without the noise).
void DescribeReading(LookupResult& result) {
  const StoredLocation& at = result.location;
  const std::string kept = PreviewOf(Trim(result.found_text), at.text.value_or(""),
                                     at.start.value_or(""), at.stop.value_or(""));
  result.message = kFoundMessage;
  result.outcome = ValueOutcome::kStored;
  if (result.category == storage::kTextCategory) {
    result.preview = kept;
    return;
  }
  const ValueLocation read = AsRead(at);
  const Variant value = ConvertFoundText(kept, read, result.category, result.outcome);
  if (result.outcome != ValueOutcome::kStored) {
    result.preview = "(" + DescribeOutcome(result.outcome) + ": \"" + kept + "\")";
    result.message = std::string("Place saved, but the update reads ") +
                     (result.outcome == ValueOutcome::kNotADate ? "no date" : "no number") +
                     " in \"" + kept + "\" and will store nothing. " + kMarkersAdvice;
    return;
  }
  result.preview = FormatStoredValue(value, result.decimal_separator);
  ValueOutcome sample_outcome = ValueOutcome::kStored;
  const Variant sample_value =
      ConvertFoundText(result.category == storage::kNumberCategory
                           ? StripCharacters(result.sample, result.search_noise)
                           : result.sample,
                       read, result.category, sample_outcome);
  const bool same =
      sample_outcome == ValueOutcome::kStored && sample_value.ToDouble() == value.ToDouble();
  if (!same) {
    result.message = "Place saved, but the update will store " + result.preview +
                     ", which is not what the sample \"" + result.sample + "\" shows. " +
                     kMarkersAdvice;
  }
}

// ---------------------------------------------------------------- search

// The sample as the search looks for it.
struct Sample {
  bool image = false;
  std::string text;         // trimmed sample
  std::string path;         // image path, for a rating image
  std::string label;        // trimmed label, may be empty
  std::string start, stop;  // trimmed markers, may be empty
  std::string page_text;    // the page's shown text, whose numbers settle a decimal mark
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
    // Markers that cut the sample out of the text leave the digits around
    // it behind.
    std::string around = sample_.start.empty() && sample_.stop.empty()
                             ? std::string(text)
                             : CutBetweenMarkers(text, sample_.start, sample_.stop);
    const std::size_t at = around.find(sample_.text);
    if (at == std::string::npos) return false;
    around.erase(at, sample_.text.size());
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
    result.message = kFoundMessage;
    result.outcome = ValueOutcome::kStored;
    return CentredStars(stars);
  }
  const std::string found(Trim(result.found_text));
  if (result.category == storage::kNumberCategory) {
    const NumberFormat format = Analyse(found, sample.text, decimal_separator, sample.page_text);
    at.decimal = format.decimal;
    result.search_noise = format.noise;
  } else if (result.category == storage::kDateCategory) {
    // A date keeps its words, and the order of its day and month instead
    // of a decimal separator: as the sample settles it, else the user's.
    const platform::DateOrder order =
        platform::DateOrderOfSample(sample.text).value_or(platform::UserDateOrder());
    at.decimal = order == platform::DateOrder::kDayMonth ? kDayFirst : kMonthFirst;
    result.search_noise.clear();
  }
  const bool has_markers = at.start || at.stop;
  if (result.category != storage::kTextCategory) {
    at.text = has_markers ? "" : result.search_noise;
  }
  result.sample = sample.text;
  result.decimal_separator = decimal_separator;
  DescribeReading(result);
  return result.found_text;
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
    if (at.value_type == "Prev Close") result.category = storage::kNumberCategory;

    // The page's text reads no-break spaces as blanks; so does the sample.
    Sample sample;
    sample.text = std::string(Trim(platform::NoBreakSpacesAsBlanks(request.sample)));
    sample.image = IsImageAddress(sample.text);
    if (sample.image) sample.path = ImagePath(sample.text);
    sample.label = std::string(Trim(platform::NoBreakSpacesAsBlanks(request.label)));
    sample.start = at.start.value_or("");
    sample.stop = at.stop.value_or("");
    if (!sample.image && result.category == storage::kNumberCategory && page.Root() != nullptr)
      sample.page_text = page.Root()->InnerText();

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
  DescribeReading(result);
  return result.preview;
}

NumberFormat AnalyseNumber(std::string_view found, std::string_view sample, char decimal_separator,
                           std::string_view page_text) {
  return Analyse(found, sample, decimal_separator, page_text);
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
