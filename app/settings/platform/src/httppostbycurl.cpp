// HttpPostByCurl over the station's transport (see httppostbycurl.h).
#include "platform/httppostbycurl.h"

#include <curl/curl.h>

#include <atomic>

#include "common/base64.h"
#include "common/curlglue.h"
#include "common/logfile.h"
#include "pl/file.h"
#include "pl/path.h"
#include "platform/platformsecrets.h"
#include "settings/stationini.h"

namespace qvplatform {
namespace {

// The g_ values below start with the same 10000 ms as the three limits here. Change both together,
// or ResetPlatformBudgets leaves tests with limits other than those a fresh program has.
qvcommon::HttpBudgets DefaultBudgets() {
    qvcommon::HttpBudgets budgets;
    budgets.connectMs = 10000;
    budgets.sendMs = 10000;
    budgets.receiveMs = 10000;
    budgets.connectAttempts = 1;
    return budgets;
}

// Set by tests before requests run; read by every request.
std::atomic<uint32_t> g_connectMs{10000}, g_sendMs{10000}, g_receiveMs{10000};

}  // namespace

// Starts from the defaults so that connectAttempts stays 1, then overlays the three adjustable
// limits. They are loaded one by one, so a set that runs at the same moment can be seen half done.
qvcommon::HttpBudgets PlatformBudgets() {
    qvcommon::HttpBudgets budgets = DefaultBudgets();
    budgets.connectMs = g_connectMs.load();
    budgets.sendMs = g_sendMs.load();
    budgets.receiveMs = g_receiveMs.load();
    return budgets;
}

// Returns "" when there is no cacert.pem in the program folder; otherwise the path in the form
// pl::NativePath gives.
std::string PlatformCaFile() {
    // Beside the program, as the stations ship it; the working directory is
    // whatever folder the program was started from and is never trusted.
    const std::string bundle = cfg::ProgramFolder() + "\\cacert.pem";
    return pl::FileExists(bundle) ? pl::NativePath(bundle) : std::string();
}

}  // namespace qvplatform

namespace qvplatform::test {
// Copies the three time limits and ignores budgets.connectAttempts, which PlatformBudgets takes
// from the defaults.
void SetPlatformBudgets(const qvcommon::HttpBudgets& budgets) {
    g_connectMs.store(budgets.connectMs);
    g_sendMs.store(budgets.sendMs);
    g_receiveMs.store(budgets.receiveMs);
}
void ResetPlatformBudgets() {
    SetPlatformBudgets(DefaultBudgets());
}
}  // namespace qvplatform::test

// Returns 0 when the transfer went through, a curl code when it failed or was refused here, and -1
// when the URL split ran out of memory or the request could not be created. The HTTP status is not
// returned, so the caller judges the outcome by the reply's own "ack".
int HttpPostByCurl(std::string_view server, std::string_view path, std::string_view body,
                   std::string& reply) {
    CurlGlobalInitOnce();
    std::string user, password, error;
    // A missing or wrong account entry ends the call before anything is sent. The reason goes only
    // to the log, as this signature has no error text.
    if (!qvplatform::LoadPlatformAccount(user, password, error)) {
        WriteLog(error);
        return CURLE_LOGIN_DENIED;
    }
    // The slash is put in here, so server comes without one at its end and path without one at its
    // start.
    std::string whole(server);
    whole += "/";
    whole += path;
    qvcommon::HttpsUrlParts url;
    switch (qvcommon::SplitHttpsUrl(whole, url)) {
        case qvcommon::HttpsUrlSplit::Ok:
            break;
        case qvcommon::HttpsUrlSplit::Malformed:
            return CURLE_URL_MALFORMAT;
        case qvcommon::HttpsUrlSplit::NotHttps:
            return CURLE_UNSUPPORTED_PROTOCOL;
        case qvcommon::HttpsUrlSplit::NoMemory:
            return -1;
    }
    // Each line ends with CR LF, the last one too. The account travels as Base64 of
    // "user:password", the Basic form.
    const std::string block =
        "Accept:test/html,application/xhtml+xml */*\r\n"
        "Authorization: Basic " +
        Base64Encode(user + ":" + password) +
        "\r\n"
        "Accept-Language:zh-cn\r\n"
        "Accept-Encodeing:gzip,deflate\r\n"
        "Connection:Keep-Alive\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string caFile = qvplatform::PlatformCaFile();
    qvcommon::HttpRequestSpec spec;
    spec.verb = "POST";
    spec.https = true;
    spec.caFile = caFile;
    spec.host = url.host;
    spec.port = url.port;
    spec.target = url.target;
    spec.headerBlock = block;
    spec.body = body;
    spec.bodyRead = qvcommon::BodyRead::Always;
    spec.budgets = qvplatform::PlatformBudgets();
    spec.maxRedirects = qvplatform::kPlatformMaxRedirects;
    qvcommon::HttpTransport transport(false);
    qvcommon::HttpOutcome out = transport.Perform(spec);
    if (out.phase == qvcommon::HttpPhase::NotCreated) {
        return -1;
    }
    // The reply is appended, not assigned: text already in the string stays in front. After a
    // failed transfer it is left as it was.
    if (out.curlCode == 0 && out.bodyRead) {
        reply.append(out.body.c_str());  // up to the first NUL
    }
    return out.curlCode;
}
