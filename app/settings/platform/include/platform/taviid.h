// platform/taviid.h - the platform's one-time request token and the
// allocation of a cloud ID ("Tavi云ID").
//
// Both POST to a base address by the transport rule of platformform.h
// (HTTPS base through HttpPostByCurl, a plain host[:port] through HttpClient
// with the platform account) and judge a 200 reply with QmrCheckReply in its
// production-tool form (ack 303 gives "账号或密码错误! (").
//
// RequestToken: "RequestToken/getToken" with an empty body; true when the
// reply's data carries both "request_id" and "nonce". A pair serves one
// allocation only, so AllocateTaviId asks for a fresh one every time.
//
// AllocateTaviId: a token, then "OpenToolApi/disTaviId" with request_id,
// login_token, sign, tool_id and taviid_type (values percent-encoded, the
// sign over the raw values: MD5 of nonce + "taviid_type" + type +
// "login_token" + token + "request_id" + id + "tool_id" + tool id + key).
// The tool id is the caller's. A missing PlatformSignKey fails before
// anything is sent. The login token never reaches the log.
//
// Neither shows a message box; both are synchronous and stateless.
#pragma once

#include <string>
#include <string_view>

namespace qvplatform {

inline constexpr const char* kTokenPath = "RequestToken/getToken";
inline constexpr const char* kTaviIdPath = "OpenToolApi/disTaviId";

// The "data" members of a token or allocation reply (empty when missing or
// not texts, or when the reply is no JSON object).
struct TokenFields {
    std::string requestId;
    std::string nonce;
};
TokenFields ReadTokenFields(std::string_view reply);
std::string ReadDeviceId(std::string_view reply);

// The allocation's sign (32 lower-case hex digits).
std::string TaviIdSign(std::string_view nonce, std::string_view taviidType,
                       std::string_view loginToken, std::string_view requestId,
                       std::string_view toolId, std::string_view signKey);
std::string MakeTaviIdBody(std::string_view requestId, std::string_view loginToken,
                           std::string_view sign, std::string_view toolId,
                           std::string_view taviidType);

bool RequestToken(std::string_view base, std::string& requestId, std::string& nonce,
                  std::string& error);
bool AllocateTaviId(std::string_view base, std::string_view loginToken, std::string_view taviidType,
                    std::string& deviceId, std::string_view toolId, std::string& error);

}  // namespace qvplatform
