// CIDBelongDataExport (see production/ui/idbelongdataexport.h).
#include "production/ui/idbelongdataexport.h"

#include "common/logfile.h"
#include "pl/time.h"
#include "production/idbelongexport.h"
#include "production/idbelongstore.h"
#include "record_dialogs.h"
#include "recordui.h"
#include "settings/stationini.h"

using namespace production::res;
using production::ui::Box;

namespace {

// What differs between the two save buttons.
struct SaveWords {
    // Control whose number Save reads back, so it has to be one that RefreshCounts fills.
    int countLabel;
    const char* fileWord;
    const char* logBefore;
    const char* logSuccess;
    const char* boxSuccess;
    const char* logFailure;
};

// Must stay in the order of the SaveWords fields. The entries are matched by position, and five of
// the six are plain strings, so two swapped ones would still compile.
constexpr SaveWords kFailedWords = {
    IDC_IE_FAILED,
    "实时上传归属失败的ID归属数据",
    "下载 所有上传失败的ID归属数据时 保存为文本文件",
    "下载 所有上传失败的ID归属数据时 保存为文本文件 成功，路径",
    "成功保存 所有上传失败的ID归属数据，路径：",
    "下载 所有上传失败的ID归属数据时 保存为文本文件失败，可能被占用",
};

constexpr SaveWords kWaitingWords = {
    IDC_IE_WAITING,
    "未上传的ID归属数据",
    "下载 所有未上传的ID归属数据时 保存为文本文件",
    "下载 所有未上传的ID归属数据时 保存为文本文件 成功，路径",
    "成功保存 所有未上传的ID归属数据，路径：",
    "下载 所有未上传的ID归属数据时 保存为文本文件失败，可能被占用",
};

// The count is ignored when the read failed, so a number left over from an earlier query is not
// shown as a result.
std::string CountText(bool read, int count) {
    return read ? std::to_string(count) : std::string("--");
}

}  // namespace

// The two save buttons lead to the same Save and differ in the kind they pass, which picks both
// the words and the rows.
CIDBelongDataExport::CIDBelongDataExport(pl::ui::Wnd* parent)
    : Dialog(kIdBelongExportDialog, parent) {
    OnCommand(IDC_IE_SAVE_WAITING, [this] { OnBnClickedDownloadUnuploaded(); });
    OnCommand(IDC_IE_SAVE_FAILED, [this] { OnBnClickedDownloadFailed(); });
}

CIDBelongDataExport::~CIDBelongDataExport() = default;

bool CIDBelongDataExport::OnInitDialog() {
    SetWindowText("ID归属数据导出");
    SetDlgItemText(pl::IDOK, "确定");
    SetDlgItemText(pl::IDCANCEL, "取消");
    SetDlgItemText(IDC_IE_UPLOADED_LABEL, "已上传");
    SetDlgItemText(IDC_IE_WAITING_LABEL, "未上传：");
    SetDlgItemText(IDC_IE_FAILED_LABEL, "上传失败：");
    SetDlgItemText(IDC_IE_SAVE_WAITING, "下载");
    SetDlgItemText(IDC_IE_SAVE_FAILED, "下载");
    m_folder = cfg::IdBelongDir();
    // A folder that cannot be made is logged and does not stop the dialog: the counts can still be
    // looked at without it.
    if (!IdBelongExport::EnsureFolder(m_folder)) {
        WriteLogPair("ID归属数据导出目录创建失败", m_folder);
    }
    RefreshCounts();
    return true;
}

// The three counts are read independently. One that fails shows "--" and the next is still
// queried, which is why the shared count and read are set again before each text is built.
void CIDBelongDataExport::RefreshCounts() {
    int count = 0;
    bool read = CountTodayByState2(count);
    std::string text = CountText(read, count);
    SetDlgItemText(IDC_IE_UPLOADED, text);
    WriteLogPair("下载ID归属 - 查询ID归属数量统计 - 所有已上传的ID归属数量", text);
    read = CountUnuploaded(count);
    text = CountText(read, count);
    SetDlgItemText(IDC_IE_WAITING, text);
    WriteLogPair("下载ID归属 - 查询ID归属数量统计 - 所有未上传的ID归属数量", text);
    read = CountByState(count);
    text = CountText(read, count);
    SetDlgItemText(IDC_IE_FAILED, text);
    WriteLogPair("下载ID归属 - 查询ID归属数量统计 - 所有上传失败的ID归属数量", text);
}

void CIDBelongDataExport::OnBnClickedDownloadUnuploaded() {
    Save(IdBelongSaveKind::Unuploaded);
}

void CIDBelongDataExport::OnBnClickedDownloadFailed() {
    Save(IdBelongSaveKind::Failed);
}

// Works in stages that each end the save on failure: refresh and check the count, fetch the rows,
// format them as one text, then write the file. Nothing is written until the whole text has been
// formatted.
void CIDBelongDataExport::Save(IdBelongSaveKind kind) {
    const SaveWords& words = kind == IdBelongSaveKind::Failed ? kFailedWords : kWaitingWords;
    // The count shown may date from when the dialog opened, so it is renewed before it decides
    // whether there is anything to save.
    RefreshCounts();
    // "--" (a count that could not be read) reads as 0.
    bool isNumber = false;
    const int count = GetDlgItemInt(words.countLabel, &isNumber);
    std::vector<SqlRow> rows;
    // The order matters: the rows are queried only once the label holds a number of at least 1. A
    // label of "0" or "--" ends here, as does a query that returns false.
    if (!isNumber || count < 1 || !QueryIdBelongSaveRows(kind, rows)) {
        Box(this, "没有可下载的数据");
        return;
    }
    std::string text;
    RecordError err;
    // The formatter reports through two ways: texts passed to the callback are boxed at once,
    // while the error that makes the result differ from kRecordOk comes back in err and is logged
    // and boxed below.
    const int formatted = FormatIdBelongRows(
        rows, text, [this](const std::string& error) { Box(this, error); }, &err);
    if (formatted != kRecordOk) {
        WriteLogPair("设备ID归属校验码无法生成", err.text);
        Box(this, err.text);
        return;
    }
    // The time to the second keeps saves of the same kind apart: one made at 14:05:09 ends in
    // "_140509.txt". Two within the same second would get the same path.
    const std::string path =
        m_folder + "\\" + words.fileWord + "-" + pl::FormatLocalTime("%Y%m%d_%H%M%S") + ".txt";
    WriteLogPairText(words.logBefore, path.c_str());
    if (WriteRecordFile(path, text, &err) != kRecordOk) {
        WriteLogPairText(words.logFailure, path.c_str());
        Box(this, "保存为文本文件失败，可能被占用");
        return;
    }
    WriteLogPairText(words.logSuccess, path.c_str());
    Box(this, std::string(words.boxSuccess) + path);
}
