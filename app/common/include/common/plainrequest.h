// common/plainrequest.h - the plain request: one request with the camera
// header block to a configured "host" or "host:port", short budgets, an
// empty body. The platform login dialog offers it (CQMRLoginDlg::
// HttpPostRaw, to the platform's base address) and the employee login sends
// its login with it (to the factory test server).
//
// The request is the camera request core's (common/camerarequest.h): a
// fresh connection, the header block "Accept: application/json,
// text/javascript, */*", "Authorization: Basic <credential>", "Content-Type:
// application/x-www-form-urlencoded", "Connection: keep-alive", "Host: <the
// host text as configured, port included>", the path as User-Agent, 2000 ms
// to connect, for each wait while sending and for data (PlainRequestBudgets;
// never the camera tuning), the body read only after status 200 and never
// for HEAD. Callable from any thread at once; logs nothing.
//
// Verb numbers: 0 POST, 1 GET, 2 HEAD, 3 PUT, 5 DELETE.
//
// PlainHttpRequest results (`code`):
//   0        status 200; reply = the body with every LF dropped
//   status   any other status but 0
//   -1       the host text is no "host" or "host:port" (a scheme, "/", a
//            blank...: nothing sent), or no request handle could be made
//   -2       another verb number, or the path or a header was refused:
//            nothing sent
//   -3       sending failed (refused or timed-out connect, a peer that closes
//            or stays silent before its headers)
//   -4       the body could not be read whole (cut, reset, timed out, over
//            the 1 MiB cap)
//   -5       status 0 (a status line that cannot be parsed)
// `error` is the transport code for -1 (handle), -3 and -4, the status
// otherwise. The reply string is assigned only on 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/httptransport.h"

namespace qvcommon {

inline constexpr int kPlainVerbPost = 0;
inline constexpr int kPlainVerbGet = 1;
inline constexpr int kPlainVerbHead = 2;
inline constexpr int kPlainVerbPut = 3;
inline constexpr int kPlainVerbDelete = 5;

// The verb of a verb number; empty for a number without one.
std::string_view PlainVerbName(int verbNumber);

// 2000 ms each, one connect attempt, unless a test set others.
HttpBudgets PlainRequestBudgets();

struct PlainRequestResult {
    int code = -1;
    int error = 0;
    bool hostRefused = false;  // -1 because of the host text; nothing sent
    std::string host;          // the host text split (empty when refused)
    uint16_t port = 0;
};

// `credential` is the Base64 text of "user:password".
PlainRequestResult PlainHttpRequest(std::string_view hostText, std::string_view credential,
                                    std::string_view path, int verbNumber, std::string& reply);

}  // namespace qvcommon

namespace qvcommon::test {
// Other budgets for the plain request (nullptr: the defaults again).
void SetPlainRequestBudgets(const HttpBudgets* budgets);
}  // namespace qvcommon::test
