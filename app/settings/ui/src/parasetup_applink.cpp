// CParaSetup: the label's APP download link and the 4G revision list.
//
// The links of the known APPs are the lines of [ODMAppLink] (name=link);
// list 1286 shows the names, edit 1287 the chosen APP's link, which the
// engineer may change only after confirming "编辑链接" and which is saved
// to the file (trimmed) by "保存链接". The editing flag is off when the
// window opens; OK refuses to go on while it is on.
//
// The 4G revision list remembers the recent revisions of the module in
// [4GTest] ReversionHabites; OK keeps the current text first.
#include <string>
#include <vector>

#include "common/logfile.h"
#include "modelconf/revisionlist.h"
#include "pl/profile.h"
#include "pl/ui/services.h"
#include "settings/listsections.h"
#include "settings/stationini.h"
#include "settings/ui/parasetup.h"
#include "settings_dialog.h"
#include "trimblanks.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

namespace {

namespace ipc = cfg::IPCChecParam;
namespace g4 = cfg::FourGTest;
using cfg::kSettingsWnd;

// A failed write: the settings window's box naming section and key.
bool Written(const cfg::Key& key, bool ok) {
    if (!ok) {
        const std::string text = cfg::SaveFailedText(key);
        WriteLog(text);
        AfxMessageBox(text);
    }
    return ok;
}

}  // namespace

// --- label APP download link ------------------------------------------------------------------

void CParaSetup::LoadAppLinkSettings() {
    Tick(IDC_APPDOWNLOAD, cfg::IsOn(ipc::bNeedODMAPP, kSettingsWnd));
    m_cbAppList.ResetContent();
    for (const std::string& name : cfg::ReadListItems(cfg::ODMAppLink::kList)) {
        m_cbAppList.AddString(name);
    }
    UpdateAppLinkControls();
    // Not editing: the link is shown, not typed into.
    Edit(GetDlgItem(IDC_APPLINK).GetSafeHwnd()).SetReadOnly(!m_bLinkEditing);
}

void CParaSetup::UpdateAppLinkControls() {
    const bool on = Checked(IDC_APPDOWNLOAD);
    Enable(IDC_APPLIST, on);
    Enable(IDC_APPLINK, on);
    Enable(IDC_EDITLINK, on);
    if (on) {
        const int index = cfg::ReadInt(ipc::nODMAPPIndex, kSettingsWnd);
        if (index < m_cbAppList.GetCount()) {
            m_cbAppList.SetCurSel(index < 0 ? -1 : index);
        }
        ShowSelectedAppLink();
    }
}

void CParaSetup::ShowSelectedAppLink() {
    const int at = m_cbAppList.GetCurSel();
    const std::string name = at < 0 ? std::string() : m_cbAppList.GetLBText(at);
    std::string link;
    if (!name.empty()) {
        link = TrimBlanks(
            pl::ProfileString(cfg::StationIniPath(), cfg::ODMAppLink::kList.name, name, "", 256));
    }
    SetDlgItemText(IDC_APPLINK, link);
}

void CParaSetup::SetLinkEditing(bool edit, bool save) {
    m_bLinkEditing = edit;
    SetDlgItemText(IDC_EDITLINK, edit ? "保存链接" : "编辑链接");
    if (!edit && save) {
        const int at = m_cbAppList.GetCurSel();
        const std::string name = at < 0 ? std::string() : m_cbAppList.GetLBText(at);
        if (!name.empty()) {
            const std::string link = TrimBlanks(GetDlgItemText(IDC_APPLINK));
            if (cfg::SetListEntry(cfg::ODMAppLink::kList, name, link) < 0) {
                const std::string text = "下载链接保存失败: [ODMAppLink] " + name;
                WriteLog(text);
                Afx(text);
            }
        }
    }
    Enable(IDC_APPLINK, edit);
    Edit(GetDlgItem(IDC_APPLINK).GetSafeHwnd()).SetReadOnly(!edit);
}

void CParaSetup::OnBnClickedAppDownload() {
    UpdateAppLinkControls();
    if (!Checked(IDC_APPDOWNLOAD)) {
        SetLinkEditing(false, false);
    }
}

void CParaSetup::OnSelchangeAppList() {
    // While editing, editing goes on for the newly chosen APP; the first
    // APP's unsaved change is lost.
    ShowSelectedAppLink();
}

void CParaSetup::OnBnClickedEditLink() {
    if (m_cbAppList.GetCurSel() < 0 || m_cbAppList.GetWindowText().empty() ||
        !Checked(IDC_APPDOWNLOAD)) {
        return;
    }
    if (m_bLinkEditing) {
        SetLinkEditing(false, true);
        return;
    }
    if (MessageBox(this, "下载链接不能有误，确认需要 编辑下载链接吗？", std::string_view("警告！"),
                   MB_YESNO) == IDYES) {
        SetLinkEditing(true, true);
    }
}

bool CParaSetup::SaveAppLinkSettings() {
    return Written(ipc::bNeedODMAPP,
                   cfg::WriteSwitch(ipc::bNeedODMAPP, Checked(IDC_APPDOWNLOAD))) &&
           Written(ipc::nODMAPPIndex, cfg::WriteInt(ipc::nODMAPPIndex, m_cbAppList.GetCurSel())) &&
           Written(ipc::CurODMAPPLink,
                   cfg::WriteText(ipc::CurODMAPPLink, TrimBlanks(GetDlgItemText(IDC_APPLINK))));
}

// --- 4G revision list --------------------------------------------------------------------------

void CParaSetup::Load4GRevisionList() {
    ComboBox list(GetDlgItem(IDC_ATI4GLIST).GetSafeHwnd());
    for (const std::string& piece :
         modelconf::SplitRevisions(cfg::ReadText(g4::ReversionHabites, kSettingsWnd))) {
        list.AddString(piece);
    }
    // Exactly "true": "TRUE" leaves the box clear.
    Tick(IDC_ATI4G, cfg::ReadText(g4::ReversionEnable, kSettingsWnd) == "true");
    OnBnClicked4GAti();
}

void CParaSetup::OnBnClicked4GAti() {
    ComboBox list(GetDlgItem(IDC_ATI4GLIST).GetSafeHwnd());
    if (Checked(IDC_ATI4G)) {
        Enable(IDC_ATI4GLIST, true);
        if (list.GetCount() > 0) {
            list.SetCurSel(0);
        }
        return;
    }
    list.SetCurSel(-1);
    list.SetWindowText("");
    Enable(IDC_ATI4GLIST, false);
}

bool CParaSetup::Save4GRevisionList() {
    if (!Checked(IDC_ATI4G)) {
        return Written(g4::ReversionEnable, cfg::WriteSwitch(g4::ReversionEnable, false));
    }
    ComboBox list(GetDlgItem(IDC_ATI4GLIST).GetSafeHwnd());
    const std::string current = list.GetWindowText();
    std::vector<std::string> entries;
    for (int i = 0; i < list.GetCount() && i < 4; ++i) {
        entries.push_back(list.GetLBText(i));
    }
    const std::string habits = modelconf::JoinRevisions(current, entries, list.GetCurSel());
    return Written(g4::ReversionHabites, cfg::WriteText(g4::ReversionHabites, habits)) &&
           Written(g4::Reversion, cfg::WriteText(g4::Reversion, current)) &&
           Written(g4::ReversionEnable, cfg::WriteSwitch(g4::ReversionEnable, true));
}
