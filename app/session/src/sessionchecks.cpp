// The session's checks: valid area, device ID, version, wired network,
// label ID, factory reset (see session/devtestsession.h). They run on the
// test thread (the factory reset on its own thread) and report through the
// status line, the overlay lists and the logs.
#include <cstdint>
#include <cstdlib>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "common/previewcell.h"
#include "pl/str.h"
#include "pl/thread.h"
#include "prompts/batterycamera.h"
#include "session/deviceinfo.h"
#include "session/devtestsession.h"
#include "session/prompts.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "settings/stationini.h"

int CDevTestSession::LoadValidAreaConfig(int reload) {
    if (reload == 1) {
        LoadTestConfig();
    }
    iDeviceTypeIndex = cfg::ReadInt(cfg::IPCChecParam::iDeviceTypeIndex, cfg::kSession);
    iShowAreaIndex = cfg::ReadInt(cfg::IPCChecParam::iShowAreaIndex, cfg::kSession);
    if (iDeviceTypeIndex == 2) {
        return 1;
    }
    if (iShowAreaIndex != 0) {
        m_ValidAreaApplied = ValidAreaCircle{};
        return 1;
    }
    RefreshValidArea();
    return 1;
}

int CDevTestSession::CheckDeviceId() {
    // The main window judges what its device-ID box shows, with bWKB as the
    // INI holds it now.
    const bool mainWindow = InMainWindowMode();
    if (mainWindow) {
        m_sDevSerial = Output().ControlText(SessionOutput::Control::DeviceIdBox);
    }
    const int wkb = mainWindow ? cfg::ReadInt(cfg::NewParam::bWKB, cfg::kMainWnd) : bWKB;
    const std::string& id = m_sDevSerial;
    const std::string head = cfg::ReadText(cfg::DLW::DLW_Head, cfg::kSession);
    const DeviceIdVerdict verdict = JudgeDeviceId(id, head, wkb == 1);
    const std::string ownerLine = "当前设备ID： " + id + ", 装机商：" + m_sMakerName + "(" +
                                  m_sMakerCode + "), 经销商：" + m_sDealerName + "(" +
                                  m_sDealerCode + ")";
    switch (verdict) {
        case DeviceIdVerdict::BadContent:
            ShowStatus("UID内容非法");
            Output().ChannelLog("UID内容非法");
            return 0;
        case DeviceIdVerdict::Valid:
            if (id.size() == 14) {
                ShowStatus("当前设备ID： " + id);
                Log(ownerLine);
            }
            return 1;
        case DeviceIdVerdict::NoMatch:
            ShowStatus("当前设备ID： " + id);
            Log(ownerLine);
            return 0;
        case DeviceIdVerdict::WkbAccepted:
            return 1;
        case DeviceIdVerdict::Empty:
            ShowStatus("设备ID为空");
            Output().ChannelLog("设备ID为空");
            return 0;
        case DeviceIdVerdict::BadLength:
            ShowStatus("当前设备ID： " + id);
            Log(ownerLine);
            ShowStatus("UID长度非法");
            Output().ChannelLog("UID长度非法");
            return 0;
    }
    return 0;
}

int CDevTestSession::CheckVersion() {
    const bool mainWindow = InMainWindowMode();
    if (mainWindow) {
        m_sFirmwareVersion = Output().ControlText(SessionOutput::Control::VersionBox);
    }
    ShowStatus("当前设备版本： " + m_sFirmwareVersion);
    const std::string expected = cfg::ReadText(cfg::IPCChecParam::sDeviceVersion, cfg::kSession);
    if (expected.empty() && !m_sFirmwareVersion.empty()) {
        return 1;
    }
    if (m_sFirmwareVersion.empty()) {
        ShowStatus("版本号为空");
        return 0;
    }
    // The main window compares the whole text without regard to case.
    if (mainWindow ? pl::str::EqualsNoCase(m_sFirmwareVersion, expected)
                   : CompareVersionField(m_sFirmwareVersion, expected)) {
        return 1;
    }
    ShowStatus("设备版本不匹配，期望版本：" + expected);
    return 0;
}

void CDevTestSession::SetEchoSender(std::shared_ptr<IEchoSender> sender) {
    m_Ping = std::make_unique<CIcmpPing>(std::move(sender));
}

int CDevTestSession::PingAddress(const std::string& address, unsigned timeoutMs) {
    if (!m_Ping) {
        m_Ping = std::make_unique<CIcmpPing>();
    }
    return m_Ping->Ping(address.c_str(), static_cast<pl::DWORD>(timeoutMs));
}

namespace {
constexpr int kDefaultPingTimeoutMs = 500;
}  // namespace

int CDevTestSession::PingDevice() {
    // Station files hold any text here: values beyond int saturate (a
    // wrapped count of 4294967296 would be 0, no echo at all).
    const int count =
        pl::str::AtoI(cfg::ReadText(cfg::IPCChecParam::iNetworkPingcnt, cfg::kSession));
    const std::string timeoutText =
        cfg::ReadText(cfg::IPCChecParam::iNetworkPingtimeout, cfg::kSession);
    int timeout = pl::str::AtoI(timeoutText);
    if (timeout < 0) {
        // As an unsigned wait a negative time-out is about 49 days per echo:
        // a camera that does not answer would hold the test for ever.
        Log("iNetworkPingtimeout 无效(" + timeoutText + ")，按默认 " +
            std::to_string(kDefaultPingTimeoutMs) + " 毫秒检测");
        timeout = kDefaultPingTimeoutMs;
    }
    std::string ip, port;
    GetDeviceAddress(ip, port);
    const std::string target = m_sDevModel == "KB47" ? "192.168.168.168" : ip;
    if (!m_Ping) {
        m_Ping = std::make_unique<CIcmpPing>();
    }
    for (int i = 0; i < count; ++i) {
        const int grade = m_Ping->Ping(target.c_str(), static_cast<pl::DWORD>(timeout));
        if (grade == 1 || grade == 2) {
            return 1;
        }
    }
    return 0;
}

int CDevTestSession::CheckLabelId() {
    // The main window has no full-screen cell to wait for; its scan box is
    // owned by the main window (window index -1).
    if (!InMainWindowMode()) {
        DevMnger().WaitFullScreenCancel(m_nWndIndex);
    }
    const std::string scanned = ShowLabelIdScan(m_nWndIndex, m_sDevSerial);
    if (m_sLabelId.empty()) {
        const std::string& id = m_sDevSerial;
        const std::string last10 = id.size() > 10 ? id.substr(id.size() - 10) : id;
        m_sLabelId = MakeExtendedId(last10);
        if (m_sLabelId.empty()) {
            if (id.size() > 4 && id[4] == '0') {
                m_sLabelId = id.size() > 9 ? id.substr(id.size() - 9) : id;
            } else {
                m_sLabelId = last10;
            }
        }
    }
    return scanned == m_sLabelId ? 1 : 0;
}

int CDevTestSession::StartFactoryResetThread() {
    if (!StartOwnWorker("FactoryReset", [this] { RunFactoryReset(); })) {
        ListResult("创建恢复出厂任务失败", 0);
        return 0;
    }
    return 1;
}

void CDevTestSession::RunFactoryReset() {
    IPreviewCell* cell = Cell();
    auto progress = [&](const char* text) {
        if (cell != nullptr) {
            cell->AddOverlayResult(text, 2);
        }
        WriteChannelLog(m_nWndIndex, text);
    };
    if (m_bTestRunning.load() == 0) {
        progress("连接断开，恢复出厂失败");
        ListResult("连接断开，恢复出厂失败", 0);
        return;
    }
    progress("开始进行恢复出厂设置:");
    int rc = 0;
    if (m_bUseTestDevice.load() != 0 && CompareVersion(m_sFirmwareVersion, "3.5.2.0") < 0) {
        rc = WithTestDevice([](ITestDevice& device) { return device.FactoryReset(); });
    } else {
        rc = ResetToDefaults();
    }
    if (rc == 0) {
        progress("恢复出厂设置中……");
    } else {
        progress("恢复出厂设置失败!");
        ListResult("恢复出厂设置失败!", 0);
    }
}

int CDevTestSession::ResetDoorbell() {
    if (deviceSonType == 5) {
        std::string ip;
        std::string port;
        GetDeviceAddress(ip, port);
        ShowStatus(CloseBatteryTest(ip, port) ? "关闭门铃电池成功！" : "关闭门铃电池失败！");
    }
    ShowStatus("开始进行恢复出厂设置:");
    Output().ChannelLog("开始进行恢复出厂设置");
    const int rc = m_bUseTestDevice.load() != 0
                       ? WithTestDevice([](ITestDevice& device) { return device.FactoryReset(); })
                       : ResetToDefaults();
    const char* text = rc == 0 ? "恢复出厂设置成功!" : "恢复出厂设置失败!";
    ShowStatus(text);
    // The main window logs the text without its "!".
    Output().ChannelLog(InMainWindowMode() ? WithoutClosingMark(text) : std::string(text));
    return rc;
}

namespace {
// Whether the last circle differed from the applied one; nothing reads it.
std::atomic<int> g_validAreaChanged{0};
}  // namespace

int CDevTestSession::OnValidAreaChanged() {
    const ValidAreaCircle& a = m_ValidArea;
    const ValidAreaCircle& b = m_ValidAreaApplied;
    // The camera's circle may hold any int: the differences in 64 bits.
    const auto moved = [](std::int32_t from, std::int32_t to) {
        return std::llabs(static_cast<long long>(from) - static_cast<long long>(to)) >= 10;
    };
    const bool changed = moved(a.x, b.x) || moved(a.y, b.y) || moved(a.radius, b.radius);
    g_validAreaChanged.store(changed ? 1 : 0);
    return 0;
}

void CDevTestSession::SetAppliedValidArea(const ValidAreaCircle& circle, int, int) {
    m_ValidAreaApplied = circle;
    OnValidAreaChanged();
}

std::string CDevTestSession::GetVersionHead(std::string_view text) {
    return std::string(text.substr(0, 3));
}
