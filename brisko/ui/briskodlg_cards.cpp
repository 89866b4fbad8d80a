// CBriskoDlg: the Wi-Fi files written onto the inserted cards and the
// device-address counter behind them (brisko/ui/briskodlg.h). The file
// rules are in brisko/cardfiles.h.
#include "brisko/cardfiles.h"
#include "brisko/ui/briskodlg.h"
#include "brisko_res.h"
#include "pl/profile.h"
#include "pl/str.h"

namespace brisko {

using namespace res;

// Writes the Wi-Fi files onto the inserted cards and hands out the device addresses that go into
// them. Each generate button first calls RefuseCardWork, which checks the state and refreshes
// m_removableDrives, and then writes to one card after another. The writers work from a copy of
// the router record and pass NextDeviceIp as a callback, so a number is taken only when the file
// code asks for one. The counter and its range live in the dialog between calls.
int CBriskoDlg::ListRemovableDrives() {
    m_removableDrives.clear();
    for (const Card& card : m_env.system->ListCards()) {
        m_removableDrives.push_back(card.mountPath);
    }
    return static_cast<int>(m_removableDrives.size());
}

// Gives no address when the router's or the PC's own address is unknown, when the configured range
// is invalid, or when no address can be built from the number. Only the invalid range is logged
// here.
std::optional<std::string> CBriskoDlg::NextDeviceIp(bool compatible) {
    const std::string routerIp = Router().ip;
    if (routerIp.empty()) {
        return std::nullopt;
    }
    {
        pl::Lock<pl::CriticalSection> lock(m_listLock);
        if (m_localAddresses.empty() || m_localAddresses.front().empty()) {
            return std::nullopt;
        }
    }
    const int cards = static_cast<int>(m_env.system->ListCards().size());
    IpCounter state{m_ipCounter, m_rangeBegin, m_rangeEnd};
    const std::optional<int> n = TakeDeviceNumber(m_settings.Path(), state, cards);
    // The state is copied back before n is checked, so the members follow whatever
    // TakeDeviceNumber changed even when it gives no number.
    m_ipCounter = state.counter;
    m_rangeBegin = state.begin;
    m_rangeEnd = state.end;
    if (!n) {
        AppendLog(pl::str::Format("config.ini 中的IP范围无效(ipBegin=%d, ipEnd=%d)，请检查！！",
                                  state.begin, state.end),
                  false);
        return std::nullopt;
    }
    std::string address = MakeDeviceAddress(routerIp, *n, compatible);
    if (address.empty()) {
        return std::nullopt;
    }
    return address;
}

void CBriskoDlg::WriteProductionTestIni(const std::string& drive, int mode) {
    const RouterRecord router = Router();
    CardWifi wifi;
    wifi.ssid = router.ssid;
    wifi.psk = router.psk;
    // Mode 1, the battery files, names the PC address from the combo as gateway; the general files
    // use the router's address.
    if (mode == 1) {
        wifi.gateway = GetDlgItemText(IDC_PC_IP_COMBO);
        wifi.gatewayFromCombo = true;
    } else {
        wifi.gateway = router.ip;
    }
    // Compatible numbering applies to the general files only; mode 1 keeps the classic numbering
    // whatever the combo says.
    const bool compatible = mode == 0 && m_allocMode == 1;
    // The qualifier is needed: inside the class the plain name would find this member function
    // instead of the free one.
    brisko::WriteProductionTestIni(
        drive, wifi, [&] { return NextDeviceIp(compatible); }, LogFn());
}

void CBriskoDlg::WritePtzWifiConfig(const std::string& drive) {
    const RouterRecord router = Router();
    PtzWifi wifi;
    wifi.staticAddress =
        pl::ui::ComboBox(GetDlgItem(IDC_PTZ_IP_MODE).GetSafeHwnd()).GetCurSel() == 1;
    wifi.ssid = router.ssid;
    wifi.psk = router.psk;
    wifi.netmask = router.netmask;
    wifi.gateway = router.ip;
    const bool compatible = m_allocMode == 1;
    if (!brisko::WritePtzWifiConfig(
            drive, wifi, [&] { return NextDeviceIp(compatible); }, LogFn(),
            [this](std::string_view text) { SetLogText(text); })) {
        return;
    }

    // The vendor folder goes onto every card after every card's file.
    const std::string vendor = m_env.programDir + "\\富瀚文件放置处";
    // This refills m_removableDrives while OnGeneratePtzConfig is still looping over the cards,
    // which is why that loop runs over its own copy of the list.
    ListRemovableDrives();
    for (const std::string& card : std::vector<std::string>(m_removableDrives)) {
        CopyFolder(vendor, card);
    }
}

// Steps every card button takes first; true when it refused.
bool CBriskoDlg::RefuseCardWork() {
    // Tested before anything replaces the log, so messages about a running format stay visible.
    if (m_formatting) {
        AppendLog("正在格式化SD卡，请稍后再操作！！", false);
        return true;
    }
    if (!IsConnected()) {
        SetLogText("请先连接IPC路由器...\r\n");
        return true;
    }
    SetLogText("开始定位SD卡...\r\n");
    if (ListRemovableDrives() == 0) {
        SetLogText("定位失败，请先插入SD卡...\r\n");
        return true;
    }
    // Runs after the cards have been listed, and before the callers write their own files.
    if (IsDlgButtonChecked(IDC_APPEND_IMPORT) != 0) {
        ImportPlacementFolder(100);
    }
    return false;
}

void CBriskoDlg::OnGenerateGeneralConfig() {
    if (RefuseCardWork()) {
        return;
    }
    AppendLog("开始尝试写入配置...", true);
    for (const std::string& drive : std::vector<std::string>(m_removableDrives)) {
        WriteProductionTestIni(drive, 0);
    }
}

void CBriskoDlg::OnGenerateBatteryConfig() {
    if (RefuseCardWork()) {
        return;
    }
    AppendLog("开始尝试写入配置...", true);
    for (const std::string& drive : std::vector<std::string>(m_removableDrives)) {
        WriteProductionTestIni(drive, 1);
    }
}

void CBriskoDlg::OnGeneratePtzConfig() {
    if (RefuseCardWork()) {
        return;
    }
    SetLogText("开始尝试写入配置...\r\n");
    for (const std::string& drive : std::vector<std::string>(m_removableDrives)) {
        WritePtzWifiConfig(drive);
    }
}

void CBriskoDlg::OnIpAllocModeChange() {
    const int selection = pl::ui::ComboBox(GetDlgItem(IDC_ALLOC_MODE).GetSafeHwnd()).GetCurSel();
    // Choosing the same entry again must not reset the address counter.
    if (selection == m_allocMode) {
        return;
    }
    m_allocMode = selection;
    pl::WriteProfileString(m_settings.Path(), "IP_DISTRIBUTION", "COMPATRIBLE_IP",
                           std::to_string(selection));
    pl::WriteProfileString(m_settings.Path(), "Config", "ipCount", "10");
    // Read back from the file just written, so the counter in memory and the stored one both
    // restart from 10.
    m_ipCounter = m_settings.ReadInt("Config", "ipCount", 10);
    AppendLog("IP分配模式切换成功，IP计数已重新初始化...", true);
}

}  // namespace brisko
