// The connection thread of a preview window (see window/previewwnd_connection.h).
#include "window/previewwnd_connection.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "common/ui/newtestmessage.h"
#include "common/videostate.h"
#include "pl/str.h"
#include "pl/time.h"
#include "settings/stationini.h"
#include "settings/stationkeys.h"
#include "settings/windowsignals.h"

namespace {

// NewTestMessage broadcasts in progress, process-wide (diagnostics only).
std::atomic<int> g_nNewTestMsgCount{0};

// Also serves as the pause after a ping that could not be sent, so a failed try costs about two
// seconds either way.
constexpr pl::DWORD kPingTimeoutMs = 2000;
constexpr int kLinkTries = 3;
constexpr int kWatchTries = 2;

// False for an empty address or a host name. The callers use it to tell a ping that was never sent
// from one that got no answer.
bool IsIpv4Text(const std::string& address) {
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

}  // namespace

CConnectionLoop::CConnectionLoop(IConnectionHost& host, CIcmpPing& ping,
                                 qvstream::StreamFlags& stream)
    : m_host(host),
      m_ping(ping),
      m_stream(stream),
      m_ownRecord(std::make_unique<SDevSearchInfo>()) {
    std::memset(m_ownRecord.get(), 0, sizeof(SDevSearchInfo));
    // m_pDevice points at the window's own record until FindCamera takes one from the device
    // manager; ClearAddressAndSlot points it back.
    m_pDevice = m_ownRecord.get();
}

CConnectionLoop::~CConnectionLoop() = default;

void CConnectionLoop::SetDevicePort(const std::string& port) {
    pl::Lock<pl::CriticalSection> lock(m_lock);
    m_sDevPort = port;
}

// Copies both values under one lock, so that they belong together. The result is false while no
// address is set, which is the case before FindCamera and after ClearAddressAndSlot.
bool CConnectionLoop::ReadTarget(std::string& address, std::string& port) {
    pl::Lock<pl::CriticalSection> lock(m_lock);
    address = m_sDevIP;
    port = m_sDevPort;
    return !address.empty();
}

void CConnectionLoop::Broadcast(IConnectionHost& host, int index, const char* text) {
    // The match is exact, leading space included; any other text is logged as the end of testing.
    const bool start = std::strcmp(text, " start testing") == 0;
    WriteSessionLog(index, GetNewTestMessageName() + text);
    if (g_nNewTestMsgCount.load() != 0) {
        WriteSessionLog(index, "WARNING:msgCount!=0");
    }
    g_nNewTestMsgCount.fetch_add(1);
    host.BroadcastNewTest(index);
    // fetch_sub returns the count before the subtraction. With two broadcasts in progress the
    // first to finish sees 2 - 1 = 1 and logs the warning, the last sees 1 - 1 = 0.
    if (g_nNewTestMsgCount.fetch_sub(1) - 1 != 0) {
        WriteSessionLog(index, "WARNING:msgCount!=0");
    }
    WriteSessionLog(index, start ? "MSGEND start tesing" : "MSGEND end testing");
}

// Waits on pl::Sleep pauses and on the link checks' echoes; takes the
// connection lock and, inside it, only the device manager's own locks.
void CConnectionLoop::Run() {
    m_nState.store(0);
    while (m_bConnLoop.load() != 0) {
        const int index = m_host.WindowIndex();
        CDevMnger& manager = CDevMnger::GetInstance();
        // The settings window closed: start over with the link check.
        if (cfg::TakeSettingsSignal()) {
            m_nState.store(0);
        }
        // An unticked window in state 0 just looks again every two seconds. States 1 and 2 are
        // turned into 3, so a camera already found is still watched and goes through Disconnect
        // once its link drops.
        if (!manager.IsChannelChecked(index)) {
            WriteChannelLog(index, "没有勾选测试");
            if (m_nState.load() == 0) {
                pl::Sleep(2000);
                continue;
            }
            if (m_nState.load() != 3 && m_nState.load() != 4) {
                m_nState.store(3);
            }
            WriteChannelLog(index, "窗口没有勾选测试，但状态未重置，允许继续循环检测是否已断开");
        }
        // Each handler stores the next state itself. The usual path is 0 find, 1 ping, 2 start the
        // test, 3 watch, 4 disconnect and back to 0; a failed ping in 1 returns to 0, and a test
        // that cannot start yet returns from 2 to 1.
        switch (m_nState.load()) {
            case 0:
                FindCamera();
                break;
            case 1:
                CheckLink();
                break;
            case 2:
                StartSessionTest();
                break;
            case 3:
                // The last verdict goes in as the previous one, because WatchLink may return
                // without checking anything.
                m_bConnected = WatchLink(m_bConnected);
                if (m_bConnected) {
                    pl::Sleep(1000);
                } else {
                    m_nState.store(4);
                }
                break;
            case 4:
                Disconnect();
                break;
            default:
                m_nState.store(0);
                break;
        }
        // With the panel option off, a device under test adds a second to each pass: a connected
        // state 3 then pauses 1000 + 1000 ms between checks.
        if (!manager.GetPanelOption() && m_host.DeviceUnderTest().load() != 0) {
            pl::Sleep(1000);
        }
    }
    // Read before the ended flag is stored, since the window may be gone after that; the last log
    // line uses only this local copy.
    const int index = m_host.WindowIndex();
    m_bConnEnded.store(1);  // the last touch of the window
    WriteChannelLog(index, "连接线程退出...");
}

void CConnectionLoop::FindCamera() {
    const std::string devIp = cfg::ReadText(cfg::IPCChecParam::DevIP, cfg::kPreviewWnd);
    const std::string devPort = cfg::ReadText(cfg::IPCChecParam::DevPort, cfg::kPreviewWnd);
    pl::Lock<pl::CriticalSection> lock(m_lock);
    // Any other setting is a fixed address, taken afresh on each visit. In SmartMode the device
    // manager hands out a camera, and only when no address is held.
    if (!pl::str::EqualsNoCase(devIp, "SmartMode")) {
        m_sDevIP = devIp;
        m_sDevPort = devPort;
        m_nState.store(1);
    } else if (m_sDevIP.empty()) {
        SDevSearchInfo* record = CDevMnger::GetInstance().TakeDevice(m_host.WindowIndex());
        if (record != nullptr) {
            m_pDevice = record;
            m_bOwnRecord.store(false);
            // strnlen stops at the field's size, so an address that fills the field without a
            // terminator is not read past its end.
            m_sDevIP.assign(record->szIpAddr, strnlen(record->szIpAddr, sizeof record->szIpAddr));
            m_nState.store(1);
        } else {
            m_nState.store(0);
            pl::Sleep(100);
        }
    } else {
        m_nState.store(1);
    }
}

int CConnectionLoop::TimedPing(const std::string& address) {
    return m_ping.Ping(address.c_str(), kPingTimeoutMs);
}

void CConnectionLoop::CheckLink() {
    bool reachable = false;
    for (int i = 0; i < kLinkTries && m_bConnLoop.load() != 0; ++i) {
        int result = -1;
        bool cannotSend = false;
        {
            // The lock covers the ping too, so the address tested below is the one pinged.
            // ReadTarget and SetDevicePort wait meanwhile.
            pl::Lock<pl::CriticalSection> lock(m_lock);
            result = TimedPing(m_sDevIP);
            cannotSend = result == -1 && (!m_ping.IsReady() || !IsIpv4Text(m_sDevIP));
        }
        // A result of 4, which WatchLink logs as a poor signal, is not enough to open a
        // connection, though it is enough to keep one.
        if (result >= 1 && result <= 3) {
            reachable = true;
            break;
        }
        if (cannotSend) {
            // The check came back without sending: a try still takes its time.
            pl::Sleep(kPingTimeoutMs);
        }
    }
    // Stopped during the tries: no verdict is drawn and nothing is cleared, and Run leaves at its
    // loop test.
    if (m_bConnLoop.load() == 0) {
        return;
    }
    if (!reachable) {
        ClearAddressAndSlot();
        m_nState.store(0);
        return;
    }
    const int index = m_host.WindowIndex();
    if (!CDevMnger::GetInstance().IsVideoCompatible()) {
        Broadcast(m_host, index, " start testing");
    }
    m_host.ClearOverlay();
    const int type = m_nDeviceType.load();
    // The mark is set only when the thread started, so a failed start is tried again on the next
    // pass through state 1.
    if (type != 2 && m_bStreamStarted.load() == 0) {
        if (m_host.StartStream()) {
            m_bStreamStarted.store(1);
        }
        pl::Sleep(1000);
    }
    if (type == 2 && m_bRefresh.load() == 0) {
        // Set before the start because the refresh thread runs only while this flag is set.
        m_bRefresh.store(1);
        m_host.StartRefresh();
        pl::Sleep(1000);
    }
    m_nState.store(2);
}

void CConnectionLoop::StartSessionTest() {
    const int index = m_host.WindowIndex();
    const int type = m_nDeviceType.load();
    // Type 2 has no video stream to wait for. The others go back to state 1, and so to another
    // ping, until the stream has set its request flag.
    const bool ready = type == 2 || m_stream.request.load() != 0;
    if (!ready) {
        WriteChannelLog(index, "case 2 backto case 1 m_bRequest==false");
        m_nState.store(1);
        pl::Sleep(50);
        return;
    }
    if (m_host.TestStarted().load() != 0) {
        return;  // already started for this connection
    }
    if (m_host.TestFunctionRunning().load() != 0) {
        WriteChannelLog(index, "case 2 backto case 1 m_bHaveTestFuncRun==false");
        m_nState.store(1);
        return;
    }
    // Marked before the test thread exists: its "test again?" answer clears
    // the mark, and a store after the start could overwrite that answer.
    m_host.TestStarted().store(1);
    m_bTestStartedHere = true;
    {
        pl::Lock<pl::CriticalSection> lock(m_lock);
        char* field = m_pDevice->szIpAddr;
        // Leaves room for the terminator; a longer address is cut.
        const size_t n = std::min(m_sDevIP.size(), sizeof m_pDevice->szIpAddr - 1);
        std::memcpy(field, m_sDevIP.data(), n);
        field[n] = '\0';
        m_host.StartTest(m_pDevice, type);  // a refusal is not looked at
    }
    m_bConnected = true;
    m_nState.store(3);
}

// Returns whether the camera still counts as connected. With the quick option a streaming camera
// is judged by its stream alone; otherwise up to two pings decide, backed by the stream's state.
bool CConnectionLoop::WatchLink(bool previous) {
    // While the session's 4G test runs, or while it has paused the link check
    // to ask the gateway test device, the previous verdict stands.
    if (m_host.FourGTestRunning() || m_host.LinkCheckPaused()) {
        return previous;
    }
    const int index = m_host.WindowIndex();
    const int type = m_nDeviceType.load();
    const bool quick = CDevMnger::GetInstance().GetPanelOption();
    std::string address;
    {
        pl::Lock<pl::CriticalSection> lock(m_lock);
        // Copied so that the pings below run without the lock.
        address = m_sDevIP;
    }
    if (type != 2 && quick) {
        return m_stream.up.load() != 0;
    }
    // A camera whose window was unticked before its test started has no
    // test to mark it under test; it is pinged all the same, or it would be
    // held, unwatched, for the rest of the run.
    const bool watchWithoutTest = !m_bTestStartedHere;
    bool verdict = previous;
    for (int i = 0; i < kWatchTries; ++i) {
        // Leaving before the first ping keeps the previous verdict; leaving after it keeps that
        // ping's verdict.
        if ((m_host.DeviceUnderTest().load() == 0 && !watchWithoutTest) ||
            m_bConnLoop.load() == 0) {
            break;
        }
        const int result = TimedPing(address);
        bool endTries = false;
        if (result >= 1 && result <= 4) {
            if (result == 4) {
                WriteChannelLog(index, "网络连接信号差");
            }
            verdict = true;
            endTries = true;
        } else {
            WriteChannelLog(index, "ping失败...");
            // A failed ping alone does not disconnect a streaming camera: the stream must be down
            // too. Even then a second try follows, and an answer to it sets the verdict back to
            // true.
            if (m_stream.up.load() == 0 && type != 2) {
                WriteChannelLog(index, "视频传输断开...");
                verdict = false;
            } else if (type == 2) {
                WriteChannelLog(index, "设备ping不通...");
                verdict = false;
                if (quick) {
                    WriteChannelLog(index, "已设置快速断连模式，认为设备已断开连接...");
                    endTries = true;
                }
            } else {
                verdict = true;  // the stream is still up
            }
            // Such a ping returns at once, so the pause keeps the two tries from being used up in
            // an instant.
            if (!m_ping.IsReady() || !IsIpv4Text(address)) {
                pl::Sleep(kPingTimeoutMs);
            }
        }
        if (endTries) {
            break;
        }
        if (!quick) {
            pl::Sleep(1000);
        }
    }
    return verdict;
}

void CConnectionLoop::ClearAddressAndSlot() {
    // Address, slot and record pointer change under one lock. The empty address is also what lets
    // FindCamera take another camera in SmartMode.
    pl::Lock<pl::CriticalSection> lock(m_lock);
    m_sDevIP.clear();
    CDevMnger::GetInstance().ClearChannel(m_host.WindowIndex());
    // The slot freed its record: the window's own record serves again.
    m_pDevice = m_ownRecord.get();
    m_bOwnRecord.store(true);
    m_bTestStartedHere = false;  // a new camera comes next
}

void CConnectionLoop::Disconnect() {
    const int index = m_host.WindowIndex();
    WriteChannelLog(index, "网络连接断开");
    m_host.TestStarted().store(0);
    m_host.DeviceUnderTest().store(0);
    m_host.StopTest();
    if (!CDevMnger::GetInstance().IsVideoCompatible()) {
        Broadcast(m_host, index, " end testing");
    }
    ClearAddressAndSlot();
    // Cleared before the shutdown: a socket registered after it finds the flag at 0 in
    // CPreviewWnd::RegisterSocket and is shut down there. In the other order a late socket could
    // stay open and hold up the wait below.
    m_stream.loop.store(0);
    m_host.ShutdownStream();
    m_bStreamStarted.store(0);
    m_bRefresh.store(0);
    m_nState.store(0);
    m_host.SetCellText(kDisconnectedText);
    m_host.ClearOverlay();
    SetBrightArea(BrightArea{});
    if (m_nDeviceType.load() != 2) {
        // The next stream thread uses the same flags and receive buffer, so the old one must have
        // finished before state 0 can lead to a new start.
        while (m_stream.ended.load() == 0) {
            pl::Sleep(10);
        }
    } else {
        // The refresh thread looks at its flag every 500 ms, so this may take about half a second.
        while (m_bRefreshEnded.load() == 0) {
            pl::Sleep(10);
        }
    }
    // The next connection starts as connected even if Run moves it from state 1 straight to 3,
    // past StartSessionTest.
    m_bConnected = true;
}
