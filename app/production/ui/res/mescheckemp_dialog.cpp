// Dialog template 163: the prompt above the hidden barcode field, the two
// buttons under it.
#include "mescheckemp_dialog.h"

namespace production::res {

using namespace pl;
using namespace pl::ui;

// Describes the employee-check window as data, one row per control with its id, kind, text,
// rectangle and styles. ES_PASSWORD masks the scanned barcode, and IDOK is the default button, so
// Enter leads to the check without a click on "确定".
const DialogTemplate kMesCheckEmpDialog = {
    .id = IDD_MES_CHECK_EMP,
    .caption = "MES-员工号验证",
    .cx = 200,
    .cy = 68,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .controls = {
        {IDC_MES_EMP_LABEL, Ctl::LText, "请输入MES员工条码", {10, 10, 180, 9}, WS_VISIBLE},
        {IDC_MES_EMP_BARCODE,
         Ctl::Edit,
         "",
         {10, 22, 180, 14},
         WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD},
        {IDOK, Ctl::DefPushButton, "确定", {40, 44, 50, 16}, WS_VISIBLE | WS_TABSTOP},
        {IDCANCEL, Ctl::PushButton, "取消", {110, 44, 50, 16}, WS_VISIBLE | WS_TABSTOP},
    }};

}  // namespace production::res
