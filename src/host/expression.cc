#include "host/expression.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "platform/text.h"

namespace quovera::host {

// One step of the tree. Nodes never change once built, so copies of an
// Expression share them freely.
struct Expression::Node {
  enum class Kind { kNumber, kColumn, kNegate, kAdd, kSubtract, kMultiply, kDivide };

  Kind kind = Kind::kNumber;
  double number = 0;                  // kNumber
  std::string column;                 // kColumn
  std::shared_ptr<const Node> left;   // operand of kNegate, left side otherwise
  std::shared_ptr<const Node> right;  // right side of the binary kinds
  int depth = 1;                      // longest path to a leaf, this node included
};

namespace {

using Node = Expression::Node;
using NodePtr = std::shared_ptr<const Node>;

// Trees deeper than this are refused while parsing: evaluating and releasing
// a tree recurse once per level, and no sensible column formula comes near.
constexpr int kMaxDepth = 200;

bool IsBlank(char c) { return platform::IsOneOf(c, platform::kBlanksAndLineEnds); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameStart(char c) { return IsLetter(c) || c == '_' || c == '%'; }
bool IsNamePart(char c) { return IsNameStart(c) || IsDigit(c) || c == '.'; }

[[noreturn]] void Fail(std::size_t offset, const std::string& what) {
  // Positions are counted from 1, the way a user reads the text.
  throw std::invalid_argument("expression error at position " + std::to_string(offset + 1) + ": " +
                              what);
}

NodePtr MakeLeaf(Node node) { return std::make_shared<const Node>(std::move(node)); }

NodePtr MakeInner(Node::Kind kind, NodePtr left, NodePtr right, std::size_t offset) {
  Node node;
  node.kind = kind;
  node.depth = 1 + std::max(left->depth, right ? right->depth : 0);
  if (node.depth > kMaxDepth) Fail(offset, "expression is nested too deeply");
  node.left = std::move(left);
  node.right = std::move(right);
  return std::make_shared<const Node>(std::move(node));
}

// Grammar, lowest precedence first:
//   sum     := product (("+" | "-") product)*
//   product := unary (("*" | "/") unary)*
//   unary   := ("+" | "-") unary | primary
//   primary := number | name | quoted-name | "(" sum ")"
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  NodePtr ParseAll() {
    SkipBlanks();
    if (AtEnd()) Fail(pos_, "the expression is empty");
    NodePtr root = ParseSum();
    SkipBlanks();
    if (!AtEnd()) {
      if (Peek() == ')') Fail(pos_, "\")\" without a matching \"(\"");
      if (!StartsOperand(Peek())) FailUnexpected();
      Fail(pos_, "expected an operator");
    }
    return root;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(Peek())) ++pos_;
  }

  NodePtr ParseSum() {
    NodePtr left = ParseProduct();
    for (;;) {
      SkipBlanks();
      if (AtEnd() || (Peek() != '+' && Peek() != '-')) return left;
      const std::size_t at = pos_;
      const auto kind = Peek() == '+' ? Node::Kind::kAdd : Node::Kind::kSubtract;
      ++pos_;
      left = MakeInner(kind, std::move(left), ParseProduct(), at);
    }
  }

  NodePtr ParseProduct() {
    NodePtr left = ParseUnary();
    for (;;) {
      SkipBlanks();
      if (AtEnd() || (Peek() != '*' && Peek() != '/')) return left;
      const std::size_t at = pos_;
      const auto kind = Peek() == '*' ? Node::Kind::kMultiply : Node::Kind::kDivide;
      ++pos_;
      left = MakeInner(kind, std::move(left), ParseUnary(), at);
    }
  }

  NodePtr ParseUnary() {
    SkipBlanks();
    if (!AtEnd() && (Peek() == '-' || Peek() == '+')) {
      const std::size_t at = pos_;
      const bool negate = Peek() == '-';
      ++pos_;
      if (++nesting_ > kMaxDepth) Fail(at, "expression is nested too deeply");
      NodePtr operand = ParseUnary();
      --nesting_;
      return negate ? MakeInner(Node::Kind::kNegate, std::move(operand), nullptr, at) : operand;
    }
    return ParsePrimary();
  }

  NodePtr ParsePrimary() {
    SkipBlanks();
    if (AtEnd()) Fail(pos_, "expected a number, a column name or \"(\"");
    const char c = Peek();
    if (c == '(') return ParseGroup();
    if (c == '"') return ParseQuotedName();
    if (IsDigit(c) || (c == '.' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) {
      return ParseNumber();
    }
    if (IsNameStart(c)) return ParseBareName();
    if (c == ')') Fail(pos_, "expected a number, a column name or \"(\" before \")\"");
    if (c == '*' || c == '/') Fail(pos_, "expected an operand");
    FailUnexpected();
  }

  static bool StartsOperand(char c) {
    return c == '(' || c == '"' || c == '.' || IsDigit(c) || IsNameStart(c);
  }

  [[noreturn]] void FailUnexpected() const {
    const char c = Peek();
    if (c > ' ' && c < 0x7f) Fail(pos_, std::string("unexpected character '") + c + "'");
    Fail(pos_, "unexpected character");
  }

  NodePtr ParseGroup() {
    const std::size_t open = pos_;
    ++pos_;
    if (++nesting_ > kMaxDepth) Fail(open, "expression is nested too deeply");
    NodePtr inner = ParseSum();
    --nesting_;
    SkipBlanks();
    if (AtEnd()) Fail(open, "\"(\" is never closed");
    if (Peek() != ')') Fail(pos_, "expected \")\" or an operator");
    ++pos_;
    return inner;
  }

  NodePtr ParseQuotedName() {
    const std::size_t open = pos_;
    const std::size_t close = text_.find('"', open + 1);
    if (close == std::string_view::npos) Fail(open, "the quoted name is never closed");
    if (close == open + 1) Fail(open, "the quoted name is empty");
    pos_ = close + 1;
    Node node;
    node.kind = Node::Kind::kColumn;
    node.column = std::string(text_.substr(open + 1, close - open - 1));
    return MakeLeaf(std::move(node));
  }

  NodePtr ParseBareName() {
    const std::size_t start = pos_;
    while (!AtEnd() && IsNamePart(Peek())) ++pos_;
    Node node;
    node.kind = Node::Kind::kColumn;
    node.column = std::string(text_.substr(start, pos_ - start));
    return MakeLeaf(std::move(node));
  }

  // Digits with at most one ".", which may lead or trail ("2.", ".5").
  NodePtr ParseNumber() {
    const std::size_t start = pos_;
    while (!AtEnd() && IsDigit(Peek())) ++pos_;
    if (!AtEnd() && Peek() == '.') {
      ++pos_;
      while (!AtEnd() && IsDigit(Peek())) ++pos_;
    }
    // from_chars takes neither a leading nor a trailing "." everywhere, so
    // hand it the digits in a form it always accepts.
    std::string clean(text_.substr(start, pos_ - start));
    if (clean.front() == '.') clean.insert(clean.begin(), '0');
    if (clean.back() == '.') clean.pop_back();
    Node node;
    node.kind = Node::Kind::kNumber;
    const auto [end, error] = std::from_chars(clean.data(), clean.data() + clean.size(),
                                              node.number, std::chars_format::fixed);
    if (error != std::errc() || end != clean.data() + clean.size() || !std::isfinite(node.number)) {
      Fail(start, "the number is out of range");
    }
    return MakeLeaf(std::move(node));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  // Signs and parentheses open on the way down; bounds the recursion even
  // where no node is made ("+++1", "((1))").
  int nesting_ = 0;
};

// Values that are not finite count as missing at every step: an overflow
// inside the formula must not come back as a plausible number (1/(a*b) with
// a*b infinite would otherwise give 0).
std::optional<double> Finite(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> EvaluateNode(const Node& node, const Expression::Lookup& lookup) {
  switch (node.kind) {
    case Node::Kind::kNumber:
      return node.number;
    case Node::Kind::kColumn: {
      const std::optional<double> value = lookup(node.column);
      if (!value) return std::nullopt;
      return Finite(*value);
    }
    case Node::Kind::kNegate: {
      const std::optional<double> value = EvaluateNode(*node.left, lookup);
      if (!value) return std::nullopt;
      return -*value;
    }
    default:
      break;
  }
  const std::optional<double> left = EvaluateNode(*node.left, lookup);
  if (!left) return std::nullopt;
  const std::optional<double> right = EvaluateNode(*node.right, lookup);
  if (!right) return std::nullopt;
  switch (node.kind) {
    case Node::Kind::kAdd:
      return Finite(*left + *right);
    case Node::Kind::kSubtract:
      return Finite(*left - *right);
    case Node::Kind::kMultiply:
      return Finite(*left * *right);
    case Node::Kind::kDivide:
      if (*right == 0) return std::nullopt;
      return Finite(*left / *right);
    default:
      return std::nullopt;
  }
}

}  // namespace

Expression Expression::Parse(std::string_view text) {
  Expression expression;
  expression.root_ = Parser(text).ParseAll();
  return expression;
}

std::optional<double> Expression::Evaluate(const Lookup& lookup) const {
  // A default-constructed Expression has no tree and no value.
  if (!root_ || !lookup) return std::nullopt;
  return EvaluateNode(*root_, lookup);
}

}  // namespace quovera::host
