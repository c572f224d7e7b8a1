#include "sources/rows.h"

#include <cmath>

#include "platform/number_text.h"
#include "platform/text.h"

namespace quovera::sources {
namespace {

// Day number of a workbook's serial date. The 1900 system counts 29
// February 1900 as day 60, so serials below it are one day behind day
// numbers; the 1904 system starts 1462 days later.
std::optional<double> SerialToDay(double serial, bool date_1904) {
  // 31 December 9999 is the last day a workbook knows.
  if (!std::isfinite(serial) || serial < 0 || serial >= 2958466) return std::nullopt;
  if (date_1904) return serial + 1462;
  if (serial >= 61) return serial;
  if (serial >= 60) return std::nullopt;
  if (serial < 1) return std::nullopt;
  return serial + 1;
}

constexpr std::string_view kBlanks = " \t\r\n\v\f";

}  // namespace

bool Cell::IsBlank(const std::string& text) { return platform::Trim(text, kBlanks).empty(); }

std::optional<platform::Date> CellDate(const Cell& cell, const SourceTraits& traits) {
  switch (cell.kind) {
    case Cell::Kind::kEmpty:
      return std::nullopt;
    case Cell::Kind::kDate:
      if (!std::isfinite(cell.number)) return std::nullopt;
      return platform::Date{cell.number};
    case Cell::Kind::kNumber:
      if (auto day = SerialToDay(cell.number, traits.date_1904)) return platform::Date{*day};
      return std::nullopt;
    case Cell::Kind::kText: {
      const std::string_view text = platform::Trim(cell.text, kBlanks);
      if (text.empty()) return std::nullopt;
      if (auto iso = platform::ParseIsoDate(text)) return iso;
      // Numbers joined by points are day first wherever they are written;
      // otherwise the user's order holds for every row alike, so that a
      // column is never read half one way and half the other.
      platform::DateOrder order = platform::UserDateOrder();
      if (text.find('.') != std::string_view::npos) {
        order = platform::DateOrderOfSample(text).value_or(order);
      }
      return platform::ReadDateText(text, order);
    }
  }
  return std::nullopt;
}

std::optional<double> CellNumber(const Cell& cell, const SourceTraits& traits) {
  switch (cell.kind) {
    case Cell::Kind::kNumber:
      if (std::isfinite(cell.number)) return cell.number;
      return std::nullopt;
    case Cell::Kind::kText: {
      std::optional<double> number = platform::ParseNumber(cell.text, '.');
      if (!number && traits.decimal_separator != '.')
        number = platform::ParseNumber(cell.text, traits.decimal_separator);
      if (number && !std::isfinite(*number)) return std::nullopt;
      return number;
    }
    case Cell::Kind::kEmpty:
    case Cell::Kind::kDate:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string CellText(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::kEmpty:
      return "";
    case Cell::Kind::kNumber:
      return platform::FormatShortest(cell.number, '.');
    case Cell::Kind::kDate:
      return platform::FormatIsoDate(platform::Date{cell.number});
    case Cell::Kind::kText:
      return cell.text;
  }
  return "";
}

}  // namespace quovera::sources
