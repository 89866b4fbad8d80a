// The camera's audio encoder switch (see custom/audioencoder.h).
#include "custom/audioencoder.h"

#include <cjson/cJSON.h>

#include "common/httpauth.h"
#include "custom/oemjson.h"
#include "pl/str.h"
#include "session/devtestsession.h"

namespace custom {
namespace {

constexpr char kEncoderPath[] = "/NetSDK/Audio/encode/channel/101";

// The failure texts of a request; its status is the result.
int Failed(CDevTestSession& s, const char* format, int status) {
    s.ShowStatus(pl::str::Format(format, status));
    if (status == 404) {
        s.ShowStatus("不支持的接口");
    } else if (status == 401) {
        s.ShowStatus("用户名或密码错误，尝试修改为默认后重试");
    }
    return status;
}

}  // namespace

std::string SwitchedEncoderDocument(std::string_view reply, int mode) {
    cJSON* root = cJSON_ParseWithLength(reply.data(), reply.size());
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        return {};
    }
    if (cJSON_GetObjectItem(root, "enabled") != nullptr) {
        cJSON_ReplaceItemInObject(root, "enabled", cJSON_CreateBool(mode == 1));
    }
    char* printed = cJSON_Print(root);
    std::string body = printed != nullptr ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(root);
    return body;
}

int DisableAudioEncoder(CDevTestSession& s, int mode) {
    std::string reply;
    int rc = s.HttpGet(kEncoderPath, GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        return Failed(s, "音频解码获取时返回失败(错误码：%d)", rc);
    }
    const std::string body = SwitchedEncoderDocument(reply, mode);
    if (body.empty()) {
        return Failed(s, "音频解码获取时返回失败(错误码：%d)", -1);
    }
    std::string answer;
    rc = s.HttpPut(kEncoderPath, GetHttpAuthorization(), body, answer);
    if (rc != 0) {
        return Failed(s, "音频解码设置时返回失败(错误码：%d)", rc);
    }
    // An answer that says so itself is a refusal, whatever its HTTP status:
    // the encoder was not switched.
    const int code = AnswerStatus(answer);
    if (code != 0) {
        return Failed(s, "音频解码设置时返回失败(错误码：%d)", code);
    }
    return 0;
}

}  // namespace custom
