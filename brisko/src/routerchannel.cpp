// The router's Wi-Fi channel (brisko/routerchannel.h).
#include "brisko/routerchannel.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>

#include "common/httpclient.h"
#include "common/ipv4addr.h"
#include "pl/str.h"

namespace brisko {
namespace {

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

constexpr char kGatewayReadPath[] = "/netsdk/network/WIFI";
constexpr char kGatewayWritePath[] = "netsdk/network/WIFI";
constexpr char kWirelessPath[] = "netsdk/network/interface/4/Wireless";
constexpr char kHttpFailed[] = "http请求失败！！";

// Skips whatever precedes the first brace. A reply without a brace or with broken JSON gives an
// empty pointer, which ChannelParent turns into nullptr, so callers need no check of their own.
JsonPtr ParseFromBrace(std::string_view reply) {
    const std::size_t brace = reply.find('{');
    if (brace == std::string_view::npos) {
        return JsonPtr(nullptr, cJSON_Delete);
    }
    const std::string_view json = reply.substr(brace);
    return JsonPtr(cJSON_ParseWithLength(json.data(), json.size()), cJSON_Delete);
}

// The object holding the channel item, or nullptr; lookups ignore case.
cJSON* ChannelParent(cJSON* root, ChannelFamily family) {
    if (!cJSON_IsObject(root)) {
        return nullptr;
    }
    // The gateway document carries the channel at its top level, the wireless one inside
    // accessPointMode.
    if (family == ChannelFamily::Gateway) {
        return root;
    }
    cJSON* ap = cJSON_GetObjectItem(root, "accessPointMode");
    return cJSON_IsObject(ap) ? ap : nullptr;
}

const char* ChannelKey(ChannelFamily family) {
    return family == ChannelFamily::Gateway ? "WifiChn" : "wirelessApMode80211nChannel";
}

// Must hold before MakeClient is called, which turns the port text into 16 bits without looking at
// it. The parsed address is not used further; only whether it parses counts.
bool AccountUsable(const RouterHttpInfo& a) {
    std::uint32_t address = 0;
    return a.passwordOk && ParseDottedIPv4(a.ip, address) && IsPortText(a.port);
}

std::unique_ptr<HttpClient> MakeClient(const RouterHttpInfo& a,
                                       const RouterRequestOptions& options) {
    auto client =
        std::make_unique<HttpClient>(a.ip.c_str(), a.user.c_str(), a.password.c_str(), nullptr,
                                     static_cast<uint16_t>(pl::str::AtoI(a.port)));
    client->SetBudgets(options.budgets);
    client->SetReplyCap(options.replyCap);
    client->SetStopFlag(options.keepRunning);
    return client;
}

// GET of the whole document; false (with the red line) unless it answered 200.
bool GetDocument(HttpClient* client, const char* path, std::string& reply, const LogSink& log) {
    // A null client stands for an unusable account and is treated as status -1, so it ends in the
    // same log line and result as a failed request.
    const int status = client != nullptr ? client->Get(path, &reply) : -1;
    if (status != 200) {
        if (log) {
            log(kHttpFailed, false);
        }
        return false;
    }
    return true;
}

int ReadChannel(const char* path, ChannelFamily family, std::string& channel,
                const RouterHttpInfo& account, const RouterRequestOptions& options,
                const LogSink& log) {
    std::unique_ptr<HttpClient> client =
        AccountUsable(account) ? MakeClient(account, options) : nullptr;
    std::string reply;
    if (!GetDocument(client.get(), path, reply, log)) {
        return kChannelGetFailed;
    }
    return ReadChannelFromReply(reply, family, channel);
}

// Reads the whole document, changes one item and sends the whole document back, so the router's
// other settings return with the values it reported. Both requests use the same client and
// account.
int WriteChannel(const char* getPath, const char* putPath, ChannelFamily family,
                 const std::string& channel, const RouterHttpInfo& account,
                 const RouterRequestOptions& options, const LogSink& log) {
    std::unique_ptr<HttpClient> client =
        AccountUsable(account) ? MakeClient(account, options) : nullptr;
    std::string reply;
    if (!GetDocument(client.get(), getPath, reply, log)) {
        return kChannelGetFailed;
    }
    std::string document;
    // An answer without a channel item counts as a failed read, and nothing is sent to the router.
    if (ReplaceChannelInReply(reply, family, channel, document) != kChannelOk) {
        return kChannelGetFailed;
    }
    std::string answer;
    // The client cannot be null here, since GetDocument returns true only for a status of 200 from
    // a real client. kChannelPutFailed thus means that the read worked and the write did not.
    return client->Put(putPath, document, &answer) == 200 ? kChannelOk : kChannelPutFailed;
}

}  // namespace

// On kChannelGetFailed the channel argument keeps its old value; on kChannelEmpty it has been
// cleared.
int ReadChannelFromReply(std::string_view reply, ChannelFamily family, std::string& channel) {
    JsonPtr root = ParseFromBrace(reply);
    const cJSON* parent = ChannelParent(root.get(), family);
    const cJSON* item =
        parent != nullptr ? cJSON_GetObjectItem(parent, ChannelKey(family)) : nullptr;
    if (item == nullptr) {
        return kChannelGetFailed;
    }
    // A channel given as a number (or anything but a string) reads as empty.
    const char* text =
        cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : "";
    channel = text;
    return channel.empty() ? kChannelEmpty : kChannelOk;
}

// The channel is written as a JSON string whatever type the item had before. The document argument
// is set only on success.
int ReplaceChannelInReply(std::string_view reply, ChannelFamily family, const std::string& channel,
                          std::string& document) {
    JsonPtr root = ParseFromBrace(reply);
    cJSON* parent = ChannelParent(root.get(), family);
    cJSON* item = parent != nullptr ? cJSON_GetObjectItem(parent, ChannelKey(family)) : nullptr;
    // An item without a key name cannot be replaced here, as its name is copied below.
    if (item == nullptr || item->string == nullptr) {
        return kChannelGetFailed;
    }
    cJSON* replacement = cJSON_CreateString(channel.c_str());
    if (replacement == nullptr) {
        return kChannelGetFailed;
    }
    // The router's own spelling of the key goes back, not ours.
    const std::size_t keyBytes = std::strlen(item->string) + 1;
    // Allocated with cJSON's own allocator because cJSON_Delete later frees the name with the
    // matching function. The size includes the closing NUL: 8 bytes for WifiChn.
    replacement->string = static_cast<char*>(cJSON_malloc(keyBytes));
    if (replacement->string == nullptr) {
        cJSON_Delete(replacement);
        return kChannelGetFailed;
    }
    std::memcpy(replacement->string, item->string, keyBytes);
    // Success frees the old item and hands the replacement to the tree, so the name has to be
    // copied before this call and item must not be used after it. On failure the replacement still
    // belongs to this function and is deleted here.
    if (!cJSON_ReplaceItemViaPointer(parent, item, replacement)) {
        cJSON_Delete(replacement);
        return kChannelGetFailed;
    }
    char* printed = cJSON_Print(root.get());
    if (printed == nullptr) {
        return kChannelGetFailed;
    }
    // Copied into the string first, because the printed buffer is cJSON's and is released on the
    // next line.
    document = printed;
    cJSON_free(printed);
    return kChannelOk;
}

int GetWifiChn(std::string& channel, const RouterHttpInfo& account,
               const RouterRequestOptions& options, const LogSink& log) {
    return ReadChannel(kGatewayReadPath, ChannelFamily::Gateway, channel, account, options, log);
}

// Reads and writes through the same path, the one without a leading slash, whereas GetWifiChn
// reads through the form that has one.
int SetWifiChn(const std::string& channel, const RouterHttpInfo& account,
               const RouterRequestOptions& options, const LogSink& log) {
    return WriteChannel(kGatewayWritePath, kGatewayWritePath, ChannelFamily::Gateway, channel,
                        account, options, log);
}

int GetWirelessChannel(std::string& channel, const RouterHttpInfo& account,
                       const RouterRequestOptions& options, const LogSink& log) {
    return ReadChannel(kWirelessPath, ChannelFamily::Wireless, channel, account, options, log);
}

// The document sent back is the one just read from this same path, so the read and write paths
// have to stay equal.
int SetWirelessChannel(const std::string& channel, const RouterHttpInfo& account,
                       const RouterRequestOptions& options, const LogSink& log) {
    return WriteChannel(kWirelessPath, kWirelessPath, ChannelFamily::Wireless, channel, account,
                        options, log);
}

}  // namespace brisko
