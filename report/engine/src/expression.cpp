// The expression subset of label templates (see report/expression.h).
//
// A small recursive-descent parser builds a flat node array; '+' chains are
// one n-ary node, so "a+b+...+z" never nests, and parentheses and calls are
// the only nesting, bounded by limits::kMaxExpressionNesting.
#include "report/expression.h"

#include <cmath>
#include <cstdio>

#include "enginetext.h"
#include "pl/str.h"
#include "report/limits.h"
#include "report/model.h"
#include "report/units.h"

namespace report {

// A new function needs a value here, a row in kFunctions and a case in Evaluator::Eval; without
// the case, evaluation ends in the internal error.
enum class Fn { Copy, Pos, Length, Trim, UpperCase, LowerCase, IntToStr, Field };

// One element of the flat array. Children are pushed before their parent and args holds their
// indexes in the same array, so "a+'x'" becomes Var a, String x, Add{0,1}. Indexes stay valid when
// the vector grows or is copied, which pointers would not.
struct Expression::Node {
    enum Kind { String, Number, Var, Call, Add } kind = String;
    // A Call keeps the function name here as it was written, for error messages.
    std::string text;  // String: the literal; Var: the name
    double number = 0;
    Fn fn = Fn::Copy;
    std::vector<int> args;
};

namespace {

// Names must be lower case, because ParseCall lowers the written name before comparing. The
// argument limits are what allow Eval to use a[0] or a[1] without checking the size.
struct FnInfo {
    const char* name;
    Fn fn;
    int minArgs, maxArgs;
};
constexpr FnInfo kFunctions[] = {
    {"copy", Fn::Copy, 3, 3},           {"pos", Fn::Pos, 2, 2},
    {"length", Fn::Length, 1, 1},       {"trim", Fn::Trim, 1, 1},
    {"uppercase", Fn::UpperCase, 1, 1}, {"lowercase", Fn::LowerCase, 1, 1},
    {"inttostr", Fn::IntToStr, 1, 1},   {"field", Fn::Field, 2, 3},
};

// Whole numbers print every digit while a double holds each of them
// (below 2^53); beyond that a number would print rounded ("1.2e+17"), so a
// code would carry other digits than written.
constexpr double kExactLimit = 9007199254740992.0;
// The limit itself is excluded: 9007199254740993 would be stored as 9007199254740992, so from
// there on a value may differ from what was written. The absolute value covers negatives, and NaN
// fails the comparison.
bool ExactNumber(double v) {
    return std::fabs(v) < kExactLimit;
}

// Bytes from 0x80 up count as letters, so Chinese variable names work without angle brackets.
// Digits cannot start a name: "2a" reads as the number 2 followed by leftover text, which Run
// rejects.
bool IsNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

// A sum is terms joined by '+'; a term is a string, a number, a variable, a call or a sum in
// parentheses. On success each parse method leaves pos_ just behind what it used and returns its
// node's index through out. After a failure the node array may be half filled, and
// Expression::Parse discards it.
class Parser {
  public:
    Parser(std::string_view src, std::vector<Expression::Node>* nodes) : s_(src), nodes_(nodes) {}

    bool Run(std::string* error) {
        SkipSpace();
        if (pos_ >= s_.size()) {
            return Fail("表达式为空", error);
        }
        int root = -1;
        if (!ParseSum(0, &root, error)) {
            return false;
        }
        SkipSpace();
        // "a b" stops at the b and reports position 3. The position counts bytes, so a Chinese
        // character before it adds three.
        if (pos_ < s_.size()) {
            return Fail(pl::str::Format("表达式第 %zu 个字符处有多余的内容", pos_ + 1), error);
        }
        // The evaluator starts at the last node.
        if (root != static_cast<int>(nodes_->size()) - 1) {
            Expression::Node copy = (*nodes_)[root];
            nodes_->push_back(std::move(copy));
        }
        return true;
    }

  private:
    // Returns false so that callers can report and leave in one statement; a null error is
    // allowed.
    bool Fail(std::string text, std::string* error) {
        if (error != nullptr) {
            *error = std::move(text);
        }
        return false;
    }

    void SkipSpace() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) {
            ++pos_;
        }
    }

    // Hands back an index and not a reference, since the next push may move the nodes.
    int Push(Expression::Node n) {
        nodes_->push_back(std::move(n));
        return static_cast<int>(nodes_->size()) - 1;
    }

    // A single term yields its own index without an Add node, so parentheses around one value cost
    // nothing at evaluation. "a+b+c" becomes one Add with three args, and depth stays the same
    // along the chain.
    bool ParseSum(int depth, int* out, std::string* error) {
        int first = -1;
        if (!ParseTerm(depth, &first, error)) {
            return false;
        }
        SkipSpace();
        if (pos_ >= s_.size() || s_[pos_] != '+') {
            *out = first;
            return true;
        }
        Expression::Node add;
        add.kind = Expression::Node::Add;
        add.args.push_back(first);
        while (pos_ < s_.size() && s_[pos_] == '+') {
            ++pos_;
            int next = -1;
            // A trailing '+' ends up here with no text left, and ParseTerm reports the expression
            // as incomplete.
            if (!ParseTerm(depth, &next, error)) {
                return false;
            }
            add.args.push_back(next);
            SkipSpace();
        }
        *out = Push(std::move(add));
        return true;
    }

    bool ParseTerm(int depth, int* out, std::string* error) {
        // Parentheses and call arguments both come back through ParseSum with depth + 1, so this
        // one test bounds the parser's recursion and also the depth of the tree that Eval walks.
        if (depth > limits::kMaxExpressionNesting) {
            return Fail("表达式嵌套过深", error);
        }
        SkipSpace();
        if (pos_ >= s_.size()) {
            return Fail("表达式不完整", error);
        }
        // Read as unsigned, because where char is signed a UTF-8 byte would be negative and fail
        // the 0x80 test in IsNameStart.
        const unsigned char c = static_cast<unsigned char>(s_[pos_]);
        if (c == '\'') {
            return ParseString(out, error);
        }
        // A minus counts only as the sign of a number that follows directly. There is no
        // subtraction: "5-3" reads 5 and then fails on the leftover "-3".
        if ((c >= '0' && c <= '9') ||
            (c == '-' && pos_ + 1 < s_.size() && s_[pos_ + 1] >= '0' && s_[pos_ + 1] <= '9')) {
            return ParseNumberToken(out, error);
        }
        if (c == '(') {
            ++pos_;
            // Grouping changes the result: 'n'+1+2 gives "n12", while 'n'+(1+2) adds the numbers
            // first and gives "n3".
            if (!ParseSum(depth + 1, out, error)) {
                return false;
            }
            SkipSpace();
            if (pos_ >= s_.size() || s_[pos_] != ')') {
                return Fail("缺少右括号", error);
            }
            ++pos_;
            return true;
        }
        if (c == '<') {
            // <Name>: the template language's way to name a variable.
            const size_t close = s_.find('>', pos_ + 1);
            if (close == std::string_view::npos) {
                return Fail("变量名缺少 >", error);
            }
            std::string name = pl::str::Trim(s_.substr(pos_ + 1, close - pos_ - 1));
            // Blanks and signs such as '+' are allowed inside the brackets. A second '<' or a line
            // break points to a missing '>', so "<a+<b>" is an error instead of a variable named
            // "a+<b".
            if (name.empty() || name.find_first_of("<\r\n") != std::string::npos) {
                return Fail("变量名无效", error);
            }
            pos_ = close + 1;
            Expression::Node n;
            n.kind = Expression::Node::Var;
            n.text = std::move(name);
            *out = Push(std::move(n));
            return true;
        }
        if (IsNameStart(c)) {
            const size_t start = pos_;
            while (pos_ < s_.size() && IsNameChar(static_cast<unsigned char>(s_[pos_]))) {
                ++pos_;
            }
            std::string name(s_.substr(start, pos_ - start));
            // Blanks may stand between a function's name and its parenthesis. Without the
            // parenthesis the word is a variable, even if it is spelled like a function.
            SkipSpace();
            if (pos_ < s_.size() && s_[pos_] == '(') {
                return ParseCall(name, depth, out, error);
            }
            Expression::Node n;
            n.kind = Expression::Node::Var;
            n.text = std::move(name);
            *out = Push(std::move(n));
            return true;
        }
        return Fail(pl::str::Format("表达式第 %zu 个字符无法识别", pos_ + 1), error);
    }

    // Two quotes in a row stand for one, so 'it''s' gives it's, and '' alone is the empty string.
    // Other bytes, backslashes and line breaks included, are kept as they are.
    bool ParseString(int* out, std::string* error) {
        ++pos_;  // opening quote
        std::string text;
        for (;;) {
            if (pos_ >= s_.size()) {
                return Fail("字符串缺少结束的单引号", error);
            }
            const char c = s_[pos_++];
            if (c == '\'') {
                if (pos_ < s_.size() && s_[pos_] == '\'') {
                    text += '\'';
                    ++pos_;
                    continue;
                }
                break;
            }
            text += c;
        }
        Expression::Node n;
        n.kind = Expression::Node::String;
        n.text = std::move(text);
        *out = Push(std::move(n));
        return true;
    }

    bool ParseNumberToken(int* out, std::string* error) {
        const size_t start = pos_;
        if (s_[pos_] == '-') {
            ++pos_;  // a negative number: Copy(s, 1, -1) is valid text
        }
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
            ++pos_;
        }
        // The point is taken only with a digit behind it: "1." reads 1 and leaves the point for
        // Run to reject. Exponents are not read either.
        if (pos_ + 1 < s_.size() && s_[pos_] == '.' && s_[pos_ + 1] >= '0' && s_[pos_ + 1] <= '9') {
            ++pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
                ++pos_;
            }
        }
        double v = 0;
        if (!ParseNumber(s_.substr(start, pos_ - start), &v)) {
            return Fail("数字无效", error);
        }
        // Refused at parse time so that digits are not silently changed. A longer code such as
        // 12345678901234567 can be written as a quoted string, which keeps its digits.
        if (!ExactNumber(v)) {
            return Fail("数字过大，无法按原样打印：" + std::string(s_.substr(start, pos_ - start)),
                        error);
        }
        Expression::Node n;
        n.kind = Expression::Node::Number;
        n.number = v;
        *out = Push(std::move(n));
        return true;
    }

    // Entered with pos_ on the opening parenthesis. The name is matched without regard to ASCII
    // case, and an unknown function or a wrong number of arguments fails here, before anything is
    // evaluated.
    bool ParseCall(const std::string& name, int depth, int* out, std::string* error) {
        const std::string key = Lower(name);
        const FnInfo* info = nullptr;
        for (const FnInfo& f : kFunctions) {
            if (key == f.name) {
                info = &f;
            }
        }
        if (info == nullptr) {
            return Fail("不支持的函数：" + Gbk(name), error);
        }
        ++pos_;  // '('
        Expression::Node call;
        call.kind = Expression::Node::Call;
        call.fn = info->fn;
        call.text = name;
        SkipSpace();
        // An empty list is read without error and then fails the count below, as each function in
        // the table needs at least one argument.
        if (pos_ < s_.size() && s_[pos_] == ')') {
            ++pos_;
        } else {
            for (;;) {
                int arg = -1;
                // Each argument is a whole sum, so Copy(a+b,1,3) works. After a comma an argument
                // must follow: "Copy(s,)" fails on the closing parenthesis.
                if (!ParseSum(depth + 1, &arg, error)) {
                    return false;
                }
                call.args.push_back(arg);
                SkipSpace();
                if (pos_ < s_.size() && s_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < s_.size() && s_[pos_] == ')') {
                    ++pos_;
                    break;
                }
                return Fail("函数 " + Gbk(name) + " 缺少右括号", error);
            }
        }
        const int n = static_cast<int>(call.args.size());
        if (n < info->minArgs || n > info->maxArgs) {
            return Fail(pl::str::Format("函数 %s 的参数个数不对", Gbk(name).c_str()), error);
        }
        *out = Push(std::move(call));
        return true;
    }

    // Only a view, so the source must outlive the parser. The nodes copy their text and do not
    // depend on it afterwards.
    std::string_view s_;
    size_t pos_ = 0;
    std::vector<Expression::Node>* nodes_;
};

// UTF-8 character helpers: positions count code points (a byte that is not
// a continuation byte starts a character).
bool IsContinuation(unsigned char c) {
    // Continuation bytes have the bit form 10xxxxxx, so the top two bits decide.
    return (c & 0xC0) == 0x80;
}
// "标签A" is 7 bytes long but counts as 3 characters.
size_t CharCount(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) {
        n += IsContinuation(c) ? 0 : 1;
    }
    return n;
}
// Byte offset of character `index` (0-based); s.size() past the end.
size_t ByteOffset(std::string_view s, size_t index) {
    // In "标A" index 1 gives byte 3, and index 2 gives 4, the size. Thanks to that end value,
    // callers can ask for a range running past the text.
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!IsContinuation(static_cast<unsigned char>(s[i]))) {
            if (chars == index) {
                return i;
            }
            ++chars;
        }
    }
    return s.size();
}

bool ToInteger(const Value& v, long long* out) {
    double d = v.number;
    if (!v.isNumber && !ParseNumber(v.text, &d)) {
        return false;
    }
    if (!std::isfinite(d) || std::fabs(d) > 9.0e15) {
        return false;
    }
    *out = static_cast<long long>(std::trunc(d));
    return true;
}

}  // namespace

std::string Value::ToText() const {
    if (!isNumber) {
        return text;
    }
    // Whole numbers print every digit while a double holds each of them
    // (below 2^53): a 16-digit number in a code must not become "1e+15".
    if (std::trunc(number) == number && ExactNumber(number)) {
        return std::to_string(static_cast<long long>(number));
    }
    // Fifteen digits hide the rounding noise of doubles: 0.1+0.2 prints as 0.3 and not as
    // 0.30000000000000004.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", number);
    return buf;
}

// Copies share one node array through the shared pointer. That works because the array is not
// changed once Parse has stored it.
Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(const Expression&) = default;
Expression& Expression::operator=(const Expression&) = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

// True for an expression that was not parsed successfully; Evaluator::Evaluate turns such a one
// into empty text.
bool Expression::empty() const {
    return !nodes_ || nodes_->empty();
}

// The array is built aside and handed to out only after success, so a failed parse keeps the
// previous expression. Blank text is an error here; callers for which blank is valid must test for
// it first, as LookUp does.
bool Expression::Parse(std::string_view utf8, Expression* out, std::string* error) {
    if (utf8.size() > limits::kMaxTextBytes) {
        if (error != nullptr) {
            *error = "表达式过长";
        }
        return false;
    }
    auto nodes = std::make_shared<std::vector<Node>>();
    Parser p(utf8, nodes.get());
    if (!p.Run(error)) {
        return false;
    }
    out->nodes_ = std::move(nodes);
    return true;
}

// Cuts the text into literal and expression segments: "No. [no]/[total]" gives the literal "No. ",
// the expression no, the literal "/" and the expression total. Expressions are parsed at once, so
// a bad one fails the whole template, and out is written only on success.
bool TextTemplate::Parse(std::string_view utf8, std::string_view open, std::string_view close,
                         TextTemplate* out, std::string* error) {
    TextTemplate t;
    std::string literal;
    size_t i = 0;
    // Nesting is followed just for this pair; with other delimiters the first unquoted closing one
    // ends the expression.
    const bool bracketPair = open == "[" && close == "]";
    while (i < utf8.size()) {
        // If either delimiter is empty, the whole text is literal.
        if (open.empty() || close.empty() || utf8.substr(i, open.size()) != open) {
            literal += utf8[i++];
            continue;
        }
        // Find the closing delimiter, skipping quoted strings and, for the
        // usual [ ] pair, nested brackets (an index inside a part).
        size_t j = i + open.size();
        // In "[a[1]]" the inner bracket raises nest to 1, the first ']' lowers it again and the
        // second one ends the part. A ']' inside quotes is passed over. A doubled quote closes and
        // reopens the string, which agrees with ParseString.
        int nest = 0;
        bool quoted = false;
        size_t end = std::string_view::npos;
        while (j < utf8.size()) {
            const char c = utf8[j];
            if (quoted) {
                quoted = c != '\'';
                ++j;
                continue;
            }
            if (c == '\'') {
                quoted = true;
                ++j;
                continue;
            }
            if (bracketPair && c == '[') {
                ++nest;
                ++j;
                continue;
            }
            if (utf8.substr(j, close.size()) == close) {
                if (bracketPair && nest > 0) {
                    --nest;
                    ++j;
                    continue;
                }
                end = j;
                break;
            }
            ++j;
        }
        if (end == std::string_view::npos) {
            if (error != nullptr) {
                *error = pl::str::Format("文本中的表达式缺少结束符 %s", std::string(close).c_str());
            }
            return false;
        }
        if (!literal.empty()) {
            Segment s;
            s.literal = std::move(literal);
            // A moved-from string has no specified content, so it is cleared before it collects
            // the next literal.
            literal.clear();
            t.segments_.push_back(std::move(s));
        }
        Segment s;
        s.isExpression = true;
        // The delimiters are left out of the source. "[]" therefore passes an empty expression,
        // which is an error.
        if (!Expression::Parse(utf8.substr(i + open.size(), end - i - open.size()), &s.expression,
                               error)) {
            return false;
        }
        t.segments_.push_back(std::move(s));
        i = end + close.size();
    }
    // Keeps the text behind the last expression. An empty template ends with no segments and
    // expands to an empty string.
    if (!literal.empty()) {
        Segment s;
        s.literal = std::move(literal);
        t.segments_.push_back(std::move(s));
    }
    *out = std::move(t);
    return true;
}

bool TextTemplate::HasExpressions() const {
    for (const Segment& s : segments_) {
        if (s.isExpression) {
            return true;
        }
    }
    return false;
}

Evaluator::Evaluator(const std::vector<Variable>& variables) : variables_(variables) {}
Evaluator::~Evaluator() = default;

// Starts at the last node, where the parser leaves the root, with depth 0.
bool Evaluator::Evaluate(const Expression& expr, Value* out, std::string* error) {
    if (expr.empty()) {
        *out = Value::Text({});
        return true;
    }
    return Eval(*expr.nodes_, static_cast<int>(expr.nodes_->size()) - 1, 0, out, error);
}

// Joins the literals and the printed form of each expression, and sets out only when all of them
// succeeded. The error pointer must not be null here, unlike in Expression::Parse.
bool Evaluator::Expand(const TextTemplate& text, std::string* out, std::string* error) {
    std::string result;
    for (const TextTemplate::Segment& s : text.segments()) {
        if (!s.isExpression) {
            result += s.literal;
        } else {
            Value v;
            if (!Evaluate(s.expression, &v, error)) {
                return false;
            }
            result += v.ToText();
        }
        // Tested after each segment, so an oversized text stops early and is not built to its full
        // length.
        if (result.size() > limits::kMaxTextBytes) {
            *error = "文本过长";
            return false;
        }
    }
    *out = std::move(result);
    return true;
}

// Evaluates a variable on its first use and caches the value under its lower-case name, so later
// uses return the same value without evaluating again. If two variables differ only in ASCII case,
// the first in the list wins.
bool Evaluator::LookUp(std::string_view name, int depth, Value* out, std::string* error) {
    const std::string key = Lower(name);
    Cached& c = cache_[key];
    if (c.done) {
        *out = c.value;
        return true;
    }
    // The busy mark means this variable's evaluation is still under way further up the call stack.
    // With a defined as b and b as a, looking up a marks a, then b, and then finds a busy; without
    // the mark this would recurse on.
    if (c.busy) {
        *error = "变量 " + Gbk(name) + " 引用了自身";
        return false;
    }
    const Variable* var = nullptr;
    for (const Variable& v : variables_) {
        if (Lower(v.name) == key) {
            var = &v;
            break;
        }
    }
    if (var == nullptr) {
        *error = "未知的名称：" + Gbk(name);
        return false;
    }
    // Depth also grows with each nested sum or call on the way, so the limit covers expression
    // nesting and variable references together. An already cached value is returned before this
    // test.
    if (depth > limits::kMaxVariableDepth) {
        *error = "变量 " + Gbk(name) + " 的引用层次过深";
        return false;
    }
    Value v = Value::Text({});
    // A blank definition is a valid variable with empty text, so it must not reach the parser,
    // which would report it as an error.
    if (!pl::str::Trim(var->value).empty()) {
        std::string why;
        if (!Expression::Parse(var->value, &c.parsed, &why)) {
            *error = "变量 " + Gbk(var->name) + " 的表达式错误：" + why;
            return false;
        }
        c.busy = true;
        // This reference stays valid even if the cache entry moves, since the node array lives on
        // the heap behind the shared pointer.
        const auto& nodes = *c.parsed.nodes_;
        const bool ok = Eval(nodes, static_cast<int>(nodes.size()) - 1, depth + 1, &v, error);
        // `c` may have moved while the map grew: look it up again.
        Cached& again = cache_[key];
        // Cleared on failure as well; otherwise a later use would report a self-reference in place
        // of the real error.
        again.busy = false;
        if (!ok) {
            return false;
        }
        again.done = true;
        again.value = v;
        *out = std::move(v);
        return true;
    }
    // No evaluation ran on this path, so the cache has not grown and c can still be used.
    c.done = true;
    c.value = v;
    *out = std::move(v);
    return true;
}

// Computes the node at index by recursing into its args. Sums and function calls evaluate their
// parts from left to right, and the first error ends the whole evaluation.
bool Evaluator::Eval(const std::vector<Expression::Node>& nodes, int index, int depth, Value* out,
                     std::string* error) {
    const Expression::Node& n = nodes[index];
    switch (n.kind) {
        case Expression::Node::String:
            *out = Value::Text(n.text);
            return true;
        case Expression::Node::Number:
            *out = Value::Number(n.number);
            return true;
        case Expression::Node::Var:
            // Depth is passed on unchanged; LookUp adds one when it enters the variable's own
            // expression.
            return LookUp(n.text, depth, out, error);
        case Expression::Node::Add: {
            // Numbers are added only if all parts are numbers; one text part turns the whole sum
            // into joining. 1+2 gives 3, but '1'+2 gives "12", because a quoted number is text.
            std::vector<Value> parts(n.args.size());
            bool allNumbers = true;
            // A joined result holds every text part: stop as soon as those
            // alone are too long, before thousands of long parts are held.
            size_t textBytes = 0;
            for (size_t i = 0; i < n.args.size(); ++i) {
                if (!Eval(nodes, n.args[i], depth + 1, &parts[i], error)) {
                    return false;
                }
                allNumbers = allNumbers && parts[i].isNumber;
                if (!parts[i].isNumber) {
                    textBytes += parts[i].text.size();
                    if (textBytes > limits::kMaxTextBytes) {
                        *error = "文本过长";
                        return false;
                    }
                }
            }
            if (allNumbers) {
                double sum = 0;
                for (const Value& p : parts) {
                    sum += p.number;
                }
                // Parts that are exact on their own can still add up to too much:
                // 9007199254740000+1000 is refused.
                if (!ExactNumber(sum)) {
                    *error = pl::str::Format("数字之和过大，无法按原样打印（%.0f）", sum);
                    return false;
                }
                *out = Value::Number(sum);
                return true;
            }
            std::string joined;
            for (const Value& p : parts) {
                joined += p.ToText();
                // Checked again because the earlier count leaves out the digits of number parts.
                if (joined.size() > limits::kMaxTextBytes) {
                    *error = "文本过长";
                    return false;
                }
            }
            *out = Value::Text(std::move(joined));
            return true;
        }
        case Expression::Node::Call:
            break;
    }
    // All arguments are computed before the function is chosen. The parser has checked their
    // number, so the fixed indexes below exist.
    std::vector<Value> a(n.args.size());
    for (size_t i = 0; i < n.args.size(); ++i) {
        if (!Eval(nodes, n.args[i], depth + 1, &a[i], error)) {
            return false;
        }
    }
    const std::string fname = Gbk(n.text);
    // Reads argument i as a whole number. Indexes count from 0, while the message counts from 1.
    auto integer = [&](size_t i, long long* v) {
        if (!ToInteger(a[i], v)) {
            *error = pl::str::Format("函数 %s 的第 %zu 个参数不是数字", fname.c_str(), i + 1);
            return false;
        }
        return true;
    };
    switch (n.fn) {
        // Positions start at 1 and count characters. Copy('ABCDE',2,3) takes from byte 1 up to
        // byte 4 and gives "BCD".
        case Fn::Copy: {
            const std::string s = a[0].ToText();
            long long start = 0, count = 0;
            if (!integer(1, &start) || !integer(2, &count)) {
                return false;
            }
            // A start below 1 is moved to 1 without shortening the count: Copy('ABC',-1,2) gives
            // "AB".
            if (start < 1) {
                start = 1;
            }
            const size_t len = CharCount(s);
            if (count <= 0 || static_cast<unsigned long long>(start) > len) {
                *out = Value::Text({});
                return true;
            }
            const size_t from = ByteOffset(s, static_cast<size_t>(start - 1));
            // Capping the count at the text's length keeps the addition small for huge counts.
            // Copy('ABC',2,99) asks for the offset of character 4, gets the size and returns "BC".
            const size_t lastChar = static_cast<size_t>(start - 1) +
                                    static_cast<size_t>(std::min<long long>(count, len));
            const size_t to = ByteOffset(s, lastChar);
            *out = Value::Text(s.substr(from, to - from));
            return true;
        }
        // The text sought comes first, the text searched second. The byte position found is turned
        // into a character position: Pos('签','标签A') matches at byte 3, with one character before
        // it, and gives 2. Zero means not found, and also an empty search text.
        case Fn::Pos: {
            const std::string sub = a[0].ToText();
            const std::string s = a[1].ToText();
            const size_t at = sub.empty() ? std::string::npos : s.find(sub);
            *out = Value::Number(at == std::string::npos
                                     ? 0.0
                                     : static_cast<double>(CharCount(s.substr(0, at)) + 1));
            return true;
        }
        // Numbers are measured in their printed form: Length(12.50) is 4, for "12.5".
        case Fn::Length:
            *out = Value::Number(static_cast<double>(CharCount(a[0].ToText())));
            return true;
        case Fn::Trim: {
            std::string s = a[0].ToText();
            size_t b = 0, e = s.size();
            // Removes control characters as well as blanks. The unsigned cast matters: where char
            // is signed, UTF-8 bytes would be negative and be trimmed away.
            while (b < e && static_cast<unsigned char>(s[b]) <= ' ') {
                ++b;
            }
            while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') {
                --e;
            }
            *out = Value::Text(s.substr(b, e - b));
            return true;
        }
        case Fn::UpperCase:
        // Changes ASCII letters only, which leaves UTF-8 sequences whole.
        case Fn::LowerCase: {
            std::string s = a[0].ToText();
            for (char& c : s) {
                if (n.fn == Fn::UpperCase && c >= 'a' && c <= 'z') {
                    c = static_cast<char>(c - 'a' + 'A');
                } else if (n.fn == Fn::LowerCase && c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c - 'A' + 'a');
                }
            }
            *out = Value::Text(std::move(s));
            return true;
        }
        // The result is text, so IntToStr(1)+IntToStr(2) joins to "12". Fractions are cut: 12.7
        // gives "12".
        case Fn::IntToStr: {
            long long v = 0;
            if (!integer(0, &v)) {
                return false;
            }
            *out = Value::Text(std::to_string(v));
            return true;
        }
        // Picks the index-th part, counted from 1, of a separated list. For Field('a,b,c',2) the
        // loop steps over the first comma to byte 2, and the part runs up to the next comma,
        // giving "b". An index below 1 or past the last part gives empty text and no error.
        case Fn::Field: {
            const std::string s = a[0].ToText();
            long long index = 0;
            if (!integer(1, &index)) {
                return false;
            }
            const std::string sep = a.size() > 2 ? a[2].ToText() : std::string(",");
            // An empty separator would match without moving forward, so the loop would count up to
            // index on the spot.
            if (sep.empty()) {
                *error = "函数 " + fname + " 的分隔符为空";
                return false;
            }
            std::string field;
            if (index >= 1) {
                size_t from = 0;
                long long k = 1;
                while (k < index) {
                    const size_t at = s.find(sep, from);
                    if (at == std::string::npos) {
                        from = std::string::npos;
                        break;
                    }
                    from = at + sep.size();
                    ++k;
                }
                if (from != std::string::npos) {
                    // The last part has no separator behind it and runs to the end. After a
                    // trailing separator, from equals the size, and the part is empty.
                    const size_t at = s.find(sep, from);
                    field = s.substr(from, at == std::string::npos ? std::string::npos : at - from);
                }
            }
            *out = Value::Text(std::move(field));
            return true;
        }
    }
    *error = "内部错误：未知的函数";
    return false;
}

}  // namespace report
