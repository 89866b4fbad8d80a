// prompts/scandialogs.h - the dialogs a barcode scanner types into: the
// label-ID check (CCheckLabelID), the brand label's serial number
// (CInputVornIPCSNDlg) and the serial registration's entry (CInputSNDlg).
//
// All run modally on a session's test thread. A scanner is a keyboard: the
// window layer delivers its keys in order, Enter ends a scan, Escape is
// swallowed. Results are at most 31 bytes (the callers' 32-byte buffers):
// a longer scan is refused with "扫描内容过长，请重新扫描", never cut.
#pragma once

#include <string>

#include "pl/ui/dialog.h"
#include "prompts/tipsdialog.h"

// IDOK with the scanned text; IDCANCEL with "" when closed, or with the
// text unchanged on NewTestMessage for its window.
class CCheckLabelID : public CTipsDialog {
  public:
    CCheckLabelID(pl::ui::Hwnd owner, CDevTestSession* session, int windowIndex,
                  std::string deviceId);
    const std::string& Result() const { return result_; }

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnTimer(pl::UINT_PTR id) override;
    bool PreTranslateMessage(pl::ui::Msg& msg) override;
    pl::LRESULT OnNewTestForDialog(pl::WPARAM wParam, pl::LPARAM lParam) override;

  private:
    std::string deviceId_;
    std::string result_;
};

// IDOK with an accepted serial number, recorded before it returns; IDCANCEL
// with "" when closed. Ignores NewTestMessage; keeps its template position.
class CInputVornIPCSNDlg : public pl::ui::Dialog {
  public:
    CInputVornIPCSNDlg();
    const std::string& Result() const { return result_; }
    // Length, today's date ("%Y%m%d" of the clock's local time) and the
    // serial-number store; a refusal is shown in 1194.
    bool CheckAndRegisterSn(const std::string& serial);

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    bool PreTranslateMessage(pl::ui::Msg& msg) override;

  private:
    std::string result_;
};

// Always IDCANCEL; Result() holds the accepted serial number or "".
class CInputSNDlg : public CTipsDialog {
  public:
    CInputSNDlg(pl::ui::Hwnd owner, CDevTestSession* session, int windowIndex);
    const std::string& Result() const { return result_; }
    int segmentIndex = 0;

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnTimer(pl::UINT_PTR id) override;
    bool PreTranslateMessage(pl::ui::Msg& msg) override;

  private:
    void OnScan();
    void Close();
    void ToggleFullScreen();
    std::string result_;
    bool fullScreenNext_ = true;
};

inline constexpr char kScanTooLong[] = "扫描内容过长，请重新扫描";
