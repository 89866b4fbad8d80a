// Identities without their secret parts (see production/secretmask.h).
#include "production/secretmask.h"

#include <cjson/cJSON.h>
#include <strings.h>

std::string MaskKey(std::string_view key) {
    std::string masked(key);
    const size_t keep = masked.size() > 4 ? 4 : 0;
    for (size_t i = 0; i + keep < masked.size(); ++i) {
        masked[i] = '*';
    }
    return masked;
}

namespace {

// Where a UID's second ":" stands (npos for fewer than two).
size_t SecondColon(std::string_view uid) {
    const size_t first = uid.find(':');
    return first == std::string_view::npos ? first : uid.find(':', first + 1);
}

}  // namespace

std::string MaskUid(std::string_view uid) {
    const size_t second = SecondColon(uid);
    if (second == std::string_view::npos) {
        return MaskKey(uid);
    }
    return std::string(uid.substr(0, second + 1)) + "***";
}

std::string_view UidPassword(std::string_view uid) {
    const size_t second = SecondColon(uid);
    return second == std::string_view::npos ? std::string_view() : uid.substr(second + 1);
}

namespace {

// Masks, in a text read as plain text (a reply cut short, for one), the text
// after every quoted `member` name (any case) and its ":" up to the value's
// closing quote or the end of the text.
std::string MaskMemberText(std::string_view text, const char* member) {
    const std::string name = std::string("\"") + member + "\"";
    std::string out(text);
    size_t from = 0;
    while (from < out.size()) {
        size_t at = std::string::npos;
        for (size_t i = from; i + name.size() <= out.size(); ++i) {
            if (strncasecmp(out.c_str() + i, name.c_str(), name.size()) == 0) {
                at = i;
                break;
            }
        }
        if (at == std::string::npos) {
            break;
        }
        size_t i = at + name.size();
        bool colon = false;
        while (i < out.size() && (out[i] == ' ' || out[i] == '\t' || out[i] == '\r' ||
                                  out[i] == '\n' || (out[i] == ':' && !colon))) {
            colon = colon || out[i] == ':';
            ++i;
        }
        // A name, not a text value that reads like one.
        if (!colon || i >= out.size() || out[i] != '"') {
            from = i;
            continue;
        }
        const size_t value = i + 1;
        size_t end = value;
        while (end < out.size() && out[end] != '"') {
            end += out[end] == '\\' && end + 1 < out.size() ? 2 : 1;
        }
        end = end < out.size() ? end : out.size();
        const std::string masked = MaskKey(std::string_view(out).substr(value, end - value));
        out.replace(value, end - value, masked);
        from = value + masked.size();
    }
    return out;
}

}  // namespace

std::string MaskJsonMember(std::string_view json, const char* member) {
    cJSON* root = cJSON_ParseWithLength(json.data(), json.size());
    if (root == nullptr) {
        return MaskMemberText(json, member);
    }
    // Every member of that name, in any case: a repeated one is masked too.
    bool masked = false;
    for (cJSON* item = root->child; item != nullptr; item = item->next) {
        if (item->string != nullptr && strcasecmp(item->string, member) == 0 &&
            cJSON_IsString(item) && item->valuestring != nullptr) {
            cJSON_SetValuestring(item, MaskKey(item->valuestring).c_str());
            masked = true;
        }
    }
    if (!masked) {
        // Nothing at the top: a member after the parsed value (the parser
        // stops there) is still masked in the text.
        cJSON_Delete(root);
        return MaskMemberText(json, member);
    }
    char* printed = cJSON_PrintUnformatted(root);
    // The printed text is read once more for members below the top.
    std::string text =
        MaskMemberText(printed != nullptr ? std::string_view(printed) : json, member);
    cJSON_free(printed);
    cJSON_Delete(root);
    return text;
}

std::string MaskEveryCopy(std::string text, std::string_view secret) {
    constexpr std::string_view kMask = "******";
    if (secret.empty()) {
        return text;
    }
    for (size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kMask.size())) {
        text.replace(at, secret.size(), kMask);
    }
    return text;
}
