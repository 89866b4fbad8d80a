// session/ytcontrolparam.h - CYTControlParam, the pan/tilt parameter dialog.
//
// The settings window runs it modally (template 146, "云台控制") when its
// box "云台定制" is ticked, with itself as owner. The dialog edits
// [YTParamSet] of Quorvex.ini: how the pan/tilt heads of a batch are
// customised (type, serial line, angles, steps, flips, motor beat, speeds,
// the self-check turns of motion tracking). The camera customisation and the
// pan/tilt test read these keys. GUI thread only.
//
// Invariants:
//  (1) Choosing a type writes CurSel (its position in [Custom], from 1) at
//      once and fills the serial fields from "Address%d", "Baudrate%d",
//      "Databit%d" and "Stopbit%d" where those hold a value. The type list
//      shows its entries sorted; each keeps its position in the file, so
//      CurSel and the per-type keys always name the type that was chosen.
//  (2) OK checks and writes in one fixed order: the two turn counts
//      (10 - 999, nothing written before), the type and serial keys, each
//      speed (empty or 0 - 1000) written before the next is checked, the
//      angles (empty or 0 - 360), the steps (empty or 0 or more), the flips
//      and the self-check keys. A failed check shows its message and keeps
//      the dialog open; the keys before it stay written, the failing one and
//      those after it are not written. Numbers are the leading signed
//      integer of the text (0 when there is none); texts are written as
//      typed.
//  (3) Cancel, Escape and the close box post WM_PTZ_PARAM_CLOSED (0, 0) to
//      the owner and end with IDCANCEL; OK posts nothing.
#pragma once

#include <string>

#include "pl/ui/dialog.h"

class CYTControlParam : public pl::ui::Dialog {
  public:
    explicit CYTControlParam(pl::ui::Wnd* owner = nullptr);

    // The file the dialog edits (the station's Quorvex.ini).
    const std::string& IniPath() const { return iniPath; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

  private:
    void FillLists();
    void LoadValues();
    void ApplySpeedGroup();
    void UpdateSelfCheckControls();
    void OnTypeSelected();
    // One failed check: its message box; false.
    bool Refuse(const char* message);
    bool SaveAll();

    pl::ui::Hwnd owner_ = pl::ui::Hwnd::Null;
    std::string iniPath;
};
