// common/previewcell.h - what the device manager (and later the test
// sessions) call on one of the grid's four preview windows, and the
// pan/tilt requests its panel buttons start.
//
// IPreviewCell is the window seen from Qt-free code: its overlay and live
// audio, and the hooks of the test session the window owns. The real
// window forwards the session hooks to its CDevTestSession; tests use
// recording fakes. Every function may be called from any thread (search
// thread, session threads, pan/tilt threads) and must not wait for the GUI
// thread: a window marshals overlay and audio changes to it.
//
// IPtzRequests is the camera's pan/tilt interface as the manager's
// pan/tilt threads use it; the module that speaks those requests implements
// it and is set once at start-up (CDevMnger::SetPtzRequests).
#pragma once

#include <string>
#include <string_view>

#include "pl/winuser.h"

class IPreviewCell {
  public:
    virtual ~IPreviewCell() = default;

    // --- the window ---------------------------------------------------------------------
    // Live audio of the window's stream to its player, or not.
    virtual void AudioOn() = 0;
    virtual void AudioOff() = 0;
    // kind 1: a line of the passed list, 0: of the failed list.
    virtual void AddOverlayText(std::string_view text, int kind) = 0;
    // code 1 status line, 2 progress or prompt, 3 passed, 4 failed, 5 a line
    // of the device information list.
    virtual void AddOverlayResult(std::string_view text, int code) = 0;
    virtual void ClearOverlay() = 0;
    virtual void ClearOverlayList() = 0;
    // The caption of the window's picture: on shows the overlay and, when the
    // text is not empty, makes it the caption; off empties the caption. A
    // cell without a picture ignores it.
    virtual void SetRenderText(bool /*on*/, std::string_view /*text*/) {}
    // The window's rectangle on the screen (the prompts open over it).
    virtual pl::RECT ScreenRect() = 0;

    // --- the session's countdown timers -------------------------------------------------
    // Sets (or sets again) the window's 1000 ms timer `id` with
    // SessionTimerProc; each tick calls the session's OnCountdownTimer(id) on
    // the window's thread (the GUI thread). Kill ends it; killing a timer
    // that does not run does nothing.
    virtual void StartSessionTimer(int id) = 0;
    virtual void KillSessionTimer(int id) = 0;

    // --- the window's test session ------------------------------------------------------
    // The session's m_bTestRunning.
    virtual bool IsTestRunning() = 0;
    // The session's router address (m_sRouterAddress), written by the search
    // thread and read by test threads: the session guards it.
    virtual void SetRouterAddress(std::string_view address) = 0;
    // The session's DevIP and DevPort, for the pan/tilt requests.
    virtual void GetDeviceAddress(std::string& ip, std::string& port) = 0;
    virtual void SetPtzTestDone() = 0;
    virtual void StartFactoryResetThread() = 0;
    // 1 started, 0 the thread could not be created.
    virtual int StartSwitchLensTask() = 0;
    // The session's manual-pass mark of `kind` ("WLight", "IRLight",
    // "ARLight", "YT"): the one-key pass of a prompt in another window sets
    // it. A cell without a session ignores it.
    virtual void SetManualVerdict(std::string_view /*kind*/, bool /*on*/) {}
};

enum class PtzMove { Up, Down, Left, Right, ZoomIn, ZoomOut };

class IPtzRequests {
  public:
    virtual ~IPtzRequests() = default;
    virtual int PtzSelfCheck(const std::string& ip, const std::string& port) = 0;
    // The automatic direction test; it shows its steps on the session's window.
    virtual int PtzDirectionTest(IPreviewCell& session, const std::string& ip,
                                 const std::string& port) = 0;
    virtual int PtzStop(const std::string& ip, const std::string& port) = 0;
    virtual int PtzMoveStep(PtzMove move, const std::string& ip, const std::string& port) = 0;
};
