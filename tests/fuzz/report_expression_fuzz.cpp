// The expression language on any text: as an expression, as memo text with
// [expr] parts, and as the value of a variable that other variables use.
// Parsing and evaluation must fail cleanly, never recurse without bound,
// and every text result must stay within the cap.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "report/expression.h"
#include "report/limits.h"
#include "report/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string sn = in.ConsumeRandomLengthString(256);
    const std::string var = in.ConsumeRandomLengthString(256);
    const std::string text = in.ConsumeRemainingBytesAsString();

    std::vector<report::Variable> vars = {
        {"SN", report::QuoteForExpression(sn), {}},
        {"Model", "''", {}},
        {"V", var, {}},
        {"W", "V + V + SN", {}},
    };
    report::Evaluator ev(vars);
    std::string error;
    report::Expression e;
    if (report::Expression::Parse(text, &e, &error)) {
        report::Value v;
        if (ev.Evaluate(e, &v, &error) && v.ToText().size() > report::limits::kMaxTextBytes) {
            std::abort();
        }
    }
    report::TextTemplate t;
    if (report::TextTemplate::Parse(text, "[", "]", &t, &error)) {
        std::string out;
        if (ev.Expand(t, &out, &error) && out.size() > report::limits::kMaxTextBytes) {
            std::abort();
        }
    }
    // Whatever the data text, SN evaluates back to it exactly.
    report::Expression snExpr;
    report::Value v;
    if (!report::Expression::Parse("SN", &snExpr, &error) || !ev.Evaluate(snExpr, &v, &error) ||
        v.text != sn) {
        std::abort();
    }
    return 0;
}
