// Single-item reads of the camera's own module results (see
// custom/singlechecks.h).
#include "custom/singlechecks.h"

#include <cjson/cJSON.h>

#include <string>

#include "common/httpauth.h"
#include "pl/str.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"

namespace custom {
namespace {

constexpr char kBluetoothPath[] = "/netsdk/V2/Stat/BlueToothResult";
constexpr char kBluetoothFailed[] = "获取蓝牙模块测试结果失败";
constexpr char kDanalePath[] = "/cgi-bin/danale_uid.cgi";

}  // namespace

int ParseBluetoothReply(std::string_view reply) {
    cJSON* root = cJSON_ParseWithLength(reply.data(), reply.size());
    const cJSON* item =
        cJSON_IsObject(root) ? cJSON_GetObjectItem(root, "BlueToothResult") : nullptr;
    const int result = cJSON_IsNumber(item) ? (item->valueint == 1 ? 1 : 0) : -1;
    cJSON_Delete(root);
    return result;
}

bool GetBluetoothResult(CDevTestSession& s, bool& passed) {
    passed = false;
    std::string reply;
    const int rc = s.HttpGet(kBluetoothPath, GetHttpAuthorization(), "", reply);
    s.Output().SessionLog(
        pl::str::Format("sn: %s = 获取(中性)蓝牙模块测试结果，url：%s，ret：%d，result：%s",
                        s.m_sDevSerial.c_str(), kBluetoothPath, rc, reply.c_str()));
    if (rc != 0) {
        s.ShowStatus(pl::str::Format("%s (Code:%d)", kBluetoothFailed, rc));
        s.Output().SessionLog(pl::str::Format("获取蓝牙模块测试结果失败 (错误码:%d)", rc));
        return false;
    }
    const int result = ParseBluetoothReply(reply);
    if (result < 0) {
        s.ShowStatus(pl::str::Format("%s (NULL)", kBluetoothFailed));
        s.Output().SessionLog("获取蓝牙模块测试结果失败 (返回的是数据异常)");
        return false;
    }
    passed = result == 1;
    s.Output().SessionLog(
        pl::str::Format("蓝牙模块测试结果：%s", passed ? "测试合格" : "测试不通过"));
    return true;
}

int ReadDanaleUid(CDevTestSession& s) {
    std::string reply;
    return s.HttpGet(kDanalePath, GetHttpAuthorization(), "", reply) == 0 ? 1 : 0;
}

}  // namespace custom
