// platform/dealerlist.h - the dealer list of a logged-in platform account.
//
// The settings window asks for it after the platform login (UI thread).
// Request: POST "/CollectDeviceOwnership/getDeviceOwnerList" to the address
// of [ServerSet] QMRSeverAddrByToolApi, body "loginToken=%s&toolImei=%s&sign=%s"
// with percent-encoded values, the sign over the raw values:
// MD5("loginToken" + token + "toolImei" + tool id + key), lower-case hex.
// The token is never logged: every logged reply or body goes through
// RedactLoginToken.
//
// FetchDealerList results: true with the dealers in reply order (codes and
// names emptied first); false with `error` (CP936) when nothing could be
// sent, the status is not 200 ("http错误码:%d, 错误提示:%s") or QmrCheckReply
// refuses the reply. The log pairs are the window's: "请求QMR账号 对应的经销商列表
// url"/"result", the failure lines and "获取login_token或producterId成功".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvplatform {

inline constexpr const char* kDealerListPath = "/CollectDeviceOwnership/getDeviceOwnerList";

// The form of the request (sign over the raw values).
std::string MakeDealerListBody(std::string_view token, std::string_view toolId,
                               std::string_view signKey);

// Step 6 of the list: every element of "data" in order. The code is the
// exact decimal text of "ownerId" when it is a JSON number holding an
// integer below 2^53 in size (never saturated); anything else counts as
// missing and the element is skipped. The name is "ownerName" in GBK, or the
// code when empty. Each element is logged as "解析请求的经销商列表".
void ParseDealerList(std::string_view reply, std::vector<std::string>& codes,
                     std::vector<std::string>& names);

bool FetchDealerList(std::string_view address, std::string_view token,
                     std::vector<std::string>& codes, std::vector<std::string>& names,
                     std::string& error);

}  // namespace qvplatform
