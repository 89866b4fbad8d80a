// The employee login to the factory test server (see production/emplogin.h).
#include "production/emplogin.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <memory>

#include "common/base64.h"
#include "common/cjsonptr.h"
#include "common/logfile.h"
#include "common/plainrequest.h"
#include "common/urlencode.h"
#include "pl/secrets.h"
#include "pl/str.h"
#include "production/mescheckemp.h"
#include "settings/stationini.h"

namespace {

using qvcommon::Json;

// Overwrites a text holding the factory account before it is freed.
void LogFailure(const qvcommon::PlainRequestResult& r, const std::string* url, const char* what,
                int code) {
    std::string line = pl::str::Format("IP:%s, PORT:%u, ", r.host.c_str(), unsigned{r.port});
    // Callers pass a null url to leave the address out of the line; a URL given here is written as
    // it stands, so it has to be masked beforehand.
    if (url != nullptr) {
        line += "URL:" + *url + ", ";
    }
    line += pl::str::Format("%s Error = %d\n", what, code);
    WriteLog(line);
}

}  // namespace

std::string EmpLoginPath(std::string_view employee, std::string_view position) {
    // Encoded: an employee number holding "&" can add no field of its own.
    return std::string(kEmpLoginPath) + "?user_id=" + PercentEncode(employee) +
           "&position_id=" + PercentEncode(position);
}

// Replaces the employee number in a login URL before it is logged. In "?user_id=A12&position_id=7"
// only "A12" is exchanged for the mask. It depends on the parameter name that EmpLoginPath writes,
// so the two must change together.
std::string MaskEmpLoginUrl(std::string_view url) {
    std::string out(url);
    // The replacement lies behind the matched name, so the position stays valid although the
    // length changes, and the search can go on from the next character.
    for (size_t at = out.find("user_id="); at != std::string::npos;
         at = out.find("user_id=", at + 1)) {
        if (at != 0 && out[at - 1] != '?' && out[at - 1] != '&') {
            continue;  // part of another name ("xuser_id=")
        }
        const size_t value = at + 8;
        // When user_id is the last parameter no "&" follows and find gives npos; the minimum turns
        // that into the end of the text.
        const size_t end = std::min(out.find('&', value), out.size());
        out.replace(value, end - value, kMaskedCredential);
    }
    return out;
}

// Returns 0 on success and a non-zero code otherwise. A missing host gives -1, the same code as a
// failed connection, so only the log separates the two.
int EmpLoginHttpRequest(std::string_view path, std::string& reply, int verbNumber) {
    const std::string hostText = cfg::ReadText(cfg::FactoryTestServer::Host, cfg::kProduction);
    if (hostText.empty()) {
        WriteLog(kFactoryTestHostMissing);
        return -1;
    }
    std::string account = pl::Secret("FactoryServerUser").value_or("") + ":" +
                          pl::Secret("FactoryServerPassword").value_or("");
    std::string credential = Base64Encode(account);
    pl::WipeSecret(account);
    const qvcommon::PlainRequestResult r =
        qvcommon::PlainHttpRequest(hostText, credential, path, verbNumber, reply);
    // Base64 can be reversed, so the encoded form is wiped like the account, but only after the
    // request has used it.
    pl::WipeSecret(credential);
    if (r.hostRefused) {
        // The setting's text is not repeated: it may be anything.
        WriteLog(kFactoryTestHostInvalid);
        return r.code;
    }
    const std::string url = MaskEmpLoginUrl(path);
    switch (r.code) {
        case 0:
        // Code -2 writes no log line here, yet it still reaches the caller as a failure.
        case -2:
            break;
        case -1:
            LogFailure(r, &url, "GetHttpConnection", r.error);
            break;
        case -3:
            LogFailure(r, nullptr, "SendRequest", r.error);
            break;
        case -4:
            LogFailure(r, &url, "ReadString", r.error);
            break;
        default:  // a status other than 200 (-5 for status 0)
            LogFailure(r, &url, "StatusCode", r.error);
            break;
    }
    return r.code;
}

// Only the text "200" under "ack" is a success; the number 200, a missing member or a reply that
// is not an object gives -1.
int JudgeEmpLoginReply(std::string_view reply) {
    const Json root(cJSON_ParseWithLength(reply.data(), reply.size()));
    if (!cJSON_IsObject(root.get())) {
        return -1;
    }
    const cJSON* ack = cJSON_GetObjectItem(root.get(), "ack");  // any case of the name
    if (!cJSON_IsString(ack) || ack->valuestring == nullptr) {
        return -1;
    }
    return std::string_view(ack->valuestring) == "200" ? 0 : -1;
}

EmpLoginResult ProductionLogin(std::string_view employee, std::string_view position) {
    EmpLoginResult result;
    std::string reply;
    // All request failures become the single code -2, which keeps them apart from the -1 of a
    // login that the server answered but did not accept.
    if (EmpLoginHttpRequest(EmpLoginPath(employee, position), reply, qvcommon::kPlainVerbGet) !=
        0) {
        result.code = -2;
        result.box = kEmpLoginRequestFailed;
        return result;
    }
    result.code = JudgeEmpLoginReply(reply);
    if (result.code != 0) {
        result.box = kEmpLoginRefused;
    }
    return result;
}
