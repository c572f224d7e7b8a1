#include "platform/variant.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "platform/date.h"
#include "platform/number_text.h"
#include "platform/text.h"

namespace quovera::platform {
namespace {

// The host's messages for failed conversions.
constexpr char kTypeMismatch[] = "Type mismatch";
constexpr char kInvalidUseOfNull[] = "Invalid use of Null";
constexpr char kOverflow[] = "Overflow";

// Shortest round-trip text with "." whatever the user's separator: debug
// text must show every digit that tells two values apart.
std::string ExactNumberText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  return std::string(buffer, end);
}

}  // namespace

bool Variant::IsNumeric() const {
  switch (type()) {
    case VariantType::kBoolean:
    case VariantType::kInteger:
    case VariantType::kDouble:
    case VariantType::kDate:
      return true;
    default:
      return false;
  }
}

std::string Variant::ToText() const {
  switch (type()) {
    case VariantType::kEmpty:
      return "";
    case VariantType::kNull:
      throw DispatchError(kInvalidUseOfNull);
    case VariantType::kBoolean:
      return std::get<bool>(value_) ? "True" : "False";
    case VariantType::kInteger:
      return std::to_string(std::get<std::int64_t>(value_));
    case VariantType::kDouble:
      return FormatShortest(std::get<double>(value_), UserDecimalSeparator());
    case VariantType::kDate:
      return FormatIsoDate(std::get<Date>(value_));
    case VariantType::kString:
      return std::get<std::string>(value_);
    case VariantType::kObject:
      break;
  }
  throw DispatchError(kTypeMismatch);
}

double Variant::ToDouble() const {
  switch (type()) {
    case VariantType::kEmpty:
      return 0;
    case VariantType::kNull:
      throw DispatchError(kInvalidUseOfNull);
    case VariantType::kBoolean:
      return std::get<bool>(value_) ? -1 : 0;
    case VariantType::kInteger:
      return static_cast<double>(std::get<std::int64_t>(value_));
    case VariantType::kDouble:
      return std::get<double>(value_);
    case VariantType::kDate:
      return std::get<Date>(value_).serial;
    case VariantType::kString:
      if (auto number = ParseNumber(std::get<std::string>(value_), UserDecimalSeparator())) {
        return *number;
      }
      break;
    case VariantType::kObject:
      break;
  }
  throw DispatchError(kTypeMismatch);
}

// An Integer is returned as it is, beyond the 53 bits a double holds exactly.
// Values outside the 64-bit range, NaN and infinities raise "Overflow".
std::int64_t Variant::ToInteger() const {
  if (type() == VariantType::kInteger) return std::get<std::int64_t>(value_);
  const double rounded = RoundHalfEven(ToDouble(), 0);
  // 2^63 is exact as a double; every double below it fits in int64.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(rounded >= -kLimit && rounded < kLimit)) throw DispatchError(kOverflow);
  return static_cast<std::int64_t>(rounded);
}

// Empty is false, as it is 0 to ToDouble. Text may carry blanks around it.
bool Variant::ToBool() const {
  switch (type()) {
    case VariantType::kEmpty:
      return false;
    case VariantType::kNull:
      throw DispatchError(kInvalidUseOfNull);
    case VariantType::kBoolean:
      return std::get<bool>(value_);
    case VariantType::kInteger:
      return std::get<std::int64_t>(value_) != 0;
    case VariantType::kDouble:
      return std::get<double>(value_) != 0;
    case VariantType::kDate:
      return std::get<Date>(value_).serial != 0;
    case VariantType::kString: {
      const std::string_view text = Trim(std::get<std::string>(value_), kBlanksAndLineEnds);
      if (EqualsIgnoringAsciiCase(text, "true")) return true;
      if (EqualsIgnoringAsciiCase(text, "false")) return false;
      if (auto number = ParseNumber(text, UserDecimalSeparator())) return *number != 0;
      break;
    }
    case VariantType::kObject:
      break;
  }
  throw DispatchError(kTypeMismatch);
}

// Empty is day 0 and True day -1, as ToDouble reads them. A number that names
// no calendar day (NaN, beyond the year 29000) raises "Overflow".
Date Variant::ToDate() const {
  switch (type()) {
    case VariantType::kNull:
      throw DispatchError(kInvalidUseOfNull);
    case VariantType::kDate:
      return std::get<Date>(value_);
    case VariantType::kString:
      if (auto date = ParseIsoDate(std::get<std::string>(value_))) return *date;
      break;
    case VariantType::kObject:
      break;
    case VariantType::kEmpty:
    case VariantType::kBoolean:
    case VariantType::kInteger:
    case VariantType::kDouble: {
      const Date date{ToDouble()};
      (void)Parts(date);  // throws for a day number out of the calendar's range
      return date;
    }
  }
  throw DispatchError(kTypeMismatch);
}

std::shared_ptr<Object> Variant::ToObject() const {
  if (const auto* object = std::get_if<std::shared_ptr<Object>>(&value_)) return *object;
  return nullptr;
}

std::string DebugString(const Variant& v) {
  switch (v.type()) {
    case VariantType::kEmpty:
      return "Empty";
    case VariantType::kNull:
      return "Null";
    case VariantType::kBoolean:
    case VariantType::kInteger:
      return (v.type() == VariantType::kBoolean ? "Boolean(" : "Integer(") + v.ToText() + ")";
    case VariantType::kDouble:
      return "Double(" + ExactNumberText(v.ToDouble()) + ")";
    case VariantType::kDate: {
      const double serial = v.ToDouble();
      try {
        return "Date(" + FormatIsoDate(Date{serial}) + ")";
      } catch (const DispatchError&) {
        return "Date(serial " + ExactNumberText(serial) + ")";
      }
    }
    case VariantType::kString:
      return "String(\"" + *v.AsString() + "\")";
    case VariantType::kObject: {
      const auto object = v.ToObject();
      if (object == nullptr) return "Object(Nothing)";
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%p", static_cast<const void*>(object.get()));
      return std::string("Object(") + buffer + ")";
    }
  }
  return "?";
}

}  // namespace quovera::platform
