// common/cjsonptr.h - the owning pointer of a cJSON tree, its parse and the
// unformatted print.
//
// Header-only: a target that includes it links cJSON itself (qvcommon does
// not). Include it from sources only, not from a public header.
#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <string>
#include <string_view>

namespace qvcommon {

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// The tree of `text` (which need not end in a NUL); nullptr when it is no
// JSON.
inline Json ParseJson(std::string_view text) {
    return Json(cJSON_ParseWithLength(text.data(), text.size()));
}

// The JSON library's unformatted print; "" for nullptr or when it cannot be
// printed.
inline std::string PrintUnformatted(const cJSON* item) {
    if (item == nullptr) {
        return {};
    }
    char* printed = cJSON_PrintUnformatted(item);
    std::string text = printed != nullptr ? printed : "";
    cJSON_free(printed);
    return text;
}

}  // namespace qvcommon
