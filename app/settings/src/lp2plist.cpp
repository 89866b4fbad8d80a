// The record server's LP2P list (settings/lp2plist.h).
#include "settings/lp2plist.h"

#include <cjson/cJSON.h>

#include "settings/listsections.h"
#include "settings/stationini.h"
#include "settings/texthelpers.h"

namespace cfg {

namespace {

// Spelled as the record server has always received it.
constexpr std::string_view kHeaderText =
    "Accept:test/html,application/xhtml+xml */*\r\nAccept-Language:zh-cn\r\n"
    "Accept-Encodeing:gzip,deflate\r\nConnection:Keep-Alive\r\n";

}  // namespace

qvcommon::HttpBudgets RecordServerBudgets() {
    // Starts from the defaults of HttpBudgets; only the four fields below are changed.
    qvcommon::HttpBudgets b;
    b.connectMs = 10000;
    b.connectAttempts = 3;
    b.sendMs = 6000;
    b.receiveMs = 10000;
    return b;
}

// Returns 0 with the reply in text, or a negative code with text empty: -1 no transport, -2 no
// usable or reachable host, -3 request refused, -5 a status other than 200, -6 sending or reading
// failed.
int HttpGetServerText(std::string_view path, std::string& text,
                      const qvcommon::HttpBudgets& budgets) {
    text.clear();
    const std::string configured = ReadText(RecordServer::Host, kAdvancedOemWnd);
    std::string host;
    uint16_t port = 80;
    // An empty or unparsable setting gives the same -2 as a server that cannot be reached, so
    // callers cannot tell these cases apart by the code.
    if (configured.empty() || !qvcommon::SplitHostPort(configured, host, port)) {
        return -2;
    }
    qvcommon::HttpRequestSpec spec;
    spec.verb = "GET";
    spec.host = host;
    spec.port = port;
    spec.target = path;
    spec.headerBlock = kHeaderText;
    spec.agent = host;
    spec.budgets = budgets;
    // Goes with the status test below: the body matters only for a 200 reply.
    spec.bodyRead = qvcommon::BodyRead::On200;
    qvcommon::HttpTransport transport(false);
    const qvcommon::HttpOutcome out = transport.Perform(spec);
    switch (out.phase) {
        case qvcommon::HttpPhase::NotCreated:
            return -1;
        case qvcommon::HttpPhase::Refused:
            // The header text is fixed and safe: only the host (and with it the
            // agent) can be refused, so -4 never arises here.
            return -3;
        case qvcommon::HttpPhase::SendFailed:
            // A failed connection or name lookup means the server was not reached, hence -2; other
            // send failures become -6.
            if (out.error == qvcommon::kHttpErrCannotConnect ||
                out.error == qvcommon::kHttpErrNameNotResolved) {
                return -2;
            }
            return -6;
        case qvcommon::HttpPhase::ReadFailed:
            return -6;
        case qvcommon::HttpPhase::Complete:
            break;
    }
    if (out.status != 200) {
        return -5;
    }
    // A 200 status alone is not success: without the body there is no text to hand over.
    if (!out.bodyRead) {
        return -6;
    }
    text = qvcommon::JoinReplyLines(out.body);
    return 0;
}

// Bad JSON, or a "list" that is absent or not an array, gives an empty vector, the same result as
// an empty list.
std::vector<Lp2pServer> ParseLp2pList(std::string_view text) {
    std::vector<Lp2pServer> servers;
    cJSON* doc = cJSON_ParseWithLength(text.data(), text.size());
    if (doc == nullptr) {
        return servers;
    }
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(doc, "list");
    if (cJSON_IsArray(list)) {
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, list) {
            const cJSON* desc = cJSON_GetObjectItemCaseSensitive(item, "chnDesc");
            const cJSON* server = cJSON_GetObjectItemCaseSensitive(item, "lp2pServer");
            // Skips just this entry, so one incomplete item does not lose the others. The test
            // must come before valuestring is used below.
            if (!cJSON_IsString(desc) || !cJSON_IsString(server)) {
                continue;
            }
            Lp2pServer entry;
            std::string gbk;
            Utf8ToGbk(pl::Utf8String::FromBytes(desc->valuestring), gbk);
            // Both texts become lines of the station file: no line breaks.
            entry.description = StripLineBreaks(gbk);
            // The address has its line breaks removed but, unlike the description, is not
            // converted to GBK.
            entry.address = StripLineBreaks(server->valuestring);
            servers.push_back(std::move(entry));
        }
    }
    // Frees the whole tree, including the valuestring texts, so the entries must hold their own
    // copies by now. The loop has no early return that would skip this call.
    cJSON_Delete(doc);
    return servers;
}

}  // namespace cfg
