// settings/ui/capabilitiesset.h - CCapabilitiesSet, the capability switches
// window "能力集定制" (template 161).
//
// The settings window opens it modally (GUI thread) when its box "能力集定制"
// becomes ticked; the window's result changes nothing there (Cancel leaves
// the box ticked). It shows, for each capability of [Capabilities] in
// Quorvex.ini, a switch (customise it or not) and a choice "不支持"/"支持",
// and for the device model a switch and the new model name.
//
// Invariants:
//  (1) Every value comes from the station file when the window opens or a
//      box is ticked; nothing is kept between runs. A box ticked again
//      refills its list from the file (an unsaved choice is dropped).
//  (2) OK checks and writes row by row in the table's order: a refused row
//      shows its message and stops; the rows before it stay written.
//  (3) An unticked capability writes its switch "0" and keeps its value key.
//  (3a) A write that fails shows "配置保存失败: [Capabilities] <key>" and
//       keeps the window open like a refused row.
//  (4) Cancel and the close box write nothing and post nothing.
#pragma once

#include "pl/ui/dialog.h"

class CCapabilitiesSet : public pl::ui::Dialog {
  public:
    explicit CCapabilitiesSet(pl::ui::Wnd* parent = nullptr);

    void OnBoxClicked(int row);
    void OnBnClickedOk();

  protected:
    bool OnInitDialog() override;
    void OnOK() override { OnBnClickedOk(); }

  private:
    // Shows the row's list (or the model edit) and fills it from the file.
    void FillRow(int row);
};
