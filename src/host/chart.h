// The host's historical chart, written as an SVG picture.
#pragma once

#include <string>
#include <vector>

namespace quovera::host {

struct ChartPoint {
  double day = 0;  // day number since 30 December 1899
  double close = 0;
};

// An SVG line chart of `points` (oldest first) titled `title`: axes with
// dates and prices labelled, one polyline of the closes. With no points the
// picture says "No history". Text is XML-escaped.
std::string RenderHistoryChartSvg(const std::string& title, const std::vector<ChartPoint>& points);

}  // namespace quovera::host
