// CTestDataExport (see production/ui/testdataexport.h).
#include "production/ui/testdataexport.h"

#include "common/logfile.h"
#include "production/testrecordquery.h"
#include "record_dialogs.h"
#include "recordui.h"

using namespace production::res;
using production::ui::Box;

// Lists the test records of a time span and exports them. OnQuery turns the controls into a
// filter, formats the returned rows into cells and keeps them in m_rows as well as in the list.
// OnExport runs OnQuery first and then hands m_rows to the shared ExportList, so list and file
// come from the same cells. An empty m_rows is the sign that there is nothing to export.
CTestDataExport::CTestDataExport(pl::ui::Wnd* parent) : Dialog(kTestDataExportDialog, parent) {
    OnCommand(IDC_TD_QUERY, [this] { OnQuery(); });
    OnCommand(IDC_TD_EXPORT, [this] { OnExport(); });
}

CTestDataExport::~CTestDataExport() = default;

bool CTestDataExport::OnInitDialog() {
    SetWindowText("查询与导出ID");
    SetDlgItemText(IDC_TD_TIME_LABEL, "测试时间");
    SetDlgItemText(IDC_TD_MODEL_LABEL, "型号");
    SetDlgItemText(IDC_TD_LAST_PASS, "只显示最后一次合格记录");
    SetDlgItemText(IDC_TD_CLOUD_ONLY, "只导出Tavi云ID");
    SetDlgItemText(IDC_TD_QUERY, "查询");
    SetDlgItemText(IDC_TD_EXPORT, "导出");
    CheckDlgButton(IDC_TD_LAST_PASS, pl::BST_CHECKED);
    CheckDlgButton(IDC_TD_CLOUD_ONLY, pl::BST_CHECKED);
    // First and last pickers get the same moment, so the span is empty in length until the
    // operator moves one of its ends.
    production::ui::SetPickersNow(
        *this, {IDC_TD_FIRST_DAY, IDC_TD_LAST_DAY, IDC_TD_FIRST_TIME, IDC_TD_LAST_TIME});
    // Ten widths, matched by position to TestRecordHeaders; a change to the headers needs a look
    // at this list too.
    production::ui::SetUpList(pl::ui::ListCtrl(GetDlgItem(IDC_TD_LIST).GetSafeHwnd()),
                              TestRecordHeaders(),
                              {91, 110, 110, 110, 110, 110, 91, 150, 100, 150});
    return true;
}

// Swallows Escape and Enter wherever the focus is. Enter in the model field therefore neither
// closes the dialog nor starts a query; the buttons are the way to do that.
bool CTestDataExport::PreTranslateMessage(pl::ui::Msg& msg) {
    if (msg.message == pl::WM_KEYDOWN &&
        (msg.wParam == pl::VK_ESCAPE || msg.wParam == pl::VK_RETURN)) {
        return true;
    }
    return Dialog::PreTranslateMessage(msg);
}

void CTestDataExport::OnQuery() {
    pl::ui::ListCtrl list(GetDlgItem(IDC_TD_LIST).GetSafeHwnd());
    list.DeleteAllItems();
    // Must precede the query: on the early return below, rows from a former query would otherwise
    // still be there for OnExport to save.
    m_rows.clear();
    TestRecordFilter filter;
    filter.start = production::ui::PickerTime(*this, IDC_TD_FIRST_DAY, IDC_TD_FIRST_TIME);
    filter.end = production::ui::PickerTime(*this, IDC_TD_LAST_DAY, IDC_TD_LAST_TIME);
    filter.model = GetDlgItemText(IDC_TD_MODEL);
    // Changes what is fetched, unlike the cloud ID box, which is read in OnExport and affects the
    // file alone.
    filter.lastPassOnly = IsDlgButtonChecked(IDC_TD_LAST_PASS) == pl::BST_CHECKED;
    std::vector<SqlRow> rows;
    if (!QueryTestRecords(filter, rows)) {
        Box(this, "不存在该时间段的测试数据");
        WriteLogText("该时间段不存在测试数据");
        return;
    }
    SetDlgItemText(IDC_TD_STATUS, "正在查询，请等待...");
    m_rows.reserve(rows.size());
    for (const SqlRow& row : rows) {
        // Cells are formatted once and kept, so the export needs no second conversion of the raw
        // rows.
        m_rows.push_back(TestRecordCells(row));
    }
    production::ui::AppendRows(list, m_rows);
    SetDlgItemText(IDC_TD_STATUS, "");
}

void CTestDataExport::OnExport() {
    // Repeats the query so that the file follows the controls as they are now, even if they were
    // changed after the list was filled.
    OnQuery();
    if (m_rows.empty()) {
        Box(this, "列表中没有记录需要保存！");
        return;
    }
    const bool cloudOnly = IsDlgButtonChecked(IDC_TD_CLOUD_ONLY) == pl::BST_CHECKED;
    const std::string name = production::ui::ProposedExportName(
        cloudOnly, GetDlgItemText(IDC_TD_MODEL),
        production::ui::PickerNamePart(*this, IDC_TD_FIRST_DAY, IDC_TD_FIRST_TIME),
        production::ui::PickerNamePart(*this, IDC_TD_LAST_DAY, IDC_TD_LAST_TIME));
    // When the box is ticked, a workbook holds the cloud ID column alone; otherwise nullopt asks
    // for all columns.
    production::ui::ExportList(*this, IDC_TD_STATUS, name, TestRecordHeaders(), m_rows,
                               cloudOnly ? std::optional<int>(kCloudIdColumn) : std::nullopt);
}
