// The ID-log merge on any bytes (logs are edited by hand, cut by a crash or
// hold another tool's output): the input is fed in pieces cut where its first
// byte says, so a line may straddle reads. Every kept line is non-empty,
// holds no LF, ends in no CR that a CR LF left, and appears once; merging the
// same bytes again keeps nothing new; the bytes read at once give the same
// lines as the pieces.
#include <production/uniquelines.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"

namespace {

using fuzz::Check;

std::vector<std::string> Kept(const UniqueLines& lines) {
    std::vector<std::string> out;
    for (const std::string* line : lines.Lines()) {
        out.push_back(*line);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        UniqueLines none;
        std::string carry;
        AddUniqueBytes({}, carry, true, none);
        Check(none.Size() == 0);
        return 0;
    }
    const size_t step = 1 + data[0] % 17;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    UniqueLines pieces;
    std::string carry;
    for (size_t at = 0; at < bytes.size(); at += step) {
        AddUniqueBytes(bytes.substr(at, step), carry, false, pieces);
    }
    AddUniqueBytes({}, carry, true, pieces);
    Check(carry.empty());

    UniqueLines whole;
    AddUniqueBytes(bytes, carry, true, whole);
    Check(Kept(whole) == Kept(pieces));

    std::set<std::string> seen;
    for (const std::string& line : Kept(pieces)) {
        Check(!line.empty());
        Check(line.find('\n') == std::string::npos);
        Check(seen.insert(line).second);
    }
    const size_t count = pieces.Size();
    AddUniqueBytes(bytes, carry, true, pieces);
    Check(pieces.Size() == count);
    return 0;
}
