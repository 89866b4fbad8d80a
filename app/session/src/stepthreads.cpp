// The session's step threads and the DOV picture test (see
// session/sessionrun.h and session/devtestsession.h).
//
// Every step thread is a pl worker with the session as its argument; the
// session counts it among its own threads, so the window's destruction of
// the session waits for it. A kind whose body is not built into this
// program starts nothing and reports a failed start, so its item fails
// instead of waiting for a verdict that never comes.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "common/devmnger.h"
#include "common/ipv4addr.h"
#include "common/localaddr.h"
#include "common/logfile.h"
#include "common/telnetclient.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "session/devtestsession.h"
#include "settings/stationini.h"

namespace {

using S = CDevTestSession;

struct StepThreadRow {
    StepThread kind;
    const char* procedure;    // the thread procedure's name (the thread's name)
    int (*body)(S& session);  // nullptr: not built into this program
    // The main window's flow: its procedure's name, and for the steps its
    // run waits on, the text of a failed start with the verdict and done
    // flags it sets (nullptr: the starter reports).
    const char* mainProcedure;
    const char* mainStartFailed;
    S::Flag S::*verdict;
    S::Flag S::*done;
};

// The thread procedures of the step threads, with their bodies.
const StepThreadRow kStepThreads[] = {
    {StepThread::ResetKey, "ResetKeyThreadProc", [](S& s) { return s.WaitResetKey(); },
     "DlgResetKeyThreadProc", "创建复位键线程失败\n", &S::m_nResetKeyResult, &S::m_bResetKeyDone},
    {StepThread::QrScan, "QrScanThreadProc", [](S& s) { return s.WaitQrScan(); },
     "QrScanThreadProc", nullptr, nullptr, nullptr},
    {StepThread::RecordKey, "RecordKeyThreadProc", [](S& s) { return s.WaitRecordKey(); },
     "DlgRecordKeyThreadProc", "创建录像键线程失败\n", &S::m_nRecKeyResult, &S::m_bRecKeyDone},
    {StepThread::CallKey, "CallKeyThreadProc", [](S& s) { return s.WaitCallKey(); },
     "CallKeyThreadProc", nullptr, nullptr, nullptr},
    {StepThread::SyncKey, "SyncKeyThreadProc", [](S& s) { return s.WaitSyncKey(); },
     "DlgSyncKeyThreadProc", "创建对码键线程失败\n", &S::m_nMCKeyResult, &S::m_bMCKeyDone},
    {StepThread::GSensor, "GSensorThreadProc", [](S& s) { return s.WaitGSensor(); },
     "DlgGsensorThreadProc", "创建G-Sensor线程失败\n", &S::m_nGSensorResult, &S::m_bGSensorDone},
    {StepThread::Pir, "PirThreadProc", [](S& s) { return s.WaitPirTriggers(); }, "DlgPirThreadProc",
     "创建人体感应器线程失败\n", &S::m_nPIRResult, &S::m_bPIRDone},
    {StepThread::WifiModule, "WifiModuleTestThreadProc",
     [](S& s) {
         s.TestWifiModuleSignal();
         return 0;
     },
     "DlgWifiModuleTestThreadProc", nullptr, nullptr, nullptr},
    {StepThread::NetWifiModule, "NetWifiModuleTestThreadProc",
     [](S& s) {
         s.TestNetWifiModuleSignal();
         return 0;
     },
     "NetWifiModuleTestThreadProc", nullptr, nullptr, nullptr},
    {StepThread::IrCutPrompt, "IrCutPromptThreadProc", [](S& s) { return s.RunIrCutPrompt(); },
     "DlgIrCutPromptThreadProc", nullptr, nullptr, nullptr},
    {StepThread::IrCutCycle, "IrCutCycleThreadProc", [](S& s) { return s.CycleIrCutFilter(); },
     "DlgIrCutTestThreadProc", nullptr, nullptr, nullptr},
    {StepThread::DovPicture, "DovPictureTestThreadProc", [](S& s) { return s.RunDovPictureTest(); },
     "DlgDovPictureTestThreadProc", nullptr, nullptr, nullptr},
};

const StepThreadRow* FindRow(StepThread kind) {
    for (const StepThreadRow& row : kStepThreads) {
        if (row.kind == kind) {
            return &row;
        }
    }
    return nullptr;
}

// The PC's address on the camera's network as a dotted IPv4 text, or ""
// when there is none: it goes into a shell command, so nothing else may.
std::string MountAddressFor(S& s, const std::string& cameraIp) {
    const std::string found = FindLocalIpFor(s.DevMnger().LocalAddresses(), cameraIp.c_str());
    std::uint32_t value = 0;
    if (!ParseDottedIPv4(found, value) || FormatIPv4(value) != found) {
        return {};
    }
    return found;
}

std::string WithoutLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

}  // namespace

bool CDevTestSession::StartStepThread(StepThread kind) {
    const StepThreadRow* row = FindRow(kind);
    if (row == nullptr || row->body == nullptr) {
        return false;
    }
    const bool mainWindow = InMainWindowMode();
    auto body = row->body;
    m_nLiveStepThreads.fetch_add(1);
    const bool started =
        StartOwnWorker(mainWindow ? row->mainProcedure : row->procedure, [this, body] {
            body(*this);
            m_nLiveStepThreads.fetch_sub(1);
        });
    if (!started) {
        m_nLiveStepThreads.fetch_sub(1);
        if (mainWindow && row->mainStartFailed != nullptr) {
            // The flow's step fails and its run goes on at once.
            ShowStatus(row->mainStartFailed);
            Log(WithoutLineEnd(row->mainStartFailed));
            (this->*row->verdict) = 1;
            MarkItemFailed();  // the run's or, in a retest, the retest's
            (this->*row->done) = 1;
        }
    }
    return started;
}

int CDevTestSession::StartDovPictureTest() {
    return StartStepThread(StepThread::DovPicture) ? 1 : 0;
}

void CDevTestSession::SetDovTelnetTarget(int port, const TelnetLimits& limits) {
    m_nDovTelnetPort = port;
    m_pDovTelnetLimits = std::make_shared<const TelnetLimits>(limits);
}

int CDevTestSession::RunDovPictureTest() {
    if (cfg::ReadInt(cfg::NewParam::dovPicTest, cfg::kSession) == 0) {
        ShowStatus("请在配置中开启该功能！！！\r\n");
        return 0;
    }
    ShowStatus("\r\n开始测试图像异常\r\n");
    std::string ip, port;
    GetDeviceAddress(ip, port);
    const TelnetLimits limits = m_pDovTelnetLimits ? *m_pDovTelnetLimits : TelnetLimits{};
    CTelnetClient telnet(ip.c_str(), m_nDovTelnetPort, limits);
    if (telnet.Login() < 0) {  // a login that only timed out goes on
        ShowStatus("登录失败，发送命令失败！！！\r\n");
        return 0;
    }
    std::string command;
    if (deviceSonType == 3) {
        const std::string local = MountAddressFor(*this, ip);
        if (local.empty()) {
            telnet.Close();
            return 0;
        }
        Log("挂载使用IP：" + local + "\n");
        command = "umount -l /root/nfs;mount -o nolock " + local +
                  ":/nfs /root/nfs;cd /root/nfs;chmod 777 test_2135.2135;./test_2135.2135;\r\n";
    } else {
        command = "cd /media/tf;chmod 777 test_2135.2135;./test_2135.2135;\r\n";
    }
    telnet.Send(command.c_str(), command.size() + 1);  // CR LF and a NUL, as every line

    // The replies, for up to ten seconds or until a read brings nothing;
    // the marker may arrive split over reads, so it is looked for in all
    // that came. A telnet server sends a bare carriage return as CR NUL: the
    // NUL bytes are dropped, not taken for the end of what was read.
    bool success = false;
    std::string all;
    const pl::DWORD start = pl::GetTickCount();
    char buffer[4096];
    while (pl::GetTickCount() - start < 10000) {
        const int n = telnet.Receive(buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        std::string piece(buffer, static_cast<size_t>(n));
        piece.erase(std::remove(piece.begin(), piece.end(), '\0'), piece.end());
        Log(piece);
        all += piece;
        if (all.find("***") != std::string::npos) {
            success = true;
        }
    }
    if (success) {
        const std::string unmount = "cd /;umount -l /root/nfs;\r\n";
        telnet.Send(unmount.c_str(), unmount.size() + 1);
        pl::Sleep(100);
        ShowStatus("命令执行成功,文件已卸载！！！\r\n");
    } else {
        ShowStatus("命令执行超时或失败！！！\r\n");
    }
    telnet.Close();
    return 1;
}
