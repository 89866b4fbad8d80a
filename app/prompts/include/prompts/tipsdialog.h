// prompts/tipsdialog.h - CTipsDialog, what every operator prompt of a
// preview window shares: its session and window index, the tips parent as
// owner, the placement over the window's picture, the close on
// NewTestMessage, the countdown and the one-key pass across windows.
//
// A prompt is built on a session's test thread and run there with DoModal;
// its handlers and timers run on that thread. Other windows' prompts meet it
// only through the sessions' manual-pass marks and NewTestMessage.
//
// Invariants:
//  (1) Handlers never assume the window survived a nested loop: CloseWith
//      and the timers check IsWindow first.
//  (2) OnNewTestForDialog gives no verdict: it destroys the window and ends
//      with IDCANCEL when wParam is the prompt's window index.
//  (3) Countdown: T seconds show T ... 0 over T + 1 ticks; the tick after
//      that reports the time-out.
#pragma once

#include <string>

#include "pl/ui/dialog.h"

class CDevMnger;
class CDevTestSession;

class CTipsDialog : public pl::ui::Dialog {
  public:
    // `owner` Null: the tips parent (g_pTipsParentDlg).
    CTipsDialog(const pl::ui::DialogTemplate& tmpl, CDevTestSession* session, int windowIndex,
                pl::ui::Hwnd owner = pl::ui::Hwnd::Null);
    int WindowIndex() const { return windowIndex_; }

    // The screen rectangle of the window's picture: the cell's rectangle,
    // or, when any coordinate is below -20 and `fallback`, the device
    // manager's rectangle of the window used unchanged.
    pl::RECT CellRect(bool fallback = true) const;
    // The session's device manager, or the program's without a session.
    CDevMnger& Manager() const;

  protected:
    // Top-left one sixth into CellRect; size = the client size (or window
    // size with `windowSize`) with `addHeight` added to the height.
    void PlaceOverCell(int addHeight, bool fallback = true, bool windowSize = false);
    // Maps NewTestMessage to OnNewTestForDialog.
    void CloseOnNewTest();
    virtual pl::LRESULT OnNewTestForDialog(pl::WPARAM wParam, pl::LPARAM lParam);
    // Destroys the window (when alive) and ends with `code`.
    void CloseWith(int code);

    // The countdown of the audio, LED and IR-cut boxes (timer id 0).
    enum class Tick { Stopped, TimedOut, Shown };
    void StartCountdown(int seconds);
    Tick CountdownTick(bool sessionStopped, int valueId);
    int remaining_ = 0;

    // The one-key pass: clears the own mark and starts timer 100 + index.
    void StartOneKey(const char* markKey);
    // Sets the mark in every ticked window's session.
    void MarkTickedWindows(const char* markKey);
    // The timer's check: kills the timer; true when the own mark is set,
    // else the timer starts again.
    bool OneKeyDue(const char* markKey);
    pl::UINT_PTR OneKeyTimerId() const { return 100 + static_cast<pl::UINT_PTR>(windowIndex_); }

    CDevTestSession* session_;
    int windowIndex_;
};

// "%2d  秒".
std::string CountdownText(int seconds);
