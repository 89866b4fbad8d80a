// CBriskoDlg: the PC's own address and the buttons that open a card, a file
// or a folder in the desktop (brisko/ui/briskodlg.h). Both go through the
// system actions (brisko/systemactions.h): argument vectors, every path one
// argument, never a command line.
#include "brisko/screenfiles.h"
#include "brisko/ui/briskodlg.h"
#include "brisko_res.h"
#include "common/ipv4addr.h"
#include "pl/file.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "pl/ui/msg.h"

namespace brisko {

using namespace res;

namespace {

// Changes the PC's own address and opens cards, files and folders in the desktop. OnChangePcIp
// checks the configured values, hands them to the system actions and sets timer 2, whose handler
// rebinds the search sockets to the address then shown in the combo. The card buttons list the
// cards afresh, since m_removableDrives may be out of date, and work on the last one. What they
// open goes through OpenInDesktop, which logs a failure itself, so its callers add only the
// success text.
bool IsHostAddress(const std::string& text) {
    std::uint32_t address = 0;
    return ParseDottedIPv4(text, address) && IsValidHostIPv4(address);
}

}  // namespace

// Returns 1 when all three values are usable, or 0 after logging the first bad one. On 0 the
// output strings may be only partly filled, so callers must not use them.
int CBriskoDlg::ReadPcNetworkSettings(std::string& ip, std::string& gateway, std::string& netmask) {
    ip = m_settings.ReadText("Network", "ip", "192.168.1.100");
    if (!IsHostAddress(ip)) {
        AppendLog("配置文件IP格式错误，请检测！！！", false);
        return 0;
    }
    netmask = m_settings.ReadText("Network", "sm", "255.255.255.0");
    gateway = m_settings.ReadText("Network", "gw", "192.168.1.1");
    if (!IsHostAddress(gateway)) {
        AppendLog("配置文件网关格式错误，请检查！！！", false);
        return 0;
    }
    if (NetmaskPrefix(netmask) < 1) {
        AppendLog("配置文件子网掩码格式错误，请检查！！！", false);
        return 0;
    }
    return 1;
}

void CBriskoDlg::OnChangePcIp() {
    SetLogText("尝试修改本地IP...\r\n");
    std::string ip, gateway, netmask;
    if (ReadPcNetworkSettings(ip, gateway, netmask) == 0) {
        AppendLog("修改本地IP失败！！", true);
        return;
    }
    const std::string old = GetDlgItemText(IDC_PC_IP_COMBO);
    if (pl::str::EqualsNoCase(ip, old)) {
        AppendLog("修改IP失败：\r\n修改IP与本地连接IP相同！！", false);
        return;
    }
    PcAddress address;
    address.connection = pl::ProfileString(m_settings.Path(), "Network", "Connection", "", 256);
    // The interface is found by the address it has now, the one shown in the combo. If several
    // adapters carry that address, the last one listed is taken.
    for (const LocalAdapter& adapter : m_env.adapters->List()) {
        if (adapter.address == old) {
            address.interfaceName = adapter.name;
        }
    }
    address.ip = ip;
    address.gateway = gateway;
    address.prefix = NetmaskPrefix(netmask);
    // The action waits through this callback, which handles window messages meanwhile, so other
    // handlers of this dialog can run before SetPcAddress returns.
    const ActionResult result = m_env.system->SetPcAddress(
        address, [](const std::function<bool()>& done, unsigned timeoutMs) {
            return pl::ui::WaitPumping(done, 10, timeoutMs);
        });
    if (!result.ok) {
        AppendLog(pl::str::Format("修改本地IP失败！！%s", result.why.c_str()), false);
        return;
    }
    AppendLog(pl::str::Format("I  P：%s\r\n子网：%s\r\n网关：%s", ip.c_str(), netmask.c_str(),
                              gateway.c_str()),
              true);
    pl::ui::ComboBox combo(GetDlgItem(IDC_PC_IP_COMBO).GetSafeHwnd());
    // The combo is updated before timer 2 is set, because the timer's handler reads the new
    // address from the combo text.
    const int oldIndex = combo.FindStringExact(-1, old);
    if (oldIndex >= 0) {
        combo.DeleteString(oldIndex);
    }
    combo.SetCurSel(combo.AddString(ip));
    // The sockets are rebound after a delay of 4000 ms instead of at once; OnTimer stops this
    // timer on its first tick.
    SetTimer(2, 4000);
    AppendLog("修改本地IP完毕...", true);
}

// --- open buttons --------------------------------------------------------------------------------

std::string CBriskoDlg::PlacementSuccessText() const {
    // Screen mode takes precedence over Nelto mode when both are on. OpenFolder picks its folder
    // in the same order, so text and folder agree.
    return m_screenMode  ? "打开七寸屏文件放置处成功...\r\n"
           : m_neltoMode ? "打开Nelto文件放置处成功...\r\n"
                         : "打开文件放置处成功...\r\n";
}

// An opener that could not be started (no desktop, no xdg-open) is a red
// line, never the success text.
bool CBriskoDlg::OpenInDesktop(const std::string& path) {
    if (m_env.system->Open(path)) {
        return true;
    }
    AppendLog(pl::str::Format("打开失败：%s", path.c_str()), false);
    return false;
}

bool CBriskoDlg::OpenFolder(const std::string& path, bool placementForm) {
    std::string target = path;
    // In the placement form the passed path is not used: the current mode selects the folder,
    // which is created if it does not exist.
    if (placementForm) {
        target = PlacementFolder(m_screenMode ? 101 : m_neltoMode ? 102 : 100);
        if (!pl::IsDirectory(target)) {
            pl::CreateDirectory(target);
        }
    }
    SetLogText("");
    // The result of CreateDirectory is not looked at; this second check catches a folder that
    // could not be made.
    if (placementForm && !pl::IsDirectory(target)) {
        AppendLog(pl::str::Format("打开失败：%s", target.c_str()), false);
        return false;
    }
    if (!OpenInDesktop(target)) {
        return false;
    }
    SetLogText(PlacementSuccessText());
    return true;
}

void CBriskoDlg::OnOpenPlacementFolder() {
    if (OpenFolder(m_env.programDir, true)) {
        SetLogText(PlacementSuccessText());
    }
}

void CBriskoDlg::OnOpenSdCard() {
    if (ListRemovableDrives() == 0) {
        SetLogText("请插上移动设备SD卡...\r\n");
        return;
    }
    if (OpenFolder(m_removableDrives.back(), false)) {
        // Replaces the placement text that OpenFolder has just set with the one for a card.
        SetLogText("打开SD卡文件放置处成功...\r\n");
    }
}

void CBriskoDlg::OpenCardFile(bool ptz) {
    // Refused before the cards are listed, so that no file is looked up on a card while it is
    // being formatted.
    if (m_formatting) {
        AppendLog("正在格式化SD卡，请稍后再操作！！", false);
        return;
    }
    SetLogText("开始定位SD卡...\r\n");
    if (ListRemovableDrives() == 0) {
        AppendLog("定位失败，请先插入SD卡...", false);
        return;
    }
    const std::string file =
        m_removableDrives.back() + (ptz ? "\\wifi\\ifcfg.wlan0" : "\\production_test.ini");
    if (!pl::FileExists(file)) {
        AppendLog(ptz ? "请生成摇头机文件..." : "请生成配置文件...", true);
        return;
    }
    AppendLog(ptz ? "正在打开摇头机文件..." : "正在打开配置文件...", true);
    if (!OpenInDesktop(file)) {
        return;
    }
    AppendLog(ptz ? "打开摇头机文件完成..." : "打开配置文件完成...", true);
}

void CBriskoDlg::OnOpenConfigFile() {
    OpenCardFile(false);
}

void CBriskoDlg::OnOpenPtzConfig() {
    OpenCardFile(true);
}

void CBriskoDlg::OnViewScreenFile() {
    if (m_formatting) {
        AppendLog("正在格式化SD卡，请稍后再操作！！", false);
        return;
    }
    if (ListRemovableDrives() == 0) {
        SetLogText("定位失败，请先插入SD卡...\r\n");
        return;
    }
    const std::string drive = m_removableDrives.back();
    // Screen mode is tested first. With neither mode on nothing is opened and the log is left as
    // it is.
    if (m_screenMode) {
        const std::string path = FindScreenFile(drive);
        // A result shorter than three characters is taken to mean that no screen file was found; a
        // longer one still has to exist on disk.
        if (path.size() < 3) {
            AppendLog("磁盘不存在七寸屏文件!!", false);
        } else if (!pl::FileExists(path)) {
            AppendLog("七寸屏配置文件不存在...", false);
        } else {
            SetLogText("正在打开七寸屏配置文件...\r\n");
            if (OpenInDesktop(path)) {
                AppendLog("打开七寸屏配置文件完成...", true);
            }
        }
    } else if (m_neltoMode) {
        const std::string file = drive + "\\production_test.ini";
        if (!pl::FileExists(file)) {
            AppendLog("请生成配置文件...", true);
            return;
        }
        AppendLog("正在打开配置文件...", true);
        if (OpenInDesktop(file)) {
            AppendLog("打开配置文件完成...", true);
        }
    }
}

}  // namespace brisko
