/*
 * Checks the history-chart renderer through its outputs. RenderHistoryChartSvg turns a title, or a
 * ChartSpec of title, currency and points, into SVG text. LayoutHistoryChart exposes the geometry
 * and tick labels behind that text, and WriteHistoryChartPng draws the same chart into a PNG file.
 * Small readers defined here (a shape check for the XML, extractors for texts and the polyline, a
 * pixel counter built on cairo) pull facts out of the output, so assertions rest on content rather
 * than exact bytes. Each point pairs a day number, counted so that day 2 is 1900-01-01, with a
 * closing value.
 */
#include "host/chart.h"

#include <cairo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quovera::host {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Canvas size of the SVG: every placed polyline vertex must fall within 0..kWidth across and
// 0..kHeight down.
constexpr double kWidth = 800;
constexpr double kHeight = 400;
// Non-finite values let the tests feed days and closes that cannot be placed on the chart.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Uses the same day count as the date table further down, so kNewYear2024 + n is n calendar days
// later.
constexpr double kNewYear2024 = 45292;  // 2024-01-01

// Checks that `svg` is one <svg> element whose tags nest properly, whose
// attribute values are quoted and whose "&" all start one of the five
// predefined references. Enough XML to catch broken output, no more.
::testing::AssertionResult IsWellFormedSvg(std::string_view svg) {
  // Stack of element names still open, innermost last; roots counts start tags met while the stack
  // is empty.
  std::vector<std::string> open;
  int roots = 0;
  // i is advanced by hand: by one for plain text and references, or past a whole tag in one step.
  for (std::size_t i = 0; i < svg.size();) {
    const char c = svg[i];
    // A "&" must begin one of the five references, so "&amp;" passes and "AT&T" fails. Only the
    // "&" is skipped here; the rest of the reference is walked as ordinary text by the next
    // iterations.
    if (c == '&') {
      bool known = false;
      for (std::string_view ref : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
        known = known || svg.substr(i, ref.size()) == ref;
      }
      if (!known) return ::testing::AssertionFailure() << "bare & at " << i;
      ++i;
      continue;
    }
    // Tags are consumed whole further down, so a ">" reached here stands in text, where escaped
    // output has "&gt;" instead.
    if (c == '>') return ::testing::AssertionFailure() << "bare > at " << i;
    if (c != '<') {
      // Outside the root only spaces and newlines may appear, so a tab, a letter or leftover text
      // after </svg> is reported.
      if (open.empty() && c != ' ' && c != '\n') {
        return ::testing::AssertionFailure() << "text outside the root at " << i;
      }
      ++i;
      continue;
    }
    // A slash right after "<" marks an end tag; the name then starts one character later.
    const bool closing = i + 1 < svg.size() && svg[i + 1] == '/';
    std::size_t j = i + (closing ? 2 : 1);
    const std::size_t name_start = j;
    while (j < svg.size() && svg[j] != ' ' && svg[j] != '\n' && svg[j] != '>' && svg[j] != '/') ++j;
    const std::string name(svg.substr(name_start, j - name_start));
    if (name.empty()) return ::testing::AssertionFailure() << "tag without a name at " << i;
    // Attributes: name="value" pairs up to ">" or "/>".
    bool self_closing = false;
    // Each pass reads one name="value" pair, or stops at ">" or "/>".
    for (;;) {
      while (j < svg.size() && (svg[j] == ' ' || svg[j] == '\n')) ++j;
      if (j >= svg.size()) return ::testing::AssertionFailure() << "unterminated tag " << name;
      if (svg[j] == '>') break;
      // For "/>" j is moved onto the ">", so the shared i = j + 1 below lands just past the tag
      // either way.
      if (svg.substr(j, 2) == "/>") {
        self_closing = true;
        ++j;
        break;
      }
      // An end tag may carry nothing but its name.
      if (closing) return ::testing::AssertionFailure() << "attributes on </" << name << ">";
      // The attribute name is whatever precedes the next "=", and the value must open with a
      // double quote right after it, so single-quoted or bare values fail.
      const std::size_t equals = svg.find('=', j);
      if (equals == std::string_view::npos || svg.substr(equals + 1, 1) != "\"") {
        return ::testing::AssertionFailure() << "unquoted attribute in <" << name << ">";
      }
      const std::size_t end_quote = svg.find('"', equals + 2);
      if (end_quote == std::string_view::npos) {
        return ::testing::AssertionFailure() << "unterminated attribute in <" << name << ">";
      }
      const std::string_view value = svg.substr(equals + 2, end_quote - equals - 2);
      // A "<" inside a quoted value would be unescaped markup.
      if (value.find('<') != std::string_view::npos) {
        return ::testing::AssertionFailure() << "< inside an attribute of <" << name << ">";
      }
      j = end_quote + 1;
    }
    // Skips the closing ">" of the tag in both branches.
    i = j + 1;
    if (closing) {
      // An end tag must match the innermost open tag, so "<a><b></a>" fails on "</a>".
      if (open.empty() || open.back() != name) {
        return ::testing::AssertionFailure() << "</" << name << "> does not close the open tag";
      }
      open.pop_back();
    } else {
      // Each start tag at depth zero is another root, and it must be svg; self-closing tags are
      // never pushed, so they need no end tag.
      if (open.empty()) ++roots;
      if (open.empty() && name != "svg") return ::testing::AssertionFailure() << "root is " << name;
      if (!self_closing) open.push_back(name);
    }
  }
  // Any name left on the stack means the input ended inside that element.
  if (!open.empty()) return ::testing::AssertionFailure() << "<" << open.back() << "> never closed";
  // Catches both empty output (zero roots) and two sibling top-level elements.
  if (roots != 1) return ::testing::AssertionFailure() << roots << " root elements";
  return ::testing::AssertionSuccess();
}

// The contents of every <text> element, in order, still escaped.
std::vector<std::string> Texts(const std::string& svg) {
  // Takes everything between the first ">" after each "<text" and the next "</text>", and resumes
  // the search from that end. References are left as written, so callers compare against escaped
  // forms.
  std::vector<std::string> texts;
  for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at)) {
    const std::size_t start = svg.find('>', at) + 1;
    const std::size_t end = svg.find("</text>", start);
    texts.push_back(svg.substr(start, end - start));
    at = end;
  }
  return texts;
}

// The texts shaped like "YYYY-MM-DD", in order.
std::vector<std::string> DateLabels(const std::string& svg) {
  std::vector<std::string> dates;
  for (const std::string& text : Texts(svg)) {
    // Day labels are told apart by shape alone: length 10 with dashes at positions 4 and 7. Month
    // labels such as "2024-02" and year labels such as "2016" are excluded.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') dates.push_back(text);
  }
  return dates;
}

// The x,y pairs of the polyline; empty when there is none.
std::vector<std::pair<double, double>> PolylinePoints(const std::string& svg) {
  std::vector<std::pair<double, double>> points;
  // Only the first polyline is read; the chart draws its series as one.
  const std::size_t polyline = svg.find("<polyline");
  if (polyline == std::string::npos) return points;
  // 8 is the length of `points="`, so start indexes the first character of the list.
  const std::size_t start = svg.find("points=\"", polyline) + 8;
  const std::size_t end = svg.find('"', start);
  const std::string list = svg.substr(start, end - start);
  const char* cursor = list.c_str();
  // Reads "x,y x,y ..." with strtod: a comma must follow each x, and spaces separate pairs. For
  // "90.0,10.5 100.0,20.0" the result is {(90,10.5), (100,20)}.
  while (*cursor != '\0') {
    char* after = nullptr;
    const double x = std::strtod(cursor, &after);
    if (after == cursor || *after != ',') {
      // A malformed list is reported and comes back empty, so a size assertion in the caller fails
      // as well.
      ADD_FAILURE() << "bad point list: " << list;
      return {};
    }
    cursor = after + 1;
    const double y = std::strtod(cursor, &after);
    if (after == cursor) {
      ADD_FAILURE() << "bad point list: " << list;
      return {};
    }
    points.emplace_back(x, y);
    cursor = after;
    while (*cursor == ' ') ++cursor;
  }
  return points;
}

// With no points the chart is still one valid svg element carrying the title and "No history", and
// it draws no line.
TEST(ChartTest, NoPointsSaysNoHistory) {
  const std::string svg = RenderHistoryChartSvg("ACME", {});
  EXPECT_TRUE(IsWellFormedSvg(svg));
  EXPECT_THAT(Texts(svg), Contains("No history"));
  EXPECT_THAT(Texts(svg), Contains("ACME"));
  EXPECT_THAT(svg, Not(HasSubstr("<polyline")));
}

TEST(ChartTest, PointsThatCannotBePlacedAreLeftOut) {
  // Days and closes that are NaN or infinite are dropped, so of these five points only the first
  // and the last reach the polyline.
  const std::vector<ChartPoint> mixed = {{kNewYear2024, 10},
                                         {kNewYear2024 + 1, kNaN},
                                         {kNaN, 12},
                                         {kNewYear2024 + 3, kInfinity},
                                         {kNewYear2024 + 4, 11}};
  EXPECT_EQ(PolylinePoints(RenderHistoryChartSvg("t", mixed)).size(), 2u);

  // When every point is dropped, the chart falls back to the "No history" form.
  const std::string none = RenderHistoryChartSvg("t", {{kNaN, 1}, {1, kNaN}});
  EXPECT_TRUE(IsWellFormedSvg(none));
  EXPECT_THAT(Texts(none), Contains("No history"));
}

// name becomes the test name, title is the input, and escaped is the text expected inside <text>
// and <title>.
struct TitleCase {
  const char* name;
  std::string title;
  std::string escaped;
};

// Markup characters turn into the five references, and an existing reference is escaped again, so
// "&amp;" becomes "&amp;amp;". Control bytes below 0x20 are dropped; the explicit length 7 keeps
// the embedded NUL in the string. Bytes above 0x7F pass through unchanged.
const TitleCase kTitleCases[] = {
    {"plain", "ACME Corp", "ACME Corp"},
    {"markup_characters", "AT&T <\"Q1\"> 'x'", "AT&amp;T &lt;&quot;Q1&quot;&gt; &apos;x&apos;"},
    {"looks_like_a_reference", "&amp;", "&amp;amp;"},
    {"looks_like_a_tag", "</svg>", "&lt;/svg&gt;"},
    {"control_characters_dropped",
     std::string("a\x01"
                 "b\x1f"
                 "c\0d",
                 7),
     "abcd"},
    {"non_ascii_kept", "Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale",
     "Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale"},
    {"empty", "", ""},
};

class ChartTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ChartTitleTest, TitleIsEscaped) {
  const TitleCase& c = GetParam();
  // Each title is tried both without points and with two points, since only the empty chart shows
  // "No history"; both forms must escape the title alike.
  for (const std::vector<ChartPoint>& points :
       {std::vector<ChartPoint>{},
        std::vector<ChartPoint>{{kNewYear2024, 1}, {kNewYear2024 + 1, 2}}}) {
    const std::string svg = RenderHistoryChartSvg(c.title, points);
    EXPECT_TRUE(IsWellFormedSvg(svg)) << svg;
    EXPECT_THAT(Texts(svg), Contains(c.escaped));
    // The same escaped title must also appear as the svg's <title> element.
    EXPECT_THAT(svg, HasSubstr("<title>" + c.escaped + "</title>"));
  }
}

// The case name becomes the parameter name, so it must be letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, ChartTitleTest, ::testing::ValuesIn(kTitleCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SeriesCase {
  const char* name;
  std::vector<ChartPoint> points;
};

// Series shaped to stress the scaling. single_point, flat and same_day give a zero range of closes
// or of days. extreme_closes has a range of about 3.4e308, which overflows a double when
// subtracted. tiny_span has a range of the smallest subnormal. long_series holds 5000 daily
// points.
const SeriesCase kSeriesCases[] = {
    {"single_point", {{kNewYear2024, 42}}},
    {"flat", {{kNewYear2024, 5}, {kNewYear2024 + 1, 5}, {kNewYear2024 + 2, 5}}},
    {"same_day", {{kNewYear2024, 5}, {kNewYear2024, 6}}},
    {"rising", {{kNewYear2024, 1}, {kNewYear2024 + 1, 2}, {kNewYear2024 + 7, 3}}},
    {"negative_and_zero_closes", {{1, -3}, {2, 0}, {3, 2.5}}},
    {"extreme_closes", {{1, -1.7e308}, {2, 1.7e308}}},
    {"tiny_span", {{1, 0}, {2, 5e-324}}},
    {"long_series",
     [] {
       std::vector<ChartPoint> points;
       for (int i = 0; i < 5000; ++i) points.push_back({kNewYear2024 + i, 100 + (i % 17) * 0.5});
       return points;
     }()},
};

class ChartSeriesTest : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(ChartSeriesTest, OnePlacedPointPerClose) {
  const SeriesCase& c = GetParam();
  const std::string svg = RenderHistoryChartSvg("Series", c.points);
  EXPECT_TRUE(IsWellFormedSvg(svg));
  // A division by a zero or overflowing range would print as "nan" or "inf" in the coordinates.
  EXPECT_THAT(svg, Not(HasSubstr("nan")));
  EXPECT_THAT(svg, Not(HasSubstr("inf")));
  const auto placed = PolylinePoints(svg);
  // Every input point here is finite, so each must yield exactly one vertex, and each vertex must
  // lie within the canvas.
  ASSERT_EQ(placed.size(), c.points.size());
  for (const auto& [x, y] : placed) {
    EXPECT_GE(x, 0);
    EXPECT_LE(x, kWidth);
    EXPECT_GE(y, 0);
    EXPECT_LE(y, kHeight);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChartSeriesTest, ::testing::ValuesIn(kSeriesCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChartTest, PlacesClosesByDayAndValue) {
  // Days 0, 1 and 3 after the start, with closes 10, 30 and 20.
  const auto placed = PolylinePoints(RenderHistoryChartSvg(
      "t", {{kNewYear2024, 10}, {kNewYear2024 + 1, 30}, {kNewYear2024 + 3, 20}}));
  ASSERT_EQ(placed.size(), 3u);
  const auto [x0, y0] = placed[0];
  const auto [x1, y1] = placed[1];
  const auto [x2, y2] = placed[2];
  // Time runs left to right in proportion to the days between closes.
  EXPECT_LT(x0, x1);
  // x advances in proportion to elapsed days: 3 days against 1 gives a ratio of 3.
  EXPECT_NEAR((x2 - x0) / (x1 - x0), 3, 0.01);
  // Higher closes sit higher (smaller y); 20 lies halfway between 10 and 30.
  EXPECT_LT(y1, y0);
  // The y scale is linear, so a close of 20 lies at the midpoint of the y for 10 and the y for 30.
  EXPECT_NEAR(y2, (y0 + y1) / 2, 0.1);
}

// The labels of the value axis, read as numbers, bottom to top.
std::vector<double> ValueLabels(const ChartLayout& layout) {
  std::vector<double> values;
  // Labels are parsed with stod; their order is that of value_ticks, bottom to top.
  for (const ChartTick& tick : layout.value_ticks) values.push_back(std::stod(tick.label));
  return values;
}

TEST(ChartTest, FlatSeriesIsOneLevelLine) {
  // A spec of title, currency and points; here the currency is empty and every close is 7.
  const ChartSpec spec{"t", "", {{kNewYear2024, 7}, {kNewYear2024 + 5, 7}, {kNewYear2024 + 9, 7}}};
  const auto placed = PolylinePoints(RenderHistoryChartSvg(spec));
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_LT(placed[0].first, placed[2].first);
  EXPECT_EQ(placed[0].second, placed[1].second);
  EXPECT_EQ(placed[1].second, placed[2].second);
  // The value has a gridline of its own, in the middle of a band around it.
  const ChartLayout layout = LayoutHistoryChart(spec);
  EXPECT_THAT(ValueLabels(layout), Contains(7.0));
  EXPECT_LT(ValueLabels(layout).front(), 7);
  EXPECT_GT(ValueLabels(layout).back(), 7);
}

struct ValueAxisCase {
  const char* name;
  std::vector<double> closes;
  std::vector<std::string> labels;  // bottom to top
};

// Ticks run at a round step from the multiple at or below the lowest close to the one at or above
// the highest. For example, 12.5..99.75 gives step 20 from 0 to 100, and 40724.87..52310.2 gives
// step 2000 from 40000 to 54000. Every label of an axis has the same number of decimals, as in
// "235.0" and "235.5".
const ValueAxisCase kValueAxisCases[] = {
    {"prices", {12.5, 99.75, 40}, {"0", "20", "40", "60", "80", "100"}},
    {"narrow_range", {235.1, 236.4}, {"235.0", "235.5", "236.0", "236.5"}},
    {"penny_prices", {0.001234, 0.002}, {"0.0012", "0.0014", "0.0016", "0.0018", "0.0020"}},
    {"through_zero", {-3, 0, 2.5}, {"-3", "-2", "-1", "0", "1", "2", "3"}},
    {"portfolio_totals",
     {40724.87, 52310.2},
     {"40000", "42000", "44000", "46000", "48000", "50000", "52000", "54000"}},
    // No round step spans the doubles: the lowest and highest close.
    {"beyond_round_steps", {-1.7e308, 1.7e308}, {"-1.7e+308", "1.7e+308"}},
};

class ChartValueAxisTest : public ::testing::TestWithParam<ValueAxisCase> {};

TEST_P(ChartValueAxisTest, RoundTicksCoverTheCloses) {
  const ValueAxisCase& c = GetParam();
  // The value axis depends only on the closes, so they are placed on consecutive days from
  // 2024-01-01.
  ChartSpec spec{"t", "EUR", {}};
  for (std::size_t i = 0; i < c.closes.size(); ++i) {
    spec.points.push_back({kNewYear2024 + static_cast<double>(i), c.closes[i]});
  }
  const ChartLayout layout = LayoutHistoryChart(spec);
  std::vector<std::string> labels;
  for (const ChartTick& tick : layout.value_ticks) labels.push_back(tick.label);
  EXPECT_EQ(labels, c.labels);
  // Bottom to top, evenly spaced, every close on the plot between them.
  for (std::size_t i = 1; i < layout.value_ticks.size(); ++i) {
    EXPECT_LT(layout.value_ticks[i].at, layout.value_ticks[i - 1].at);
    EXPECT_NEAR(layout.value_ticks[i].at - layout.value_ticks[i - 1].at,
                layout.value_ticks[1].at - layout.value_ticks[0].at, 0.01);
  }
  // Every line vertex lies between the bottom tick (largest y) and the top tick, with 0.01 of
  // slack for rounding.
  for (const auto& [x, y] : layout.line) {
    EXPECT_LE(y, layout.value_ticks.front().at + 0.01);
    EXPECT_GE(y, layout.value_ticks.back().at - 0.01);
  }
  // Each tick draws a gridline across the plot; the currency names the axis.
  const std::string svg = RenderHistoryChartSvg(spec);
  EXPECT_THAT(Texts(svg), Contains("EUR"));
  // Each tick draws a gridline from x 90.0 to 780.0 at its y, printed with one decimal. The "%.1f"
  // here must match the renderer's own number format, or the substring is not found.
  for (const ChartTick& tick : layout.value_ticks) {
    char y[32];
    std::snprintf(y, sizeof y, "%.1f", tick.at);
    EXPECT_THAT(svg, HasSubstr("x1=\"90.0\" y1=\"" + std::string(y) + "\" x2=\"780.0\" y2=\"" +
                               std::string(y) + "\" stroke=\"#dddddd\""));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChartValueAxisTest, ::testing::ValuesIn(kValueAxisCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct DateAxisCase {
  const char* name;
  // first and last are the day numbers of the only two points; labels are the expected date-axis
  // labels from left to right.
  double first, last;
  std::vector<std::string> labels;
};

// The step grows with the span: 3 days give daily labels, 10 days every other day, and a month
// weekly labels on Mondays. Longer spans move to first-of-month labels shown as YYYY-MM, then
// quarters, then years every second year, then decades. For example, days +10..+150 are
// 2024-01-11..2024-05-30, which puts month labels at February through May.
const DateAxisCase kDateAxisCases[] = {
    {"days",
     kNewYear2024,
     kNewYear2024 + 3,
     {"2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04"}},
    {"every_other_day",
     kNewYear2024,
     kNewYear2024 + 10,
     {"2024-01-01", "2024-01-03", "2024-01-05", "2024-01-07", "2024-01-09", "2024-01-11"}},
    // 2024-01-01 is a Monday: weeks start on Mondays.
    {"weeks",
     kNewYear2024 + 2,
     kNewYear2024 + 33,
     {"2024-01-08", "2024-01-15", "2024-01-22", "2024-01-29"}},
    {"months", kNewYear2024 + 10, kNewYear2024 + 150, {"2024-02", "2024-03", "2024-04", "2024-05"}},
    {"quarters",
     kNewYear2024,
     kNewYear2024 + 500,
     {"2024-01", "2024-04", "2024-07", "2024-10", "2025-01", "2025-04"}},
    {"years", kNewYear2024 - 3000, kNewYear2024, {"2016", "2018", "2020", "2022", "2024"}},
    {"decades", kNewYear2024 - 365.25 * 40, kNewYear2024, {"1990", "2000", "2010", "2020"}},
};

class ChartDateAxisTest : public ::testing::TestWithParam<DateAxisCase> {};

TEST_P(ChartDateAxisTest, TicksAtWholeSteps) {
  const DateAxisCase& c = GetParam();
  // Two points at first and last with closes 1 and 2; only the date ticks are examined.
  const ChartLayout layout = LayoutHistoryChart({"t", "", {{c.first, 1}, {c.last, 2}}});
  std::vector<std::string> labels;
  for (const ChartTick& tick : layout.date_ticks) labels.push_back(tick.label);
  EXPECT_EQ(labels, c.labels);
  for (std::size_t i = 1; i < layout.date_ticks.size(); ++i) {
    EXPECT_GT(layout.date_ticks[i].at, layout.date_ticks[i - 1].at);
  }
  // No date tick falls outside the plot's horizontal extent.
  for (const ChartTick& tick : layout.date_ticks) {
    EXPECT_GE(tick.at, layout.plot_left);
    EXPECT_LE(tick.at, layout.plot_right);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChartDateAxisTest, ::testing::ValuesIn(kDateAxisCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct DateCase {
  const char* name;
  double day;
  const char* date;
};

// Day 0 is 1899-12-30, and this count has no 29 February 1900, so day 61 is 1900-03-01. The
// fraction is the time of day: .75 stays on the same day, while 45292.9999999, about 9 ms before
// midnight, shows the next day. Negative days round down, so -0.25 is 1899-12-29 rather than day
// 0. The labelled range runs from year 1 to year 9999.
const DateCase kDateCases[] = {
    {"day_zero", 0, "1899-12-30"},
    {"day_one", 1, "1899-12-31"},
    {"first_of_1900", 2, "1900-01-01"},
    {"no_29_february_1900", 61, "1900-03-01"},
    {"new_year_2024", 45292, "2024-01-01"},
    {"leap_day_2024", 45351, "2024-02-29"},
    {"afternoon_is_same_day", 45292.75, "2024-01-01"},
    {"last_second_rounds_up", 45292.9999999, "2024-01-02"},
    {"before_day_zero", -1, "1899-12-29"},
    {"evening_before_day_zero", -0.25, "1899-12-29"},
    {"year_one", -693593, "0001-01-01"},
    {"year_9999", 2958465, "9999-12-31"},
};

class ChartDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(ChartDateTest, LabelsTheDay) {
  const DateCase& c = GetParam();
  // A single-point chart carries exactly one day-shaped label, the date of that point.
  EXPECT_THAT(DateLabels(RenderHistoryChartSvg("t", {{c.day, 1}})), ElementsAre(c.date));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChartDateTest, ::testing::ValuesIn(kDateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChartTest, DaysBeyondTheCalendarGetNoLabelButStillPlot) {
  // -1e9 and 1e300 lie outside years 1..9999, so neither gets a date label, yet both still become
  // polyline vertices.
  const std::string svg = RenderHistoryChartSvg("t", {{-1e9, 1}, {1e300, 2}});
  EXPECT_TRUE(IsWellFormedSvg(svg));
  EXPECT_EQ(PolylinePoints(svg).size(), 2u);
  EXPECT_THAT(DateLabels(svg), ElementsAre());
}

// What a PNG shows, counted by kind of pixel.
struct PngPixels {
  // Pixel counts by class; a pixel counts in at most one class, and anti-aliased or coloured
  // pixels that match none are not counted.
  int width = 0, height = 0;
  int white = 0;                             // background
  int line = 0;                              // near the line's blue
  int dark = 0;                              // text and axes
  // Set so that the first blue pixel replaces both values; with no blue pixels, line_bottom stays
  // below line_top.
  int line_top = 1 << 30, line_bottom = -1;  // rows the blue pixels span
};

PngPixels ReadPng(const std::string& path) {
  PngPixels p;
  // cairo loads the file into an image surface, and the unique_ptr destroys it on every return
  // path.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(
      cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
  // A failed load gives a surface in an error state rather than null, so the status is what tells.
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
    ADD_FAILURE() << path << " is no PNG";
    return p;
  }
  p.width = cairo_image_surface_get_width(image.get());
  p.height = cairo_image_surface_get_height(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  const unsigned char* data = cairo_image_surface_get_data(image.get());
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      std::uint32_t pixel;
      // Rows are stride bytes apart, which can exceed width * 4. Each pixel is a native-order
      // 32-bit word, copied with memcpy to avoid misaligned reads, with red in bits 16-23, green
      // in 8-15 and blue in 0-7.
      std::memcpy(&pixel, data + y * stride + x * 4, 4);
      const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
      // Near-white first, then within 40 per channel of the line colour 0x1f6fb4, then anything
      // below 100 in all channels as dark.
      if (r > 250 && g > 250 && b > 250) {
        ++p.white;
      } else if (std::abs(r - 0x1f) < 40 && std::abs(g - 0x6f) < 40 && std::abs(b - 0xb4) < 40) {
        ++p.line;
        p.line_top = std::min(p.line_top, y);
        p.line_bottom = std::max(p.line_bottom, y);
      } else if (r < 100 && g < 100 && b < 100) {
        ++p.dark;
      }
    }
  }
  return p;
}

class ChartPngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name combines the run's random seed with the test name, so concurrent runs and
    // different tests never share a folder; TearDown removes it with everything inside.
    folder_ =
        std::filesystem::temp_directory_path() /
        ("quovera_chart_png_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(ChartPngTest, DrawsTheLineTheAxesAndTheLabels) {
  ChartSpec spec{"SAP.DE \u2014 SAP SE", "EUR", {}};
  // A rising year: the line climbs from the bottom left to the top right.
  for (int i = 0; i < 365; i += 7) spec.points.push_back({kNewYear2024 + i, 100.0 + i / 3.65});
  const std::string path = (folder_ / "chart.png").string();
  ASSERT_TRUE(WriteHistoryChartPng(spec, path));
  const PngPixels p = ReadPng(path);
  const ChartLayout layout = LayoutHistoryChart(spec);
  // The PNG must have exactly the size the layout reports.
  EXPECT_EQ(p.width, layout.width);
  EXPECT_EQ(p.height, layout.height);
  // Mostly background, a line of some hundreds of pixels, text and axes.
  EXPECT_GT(p.white, p.width * p.height / 2);
  EXPECT_GT(p.line, 600);
  EXPECT_GT(p.dark, 1500);
  // The line stays inside the plot and spans most of its height.
  EXPECT_GE(p.line_top, layout.plot_top - 2);
  EXPECT_LE(p.line_bottom, layout.plot_bottom + 2);
  // A rising series stretched to its axis must cover more than half the plot's height.
  EXPECT_GT(p.line_bottom - p.line_top, (layout.plot_bottom - layout.plot_top) / 2);
}

TEST_F(ChartPngTest, NoHistoryIsTextOnWhite) {
  const std::string path = (folder_ / "empty.png").string();
  ASSERT_TRUE(WriteHistoryChartPng({"ACME", "USD", {}}, path));
  const PngPixels p = ReadPng(path);
  // Even without history the image keeps the full width; it has no blue line, only dark text.
  EXPECT_EQ(p.width, 800);
  EXPECT_EQ(p.line, 0);
  EXPECT_GT(p.dark, 100);  // the title and "No history"
}

TEST_F(ChartPngTest, UnwritablePlaceIsReported) {
  // A path inside a folder that does not exist makes WriteHistoryChartPng return false rather than
  // throw.
  EXPECT_FALSE(
      WriteHistoryChartPng({"t", "", {{1, 1}}}, (folder_ / "no/such/folder.png").string()));
}

}  // namespace
}  // namespace quovera::host
