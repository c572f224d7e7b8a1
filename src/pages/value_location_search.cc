#include "pages/value_location_search.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>

#include "pages/page_extraction.h"
#include "pages/page_index.h"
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
// one the page's numbers settle (`page_mark`), else the user's; the noise is what remains
// of the found text without digits, marks, signs, "/" and ":".
NumberFormat Analyse(std::string_view found, std::string_view sample, char decimal_separator,
                     std::optional<char> page_mark) {
  const std::string_view s = Trim(found);
  std::optional<char> mark = SettledDecimalMark(FirstNumber(Trim(sample)));
  if (!mark) mark = page_mark;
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

// A record's fields in one text, each told apart by its length.
std::string RecordKey(const ValueLocation& at) {
  std::string key;
  const auto add = [&key](std::string_view field) {
    key += std::to_string(field.size());
    key += ':';
    key += field;
  };
  const auto add_optional = [&](const std::optional<std::string>& field) {
    key += field ? '+' : '-';
    add(field.value_or(""));
  };
  const auto add_variant = [&](const Variant& field) {
    add_optional(field.IsNull() || field.IsEmpty() ? std::nullopt
                                                   : std::optional<std::string>(field.ToText()));
  };
  add(at.value_type);
  add(at.tag);
  for (const auto* field :
       {&at.tag_class, &at.fixed_value, &at.text, &at.decimal, &at.start, &at.stop})
    add_optional(*field);
  for (const Variant* field : {&at.row1, &at.col1, &at.row, &at.col}) add_variant(*field);
  return key;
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
  std::string text;               // trimmed sample
  std::string path;               // image path, for a rating image
  std::string label;              // trimmed label, may be empty
  std::string start, stop;        // trimmed markers, may be empty
  std::optional<char> page_mark;  // the decimal mark the numbers of the page settle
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

// Where a needle stands in one text, all found at once: whether a part of
// that text holds it is then a look-up, not a scan of the part.
class Occurrences {
 public:
  Occurrences(std::string_view text, std::string_view needle)
      : text_(text), needle_size_(needle.size()) {
    if (needle.empty()) return;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + 1))
      at_.push_back(at);
  }

  // The first occurrence that lies wholly within [begin, end) of the text,
  // npos when none; `begin` itself for an empty needle.
  std::size_t FirstIn(std::size_t begin, std::size_t end) const {
    if (needle_size_ == 0) return begin <= end ? begin : std::string_view::npos;
    const auto it = std::lower_bound(at_.begin(), at_.end(), begin);
    if (it == at_.end() || *it + needle_size_ > end) return std::string_view::npos;
    return *it;
  }

  // The same for a part given as a view into the text.
  std::size_t FirstIn(std::string_view part) const {
    const std::size_t begin = OffsetOf(part);
    return FirstIn(begin, begin + part.size());
  }

  // Whether the view is a part of the text; the offset where it begins.
  bool Covers(std::string_view part) const {
    return part.data() >= text_.data() && part.data() + part.size() <= text_.data() + text_.size();
  }
  std::size_t OffsetOf(std::string_view part) const {
    return static_cast<std::size_t>(part.data() - text_.data());
  }

 private:
  std::string_view text_;
  std::size_t needle_size_;
  std::vector<std::size_t> at_;
};

// Whether `part` holds what `occurrences` are of: looked up when the part
// lies within their text, else searched.
bool Holds(const Occurrences& occurrences, std::string_view part, std::string_view needle) {
  if (occurrences.Covers(part)) return occurrences.FirstIn(part) != std::string_view::npos;
  return Contains(part, needle);
}

// How many digits stand in any part of one text, counted once in blocks.
class DigitCounts {
 public:
  explicit DigitCounts(std::string_view text) : text_(text) {
    std::uint32_t count = 0;
    blocks_.reserve(text.size() / kBlock + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i % kBlock == 0) blocks_.push_back(count);
      count += IsDigit(text[i]) ? 1 : 0;
    }
    blocks_.push_back(count);
  }

  std::size_t In(std::size_t begin, std::size_t end) const { return Before(end) - Before(begin); }

 private:
  static constexpr std::size_t kBlock = 64;
  std::size_t Before(std::size_t at) const {
    const std::size_t block = at / kBlock;
    std::size_t count = blocks_[block];
    for (std::size_t i = block * kBlock; i < at; ++i) count += IsDigit(text_[i]) ? 1 : 0;
    return count;
  }
  std::string_view text_;
  std::vector<std::uint32_t> blocks_;
};

class Search {
 public:
  Search(const PageIndex& index, const platform::HtmlPageTexts& texts, Sample sample,
         UpdateReads update_reads)
      : page_(index.page()),
        texts_(texts),
        deadline_(index.deadline()),
        sample_(std::move(sample)),
        update_reads_(std::move(update_reads)),
        tables_(index.Tables(std::nullopt)),
        markup_(sample_.image && page_.Root() != nullptr ? texts.InnerHtml(*page_.Root())
                                                         : std::string_view()),
        in_text_(texts.Text(), sample_.image ? std::string_view() : sample_.text),
        in_markup_(markup_, sample_.path),
        labels_(texts.Text(), sample_.label),
        starts_(texts.Text(), sample_.start),
        stops_(texts.Text(), sample_.stop),
        digits_(sample_.image ? std::string_view() : texts.Text()) {}

  // Throws PageTimedOut when the page's deadline is found past.
  SearchOutcome Run() {
    deadline_.Now();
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
  // Whether an element's text or markup holds the sample, or its text the
  // label.
  bool TextHoldsSample(const HtmlElement& element) const {
    return Holds(in_text_, texts_.InnerText(element), sample_.text);
  }
  bool MarkupHoldsImage(const HtmlElement& element) const {
    return Holds(in_markup_, texts_.InnerHtml(element), sample_.path);
  }
  bool TextHoldsLabel(const HtmlElement& element) const {
    return Holds(labels_, texts_.InnerText(element), sample_.label);
  }

  // ------------------------------------------------------------- tables

  std::optional<Place> TableStage(int pass) {
    for (const HtmlElement* table : tables_) {
      deadline_.Step();
      if (!texts_.IsShown(*table)) continue;
      if (sample_.image) {
        if (!MarkupHoldsImage(*table)) continue;
      } else if (!TextHoldsSample(*table)) {
        continue;
      }
      if (!sample_.label.empty() && !TextHoldsLabel(*table)) continue;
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
        deadline_.Step();
        const HtmlElement& cell = *cells[c];
        if (!CellMatches(cell, pass) || HoldsTableWithSample(cell)) continue;
        Place place;
        place.table = &table;
        place.cell = &cell;
        place.row = static_cast<int>(r);
        place.col = static_cast<int>(c);
        if (!sample_.label.empty()) place.label_cell = LabelCell(table);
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
    // The cell's markup has no blanks around a path that holds none.
    if (sample_.image) return MarkupHoldsImage(cell);
    if (pass == 0) return texts_.InnerText(cell) == sample_.text;  // the text is trimmed
    return TextHoldsSample(cell);
  }

  // FindLabelCell, its texts read from the page's.
  std::optional<std::pair<int, int>> LabelCell(const HtmlElement& table) const {
    const std::vector<const HtmlElement*> rows = table.Rows();
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::vector<const HtmlElement*> cells = rows[r]->Cells();
        for (std::size_t c = 0; c < cells.size(); ++c) {
          deadline_.Step();
          const std::string_view text = texts_.InnerText(*cells[c]);
          if (pass == 0 ? text == sample_.label : Holds(labels_, text, sample_.label))
            return std::make_pair(static_cast<int>(r), static_cast<int>(c));
        }
      }
    }
    return std::nullopt;
  }

  // Whether a table inside the cell holds the sample: its own cells are
  // examined in their turn and give the closer place.
  bool HoldsTableWithSample(const HtmlElement& cell) const {
    std::vector<const HtmlElement*> pending(cell.Children().rbegin(), cell.Children().rend());
    while (!pending.empty()) {
      deadline_.Step();
      const HtmlElement* element = pending.back();
      pending.pop_back();
      if (element->TagName() == "TABLE") {
        if (sample_.image ? MarkupHoldsImage(*element) : TextHoldsSample(*element)) return true;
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
    if (root == nullptr || !texts_.IsShown(*root)) return std::nullopt;
    struct Frame {
      const HtmlElement* element;
      std::size_t next_child;
      bool candidate;
    };
    std::vector<Frame> stack;
    const auto enter = [&](const HtmlElement& element) {
      deadline_.Step();
      if (!texts_.IsShown(element)) return;
      // An element whose text lacks the sample has no descendant with it.
      if (!TextHoldsSample(element)) return;
      stack.push_back({&element, 0, IsCandidate(element, pass)});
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

  // Whether the element's text (which holds the sample) is the sample's by
  // the pass's test; the update is asked once the element proves the
  // innermost. A shown element's text is a part of the page's, whose
  // occurrences and digits are counted once.
  bool IsCandidate(const HtmlElement& element, int pass) const {
    if (Contains(element.TagName(), "TABLE")) return false;
    const std::string_view text = texts_.InnerText(element);
    if (pass == 0) return text == sample_.text;  // the text is trimmed
    const std::size_t begin = in_text_.OffsetOf(text);
    const std::size_t end = begin + text.size();
    // Markers that cut the sample out of the text leave the digits around
    // it behind: the part they delimit, as CutBetweenMarkers takes it.
    std::size_t from = begin;
    std::size_t to = end;
    if (!sample_.start.empty()) {
      const std::size_t start = starts_.FirstIn(begin, end);
      if (start == std::string_view::npos) return false;  // nothing is left
      from = start + sample_.start.size();
    }
    if (!sample_.stop.empty()) {
      const std::size_t stop = stops_.FirstIn(from, end);
      if (stop != std::string_view::npos) to = stop;
    }
    const std::size_t at = in_text_.FirstIn(from, to);
    if (at == std::string_view::npos) return false;
    return digits_.In(from, to) == digits_.In(at, at + sample_.text.size());
  }

  // The first shown image with the sample's address that the update reads.
  std::optional<Place> ImageStage() {
    for (const HtmlElement* image : page_.Images()) {
      deadline_.Step();
      if (image->Src() != sample_.text || !texts_.IsShown(*image)) continue;
      Place place;
      place.element = image;
      if (update_reads_(place)) return place;
      passed_over_ = true;
    }
    return std::nullopt;
  }

  const HtmlDocument& page_;
  const platform::HtmlPageTexts& texts_;
  DeadlineCheck& deadline_;
  const Sample sample_;
  const UpdateReads update_reads_;
  const std::vector<const HtmlElement*> tables_;
  const std::string_view markup_;  // the page's, for a rating image
  const Occurrences in_text_, in_markup_, labels_, starts_, stops_;
  const DigitCounts digits_;
  bool passed_over_ = false;
};

// ------------------------------------------------------------------ record

// Completes the record of `result` (which holds the request's part: ticker,
// page, value type, markers, and the value's category) for `place`, and
// what the window shows of it. Returns the text the update finds at the
// place: the cell's or element's text, the centred stars for a rating image.
std::string DescribePlace(const Place& place, const Sample& sample,
                          const platform::HtmlPageTexts& texts, char decimal_separator,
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
    result.found_text = texts.InnerText(*place.cell);
    if (sample.image) stars = RatingStars(texts.InnerHtml(*place.cell), sample.path);
  } else {
    at.tag = place.element->TagName();
    at.tag_class = ClassOf(*place.element);
    result.found_text = texts.InnerText(*place.element);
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
    const NumberFormat format = Analyse(found, sample.text, decimal_separator, sample.page_mark);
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
                           char decimal_separator, platform::UserInterface& ui,
                           bool say_not_found) {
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
    DeadlineCheck(page).Now();  // the page's texts are one walk of all of it
    const platform::HtmlPageTexts texts(page);
    const PageIndex index(page, &texts);
    if (!sample.image && result.category == storage::kNumberCategory)
      sample.page_mark = PageDecimalMark(texts.Text());

    // A place is taken when the update's own reading of the record saved
    // for it, on this page, gives the value the place holds.
    // Places alike are read alike: the update's reading of one record is
    // worked out once (nullopt: the reading ends there with an error).
    std::map<std::string, std::optional<std::optional<std::string>>> readings;
    const auto update_reads = [&](const Place& place) {
      index.deadline().Now();
      LookupResult described = result;
      const std::string found = DescribePlace(place, sample, texts, decimal_separator, described);
      const ValueLocation saved = AsRead(described.location);
      auto reading = readings.find(RecordKey(saved));
      if (reading == readings.end()) {
        std::optional<std::optional<std::string>> read;
        try {
          read = ReadValueAt(index, saved, store.tickers);
        } catch (const PageTimedOut&) {
          throw;
        } catch (const std::exception&) {
          // the update ends its reading there
        }
        reading = readings.emplace(RecordKey(saved), std::move(read)).first;
      }
      if (!reading->second) return false;
      try {
        return *reading->second == CleanFoundText(found, saved, store.tickers);
      } catch (const std::exception&) {
        return false;
      }
    };
    const SearchOutcome outcome = Search(index, texts, sample, update_reads).Run();
    if (!outcome.place) {
      result.message = outcome.passed_over ? kNotReadableMessage : kNotFoundMessage;
      if (say_not_found) ui.ShowMessage(result.message);
      return result;
    }
    DescribePlace(*outcome.place, sample, texts, decimal_separator, result);

    WriteLocation(store, plan, request, at);
    result.found = true;
    ui.ShowMessage(result.message);
  } catch (const PageTimedOut&) {
    result = LookupResult{};
    result.message = kTimedOutMessage;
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
  return Analyse(found, sample, decimal_separator, PageDecimalMark(page_text));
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
