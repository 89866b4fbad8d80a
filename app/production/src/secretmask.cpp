// Identities without their secret parts (see production/secretmask.h).
#include "production/secretmask.h"

#include <cjson/cJSON.h>

std::string MaskKey(std::string_view key) {
    std::string masked(key);
    const size_t keep = masked.size() > 4 ? 4 : 0;
    for (size_t i = 0; i + keep < masked.size(); ++i) {
        masked[i] = '*';
    }
    return masked;
}

std::string MaskUid(std::string_view uid) {
    const size_t first = uid.find(':');
    const size_t second = first == std::string_view::npos ? first : uid.find(':', first + 1);
    if (second == std::string_view::npos) {
        return MaskKey(uid);
    }
    return std::string(uid.substr(0, second + 1)) + "***";
}

std::string MaskJsonMember(std::string_view json, const char* member) {
    cJSON* root = cJSON_ParseWithLength(json.data(), json.size());
    const cJSON* item = root != nullptr ? cJSON_GetObjectItem(root, member) : nullptr;
    if (!cJSON_IsString(item)) {
        cJSON_Delete(root);
        return std::string(json);
    }
    cJSON_ReplaceItemInObject(root, member, cJSON_CreateString(MaskKey(item->valuestring).c_str()));
    char* printed = cJSON_PrintUnformatted(root);
    std::string text = printed != nullptr ? printed : std::string(json);
    cJSON_free(printed);
    cJSON_Delete(root);
    return text;
}
