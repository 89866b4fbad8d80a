// ICCID/IMEI upload and the Tuya identity query (see production/iccid.h).
#include "production/iccid.h"

#include <cjson/cJSON.h>

#include "common/logfile.h"
#include "pl/str.h"
#include "production/factory.h"
#include "production/productionsession.h"
#include "production/secretmask.h"
#include "settings/stationini.h"

namespace {

// The main window's label upload: customer 4 of the line's fixed account,
// skipped while [IPCChecParam] bUploadICCIDIMEI is off.
bool UploadFromMainWindow(ProductionSession& s, const std::string& id, const std::string& card,
                          const std::string& module) {
    // A disabled upload counts as success, so the caller goes on as if the values had been sent.
    if (!cfg::IsOn(cfg::IPCChecParam::bUploadICCIDIMEI, cfg::kProduction)) {
        return true;
    }
    // Cleared before the attempt, so a text found afterwards belongs to this upload and not to an
    // earlier one.
    s.iccidUploadError.clear();
    s.SetFactoryServerFlag(true);
    const std::string path = FactoryQuery("OldProductionApi/uploadIccidDeviceId")
                                 .Add("customerId", 4)
                                 .Add("userId", "P00001")
                                 .Add("positionId", "20200417")
                                 .Add("deviceId", id)
                                 .Add("iccid", card)
                                 .Add("imei", module)
                                 .Text();
    std::string reply;
    // ServerGet gives 200 only when both the HTTP status and the ack are good, so no separate look
    // at the reply is needed.
    if (ServerGet(s, path, reply) == 200) {
        WriteLog(pl::str::Format("上传ICCID IMEI成功 ID:%s, ICCID:%s, IMEI:%s", id.c_str(),
                                 card.c_str(), module.c_str()));
        return true;
    }
    // ServerGet shows no message for a rejected reply in the main window, so the operator learns
    // of the failure through these lines.
    s.iccidUploadError = "ICCID IMEI 上传服务器失败";
    s.SetFactoryServerText(s.iccidUploadError);
    s.ShowStatus("ICCID IMEI 上传服务器失败,请重试");
    WriteLogPairText("http请求错误,Error Code = ", reply.c_str());
    return false;
}

}  // namespace

bool UploadIccidImei(ProductionSession& s, std::string_view deviceId, std::string_view iccid,
                     std::string_view imei) {
    // The views need not end in a zero byte, while the %s formats below do require it, hence the
    // copies.
    const std::string id(deviceId), card(iccid), module(imei);
    // The main window takes its own route, with a fixed account and the on/off setting; the
    // channel route below ignores that setting and leaves its mark in the session.
    if (s.fields.mainWindow) {
        return UploadFromMainWindow(s, id, card, module);
    }
    s.iccidUploadError.clear();
    // Set before the request and left at 1 whatever the outcome, so it says that an upload was
    // started, not that it succeeded.
    s.iccidUploadMark = 1;
    const int window = s.fields.windowIndex;
    WriteSessionLog(window, pl::str::Format("开始上传绑定 SN:%s, ICCID:%s, IMEI:%s", id.c_str(),
                                            card.c_str(), module.c_str()));
    const std::string path = FactoryQuery("OldProductionApi/uploadIccidDeviceId")
                                 .Add("customerId", s.upload.customerId)
                                 .Add("userId", s.fields.userId)
                                 .Add("positionId", s.fields.stationId)
                                 .Add("deviceId", id)
                                 .Add("iccid", card)
                                 .Add("imei", module)
                                 .Text();
    std::string reply;
    // A result of -1 is not an HTTP code: it stands for an unusable server address or a rejected
    // ack. ServerGet has then already put the detailed reason on the overlay.
    const int result = ServerGet(s, path, reply);
    if (result == 200) {
        WriteSessionLog(window, pl::str::Format("上传ICCID IMEI成功 ID:%s, ICCID:%s, IMEI:%s",
                                                id.c_str(), card.c_str(), module.c_str()));
        return true;
    }
    s.iccidUploadError = "ICCID IMEI 上传服务器失败";
    s.ShowStatus("ICCID IMEI 上传服务器失败,请重试");
    WriteSessionLog(
        window, pl::str::Format("上传ICCID IMEI失败，http请求错误，httpcode:%d，"
                                "result:%s，ID:%s, ICCID:%s, IMEI:%s",
                                result, reply.c_str(), id.c_str(), card.c_str(), module.c_str()));
    return false;
}

// Returns 0 when both members were read, 1 for text that is not JSON, 2 without a textual userKey
// and 3 without a textual qrcodeUrl. The outputs are filled in that order, so code 3 leaves rtmpSn
// set and qrLink untouched, while 1 and 2 change neither.
int ReadTuyaReply(std::string_view reply, std::string& qrLink, std::string& rtmpSn) {
    cJSON* root = cJSON_ParseWithLength(reply.data(), reply.size());
    if (root == nullptr) {
        return 1;
    }
    int result = 0;
    const cJSON* key = cJSON_GetObjectItem(root, "userKey");
    const cJSON* link = cJSON_GetObjectItem(root, "qrcodeUrl");
    // The type check also covers a missing member, because cJSON_IsString is false for null; the
    // text is therefore never read through a null pointer.
    if (!cJSON_IsString(key)) {
        result = 2;
    } else {
        rtmpSn = key->valuestring;
        if (!cJSON_IsString(link)) {
            result = 3;
        } else {
            qrLink = link->valuestring;
        }
    }
    // The tree owns both texts, so it may go only after they are copied. Every path after a
    // successful parse has to reach this line; an early return above would leak it.
    cJSON_Delete(root);
    return result;
}

// The outputs are meaningful only when this returns true, since a reply without qrcodeUrl fails
// after rtmpSn has been filled.
bool GetTUYAIpcSN(ProductionSession& s, std::string& qrLink, std::string& rtmpSn) {
    const int window = s.fields.windowIndex;
    std::string reply;
    const int result = s.CameraGet(kTuyaDeviceInfoPath, reply);
    // Logged before the result is judged, so failed queries leave a trace too. The userKey is
    // masked here and again in the success line below.
    WriteSessionLog(window, pl::str::Format("GetTUYAIpcSN, 查询RTMP SN, cgi:%s, ret:%d, result:%s",
                                            kTuyaDeviceInfoPath, result,
                                            MaskJsonMember(reply, "userKey").c_str()));
    // CameraGet reports success as 0, not as 200 like ServerGet.
    if (result != 0) {
        const std::string text =
            (result == 404 || result == 400 || result == 500)
                ? pl::str::Format("不支持查询RTMP SN (错误码%d)", result)
                : pl::str::Format("不支持查询RTMP SN (%s)", std::to_string(result).c_str());
        s.ShowStatus(text);
        return false;
    }
    switch (ReadTuyaReply(reply, qrLink, rtmpSn)) {
        // Parse failures go to the channel log only; unlike a failed query they do not change the
        // status display.
        case 1:
            WriteChannelLog(window, "解析RTMP SN失败，json是空的");
            return false;
        case 2:
            WriteChannelLog(window, "解析RTMP SN失败，没有userKey字段");
            return false;
        case 3:
            WriteChannelLog(window, "解析短链失败，没有qrcodeUrl字段");
            return false;
        default:
            break;
    }
    WriteSessionLog(window, "成功获取短链(烧录后 需重启才生效):" + qrLink);
    WriteSessionLog(window, "成功RTMP SN:" + MaskKey(rtmpSn));
    return true;
}
