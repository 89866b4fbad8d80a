// The session's JSON helpers (sessionjson.h).
#include "sessionjson.h"

#include <cstring>

namespace qvsession {

bool ReplaceKeepingKey(cJSON* parent, cJSON* old, cJSON* fresh) {
    if (parent == nullptr || old == nullptr || fresh == nullptr || old->string == nullptr) {
        cJSON_Delete(fresh);
        return false;
    }
    // The key is copied because the replacement frees `old` together with its key, and it comes
    // from cJSON_malloc because cJSON later frees it itself.
    const size_t length = std::strlen(old->string) + 1;
    char* key = static_cast<char*>(cJSON_malloc(length));
    if (key == nullptr) {
        cJSON_Delete(fresh);
        return false;
    }
    std::memcpy(key, old->string, length);
    // A constant key does not belong to the node and must not be freed. The flag is cleared below
    // so that cJSON_Delete releases the new copy.
    if ((fresh->type & cJSON_StringIsConst) == 0 && fresh->string != nullptr) {
        cJSON_free(fresh->string);
    }
    fresh->string = key;
    fresh->type &= ~cJSON_StringIsConst;
    return cJSON_ReplaceItemViaPointer(parent, old, fresh) != 0;
}

}  // namespace qvsession
