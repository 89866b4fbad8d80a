// CBluetoothDlg (session/bluetoothdlg.h): opening, automatic search,
// pairing, removal and closing. The serial side is in bluetoothdlg_serial.cpp.
#include "session/bluetoothdlg.h"

#include <atomic>
#include <vector>

#include "bluetooth_dialog.h"
#include "bluetoothdlg_shared.h"
#include "common/windowmessages.h"
#include "pl/str.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "pl/ui/controls.h"
#include "pl/ui/services.h"
#include "session/btpickerdlg.h"
#include "settings/stationini.h"

using namespace pl;
using namespace pl::ui;
using namespace session::res;

namespace {

// A log line of a pairing thread: an owned text for the window.
constexpr UINT kPairLogMessage = WM_APP + 1;
// Pairing gives up after this long, measured from its start.
constexpr DWORD kPairLimitMs = 29999;
// A failed round waits this long before the next, so a device that refuses
// at once does not turn the loop into a busy spin that floods the log.
constexpr DWORD kRetryPauseMs = 1000;
// The closing steps wait for the end of a pairing in steps of this size.
constexpr DWORD kIdlePollMs = 100;

}  // namespace

// --- the shared record and the pairing loop -------------------------------------------------

// Pairs with one device until it succeeds, the limit passes or the window
// asks it to stop; `log` says where its lines go (posted or appended).
void PairWithDevice(CBluetoothDlg::Shared& s, const pcdev::BtRadio& radio, std::uint64_t address,
                    const std::function<void(std::string_view)>& log) {
    if (address == 0) {
        return;
    }
    const std::string text = pcdev::FormatBtAddress(address);
    const DWORD start = GetTickCount();
    for (;;) {
        if (s.abort.load()) {
            log("中止蓝牙配对!!!");
            return;
        }
        if (GetTickCount() - start > kPairLimitMs) {
            log("蓝牙配对时间过久，配对失败，结束配对!");
            return;
        }
        const int result = s.bluetooth->Pair(radio, text);
        if (result == pcdev::kBtAgentFailed) {
            Sleep(kRetryPauseMs);  // the agent could not be registered: try again
            continue;
        }
        // A device paired before answers "already exists": it is paired, but
        // not by us, so it is never ours to remove.
        const bool alreadyPaired = result == pcdev::PairErrorCode("org.bluez.Error.AlreadyExists");
        if (result == pcdev::kBtOk || alreadyPaired) {
            log("蓝牙配对连接成功，请等待串口驱动安装完成");
            if (!alreadyPaired) {
                s.RememberPairing(radio, text);
            }
            std::string tty;
            const int made = s.bluetooth->CreateSerialPort(radio, text, tty);
            if (made == pcdev::kBtOk) {
                s.RememberTty(text, tty);
                log("已创建蓝牙虚拟串口：" + tty);
            } else if (made == pcdev::kBtNeedCapability) {
                log("无法创建蓝牙虚拟串口，需要CAP_NET_ADMIN");
            } else if (made == pcdev::kBtNoRfcomm) {
                log("无法创建蓝牙虚拟串口，系统不支持RFCOMM");
            } else {
                log(str::Format("无法创建蓝牙虚拟串口，错误码：%d", made));
            }
            return;
        }
        log(str::Format("与设备蓝牙配对失败，错误码：%d", result));
        Sleep(kRetryPauseMs);
    }
}

void CBluetoothDlg::Shared::RememberPairing(const pcdev::BtRadio& radio,
                                            const std::string& address) {
    Lock<CriticalSection> lock(mu);
    for (const Pairing& p : pairings) {
        if (p.address == address && p.radio.path == radio.path) {
            return;
        }
    }
    pairings.push_back(Pairing{radio, address, {}});
}

void CBluetoothDlg::Shared::RememberTty(const std::string& address, const std::string& tty) {
    Lock<CriticalSection> lock(mu);
    for (Pairing& p : pairings) {
        if (p.address == address) {
            p.ttys.push_back(tty);
            return;
        }
    }
    // Paired before us: the TTY is ours all the same.
    orphanTtys.push_back(tty);
}

// --- construction ------------------------------------------------------------------------------

CBluetoothDlg::CBluetoothDlg(Wnd* parent)
    : CBluetoothDlg(Devices{std::shared_ptr<pcdev::IBluetoothBackend>(pcdev::MakeBluezBackend()),
                            &pcdev::UdevSerialPortEnumerator(), "/dev/"},
                    parent) {}

CBluetoothDlg::CBluetoothDlg(Devices devices, Wnd* parent)
    : Dialog(kBluetoothDialog, parent),
      devices_(std::move(devices)),
      shared_(std::make_shared<Shared>()) {
    if (devices_.serialPorts == nullptr) {
        devices_.serialPorts = &pcdev::UdevSerialPortEnumerator();
    }
    shared_->bluetooth = devices_.bluetooth;
    OnCommand(IDC_BT_PAIR, [this] { PairStoredAddress(); });
    OnCommand(IDC_BT_SERIAL_TEST, [this] { SerialTest(); });
    OnCommand(IDC_BT_REMOVE, [this] { RemovePairedDevices(); });
    OnCommand(
        IDC_BT_PORTS, [this] { RefillPortList(); }, CBN_DROPDOWN);
    OnMessage(kPairLogMessage, [this](WPARAM wParam, LPARAM) {
        AppendLog(TakeText(wParam));
        return 0;
    });
}

CBluetoothDlg::~CBluetoothDlg() {
    // A pairing thread still running stops at its next round; it keeps the
    // shared record (and the backend) alive until then.
    shared_->abort.store(true);
}

void CBluetoothDlg::SetTargetName(std::string_view name) {
    targetName_ = std::string(name);
}

void CBluetoothDlg::SetNotifyWindow(Hwnd window) {
    notifyWindow_ = window;
}

bool CBluetoothDlg::IsIdle() const {
    return shared_->running.load() == 0;
}

// --- opening -----------------------------------------------------------------------------------

bool CBluetoothDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    shared_->window.store(GetSafeHwnd());
    SetWindowText("蓝牙模块测试");
    SetDlgItemText(IDC_BT_TARGET_LABEL, "目标蓝牙热点");
    SetDlgItemText(IDC_BT_FILTER, "蓝牙过滤");
    SetDlgItemText(IDC_BT_PORT_LABEL, "蓝牙串口");
    SetDlgItemText(IDOK, "手动搜索");
    SetDlgItemText(IDC_BT_PAIR, "设备配对连接");
    SetDlgItemText(IDC_BT_SERIAL_TEST, "串口数据收发");
    SetDlgItemText(IDC_BT_REMOVE, "删除配对设备");
    AppendLog("点击搜索按钮，搜索附近蓝牙热点...");

    autoSearch_ = cfg::IsOn(cfg::Bluetooth::bAutoSearch, cfg::kSettingsWnd);
    if (!autoSearch_) {
        GetDlgItem(IDC_BT_PAIR).EnableWindow(false);
    }
    std::vector<pcdev::BtRadio> radios;
    devices_.bluetooth->ListRadios(radios);
    if (radios.empty()) {
        AppendLog("检测本地是否有安装蓝牙模块");
        return true;
    }
    SetDlgItemText(IDC_BT_TARGET, targetName_);
    AutoSearch();
    return true;
}

void CBluetoothDlg::AppendLog(std::string_view text) {
    Edit log(GetDlgItem(IDC_BT_LOG).GetSafeHwnd());
    log.AppendText(std::string(text) + "\r\n");
    const int end = log.GetWindowTextLength();
    log.SetSel(end, end);  // the caret to the end, scrolled into view
}

void CBluetoothDlg::OnShowWindow(bool show, UINT status) {
    Dialog::OnShowWindow(show, status);
    if (show) {
        // Shown again after a close request: a pairing may run again.
        shared_->abort.store(false);
    }
}

// --- automatic search and pairing ------------------------------------------------------------

void CBluetoothDlg::AutoSearch() {
    if (!autoSearch_) {
        AppendLog("可更改配置，设置搜索方式为默认自动搜索指定蓝牙热点");
        return;
    }
    const std::string target = GetDlgItemText(IDC_BT_TARGET);
    if (target.empty()) {
        AppendLog("目标蓝牙热点名称为空，自动搜索蓝牙热点失败");
        return;
    }
    bool found = false;
    std::vector<pcdev::BtRadio> radios;
    devices_.bluetooth->ListRadios(radios);
    for (const pcdev::BtRadio& radio : radios) {
        std::vector<pcdev::BtDevice> known;
        if (devices_.bluetooth->ListDevices(radio, known) != pcdev::kBtOk) {
            continue;  // this radio cannot be read
        }
        for (const pcdev::BtDevice& dev : known) {
            if (!str::EqualsNoCase(dev.name, target)) {
                continue;
            }
            found = true;
            const std::uint64_t address = pcdev::ParseBtAddress(dev.address);
            shared_->address.store(address);
            storedRadio_ = radio;
            shared_->running.fetch_add(1);
            std::shared_ptr<Shared> shared = shared_;
            const bool started = StartWorker("BtPair", [shared, radio, address] {
                // Waits only inside the backend's Pair and on the clock
                // between rounds; stops on the abort flag or the time limit;
                // touches only the shared record and posts its lines.
                PairWithDevice(*shared, radio, address, [&shared](std::string_view line) {
                    pl::ui::PostMessage(shared->window.load(), kPairLogMessage, OwnText(line));
                });
                shared->running.fetch_sub(1);
            });
            if (!started) {
                shared_->running.fetch_sub(1);
                break;  // no more threads for this radio's devices
            }
        }
    }
    if (!found) {
        AppendLog("未发现与设备对应的蓝牙热点，请尝试手动搜索");
    }
}

void CBluetoothDlg::PairStoredAddress() {
    const std::uint64_t address = shared_->address.load();
    if (address == 0) {
        return;
    }
    // On the GUI thread, as the tool always did: the window waits for it.
    shared_->running.fetch_add(1);
    PairWithDevice(*shared_, storedRadio_, address,
                   [this](std::string_view line) { AppendLog(line); });
    shared_->running.fetch_sub(1);
}

void CBluetoothDlg::ManualSearch() {
    const std::string target = GetDlgItemText(IDC_BT_TARGET);
    const bool ipcOnly = IsDlgButtonChecked(IDC_BT_FILTER) == BST_CHECKED;
    CBtPickerDlg picker(
        devices_.bluetooth, target, ipcOnly,
        [this](const pcdev::BtRadio& radio, const std::string& address) {
            shared_->running.fetch_add(1);
            PairWithDevice(*shared_, radio, pcdev::ParseBtAddress(address),
                           [this](std::string_view line) { AppendLog(line); });
            shared_->running.fetch_sub(1);
        },
        this);
    picker.DoModal();
}

void CBluetoothDlg::OnOK() {
    ManualSearch();
}

// --- removal and closing -----------------------------------------------------------------------

void CBluetoothDlg::RemovePairedDevices() {
    std::vector<Shared::Pairing> pairings;
    std::vector<std::string> orphans;
    {
        Lock<CriticalSection> lock(shared_->mu);
        pairings.swap(shared_->pairings);
        orphans.swap(shared_->orphanTtys);
    }
    for (const std::string& tty : orphans) {
        devices_.bluetooth->ReleaseSerialPort(tty);
    }
    int removed = 0;
    for (const Shared::Pairing& p : pairings) {
        for (const std::string& tty : p.ttys) {
            devices_.bluetooth->ReleaseSerialPort(tty);
        }
        // Only a device the system still knows as paired is removed.
        std::vector<pcdev::BtDevice> known;
        if (devices_.bluetooth->ListDevices(p.radio, known) != pcdev::kBtOk) {
            continue;
        }
        for (const pcdev::BtDevice& dev : known) {
            if (dev.paired && str::EqualsNoCase(dev.address, p.address) &&
                devices_.bluetooth->RemoveDevice(p.radio, p.address) == pcdev::kBtOk) {
                ++removed;
            }
        }
    }
    if (removed > 0) {
        AppendLog("删除蓝牙设备成功!\r\n\r\n");
    }
}

void CBluetoothDlg::Closing() {
    shared_->abort.store(true);
    if (shared_->running.load() != 0) {
        AppendLog("当前正在配对蓝牙，请稍后再退出");
        return;
    }
    RemovePairedDevices();
    if (notifyWindow_ != Hwnd::Null) {
        const int answer =
            MessageBox(this, "蓝牙模块检测是否合格", "蓝牙检测", MB_YESNO | MB_ICONINFORMATION);
        pl::ui::PostMessage(notifyWindow_, WM_BLUETOOTH_RESULT, answer == IDYES ? 0 : 1, 0);
    }
    WaitPumping([this] { return shared_->running.load() == 0; }, kIdlePollMs);
    // The settings window keeps the object and shows the window again.
    ShowWindow(SW_HIDE);
}

void CBluetoothDlg::OnCancel() {
    Closing();
}

void CBluetoothDlg::OnClose() {
    Closing();
}
