// The camera's wireless MAC in fuse memory (see production/macwrite.h).
#include "production/macwrite.h"

#include <cjson/cJSON.h>

#include <memory>

#include "common/cjsonptr.h"
#include "common/httpclient.h"
#include "common/logfile.h"
#include "jsontextmember.h"
#include "pl/str.h"
#include "production/factory.h"
#include "production/productionsession.h"
#include "settings/stationini.h"

namespace {

using qvcommon::Json;
using qvcommon::ParseJson;

// Port 0 is the HTTP default, 80.
std::unique_ptr<HttpClient> MacCameraClient(const ProductionSession& s, const std::string& ip) {
    // A new client for each request, with the camera login of the session; the caller's temporary
    // lives until its request has returned.
    auto client = std::make_unique<HttpClient>(ip.c_str(), s.fields.cameraUser.c_str(),
                                               s.fields.cameraPassword.c_str(), nullptr, 0);
    client->SetBudgets(FactoryClientBudgets());
    return client;
}

}  // namespace

// Builds a JSON object with the single member Wireless. If cJSON cannot print it, the body is
// empty.
std::string SetMacBody(std::string_view mac) {
    Json root(cJSON_CreateObject());
    cJSON_AddStringToObject(root.get(), "Wireless", std::string(mac).c_str());
    char* printed = cJSON_Print(root.get());
    std::string body = printed != nullptr ? printed : "";
    // The printed text belongs to cJSON's allocator and is released here, after body has taken its
    // copy.
    cJSON_free(printed);
    return body;
}

// Success needs all of it: status 200, a Result of exactly "Success", and the same MAC echoed in
// Wireless. Only the MAC is compared without regard to case, so hex digits may come back in
// either.
bool JudgeSetMacReply(int status, std::string_view reply, std::string_view mac) {
    if (status != 200) {
        return false;
    }
    const Json root = ParseJson(reply);
    if (root == nullptr) {
        return false;
    }
    const char* result = JsonTextMember(root.get(), "Result");
    const char* wireless = JsonTextMember(root.get(), "Wireless");
    return result != nullptr && wireless != nullptr && std::string_view(result) == "Success" &&
           pl::str::EqualsNoCase(wireless, mac);
}

// Leaves mac untouched on failure, so the caller has to go by the return value.
bool ReadGetMacReply(int status, std::string_view reply, std::string& mac) {
    if (status != 200) {
        return false;
    }
    const Json root = ParseJson(reply);
    const char* wireless = root != nullptr ? JsonTextMember(root.get(), "Wireless") : nullptr;
    if (wireless == nullptr) {
        return false;
    }
    mac = wireless;
    return true;
}

// Sends the MAC by PUT and believes only the camera's own confirmation. An empty MAC is turned
// away before any request goes out.
bool SetWirelessMac(ProductionSession& s, const std::string& ip, const std::string& mac) {
    if (mac.empty()) {
        return false;
    }
    const std::string body = SetMacBody(mac);
    if (body.size() > 1023) {
        return false;  // the camera's request buffer; a MAC is 17 characters
    }
    std::string reply;
    const int status = MacCameraClient(s, ip)->Put(kSetMacPath, body, &reply);
    // Logged before the reply is judged, so a refused write leaves its status and answer in the
    // session log too.
    WriteSessionLog(s.fields.windowIndex,
                    pl::str::Format("请求烧录无线MAC，url：%s，content：%s，ret：%d，result：%s",
                                    kSetMacPath, body.c_str(), status, reply.c_str()));
    return JudgeSetMacReply(status, reply, mac);
}

// Reads from the same path that SetWirelessMac writes to; only the HTTP verb differs.
bool GetWirelessMac(ProductionSession& s, const std::string& ip, std::string& mac) {
    std::string reply;
    const int status = MacCameraClient(s, ip)->Get(kSetMacPath, &reply);
    return ReadGetMacReply(status, reply, mac);
}

// Puts a colon between the pairs of a bare MAC. Text of fewer than four characters comes back
// unchanged, and an odd last character stays attached to the last pair.
std::string FormatMacColons(std::string_view bare) {
    std::string text(bare);
    const size_t pairs = text.size() / 2;
    for (size_t i = 1; i < pairs; ++i) {
        // Each colon already inserted moves the rest by one, hence 3 * i - 1: "001122" gets colons
        // at 2 and 5 and becomes "00:11:22".
        text.insert(3 * i - 1, 1, ':');
    }
    return text;
}

// Accepts exactly 12 hex digits in either case; a MAC already written with colons has 17
// characters and fails.
bool IsBareMac(std::string_view text) {
    if (text.size() != 12) {
        return false;
    }
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

// Returns 0 when the MAC may be used and -1 when it begins with neither configured head. The texts
// are compared as they stand, so head and MAC need the same separators.
int CheckWirelessMacHead(const ProductionSession& s, std::string_view mac) {
    if (!s.fields.wifiMacItem) {
        return 0;
    }
    const std::string heads[] = {
        cfg::ReadText(cfg::IPCChecParam::sdovbeginmac, cfg::kMacHeadCheck),
        cfg::ReadText(cfg::IPCChecParam::sdovbeginmac2, cfg::kMacHeadCheck),
    };
    // One head of at least 8 characters, the length of three pairs with colons, switches the check
    // on. A shorter head that is not empty then takes part as well.
    if (heads[0].size() < 8 && heads[1].size() < 8) {
        return 0;  // no head is enforced
    }
    for (const std::string& head : heads) {
        // An empty head takes no part: it would otherwise admit every MAC,
        // and a wrong address burned into fuse memory stays.
        if (!head.empty() && mac.size() >= head.size() &&
            pl::str::EqualsNoCase(mac.substr(0, head.size()), head)) {
            return 0;
        }
    }
    return -1;
}
