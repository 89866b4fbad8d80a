// Wireless-MAC allocation, burn and notice (see production/wmacburn.h).
#include "production/wmacburn.h"

#include <cjson/cJSON.h>

#include <exception>

#include "common/cjsonptr.h"
#include "common/httpclient.h"
#include "common/logfile.h"
#include "pl/str.h"
#include "pl/win.h"
#include "production/factory.h"
#include "production/macwrite.h"
#include "production/productionsession.h"
#include "settings/stationini.h"

namespace {

// Obtains a wireless MAC from the factory server, burns it into the camera, reads it back and
// reports the result. BurnSeparateWmac runs the sequence: DistributeWmac allocates, the prefix
// check guards the device, and NotifyWmacBurn tells the server whether the burn held. Once burning
// has been tried, the notice goes out for success and failure alike. Functions returning int give
// 0 for success and -1 for failure, with a short text in error and details in the session log.
constexpr char kDistributePath[] =
    "ProductionApi/distributeWmac?customer_id=10&user_id=20150307&positions_id=P00001"
    "&product_type=1";
constexpr char kNotifyPath[] =
    "ProductionApi/wmacBurnNotify?customer_id=10&user_id=20150307&positions_id=P00001";

// Owns the parsed tree and frees it on every way out, exceptions included. The root is null when
// the text is not JSON, so check it before use. Copying is barred because two owners would free
// the same tree twice.
struct JsonDoc {
    explicit JsonDoc(const std::string& text)
        : root(cJSON_ParseWithLength(text.data(), text.size())) {}
    ~JsonDoc() { cJSON_Delete(root); }
    JsonDoc(const JsonDoc&) = delete;
    JsonDoc& operator=(const JsonDoc&) = delete;
    cJSON* root;
};

using qvcommon::PrintUnformatted;

// One POST of an empty body to the factory server without credentials;
// the HTTP status, or -1 when no server is configured (its reason logged).
int PostWithoutCredentials(ProductionSession& s, const std::string& path, std::string& reply) {
    std::string host;
    uint16_t port = 80;
    std::string problem;
    // Without an endpoint nothing is sent, and -1 cannot be mistaken for an HTTP status; callers
    // need only compare with 200.
    if (!FactoryServerEndpoint(host, port, problem)) {
        WriteSessionLog(s.fields.windowIndex, problem);
        return -1;
    }
    HttpClient client(HttpClient::NoCredentials{}, host.c_str(), nullptr, port);
    client.SetBudgets(FactoryClientBudgets());
    const int status = client.Post(path, "", &reply);
    client.Close();
    return status;
}

void Log(const ProductionSession& s, const std::string& text) {
    WriteSessionLog(s.fields.windowIndex, text);
}

}  // namespace

// Turns the allocation reply into an upper-case MAC with colons. On failure mac is empty, error
// holds the short text for the caller, and logLine the reason, which the caller must log itself.
int ReadDistributeReply(const std::string& reply, std::string& mac, std::string& error,
                        std::string& logLine) {
    mac.clear();
    try {
        JsonDoc doc(reply);
        const cJSON* ack = doc.root != nullptr ? cJSON_GetObjectItem(doc.root, "ack") : nullptr;
        if (ack != nullptr) {
            // Accepts the ack as text or number: "200" and 200 both become the code 200.
            const std::string code = cJSON_IsString(ack) && ack->valuestring != nullptr
                                         ? std::string(ack->valuestring)
                                         : PrintUnformatted(ack);
            // 530 means the server has no wireless MACs left; it gets its own message because
            // asking again would not help until more are uploaded.
            if (code == "530") {
                logLine = "请求单独分配 无线MAC失败，上传的无线MAC已用完，错误码：" + code;
                error = "无线MAC已用完 (" + code + ")";
                return -1;
            }
            if (code != "200") {
                logLine = "请求单独分配 无线MAC失败，错误码：" + code;
                error = "请求无线MAC失败 (" + code + ")";
                return -1;
            }
            const cJSON* data = cJSON_GetObjectItem(doc.root, "data");
            const cJSON* wmac = data != nullptr ? cJSON_GetObjectItem(data, "wmac") : nullptr;
            if (cJSON_IsString(wmac) && wmac->valuestring != nullptr) {
                // An empty wmac passes this test on purpose of the check below: it is reported as
                // an empty MAC, not as an invalid one.
                if (*wmac->valuestring != '\0' && !IsBareMac(wmac->valuestring)) {
                    logLine =
                        std::string("请求单独分配 无线MAC失败，MAC无效：") + wmac->valuestring;
                    error = "请求无线MAC失败";
                    return -1;
                }
                mac = pl::str::MakeUpper(FormatMacColons(wmac->valuestring));
            }
        }
    } catch (const std::exception& e) {
        mac.clear();
        logLine = std::string("请求单独分配 无线MAC失败，有异常：") + e.what();
        error = "请求无线MAC失败";
        return -1;
    } catch (...) {
        mac.clear();
        logLine = "请求单独分配 无线MAC失败，未知异常";
        error = "请求无线MAC失败";
        return -1;
    }
    // Catches what fell through without an error: a reply that is not JSON, no ack, no data, or a
    // wmac that is missing, empty or not a string.
    if (mac.empty()) {
        logLine = "请求单独分配 无线MAC失败，MAC是空的";
        error = "请求无线MAC失败";
        return -1;
    }
    return 0;
}

// Unlike ReadDistributeReply this takes a text ack only: "200" gives 200, while the number 200
// gives an empty string, as does a reply that is not JSON.
std::string ReadReplyAck(const std::string& reply) {
    JsonDoc doc(reply);
    const cJSON* ack = doc.root != nullptr ? cJSON_GetObjectItem(doc.root, "ack") : nullptr;
    // Only a text is an acknowledgement: the quotes of a printed array or
    // object (["200"], {"200":1}) would otherwise give "200".
    return cJSON_IsString(ack) ? ExtractQuotedText(PrintUnformatted(ack)) : std::string();
}

// Asks for one MAC of the batch in s.label.wmacBatch. The log gets the full URL and reply before
// the status is judged, so failed requests are recorded too.
int DistributeWmac(ProductionSession& s, std::string& mac, std::string& error) {
    mac.clear();
    const std::string path =
        FactoryQuery(kDistributePath).Add("batch_num", s.label.wmacBatch).Text();
    std::string reply;
    const int status = PostWithoutCredentials(s, path, reply);
    Log(s, "请求单独分配 无线MAC，url：" + path + "，ret：" + std::to_string(status) +
               "，result：" + reply);
    if (status != 200) {
        Log(s, "请求单独分配 无线MAC失败");
        error = "请求无线MAC失败";
        return -1;
    }
    std::string logLine;
    if (ReadDistributeReply(reply, mac, error, logLine) != 0) {
        Log(s, logLine);
        return -1;
    }
    return 0;
}

int NotifyWmacBurn(ProductionSession& s, const std::string& serial, int result,
                   const std::string& mac, std::string& error) {
    // {"sn":"<serial>"}, the serial escaped as JSON text.
    qvcommon::Json record(cJSON_CreateObject());
    // cJSON escapes the serial, so a quote or backslash in it cannot break the describe text.
    cJSON_AddStringToObject(record.get(), "sn", serial.c_str());
    const std::string describe = PrintUnformatted(record.get());
    const std::string path = FactoryQuery(kNotifyPath)
                                 .Add("wmac", mac)
                                 .Add("result", result)
                                 .Add("describe", describe)
                                 .Text();
    std::string reply;
    const int status = PostWithoutCredentials(s, path, reply);
    Log(s, "上传 单独烧录无线MAC的结果，url：" + path + "，ret：" + std::to_string(status) +
               "，result：" + reply);
    if (status != 200) {
        Log(s, "上传无线MAC烧录结果失败，错误码：" + std::to_string(status));
        error = "上传无线MAC烧录结果失败(" + std::to_string(status) + ")";
        return -1;
    }
    // HTTP 200 only shows that the server answered; the ack inside says whether it took the
    // result.
    const std::string ack = ReadReplyAck(reply);
    if (ack != "200") {
        Log(s, "上传无线MAC烧录结果失败，错误码：" + ack);
        error = "上传无线MAC烧录结果失败(" + ack + ")";
        return -1;
    }
    return 0;
}

bool BurnSeparateWmac(ProductionSession& s, std::string& mac, std::string& error) {
    // Must start empty, because the end of this method reads an empty error as "the burn went
    // well".
    error.clear();
    std::string allocated;
    std::string allocationError;
    if (DistributeWmac(s, allocated, allocationError) != 0 || allocated.empty()) {
        error = allocationError;
        return false;
    }
    // Set before the checks, so the caller has the allocated address even when this returns false.
    mac = allocated;
    const std::string& batch = s.label.wmacBatch;
    Log(s, "单独分配 无线MAC成功：" + mac + "，批次号：" + batch);

    const std::string heads =
        pl::str::MakeUpper(cfg::ReadText(cfg::IPCChecParam::sdovbeginmac, cfg::kProduction)) + ",";
    // Looks for the first eight characters, three bytes with their colons, in the configured list:
    // A1:B2:C3:D4:E5:F6 needs A1:B2:C3 there. Both sides are upper-cased. An empty setting leaves
    // only the comma and refuses every MAC. This exit comes before the burn and sends no notice.
    if (heads.find(pl::str::MakeUpper(mac.substr(0, 8))) == std::string::npos) {
        const std::string text =
            "下载的无线MAC 与 无线MAC校验头 不一致，请确认无线MAC是否上传错了 或 无线MAC校验 "
            "输入错误! \r\n\r\n无线MAC：" +
            mac + "，批次号：" + batch + "\r\n无线MAC校验头：" + heads;
        Log(s, text);
        error = "下载的无线MAC错误";
        s.Box(text, "Quorvex", pl::MB_OK);
        return false;
    }

    Log(s, "开始烧录无线MAC：" + mac);
    bool burned = false;
    if (SetWirelessMac(s, s.label.cameraAddress, mac)) {
        s.ShowStatus("无线MAC烧录成功");
        Log(s, "无线MAC烧录成功：" + mac);
        std::string read;
        // A successful write is not enough: burned becomes true only if the device returns the
        // same MAC, compared without regard to case.
        const bool ok = GetWirelessMac(s, s.label.cameraAddress, read);
        Log(s, "复检烧录的无线MAC，批次号：" + batch + "，服务器无线MAC：" + mac +
                   "，设备无线MAC：" + read);
        if (ok && !read.empty()) {
            const std::string upper = pl::str::MakeUpper(read);
            if (pl::str::EqualsNoCase(upper, mac)) {
                Log(s, "复检烧录的无线MAC成功：" + mac);
                // The session takes the address read from the device, and only after it matched.
                s.fields.wirelessMac = upper;
                burned = true;
            } else {
                error = "烧录后复检无线MAC不匹配";
                Log(s, "复检烧录的无线MAC不匹配：" + mac);
            }
        } else {
            error = "复检烧录的无线MAC失败";
            Log(s, "复检烧录的无线MAC失败：" + mac);
        }
    } else {
        Log(s, "无线MAC烧录失败：" + mac);
        error = "无线MAC烧录失败";
    }

    std::string noticeError;
    const bool noticed =
        NotifyWmacBurn(s, s.fields.serialNumber, burned ? 1 : 0, mac, noticeError) == 0;
    if (!noticed) {
        Log(s, "上传 无线MAC烧录结果 失败：" + mac);
        // A burn error is the root cause and stays; the notice error is used only when the burn
        // itself succeeded.
        if (error.empty()) {
            error = noticeError;
        }
    } else {
        Log(s, "上传 无线MAC烧录结果 成功：" + mac);
        s.ShowStatus("上传无线MAC烧录结果成功");
    }
    // A good burn whose notice failed still returns false, although the device and
    // s.fields.wirelessMac already hold the new address.
    return burned && noticed;
}
