// Single-item reads of the camera's own module results (see
// custom/singlechecks.h).
#include "custom/singlechecks.h"

#include <cjson/cJSON.h>

#include <array>
#include <cmath>
#include <string>

#include "common/httpauth.h"
#include "pl/str.h"
#include "session/devtestsession.h"
#include "session/mainwindowflow.h"
#include "session/prompts.h"
#include "session/sessionoutput.h"
#include "settings/stationini.h"

namespace custom {
namespace {

constexpr char kBluetoothPath[] = "/netsdk/V2/Stat/BlueToothResult";
constexpr char kBluetoothFailed[] = "获取蓝牙模块测试结果失败";
constexpr char kDanalePath[] = "/cgi-bin/danale_uid.cgi";
// Written without the leading "/": the transport sends it with one.
constexpr char kGsensorPath[] = "netsdk/system/module/gsensor";
constexpr double kMovedDegrees = 10.0;

// The three angles of a tilt report, or its result code (2, 4, 5).
int ParseGsensorReply(const std::string& reply, std::array<double, 3>& angles) {
    cJSON* root = cJSON_ParseWithLength(reply.data(), reply.size());
    if (root == nullptr) {
        return 2;
    }
    const cJSON* object = cJSON_IsObject(root) ? cJSON_GetObjectItem(root, "angles") : nullptr;
    int result = cJSON_IsObject(object) ? 0 : 4;
    const char* const names[3] = {"anglesX", "anglesY", "anglesZ"};
    for (std::size_t i = 0; result == 0 && i < angles.size(); ++i) {
        const cJSON* value = cJSON_GetObjectItem(object, names[i]);
        if (!cJSON_IsNumber(value)) {
            result = 5;
        } else {
            angles[i] = value->valuedouble;
        }
    }
    cJSON_Delete(root);
    return result;
}

}  // namespace

int ParseBluetoothReply(std::string_view reply) {
    cJSON* root = cJSON_ParseWithLength(reply.data(), reply.size());
    const cJSON* item =
        cJSON_IsObject(root) ? cJSON_GetObjectItem(root, "BlueToothResult") : nullptr;
    // A boolean counts by its integer value too: true is 1, false 0.
    int result = -1;
    if (cJSON_IsBool(item)) {
        result = cJSON_IsTrue(item) ? 1 : 0;
    } else if (cJSON_IsNumber(item)) {
        result = item->valueint == 1 ? 1 : 0;
    }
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

int GetGsensorAngles(CDevTestSession& s) {
    std::string reply;
    if (s.HttpGet(kGsensorPath, GetHttpAuthorization(), "", reply) != 0) {
        s.ShowStatus("G-Sensor接口获取失败");
        return 1;
    }
    std::array<double, 3> angles{};
    const int parsed = ParseGsensorReply(reply, angles);
    if (parsed != 0) {
        return parsed;
    }
    std::array<double, 3>& stored = s.m_dGsensorReference;
    const bool haveStored = stored[0] != 0.0 || stored[1] != 0.0 || stored[2] != 0.0;
    bool moved = haveStored;
    for (std::size_t i = 0; moved && i < angles.size(); ++i) {
        moved = std::fabs(angles[i] - stored[i]) >= kMovedDegrees;
    }
    if (moved) {
        if (s.InMainWindowMode()) {
            s.Output().Note(false, "");
        }
        return 0;
    }
    stored = angles;
    if (s.InMainWindowMode()) {
        s.Output().Note(true, pl::str::Format("anglesX=%lf\nanglesY=%lf,anglesZ=%lf", stored[0],
                                              stored[1], stored[2]));
    }
    return 3;
}

void TestBatteryChip(CDevTestSession& s) {
    s.bBatteryChip = cfg::ReadInt(cfg::NewParam::bTestBattery, cfg::kSession) != 0 ? 1 : 0;
    if (s.bBatteryChip.load() == 0) {
        return;
    }
    s.ShowStatus("开始检测电池管理芯片-充放电功能");
    if (s.InMainWindowMode()) {
        // The main window's own window, modeless: the battery row waits for
        // its answer. One that cannot be shown fails the chip rather than
        // leave that row waiting.
        IMainWindowFlow* flow = s.MainWindowFlow();
        if (flow == nullptr || !flow->OpenBatteryWindow()) {
            s.Output().SessionLog("电池管理芯片测试窗口创建失败");
            s.m_nBatteryChipResult = 1;
        }
        return;
    }
    // The seam builds the dialog for this window with the camera's address
    // and port and keeps it only while it runs (the abort of a lost camera
    // reaches it there), so no dialog of an earlier run is left to delete.
    ShowBatteryPrompt(s);
    // The battery item waits for a verdict: a dialog that ended without one
    // (no window installed, or the camera was lost) must not leave it
    // waiting for ever.
    if (s.m_nBatteryChipResult.load() == -1) {
        s.Output().SessionLog("电池管理芯片测试窗口未给出结果");
        s.m_nBatteryChipResult = 1;
    }
}

}  // namespace custom
