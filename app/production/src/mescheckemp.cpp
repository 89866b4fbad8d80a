// The MES's employee-barcode check (see production/mescheckemp.h).
#include "production/mescheckemp.h"

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstring>

#include "common/cjsonptr.h"
#include "common/httpclient.h"
#include "common/logfile.h"
#include "common/urlencode.h"
#include "pl/str.h"
#include "production/factory.h"
#include "production/mes.h"
#include "production/secretmask.h"
#include "settings/texthelpers.h"

namespace {

constexpr char kPostTag[] = "MES_CheckEmp Post";
constexpr char kRefusedTag[] = "MES员工条码 验证失败";

std::string Body(const MesEmpTarget& target, std::string_view emp) {
    return "Device=" + PercentEncode(target.device) + "&Station=" + PercentEncode(target.station) +
           "&action=CheckEmp&Emp=" + std::string(emp);
}

// A MES that repeats the barcode in its reply or message (as typed, or as
// sent, percent-encoded) must not bring it into a log line or an error text.
std::string MaskBarcode(const std::string& text, std::string_view barcode) {
    return MaskEveryCopy(MaskEveryCopy(text, barcode), PercentEncode(barcode));
}

// Masks the barcode (and its UTF-8 form) in every member name and text of a
// JSON tree, as they read once unescaped; false when a masked text could
// not be stored (no memory).
bool MaskJsonTexts(cJSON* item, std::string_view barcode, std::string_view utf8) {
    for (; item != nullptr; item = item->next) {
        if (item->string != nullptr) {
            const std::string name = MaskEveryCopy(MaskEveryCopy(item->string, barcode), utf8);
            if (name != item->string) {
                auto* copy = static_cast<char*>(cJSON_malloc(name.size() + 1));
                if (copy == nullptr) {
                    return false;
                }
                std::memcpy(copy, name.c_str(), name.size() + 1);
                if ((item->type & cJSON_StringIsConst) == 0) {
                    cJSON_free(item->string);
                }
                item->string = copy;
                item->type &= ~cJSON_StringIsConst;
            }
        }
        if (cJSON_IsString(item) && item->valuestring != nullptr) {
            const std::string value =
                MaskEveryCopy(MaskEveryCopy(item->valuestring, barcode), utf8);
            if (value != item->valuestring &&
                cJSON_SetValuestring(item, value.c_str()) == nullptr) {
                return false;
            }
        }
        if (!MaskJsonTexts(item->child, barcode, utf8)) {
            return false;
        }
    }
    return true;
}

// The reply as it may be logged or shown. A JSON writer may escape the
// barcode's characters (an "&" as a Unicode escape, a "/" behind a
// backslash), so a reply that is JSON is masked in its unescaped texts and
// shown printed again (what follows the JSON value masked as text).
std::string MaskReply(const std::string& reply, std::string_view barcode) {
    const char* end = nullptr;
    qvcommon::Json root(cJSON_ParseWithLengthOpts(reply.data(), reply.size(), &end, false));
    if (root == nullptr) {
        return MaskBarcode(reply, barcode);
    }
    pl::Utf8String utf8;
    GbkToUtf8(barcode, utf8);
    const std::string utf8Barcode = std::move(utf8).Release();
    if (!MaskJsonTexts(root.get(), barcode, utf8Barcode)) {
        return kMaskedCredential;
    }
    char* printed = cJSON_PrintUnformatted(root.get());
    if (printed == nullptr) {
        return kMaskedCredential;
    }
    std::string shown = printed;
    cJSON_free(printed);
    const size_t used = end != nullptr && end >= reply.data() && end <= reply.data() + reply.size()
                            ? static_cast<size_t>(end - reply.data())
                            : reply.size();
    return shown + MaskBarcode(reply.substr(used), barcode);
}

}  // namespace

bool MES_CheckEmp(const MesEmpTarget& target, std::string_view barcode, std::string& error) {
    error.clear();
    if (barcode.empty()) {
        error = "请输入有效的员工条码";
        WriteLogPair(kPostTag, error);
        return false;
    }
    std::string host;
    uint16_t port = 80;
    if (target.host.empty() || target.path.empty()) {
        error = kMesNotConfigured;
    } else if (!qvcommon::SplitHostPort(target.host, host, port)) {
        error = kMesHostInvalid;
    }
    if (!error.empty()) {
        WriteLogPair(kRefusedTag, error);
        return false;
    }
    std::string reply;
    HttpClient client(host.c_str(), "", "", nullptr, port);
    client.SetBudgets(FactoryClientBudgets());
    client.AppendHeader("Content-Type:application/x-www-form-urlencoded\r\n");
    const int status = client.Post(target.path, Body(target, PercentEncode(barcode)), &reply);
    client.Close();
    const std::string shown = MaskReply(reply, barcode);
    WriteLogPair(kPostTag,
                 pl::str::Format("url:%s, InputData:%s, nRet:%d, result:%s", target.path.c_str(),
                                 Body(target, kMaskedCredential).c_str(), status, shown.c_str()));
    if (status != 200) {
        error = pl::str::Format("MES服务器访问失败，错误码:%d (%s)", status, shown.c_str());
        WriteLogPair(kRefusedTag, error + " (" + shown + ")");
        return false;
    }
    std::string res;
    std::string msgUtf8;
    if (JudgeMesReply(reply, res, msgUtf8)) {
        WriteLogPair("MES员工条码 验证成功", kMaskedCredential);
        return true;
    }
    std::string msg;
    Utf8ToGbk(pl::Utf8String::FromBytes(msgUtf8), msg);
    res = MaskBarcode(res, barcode);
    msg = MaskBarcode(msg, barcode);
    error =
        pl::str::Format("员工条码 \"%s\" 验证失败，输入错误或无权限，请检查后重试 (res:%s, msg:%s)",
                        kMaskedCredential, res.c_str(), msg.c_str());
    WriteLogPair(kRefusedTag, error);
    return false;
}
