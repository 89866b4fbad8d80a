// The recorded stream and the release-date check (see custom/recordstream.h).
#include "custom/recordstream.h"

#include "common/httpauth.h"
#include "custom/oemjson.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "sessiontext.h"

namespace custom {
namespace {

// Switches the camera's recorded stream between main and sub by fetching the product document,
// replacing one existing value and sending the whole document back. Each failure goes through Fail
// with a text for the operator, and success needs an explicit zero status in the camera's answer.
// The release-date check is separate and makes no request.
constexpr char kProductPath[] = "/netsdk/v2/product";

using text::Fail;

bool RecordStreamRequestFailed(CDevTestSession& s, std::string& error, int rc) {
    return Fail(s, error,
                (rc == 500 || rc == 404 ? "设备可能不支持录像码流定制(" : "请求定制录像码流失败(") +
                    std::to_string(rc) + ")");
}

}  // namespace

bool CustomizeRecordStream(CDevTestSession& s, const std::string& stream, std::string& error) {
    if (stream != "main" && stream != "sub") {
        return Fail(s, error, "参数异常，录像码流定制失败");
    }
    std::string reply;
    int rc = s.HttpGet(kProductPath, GetHttpAuthorization(), "", reply);
    // Logged before the result is tested, so a failed request leaves its reply in the log too.
    s.Output().SessionLog("get /netsdk/v2/product, Result:" + reply);
    if (rc != 0) {
        return RecordStreamRequestFailed(s, error, rc);
    }
    const JsonPtr document = ParseObject(reply);
    if (document == nullptr) {
        return Fail(s, error, "获取录像码流定制信息异常 (" + reply + ")");
    }
    cJSON* defaults = cJSON_GetObjectItem(document.get(), "default");
    // "Record/Stream" is a single member name containing a slash, not a path through two objects.
    const cJSON* current = cJSON_GetObjectItem(defaults, "Record/Stream");
    // Requires a current value because SetText would otherwise add the member to a camera that
    // doesn't have it.
    if (!cJSON_IsObject(defaults) || !cJSON_IsString(current) || current->valuestring == nullptr ||
        *current->valuestring == '\0') {
        return Fail(s, error, "未找到录像码流定制信息，设备可能不支持");
    }
    if (!SetText(defaults, "Record/Stream", stream)) {
        return Fail(s, error, "未找到录像码流定制信息，设备可能不支持");
    }
    const std::string body = PrintFormatted(document.get());
    if (body.empty()) {
        // Never an empty body: the camera would take it for its whole document.
        return Fail(s, error, "录像码流定制数据生成失败");
    }
    s.Output().SessionLog("put /netsdk/v2/product, Content:" + body);
    // Keeps the GET reply from being logged as the answer to the PUT.
    reply.clear();
    rc = s.HttpPut(kProductPath, GetHttpAuthorization(), body, reply);
    s.Output().SessionLog("put /netsdk/v2/product, Result:" + reply);
    if (rc != 0) {
        return RecordStreamRequestFailed(s, error, rc);
    }
    const JsonPtr answer = ParseObject(reply);
    const cJSON* status = cJSON_GetObjectItem(answer.get(), "statusCode");
    // Stricter than AnswerStatus: a reply that isn't JSON or has no numeric statusCode is a
    // failure here.
    if (!cJSON_IsNumber(status)) {
        return Fail(s, error, "录像码流定制 反馈的结果异常(" + reply + ")");
    }
    if (StatusCode(status) != 0) {
        return Fail(s, error, "录像码流定制失败，状态码:" + std::to_string(StatusCode(status)));
    }
    return true;
}

bool CheckFirmwareReleaseDate(CDevTestSession& s, const std::string& cameraDate) {
    s.Output().SessionLog("当前设备固件发布日期：" + cameraDate + ", 目标固件发布日期：" +
                          s.m_run.ReleaseDate + " ");
    // Compares the dates as plain text, so the same day written in another format doesn't match.
    return cameraDate == s.m_run.ReleaseDate;
}

}  // namespace custom
