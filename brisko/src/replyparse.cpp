// Brisko's reading of search answers (brisko/replyparse.h).
#include "brisko/replyparse.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <memory>

namespace brisko {
namespace {

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The text of a string item, or nullptr when it is missing or no string.
const char* StringItem(const cJSON* object, const char* key) {
    // cJSON_GetObjectItem ignores the case of the key and accepts a null object. The returned text
    // belongs to the parsed tree and is valid only until that tree is deleted.
    const cJSON* item = cJSON_GetObjectItem(object, key);
    return cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : nullptr;
}

// Looks at the first element alone. A missing key, an empty array or a first element that is no
// object all give nullptr.
const cJSON* FirstElement(const cJSON* object, const char* key) {
    const cJSON* array = cJSON_GetObjectItem(object, key);
    if (!cJSON_IsArray(array)) {
        return nullptr;
    }
    const cJSON* element = cJSON_GetArrayItem(array, 0);
    return cJSON_IsObject(element) ? element : nullptr;
}

// Each step needs every step before it: the first missing item ends the parse.
void ReadItems(const cJSON* root, DiscoveredRouter& r) {
    // Fields are filled as they are found, so a parse that ends early leaves the earlier ones set
    // and the later ones as the caller passed them in. The order of the steps therefore decides
    // what an incomplete answer still yields.
    const char* text = StringItem(root, "Tavi-ID");
    if (text == nullptr) {
        return;
    }
    CutTextBytes(r.szCloudId, text);
    if ((text = StringItem(root, "Device-ID")) == nullptr) {
        return;
    }
    CutTextBytes(r.szDeviceId, text);
    if ((text = StringItem(root, "Device-Model")) == nullptr) {
        return;
    }
    CutTextBytes(r.szModel, text);
    const cJSON* wired = FirstElement(root, "Wired");
    if (wired == nullptr) {
        return;
    }
    if ((text = StringItem(wired, "IP")) == nullptr) {
        return;
    }
    CutTextBytes(r.szIp, text);
    if ((text = StringItem(wired, "Netmask")) == nullptr) {
        return;
    }
    CutTextBytes(r.szNetmask, text);
    const cJSON* caps = cJSON_GetObjectItem(root, "Capabilities");
    if (!cJSON_IsObject(caps)) {
        return;
    }
    const cJSON* port = cJSON_GetObjectItem(caps, "Http-Port");
    if (!cJSON_IsNumber(port)) {
        return;
    }
    // Room enough for any int: at most 11 characters and the closing NUL.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", port->valueint);
    CutTextBytes(r.szHttpPort, digits);
    // The access point data is read last, so an answer without it still delivers the address,
    // model and port.
    const cJSON* wireless = FirstElement(root, "Wireless");
    if (wireless == nullptr) {
        return;
    }
    const cJSON* ap = cJSON_GetObjectItem(wireless, "ApMode");
    if (!cJSON_IsObject(ap)) {
        return;
    }
    if ((text = StringItem(ap, "Essid")) == nullptr) {
        return;
    }
    CutTextBytes(r.szEssid, text);
    if ((text = StringItem(ap, "Psk")) == nullptr) {
        return;
    }
    CutTextBytes(r.szPsk, text);
}

// Takes the text after the first occurrence of the key up to the line break, or to the end when
// there is none. From IP=A, line break, MASK=B the key MASK= gives B. A missing key leaves the
// field as it was.
void TextValue(std::string_view text, std::string_view key, char* field, std::size_t width) {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) {
        return;
    }
    std::string_view value = text.substr(at + key.size());
    const std::size_t end = value.find("\r\n");
    if (end != std::string_view::npos) {
        value = value.substr(0, end);
    }
    CutTextBytes(field, width, value);
}

}  // namespace

int ClassifySearchReply(std::string_view datagram, const std::string& clientId,
                        DiscoveredRouter& record) {
    // The datagram is read as the C string it was on the stations.
    const std::size_t nul = datagram.find('\0');
    const std::string_view text =
        nul == std::string_view::npos ? datagram : datagram.substr(0, nul);
    // The check for an empty id is needed because an empty string is found in any text, which
    // would make every answer match. An answer that fails here goes on to the tests below.
    if (Contains(text, "HDS/1.0 200 OK") && !clientId.empty() && Contains(text, clientId) &&
        !Contains(text, "VOZIDEZ")) {
        ParseReplyText(record, text);
        return kReplyAccepted;
    }
    // Accepted by its status text, without comparing the client id. The result says nothing about
    // the body: if the JSON cannot be parsed, the record stays unchanged.
    if (Contains(text, "HDS/1.1 200 OK")) {
        ParseReplyJson(text, record);
        return kReplyAccepted;
    }
    // A router that refuses the search still describes itself in the answer, so the fields are
    // read and a separate code tells the caller about the refusal.
    if (Contains(text, "HDS/1.0 401 Unauthorized") && Contains(text, "WWW-Authenticate")) {
        ParseReplyText(record, text);
        return kReplyUnauthorized;
    }
    return kReplyIgnored;
}

void ParseReplyJson(std::string_view text, DiscoveredRouter& record) {
    // Skips the header lines; the document is taken to start at the first brace.
    const std::size_t brace = text.find('{');
    if (brace == std::string_view::npos) {
        return;
    }
    const std::string_view json = text.substr(brace);
    // Parsed by length because a view need not end in a NUL. The pointer deletes the tree on
    // leaving the function, after ReadItems has copied the texts.
    JsonPtr root(cJSON_ParseWithLength(json.data(), json.size()), cJSON_Delete);
    if (root != nullptr) {
        ReadItems(root.get(), record);
    }
}

void ParseReplyText(DiscoveredRouter& r, std::string_view text) {
    // The widths come from sizeof, which works only while these fields are arrays; for a pointer
    // it would give the pointer's own size.
    TextValue(text, "IP=", r.szIp, sizeof r.szIp);
    TextValue(text, "MASK=", r.szNetmask, sizeof r.szNetmask);
    TextValue(text, "Http-Port=", r.szHttpPort, sizeof r.szHttpPort);
    TextValue(text, "Gateway=", r.szGateway, sizeof r.szGateway);
    TextValue(text, "Device-ID=", r.szDeviceId, sizeof r.szDeviceId);
    TextValue(text, "MAC=", r.szMac, sizeof r.szMac);
    TextValue(text, "Device-Model=", r.szModel, sizeof r.szModel);
}

}  // namespace brisko
