// CTipsDialog (see prompts/tipsdialog.h).
#include "prompts/tipsdialog.h"

#include "common/devmnger.h"
#include "common/previewcell.h"
#include "common/ui/newtestmessage.h"
#include "common/videostate.h"
#include "pl/str.h"
#include "session/devtestsession.h"

using namespace pl;
using namespace pl::ui;

// Common base of the prompts that belong to one camera window: placing them over the preview cell,
// closing them on a new test, and running a countdown or a one-key poll. A derived dialog calls
// CloseOnNewTest in its constructor and PlaceOverCell after the base OnInitDialog, starts a timer,
// and passes its ticks to CountdownTick or OneKeyDue, which return what to do next. The countdown
// uses timer 0, the poll OneKeyTimerId(). The session may be null, and each use of it here allows
// for that.
CTipsDialog::CTipsDialog(const DialogTemplate& tmpl, CDevTestSession* session, int windowIndex,
                         Hwnd owner)
    : Dialog(tmpl, nullptr), session_(session), windowIndex_(windowIndex) {
    // Without an owner from the caller, the prompt belongs to the shared parent window, read once
    // at construction.
    SetOwnerHandle(owner != Hwnd::Null ? owner : static_cast<Hwnd>(g_pTipsParentDlg.load()));
}

CDevMnger& CTipsDialog::Manager() const {
    return session_ != nullptr ? session_->DevMnger() : CDevMnger::GetInstance();
}

RECT CTipsDialog::CellRect(bool fallback) const {
    RECT r{};
    CDevMnger& manager = Manager();
    if (IPreviewCell* cell = manager.GetCell(windowIndex_)) {
        r = cell->ScreenRect();
    }
    // One side beyond -20 is enough to distrust the cell's rectangle and take the manager's
    // instead; small negative values pass. A missing cell gives all zeros, which does not trigger
    // the fallback.
    if (fallback && (r.left < -20 || r.top < -20 || r.right < -20 || r.bottom < -20)) {
        const DevMngerRect m = manager.GetWindowRect(windowIndex_);
        r = RECT{m.left, m.top, m.right, m.bottom};
    }
    return r;
}

void CTipsDialog::PlaceOverCell(int addHeight, bool fallback, bool windowSize) {
    const RECT r = CellRect(fallback);
    const RECT own = windowSize ? GetWindowRect() : GetClientRect();
    // The corner goes one sixth into the cell: for a cell from 100, 50 to 700, 350 that is 200,
    // 100. The dialog keeps its own width, and addHeight makes it taller.
    const int x = r.left + (r.right - r.left) / 6;
    const int y = r.top + (r.bottom - r.top) / 6;
    MoveWindow(x, y, own.right - own.left, own.bottom - own.top + addHeight);
}

void CTipsDialog::CloseOnNewTest() {
    const UINT message = GetNewTestMessage();
    // Zero means there is no such message to listen for; the prompt then does not close by itself
    // on a new test.
    if (message != 0) {
        OnMessage(message, [this](WPARAM w, LPARAM l) { return OnNewTestForDialog(w, l); });
    }
}

LRESULT CTipsDialog::OnNewTestForDialog(WPARAM wParam, LPARAM) {
    if (static_cast<int>(wParam) == windowIndex_) {
        CloseWith(IDCANCEL);
    }
    return 0;
}

// Destroys the window before ending the dialog with the code. The check covers a window that is
// already gone.
void CTipsDialog::CloseWith(int code) {
    if (IsWindow(GetSafeHwnd())) {
        DestroyWindow();
    }
    EndDialog(code);
}

void CTipsDialog::StartCountdown(int seconds) {
    remaining_ = seconds;
    SetTimer(0, 1000);
}

// One step per second. Started with 2, the ticks show 2, 1 and 0, and the fourth finds -1 and
// times out, so the prompt lasts two seconds longer than the setting. A stop is tested first and
// wins over a time-out. The timer is dead after either, and the caller must close the dialog.
CTipsDialog::Tick CTipsDialog::CountdownTick(bool sessionStopped, int valueId) {
    if (sessionStopped) {
        KillTimer(0);
        return Tick::Stopped;
    }
    if (remaining_ < 0) {
        KillTimer(0);
        return Tick::TimedOut;
    }
    SetDlgItemText(valueId, CountdownText(remaining_));
    --remaining_;
    return Tick::Shown;
}

void CTipsDialog::StartOneKey(const char* markKey) {
    if (session_ != nullptr) {
        session_->SetManualVerdict(markKey, false);
    }
    SetTimer(OneKeyTimerId(), 500);
}

// Goes over the four channels and marks those that are ticked and have a cell. The prompts there
// are not called directly; they find the mark at their next poll.
void CTipsDialog::MarkTickedWindows(const char* markKey) {
    CDevMnger& manager = Manager();
    for (int i = 0; i < 4; ++i) {
        if (!manager.IsChannelChecked(i)) {
            continue;
        }
        if (IPreviewCell* cell = manager.GetCell(i)) {
            cell->SetManualVerdict(markKey, true);
        }
    }
}

// On true the timer stays stopped, so the pass is given once. Otherwise it is armed again, but
// only while the window still exists. A null key counts as not marked.
bool CTipsDialog::OneKeyDue(const char* markKey) {
    KillTimer(OneKeyTimerId());
    if (markKey != nullptr && session_ != nullptr && session_->GetManualVerdict(markKey)) {
        return true;
    }
    if (IsWindow(GetSafeHwnd())) {
        SetTimer(OneKeyTimerId(), 500);
    }
    return false;
}

// Pads to two places, so the text keeps its width when the count drops from 10 to 9.
std::string CountdownText(int seconds) {
    return pl::str::Format("%2d  秒", seconds);
}
