// pl/ui/dialog.h: dialogs built from templates (CDialog/CDialogEx).
//
// A Dialog belongs to the thread that creates its window (DoModal or Create)
// and its handlers run there; DoModal may run on any thread. On the GUI
// thread the modal loop is a QEventLoop (it nests like QMessageBox::exec);
// on a worker it is the thread's queue loop.
//
// Invariants:
//  (1) Creation: the top widget at template size, WM_CREATE and WM_SIZE
//      while no child exists; the controls in table order; OnInitDialog on
//      the owner thread (true: focus to the first tab stop); then shown
//      (WM_SHOWWINDOW before it becomes visible).
//  (2) DoModal disables the top-level owner (a window attribute, not a Qt
//      parent) and re-enables it after; it returns the last EndDialog code,
//      also when DestroyWindow came first in the same handler, and -1 when
//      the window was destroyed without one.
//  (3) Keys: Escape gives WM_COMMAND(IDCANCEL) even without a Cancel button;
//      Enter clicks the focused push button, else sends WM_COMMAND(default id
//      or IDOK) unless that button is disabled; a multi-line edit with
//      ES_WANTRETURN keeps its Enter; WM_CLOSE gives IDCANCEL unless an
//      IDCANCEL button exists and is disabled.
//  (4) EndDialog from another thread is posted to the owner thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pl/ui/controls.h"
#include "pl/ui/templates.h"
#include "pl/ui/wnd.h"

namespace pl::ui {

// What OnCtlColor may answer for one control at paint time.
struct CtlColor {
    std::optional<COLORREF> textColor;
    std::optional<COLORREF> backColor;
    std::optional<FontSpecPx> font;
    bool transparent = false;
};

class Dialog : public Wnd {
  public:
    Dialog(const DialogTemplate& tmpl, Wnd* parentOrOwner = nullptr);
    ~Dialog() override;

    const DialogTemplate& Template() const { return *tmpl_; }

    // Modal run on the calling thread; see invariant (2).
    INT_PTR DoModal();
    // Modeless: creates and shows the window (WS_VISIBLE) on the calling thread.
    bool Create(Wnd* parentOrOwner = nullptr);
    // Ends the modal run with `result` (any thread).
    void EndDialog(INT_PTR result);

    // For tests: shown as if modal (owner disabled) without a nested loop.
    bool BeginModal();
    // Ends what BeginModal started: destroys the window, re-enables the owner.
    void EndModal();
    std::optional<INT_PTR> ModalResult() const;

    // --- controls (any thread) --------------------------------------------------
    Control GetDlgItem(int id) const;
    void SetDlgItemText(int id, std::string_view text);
    std::string GetDlgItemText(int id) const;
    void SetDlgItemInt(int id, int value, bool isSigned = true);
    // *ok (optional) tells whether the text was a number.
    int GetDlgItemInt(int id, bool* ok = nullptr, bool isSigned = true) const;
    void CheckDlgButton(int id, UINT state);
    UINT IsDlgButtonChecked(int id) const;
    void GotoDlgCtrl(int id);
    void SetDefID(int id);
    int GetDefID() const;
    // Binds a control handle member to a control id (DDX_Control): binding
    // only, no value exchange. Call in OnInitDialog or later.
    template <class C>
    void Bind(int id, C& member) {
        member = C(GetDlgItem(id).GetSafeHwnd());
    }
    // Routes the control's messages to `wnd` (which then has the control's
    // handle); false when the control does not exist.
    bool SubclassDlgItem(int id, Wnd& wnd);
    // An owner known only by its handle (a window of another thread, such as
    // the GUI thread's tips parent); used when no owner object was given.
    void SetOwnerHandle(Hwnd owner) { ownerHandle_ = owner; }

  protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // GUI-owned dialogs: asked at paint time for each control that supports
    // it; return true when `color` was filled in.
    virtual bool OnCtlColor(CtlColor& color, Control control, int ctlType);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;

  private:
    friend struct DialogAccess;
    bool CreateDialogWindow(Wnd* owner, bool show);
    const DialogTemplate* tmpl_;
    Wnd* owner_;
    Hwnd ownerHandle_ = Hwnd::Null;
    Hwnd disabledOwner_ = Hwnd::Null;
    std::optional<INT_PTR> result_;
    bool modal_ = false;
    bool ended_ = false;
    int defId_ = 0;
};

}  // namespace pl::ui
