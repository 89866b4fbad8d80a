// The collect-log reader on any bytes (a log may be edited by hand or cut
// by a crash): each line gives exactly one ID, the text before its first
// blank, never a blank or a line end; and the short-ID rule on any ID.
#include <production/idcollect.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> ids = CollectLogIds(content);

    size_t lines = 0;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        std::string_view line = content.substr(
            start, end == std::string_view::npos ? content.size() - start : end - start);
        Check(lines < ids.size());
        const std::string& id = ids[lines];
        Check(id.find(' ') == std::string::npos && id.find('\n') == std::string::npos);
        Check(line.substr(0, id.size()) == id);
        Check(id.empty() || line.size() > id.size());  // an ID is always followed by its blank
        ++lines;
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    Check(lines == ids.size());

    const std::string shortId = ShortId(content);
    Check(shortId.size() <= 10 && content.size() >= shortId.size());
    Check(content.substr(content.size() - shortId.size()) == shortId);
    return 0;
}
