// Dialog templates 149, 140, 168 and 169. The two list dialogs are as wide
// as a station screen allows; their lists scroll sideways for the remaining
// columns.
#include "record_dialogs.h"

namespace production::res {

using namespace pl;
using namespace pl::ui;

namespace {

// Describes four dialogs as constant tables, one row per control: id, kind, starting text, {x, y,
// width, height} in dialog units, and style bits. The style sets below are shared, so a change to
// one reaches every table that uses it. Dialog code finds a control by its id from
// record_dialogs.h, so an id must stay unique within its table. A row without WS_VISIBLE starts
// hidden but still has its place in the layout.
constexpr DWORD kLabel = WS_VISIBLE;
// Right alignment keeps a status text of changing length flush with the list's edge: in dialog 149
// the text ends at 223 + 250 = 473 and the list at 7 + 466 = 473.
constexpr DWORD kStatusText = WS_VISIBLE | SS_RIGHT;
constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
// BS_AUTOCHECKBOX lets the box switch its own mark on a click, so a click handler finds the new
// state and must not toggle it again.
constexpr DWORD kBox = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kList = WS_VISIBLE | WS_TABSTOP | WS_BORDER;
// Labels nobody addresses; each its own id, so tools that look controls up
// by id tell them apart.
constexpr int kStatic = 2000;

}  // namespace

// Each end of the time span is a day picker beside a time picker, and both are needed for one
// moment. All rows stay within a margin of 7 units: the list runs from 57 to 57 + 236 = 293 of
// 300. The table has no IDOK or IDCANCEL button.
const DialogTemplate kTestDataExportDialog = {
    .id = IDD_TESTDATA_EXPORT,
    .caption = "查询与导出ID",
    .cx = 480,
    .cy = 300,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .controls = {
        {IDC_TD_TIME_LABEL, Ctl::LText, "测试时间", {7, 10, 40, 9}, kLabel},
        {IDC_TD_FIRST_DAY, Ctl::DatePicker, "", {50, 7, 66, 14}, kTab},
        {IDC_TD_FIRST_TIME, Ctl::TimePicker, "", {119, 7, 56, 14}, kTab},
        {kStatic + 1, Ctl::CText, "—", {177, 10, 12, 9}, kLabel},
        {IDC_TD_LAST_DAY, Ctl::DatePicker, "", {191, 7, 66, 14}, kTab},
        {IDC_TD_LAST_TIME, Ctl::TimePicker, "", {260, 7, 56, 14}, kTab},
        {IDC_TD_MODEL_LABEL, Ctl::LText, "型号", {326, 10, 22, 9}, kLabel},
        {IDC_TD_MODEL, Ctl::Edit, "", {350, 7, 123, 14}, kTab | ES_AUTOHSCROLL},
        {IDC_TD_LAST_PASS, Ctl::CheckBox, "只显示最后一次合格记录", {7, 28, 120, 10}, kBox},
        {IDC_TD_CLOUD_ONLY, Ctl::CheckBox, "只导出Tavi云ID", {132, 28, 86, 10}, kBox},
        {IDC_TD_QUERY, Ctl::PushButton, "查询", {367, 26, 50, 14}, kTab},
        {IDC_TD_EXPORT, Ctl::PushButton, "导出", {423, 26, 50, 14}, kTab},
        {IDC_TD_STATUS, Ctl::RText, "", {223, 45, 250, 9}, kStatusText},
        {IDC_TD_LIST, Ctl::ListCtrl, "", {7, 57, 466, 236}, kList},
    }};

// Both path fields are read-only, so their text can come only from the two "选择" handlers;
// CDelRepeatId::Validate relies on that when it takes an empty field as "nothing chosen". The
// export button carries IDOK and so arrives through OnOK. The label ids go on counting from the
// table above, which keeps them distinct across all four dialogs.
const DialogTemplate kDelRepeatIdDialog = {
    .id = IDD_DELREPEAT,
    .caption = "去重复ID",
    .cx = 300,
    .cy = 106,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU,
    .controls = {
        {kStatic + 2, Ctl::LText, "日期记录选择", {7, 10, 56, 9}, kLabel},
        {IDC_DR_FILES, Ctl::Edit, "", {66, 7, 170, 14}, kTab | ES_AUTOHSCROLL | ES_READONLY},
        {IDC_DR_SELECT_FILES, Ctl::PushButton, "选择", {242, 7, 50, 14}, kTab},
        {kStatic + 3, Ctl::LText, "去重记录保存", {7, 29, 56, 9}, kLabel},
        {IDC_DR_FOLDER, Ctl::Edit, "", {66, 26, 170, 14}, kTab | ES_AUTOHSCROLL | ES_READONLY},
        {IDC_DR_SELECT_FOLDER, Ctl::PushButton, "选择", {242, 26, 50, 14}, kTab},
        {kStatic + 4, Ctl::LText, "导出进度", {7, 47, 56, 9}, kLabel},
        {IDC_DR_PROGRESS, Ctl::Progress, "", {66, 46, 226, 11}, WS_VISIBLE | WS_BORDER},
        {kStatic + 5, Ctl::LText, "保存的去重记录DelRepeat.txt", {7, 66, 150, 9}, kLabel},
        {IDOK, Ctl::DefPushButton, "导出记录", {184, 85, 52, 14}, kTab},
        {IDCANCEL, Ctl::PushButton, "取消", {242, 85, 50, 14}, kTab},
    }};

// The counts show "--" until real numbers replace them. IDOK and IDCANCEL lack WS_VISIBLE, and
// must stay hidden in this layout: "确定" covers y 56 to 70 and would overlap the failed-count
// label, which covers 51 to 60.
const DialogTemplate kIdBelongExportDialog = {
    .id = IDD_IDBELONG_EXPORT,
    .caption = "ID归属数据导出",
    .cx = 160,
    .cy = 74,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .controls = {
        {IDC_IE_UPLOADED_LABEL, Ctl::LText, "已上传", {10, 11, 50, 9}, kLabel},
        {IDC_IE_UPLOADED, Ctl::LText, "--", {62, 11, 40, 9}, kLabel},
        {IDC_IE_WAITING_LABEL, Ctl::LText, "未上传：", {10, 31, 50, 9}, kLabel},
        {IDC_IE_WAITING, Ctl::LText, "--", {62, 31, 40, 9}, kLabel},
        {IDC_IE_SAVE_WAITING, Ctl::PushButton, "下载", {108, 28, 42, 14}, kTab},
        {IDC_IE_FAILED_LABEL, Ctl::LText, "上传失败：", {10, 51, 50, 9}, kLabel},
        {IDC_IE_FAILED, Ctl::LText, "--", {62, 51, 40, 9}, kLabel},
        {IDC_IE_SAVE_FAILED, Ctl::PushButton, "下载", {108, 48, 42, 14}, kTab},
        {IDOK, Ctl::DefPushButton, "确定", {10, 56, 40, 14}, WS_TABSTOP},
        {IDCANCEL, Ctl::PushButton, "取消", {56, 56, 40, 14}, WS_TABSTOP},
    }};

// Each time check box heads its own row of day and time pickers. The cloud-ID box and the export
// button spell out their styles because kBox and kTab would make them visible. The state list's
// height of 80 includes the part that drops down, not just the closed field.
const DialogTemplate kIdBelongQueryDialog = {
    .id = IDD_IDBELONG_QUERY,
    .caption = "查询上传的ID归属详情",
    .cx = 480,
    .cy = 300,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .controls = {
        {IDC_IQ_TEST_TIME, Ctl::CheckBox, "测试时间", {7, 9, 50, 10}, kBox},
        {IDC_IQ_TEST_FIRST_DAY, Ctl::DatePicker, "", {60, 7, 66, 14}, kTab},
        {IDC_IQ_TEST_FIRST_TIME, Ctl::TimePicker, "", {129, 7, 56, 14}, kTab},
        {kStatic + 6, Ctl::CText, "—", {187, 10, 12, 9}, kLabel},
        {IDC_IQ_TEST_LAST_DAY, Ctl::DatePicker, "", {201, 7, 66, 14}, kTab},
        {IDC_IQ_TEST_LAST_TIME, Ctl::TimePicker, "", {270, 7, 56, 14}, kTab},
        {IDC_IQ_UPLOAD_TIME, Ctl::CheckBox, "上传时间", {7, 27, 50, 10}, kBox},
        {IDC_IQ_UPLOAD_FIRST_DAY, Ctl::DatePicker, "", {60, 25, 66, 14}, kTab},
        {IDC_IQ_UPLOAD_FIRST_TIME, Ctl::TimePicker, "", {129, 25, 56, 14}, kTab},
        {kStatic + 7, Ctl::CText, "—", {187, 28, 12, 9}, kLabel},
        {IDC_IQ_UPLOAD_LAST_DAY, Ctl::DatePicker, "", {201, 25, 66, 14}, kTab},
        {IDC_IQ_UPLOAD_LAST_TIME, Ctl::TimePicker, "", {270, 25, 56, 14}, kTab},
        {IDC_IQ_MODEL_LABEL, Ctl::LText, "型号", {7, 46, 22, 9}, kLabel},
        {IDC_IQ_MODEL, Ctl::Edit, "", {32, 43, 90, 14}, kTab | ES_AUTOHSCROLL},
        {IDC_IQ_STATE_LABEL, Ctl::LText, "上传状态", {130, 46, 38, 9}, kLabel},
        {IDC_IQ_STATE, Ctl::DropList, "", {170, 43, 70, 80}, kTab | CBS_DROPDOWNLIST | WS_VSCROLL},
        {IDC_IQ_LATEST, Ctl::CheckBox, "只显示最后一次归属记录", {248, 45, 112, 10}, kBox},
        {IDC_IQ_CLOUD_ONLY,
         Ctl::CheckBox,
         "只导出Tavi云ID",
         {336, 9, 80, 10},
         WS_TABSTOP | BS_AUTOCHECKBOX},
        {IDC_IQ_QUERY, Ctl::PushButton, "查询", {367, 43, 50, 14}, kTab},
        {IDC_IQ_EXPORT, Ctl::PushButton, "导出", {423, 43, 50, 14}, WS_TABSTOP},
        {IDC_IQ_PROGRESS, Ctl::RText, "", {7, 62, 150, 9}, kStatusText},
        {IDC_IQ_SUMMARY, Ctl::RText, "", {160, 62, 313, 9}, kStatusText},
        {IDC_IQ_LIST, Ctl::ListCtrl, "", {7, 74, 466, 219}, kList},
    }};

}  // namespace production::res
