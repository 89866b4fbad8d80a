// CBtPickerDlg (session/btpickerdlg.h).
#include "session/btpickerdlg.h"

#include "bluetooth_dialog.h"
#include "pl/str.h"
#include "pl/ui/controls.h"

using namespace pl;
using namespace pl::ui;
using namespace session::res;

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 1000;
// The filter kept the target in a 50-byte field.
constexpr std::size_t kTargetBytes = 49;

}  // namespace

// A device must pass both tests. The target must equal the whole name, ignoring case, and an empty
// target lets every name through. The IPC test is case-sensitive: with an empty target and ipcOnly
// set, "IPC-7" is shown and "ipc-7" is not.
bool BtPickerShows(std::string_view deviceName, std::string_view target, bool ipcOnly) {
    target = target.substr(0, std::min(target.size(), kTargetBytes));
    if (!target.empty() && !str::EqualsNoCase(deviceName, target)) {
        return false;
    }
    return !ipcOnly || deviceName.find("IPC") != std::string_view::npos;
}

CBtPickerDlg::CBtPickerDlg(std::shared_ptr<pcdev::IBluetoothBackend> bluetooth, std::string target,
                           bool ipcOnly, PairFn pair, Wnd* parent)
    : Dialog(kBtPickerDialog, parent),
      bluetooth_(std::move(bluetooth)),
      target_(std::move(target)),
      ipcOnly_(ipcOnly),
      pair_(std::move(pair)) {}

bool CBtPickerDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    ListCtrl list(GetDlgItem(IDC_PICK_LIST).GetSafeHwnd());
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    list.InsertColumn(0, "名称", LVCFMT_LEFT, 150);
    list.InsertColumn(1, "地址", LVCFMT_LEFT, 130);
    list.InsertColumn(2, "状态", LVCFMT_LEFT, 80);
    // The radios are listed once, on opening. OnDestroy stops discovery on this same list, so each
    // start has its matching stop.
    bluetooth_->ListRadios(radios_);
    for (const pcdev::BtRadio& radio : radios_) {
        bluetooth_->StartDiscovery(radio);
    }
    // The list is filled at once, as the first timer tick comes only after 1000 ms.
    Refresh();
    SetTimer(kRefreshTimer, kRefreshMs);
    return true;
}

void CBtPickerDlg::OnDestroy() {
    KillTimer(kRefreshTimer);
    for (const pcdev::BtRadio& radio : radios_) {
        bluetooth_->StopDiscovery(radio);
    }
    Dialog::OnDestroy();
}

void CBtPickerDlg::OnTimer(UINT_PTR id) {
    if (id == kRefreshTimer) {
        Refresh();
    }
}

// The new rows are collected first and then replace the list and rows_ together. List row i must
// stay rows_[i], because OnOK uses the selection mark as an index into rows_.
void CBtPickerDlg::Refresh() {
    std::vector<Row> rows;
    for (const pcdev::BtRadio& radio : radios_) {
        std::vector<pcdev::BtDevice> devices;
        if (bluetooth_->ListDevices(radio, devices) != pcdev::kBtOk) {
            continue;
        }
        for (pcdev::BtDevice& dev : devices) {
            if (BtPickerShows(dev.name, target_, ipcOnly_)) {
                rows.push_back(Row{radio, std::move(dev)});
            }
        }
    }
    ListCtrl list(GetDlgItem(IDC_PICK_LIST).GetSafeHwnd());
    // The mark belongs to the old rows_, so the address is read before they are replaced.
    // Selecting by address keeps the choice when rows shift: if a new device appears above chosen
    // row 2, the mark moves to row 3.
    const int mark = list.GetSelectionMark();
    const std::string chosen =
        mark >= 0 && mark < static_cast<int>(rows_.size()) ? rows_[mark].device.address : "";
    list.DeleteAllItems();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const pcdev::BtDevice& dev = rows[i].device;
        const int row = list.InsertItem(static_cast<int>(i), dev.name);
        list.SetItemText(row, 1, dev.address);
        // Paired wins over connected when a device is both.
        list.SetItemText(row, 2, dev.paired ? "已配对" : dev.connected ? "已连接" : "未配对");
        if (!chosen.empty() && dev.address == chosen) {
            list.SetSelectionMark(row);
        }
    }
    rows_ = std::move(rows);
    SetDlgItemText(IDC_PICK_NOTE, str::Format("正在搜索附近的蓝牙设备... 找到 %d 个",
                                              static_cast<int>(rows_.size())));
}

// The picker stays open after a pairing, so several devices can be paired in turn.
void CBtPickerDlg::OnOK() {
    ListCtrl list(GetDlgItem(IDC_PICK_LIST).GetSafeHwnd());
    const int mark = list.GetSelectionMark();
    if (mark < 0 || mark >= static_cast<int>(rows_.size())) {
        return;  // nothing chosen
    }
    // The row is copied so that radio and address stay valid even if a Refresh replaces rows_
    // while pair_ runs.
    const Row row = rows_[static_cast<std::size_t>(mark)];
    if (pair_) {
        pair_(row.radio, row.device.address);
    }
    Refresh();
}
