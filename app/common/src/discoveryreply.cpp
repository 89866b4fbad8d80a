// Parsing of discovery answers (see common/discoveryreply.h).
#include "common/discoveryreply.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/cjsonptr.h"

namespace {

// The string value of an item; an item of another type counts as present
// with an empty text (the camera sent the key, only not as a string).
std::string_view TextOf(const cJSON* item) {
    // cJSON_IsString is also false for a null item, so that gives an empty text too. The view
    // points into the cJSON tree and must be used before the tree is freed.
    if (cJSON_IsString(item) && item->valuestring != nullptr) {
        return item->valuestring;
    }
    return {};
}

// The value as cJSON prints it unformatted, cut to the capability width.
void CopyPrinted(char (&field)[16], const cJSON* item) {
    // Printing keeps the JSON form, so a boolean becomes the word true or false and a string keeps
    // its quotes. cJSON allocates the buffer, which is why it goes back through cJSON_free after
    // the copy.
    char* printed = cJSON_PrintUnformatted(item);
    if (printed == nullptr) {
        CopySearchField(field, "", kSearchCapLimit);
        return;
    }
    CopySearchField(field, printed, kSearchCapLimit);
    cJSON_free(printed);
}

// Pairs a JSON key with the member it fills, so that one loop can serve many fields; the member
// type admits only fields of exactly 16 bytes.
struct CapabilityField {
    const char* key;
    char (SDevSearchInfo::*field)[16];
};

// The first nine end the parse when missing; the last five read "false".
const CapabilityField kRequiredCaps[] = {
    {"spQRPair", &SDevSearchInfo::spQRPair},
    {"spWifiPair", &SDevSearchInfo::spWifiPair},
    {"spFisheye", &SDevSearchInfo::spFisheye},
    {"spLte", &SDevSearchInfo::spLte},
    {"spSoundPair", &SDevSearchInfo::spSoundPair},
    {"spLinkvisual", &SDevSearchInfo::spLinkvisual},
    {"spOneNet", &SDevSearchInfo::spOneNet},
    {"spMatchCode", &SDevSearchInfo::spMatchCode},
    {"spLimitMatch", &SDevSearchInfo::spLimitMatch},
};
const CapabilityField kDefaultedCaps[] = {
    {"spMultiNet", &SDevSearchInfo::spMultiNet},   {"spWiFi5", &SDevSearchInfo::spWiFi5},
    {"spCloudSim", &SDevSearchInfo::spCloudSim},   {"spAPNQRPair", &SDevSearchInfo::spAPNQRPair},
    {"spBlueTooth", &SDevSearchInfo::spBlueTooth},
};

// Reads the keys in a fixed order and returns at the first required one that is missing. What was
// copied before stays, and the later fields keep the zeros from ParseReplyJson: an answer without
// Device-Type still yields the device ID and model, but no IP address, because that is stored only
// after Software-Version.
void FillJson(const cJSON* root, const char* senderIp, SDevSearchInfo& info) {
    const cJSON* item = cJSON_GetObjectItem(root, "Tavi-ID");
    if (item != nullptr) {
        CopySearchField(info.szCloudId, TextOf(item), kSearchTextLimit);
    } else {
        std::fputs("parseSearchAckN1 Tavi-ID==null \n", stdout);
    }

    item = cJSON_GetObjectItem(root, "Device-ID");
    if (item == nullptr) {
        return;
    }
    CopySearchField(info.szDeviceId, TextOf(item), kSearchIdLimit);
    // Must follow the copy of the device ID, which it takes as input; at this point the cloud ID
    // field may already hold the Tavi-ID text.
    CloudIdFromDeviceId(info.szDeviceId, info.szCloudId);

    if ((item = cJSON_GetObjectItem(root, "Device-Model")) == nullptr) {
        return;
    }
    CopySearchField(info.szDeviceModel, TextOf(item), kSearchTextLimit);
    if ((item = cJSON_GetObjectItem(root, "Device-Type")) == nullptr) {
        return;
    }
    CopySearchField(info.szDeviceType, TextOf(item), kSearchTextLimit);
    if ((item = cJSON_GetObjectItem(root, "Software-Version")) == nullptr) {
        return;
    }
    CopySearchField(info.szSoftwareVersion, TextOf(item), kSearchIdLimit);

    // The sender's address is the default and is stored before the wired entry is looked at, so an
    // answer without that entry still has an address.
    CopySearchField(info.szIpAddr, senderIp != nullptr ? senderIp : "", kSearchTextLimit);

    const cJSON* wired = cJSON_GetObjectItem(root, "Wired");
    const cJSON* wired0 = wired != nullptr ? cJSON_GetArrayItem(wired, 0) : nullptr;
    const cJSON* wiredIp = wired0 != nullptr ? cJSON_GetObjectItem(wired0, "IP") : nullptr;
    // Without an address in the first wired entry the parse ends here, and MAC, port and
    // capabilities stay empty.
    if (wiredIp == nullptr) {
        return;
    }
    // Only a camera still on a factory default address reports where it can
    // really be reached; any other sender's address is the one that works.
    if (senderIp != nullptr && (std::strcmp(senderIp, "192.168.168.168") == 0 ||
                                std::strcmp(senderIp, "172.14.10.1") == 0)) {
        CopySearchField(info.szIpAddr, TextOf(wiredIp), kSearchTextLimit);
    }

    const cJSON* connected = cJSON_GetObjectItem(wired0, "Connected");
    // cJSON sets valueint to 1 for the number 1 and for a parsed true, so both forms count as
    // connected. Otherwise the MAC comes from the first wireless entry, and it stays empty if
    // there is none.
    if (connected != nullptr && connected->valueint == 1) {
        if (const cJSON* mac = cJSON_GetObjectItem(wired0, "MAC")) {
            CopySearchField(info.szMac, TextOf(mac), kSearchTextLimit);
        }
    } else if (const cJSON* wireless = cJSON_GetObjectItem(root, "Wireless")) {
        if (const cJSON* wireless0 = cJSON_GetArrayItem(wireless, 0)) {
            if (const cJSON* mac = cJSON_GetObjectItem(wireless0, "MAC")) {
                CopySearchField(info.szMac, TextOf(mac), kSearchTextLimit);
            }
        }
    }

    const cJSON* caps = cJSON_GetObjectItem(root, "Capabilities");
    if (caps == nullptr) {
        return;
    }
    const cJSON* port = cJSON_GetObjectItem(caps, "Http-Port");
    if (port == nullptr) {
        return;
    }
    // Sixteen bytes hold any 32-bit int: at most 11 characters with the sign, plus the NUL.
    char portText[16];
    std::snprintf(portText, sizeof portText, "%d", port->valueint);
    CopySearchField(info.szHttpPort, portText, kSearchCapLimit);

    // A missing key returns from the whole function, so the defaulted group below is not reached.
    // If spLte is absent, the three fields before it are filled and the last five stay empty
    // instead of reading "false".
    for (const CapabilityField& cap : kRequiredCaps) {
        const cJSON* value = cJSON_GetObjectItem(caps, cap.key);
        if (value == nullptr) {
            return;
        }
        CopyPrinted(info.*cap.field, value);
    }
    for (const CapabilityField& cap : kDefaultedCaps) {
        const cJSON* value = cJSON_GetObjectItem(caps, cap.key);
        if (value == nullptr) {
            CopySearchField(info.*cap.field, "false", kSearchCapLimit);
        } else {
            CopyPrinted(info.*cap.field, value);
        }
    }
}

// The value of `key` in a key=value answer: from behind the key's first
// occurrence to the next CR LF or the end of the text.
std::string_view ValueAfter(const char* text, const char* key) {
    const char* at = std::strstr(text, key);
    if (at == nullptr) {
        return {};
    }
    const char* value = at + std::strlen(key);
    const char* end = std::strstr(value, "\r\n");
    return end != nullptr ? std::string_view(value, static_cast<std::size_t>(end - value))
                          : std::string_view(value);
}

}  // namespace

// The marks are searched for in the whole text, which must end in a NUL. The JSON mark is tested
// first and wins if both kinds occur; a 401 answer counts only together with its WWW-Authenticate
// header.
SearchReplyKind ClassifySearchReply(const char* datagram) {
    if (datagram == nullptr) {
        return SearchReplyKind::Unknown;
    }
    if (std::strstr(datagram, "HDS/1.1 200 OK") != nullptr) {
        return SearchReplyKind::Json;
    }
    if (std::strstr(datagram, "HDS/1.0 401 Unauthorized") != nullptr &&
        std::strstr(datagram, "WWW-Authenticate") != nullptr) {
        return SearchReplyKind::Text;
    }
    return SearchReplyKind::Unknown;
}

// Starts at the first brace, which skips the header lines; cJSON_Parse ignores text behind the
// closing brace. No datagram, no brace or broken JSON all give a record of zeros. FillJson copies
// what it needs, so the tree may be freed on return.
SDevSearchInfo ParseReplyJson(const char* datagram, const char* senderIp) {
    SDevSearchInfo info{};
    if (datagram == nullptr) {
        return info;
    }
    const char* brace = std::strchr(datagram, '{');
    if (brace == nullptr) {
        return info;
    }
    qvcommon::Json root(cJSON_Parse(brace));
    if (root == nullptr) {
        return info;
    }
    FillJson(root.get(), senderIp, info);
    return info;
}

// Each key is searched for from the start of the datagram, so the order of the lines in the answer
// does not matter, and a key that is absent leaves its field empty.
SDevSearchInfo ParseReplyText(const char* datagram) {
    SDevSearchInfo info{};
    if (datagram == nullptr) {
        return info;
    }
    // The fields differ in size and a plain char pointer no longer knows its array's length, so
    // the width travels with it.
    struct Step {
        const char* key;
        char* field;
        std::size_t width;
    };
    // The order counts for one pair: Tavi-ID stands before Device-ID, so the cloud ID field has
    // its text before CloudIdFromDeviceId is called on it.
    const Step steps[] = {
        {"Device-Name=", info.szDeviceType, sizeof info.szDeviceType},
        {"Device-Model=", info.szDeviceModel, sizeof info.szDeviceModel},
        {"Tavi-ID=", info.szCloudId, sizeof info.szCloudId},
        {"Channel-Cnt=", info.szChannelCnt, sizeof info.szChannelCnt},
        {"IP=", info.szIpAddr, sizeof info.szIpAddr},
        {"MASK=", info.szNetmask, sizeof info.szNetmask},
        {"Gateway=", info.szGateway, sizeof info.szGateway},
        {"MAC=", info.szMac, sizeof info.szMac},
        {"Http-Port=", info.szHttpPort, sizeof info.szHttpPort},
        {"Device-ID=", info.szDeviceId, sizeof info.szDeviceId},
        {"Software-Version=", info.szSoftwareVersion, sizeof info.szSoftwareVersion},
    };
    for (const Step& step : steps) {
        if (std::strstr(datagram, step.key) == nullptr) {
            continue;
        }
        // The limit is one less than the width to leave room for the NUL: a 16-byte field is given
        // at most 15 characters.
        CopySearchField(step.field, step.width, ValueAfter(datagram, step.key), step.width - 1);
        if (step.field == info.szDeviceId) {
            CloudIdFromDeviceId(info.szDeviceId, info.szCloudId);
        }
    }
    return info;
}

// Only the JSON form needs the sender's address, since the text form carries its own IP= line. A
// null datagram is classified as Unknown and ends in the empty record.
SDevSearchInfo ParseSearchReply(const char* datagram, const char* senderIp) {
    switch (ClassifySearchReply(datagram)) {
        case SearchReplyKind::Json:
            return ParseReplyJson(datagram, senderIp);
        case SearchReplyKind::Text:
            return ParseReplyText(datagram);
        case SearchReplyKind::Unknown:
            break;
    }
    return SDevSearchInfo{};
}
