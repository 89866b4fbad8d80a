// jsonmembertext.h - the text of a string member in a platform reply.
#pragma once

#include <cjson/cJSON.h>

#include <string>

namespace qvplatform {

// The member's string; "" when the object or the member is missing or the
// member is not a string. Any case of the name matches, as
// cJSON_GetObjectItem compares.
inline std::string JsonMemberText(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : "";
}

}  // namespace qvplatform
