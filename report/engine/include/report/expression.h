// report/expression.h - the template's expression language, as a safe
// subset: no script ever runs.
//
// An expression is made of
//   - variable names, compared without case (SN, Model, the template's own
//     variables), also written <Name> as the template language allows;
//   - string literals in single quotes ('it''s' holds one quote), numbers
//     (a leading '-' makes a negative one; a number of 2^53 or more, written
//     or summed, is an error, since it could not print its digits exactly);
//   - '+' (numbers add, anything else joins as text), parentheses;
//   - Copy(s, start, count), Pos(sub, s), Length(s), Trim(s),
//     UpperCase(s), LowerCase(s), IntToStr(n), with 1-based positions
//     counted in characters, and our own Field(s, n) / Field(s, n, sep):
//     the n-th sep-separated field (sep ',' by default), 1-based, empty when
//     missing, because the station's data texts are comma-separated fields.
// Nothing else parses: no other function, no file, process, network or
// clock access.
//
// Promises:
//  (1) Parsing is bounded: nesting deeper than limits::kMaxExpressionNesting
//      is a syntax error, never a deep recursion.
//  (2) Evaluation is one pass: a value is never scanned again, so a data
//      text holding "[Model]" or "'+Copy(SN,1,2)+'" stays that literal text.
//  (3) A variable is evaluated at most once per Evaluator (its value is
//      kept), chains are bounded by limits::kMaxVariableDepth and a variable
//      that refers to itself is an error, not a stack overflow. Every text
//      result is capped at limits::kMaxTextBytes.
//  (4) Texts are UTF-8; character positions count code points.
// Errors are CP936 texts. Parsed expressions are immutable values that any
// thread may evaluate; an Evaluator belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace report {

struct Variable;

struct Value {
    bool isNumber = false;
    double number = 0;
    std::string text;  // UTF-8 (for numbers: empty)

    static Value Text(std::string t) { return Value{false, 0, std::move(t)}; }
    static Value Number(double n) { return Value{true, n, {}}; }
    std::string ToText() const;  // numbers without needless decimals: 3, 2.5
};

class Expression {
  public:
    Expression();
    ~Expression();
    Expression(const Expression&);
    Expression& operator=(const Expression&);
    Expression(Expression&&) noexcept;
    Expression& operator=(Expression&&) noexcept;

    // false and `error` (CP936) on a syntax error or an unknown function.
    static bool Parse(std::string_view utf8, Expression* out, std::string* error);
    bool empty() const;

    struct Node;  // defined in expression.cpp

  private:
    friend class Evaluator;
    std::shared_ptr<const std::vector<Node>> nodes_;  // root is the last node
};

// Literal text with [expr] parts, as memo texts are written. `open`/`close`
// are the template's ExpressionDelimiters ("[" and "]" by default). Inside
// a part, quoted strings and nested brackets are skipped when looking for
// the closing delimiter; an unclosed part is a syntax error.
class TextTemplate {
  public:
    static bool Parse(std::string_view utf8, std::string_view open, std::string_view close,
                      TextTemplate* out, std::string* error);
    bool HasExpressions() const;

    struct Segment {
        std::string literal;  // used when !isExpression
        bool isExpression = false;
        Expression expression;
    };
    const std::vector<Segment>& segments() const { return segments_; }

  private:
    std::vector<Segment> segments_;
};

class Evaluator {
  public:
    // `variables` must outlive the Evaluator.
    explicit Evaluator(const std::vector<Variable>& variables);
    ~Evaluator();

    // false with `error` (CP936) on an unknown name, a bad argument, a
    // self-referring variable or a result over the cap.
    bool Evaluate(const Expression& expr, Value* out, std::string* error);
    bool Expand(const TextTemplate& text, std::string* out, std::string* error);

  private:
    bool Eval(const std::vector<Expression::Node>& nodes, int index, int depth, Value* out,
              std::string* error);
    bool LookUp(std::string_view name, int depth, Value* out, std::string* error);

    const std::vector<Variable>& variables_;
    struct Cached {
        bool busy = false;
        bool done = false;
        Expression parsed;
        Value value;
    };
    std::unordered_map<std::string, Cached> cache_;  // key: lower-case name
};

}  // namespace report
