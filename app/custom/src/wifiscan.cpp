// The Wi-Fi judgement by the camera's own hotspot list (see
// custom/wifimodule.h).
//
// The list comes from the camera, so every field is checked before use: an
// SSID is cut to 255 decoded bytes, a "dBm" keeps its whole integer value
// (held to +-1000000) and a value above 0 is no reading at all. The list
// grows with the reply; nothing is dropped after a fixed number of hotspots.
// Member names are looked up in any letter case, like every camera reply.
#include <cjson/cJSON.h>

#include <cstdio>
#include <string>

#include "common/base64.h"
#include "common/httpauth.h"
#include "custom/oemjson.h"
#include "custom/wifimodule.h"
#include "pl/str.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "sessiontext.h"
#include "settings/rangerules.h"
#include "settings/stationini.h"

namespace custom {
namespace {

constexpr std::size_t kSsidMaxBytes = 255;
constexpr int kNoReading = 1;  // any value above 0

bool IsMain(std::string_view kind) {
    return kind == kMainWifi;
}

using text::Fail;

int WholeSignal(double value) {
    if (!(value > -1000000.0)) {  // also NaN
        return -1000000;
    }
    return value > 1000000.0 ? 1000000 : static_cast<int>(value);
}

// Shows a line and logs it as "<kind> <line>" (the main window: the line).
void ShowLine(CDevTestSession& s, std::string_view kind, const std::string& line) {
    s.ShowStatus(line);
    s.Output().SessionLog(s.InMainWindowMode() ? line : std::string(kind) + " " + line);
}

// Why the judgement failed, kept for the finish (the main window keeps none).
void KeepFailure(CDevTestSession& s, std::string_view kind, const std::string& text) {
    if (!s.InMainWindowMode()) {
        (IsMain(kind) ? s.m_sWifiScanInfo : s.m_sNetWifiScanInfo) = text;
    }
}

void StoreSignal(CDevTestSession& s, std::string_view kind, int signal) {
    if (IsMain(kind) && !s.InMainWindowMode()) {
        s.m_nWifiRxSignal = signal;
    }
}

}  // namespace

bool ScanApList(CDevTestSession& s, std::string_view kind, std::vector<std::string>& ssids,
                std::vector<int>& signals, std::string& error) {
    ssids.clear();
    signals.clear();
    std::string reply;
    int rc = 0;
    // The main window asks every device, a gateway too, by the GET.
    if (IsMain(kind) && s.m_bUseTestDevice.load() != 0 && !s.InMainWindowMode()) {
        rc = s.HttpPost("/netsdk/R/IpcWifiScanApList", GetHttpAuthorization(), "", reply);
    } else if (IsMain(kind) || s.InMainWindowMode()) {
        // Written without the leading "/"; the transport adds it.
        rc = s.HttpGet("NetSDK/Wireless/ScanApList", GetHttpAuthorization(), "", reply);
    } else {
        rc = s.HttpGet("/netsdk/Wireless/ScanApList", GetHttpAuthorization(), "", reply);
    }
    if (rc != 0) {
        return Fail(s, error, "设备可能不支持获取热点列表接口(错误码" + std::to_string(rc) + ")");
    }
    const JsonPtr root(cJSON_Parse(reply.c_str()));
    if (root == nullptr) {
        error = "获取热点列表信息为空";
        s.Output().SessionLog("获取热点列表 ScanApList GET时获取的信息为空 json:" + reply);
        return false;
    }
    const cJSON* aps = cJSON_GetObjectItem(root.get(), "APs");
    if (!cJSON_IsArray(aps)) {
        error = "获取热点列表失败 (无Aps字段)";
        s.Output().SessionLog("ScanApList GET时 未能解析到APs字段 json:" + reply);
        return false;
    }
    const int count = cJSON_GetArraySize(aps);
    s.Output().SessionLog(pl::str::Format("设备获取的热点个数:%d", count));
    if (count < 1) {
        return Fail(s, error, "设备获取不到任何热点");
    }
    int number = 0;
    for (const cJSON* ap = aps->child; ap != nullptr; ap = ap->next) {
        ++number;
        if (!cJSON_IsObject(ap)) {
            return Fail(s, error, "获取热点列表失败 (解析Aps异常)");
        }
        const cJSON* essid = cJSON_GetObjectItem(ap, "essid");
        if (!cJSON_IsString(essid) || essid->valuestring == nullptr) {
            return Fail(s, error, "获取热点列表失败 (无essid字段)");
        }
        const cJSON* dbm = cJSON_GetObjectItem(ap, "dBm");
        if (!cJSON_IsNumber(dbm)) {
            return Fail(s, error, "获取热点列表失败 (无dBm字段)");
        }
        std::string ssid = Base64Decode(essid->valuestring);
        if (ssid.size() > kSsidMaxBytes) {
            ssid.resize(kSsidMaxBytes);
        }
        // The decoded bytes end at their first zero, as a C text would.
        ssid.resize(ssid.find('\0') == std::string::npos ? ssid.size() : ssid.find('\0'));
        const int signal = WholeSignal(dbm->valuedouble);
        s.Output().SessionLog(
            pl::str::Format("设备获取的热点%d: %s, %d", number, ssid.c_str(), signal));
        ssids.push_back(std::move(ssid));
        signals.push_back(signal);
    }
    return true;
}

bool TestWifiSignalByScan(CDevTestSession& s, std::string_view kind) {
    const int nameWay = cfg::ReadInt(cfg::IPCChecParam::nWiFiNameWayIndex, cfg::kWifiStep);
    const std::string name = cfg::ReadText(cfg::IPCChecParam::szTestWiFiName, cfg::kWifiStep);
    const int standard = cfg::ReadWiFiSignalStdBySearch();
    const bool named = nameWay != 0 && !name.empty();

    ShowLine(s, kind, "");
    ShowLine(s, kind, "\r\n热点要求: " + (named ? "指定热点 " + name : std::string("任意热点")));
    ShowLine(s, kind, pl::str::Format("信号强度标准: %d dbm", standard));
    ShowLine(s, kind, "");
    ShowLine(s, kind, "获取方式:设备启动时搜索热点列表");

    std::vector<std::string> ssids;
    std::vector<int> signals;
    std::string error;
    if (!ScanApList(s, kind, ssids, signals, error)) {
        ShowLine(s, kind, "\r\n" + error);
        KeepFailure(s, kind, error);
        return false;
    }
    ShowLine(s, kind, pl::str::Format("热点个数: %d 个", static_cast<int>(ssids.size())));

    if (named) {
        for (std::size_t i = 0; i < ssids.size(); ++i) {
            // The whole name: a shorter SSID the name begins with, or a
            // hidden network's empty one, is someone else's hotspot.
            if (ssids[i] != name) {
                continue;
            }
            const int signal = signals[i];
            const bool passed = signal < kNoReading && signal >= standard;
            if (signal < kNoReading) {
                StoreSignal(s, kind, signal);
            }
            ShowLine(s, kind,
                     pl::str::Format(passed ? "信号合格! 信号强度:%d dbm, 标准强度:%d dbm"
                                            : "信号不合格! 信号强度:%d dbm, 标准强度:%d dbm",
                                     signal, standard));
            if (!passed) {
                KeepFailure(s, kind, pl::str::Format("指定热点不合格%d dbm", signal));
            }
            return passed;
        }
        const std::string missing = "找不到热点:" + name;
        ShowLine(s, kind, missing);
        KeepFailure(s, kind, missing);
        return false;
    }

    int strongest = -1;  // index of the strongest hotspot with a reading
    for (std::size_t i = 0; i < ssids.size(); ++i) {
        const int signal = signals[i];
        if (signal >= kNoReading) {
            continue;
        }
        if (signal >= standard) {
            ShowLine(s, kind,
                     pl::str::Format("热点:%s, 信号强度:%d dbm, 标准强度:%d dbm", ssids[i].c_str(),
                                     signal, standard));
            StoreSignal(s, kind, signal);
            return true;
        }
        if (strongest < 0 || signal > signals[static_cast<std::size_t>(strongest)]) {
            strongest = static_cast<int>(i);
        }
    }
    if (strongest < 0) {
        // Hotspots without a single reading tell as much as none at all.
        error = "设备获取不到任何热点";
        ShowLine(s, kind, "\r\n" + error);
        KeepFailure(s, kind, error);
        return false;
    }
    const std::size_t best = static_cast<std::size_t>(strongest);
    ShowLine(s, kind,
             pl::str::Format("最高热点:%s, 信号强度:%d, 标准强度:%d", ssids[best].c_str(),
                             signals[best], standard));
    KeepFailure(s, kind, pl::str::Format("没有合格的热点(最高%d dbm)", signals[best]));
    StoreSignal(s, kind, signals[best]);
    return false;
}

}  // namespace custom
