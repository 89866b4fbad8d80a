// brisko/routerchannel.h - the router's Wi-Fi channel over its HTTP
// interface (JSON, Basic authorisation).
//
// Two families: the gateway models (brisko/routerrecord.h IsGatewayModel)
// keep the channel in "WifiChn" of "netsdk/network/WIFI", every other router
// in "accessPointMode" "wirelessApMode80211nChannel" of
// "netsdk/network/interface/4/Wireless". A change is a read-modify-write of
// the whole document: GET, replace the one item, PUT the formatted document
// back to the same path.
//
// Each operation builds its own HttpClient for a copy of the account (agent
// = the router's address; 10 s to connect in up to 3 attempts, 6 s send,
// 10 s receive waits) and closes it before it returns; so they run on any
// thread and share nothing. Replies are read whole up to the client's cap:
// a reply over the cap is a failed GET and nothing is PUT, so a cut
// document is never written back. The password travels only in the
// Authorization header; nothing here logs it.
//
// Results (operations): 0 success; -1 the GET did not answer 200 (also a
// transport failure or an account that cannot be used: no dotted address,
// no valid port, a password that could not be opened), the reply holds no
// "{", is not JSON or lacks the item; -3 the PUT did not answer 200; -5
// (reads) the item's text is empty or not a JSON string. A read sets
// `channel` whenever the item exists. Only a GET that fails logs a line of
// its own, "http请求失败！！" in red, through `log`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/httptransport.h"

namespace brisko {

struct RouterHttpInfo {
    std::string ip;
    std::string port;
    std::string user;
    std::string password;
    bool passwordOk = true;  // false: the stored password could not be opened
};

enum class ChannelFamily {
    Gateway,   // "WifiChn"
    Wireless,  // "accessPointMode" "wirelessApMode80211nChannel"
};

struct RouterRequestOptions {
    qvcommon::HttpBudgets budgets{10000, 6000, 10000, 3};
    std::size_t replyCap = 1024 * 1024;
    // When set, a request ends at once (a failed GET or PUT) as soon as the
    // flag reads 0: a program that is closing never waits out the budgets.
    const std::atomic<int32_t>* keepRunning = nullptr;
};

// text, normal (false: red)
using LogSink = std::function<void(std::string_view, bool)>;

inline constexpr int kChannelOk = 0;
inline constexpr int kChannelGetFailed = -1;
inline constexpr int kChannelPutFailed = -3;
inline constexpr int kChannelEmpty = -5;

// The pure halves, over a reply's bytes: 0, -1 or -5 as above.
int ReadChannelFromReply(std::string_view reply, ChannelFamily family, std::string& channel);
// The document with the item replaced by the text `channel` (the router's
// spelling of the key kept), printed formatted; 0, or -1 when the reply
// holds no document with the item.
int ReplaceChannelInReply(std::string_view reply, ChannelFamily family, const std::string& channel,
                          std::string& document);

int GetWifiChn(std::string& channel, const RouterHttpInfo& account,
               const RouterRequestOptions& options, const LogSink& log);
int SetWifiChn(const std::string& channel, const RouterHttpInfo& account,
               const RouterRequestOptions& options, const LogSink& log);
int GetWirelessChannel(std::string& channel, const RouterHttpInfo& account,
                       const RouterRequestOptions& options, const LogSink& log);
int SetWirelessChannel(const std::string& channel, const RouterHttpInfo& account,
                       const RouterRequestOptions& options, const LogSink& log);

}  // namespace brisko
