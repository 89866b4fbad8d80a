// HttpPostByCurl over the station's transport (see httppostbycurl.h).
#include "platform/httppostbycurl.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>

#include "common/base64.h"
#include "common/curlglue.h"
#include "common/logfile.h"
#include "pl/file.h"
#include "pl/path.h"
#include "platform/platformsecrets.h"
#include "settings/stationini.h"

namespace qvplatform {
namespace {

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

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string Part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string value(text);
    curl_free(text);
    return value;
}

}  // namespace

qvcommon::HttpBudgets PlatformBudgets() {
    qvcommon::HttpBudgets budgets = DefaultBudgets();
    budgets.connectMs = g_connectMs.load();
    budgets.sendMs = g_sendMs.load();
    budgets.receiveMs = g_receiveMs.load();
    return budgets;
}

std::string PlatformCaFile() {
    // Beside the program, as the stations ship it; the working directory is
    // whatever folder the program was started from and is never trusted.
    const std::string bundle = cfg::ProgramFolder() + "\\cacert.pem";
    return pl::FileExists(bundle) ? pl::NativePath(bundle) : std::string();
}

}  // namespace qvplatform

namespace qvplatform::test {
void SetPlatformBudgets(const qvcommon::HttpBudgets& budgets) {
    g_connectMs.store(budgets.connectMs);
    g_sendMs.store(budgets.sendMs);
    g_receiveMs.store(budgets.receiveMs);
}
void ResetPlatformBudgets() {
    SetPlatformBudgets(DefaultBudgets());
}
}  // namespace qvplatform::test

int HttpPostByCurl(std::string_view server, std::string_view path, std::string_view body,
                   std::string& reply) {
    CurlGlobalInitOnce();
    std::string user, password, error;
    if (!qvplatform::LoadPlatformAccount(user, password, error)) {
        WriteLog(error);
        return CURLE_LOGIN_DENIED;
    }
    std::unique_ptr<CURLU, qvplatform::UrlDeleter> url(curl_url());
    if (url == nullptr) {
        return -1;
    }
    std::string whole(server);
    whole += "/";
    whole += path;
    if (whole.find('\0') != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, whole.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK) {
        return CURLE_URL_MALFORMAT;
    }
    if (qvplatform::Part(url.get(), CURLUPART_SCHEME) != "https") {
        return CURLE_UNSUPPORTED_PROTOCOL;
    }
    std::string host = qvplatform::Part(url.get(), CURLUPART_HOST);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string portText = qvplatform::Part(url.get(), CURLUPART_PORT);
    std::string target = qvplatform::Part(url.get(), CURLUPART_PATH);
    const std::string query = qvplatform::Part(url.get(), CURLUPART_QUERY);
    if (!query.empty()) {
        target += "?" + query;
    }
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
    spec.host = host;
    spec.port = portText.empty() ? 443 : qvcommon::PortFromText(portText);
    spec.target = target;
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
    if (out.curlCode == 0 && out.bodyRead) {
        reply.append(out.body.c_str());  // up to the first NUL
    }
    return out.curlCode;
}
