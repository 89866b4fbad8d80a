// window/userctrldlg.h - CUserCtrlDlg, the operator panel: a modeless
// dialog (160) that the main window creates, owned by it, when
// [MultChannelSettings] ShowUserCtrl is 1, and places in the column left of
// the device grid.
//
// Through it the operator ticks the four windows, chooses what the picture
// overlay shows, sets the video-compatible mode and the pan/tilt test mode,
// runs the pan/tilt checks, factory reset and lens switch on every ticked
// window, shows the QR scan window and opens the record windows. Its
// initialisation reads [MultChannelSettings] (missing keys read "0", unlike
// the device manager's own defaults of 1), then attaches the panel to the
// device manager, which from then on answers its switch questions from the
// panel (common/operatorpanel.h). The handlers write the switches back to
// Quorvex.ini ("%d"), except "显示/隐藏所有", which changes the three show
// switches for this run only.
//
// Threads:
//  (1) The controls, the handlers and the QR window belong to the GUI thread.
//  (2) The switches are atomics: the device manager, the connection, stream
//      and session threads and the renderers read them at any time.
//  (3) SetDeviceText, ClearDeviceText and SetUploadCounts come from the
//      connection and upload threads while the device manager holds its slot
//      lock: they post the text to the panel and return at once; the GUI
//      thread applies it. A post to a panel that is gone is dropped.
//  (4) The QR window is addressed by its handle (g_pQrCodeDlg); the panel
//      creates it and destroys it with itself, clearing g_pQrCodeDlg.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "common/operatorpanel.h"
#include "common/ui/colortextstatic.h"
#include "pl/ui/dialog.h"
#include "prompts/ptzbutton.h"

class CDevMnger;
class CDlgPrctrueQrCode;

class CUserCtrlDlg : public pl::ui::Dialog, public IOperatorPanel {
  public:
    explicit CUserCtrlDlg(pl::ui::Wnd* parent);
    ~CUserCtrlDlg() override;

    // Stops the device manager's search and upload threads (at close).
    void StopDeviceThreads();

    bool PreTranslateMessage(pl::ui::Msg& msg) override;

    // --- IOperatorPanel (any thread) ---------------------------------------------------------
    int CheckValue(int window) override;
    int PtzMode() override { return m_nPtzMode.load(); }
    int ShowSucc() override { return m_nShowSucc.load(); }
    int ShowTestInfo() override { return m_nShowTestInfo.load(); }
    int ShowDevInfo() override { return m_nShowDevInfo.load(); }
    int VideoCompatible() override { return m_nVideoCompatible.load(); }
    int FastDisconnectMode() override { return m_nFastDisconnect.load(); }
    void SetDeviceText(int window, const SDevSearchInfo& record) override;
    void ClearDeviceText(int window) override;
    void SetUploadCounts(const std::string& notUploaded, const std::string& failed,
                         const std::string& uploadedToday) override;

    // The QR window while it exists (GUI thread).
    CDlgPrctrueQrCode* QrCodeDlg() { return m_pQrCodeDlg.get(); }

  protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    void OnOK() override {}
    void OnCancel() override {}

  private:
    void RegisterHandlers();
    void InitWindowList();
    void InitBelongLabel();
    void InitPtzMode();
    void InitQrCodeWindow();
    void EnablePtzButtons(bool enable);
    void OnWindowListChanged(const pl::ui::Notify& n);
    void OnSelectAll();
    void OnPtzModeChanged();
    void OnShowAll();
    void OnQrShow();
    void DestroyQrCodeWindow();
    // Queues a text for control `id` (window index for the list) to the GUI thread.
    void PostText(pl::UINT message, int target, const std::string& text);

    std::array<std::atomic<int>, 4> m_nCheck{};
    std::atomic<int> m_nPtzMode{0};
    std::atomic<int> m_nShowSucc{0};
    std::atomic<int> m_nShowTestInfo{0};
    std::atomic<int> m_nShowDevInfo{0};
    std::atomic<int> m_nShowAll{0};
    std::atomic<int> m_nVideoCompatible{0};
    std::atomic<int> m_nFastDisconnect{0};

    std::string m_strIniPath;
    std::array<PTZButton4Mult, 6> m_ptzButtons;
    CColorText_Static m_belongLabel;
    std::unique_ptr<CDlgPrctrueQrCode> m_pQrCodeDlg;
    CDevMnger* m_pManager = nullptr;  // the manager the panel attached to
};
