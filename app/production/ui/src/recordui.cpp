// What the record dialogs share (see recordui.h).
#include "recordui.h"

#include <cstdio>

#include "common/logfile.h"
#include "pl/file.h"
#include "pl/process.h"
#include "pl/str.h"
#include "pl/time.h"
#include "pl/ui/services.h"

namespace production::ui {

namespace {

// Gives the record dialogs their common helpers for pickers, lists, boxes and export. A date
// picker and a time picker are merged into one moment, which is then written either as a query
// bound or as part of a file name. The dialogs set up their list once, append rows after a query
// and pass those same rows to ExportList. That function asks for a path, picks the text or
// workbook writer by it and reports the outcome in a box and a status control.
pl::SYSTEMTIME Moment(const pl::ui::Dialog& dlg, int dateId, int timeId) {
    pl::SYSTEMTIME day{};
    pl::SYSTEMTIME time{};
    pl::ui::DateTimeCtrl(dlg.GetDlgItem(dateId).GetSafeHwnd()).GetTime(day);
    pl::ui::DateTimeCtrl(dlg.GetDlgItem(timeId).GetSafeHwnd()).GetTime(time);
    // Each picker holds a full date and time, but only the date of the first and the clock part of
    // the second count. Milliseconds are left as the date picker gave them, and the texts built
    // from this do not show them.
    day.wHour = time.wHour;
    day.wMinute = time.wMinute;
    day.wSecond = time.wSecond;
    return day;
}

// Cuts at the last dot, so "a.b.exe" gives "a.b". A name without a dot, or with its only dot in
// front, is kept whole.
std::string ProgramName() {
    std::string name = pl::GetExeFileName();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    return name;
}

}  // namespace

std::string PickerTime(const pl::ui::Dialog& dlg, int dateId, int timeId) {
    const pl::SYSTEMTIME t = Moment(dlg, dateId, timeId);
    // Month, day and clock parts are padded to two digits, so with four-digit years the texts sort
    // in time order.
    return pl::str::Format("%d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                           t.wMinute, t.wSecond);
}

std::string PickerNamePart(const pl::ui::Dialog& dlg, int dateId, int timeId) {
    const pl::SYSTEMTIME t = Moment(dlg, dateId, timeId);
    // Underscores replace the colons of PickerTime because Windows does not allow a colon in a
    // file name.
    return pl::str::Format("%d-%02d-%02d %02d_%02d_%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                           t.wMinute, t.wSecond);
}

void SetPickersNow(const pl::ui::Dialog& dlg, std::initializer_list<int> ids) {
    // The clock is read once for the whole set; reading it per picker could split a date and its
    // time across midnight.
    const pl::SYSTEMTIME now = pl::GetLocalTime();
    for (int id : ids) {
        pl::ui::DateTimeCtrl(dlg.GetDlgItem(id).GetSafeHwnd()).SetTime(now);
    }
}

int Box(pl::ui::Wnd* dlg, std::string_view text) {
    // The caption is a temporary string that lives until the end of this full expression. Moving
    // the string_view into a variable of its own would leave it pointing at freed text.
    return pl::ui::MessageBox(dlg, text, std::string_view(ProgramName()), pl::MB_OK);
}

void SetUpList(pl::ui::ListCtrl list, const SheetRow& headers, const std::vector<int>& widths) {
    list.SetExtendedStyle(pl::LVS_EX_GRIDLINES | pl::LVS_EX_FULLROWSELECT);
    for (size_t i = 0; i < headers.size(); ++i) {
        list.InsertColumn(static_cast<int>(i), headers[i], pl::LVCFMT_CENTER,
                          i < widths.size() ? widths[i] : -1);
    }
}

void AppendRows(pl::ui::ListCtrl list, const std::vector<SheetRow>& rows) {
    // One pass with updates off: row by row, 20 000 rows took over a second.
    list.AppendRows(rows);
}

// With model "X1" and cloudOnly set, the name is "Tavi云ID 型号X1 start - end"; without a model it is
// "Tavi云ID start - end". The blank travels with the model, so leaving it out does not double the
// space.
std::string ProposedExportName(bool cloudOnly, const std::string& model, const std::string& start,
                               const std::string& end) {
    const bool byModel = !model.empty();
    return pl::str::Format("%s %s%s%s - %s", cloudOnly ? "Tavi云ID" : "测试记录",
                           byModel ? "型号" : "", byModel ? (model + " ").c_str() : "",
                           start.c_str(), end.c_str());
}

void ExportList(pl::ui::Dialog& dlg, int statusId, const std::string& proposedName,
                const SheetRow& headers, const std::vector<SheetRow>& rows,
                std::optional<int> onlyColumn) {
    pl::ui::FileDialogOptions options;
    options.open = false;
    options.title = "文件列表另存为";
    options.defExt = "xlsx";
    options.fileName = proposedName;
    options.mfcFilter = "Worksheet Files (*.xlsx)|*.xlsx|All Files (*.*)|*.*||";
    options.overwritePrompt = true;
    options.hideReadOnly = true;
    const auto chosen = pl::ui::GetFileName(&dlg, options);
    // A cancelled dialog ends here, before the status text or any file is touched.
    if (!chosen || chosen->empty()) {
        return;
    }
    // An earlier file of the name stays until the new one is whole: both
    // writers replace it in one step, so a failed export keeps it.
    const std::string path = chosen->front();
    dlg.SetDlgItemText(statusId, "正在导出文件，请等待...");
    RecordError err;
    // The path the operator finally chose decides the format, not the proposed name or the default
    // extension.
    if (RecordSheetExporter::IsTextPath(path)) {
        // The text file always holds every column.
        if (RecordSheetExporter::WriteText(path, headers, rows, &err) != kRecordOk) {
            std::fputs("create txt file error\n", stdout);
            std::fflush(stdout);
            dlg.SetDlgItemText(statusId, "");
            Box(&dlg, "文本文件保存失败：" + err.text);
            return;
        }
        Box(&dlg, "保存查询结果为Excel文件成功！");
        // As after a workbook: "please wait" must not stay once the file is whole.
        dlg.SetDlgItemText(statusId, "文件导出成功");
        return;
    }
    SheetRow sheetHeaders = headers;
    std::vector<SheetRow> sheetRows;
    // Narrows the sheet to a single column. A header or row too short to have that column gives an
    // empty cell, so the sheet still has one line for each listed row.
    if (onlyColumn) {
        const size_t col = static_cast<size_t>(*onlyColumn);
        sheetHeaders = {col < headers.size() ? headers[col] : std::string()};
        sheetRows.reserve(rows.size());
        for (const SheetRow& row : rows) {
            sheetRows.push_back({col < row.size() ? row[col] : std::string()});
        }
    }
    // Without onlyColumn the caller's rows are passed by reference, so a long list is not copied.
    const int result =
        RecordSheetExporter::WriteWorkbook(path, sheetHeaders, onlyColumn ? sheetRows : rows, &err);
    if (result != kRecordOk) {
        WriteLogPair("Excel文件保存失败", err.text);
        // Clears the "please wait" text before the box opens, so it does not stand behind the
        // failure message.
        dlg.SetDlgItemText(statusId, "");
        Box(&dlg, "Excel文件保存失败");
        return;
    }
    Box(&dlg, "保存查询结果为Excel文件成功！");
    dlg.SetDlgItemText(statusId, "文件导出成功");
}

}  // namespace production::ui
