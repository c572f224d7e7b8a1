/*
 * Draws a price history as a line chart in two forms from one layout: SVG text built by string
 * concatenation and a PNG drawn with cairo. LayoutHistoryChart does all the arithmetic, dropping
 * points it cannot place, choosing round value ticks and date ticks by day, week, month or year,
 * and mapping days and closes to pixel positions in a fixed picture. RenderHistoryChartSvg and
 * WriteHistoryChartPng each call it, then draw the same elements in the same order (background,
 * title, grid and labels, axes, line), so the two outputs match. Number text comes from to_chars
 * and so does not depend on the locale.
 */
#include "host/chart.h"

#include <cairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/date.h"

namespace quovera::host {
namespace {

// The picture's size in pixels, used both for the SVG size and viewBox and for the cairo surface.
constexpr int kWidth = 800;
constexpr int kHeight = 400;
// The plot area inside the picture; the margins hold the title (top), the
// value labels (left) and the date labels (bottom).
constexpr double kPlotLeft = 90;
constexpr double kPlotRight = 780;
constexpr double kPlotTop = 50;
constexpr double kPlotBottom = 350;

// Used to allow half a second of rounding whenever a day number is cut to a whole day.
constexpr double kSecondsPerDay = 86400;
// Day numbers of 0001-01-01 and 9999-12-31; dates outside get no label.
constexpr double kFirstLabelledDay = -693593;
constexpr double kLastLabelledDay = 2958465;
// About this many ticks on each axis.
constexpr double kTicksWanted = 6;
// More value ticks than this and the round steps are given up.
constexpr double kMostValueTicks = 20;

// Each colour is given twice, as SVG text and as cairo's 0-to-1 channels, so both renderers paint
// the same colour.
struct Colour {
  std::string_view svg;
  double r, g, b;
};
constexpr Colour kLineColour{"#1f6fb4", 0x1f / 255.0, 0x6f / 255.0, 0xb4 / 255.0};
constexpr Colour kAxisColour{"#444444", 0x44 / 255.0, 0x44 / 255.0, 0x44 / 255.0};
constexpr Colour kGridColour{"#dddddd", 0xdd / 255.0, 0xdd / 255.0, 0xdd / 255.0};
constexpr Colour kTextColour{"#000000", 0, 0, 0};

// Characters that XML 1.0 does not allow at all are dropped; the five with
// a meaning in markup become references.
std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Bytes of 0x80 and above are not below 0x20 and pass unchanged, so UTF-8 text such as the
        // em dash in titles survives.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

// Fixed-point text, independent of the locale.
std::string Fixed(double value, int decimals) {
  // Leaves room for a fixed-point double's roughly 309 integer digits plus the few decimals asked
  // for here; on failure the text is "0".
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string General(double value, int digits) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

// A value where no round step could be found: two decimals for ordinary
// prices, four significant digits below one or beyond a trillion.
std::string FormatPrice(double value) {
  // Example: 123.456 gives "123.46", while 0.5 gives "0.5" and 2.5e12 gives "2.5e+12".
  if (value == 0 || (std::fabs(value) >= 1 && std::fabs(value) < 1e12)) return Fixed(value, 2);
  return General(value, 4);
}

// A tick value with the decimals its step shows.
std::string FormatTick(double value, double step) {
  if (std::fabs(value) >= 1e12) return General(value, 6);
  // Decimals follow the step: step 0.5 gives -floor(-0.30) = 1 decimal, while step 20 gives
  // -floor(1.30) = -2, clamped to 0. The 1e-9 stops a log10 that lands a hair below a whole number
  // from adding an extra decimal.
  const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 10);
  std::string text = Fixed(value, decimals);
  // A value of -0.0 or a tiny negative number would print as "-0.0"; text made only of '-', '0'
  // and '.' becomes plain zero.
  if (text.find_first_not_of("-0.") == std::string::npos) text = Fixed(0, decimals);  // no "-0"
  return text;
}

// The whole day of a day number, its time of day rounded to the nearest
// second first (so 0.9999999 is still the next day's midnight).
double WholeDay(double day) { return std::floor(day + 0.5 / kSecondsPerDay); }

bool Labelled(double day) {
  const double whole = WholeDay(day);
  return whole >= kFirstLabelledDay && whole <= kLastLabelledDay;
}

std::string IsoDay(double day) { return platform::FormatIsoDate(platform::Date{WholeDay(day)}); }

// Where `value` lies between `low` and `high`, from 0 to 1; the middle when
// the range is empty. Halving first keeps the span finite for any finite
// bounds.
double Fraction(double value, double low, double high) {
  const double span = high / 2 - low / 2;
  // A zero, negative or NaN span places every value in the middle, so points all on one day sit at
  // the horizontal centre.
  if (!(span > 0)) return 0.5;
  return std::clamp((value / 2 - low / 2) / span, 0.0, 1.0);
}

// 1, 2 or 5 times a power of ten, the nearest at or above `raw`; 0 when
// there is none.
double RoundStep(double raw) {
  // Example: raw 23 gives power 10, fraction 2.3 and step 50; raw 0.15 gives power 0.1, fraction
  // 1.5 and step 0.2.
  if (!(raw > 0) || !std::isfinite(raw)) return 0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // For the smallest positive doubles, pow can underflow to zero, hence a second check.
  if (!(power > 0) || !std::isfinite(power)) return 0;
  const double fraction = raw / power;
  const double step = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10;
  return step * power;
}

// low and high are the range spread over the plot's height; ticks pair each value with its label.
struct ValueAxis {
  double low = 0, high = 0;
  std::vector<std::pair<double, std::string>> ticks;
};

ValueAxis MakeValueAxis(double min_close, double max_close) {
  double low = min_close, high = max_close;
  // A flat series gets room around it: closes all at 50 give 45 to 55, and all at zero give -1 to
  // 1.
  if (!(high > low)) {
    const double pad = low == 0 ? 1 : std::fabs(low) / 10;
    low -= pad;
    high += pad;
  }
  // Example: closes 12 to 47 give raw 35/6, about 5.83, so step 10, with first 1 and last 5, and
  // ticks 10, 20, 30, 40 and 50.
  const double step = RoundStep((high / 2 - low / 2) * 2 / kTicksWanted);
  if (step > 0 && std::isfinite(low) && std::isfinite(high)) {
    // A close a rounding error away from a tick stands on it.
    const double first = std::floor(low / step + 1e-9), last = std::ceil(high / step - 1e-9);
    const double count = last - first;
    // count must be at least 1 so that low and high differ, and at most 20 so the labels fit;
    // otherwise the fallback below is used.
    if (std::isfinite(first * step) && std::isfinite(last * step) && count >= 1 &&
        count <= kMostValueTicks) {
      ValueAxis axis{first * step, last * step, {}};
      for (int i = 0; i <= static_cast<int>(count); ++i) {
        const double value = (first + i) * step;
        axis.ticks.emplace_back(value, FormatTick(value, step));
      }
      return axis;
    }
  }
  // No round steps fit (the span is beyond the doubles, or too small for
  // them): the lowest and highest close alone.
  ValueAxis axis{min_close, max_close, {}};
  axis.ticks.emplace_back(min_close, FormatPrice(min_close));
  // Equal closes cannot reach this point through the padding above without round ticks, except for
  // extreme values, which get a single tick at the close.
  if (max_close > min_close) axis.ticks.emplace_back(max_close, FormatPrice(max_close));
  return axis;
}

// Ticks on whole days, weeks (Mondays), months or years between `first`
// and `last`, the smallest step that gives no more than about six.
std::vector<std::pair<double, std::string>> DateTicks(double first, double last) {
  std::vector<std::pair<double, std::string>> ticks;
  // Days outside the labelled range yield no ticks at all, not even the fallback one.
  if (!Labelled(first) || !Labelled(last)) return ticks;
  const double span = last - first;
  // A span under one day skips every round step and gets only the fallback label at first.
  if (span >= 1) {
    for (const int days : {1, 2, 7, 14}) {
      // Example: a 30-day span needs 30/days to be at most 6: steps 1 and 2 fail with 30 and 15,
      // and 7 gives about 4.3, so weekly ticks.
      if (span / days > kTicksWanted) continue;
      // The first tick is the first whole day at or after first, allowing half a second of
      // rounding.
      double day = std::ceil(first - 0.5 / kSecondsPerDay);
      // Day 2 is Monday 1 January 1900.
      if (days >= 7) day += ((2 - static_cast<long long>(day)) % 7 + 7) % 7;
      for (; day <= last + 0.5 / kSecondsPerDay; day += days) ticks.emplace_back(day, IsoDay(day));
      return ticks;
    }
    const platform::DateParts start = platform::Parts(platform::Date{WholeDay(first)});
    for (const int months : {1, 2, 3, 6}) {
      // 30.44 and 365.25 are average month and year lengths in days, so these checks only estimate
      // the tick count.
      if (span / (30.44 * months) > kTicksWanted) continue;
      int year = start.year, month = start.month;
      for (;;) {
        const double day = platform::MakeDate(year, month, 1).serial;
        if (day > last) break;
        // Only months with (month - 1) divisible by the step get a tick, so quarterly ticks fall
        // in January, April, July and October.
        if (day >= first - 0.5 / kSecondsPerDay && (month - 1) % months == 0) {
          char label[16];
          std::snprintf(label, sizeof label, "%04d-%02d", year, month);
          ticks.emplace_back(day, label);
        }
        if (++month > 12) {
          month = 1;
          ++year;
        }
      }
      // When no month start falls in the span, the next larger step is tried, and after the last
      // one the yearly steps.
      if (!ticks.empty()) return ticks;
    }
    for (const int step : {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000}) {
      if (span / (365.25 * step) > kTicksWanted) continue;
      // The first year is rounded up to a multiple of the step, so a start in 1987 with step 5
      // begins at 1990; the 9999 bound keeps MakeDate within the labelled years.
      for (int year = (start.year + step - 1) / step * step; year <= 9999; year += step) {
        const double day = platform::MakeDate(year, 1, 1).serial;
        if (day > last) break;
        if (day >= first - 0.5 / kSecondsPerDay) ticks.emplace_back(day, std::to_string(year));
      }
      // Only the first yearly step that fits is used, even when it yields no tick; the fallback
      // below then labels first.
      break;
    }
  }
  if (ticks.empty()) ticks.emplace_back(first, IsoDay(first));
  return ticks;
}

// --- SVG ---------------------------------------------------------------------

void AppendText(std::string& svg, double x, double y, std::string_view anchor,
                std::string_view text, std::string_view extra = {}) {
  // Coordinates get one decimal. extra is raw attribute text and is not escaped, unlike the label.
  svg += "<text x=\"" + Fixed(x, 1) + "\" y=\"" + Fixed(y, 1) + "\" text-anchor=\"";
  svg += anchor;
  svg += "\"";
  if (!extra.empty()) {
    svg += ' ';
    svg += extra;
  }
  svg += '>';
  svg += EscapeXml(text);
  svg += "</text>\n";
}

void AppendLine(std::string& svg, double x1, double y1, double x2, double y2,
                const Colour& colour) {
  svg += "<line x1=\"" + Fixed(x1, 1) + "\" y1=\"" + Fixed(y1, 1) + "\" x2=\"" + Fixed(x2, 1) +
         "\" y2=\"" + Fixed(y2, 1) + "\" stroke=\"";
  svg += colour.svg;
  svg += "\" stroke-width=\"1\"/>\n";
}

// --- cairo -------------------------------------------------------------------

void SetColour(cairo_t* cr, const Colour& colour) {
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
}

void DrawLine(cairo_t* cr, double x1, double y1, double x2, double y2, const Colour& colour) {
  SetColour(cr, colour);
  cairo_set_line_width(cr, 1);
  // Half-pixel positions keep one-pixel lines sharp.
  cairo_move_to(cr, std::round(x1) + 0.5, std::round(y1) + 0.5);
  cairo_line_to(cr, std::round(x2) + 0.5, std::round(y2) + 0.5);
  cairo_stroke(cr);
}

// `anchor`: 0 start, 0.5 middle, 1 end of the text at x.
void DrawText(cairo_t* cr, double x, double y, double anchor, const std::string& text, double size,
              bool bold = false) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  SetColour(cr, kTextColour);
  // The start moves left by a fraction of the text's advance width, as SVG's text-anchor does: 0.5
  // centres the text and 1 right-aligns it.
  cairo_move_to(cr, x - anchor * extents.x_advance, y);
  cairo_show_text(cr, text.c_str());
}

// Mirrors RenderHistoryChartSvg step by step, with the same positions and sizes, so the PNG
// matches the SVG.
void Draw(cairo_t* cr, const ChartLayout& layout) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  DrawText(cr, layout.width / 2.0, 28, 0.5, layout.title, 16, true);
  if (layout.empty) {
    DrawText(cr, layout.width / 2.0, layout.height / 2.0, 0.5, "No history", 12);
    return;
  }
  for (const ChartTick& tick : layout.value_ticks) {
    DrawLine(cr, layout.plot_left, tick.at, layout.plot_right, tick.at, kGridColour);
    DrawText(cr, layout.plot_left - 6, tick.at + 4, 1, tick.label, 12);
  }
  for (const ChartTick& tick : layout.date_ticks) {
    DrawLine(cr, tick.at, layout.plot_top, tick.at, layout.plot_bottom, kGridColour);
    DrawLine(cr, tick.at, layout.plot_bottom, tick.at, layout.plot_bottom + 5, kAxisColour);
    DrawText(cr, tick.at, layout.plot_bottom + 20, 0.5, tick.label, 12);
  }
  if (!layout.value_axis_label.empty()) {
    DrawText(cr, layout.plot_left - 6, layout.plot_top - 12, 1, layout.value_axis_label, 12, true);
  }
  DrawLine(cr, layout.plot_left, layout.plot_top, layout.plot_left, layout.plot_bottom,
           kAxisColour);
  DrawLine(cr, layout.plot_left, layout.plot_bottom, layout.plot_right, layout.plot_bottom,
           kAxisColour);
  SetColour(cr, kLineColour);
  // A single point is drawn as a filled dot of radius 3, as in the SVG.
  if (layout.line.size() == 1) {
    cairo_arc(cr, layout.line[0].first, layout.line[0].second, 3, 0, 2 * M_PI);
    cairo_fill(cr);
    return;
  }
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // The path needs no move_to first, because cairo_line_to with no current point acts as a move to
  // that point.
  for (const auto& [x, y] : layout.line) cairo_line_to(cr, x, y);
  cairo_stroke(cr);
}

}  // namespace

ChartLayout LayoutHistoryChart(const ChartSpec& spec) {
  ChartLayout layout;
  layout.width = kWidth;
  layout.height = kHeight;
  layout.plot_left = kPlotLeft;
  layout.plot_right = kPlotRight;
  layout.plot_top = kPlotTop;
  layout.plot_bottom = kPlotBottom;
  layout.title = spec.title;
  layout.value_axis_label = spec.currency;

  // Points without a finite day and close cannot be placed and are left out.
  std::vector<ChartPoint> usable;
  usable.reserve(spec.points.size());
  for (const ChartPoint& point : spec.points) {
    if (std::isfinite(point.day) && std::isfinite(point.close)) usable.push_back(point);
  }
  if (usable.empty()) {
    layout.empty = true;
    return layout;
  }

  // Days and closes are ranged separately. The points keep their input order, so the line joins
  // them in the order of the spec.
  const auto [min_day_it, max_day_it] = std::minmax_element(
      usable.begin(), usable.end(), [](const auto& a, const auto& b) { return a.day < b.day; });
  const auto [min_close_it, max_close_it] = std::minmax_element(
      usable.begin(), usable.end(), [](const auto& a, const auto& b) { return a.close < b.close; });
  const double min_day = min_day_it->day, max_day = max_day_it->day;
  const ValueAxis axis = MakeValueAxis(min_close_it->close, max_close_it->close);

  const auto x_of = [&](double day) {
    // Example: with days 100 to 200, day 150 has fraction 0.5 and lies at 90 + 0.5 * 690 = 435.
    return kPlotLeft + Fraction(day, min_day, max_day) * (kPlotRight - kPlotLeft);
  };
  const auto y_of = [&](double close) {
    // y grows downward, so the highest value maps to plot_top: on an axis from 10 to 50, close 50
    // gives 350 - 300 = 50.
    return kPlotBottom - Fraction(close, axis.low, axis.high) * (kPlotBottom - kPlotTop);
  };
  for (const auto& [value, label] : axis.ticks) layout.value_ticks.push_back({y_of(value), label});
  for (const auto& [day, label] : DateTicks(min_day, max_day)) {
    layout.date_ticks.push_back({x_of(day), label});
  }
  for (const ChartPoint& point : usable)
    layout.line.emplace_back(x_of(point.day), y_of(point.close));
  return layout;
}

std::string RenderHistoryChartSvg(const ChartSpec& spec) {
  const ChartLayout layout = LayoutHistoryChart(spec);
  const std::string width = std::to_string(layout.width);
  const std::string height = std::to_string(layout.height);
  // The width and height appear both as the size and in the viewBox, so one user unit is one
  // pixel.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" +
                    height + "\" viewBox=\"0 0 " + width + " " + height +
                    "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  // The document title is escaped separately from the drawn title text.
  svg += "<title>" + EscapeXml(layout.title) + "</title>\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + width + "\" height=\"" + height +
         "\" fill=\"#ffffff\"/>\n";
  AppendText(svg, layout.width / 2.0, 28, "middle", layout.title,
             "font-size=\"16\" font-weight=\"bold\"");
  if (layout.empty) {
    AppendText(svg, layout.width / 2.0, layout.height / 2.0, "middle", "No history");
    svg += "</svg>\n";
    return svg;
  }
  for (const ChartTick& tick : layout.value_ticks) {
    AppendLine(svg, layout.plot_left, tick.at, layout.plot_right, tick.at, kGridColour);
    AppendText(svg, layout.plot_left - 6, tick.at + 4, "end", tick.label);
  }
  for (const ChartTick& tick : layout.date_ticks) {
    AppendLine(svg, tick.at, layout.plot_top, tick.at, layout.plot_bottom, kGridColour);
    AppendLine(svg, tick.at, layout.plot_bottom, tick.at, layout.plot_bottom + 5, kAxisColour);
    AppendText(svg, tick.at, layout.plot_bottom + 20, "middle", tick.label);
  }
  if (!layout.value_axis_label.empty()) {
    AppendText(svg, layout.plot_left - 6, layout.plot_top - 12, "end", layout.value_axis_label,
               "font-weight=\"bold\"");
  }
  AppendLine(svg, layout.plot_left, layout.plot_top, layout.plot_left, layout.plot_bottom,
             kAxisColour);
  AppendLine(svg, layout.plot_left, layout.plot_bottom, layout.plot_right, layout.plot_bottom,
             kAxisColour);

  svg += "<polyline fill=\"none\" stroke=\"";
  svg += kLineColour.svg;
  svg += "\" stroke-width=\"1.5\" points=\"";
  for (std::size_t i = 0; i < layout.line.size(); ++i) {
    if (i > 0) svg += ' ';
    svg += Fixed(layout.line[i].first, 1) + "," + Fixed(layout.line[i].second, 1);
  }
  svg += "\"/>\n";
  // A polyline of one point draws nothing; mark the lone close.
  if (layout.line.size() == 1) {
    svg += "<circle cx=\"" + Fixed(layout.line[0].first, 1) + "\" cy=\"" +
           Fixed(layout.line[0].second, 1) + "\" r=\"3\" fill=\"";
    svg += kLineColour.svg;
    svg += "\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

bool WriteHistoryChartPng(const ChartSpec& spec, const std::string& path) {
  const ChartLayout layout = LayoutHistoryChart(spec);
  // RGB24 gives an opaque image; the unique_ptrs destroy the context and surface on every return
  // path.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width, layout.height),
      cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  Draw(cr.get(), layout);
  // Cairo keeps the first error on the context, so one check after Draw covers every drawing call
  // in it.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_flush(surface.get());
  // Returns false on any cairo failure: creating the surface, drawing, or writing the file.
  return cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace quovera::host
