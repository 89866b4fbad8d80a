// The session's small JSON helpers over cJSON (replies of the camera's
// factory and picture interfaces). Member lookups ignore the key's case, as
// cJSON_GetObjectItem does; a member of another type than asked for reads
// as missing.
#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <string>
#include <string_view>

namespace qvsession {

struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// nullptr when the text is not JSON.
inline Json ParseJson(const std::string& text) {
    return Json(cJSON_ParseWithLength(text.data(), text.size()));
}

inline const cJSON* Member(const cJSON* object, const char* name) {
    return cJSON_IsObject(object) ? cJSON_GetObjectItem(object, name) : nullptr;
}

// The member's text, or nullptr when it is missing or not a string.
inline const char* StringMember(const cJSON* object, const char* name) {
    const cJSON* item = Member(object, name);
    return cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : nullptr;
}

// The JSON library's formatted (tab-indented) or unformatted print.
inline std::string Print(const cJSON* item, bool formatted) {
    char* text = formatted ? cJSON_Print(item) : cJSON_PrintUnformatted(item);
    std::string s = text != nullptr ? text : "";
    cJSON_free(text);
    return s;
}

// Replaces `old` (a member of `parent`) by `fresh`, keeping the member's key
// exactly as the camera spelled it. Takes `fresh` over.
bool ReplaceKeepingKey(cJSON* parent, cJSON* old, cJSON* fresh);

}  // namespace qvsession
