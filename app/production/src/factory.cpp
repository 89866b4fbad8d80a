// The factory-server client and the fuselage serial (see production/factory.h).
#include "production/factory.h"

#include <cjson/cJSON.h>

#include <memory>

#include "common/cjsonptr.h"
#include "common/httpclient.h"
#include "common/logfile.h"
#include "common/urlencode.h"
#include "pl/secrets.h"
#include "pl/str.h"
#include "pl/sync.h"
#include "production/productionsession.h"
#include "settings/stationini.h"

namespace {

// Sends GET requests to the factory server and decides by the "ack" member of the JSON reply
// whether they succeeded. ServerGet is the common path: it resolves the configured address, sends
// the request with the stored account and lets JudgeFactoryReply inspect the answer.
// GetFuselageMarkSn runs a fixed query through it and takes the serial from the reply, while
// FactoryQuery assembles paths with encoded values. The budget override is the only state shared
// between calls and is guarded by its own lock. The two Submit functions send nothing.
constexpr char kFuselagePath[] =
    "OldProductionApi/getFuselageMarkSn?customerId=2&userId=P00001&positionId=20200417";

// A function-local static is built on first use, so the lock is ready even when it is needed
// during the initialisation of another file's globals.
pl::CriticalSection& BudgetLock() {
    static pl::CriticalSection lock;
    return lock;
}
// Empty means the HTTP client's default budgets apply.
std::optional<qvcommon::HttpBudgets> g_factoryBudgets;  // BudgetLock()

using qvcommon::Json;
using qvcommon::ParseJson;
using qvcommon::PrintUnformatted;

void ReportFailure(ProductionSession& s, const std::string& text) {
    s.AddOverlayText(text, 0);
    s.ChannelLog(text);
}

}  // namespace

bool FactoryServerEndpoint(std::string& host, uint16_t& port, std::string& problem) {
    const std::string configured = cfg::ReadText(cfg::FactoryServer::Host, cfg::kProduction);
    if (configured.empty()) {
        problem = kFactoryHostMissing;
        return false;
    }
    if (!qvcommon::SplitHostPort(configured, host, port)) {
        problem = kFactoryHostInvalid;
        return false;
    }
    return true;
}

// Returns a copy made under the lock, so the caller's budgets cannot change while it sets up a
// client.
qvcommon::HttpBudgets FactoryClientBudgets() {
    pl::Lock<pl::CriticalSection> lock(BudgetLock());
    return g_factoryBudgets ? *g_factoryBudgets : HttpClient::DefaultBudgets();
}

FactoryQuery& FactoryQuery::Add(std::string_view name, std::string_view rawValue) {
    // The first parameter gets "?" and later ones "&". If the path already carries a query, as in
    // "a?x=1", the first one also gets "&".
    query_ += query_.empty() && path_.find('?') == std::string::npos ? '?' : '&';
    query_.append(name);
    query_ += '=';
    // Only the value is encoded; the name is appended as it is and must already be fit for a URL.
    query_ += PercentEncode(rawValue);
    return *this;
}

FactoryQuery& FactoryQuery::Add(std::string_view name, int value) {
    return Add(name, std::to_string(value));
}

// An empty optional means success; otherwise it holds the message to show. The number 200 is a
// failure too, because only the text "200" is accepted.
std::optional<std::string> JudgeFactoryReply(std::string_view reply) {
    const Json root = ParseJson(reply);
    if (root == nullptr) {
        return std::string("访问服务器失败:jsRoot=NULL");
    }
    const cJSON* ack = cJSON_GetObjectItem(root.get(), "ack");  // any case of the name
    if (ack == nullptr) {
        return std::string("访问服务器失败:ack=NULL");
    }
    if (cJSON_IsString(ack)) {
        const std::string text = ack->valuestring != nullptr ? ack->valuestring : "";
        if (text == "200") {
            return std::nullopt;
        }
        return "访问服务器失败:ack=" + text;
    }
    // A number or any other value is an error code other than "200".
    return "访问服务器失败:ack=" + PrintUnformatted(ack);
}

// Cuts from the first quote to the last, so quotes in between survive: "a"b" yields a"b. With no
// quote or a single one the result is empty.
std::string ExtractQuotedText(std::string_view text) {
    const size_t first = text.find('"');
    const size_t last = text.rfind('"');
    if (first == std::string_view::npos || last == first) {
        return {};
    }
    return std::string(text.substr(first + 1, last - first - 1));
}

std::string ReadFuselageSn(std::string_view reply) {
    const Json root = ParseJson(reply);
    const cJSON* data = root != nullptr ? cJSON_GetObjectItem(root.get(), "data") : nullptr;
    const cJSON* sn = data != nullptr ? cJSON_GetObjectItem(data, "sn") : nullptr;
    // Only a text is a serial: the quotes of a printed object or array would
    // otherwise cut a piece of it out as the label's serial, and an escaped
    // character would arrive with its backslash.
    if (!cJSON_IsString(sn) || sn->valuestring == nullptr) {
        return {};
    }
    // Printed on the label and shown in the status: no control characters.
    const std::string serial = sn->valuestring;
    // A serial with a control character is rejected whole, not stripped, since a shortened serial
    // would name a different unit.
    return pl::str::HasControlByte(serial) ? std::string() : serial;
}

// Returns the HTTP status only if the reply's ack is good, and -1 otherwise, even when the status
// was 200. Callers therefore compare with 200. A rejected reply stays in the output so that they
// can log it.
int ServerGet(ProductionSession& s, std::string_view path, std::string& reply) {
    reply.clear();
    std::string host;
    uint16_t port = 80;
    std::string problem;
    if (!FactoryServerEndpoint(host, port, problem)) {
        // An unusable address is reported for the main window as well, whereas a rejected reply is
        // kept quiet there.
        ReportFailure(s, std::string("访问服务器失败:") + problem);
        return -1;
    }
    const std::string user = pl::Secret("FactoryServerUser").value_or("");
    const std::string password = pl::Secret("FactoryServerPassword").value_or("");
    HttpClient client(host.c_str(), user.c_str(), password.c_str(), nullptr, port);
    client.SetBudgets(FactoryClientBudgets());
    client.AppendHeader("Content-Type:application/x-www-form-urlencoded\r\n");
    const int status = client.Get(path, &reply);
    client.Close();
    if (const auto failure = JudgeFactoryReply(reply)) {
        // The main window's flow judges the reply without a message.
        if (!s.fields.mainWindow) {
            ReportFailure(s, *failure);
        }
        return -1;
    }
    return status;
}

// An empty result covers both a failed request and a reply without a usable serial; only the
// failed request sets the status text here.
std::string GetFuselageMarkSn(ProductionSession& s) {
    s.SetFactoryServerFlag(true);
    std::string reply;
    if (ServerGet(s, kFuselagePath, reply) != 200) {
        s.SetFactoryServerText("从服务器获取SN失败");
        s.ShowStatus("从服务器获取SN失败,请重试");
        WriteLogPairText("http请求错误,Error Code = ", reply.c_str());
        return {};
    }
    return ReadFuselageSn(reply);
}

// True means that no upload is needed here, not that the server has stored the values.
bool SubmitIdIccidImei(ProductionSession& s, std::string_view id, std::string_view iccid,
                       std::string_view imei) {
    WriteSessionLog(s.fields.windowIndex, "外发版无需上传ID ICCID IMEI，ID:" + std::string(id) +
                                              ", ICCID:" + std::string(iccid) +
                                              ", IMEI:" + std::string(imei));
    return true;
}

bool SubmitCustomBrand(ProductionSession&, std::string_view, std::string_view) {
    return true;
}

namespace production::test {
// The budgets are copied, so the caller's object may go away afterwards; null restores the
// defaults. Clients pick up budgets when they are set up, so existing ones keep theirs.
void SetFactoryClientBudgets(const qvcommon::HttpBudgets* budgets) {
    pl::Lock<pl::CriticalSection> lock(BudgetLock());
    if (budgets != nullptr) {
        g_factoryBudgets = *budgets;
    } else {
        g_factoryBudgets.reset();
    }
}
}  // namespace production::test
