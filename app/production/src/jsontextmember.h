// jsontextmember.h - the text of a string member in a camera's JSON reply.
#pragma once

#include <cjson/cJSON.h>

// The member's string; nullptr when it is missing or not a string. Any case
// of the name matches, as cJSON_GetObjectItem compares.
inline const char* JsonTextMember(const cJSON* root, const char* name) {
    const cJSON* item = cJSON_GetObjectItem(root, name);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}
