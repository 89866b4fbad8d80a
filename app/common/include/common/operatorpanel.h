// common/operatorpanel.h - the operator panel (CUserCtrlDlg) as the device
// manager sees it once the panel has attached itself.
//
// While attached, the panel's own switches replace the manager's copies of
// [MultChannelSettings]. The getters are read from any thread (connection,
// stream and session threads) and must be cheap and thread-safe (the panel
// keeps them in atomics). SetDeviceText and ClearDeviceText are called while
// the manager holds its slot lock (and, from TakeDevice, its map lock): they
// must queue the change for the GUI thread and return at once, never wait
// for it, or a GUI thread waiting for the slot lock would deadlock.
#pragma once

#include <string>

#include "common/devsearchinfo.h"

class IOperatorPanel {
  public:
    virtual ~IOperatorPanel() = default;

    // Nonzero: the window is ticked.
    virtual int CheckValue(int window) = 0;
    virtual int PtzMode() = 0;
    // Each switch is on when 1.
    virtual int ShowSucc() = 0;
    virtual int ShowTestInfo() = 0;
    virtual int ShowDevInfo() = 0;
    virtual int VideoCompatible() = 0;
    // bFastDisconnectMode: "是否快速断开模式，没码流就断链".
    virtual int FastDisconnectMode() = 0;

    // The window's row shows the record's cloud ID; copy it before returning.
    virtual void SetDeviceText(int window, const SDevSearchInfo& record) = 0;
    virtual void ClearDeviceText(int window) = 0;
    // The identity-ownership upload's three counts ("%d", or "--" when a
    // count could not be read): rows not yet sent, rows that failed, rows
    // sent today. Called by the upload thread under the slot lock, like
    // SetDeviceText: queue the texts for the GUI thread, never wait.
    virtual void SetUploadCounts(const std::string& notUploaded, const std::string& failed,
                                 const std::string& uploadedToday) = 0;
};
