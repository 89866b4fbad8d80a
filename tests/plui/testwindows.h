// Small windows the layer's tests drive: a recording dialog and the
// templates they are built from.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "pl/str.h"
#include "pl/ui/dialog.h"

namespace plui_test {

using namespace pl;
using namespace pl::ui;

// Control ids of kRecorderTemplate.
enum : int {
    kEdit = 1001,
    kCombo = 1002,
    kCheck = 1003,
    kList = 1004,
    kLabel = 1005,
    kMulti = 1006,
    kApply = 1007,
};

extern const DialogTemplate kRecorderTemplate;  // OK, Cancel and one of each control
extern const DialogTemplate kNoCancelTemplate;  // OK only
extern const DialogTemplate kPromptTemplate;    // the countdown prompt

// Records what reaches it, in order, as text lines.
class Recorder : public Dialog {
  public:
    explicit Recorder(const DialogTemplate& t = kRecorderTemplate, Wnd* owner = nullptr);
    std::vector<std::string> log;
    int childrenAtFirstSize = -1;
    bool visibleAtShowWindow = true;
    int initCount = 0;
    int okCount = 0;
    int cancelCount = 0;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnShowWindow(bool show, UINT status) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

}  // namespace plui_test
