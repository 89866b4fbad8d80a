// CBriskoDlg: start-up, the log, the system menu, timers and the exit
// (brisko/ui/briskodlg.h). Discovery lives in briskodlg_discovery.cpp, the
// router channel in briskodlg_channel.cpp.
#include "brisko/ui/briskodlg.h"

#include "brisko/title.h"
#include "brisko/ui/aboutdlg.h"
#include "brisko_res.h"
#include "common/ipv4addr.h"
#include "pl/path.h"
#include "pl/process.h"
#include "pl/str.h"
#include "pl/ui/resources.h"
#include "pl/ui/services.h"
#include "pl/version.h"

namespace brisko {

using namespace res;
using namespace pl;
using pl::ui::Button;
using pl::ui::ComboBox;
using pl::ui::RichEdit;

// Runs the main dialog from start-up to exit. The constructor fills the environment services the
// caller left unset and ties the buttons to their handlers; OnInitDialog then reads the settings,
// fills the controls, opens the search sockets on the first usable address and starts the
// discovery thread. m_listLock covers the address lists and the rebinding, m_recordLock the router
// record and the connected flag. Message boxes and pings are kept outside both locks. On the way
// out StopDiscovery has to finish before the dialog's fields are destroyed.
void BriskoEnvironment::FillDefaults() {
    if (!adapters) {
        adapters = MakeSystemAdapterSource();
    }
    if (!net) {
        net = MakeSystemDiscoveryNet();
    }
    if (!pinger) {
        pinger = MakeSystemRouterPinger();
    }
    if (!system) {
        SystemActionsOptions options;
        options.open = [](std::string_view path) { return pl::ui::ShellOpen(path); };
        system = MakeSystemActions(std::move(options));
    }
    if (!uiWait) {
        // The condition is constantly false, so only the time limit ends this wait, while window
        // messages are still handled.
        uiWait = [](pl::DWORD ms) { pl::ui::WaitPumping([] { return false; }, 10, ms); };
    }
    if (!exitProcess) {
        exitProcess = [](int code) { pl::ExitProcess(code); };
    }
    if (programDir.empty()) {
        programDir = pl::GetModuleDir();
    }
    if (productVersion.empty()) {
        pl::GetModuleProductVersion(productVersion);
    }
    if (!runDiscoveryBody) {
        // By default the discovery body simply runs in place; a caller may supply a wrapper around
        // it instead.
        runDiscoveryBody = [](const std::function<void()>& body) { body(); };
    }
}

CBriskoDlg::CBriskoDlg(BriskoEnvironment env, pl::ui::Wnd* parent)
    : Dialog(kBriskoDialog, parent), m_env(std::move(env)) {
    m_env.FillDefaults();
    // The HTTP settings hold a pointer to this dialog's flag, so clearing m_keepRunning in
    // StopDiscovery reaches the requests made with them. The settings must not be used after the
    // dialog is gone.
    m_env.http.keepRunning = &m_keepRunning;
    OnCommand(IDC_EXIT, [this] { OnExit(); });
    OnCommand(IDC_GENERATE_GENERAL, [this] { OnGenerateGeneralConfig(); });
    OnCommand(IDC_CHANGE_PC_IP, [this] { OnChangePcIp(); });
    OnCommand(IDC_SWITCH_CHANNEL, [this] { OnSwitchRouterChannel(); });
    OnCommand(IDC_FORMAT_CARDS, [this] { OnFormatSdCards(); });
    OnCommand(IDC_GENERATE_PTZ, [this] { OnGeneratePtzConfig(); });
    OnCommand(IDC_OPEN_CONFIG, [this] { OnOpenConfigFile(); });
    OnCommand(IDC_OPEN_PTZ, [this] { OnOpenPtzConfig(); });
    OnCommand(IDC_OPEN_PLACEMENT, [this] { OnOpenPlacementFolder(); });
    OnCommand(IDC_OPEN_CARD, [this] { OnOpenSdCard(); });
    OnCommand(IDC_IMPORT_CONFIG, [this] { OnImportConfig(); });
    OnCommand(IDC_SCREEN_MODE, [this] { OnScreenModeCheck(); });
    OnCommand(IDC_VIEW_SCREEN_FILE, [this] { OnViewScreenFile(); });
    OnCommand(IDC_GENERATE_BATTERY, [this] { OnGenerateBatteryConfig(); });
    OnCommand(IDC_NELTO_MODE, [this] { OnNeltoModeCheck(); });
    OnCommand(
        IDC_NELTO_PROCESS, [this] { OnNeltoItemChange(); }, pl::CBN_SELCHANGE);
    // Editing the combo text does nothing; only a changed selection, handled below, switches the
    // allocation mode.
    OnCommand(
        IDC_ALLOC_MODE, [] {}, pl::CBN_EDITCHANGE);
    OnCommand(
        IDC_ALLOC_MODE, [this] { OnIpAllocModeChange(); }, pl::CBN_SELCHANGE);
}

CBriskoDlg::~CBriskoDlg() {
    // The discovery thread reads this dialog's fields on every pass: it must
    // have left its loop before they go.
    StopDiscovery();
}

// --- log -----------------------------------------------------------------------------------------

void CBriskoDlg::AppendLog(std::string_view text, bool normal) {
    // The line ending is added here, so callers pass their text without a final one. SetLogText,
    // in contrast, replaces the whole log and adds nothing.
    std::string line(text);
    line += "\r\n";
    RichEdit::CharFormat format;  // nothing given: the log's default format
    if (!normal) {
        format.color = pl::RGB(255, 0, 0);
        format.face = "宋体";
        format.twips = 196;
        format.bold = false;
        format.italic = false;
        format.underline = false;
    }
    m_log.AppendText(line, format);
}

void CBriskoDlg::SetLogText(std::string_view text) {
    m_log.SetWindowText(text);
}

// The sink captures this dialog, so it must not be kept beyond the dialog's lifetime.
LogSink CBriskoDlg::LogFn() {
    return [this](std::string_view text, bool normal) { AppendLog(text, normal); };
}

// --- state copies --------------------------------------------------------------------------------

bool CBriskoDlg::IsConnected() const {
    pl::Lock<pl::CriticalSection> lock(m_recordLock);
    return m_connected;
}

// Returns a copy made under the lock, so callers can use several fields that belong together
// without holding m_recordLock.
RouterRecord CBriskoDlg::Router() const {
    pl::Lock<pl::CriticalSection> lock(m_recordLock);
    return m_router;
}

bool CBriskoDlg::DiscoveryRunning() const {
    return m_thread != nullptr && m_thread->IsRunning();
}

// --- start-up ------------------------------------------------------------------------------------

bool CBriskoDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    Bind(IDC_LOG, m_log);
    Bind(IDC_CHANNEL_COMBO, m_channelCombo);
    Bind(IDC_NELTO_PROCESS, m_neltoProcessCombo);
    Bind(IDC_APPEND_IMPORT, m_appendImportCheck);

    // 1-3: system menu, icons, title.
    const std::string about = pl::ui::LoadString(IDS_ABOUTBOX);
    if (!about.empty()) {
        AppendSystemMenuItem(IDM_ABOUTBOX, about);
    }
    SetIcon(pl::ui::LoadIcon(IDR_MAINFRAME));
    SetWindowText(MakeDialogTitle(m_env.productVersion));

    // 4-5: modes, settings file. A plain router password found there is
    // stored protected at once.
    m_neltoMode = false;
    m_settings = BriskoSettings(SettingsPathIn(m_env.programDir));
    m_settings.RestrictFileMode();
    std::string password;
    // The read is made for its effect on the settings file. The text itself is not used here and
    // is overwritten before the string goes.
    m_settings.ReadRouterPassword(password);
    password.assign(password.size(), '\0');

    // 6: the Nelto switch.
    const int neltoEnable = m_settings.ReadInt("Button", "NeltoEnable", 1);
    // Without the key NeltoEnable counts as 1, so the switch is available by default. The mode
    // itself comes on only if the saved NeltoCheckBox is non-zero as well.
    if (neltoEnable != 0) {
        GetDlgItem(IDC_NELTO_MODE).EnableWindow(true);
        if (m_settings.ReadInt("RecordSetting", "NeltoCheckBox", 0) != 0) {
            CheckDlgButton(IDC_NELTO_MODE, static_cast<UINT>(neltoEnable));
            FillNeltoProcessCombo();
            UpdateNeltoMode();
        }
    } else {
        GetDlgItem(IDC_NELTO_MODE).EnableWindow(false);
    }

    // 7-8: the combo boxes.
    FillChannelCombo();
    m_channelCombo.SetCurSel(0);
    ComboBox fileSystem(GetDlgItem(IDC_FILE_SYSTEM).GetSafeHwnd());
    fileSystem.InsertString(0, "FAT32");
    fileSystem.InsertString(1, "exFAT");
    fileSystem.SetCurSel(0);
    ComboBox ptzMode(GetDlgItem(IDC_PTZ_IP_MODE).GetSafeHwnd());
    ptzMode.InsertString(0, "动态IP");
    ptzMode.InsertString(1, "静态IP");
    ptzMode.SetCurSel(0);
    ComboBox allocMode(GetDlgItem(IDC_ALLOC_MODE).GetSafeHwnd());
    allocMode.InsertString(0, "经典模式(10,11...)");
    allocMode.InsertString(1, "兼容模式(11,22...)");
    // The saved mode goes into both the member and the combo, so that OnIpAllocModeChange later
    // sees a difference only when the user picks another entry.
    m_allocMode = m_settings.ReadInt("IP_DISTRIBUTION", "COMPATRIBLE_IP", 0);
    allocMode.SetCurSel(m_allocMode);

    // 9-12: addresses and the discovery client, under the list lock.
    EnumAdapters();
    pl::Lock<pl::CriticalSection> lock(m_listLock);
    // With no usable address the dialog still opens, but start-up ends here: no sockets are bound
    // and no discovery thread is started.
    if (m_localAddresses.empty() || m_usableIndexes.empty()) {
        SetLogText("网线可能松掉了...\r\n");
        return true;
    }
    const std::string first = m_localAddresses[static_cast<std::size_t>(m_usableIndexes[0])];
    SetLogText(pl::str::Format("使用本地IP:%s\r\n", first.c_str()));
    ComboBox pcAddress(GetDlgItem(IDC_PC_IP_COMBO).GetSafeHwnd());
    for (int index : m_usableIndexes) {
        pcAddress.AddString(m_localAddresses[static_cast<std::size_t>(index)]);
    }
    pcAddress.SetCurSel(pcAddress.GetCount() - 1);
    m_currentUsable = 0;
    if (m_client == nullptr) {
        m_client = std::make_shared<COrbetaIPCamEx>(m_env.net);
    }
    int bound = 0;
    RebindLocked(first, bound);
    // Released before PortReused, which shows a message box: handlers that run while the box is
    // open may need the lock.
    lock.Unlock();
    if (bound == kPortInUse) {
        PortReused();
    }

    // 13-14: the search timer and the discovery thread.
    m_searchTimer = std::make_unique<pl::WaitableTimer>(false);
    m_searchTimer->Set(0, m_env.searchPeriodMs);
    // The thread is begun suspended and resumed only after m_thread has been assigned, so its body
    // cannot run while the member is still empty. The search timer already exists by then.
    m_thread = pl::Thread::Begin(
        [this]() -> unsigned {
            m_env.runDiscoveryBody([this] { DiscoveryThread(); });
            return 0;
        },
        true, "BriskoDiscovery");
    if (m_thread != nullptr) {
        m_thread->Resume();
    } else {
        AppendLog("无法启动路由器搜索线程", false);
    }

    // 15: tool tips.
    const std::string newPcIp = m_settings.ReadText("Network", "ip", "192.168.1.100");
    pl::ui::ToolTip::AddTool(GetDlgItem(IDC_GENERATE_GENERAL),
                             "如果需要配置多个SD卡，请不要关闭程序!!!");
    pl::ui::ToolTip::AddTool(GetDlgItem(IDC_CHANGE_PC_IP),
                             pl::str::Format("将电脑IP修改成：%s", newPcIp.c_str()));
    pl::ui::ToolTip::AddTool(GetDlgItem(IDC_SWITCH_CHANNEL),
                             "两次切换的时间间隔不宜太短，保持在10s的时间间隔!!!");
    pl::ui::ToolTip::AddTool(GetDlgItem(IDC_FORMAT_CARDS), "格式化时请检查提示是否正确！！！");

    // 16: the [Button] switches.
    const bool ptz = m_settings.ReadInt("Button", "Yaotouji", 0) != 0;
    GetDlgItem(IDC_GENERATE_PTZ).EnableWindow(ptz);
    GetDlgItem(IDC_OPEN_PTZ).EnableWindow(ptz);
    const bool screen = m_settings.ReadInt("Button", "qicunping", 1) != 0;
    GetDlgItem(IDC_SCREEN_MODE).EnableWindow(screen);
    GetDlgItem(IDC_VIEW_SCREEN_FILE).EnableWindow(screen);
    GetDlgItem(IDC_GENERATE_BATTERY)
        .EnableWindow(m_settings.ReadInt("Button", "dianchiji", 1) != 0);
    // This can only switch the button off. It has to follow the settings above, which would
    // otherwise enable it again although neither mode is on.
    if (!m_neltoMode && !m_screenMode) {
        GetDlgItem(IDC_VIEW_SCREEN_FILE).EnableWindow(false);
    }
    return true;
}

void CBriskoDlg::EnumAdapters() {
    const std::vector<LocalAdapter> adapters = m_env.adapters->List();
    pl::Lock<pl::CriticalSection> lock(m_listLock);
    m_localAddresses.clear();
    m_usableIndexes.clear();
    for (const LocalAdapter& adapter : adapters) {
        std::uint32_t address = 0;
        if (!ParseDottedIPv4(adapter.address, address) || !IsValidHostIPv4(address)) {
            continue;
        }
        m_localAddresses.push_back(adapter.address);
        if (adapter.real) {
            m_usableIndexes.push_back(static_cast<int>(m_localAddresses.size() - 1));
        }
    }
}

// --- binding -------------------------------------------------------------------------------------

void CBriskoDlg::RebindLocked(const std::string& address, int& result) {
    // The caller holds m_listLock. A missing client counts as kOpenFailed, which is logged here;
    // kPortInUse is only handed back, so that the caller can release the lock before it calls
    // PortReused.
    result = m_client != nullptr ? m_client->OpenSockets(address) : kOpenFailed;
    if (result == kOpenFailed) {
        AppendLog(pl::str::Format("无法在本地IP:%s 上打开搜索端口 8002", address.c_str()), false);
    }
}

void CBriskoDlg::Rebind(const std::string& address) {
    int result = 0;
    {
        pl::Lock<pl::CriticalSection> lock(m_listLock);
        RebindLocked(address, result);
    }
    // Checked after the inner scope has released the lock, because PortReused waits for the user.
    if (result == kPortInUse) {
        PortReused();
    }
}

void CBriskoDlg::PortReused() {
    pl::ui::MessageBox(this, "Port Reused!!!", std::nullopt, MB_OK);
    // A start that cannot search is a failed start: never exit code 0.
    m_env.exitProcess(1);
}

// --- system menu, timers, exit -------------------------------------------------------------------

void CBriskoDlg::OnSysCommand(UINT id, LPARAM lParam) {
    // Windows uses the low four bits of a system command id internally, so they are masked off
    // before comparing: 0x0012 and 0x0010 both count as 0x0010.
    if ((id & 0xFFF0) == static_cast<UINT>(IDM_ABOUTBOX)) {
        CAboutDlg about(this);
        about.DoModal();
        return;
    }
    Dialog::OnSysCommand(id, lParam);
}

// Timer 1 checks that the connected router still answers, timer 2 is the single delayed rebind set
// by OnChangePcIp, and timer 5 is passed on to OnFormatTimer.
void CBriskoDlg::OnTimer(UINT_PTR id) {
    if (id == 1) {
        RouterRecord copy;
        {
            pl::Lock<pl::CriticalSection> lock(m_recordLock);
            if (!m_connected) {
                return;
            }
            // The record is copied so that the ping below runs without m_recordLock; otherwise
            // anything needing the record would wait for a silent router.
            copy = m_router;
        }
        // Pings on the UI thread: a silent router holds the dialog for up to
        // the echo time-out per tick.
        if (PingRouter(copy.ip) == 1) {
            return;
        }
        {
            // The lock is taken again only for the fields; the log and the edits are updated after
            // it is released, from the copy, since the record's address is already cleared.
            pl::Lock<pl::CriticalSection> lock(m_recordLock);
            m_connected = false;
            m_router.ip.clear();
            m_router.port.clear();
            m_router.netmask.clear();
            m_router.ssid.clear();
            m_router.psk.clear();
        }
        SetLogText(pl::str::Format("路由器:%s断开连接\r\n", copy.ip.c_str()));
        ClearRouterEdits();
    } else if (id == 2) {
        const std::string address = GetDlgItemText(IDC_PC_IP_COMBO);
        int result = 0;
        {
            pl::Lock<pl::CriticalSection> lock(m_listLock);
            // m_currentUsable is a position in m_usableIndexes, which in turn points into
            // m_localAddresses. The check covers an empty list. The stored address is replaced in
            // place, without listing the adapters again.
            if (m_currentUsable < m_usableIndexes.size()) {
                m_localAddresses[static_cast<std::size_t>(m_usableIndexes[m_currentUsable])] =
                    address;
            }
            RebindLocked(address, result);
        }
        // Makes the timer fire once. It is stopped before PortReused, whose message box handles
        // messages and could otherwise let the same timer tick again.
        KillTimer(2);
        if (result == kPortInUse) {
            PortReused();
        }
    } else if (id == 5) {
        OnFormatTimer();
    }
}

void CBriskoDlg::ClearRouterEdits() {
    for (int id : {IDC_ROUTER_CLOUD_ID, IDC_ROUTER_IP, IDC_ROUTER_PORT, IDC_ROUTER_MODEL,
                   IDC_ROUTER_CHANNEL, IDC_ROUTER_MASK, IDC_ROUTER_SSID, IDC_ROUTER_PSK}) {
        SetDlgItemText(id, "");
    }
}

// Cancelling takes the same way out as the exit button, so the discovery thread is stopped before
// the dialog ends.
void CBriskoDlg::OnCancel() {
    OnExit();
}

void CBriskoDlg::OnExit() {
    StopDiscovery();
    EndDialog(IDCANCEL);
}

// May be called more than once: OnExit calls it and the destructor calls it again. Once the thread
// has ended and m_thread is empty, a further call sets the signals again and returns.
void CBriskoDlg::StopDiscovery() {
    m_stop = true;
    m_keepRunning = 0;
    m_stopEvent.Set();
    // A copy: the wait pumps, and a second exit handled inside it may end
    // its own wait first and drop the member.
    const std::shared_ptr<pl::Thread> thread = m_thread;
    if (thread == nullptr) {
        return;
    }
    const auto ended = [&thread] { return !thread->IsRunning(); };
    // The Windows program waited a second and let the thread run out; here
    // the thread is told at once (the stop event is in its waits, the flag
    // ends its router requests) and waited for, pumping, so it may still
    // finish a queued window call.
    pl::ui::WaitPumping(ended, 10, 1000);
    pl::ui::WaitPumping(ended, 10);
    // Dropped only after the waits; the local copy keeps the thread object alive for the condition
    // even if a nested call has already reset the member.
    m_thread.reset();
}

}  // namespace brisko
