// The value that crosses every boundary between the host and the plug-in.
//
// A Variant is one of Empty, Null, Boolean, Integer, Double, Date, String or
// Object, and converts between them the way the host's scripting layer does:
// numbers turn into text with the user's decimal separator, text turns into
// numbers with it, and dates are day numbers since 30 December 1899 with the
// time of day as the fraction.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quovera::platform {

// Base of every object that may travel inside a Variant. Objects are shared:
// whoever holds a Variant keeps the object alive.
class Object {
 public:
  virtual ~Object() = default;
};

class Variant;

// An object whose methods can be called by name, the way the host calls the
// handlers registered with it. Invoke throws DispatchError for a name it does
// not know.
class Dispatch : public Object {
 public:
  virtual Variant Invoke(std::string_view method, const std::vector<Variant>& args) = 0;
};

// A conversion that has no answer (text that is no number, Null to a number),
// an unknown member, a bad argument. Its what() is the description that the
// system's messages show after " : ".
class DispatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A calendar date with time of day: whole days since 30 December 1899, the
// fraction being the time of day (0.5 is noon).
struct Date {
  double serial = 0;
  friend bool operator==(Date, Date) = default;
};

enum class VariantType { kEmpty, kNull, kBoolean, kInteger, kDouble, kDate, kString, kObject };

class Variant {
 public:
  struct NullTag {
    friend bool operator==(NullTag, NullTag) = default;
  };

  Variant() = default;
  Variant(bool b) : value_(b) {}
  Variant(int i) : value_(static_cast<std::int64_t>(i)) {}
  Variant(std::int64_t i) : value_(i) {}
  Variant(double d) : value_(d) {}
  Variant(Date d) : value_(d) {}
  Variant(std::string s) : value_(std::move(s)) {}
  Variant(std::string_view s) : value_(std::string(s)) {}
  Variant(const char* s) : value_(std::string(s)) {}
  Variant(std::shared_ptr<Object> o) : value_(std::move(o)) {}
  template <typename T>
  requires std::is_base_of_v<Object, T> Variant(std::shared_ptr<T> o)
      : value_(std::shared_ptr<Object>(std::move(o))) {}

  static Variant Null() {
    Variant v;
    v.value_ = NullTag{};
    return v;
  }

  VariantType type() const { return static_cast<VariantType>(value_.index()); }
  bool IsEmpty() const { return type() == VariantType::kEmpty; }
  bool IsNull() const { return type() == VariantType::kNull; }
  bool IsNumeric() const;  // Boolean, Integer, Double or Date
  bool IsObject() const { return type() == VariantType::kObject; }

  // Text of the value. Empty gives "", Boolean "True"/"False", numbers use
  // the user's decimal separator and up to 15 significant digits, dates
  // "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" when they carry a time.
  // Throws DispatchError for Null and objects.
  std::string ToText() const;

  // Number of the value. Empty gives 0, True -1, a date its day number,
  // text is read whole with the user's decimal separator (blanks around it
  // allowed). Throws DispatchError for Null, objects and text that is no
  // number.
  double ToDouble() const;

  // ToDouble rounded half to even, as a whole number.
  std::int64_t ToInteger() const;

  // Truth of the value: Boolean as it is, numbers when not 0, text "True"
  // or "False" in any case or a number. Throws DispatchError otherwise.
  bool ToBool() const;

  // Date of the value: a Date as it is, a number as a day number, text in
  // ISO form ("2024-01-02", "2024-01-02 10:30", "2024-01-02T10:30:00").
  // Throws DispatchError otherwise.
  Date ToDate() const;

  // The object, or nullptr when the value holds none.
  std::shared_ptr<Object> ToObject() const;
  template <typename T>
  std::shared_ptr<T> As() const {
    return std::dynamic_pointer_cast<T>(ToObject());
  }

  const std::string* AsString() const { return std::get_if<std::string>(&value_); }

  // Strict equality of type and value (objects by identity). Use the
  // numeric or text conversions for the loose comparisons the system makes.
  friend bool operator==(const Variant& a, const Variant& b) = default;

 private:
  std::variant<std::monostate, NullTag, bool, std::int64_t, double, Date, std::string,
               std::shared_ptr<Object>>
      value_;
};

// Debug text for test failures.
std::string DebugString(const Variant& v);

}  // namespace quovera::platform
