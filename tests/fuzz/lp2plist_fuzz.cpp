// Arbitrary bytes as the record server's LP2P list reply: nothing may crash
// or leak, no entry may carry CR, LF or NUL (entries become lines of the
// station file), and there are never more entries than elements of "list".
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.h"
#include "settings/lp2plist.h"

namespace {

using fuzz::Check;

bool Clean(const std::string& text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<cfg::Lp2pServer> servers = cfg::ParseLp2pList(text);
    size_t elements = 0;
    if (cJSON* doc = cJSON_ParseWithLength(text.data(), text.size())) {
        const cJSON* list = cJSON_GetObjectItemCaseSensitive(doc, "list");
        if (cJSON_IsArray(list)) {
            elements = static_cast<size_t>(cJSON_GetArraySize(list));
        }
        cJSON_Delete(doc);
    }
    Check(servers.size() <= elements);
    for (const cfg::Lp2pServer& s : servers) {
        Check(Clean(s.description));
        Check(Clean(s.address));
    }
    return 0;
}
