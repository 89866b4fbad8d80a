// pl/ui/templates.h: dialog templates (the resource script's DIALOGEX
// tables) and dialog units.
//
// Each program keeps its tables in its res/ folder, one per template id.
// A table gives the caption, size and font of the dialog and its controls in
// table order, which is their z-order and tab order. Geometry is in dialog
// units (DLU); a control whose x is -1 is placed by the flow layout, which
// puts controls in rows in table order (a label beside the field after it, a
// group box around the controls after it up to the next group box).
//
// Dialog units are computed as Windows does: baseX = (width of "A..Za..z" /
// 26 + 1) / 2 and baseY = the text height of the dialog font; pixels are
// MulDiv(dlu, baseX, 4) and MulDiv(dlu, baseY, 8). The Windows dialog faces
// ("MS Shell Dlg", "宋体", "黑体", SimSun, SimHei, Dotum ...) map to
// "WenQuanYi Micro Hei". All functions here are pure or read Qt's font
// database, and run on the GUI thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pl/win.h"

class QFont;

namespace pl::ui {

enum class Ctl {
    PushButton,
    DefPushButton,
    CheckBox,
    RadioButton,
    GroupBox,
    LText,
    CText,
    RText,
    NotifyStatic,
    Picture,
    Edit,
    MultiEdit,
    RichEdit,
    DropList,
    DropDown,
    ListCtrl,
    DatePicker,
    TimePicker,
    Progress,
    Custom
};

struct DluRect {
    short x = -1, y = -1, cx = 0, cy = 0;  // x = -1: placed by the flow layout
};

struct CtlSpec {
    int id = 0;
    Ctl kind = Ctl::LText;
    const char* text = "";
    DluRect rc = {};
    DWORD style = WS_VISIBLE | WS_TABSTOP;
    DWORD exStyle = 0;
};

struct FontSpec {
    const char* face = "MS Shell Dlg";
    int pt = 9;
};

struct DialogTemplate {
    int id = 0;
    const char* caption = "";
    short cx = 0, cy = 0;
    FontSpec font = {};
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    DWORD exStyle = 0;
    std::vector<CtlSpec> controls;  // table order = z-order and tab order
};

struct DialogBaseUnits {
    int x = 0;
    int y = 0;
    friend bool operator==(const DialogBaseUnits&, const DialogBaseUnits&) = default;
};

// a * b / c rounded half away from zero (Win32 MulDiv); -1 when c is 0.
int MulDiv(int a, int b, int c);
// The face Qt uses for a face name of the programs (CP936): the Windows
// dialog and Chinese faces become "WenQuanYi Micro Hei", others stay.
std::string MapFace(std::string_view face);
// True when the face is installed (Qt's font database), not substituted.
bool FontExists(std::string_view face);
// True when a font of that face can be made: installed or a mapped face.
bool FaceUsable(std::string_view face);
// The pixel size of a point size at 96 dpi (Windows: MulDiv(pt, 96, 72)).
int PointsToPixels(int pt);
// The dialog font of a template font.
QFont DialogFont(const FontSpec& font);
// Measured base units of a font, or the pinned ones (SetDialogBaseUnits).
DialogBaseUnits BaseUnitsFor(const FontSpec& font);
// Pins the base units of every dialog (stable screenshots); nullopt measures.
void PinDialogBaseUnits(std::optional<DialogBaseUnits> units);
// A DLU rectangle in pixels.
RECT DluToPixels(const DluRect& rc, DialogBaseUnits units);

}  // namespace pl::ui
