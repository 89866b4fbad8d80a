// CParaSetup: the identity-ownership group (makers, dealers, reminder count)
// and the upload of an ownership record file to the installer-tool platform.
#include <optional>
#include <string>
#include <vector>

#include "common/logfile.h"
#include "pl/path.h"
#include "pl/str.h"
#include "pl/ui/services.h"
#include "platform/idbelongfile.h"
#include "platform/platformform.h"
#include "settings/stationini.h"
#include "settings/ui/parasetup.h"
#include "settings_dialog.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

namespace {

namespace ipc = cfg::IPCChecParam;
using cfg::kSettingsWnd;

// Selects the first entry of `codes` equal to `code` (letter case counts) in
// both lists; false when there is none.
bool SelectCode(ComboBox names, ComboBox codes, const std::string& code) {
    // Names and codes are parallel lists, so the index found among the codes also selects the
    // name. Without a match neither selection changes.
    for (int i = 0; i < codes.GetCount(); ++i) {
        if (codes.GetLBText(i) == code) {
            codes.SetCurSel(i);
            names.SetCurSel(i);
            return true;
        }
    }
    return false;
}

}  // namespace

// The lists are filled before SelectLastMakerDealer runs, because it searches the code lists for
// the stored codes.
void CParaSetup::LoadIdBelongSettings() {
    Tick(IDC_IDBELONG, cfg::IsOn(ipc::bRecordIDBelong, kSettingsWnd));
    for (ComboBox* list : {&m_cbMaker, &m_cbMakerCode, &m_cbDealer, &m_cbDealerCode}) {
        // Emptying all four lists together keeps each name at the same index as its code when the
        // window is loaded again.
        list->ResetContent();
    }
    FillComboPairFromSection("Maker", m_cbMaker, m_cbMakerCode);
    FillComboPairFromSection("Dealer", m_cbDealer, m_cbDealerCode);
    SelectLastMakerDealer();
    SetDlgItemText(IDC_REMINDQTY, std::to_string(cfg::ReadInt(ipc::nRemindQTY, kSettingsWnd)));
}

// The file stores the codes rather than list positions, so the last choice is found even if the
// lines of the sections were reordered. An empty code means no earlier choice and gives no
// warning. Maker and dealer are looked up separately, so a missing maker does not stop the dealer
// from being selected.
void CParaSetup::SelectLastMakerDealer() {
    const std::string maker = cfg::ReadText(ipc::CurMakerCode, kSettingsWnd);
    if (!maker.empty() && !SelectCode(m_cbMaker, m_cbMakerCode, maker)) {
        MessageBox(
            this,
            str::Format("上一次选择的装机商(代码:%s)，在当前装机商列表中 没有找到!", maker.c_str()),
            std::string_view("warning"));
    }
    const std::string dealer = cfg::ReadText(ipc::CurDealerCode, kSettingsWnd);
    if (!dealer.empty() && !SelectCode(m_cbDealer, m_cbDealerCode, dealer)) {
        MessageBox(this,
                   str::Format("上一次选择的经销商(代码:%s)，在当前经销商列表中 没有找到!",
                               dealer.c_str()),
                   std::string_view("warning"));
    }
}

void CParaSetup::OnBnClickedIdBelong() {
    const bool on = Checked(IDC_IDBELONG);
    Enable(IDC_MAKER, on);
    Enable(IDC_DEALER, on);
}

// The code list follows the name list by index: choosing name 2 selects code 2, and no choice (-1)
// clears the code as well.
void CParaSetup::OnSelchangeMaker() {
    m_cbMakerCode.SetCurSel(m_cbMaker.GetCurSel());
}

void CParaSetup::OnSelchangeDealer() {
    m_cbDealerCode.SetCurSel(m_cbDealer.GetCurSel());
}

// Folder and file are remembered before the upload starts, so after a rejected file the next
// browse opens in the same folder.
void CParaSetup::OnBnClickedUpload() {
    FileDialogOptions options;
    options.open = true;
    options.initialDir = m_strIDBelongDir;
    options.mfcFilter = "txt(*.txt)|*.txt|";
    options.hideReadOnly = true;
    std::optional<std::vector<std::string>> chosen = GetFileName(this, options);
    if (!chosen || chosen->empty()) {
        return;
    }
    const std::string path = chosen->front();
    const std::size_t cut = pl::LastSeparator(path);
    if (cut != std::string::npos) {
        m_strIDBelongDir = path.substr(0, cut);
    }
    m_strIDBelongFile = path;
    UploadIdBelongFile(path);
}

// Reads, parses and sends the file in that order. Each of the three rejections, unreadable, empty
// or with a bad line, is shown and logged, and returns before the server is contacted.
void CParaSetup::UploadIdBelongFile(const std::string& path) {
    std::string text, cause;
    // A file that cannot be read, a folder, or one larger than any export
    // (16 MiB) is reported and nothing is sent.
    if (!qvplatform::ReadIdBelongFile(path, text, cause)) {
        const std::string message =
            str::Format("无法打开文件: %s", path.c_str()) + " (" + cause + ")";
        WriteLog(message);
        MessageBox(this, message, std::nullopt);
        return;
    }
    const qvplatform::RecordFileResult parsed = qvplatform::ParseIdBelongRecords(text);
    if (parsed.check == qvplatform::RecordFileCheck::Empty) {
        const std::string message =
            str::Format("当前选择的文件是空的 ! \r\n\r\n  %s", path.c_str());
        MessageBox(this, message, std::nullopt);
        WriteLog(message);
        return;
    }
    // One bad line rejects the whole file, so the good records around it are not sent either. The
    // box names the line and its data so that the engineer can find it.
    if (parsed.check == qvplatform::RecordFileCheck::BadLine) {
        const std::string message = str::Format(
            "当前选择的文件中有不符合的数据，请确认是否选错文件 ! \r\n\r\n path:%s \r\n line:%d "
            "\r\n data:%s",
            path.c_str(), parsed.badLine, parsed.badData.c_str());
        MessageBox(this, message, std::nullopt);
        WriteLog(message);
        return;
    }
    std::string message;
    int code = 0;
    // The returned bool and code are not needed here: passing true makes UploadIdBelongData show
    // the resulting message itself, for success and failure alike.
    UploadIdBelongData(qvplatform::MakeIdArray(parsed.records), message, code, true);
}

// Passing showMessage as false leaves the reporting to the caller, who gets the text in message
// and the result in code.
bool CParaSetup::UploadIdBelongData(const std::string& ids, std::string& message, int& code,
                                    bool showMessage) {
    // The server is handed over before each upload, so a changed setting takes effect at once.
    // With an empty setting the uploader keeps the server it already has.
    if (!m_strIDBelongSever.empty()) {
        m_idBelongUploader.SetServer(m_strIDBelongSever);
    }
    const bool ok = m_idBelongUploader.UploadIdBelongData(ids, message, code);
    if (showMessage) {
        MessageBox(this, message, std::nullopt);
    }
    return ok;
}

int CParaSetup::PostPlatformForm(std::string_view path, std::string_view body, std::string& data,
                                 std::string& error) {
    // The leading :: is needed because this member has the same name and hides the free function,
    // which takes the server as an extra first argument.
    return ::PostPlatformForm(m_strIDBelongSever, path, body, data, error);
}
