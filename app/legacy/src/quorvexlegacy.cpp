// The main window's legacy members (see legacy/quorvexlegacy.h).
#include "legacy/quorvexlegacy.h"

#include <cjson/cJSON.h>

#include <memory>

#include "common/camerarequest.h"
#include "common/httpauth.h"
#include "common/logfile.h"

int CQuorvexLegacy::HttpRequest(std::string_view verb, std::string_view path,
                                std::string_view authorization, std::string_view body,
                                std::string& reply) {
    // No address, no request: nothing is opened.
    if (m_strDevIP.empty()) {
        return -1;
    }
    const qvcommon::HttpOutcome out =
        qvcommon::PerformCameraRequest(m_strDevIP, m_strDevPort, verb, path, authorization, body);
    switch (out.phase) {
        case qvcommon::HttpPhase::NotCreated:
        case qvcommon::HttpPhase::Refused:
        case qvcommon::HttpPhase::ReadFailed:
            return -1;
        case qvcommon::HttpPhase::SendFailed:
            WriteLog("http SendRequest时发生异常，错误码:" + std::to_string(out.error));
            return -1;
        case qvcommon::HttpPhase::Complete:
            break;
    }
    if (out.status != 200) {
        WriteLog("HTTP返回码： " + std::to_string(out.status));
        return out.status == 0 ? -1 : out.status;
    }
    reply = qvcommon::JoinReplyLines(out.body);
    return 0;
}

int CQuorvexLegacy::HttpGet(std::string_view path, std::string_view authorization,
                            std::string_view body, std::string& reply) {
    return HttpRequest("GET", path, authorization, body, reply);
}

int CQuorvexLegacy::GetValidAreaParams(ValidAreaCircle* fetched) {
    ValidAreaCircle& circle = fetched != nullptr ? *fetched : m_validAreaFetched;
    std::string reply;
    const int rc = HttpGet("/netsdk/image/videomode", GetHttpAuthorization(), {}, reply);
    if (rc != 0) {
        WriteLog("有效区域参数接口返回失败（错误码: " + std::to_string(rc) + "）");
        if (rc == 404) {
            WriteLogText("不支持的接口");
        } else if (rc == 401) {
            WriteLogText("用户名或密码错误，尝试修改为默认后重试");
        }
        return rc;
    }
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(reply.c_str()), &cJSON_Delete);
    if (root == nullptr) {
        ShowStatus("未能获得设备有效区域数据，请检查网络后重试！");
        WriteLog("未能获得设备有效区域数据，请检查网络后重试");
        return -1;
    }
    // cJSON_GetObjectItem looks keys up without regard to case.
    const cJSON* fix = cJSON_GetObjectItem(root.get(), "FixParam");
    if (fix == nullptr) {
        return 0;
    }
    if (const cJSON* first = cJSON_GetArrayItem(fix, 0)) {
        const auto value = [first](const char* key, int32_t old) {
            const cJSON* item = cJSON_GetObjectItem(first, key);
            return cJSON_IsNumber(item) ? static_cast<int32_t>(item->valueint) : old;  // saturated
        };
        circle.x = value("CenterCoordinateX", circle.x);
        circle.y = value("CenterCoordinateY", circle.y);
        circle.radius = value("Radius", circle.radius);
    }
    m_validAreaApplied = circle;
    return 0;
}

int CQuorvexLegacy::ShowValidAreaOnGrid(const ValidAreaCircle& circle) {
    if (m_pValidAreaTarget != nullptr) {
        m_pValidAreaTarget->SetValidArea(circle.x, circle.y, circle.radius);
    }
    return 0;
}
