// The MES's employee-barcode check (see production/mescheckemp.h).
#include "production/mescheckemp.h"

#include <cstdint>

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
    const std::string shown = MaskBarcode(reply, barcode);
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
