// pl/ui/controls.h: value handles over the controls of a dialog.
//
// A control handle is a copyable Hwnd wrapper; it keeps nothing else, so it
// stays cheap to pass and cannot dangle: every call looks the window up when
// it runs, and a dead handle makes it do nothing and return an empty value.
// Calls may come from any thread (a getter waits for the GUI thread, a setter
// is queued; a getter after a setter of the same caller sees it).
//
// Notifications follow Windows, not Qt: SetCheck and SetCurSel notify
// nothing; BN_CLICKED and CBN_SELCHANGE come only from the user; EN_CHANGE
// and LVN_ITEMCHANGED also come from programmatic changes.
//
// Text is CP936. Edit positions count CP936 bytes with CR LF as 2, as an
// ANSI edit control does; "\r\n" on our side is "\n" in Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pl/time.h"
#include "pl/ui/msg.h"
#include "pl/ui/paint.h"
#include "pl/win.h"

class QImage;

namespace pl::ui {

struct CtlSpec;

// Makes a control as a child of `parent` at a pixel rectangle, owned by the
// parent's thread (CStatic::Create and the like). Null when the parent is gone.
Hwnd CreateControl(Hwnd parent, const CtlSpec& spec, const RECT& pixels);

class Control {
  public:
    Control() = default;
    explicit Control(Hwnd h) : h_(h) {}
    Hwnd GetSafeHwnd() const { return h_; }
    explicit operator bool() const { return IsWindow(h_); }

    void SetWindowText(std::string_view text) const;
    std::string GetWindowText() const;
    bool EnableWindow(bool enable) const;
    bool IsWindowEnabled() const;
    bool ShowWindow(int cmd) const;
    bool IsWindowVisible() const;
    void SetFocus() const;
    void MoveWindow(const RECT& rc, bool repaint = true) const;
    RECT GetWindowRect() const;  // screen coordinates
    RECT GetClientRect() const;
    int GetDlgCtrlID() const;
    void Invalidate() const;
    void SetToolTip(std::string_view text) const;

  protected:
    Hwnd h_ = Hwnd::Null;
};

class Button : public Control {
  public:
    using Control::Control;
    UINT GetCheck() const;
    void SetCheck(UINT state) const;  // notifies nothing
};

class Edit : public Control {
  public:
    using Control::Control;
    void SetSel(int start, int end, bool noScroll = false) const;
    std::pair<int, int> GetSel() const;
    void ReplaceSel(std::string_view text) const;
    void SetReadOnly(bool readOnly = true) const;
    void LimitText(int bytes) const;
    int GetLineCount() const;
    int LineIndex(int line = -1) const;
    int LineLength(int charIndex = -1) const;
    void LineScroll(int lines) const;
    int GetWindowTextLength() const;
    // Multi-line: appends text at the end (no separator added).
    void AppendText(std::string_view text) const;
    // Multi-line: replaces the last line (after the last "\r\n").
    void ReplaceLastLine(std::string_view text) const;
};

class RichEdit : public Control {
  public:
    using Control::Control;
    struct CharFormat {
        std::optional<COLORREF> color;
        std::optional<std::string> face;
        std::optional<int> twips;  // height in twips (1/20 pt)
        std::optional<bool> bold, italic, underline;
    };
    int GetTextLength() const;
    void SetSel(int start, int end) const;
    void SetSelectionCharFormat(const CharFormat& cf) const;
    void ReplaceSel(std::string_view text) const;
    // Appends a line in a colour and keeps the view at the end.
    void AppendLine(std::string_view text, COLORREF color) const;
    // Appends text (no separator added) at the end in one operation, in
    // exactly this format: what cf leaves out is the control's default
    // (its font and text colour), never the format of the text before, so
    // a red line cannot colour the next one. Keeps the view at the end.
    void AppendText(std::string_view text, const CharFormat& cf) const;
    // The format in effect at a character position (as GetTextLength
    // counts), every field filled: given values or the control's defaults
    // (face as Qt uses it, see MapFace). nullopt when there is no such
    // character.
    std::optional<CharFormat> GetCharFormatAt(int pos) const;
};

class ComboBox : public Control {
  public:
    using Control::Control;
    int AddString(std::string_view text) const;  // sorted with CBS_SORT
    int InsertString(int index, std::string_view text) const;
    int DeleteString(int index) const;
    void ResetContent() const;
    int GetCount() const;
    int GetCurSel() const;           // -1: none
    int SetCurSel(int index) const;  // -1 clears; notifies nothing
    std::string GetLBText(int index) const;
    int FindString(int startAfter, std::string_view prefix) const;
    int FindStringExact(int startAfter, std::string_view text) const;
    int SetItemData(int index, DWORD_PTR data) const;
    DWORD_PTR GetItemData(int index) const;
};

class ListCtrl : public Control {
  public:
    using Control::Control;
    void SetExtendedStyle(DWORD exStyle) const;
    int InsertColumn(int col, std::string_view heading, int format = LVCFMT_LEFT,
                     int width = -1) const;
    int InsertItem(int row, std::string_view text) const;
    bool SetItemText(int row, int col, std::string_view text) const;
    std::string GetItemText(int row, int col) const;
    // Raises LVN_ITEMCHANGED (programmatic changes included).
    bool SetCheck(int row, bool checked = true) const;
    bool GetCheck(int row) const;
    bool DeleteAllItems() const;
    bool DeleteItem(int row) const;
    // Appends rows of cell texts in one pass with the list's updates off (a
    // fill of tens of thousands of rows); cells take their column's
    // alignment, as a report list's columns give it. Notifies nothing.
    // Returns the number of rows appended.
    int AppendRows(const std::vector<std::vector<std::string>>& rows) const;
    int GetItemCount() const;
    int GetSelectionMark() const;
    int SetSelectionMark(int row) const;
};

class DateTimeCtrl : public Control {
  public:
    using Control::Control;
    bool GetTime(SYSTEMTIME& st) const;  // local time
    bool SetTime(const SYSTEMTIME& st) const;
};

class Progress : public Control {
  public:
    using Control::Control;
    void SetRange(int lower, int upper) const;
    int SetPos(int pos) const;
    int GetPos() const;
    void SetStep(int step) const;
    int StepIt() const;
};

class Static : public Control {
  public:
    using Control::Control;
    void SetBitmap(const QImage& image) const;
    // Colours apply in both states; the disabled background replaces the
    // background while the control is disabled. Each call repaints.
    void SetTextColor(COLORREF color) const;
    void SetBackColor(COLORREF color) const;
    void SetDisabledBackColor(COLORREF color) const;
    // An own font, or nullopt for the dialog's font.
    void SetFont(std::optional<FontSpecPx> font) const;
    std::optional<FontSpecPx> GetOwnFont() const;
};

class ToolTip {
  public:
    // Adds a tool tip to a control (QWidget::setToolTip).
    static void AddTool(Control control, std::string_view text) { control.SetToolTip(text); }
    // Qt shows tool tips itself; kept so code written for Windows compiles.
    static void RelayEvent(const Msg&) {}
};

}  // namespace pl::ui
