// The host's historical chart: a line of closes over a date axis and a value
// axis with gridlines, written as an SVG picture or drawn with cairo as a
// PNG image. Both pictures come from one layout.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quovera::host {

struct ChartPoint {
  double day = 0;  // day number since 30 December 1899
  double close = 0;
};

struct ChartSpec {
  std::string title;
  std::string currency;            // named on the value axis; empty: none
  std::vector<ChartPoint> points;  // oldest first
};

// A labelled place on an axis, in pixels from the picture's left (dates) or
// top (values).
struct ChartTick {
  double at = 0;
  std::string label;
};

// Where everything of a chart stands, in pixels of a picture `width` x
// `height`.
struct ChartLayout {
  int width = 800;
  int height = 400;
  double plot_left = 0, plot_right = 0, plot_top = 0, plot_bottom = 0;
  std::string title;
  std::string value_axis_label;                 // the currency, empty when none
  std::vector<ChartTick> date_ticks;            // left to right, at most one per label
  std::vector<ChartTick> value_ticks;           // bottom to top; each draws a gridline
  std::vector<std::pair<double, double>> line;  // x, y of each close that can be placed
  bool empty = false;  // no close can be placed: the picture says "No history"
};

// The layout of `spec`. Points without a finite day and close are left out.
// Dates get ticks at whole days, weeks, months or years, about six of them,
// labelled "YYYY-MM-DD", "YYYY-MM" or "YYYY" as the step asks; days outside
// the years 1 to 9999 get none. Values get ticks at round steps (1, 2 or 5
// times a power of ten) covering the closes; a flat series gets a band
// around its value.
ChartLayout LayoutHistoryChart(const ChartSpec& spec);

// The SVG picture of `spec`: title (also as <title>), gridlines, axes, tick
// labels, the currency, one polyline of the closes (a dot for a single one).
// Text is XML-escaped.
std::string RenderHistoryChartSvg(const ChartSpec& spec);
inline std::string RenderHistoryChartSvg(const std::string& title,
                                         const std::vector<ChartPoint>& points) {
  return RenderHistoryChartSvg(ChartSpec{title, {}, points});
}

// Draws `spec` with cairo into a PNG image of the layout's size at `path`.
// Returns false when the image cannot be made or written.
bool WriteHistoryChartPng(const ChartSpec& spec, const std::string& path);

}  // namespace quovera::host
