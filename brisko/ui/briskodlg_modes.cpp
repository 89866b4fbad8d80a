// CBriskoDlg: the station modes (plain, 7-inch screen, Nelto), their
// placement folders and the import onto the cards (brisko/ui/briskodlg.h).
// Screen files are in brisko/screenfiles.h, Nelto files in brisko/nelto.h.
#include "brisko/cardfiles.h"
#include "brisko/nelto.h"
#include "brisko/ui/briskodlg.h"
#include "brisko_res.h"
#include "pl/file.h"
#include "pl/profile.h"

namespace brisko {

using namespace res;

// 101 is the screen mode and 102 the Nelto mode; any other value, such as the 100 used by the
// callers here, gives the plain folder. Only the path is built; nothing is created.
std::string CBriskoDlg::PlacementFolder(int mode) const {
    const char* name = mode == 101   ? "七寸屏文件放置处"
                       : mode == 102 ? "Nelto文件放置处"
                                     : "文件放置处";
    return m_env.programDir + "\\" + name;
}

// The plain mode leaves the caption of the view button as it was, since the mode handlers disable
// that button when neither mode is on.
void CBriskoDlg::SetModeCaptions(int mode) {
    if (mode == 101) {
        SetDlgItemText(IDC_OPEN_PLACEMENT, "打开七寸屏文件放置处");
        SetDlgItemText(IDC_IMPORT_CONFIG, "一键导入七寸屏配置");
        SetDlgItemText(IDC_VIEW_SCREEN_FILE, "查看SD卡七寸屏文件");
    } else if (mode == 102) {
        SetDlgItemText(IDC_OPEN_PLACEMENT, "打开Nelto文件放置处");
        SetDlgItemText(IDC_IMPORT_CONFIG, "一键导入Nelto配置");
        SetDlgItemText(IDC_VIEW_SCREEN_FILE, "查看SD卡Nelto文件");
    } else {
        SetDlgItemText(IDC_OPEN_PLACEMENT, "打开文件放置处");
        SetDlgItemText(IDC_IMPORT_CONFIG, "一键导入配置");
    }
}

void CBriskoDlg::ShowNeltoProcess(bool show) {
    GetDlgItem(IDC_NELTO_PROCESS).ShowWindow(show ? pl::SW_SHOW : pl::SW_HIDE);
    GetDlgItem(IDC_NELTO_PROCESS_LABEL).ShowWindow(show ? pl::SW_SHOW : pl::SW_HIDE);
}

void CBriskoDlg::OnScreenModeCheck() {
    if (IsDlgButtonChecked(IDC_SCREEN_MODE) != 0) {
        SetModeCaptions(101);
        m_screenMode = true;
        // The two modes exclude each other. Box, flag and process controls of the Nelto mode are
        // all reset here, because OnImportConfig and the button state below go by the flags, not
        // by the boxes.
        if (IsDlgButtonChecked(IDC_NELTO_MODE) != 0) {
            CheckDlgButton(IDC_NELTO_MODE, 0);
            m_neltoMode = false;
            ShowNeltoProcess(false);
        }
    } else {
        SetModeCaptions(100);
        m_screenMode = false;
    }
    // Needs both flags settled, so it comes after the branches.
    GetDlgItem(IDC_VIEW_SCREEN_FILE).EnableWindow(m_screenMode || m_neltoMode);
}

void CBriskoDlg::OnNeltoModeCheck() {
    UpdateNeltoMode();
}

// Counterpart of OnScreenModeCheck. It goes by the state of the box alone and stores the new state
// in the settings at once.
void CBriskoDlg::UpdateNeltoMode() {
    if (IsDlgButtonChecked(IDC_NELTO_MODE) != 0) {
        SetModeCaptions(102);
        m_neltoMode = true;
        pl::WriteProfileString(m_settings.Path(), "RecordSetting", "NeltoCheckBox", "1");
        FillNeltoProcessCombo();
        if (IsDlgButtonChecked(IDC_SCREEN_MODE) != 0) {
            CheckDlgButton(IDC_SCREEN_MODE, 0);
            m_screenMode = false;
        }
    } else {
        SetModeCaptions(100);
        m_neltoMode = false;
        pl::WriteProfileString(m_settings.Path(), "RecordSetting", "NeltoCheckBox", "0");
        ShowNeltoProcess(false);
    }
    GetDlgItem(IDC_VIEW_SCREEN_FILE).EnableWindow(m_screenMode || m_neltoMode);
}

void CBriskoDlg::FillNeltoProcessCombo() {
    ShowNeltoProcess(true);
    // Emptied first, so switching the mode on again does not list the processes twice. Each name
    // goes in at its own number, so the selected position is the process number that
    // SaveNeltoSettings stores and BuildNeltoConfig passes on.
    m_neltoProcessCombo.ResetContent();
    for (int i = 0; i < kNeltoProcessCount; ++i) {
        m_neltoProcessCombo.InsertString(i, NeltoProcessName(i));
    }
    // Selected after the filling, because the position has to exist; with nothing stored, process
    // 0 is chosen.
    m_neltoProcessCombo.SetCurSel(m_settings.ReadInt("RecordSetting", "NeltoItemSelect", 0));
}

// With the mode off only the "0" is written. The stored process stays, and FillNeltoProcessCombo
// selects it again when the mode is next switched on.
void CBriskoDlg::SaveNeltoSettings() {
    if (IsDlgButtonChecked(IDC_NELTO_MODE) == 0) {
        pl::WriteProfileString(m_settings.Path(), "RecordSetting", "NeltoCheckBox", "0");
        return;
    }
    pl::WriteProfileString(m_settings.Path(), "RecordSetting", "NeltoCheckBox", "1");
    pl::WriteProfileString(m_settings.Path(), "RecordSetting", "NeltoItemSelect",
                           std::to_string(m_neltoProcessCombo.GetCurSel()));
}

void CBriskoDlg::OnNeltoItemChange() {
    SaveNeltoSettings();
}

ScreenPatch CBriskoDlg::CurrentScreenPatch() {
    // One copy of the record supplies both values, so SSID and key belong to the same router.
    const RouterRecord router = Router();
    ScreenPatch patch;
    // Judged by the edit, not by the record, and only from two bytes on: a single character counts
    // as not filled.
    patch.ssidEditFilled = GetDlgItemText(IDC_ROUTER_SSID).size() > 1;
    patch.ssid = router.ssid;
    patch.psk = router.psk;
    return patch;
}

bool CBriskoDlg::BuildNeltoConfig(bool prepared, const std::string& drive) {
    // The counters go in from the members and come back after the call whatever its result, so the
    // next card continues from where this one left them.
    NeltoCounters counters{m_neltoDeviceNumber, m_ipCounter};
    // The namespace is needed: inside the class the plain name means this method, which hides the
    // free function.
    const bool ok = brisko::BuildNeltoConfig(
        PlacementFolder(102) + "\\production_test.ini", drive + "\\production_test.ini", prepared,
        m_env.programDir + "\\NeltoConfig.ini", m_neltoProcessCombo.GetCurSel(), counters, LogFn());
    m_neltoDeviceNumber = counters.deviceNumber;
    m_ipCounter = counters.ipCounter;
    return ok;
}

void CBriskoDlg::OnImportConfig() {
    ImportPlacementFolder(m_screenMode ? 101 : m_neltoMode ? 102 : 100);
}

void CBriskoDlg::ImportPlacementFolder(int mode) {
    const std::string source = PlacementFolder(mode);
    if (ListRemovableDrives() == 0) {
        AppendLog("请插上移动设备SD卡...", false);
        return;
    }
    SetLogText("正在导入文件，请耐心等候...\r\n");
    // The patch is made once in the placement folder, before the loop, so every card receives the
    // patched files. Its result only picks the log line; the copying follows in each case.
    if (mode == 101) {
        const int patched = PatchScreenFolder(source, CurrentScreenPatch(), LogFn());
        if (patched == 1) {
            AppendLog("修改七寸屏文件成功", true);
        } else if (patched == 0) {
            AppendLog("没有找到要修改的七寸屏文件...", false);
        } else {
            AppendLog("七寸屏文件放置处为空...", false);
        }
    }
    std::size_t failed = 0;
    // The loop runs over its own copy, and the result below is measured against the same list.
    const std::vector<std::string> drives = m_removableDrives;
    for (const std::string& drive : drives) {
        if (mode == 102) {
            // All three must be there for a card to count as prepared. Such a card gets only its
            // configuration file; one that lacks any of them also gets the whole placement folder.
            const bool prepared = pl::FileExists(drive + "\\Nelto_autorun.sh") &&
                                  pl::FileExists(drive + "\\sd_autorun.conf") &&
                                  pl::IsDirectory(drive + "\\ipc_test");
            // A file that cannot be written fails the card, whatever the copy
            // gives it afterwards.
            const bool built = BuildNeltoConfig(prepared, drive);
            if (prepared) {
                failed += built ? 0 : 1;
                continue;
            }
            // Counted once and left without the copy, so a card never adds more than one to
            // failed.
            if (!built) {
                ++failed;
                continue;
            }
        }
        if (!CopyFolderCounted(source, drive)) {
            AppendLog("导入文件失败，请重试", false);
            ++failed;
        }
    }
    // With three cards, 3 failures report a complete failure, 1 or 2 a partial one and 0 success.
    // Equality is tested first, so an empty list would not be reported as a success.
    if (failed == drives.size()) {
        AppendLog("一键导入配置SD卡失败...", false);
    } else if (failed > 0) {
        AppendLog("一键导入配置SD卡部分文件导入失败...", false);
    } else {
        AppendLog("一键导入配置SD卡成功...", true);
    }
    // Runs after every import that found a card, whatever the mode and the result; outside the
    // Nelto mode it stores "0".
    SaveNeltoSettings();
}

}  // namespace brisko
