// The single ownership upload request (see idbelonguploader.h).
#include "platform/idbelonguploader.h"

#include "common/logfile.h"
#include "pl/str.h"
#include "platform/idbelongfile.h"
#include "platform/platformform.h"
#include "platform/platformsecrets.h"
#include "settings/stationini.h"

void IdBelongUploader::SetServer(std::string server) {
    server_ = std::move(server);
    loaded_ = true;
}

void IdBelongUploader::LoadServerOnce() {
    if (loaded_ || !server_.empty()) {
        return;
    }
    // The never-shown object: the address comes from the station file on
    // first use and stays for its life.
    server_ = cfg::ReadText(cfg::IPCChecParam::IDBelongSever, cfg::kDevMnger);
    loaded_ = true;
    WriteLogPair("ID归属服务器域名", server_);
}

bool IdBelongUploader::UploadIdBelongData(const std::string& ids, std::string& message, int& code) {
    LoadServerOnce();
    std::string data, error;
    qvplatform::PlatformSecrets secrets;
    if (!qvplatform::LoadPlatformSecrets(secrets, false, error)) {
        code = -1;
    } else {
        const std::string body = qvplatform::MakeUploadBody(ids, secrets.signKey);
        code = PostPlatformForm(server_, qvplatform::kIdBelongUploadPath, body, data, error);
    }
    switch (code) {
        case 0:
            message = "上传设备ID归属成功: " + data;
            break;
        case -2:
            message = "上传设备ID归属请求异常,解析结果失败: " + data;
            break;
        case -3:
            message = "上传设备ID归属请求异常! " + error;
            break;
        default:
            message = "上传设备ID归属请求失败: " + error;
            break;
    }
    // The message is logged and shown: a reply it repeats never carries a
    // login token there.
    message = qvplatform::RedactLoginToken(message);
    WriteLog(message);
    return code == 0;
}
