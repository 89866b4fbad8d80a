// platform/platformform.h - one form request to the installer-tool platform
// and the reduction of its reply.
//
// The platform takes form-encoded POSTs and answers JSON. An address that
// begins with exactly "https" is a base URL and goes through HttpPostByCurl
// (result 0 counts as status 200, any other code is the status); any other
// address is a host name with an optional ":port" for the plain client
// HttpClient (account from the secrets file, "Content-Type:application/
// x-www-form-urlencoded", the platform's budgets). Called on the UI thread
// and on the upload thread; every call owns its request.
//
// Nothing is sent, and the result is kPlatformNotSent with an error text,
// when the address is empty ("平台地址未配置: [%s] %s" of the setting), when a
// plain address is no host[:port] ("平台地址无效: [%s] %s"), or when a secret
// is missing (the error names the entry).
//
// PostPlatformForm (the ownership upload's dispatcher) results:
//   0  "ack" is "200"; data = "data" when it is a text, else unchanged;
//  -1  no status 200: error "http错误码:%d, 错误提示:%s" (status, reply), or
//      the not-sent text;
//  -2  the reply is no JSON object or has no "ack";
//  -3  another "ack": error "错误码:%s, \r\n错误提示:%s, \r\n错误说明:%s" (ack,
//      msg, desc), or the whole reply when neither msg nor desc is there.
// On every result but 0 two lines go to the day's log: "POST URL:%s,
// nRet:%d, result:%s" (path, status, reply) and the error text. Replies are
// judged whole (up to the transports' 1 MiB cap).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvplatform {

inline constexpr int kPlatformNotSent = -1000;  // SendPlatformForm: nothing was sent

// The setting an address came from, for the not-sent texts.
struct AddressSource {
    std::string_view section;
    std::string_view key;
};

// Sends one form; returns the status (200 for HttpPostByCurl's 0, its code
// otherwise; HttpClient's status or transport code), or kPlatformNotSent
// with `error` set. `reply` gets the reply text.
int SendPlatformForm(std::string_view address, const AddressSource& source, std::string_view path,
                     std::string_view body, std::string& reply, std::string& error);

// The reply convention above, without the log lines (a pure function).
int ReducePlatformReply(int status, std::string_view reply, std::string& data, std::string& error);

// Blanks the value of every "loginToken" or "login_token" member or form
// field of a text, so a reply or body can be logged.
std::string RedactLoginToken(std::string_view text);

}  // namespace qvplatform

int PostPlatformForm(std::string_view address, std::string_view path, std::string_view body,
                     std::string& data, std::string& error);
