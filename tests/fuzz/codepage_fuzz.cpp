// Code-page conversions and the MBCS string helpers on any bytes: no crash,
// no read or write out of bounds, and the invariants callers rely on.
// Only hex escapes below: the fuzz build has no GBK execution character set.
#include <fuzzer/FuzzedDataProvider.h>
#include <pl/codepage.h>
#include <pl/str.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"

namespace {

using fuzz::Check;

bool IsAscii(const std::string& s) {
    for (unsigned char c : s) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const char ch = in.ConsumeIntegral<char>();
    const std::string sub = in.ConsumeRandomLengthString(8);
    const std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(0, 64);
    const std::string text = in.ConsumeRemainingBytesAsString();
    using pl::cp::ACP;
    using pl::cp::UTF8;

    // Conversions: any input gives valid output that converts back stably.
    const std::string utf8 = pl::cp::Convert(text, ACP, UTF8);
    Check(pl::cp::Convert(utf8, UTF8, UTF8) == utf8);
    const std::string gbk = pl::cp::Convert(utf8, UTF8, ACP);
    Check(pl::cp::Convert(gbk, ACP, ACP) == gbk);
    Check(pl::cp::Convert(pl::cp::Convert(gbk, ACP, UTF8), UTF8, ACP) == gbk);
    const std::string fromUtf8 = pl::cp::Convert(text, UTF8, ACP);
    Check(pl::cp::Convert(fromUtf8, ACP, ACP) == fromUtf8);
    if (IsAscii(text)) {
        Check(utf8 == text && fromUtf8 == text);
    }
    Check(pl::cp::FromUtf16(pl::cp::ToUtf16(utf8, UTF8), UTF8) == utf8);
    Check(text.empty() == utf8.empty());

    // MBCS helpers: positions land on character boundaries inside the text.
    const std::size_t n = pl::cp::CutAtCharBoundary(text, cut);
    Check(n <= cut && n <= text.size());
    int at = pl::str::Find(text, ch);
    Check(at < 0 || (static_cast<std::size_t>(at) < text.size() && text[at] == ch));
    at = pl::str::Find(text, sub);
    Check(at < 0 || text.compare(static_cast<std::size_t>(at), sub.size(), sub) == 0);
    at = pl::str::ReverseFind(text, ch);
    Check(at < 0 || text[static_cast<std::size_t>(at)] == ch);
    Check(pl::str::CompareNoCase(text, pl::str::MakeUpper(text)) == 0);
    Check(pl::str::EqualsNoCase(pl::str::MakeLower(text), pl::str::MakeUpper(text)));
    Check(pl::str::MakeUpper(text).size() == text.size());
    Check(pl::str::Trim(text).size() <= text.size());
    Check(pl::str::Trim(text, sub).size() <= text.size());
    (void)pl::str::Split(text, ch);
    (void)pl::str::AtoI(text);
    std::string copy = text;
    int replaced = pl::str::Replace(copy, sub, "\\");
    Check(replaced == 0 || !sub.empty());
    int pos = 0;
    std::size_t total = 0;
    for (std::string tok = pl::str::Tokenize(text, sub, pos); pos >= 0;
         tok = pl::str::Tokenize(text, sub, pos)) {
        total += tok.size();
        Check(total <= text.size());
    }
    return 0;
}
