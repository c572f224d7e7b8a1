// Expression columns: arithmetic over other columns of the same row.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quovera::host {

// A parsed expression: numbers ("100", "2.5", always with "." as point),
// column names bare (Price, _PBY, "Total Value" needs quotes because of the
// blank) or in double quotes, + - * /, unary minus and parentheses, with the
// usual precedence. Bare names run from a letter, "_" or "%" over letters,
// digits, "_", "." and "%"; whatever else is not an operator is an error.
class Expression {
 public:
  // Throws std::invalid_argument naming the position of the fault.
  static Expression Parse(std::string_view text);

  // The value for one row. `lookup` gives a column's number, or nullopt
  // when the row has no usable value for it (empty, not a number). A
  // missing operand or a division by zero makes the whole value nullopt.
  using Lookup = std::function<std::optional<double>(std::string_view column)>;
  std::optional<double> Evaluate(const Lookup& lookup) const;

  struct Node;

 private:
  std::shared_ptr<const Node> root_;
};

}  // namespace quovera::host
