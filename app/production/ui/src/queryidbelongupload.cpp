// CQueryIDBelongUpload (see production/ui/queryidbelongupload.h).
#include "production/ui/queryidbelongupload.h"

#include "common/logfile.h"
#include "production/idbelongquery.h"
#include "record_dialogs.h"
#include "recordui.h"

using namespace production::res;
using production::ui::Box;

namespace {

// The drop-down's entries in order, with the state each one asks for.
constexpr const char* kStateEntries[] = {"不限制", "上传成功", "上传失败", "未上传"};
// Matched to kStateEntries by index, so an entry added, removed or moved in one array needs the
// same change in the other, and the range check in OnBnClickedQuery follows their length.
constexpr UploadStateFilter kStateFilters[] = {UploadStateFilter::Any, UploadStateFilter::Success,
                                               UploadStateFilter::Fail,
                                               UploadStateFilter::NotUploaded};

}  // namespace

// Query and export share one path: the export button runs the query again and then saves the rows
// it left in m_rows. The two time boxes are wired so that at least one stays ticked.
CQueryIDBelongUpload::CQueryIDBelongUpload(pl::ui::Wnd* parent)
    : Dialog(kIdBelongQueryDialog, parent) {
    OnCommand(IDC_IQ_QUERY, [this] { OnBnClickedQuery(); });
    OnCommand(IDC_IQ_EXPORT, [this] { OnBnClickedExport(); });
    OnCommand(IDC_IQ_TEST_TIME, [this] { OnBnClickedTestTime(); });
    OnCommand(IDC_IQ_UPLOAD_TIME, [this] { OnBnClickedUploadTime(); });
}

CQueryIDBelongUpload::~CQueryIDBelongUpload() = default;

bool CQueryIDBelongUpload::OnInitDialog() {
    SetWindowText("查询上传的ID归属详情");
    SetDlgItemText(IDC_IQ_MODEL_LABEL, "型号");
    SetDlgItemText(IDC_IQ_LATEST, "只显示最后一次归属记录");
    SetDlgItemText(IDC_IQ_CLOUD_ONLY, "只导出Tavi云ID");
    SetDlgItemText(IDC_IQ_QUERY, "查询");
    SetDlgItemText(IDC_IQ_EXPORT, "导出");
    SetDlgItemText(IDC_IQ_UPLOAD_TIME, "上传时间");
    SetDlgItemText(IDC_IQ_TEST_TIME, "测试时间");
    SetDlgItemText(IDC_IQ_STATE_LABEL, "上传状态");
    SetDlgItemText(IDC_IQ_SUMMARY, "");
    // All eight pickers get the same moment, so both spans start out with equal ends and the
    // operator has to move the first day or time back to cover earlier records.
    production::ui::SetPickersNow(
        *this, {IDC_IQ_TEST_FIRST_DAY, IDC_IQ_TEST_FIRST_TIME, IDC_IQ_TEST_LAST_DAY,
                IDC_IQ_TEST_LAST_TIME, IDC_IQ_UPLOAD_FIRST_DAY, IDC_IQ_UPLOAD_FIRST_TIME,
                IDC_IQ_UPLOAD_LAST_DAY, IDC_IQ_UPLOAD_LAST_TIME});
    // The widths belong to the headers by position; a header without a width of its own would be
    // given -1 by SetUpList.
    production::ui::SetUpList(pl::ui::ListCtrl(GetDlgItem(IDC_IQ_LIST).GetSafeHwnd()),
                              IdBelongHeaders(), {91, 110, 110, 150, 150, 120, 91, 120, 100});
    CheckDlgButton(IDC_IQ_TEST_TIME, pl::BST_CHECKED);
    CheckDlgButton(IDC_IQ_UPLOAD_TIME, pl::BST_UNCHECKED);
    CheckDlgButton(IDC_IQ_LATEST, pl::BST_CHECKED);
    CheckDlgButton(IDC_IQ_CLOUD_ONLY, pl::BST_CHECKED);
    pl::ui::ComboBox states(GetDlgItem(IDC_IQ_STATE).GetSafeHwnd());
    for (const char* entry : kStateEntries) {
        states.AddString(entry);
    }
    // Selects the first entry, which stands for no restriction on the state.
    states.SetCurSel(0);
    return true;
}

// Keeps a query from running without any time limit. If upload time alone is ticked and gets
// unticked, test time is ticked in its place; unticking test time when it stands alone ticks it
// again.
void CQueryIDBelongUpload::KeepOneTimeSpan() {
    if (IsDlgButtonChecked(IDC_IQ_TEST_TIME) != pl::BST_CHECKED &&
        IsDlgButtonChecked(IDC_IQ_UPLOAD_TIME) != pl::BST_CHECKED) {
        CheckDlgButton(IDC_IQ_TEST_TIME, pl::BST_CHECKED);
    }
}

void CQueryIDBelongUpload::OnBnClickedTestTime() {
    KeepOneTimeSpan();
}

void CQueryIDBelongUpload::OnBnClickedUploadTime() {
    KeepOneTimeSpan();
}

// Builds the filter from the controls, runs the query and shows the result in the list, the
// summary and m_rows. A span whose box is not ticked is left unset in the filter.
void CQueryIDBelongUpload::OnBnClickedQuery() {
    pl::ui::ListCtrl list(GetDlgItem(IDC_IQ_LIST).GetSafeHwnd());
    list.DeleteAllItems();
    // Cleared before the query, so that one without result leaves m_rows empty; OnBnClickedExport
    // relies on this to see that there is nothing to save.
    m_rows.clear();
    IdBelongFilter filter;
    if (IsDlgButtonChecked(IDC_IQ_TEST_TIME) == pl::BST_CHECKED) {
        filter.testTime = TimeSpan{
            production::ui::PickerTime(*this, IDC_IQ_TEST_FIRST_DAY, IDC_IQ_TEST_FIRST_TIME),
            production::ui::PickerTime(*this, IDC_IQ_TEST_LAST_DAY, IDC_IQ_TEST_LAST_TIME)};
    }
    if (IsDlgButtonChecked(IDC_IQ_UPLOAD_TIME) == pl::BST_CHECKED) {
        filter.uploadTime = TimeSpan{
            production::ui::PickerTime(*this, IDC_IQ_UPLOAD_FIRST_DAY, IDC_IQ_UPLOAD_FIRST_TIME),
            production::ui::PickerTime(*this, IDC_IQ_UPLOAD_LAST_DAY, IDC_IQ_UPLOAD_LAST_TIME)};
    }
    filter.model = GetDlgItemText(IDC_IQ_MODEL);
    const int state = pl::ui::ComboBox(GetDlgItem(IDC_IQ_STATE).GetSafeHwnd()).GetCurSel();
    // GetCurSel gives a negative index when nothing is selected. That and any index past the table
    // fall back to Any, so the array is not read out of bounds: 2 gives Fail, -1 gives Any.
    filter.state = state >= 0 && state < 4 ? kStateFilters[state] : UploadStateFilter::Any;
    filter.latestOnly = IsDlgButtonChecked(IDC_IQ_LATEST) == pl::BST_CHECKED;
    std::vector<SqlRow> rows;
    if (!QueryIdBelongRows(filter, rows)) {
        SetDlgItemText(IDC_IQ_SUMMARY, "查询结果: 0");
        Box(this, "不存在该时间段的测试数据");
        WriteLogText("该时间段不存在测试数据");
        return;
    }
    SetDlgItemText(IDC_IQ_PROGRESS, "正在查询，请等待...");
    IdBelongList shown = MakeIdBelongList(rows);
    // Taken while shown still owns its rows, since they are moved out into m_rows below.
    const std::string summary = shown.Summary();
    production::ui::AppendRows(list, shown.rows);
    // Keeps the rows exactly as listed, so the export writes the same cells the operator sees. The
    // list control must be filled first, because the move leaves shown.rows without guaranteed
    // content.
    m_rows = std::move(shown.rows);
    SetDlgItemText(IDC_IQ_PROGRESS, "");
    SetDlgItemText(IDC_IQ_SUMMARY, summary);
}

void CQueryIDBelongUpload::OnBnClickedExport() {
    // The controls may have changed since the last query. Running it again makes the saved rows
    // match the filter as it stands now.
    OnBnClickedQuery();
    if (m_rows.empty()) {
        Box(this, "列表中没有记录需要保存！");
        return;
    }
    // This box has no part in the query: it changes the proposed name and the columns written,
    // while the list keeps showing everything.
    const bool cloudOnly = IsDlgButtonChecked(IDC_IQ_CLOUD_ONLY) == pl::BST_CHECKED;
    const std::string name = production::ui::ProposedExportName(
        cloudOnly, GetDlgItemText(IDC_IQ_MODEL),
        production::ui::PickerNamePart(*this, IDC_IQ_TEST_FIRST_DAY, IDC_IQ_TEST_FIRST_TIME),
        production::ui::PickerNamePart(*this, IDC_IQ_TEST_LAST_DAY, IDC_IQ_TEST_LAST_TIME));
    // With the box ticked, a workbook gets the short ID column alone; nullopt stands for all
    // columns.
    production::ui::ExportList(
        *this, IDC_IQ_PROGRESS, name, IdBelongHeaders(), m_rows,
        cloudOnly ? std::optional<int>(kIdBelongShortIdColumn) : std::nullopt);
}
