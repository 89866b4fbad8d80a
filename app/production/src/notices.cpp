// The burn and test notices (see production/notices.h).
#include "production/notices.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/cjsonptr.h"
#include "common/httpclient.h"
#include "common/logfile.h"
#include "pl/str.h"
#include "production/factory.h"
#include "production/productionsession.h"
#include "userbox.h"

namespace {

using qvcommon::Json;

// Reports burn, accessory and WIFI throughput results to the factory server, one GET request each,
// built from the session's customer, user and station ids plus the caller's serial. The burn and
// accessory reports go through ServerGet and are judged by the HTTP status alone. The WIFI record
// opens its own HttpClient and also demands that ReplyAck finds an "ack" of 200 in the reply.
// UrlEncode prepares the uid of the burn report, and nothing is kept here between calls.
constexpr char kKeptPunctuation[] = "=!~*'()";

}  // namespace

bool IsAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char HexDigitChar(int value) {
    return "0123456789ABCDEF"[value & 0x0F];
}

// Space becomes "+", letters, digits and the kept punctuation pass unchanged, and each other byte
// becomes "%" with two upper-case hex digits: "A b/" gives "A+b%2F". The source is read up to its
// NUL, so the length argument plays no part, and a null source gives an empty text.
void UrlEncode(const char* source, size_t /*length*/, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) {
        return;
    }
    size_t used = 0;
    // Four free bytes are demanded for any character: three for an escape and one for the
    // terminator. An escape is thus never split: "//" in a buffer of 6 gives "%2F", in one of 7
    // "%2F%2F".
    for (const char* p = source; p != nullptr && *p != '\0' && outSize - used >= 4; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == ' ') {
            out[used++] = '+';
        } else if (IsAsciiAlnum(c) || std::strchr(kKeptPunctuation, c) != nullptr) {
            out[used++] = static_cast<char>(c);
        } else {
            out[used++] = '%';
            out[used++] = HexDigitChar(c >> 4);
            out[used++] = HexDigitChar(c & 0x0F);
        }
    }
    out[used] = '\0';
}

// The flag tells a missing "ack" from an empty one. A reply that is not JSON counts as missing.
std::string ReplyAck(std::string_view reply, bool& present) {
    present = false;
    const Json root(cJSON_ParseWithLength(reply.data(), reply.size()));
    const cJSON* ack = root != nullptr ? cJSON_GetObjectItem(root.get(), "ack") : nullptr;
    if (ack == nullptr) {
        return {};
    }
    present = true;
    if (cJSON_IsString(ack) && ack->valuestring != nullptr) {
        return ack->valuestring;
    }
    // An ack that is not a string is printed as JSON, so the number 200 and the string "200" both
    // compare equal to "200" in the callers. If printing fails the text is empty while present
    // stays true, which reads as a refusal.
    char* printed = cJSON_PrintUnformatted(ack);
    std::string text = printed != nullptr ? printed : "";
    cJSON_free(printed);
    return text;
}

int NotifyBurnResult(ProductionSession& s, std::string_view sn, std::string_view uid,
                     std::string_view mac, std::string_view wmac, int result) {
    // The UID is encoded once, by UrlEncode, into room for three bytes per
    // source byte: never cut.
    const std::string rawUid(uid);
    std::vector<char> encoded(3 * rawUid.size() + 4);
    UrlEncode(rawUid.c_str(), rawUid.size(), encoded.data(), encoded.size());
    // The encoded uid is joined on as plain text instead of through Add, and the result then
    // serves as the start of a second query that takes the remaining fields.
    const std::string head = FactoryQuery("ProductionApi/burnNotity")
                                 .Add("customer_id", s.upload.customerId)
                                 .Add("user_id", s.fields.userId)
                                 .Add("positions_id", s.fields.stationId)
                                 .Add("sn", sn)
                                 .Text() +
                             "&uid=" + encoded.data();
    const std::string path = FactoryQuery(head)
                                 .Add("mac", mac)
                                 .Add("wmac", wmac)
                                 .Add("result", result)
                                 .Add("describe", "{}")
                                 .Text();
    std::string reply;
    const int status = ServerGet(s, path, reply);
    WriteSessionLog(s.fields.windowIndex, reply);
    // The reply's content is only logged; HTTP 200 alone decides.
    return status == 200 ? 0 : -1;
}

// Sends a fixed record, result 1 with a weight of "0 kg"; only the serial and the session's ids
// vary. A failure returns the HTTP status itself, not -1.
int RecordAccessoriesTest(ProductionSession& s, std::string_view sn) {
    const std::string path = FactoryQuery("ProductionApi/recordAccessoriesTest")
                                 .Add("customer_id", s.upload.customerId)
                                 .Add("user_id", s.fields.userId)
                                 .Add("positions_id", s.fields.stationId)
                                 .Add("sn", sn)
                                 .Add("result", 1)
                                 .Add("describe", "{\"DataList\":{\"AccessoriesWeight\":\"0 kg\"}}")
                                 .Text();
    std::string reply;
    const int status = ServerGet(s, path, reply);
    if (status != 200) {
        s.ShowStatus("http请求错误");
        WriteLogPairText("http请求错误,Error Code = ", reply.c_str());
        return status;
    }
    return 0;
}

// Returns 0 only when the server answers HTTP 200 and acknowledges with 200; each failure gives
// -1. The operator sees a box for a bad endpoint, a failed request or a refusal, while a reply
// without an ack leaves its trace only in the log.
int RecordWifiTest(ProductionSession& s, std::string_view sn, int result, std::string_view wmac,
                   std::string_view describe) {
    std::string host;
    uint16_t port = 80;
    std::string problem;
    if (!FactoryServerEndpoint(host, port, problem)) {
        WriteSessionLog(s.fields.windowIndex, problem);
        ShowRecordBox(pl::str::Format("上传WIFI吞吐量测试结果错误(错误码%d)", -1));
        return -1;
    }
    // The leading "/" is part of this record's path as the server knows it.
    const std::string path = FactoryQuery("/ProductionApi/recordWIFITest")
                                 .Add("customer_id", s.upload.customerId)
                                 .Add("user_id", s.fields.userId)
                                 .Add("positions_id", s.fields.stationId)
                                 .Add("sn", sn)
                                 .Add("w_mac", wmac)
                                 .Add("result", result != 0 ? 1 : 0)
                                 .Add("describe", describe)
                                 .Text();
    HttpClient client(HttpClient::NoCredentials{}, host.c_str(), nullptr, port);
    client.SetBudgets(FactoryClientBudgets());
    std::string reply;
    const int status = client.Get(path, &reply);
    client.Close();
    WriteSessionLog(s.fields.windowIndex, path);
    WriteSessionLog(s.fields.windowIndex, reply);
    if (status != 200) {
        ShowRecordBox(pl::str::Format("上传WIFI吞吐量测试结果错误(错误码%d)", status));
        return -1;
    }
    bool present = false;
    const std::string ack = ReplyAck(reply, present);
    if (!present) {
        // No acknowledgement is no acceptance.
        return -1;
    }
    if (ack != "200") {
        ShowRecordBox("上传WIFI吞吐量,服务器失败:" + ack);
        return -1;
    }
    return 0;
}
