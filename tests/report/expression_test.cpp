// The template expression subset: what it evaluates, what it refuses, and
// that a data text is never evaluated a second time.
#include "report/expression.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "pl/utf8.h"
#include "report/limits.h"
#include "report/model.h"

namespace {

using report::Evaluator;
using report::Expression;
using report::TextTemplate;
using report::Value;
using report::Variable;

std::vector<Variable> Vars(std::initializer_list<std::pair<std::string, std::string>> list) {
    std::vector<Variable> v;
    for (const auto& [name, value] : list) {
        v.push_back(Variable{name, value, {}});
    }
    return v;
}

std::string Eval(const std::vector<Variable>& vars, const std::string& expr,
                 std::string* error = nullptr) {
    Expression e;
    std::string why;
    if (!Expression::Parse(expr, &e, &why)) {
        if (error != nullptr) {
            *error = "parse: " + why;
        }
        return "<parse error>";
    }
    Evaluator ev(vars);
    Value v;
    if (!ev.Evaluate(e, &v, &why)) {
        if (error != nullptr) {
            *error = "eval: " + why;
        }
        return "<eval error>";
    }
    return v.ToText();
}

TEST(Expression, EvaluatesTheSubset) {
    const auto vars = Vars({{"SN", "'Exaaaaaaa_1234567890,1234567890,201910120001'"},
                            {"Model", "''"},
                            {"Prefix", "'ID:' + Copy(SN, 1, 2)"},
                            {"Chinese", pl::U8(u8"'摄像机A1'")}});
    struct Case {
        const char* expr;
        std::string want;
    } cases[] = {
        {"SN", "Exaaaaaaa_1234567890,1234567890,201910120001"},
        {"sn", "Exaaaaaaa_1234567890,1234567890,201910120001"},  // names ignore case
        {"<SN>", "Exaaaaaaa_1234567890,1234567890,201910120001"},
        {"Field(SN, 1)", "Exaaaaaaa_1234567890"},
        {"Field(SN, 3)", "201910120001"},
        {"Field(SN, 4)", ""},  // missing field
        {"Field(SN, 0)", ""},
        {"Field('a;b;c', 2, ';')", "b"},
        {"Field('a, b', 2, ', ')", "b"},
        {"Field('x,,y', 2)", ""},
        {"Copy(SN, 11, 4)", "1234"},
        {"Copy(SN, 0, 2)", "Ex"},  // start below 1 counts from 1
        {"Copy(SN, 100, 2)", ""},  // past the end
        {"Copy('abc', 2, 99)", "bc"},
        {"Copy('abc', 2, -1)", ""},
        {"Pos('_', SN)", "10"},
        {"Pos('?', SN)", "0"},
        {"Pos('', SN)", "0"},
        {"Length(Model)", "0"},
        {"Length(Chinese)", "5"},  // characters, not bytes
        {"Copy(Chinese, 2, 2)", pl::U8(u8"像机")},
        {"Pos('A', Chinese)", "4"},
        {"Trim('  a b  ')", "a b"},
        {"UpperCase('ab1c')", "AB1C"},
        {"LowerCase('AB1C')", "ab1c"},
        {"IntToStr(42)", "42"},
        {"IntToStr('17')", "17"},
        {"1 + 2", "3"},
        {"'1' + 2", "12"},  // any text joins
        {"2.5 + 1", "3.5"},
        // Whole numbers print all their digits while a double holds them exactly.
        {"1000000000000000", "1000000000000000"},
        {"1234567890123456 + 1", "1234567890123457"},
        {"-9007199254740991", "-9007199254740991"},
        {"'it''s'", "it's"},
        {"Prefix + '-' + Model", "ID:Ex-"},
        {"((('a')))", "a"},
        {"'SN:' + Field(SN, 3)", "SN:201910120001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        std::string error;
        EXPECT_EQ(Eval(vars, c.expr, &error), c.want) << error;
    }
}

TEST(Expression, RefusesAnythingOutsideTheSubset) {
    // A template is outside input: no function beyond the list may run,
    // and broken syntax fails at parse time, not while printing.
    const char* bad[] = {
        "",
        "   ",
        "'open",
        "Copy(SN, 1",
        "Copy(SN)",  // wrong argument count
        "Field(SN)",
        "Now",     // a name is fine at parse time ...
        "Date()",  // ... but no call outside the list
        "FileExists('/etc/passwd')",
        "ShellExecute('rm')",
        "SN - 1",
        "SN * 2",
        "SN; Foo",
        "1 +",
        "<SN",
        "<>",
        "a b",
    };
    for (const char* expr : bad) {
        SCOPED_TRACE(expr);
        Expression e;
        std::string why;
        const bool parsed = Expression::Parse(expr, &e, &why);
        if (std::string(expr) == "Now") {
            EXPECT_TRUE(parsed);
            continue;
        }
        EXPECT_FALSE(parsed);
        EXPECT_FALSE(why.empty());
    }
}

TEST(Expression, EvaluationErrorsNameTheCause) {
    const auto vars = Vars({{"Self", "Self + 'x'"},
                            {"A", "B"},
                            {"B", "A"},
                            {"Broken", "Copy("},
                            {"Text", "'abc'"},
                            {"Iccid", "89860012345678901234"},
                            {"Last", "9007199254740991"}});
    struct Case {
        const char* expr;
        const char* inError;  // part of the (CP936) message
    } cases[] = {
        {"Unknown", "Unknown"},
        {"Self", "Self"},
        {"A", "A"},
        {"Broken", "Broken"},
        {"Copy(Text, 'x', 1)", "Copy"},
        {"IntToStr(Text)", "IntToStr"},
        {"Field(Text, 1, '')", "Field"},
        // Numbers a double cannot hold digit for digit: they would print
        // rounded ("8.98600123456789e+19"), a code with other digits.
        {"Iccid", "89860012345678901234"},
        {"Last + 1", "9007199254740992"},
        {"-9007199254740991 + -1", "-9007199254740992"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        std::string error;
        EXPECT_EQ(Eval(vars, c.expr, &error).rfind("<", 0), 0u);
        EXPECT_NE(error.find(c.inError), std::string::npos) << error;
    }
}

TEST(Expression, DataIsEvaluatedOncePerPass) {
    // A data text that looks like an expression stays the text it is.
    const std::string sneaky[] = {"[Model]", "'+Copy(SN,1,2)+'", "<b>&amp;", "it's", "''", "]["};
    for (const std::string& data : sneaky) {
        SCOPED_TRACE(data);
        auto vars = Vars({{"SN", report::QuoteForExpression(data)}, {"Model", "'M'"}});
        EXPECT_EQ(Eval(vars, "SN"), data);
        TextTemplate t;
        std::string why;
        ASSERT_TRUE(TextTemplate::Parse("<[SN]>", "[", "]", &t, &why)) << why;
        Evaluator ev(vars);
        std::string out;
        ASSERT_TRUE(ev.Expand(t, &out, &why)) << why;
        EXPECT_EQ(out, "<" + data + ">");
    }
}

TEST(Expression, VariableChainsAreBoundedAndEvaluatedOnce) {
    // V0 = V1 + V1, V1 = V2 + V2 ...: exponential without the cache, and
    // deeper than the bound.
    std::vector<Variable> vars;
    const int n = report::limits::kMaxVariableDepth + 5;
    for (int i = 0; i < n; ++i) {
        vars.push_back(Variable{"V" + std::to_string(i),
                                "V" + std::to_string(i + 1) + " + V" + std::to_string(i + 1),
                                {}});
    }
    vars.push_back(Variable{"V" + std::to_string(n), "'x'", {}});
    std::string error;
    EXPECT_EQ(Eval(vars, "V0", &error), "<eval error>");
    EXPECT_FALSE(error.empty());

    // Within the bound a doubling chain is capped by the text size.
    std::vector<Variable> doubling;
    for (int i = 0; i < 30; ++i) {
        doubling.push_back(Variable{"D" + std::to_string(i),
                                    "D" + std::to_string(i + 1) + " + D" + std::to_string(i + 1),
                                    {}});
    }
    doubling.push_back(Variable{"D30", "'xx'", {}});
    EXPECT_EQ(Eval(doubling, "D0", &error), "<eval error>");
    EXPECT_EQ(Eval(doubling, "D25", &error).size(), 64u);  // 2 bytes doubled five times
}

TEST(Expression, NestingDeeperThanTheBoundIsASyntaxError) {
    const int depth = report::limits::kMaxExpressionNesting + 10;
    std::string deep = std::string(depth, '(') + "'a'" + std::string(depth, ')');
    Expression e;
    std::string why;
    EXPECT_FALSE(Expression::Parse(deep, &e, &why));
    std::string calls;
    for (int i = 0; i < depth; ++i) {
        calls += "Trim(";
    }
    calls += "'a'" + std::string(depth, ')');
    EXPECT_FALSE(Expression::Parse(calls, &e, &why));
    // A long flat sum is no nesting at all.
    std::string flat = "'a'";
    for (int i = 0; i < 10000; ++i) {
        flat += "+'a'";
    }
    ASSERT_TRUE(Expression::Parse(flat, &e, &why)) << why;
    Evaluator ev({});
    Value v;
    ASSERT_TRUE(ev.Evaluate(e, &v, &why));
    EXPECT_EQ(v.text.size(), 10001u);
}

TEST(TextTemplate, SplitsLiteralAndExpressionParts) {
    struct Case {
        const char* text;
        const char* open;
        const char* close;
        std::string want;  // after expansion with SN='S', or "!" for a syntax error
    } cases[] = {
        {"plain", "[", "]", "plain"},
        {"SN:[SN]!", "[", "]", "SN:S!"},
        {"[SN][SN]", "[", "]", "SS"},
        {"[Copy('a]b', 2, 2)]", "[", "]", "]b"},     // a quoted ']' does not close
        {"[ Field('x,[y]', 2) ]", "[", "]", "[y]"},  // nested brackets in a string
        {"[SN", "[", "]", "!"},
        {"a [] b", "[", "]", "!"},
        {"<%SN%> [SN]", "<%", "%>", "S [SN]"},
        {"no [SN] here", "", "", "no [SN] here"},  // expressions off
        {"line1\r\nline2 [SN]", "[", "]", "line1\r\nline2 S"},
    };
    const auto vars = Vars({{"SN", "'S'"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextTemplate t;
        std::string why;
        if (!TextTemplate::Parse(c.text, c.open, c.close, &t, &why)) {
            EXPECT_EQ(c.want, "!") << why;
            continue;
        }
        Evaluator ev(vars);
        std::string out;
        ASSERT_TRUE(ev.Expand(t, &out, &why)) << why;
        EXPECT_EQ(out, c.want);
    }
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(Expression, ALongSumOfLongTextsStopsBeforeHoldingThemAll) {
    // A 60 KB variable added to itself 16 000 times: the result is refused
    // as too long, and that must be found out before all the parts are held
    // at once (about 1 GB). The child runs with a little room only; a
    // sanitizer's own reservations make such a limit useless there.
    const std::vector<Variable> vars = Vars({{"A", "'" + std::string(60000, 'x') + "'"}});
    std::string sum = "A";
    for (int i = 0; i < 16000; ++i) {
        sum += "+A";
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) {
                pages = 0;
            }
            std::fclose(f);
        }
        const rlim_t room = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (256u << 20);
        const rlimit limit{room, room};
        if (pages <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            ::_exit(3);
        }
        try {
            std::string error;
            const std::string out = Eval(vars, sum, &error);
            ::_exit(out == "<eval error>" && error.find("文本过长") != std::string::npos ? 0 : 1);
        } catch (...) {
            ::_exit(2);  // out of memory
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif
