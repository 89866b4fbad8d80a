// platform/httppostbycurl.h - the form POST to the installer-tool platform
// over HTTPS.
//
// Every HTTPS request to the platform goes through HttpPostByCurl: the
// identity-ownership upload, the dealer list of the platform login and the
// login dialog's requests. It runs on the UI thread and on the device
// manager's upload thread; each call owns its transfer, so calls of
// different threads are independent. It rides the station's one transport
// (common/httptransport.h) with a fresh connection per call.
//
// Promises:
//  (1) The URL is "%s/%s" of server and path exactly (a trailing slash of the
//      server or a leading one of the path gives "//", which is sent as it
//      is), split into host, port and target by libcurl's URL parser; the
//      server may carry a path prefix. Only "https" URLs are sent.
//  (2) The header lines, in this order: "Accept:test/html,application/xhtml+xml */*",
//      "Authorization: Basic " + Base64 of PlatformHttpUser:PlatformHttpPassword,
//      "Accept-Language:zh-cn", "Accept-Encodeing:gzip,deflate",
//      "Connection:Keep-Alive", "Content-Type: application/x-www-form-urlencoded".
//      The body is sent as given (the caller percent-encodes its values).
//  (3) The server certificate and host are verified against "cacert.pem" in
//      the program folder when that file exists, else against the system's
//      store; never a file of the working directory.
//  (4) Redirects are followed to https locations only, at most 5, without
//      the Authorization line once the host changes.
//  (5) Budgets: connect 10 s, each wait while sending 10 s, each wait for
//      data 10 s; the whole call ends within their sum.
//  (6) The reply is collected whole up to 1 MiB (a longer one is a failure,
//      CURLE_WRITE_ERROR) and appended to `reply` up to its first NUL, only
//      when the transfer completed.
// Results: 0 when the transfer completed, whatever the HTTP status; -1 when
// no handle could be made; otherwise the libcurl code (CURLE_URL_MALFORMAT,
// CURLE_UNSUPPORTED_PROTOCOL for a non-https URL or redirect,
// CURLE_OPERATION_TIMEDOUT, CURLE_PEER_FAILED_VERIFICATION,
// CURLE_TOO_MANY_REDIRECTS, CURLE_LOGIN_DENIED when the account is missing
// from the secrets file, ...).
#pragma once

#include <string>
#include <string_view>

#include "common/httptransport.h"

int HttpPostByCurl(std::string_view server, std::string_view path, std::string_view body,
                   std::string& reply);

namespace qvplatform {

inline constexpr int kPlatformMaxRedirects = 5;

// The budgets of every platform request (both transports).
qvcommon::HttpBudgets PlatformBudgets();
// The CA bundle HttpPostByCurl uses: the program folder's "cacert.pem" as a
// native path, or "" for the system's store.
std::string PlatformCaFile();

}  // namespace qvplatform

namespace qvplatform::test {
// Other budgets for every later platform request (tests use a few hundred
// ms); call before requests run. Default restores the 10 s budgets.
void SetPlatformBudgets(const qvcommon::HttpBudgets& budgets);
void ResetPlatformBudgets();
}  // namespace qvplatform::test
