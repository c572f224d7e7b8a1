#include "host/chart.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/date.h"

namespace quovera::host {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 400;
// The plot area inside the picture; the margins hold the title (top), the
// price labels (left) and the date labels (bottom).
constexpr double kPlotLeft = 90;
constexpr double kPlotRight = 780;
constexpr double kPlotTop = 50;
constexpr double kPlotBottom = 350;

constexpr double kSecondsPerDay = 86400;
// Day numbers of 0001-01-01 and 9999-12-31; dates outside get no label.
constexpr double kFirstLabelledDay = -693593;
constexpr double kLastLabelledDay = 2958465;

constexpr std::string_view kLineColour = "#1f6fb4";
constexpr std::string_view kAxisColour = "#444444";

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
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

// Fixed-point text, independent of the locale.
std::string Fixed(double value, int decimals) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

// Two decimals for ordinary prices, four significant digits below one so
// that penny prices do not all read "0.00".
std::string FormatPrice(double value) {
  if (std::fabs(value) >= 1 || value == 0) return Fixed(value, 2);
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 4);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

// "YYYY-MM-DD" for a day number, the time of day rounded to the nearest
// second first (so 0.9999999 is still the next day's midnight).
std::optional<std::string> FormatDay(double day) {
  const double whole = std::floor(day + 0.5 / kSecondsPerDay);
  if (!(whole >= kFirstLabelledDay && whole <= kLastLabelledDay)) return std::nullopt;
  return platform::FormatIsoDate(platform::Date{whole});
}

// Where `value` lies between `low` and `high`, from 0 to 1; the middle when
// the range is empty. Halving first keeps the span finite for any finite
// bounds.
double Fraction(double value, double low, double high) {
  const double span = high / 2 - low / 2;
  if (!(span > 0)) return 0.5;
  return std::clamp((value / 2 - low / 2) / span, 0.0, 1.0);
}

void AppendText(std::string& svg, double x, double y, std::string_view anchor,
                std::string_view text, std::string_view extra = {}) {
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

void AppendLine(std::string& svg, double x1, double y1, double x2, double y2) {
  svg += "<line x1=\"" + Fixed(x1, 1) + "\" y1=\"" + Fixed(y1, 1) + "\" x2=\"" + Fixed(x2, 1) +
         "\" y2=\"" + Fixed(y2, 1) + "\" stroke=\"";
  svg += kAxisColour;
  svg += "\" stroke-width=\"1\"/>\n";
}

}  // namespace

std::string RenderHistoryChartSvg(const std::string& title, const std::vector<ChartPoint>& points) {
  // Points without a finite day and close cannot be placed and are left out.
  std::vector<ChartPoint> usable;
  usable.reserve(points.size());
  for (const ChartPoint& point : points) {
    if (std::isfinite(point.day) && std::isfinite(point.close)) usable.push_back(point);
  }

  const std::string width = std::to_string(kWidth);
  const std::string height = std::to_string(kHeight);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" +
                    height + "\" viewBox=\"0 0 " + width + " " + height +
                    "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<title>" + EscapeXml(title) + "</title>\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + width + "\" height=\"" + height +
         "\" fill=\"#ffffff\"/>\n";
  AppendText(svg, kWidth / 2.0, 28, "middle", title, "font-size=\"16\" font-weight=\"bold\"");

  if (usable.empty()) {
    AppendText(svg, kWidth / 2.0, kHeight / 2.0, "middle", "No history");
    svg += "</svg>\n";
    return svg;
  }

  const auto [min_day_it, max_day_it] = std::minmax_element(
      usable.begin(), usable.end(), [](const auto& a, const auto& b) { return a.day < b.day; });
  const auto [min_close_it, max_close_it] = std::minmax_element(
      usable.begin(), usable.end(), [](const auto& a, const auto& b) { return a.close < b.close; });
  const double min_day = min_day_it->day, max_day = max_day_it->day;
  const double min_close = min_close_it->close, max_close = max_close_it->close;

  const auto x_of = [&](double day) {
    return kPlotLeft + Fraction(day, min_day, max_day) * (kPlotRight - kPlotLeft);
  };
  const auto y_of = [&](double close) {
    return kPlotBottom - Fraction(close, min_close, max_close) * (kPlotBottom - kPlotTop);
  };

  AppendLine(svg, kPlotLeft, kPlotTop, kPlotLeft, kPlotBottom);
  AppendLine(svg, kPlotLeft, kPlotBottom, kPlotRight, kPlotBottom);

  // Price labels beside the highest and lowest close; one label when flat.
  const double price_x = kPlotLeft - 6;
  if (max_close > min_close) {
    AppendText(svg, price_x, y_of(max_close) + 4, "end", FormatPrice(max_close));
    AppendText(svg, price_x, y_of(min_close) + 4, "end", FormatPrice(min_close));
  } else {
    AppendText(svg, price_x, y_of(min_close) + 4, "end", FormatPrice(min_close));
  }

  // Date labels under the first and last day; one label for a single day.
  const double date_y = kPlotBottom + 20;
  if (max_day > min_day) {
    if (const auto first = FormatDay(min_day)) AppendText(svg, kPlotLeft, date_y, "start", *first);
    if (const auto last = FormatDay(max_day)) AppendText(svg, kPlotRight, date_y, "end", *last);
  } else if (const auto only = FormatDay(min_day)) {
    AppendText(svg, x_of(min_day), date_y, "middle", *only);
  }

  svg += "<polyline fill=\"none\" stroke=\"";
  svg += kLineColour;
  svg += "\" stroke-width=\"1.5\" points=\"";
  for (std::size_t i = 0; i < usable.size(); ++i) {
    if (i > 0) svg += ' ';
    svg += Fixed(x_of(usable[i].day), 1) + "," + Fixed(y_of(usable[i].close), 1);
  }
  svg += "\"/>\n";
  // A polyline of one point draws nothing; mark the lone close.
  if (usable.size() == 1) {
    svg += "<circle cx=\"" + Fixed(x_of(usable[0].day), 1) + "\" cy=\"" +
           Fixed(y_of(usable[0].close), 1) + "\" r=\"3\" fill=\"";
    svg += kLineColour;
    svg += "\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace quovera::host
