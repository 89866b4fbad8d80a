// JSON rules of the customisation steps (oemjson.h).
#include "custom/oemjson.h"

#include <climits>
#include <cstring>

namespace custom {

// Wraps cJSON so that the customisation steps can read, edit and print documents without handling
// its memory themselves. The parsed root is owned by a JsonPtr, while the member pointers handed
// out belong to that tree and die with it. The typed setters funnel into SetMember, which replaces
// or appends. Printing returns std::string, empty on failure.
JsonPtr ParseObject(std::string_view text) {
    JsonPtr root(cJSON_ParseWithLength(text.data(), text.size()));
    if (root == nullptr || !cJSON_IsObject(root.get())) {
        return nullptr;
    }
    return root;
}

cJSON* ObjectMember(cJSON* parent, const char* name) {
    // A null parent is tolerated: the lookup finds nothing and SetMember then frees the new object
    // and fails. A member of another type is replaced by an empty object.
    cJSON* member = cJSON_GetObjectItem(parent, name);
    if (cJSON_IsObject(member)) {
        return member;
    }
    cJSON* made = cJSON_CreateObject();
    if (made == nullptr || !SetMember(parent, name, made)) {
        return nullptr;
    }
    return made;
}

bool SetMember(cJSON* object, const char* name, cJSON* item) {
    // Deleting null is harmless, so callers may pass an unchecked cJSON_Create result or a null
    // object.
    if (object == nullptr || item == nullptr) {
        cJSON_Delete(item);
        return false;
    }
    // cJSON matches names here without regard to case. Replacing frees the old item, so pointers
    // into it become invalid.
    if (cJSON_GetObjectItem(object, name) != nullptr) {
        return cJSON_ReplaceItemInObject(object, name, item) != 0;
    }
    if (!cJSON_AddItemToObject(object, name, item)) {
        cJSON_Delete(item);
        return false;
    }
    return true;
}

bool SetNumber(cJSON* object, const char* name, double value) {
    return SetMember(object, name, cJSON_CreateNumber(value));
}

bool SetBool(cJSON* object, const char* name, bool value) {
    return SetMember(object, name, cJSON_CreateBool(value ? 1 : 0));
}

bool SetText(cJSON* object, const char* name, std::string_view value) {
    // The copy supplies the terminating NUL that a string_view may lack.
    return SetMember(object, name, cJSON_CreateString(std::string(value).c_str()));
}

std::string MemberText(const cJSON* object, const char* name) {
    const cJSON* member = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(member) && member->valuestring != nullptr ? member->valuestring : "";
}

int StatusCode(const cJSON* status) {
    if (!cJSON_IsNumber(status)) {
        return -1;
    }
    if (status->valuedouble == 0.0) {
        return 0;
    }
    // A nonzero fraction must not pass as success: 0.5 has valueint 0 and becomes -1.
    return status->valueint != 0 ? status->valueint : -1;
}

int AnswerStatus(std::string_view answer) {
    const JsonPtr root = ParseObject(answer);
    const cJSON* status = cJSON_GetObjectItem(root.get(), "statusCode");
    // A reply without a numeric statusCode counts as accepted, whereas StatusCode alone would give
    // -1.
    return cJSON_IsNumber(status) ? StatusCode(status) : 0;
}

namespace {
std::string Take(char* text) {
    std::string out = text != nullptr ? text : "";
    cJSON_free(text);
    return out;
}
}  // namespace

std::string PrintFormatted(const cJSON* item) {
    return Take(cJSON_Print(item));
}
std::string PrintUnformatted(const cJSON* item) {
    return Take(cJSON_PrintUnformatted(item));
}

std::string PrintUnformatted(const cJSON* item, std::size_t expectedSize) {
    // cJSON asks for a few bytes of room beyond the text.
    std::string out(expectedSize + 8, '\0');
    // cJSON takes the size as an int. A text that doesn't fit falls through to the allocating
    // print.
    if (out.size() <= static_cast<std::size_t>(INT_MAX) &&
        cJSON_PrintPreallocated(const_cast<cJSON*>(item), out.data(), static_cast<int>(out.size()),
                                0) != 0) {
        out.resize(std::strlen(out.c_str()));
        return out;
    }
    return PrintUnformatted(item);
}

}  // namespace custom
