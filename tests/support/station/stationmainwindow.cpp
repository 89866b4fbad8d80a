// The station harness with the main window's flow (see qvtest/stationmainwindow.h).
#include "qvtest/stationmainwindow.h"

#include <unistd.h>

#include <mutex>

#include "camsim/factory.h"
#include "common/devsearchinfo.h"
#include "common/windowmessages.h"
#include "legacy/legacycontrols.h"
#include "pl/time.h"
#include "pl/ui/controls.h"
#include "pl/ui/templates.h"
#include "pl/winuser.h"

namespace qvtest {

// The main window's stand-in: the flow's controls, its messages and timers,
// and the grid forwards the flow calls (recorded, nothing to show).
class StationMainWindowTest::MainStandIn : public pl::ui::Wnd, public ILegacyHost {
  public:
    // Null until MainFlow() creates the flow, which is after CreateControls() has run. The
    // handlers below use it unchecked, so no flow message, countdown tick or retest click may
    // reach the window before then.
    LegacyFlow* flow = nullptr;  // set before any flow thread starts

    // Needs the window to exist, because each control becomes a child of GetSafeHwnd(). The IDs
    // are those the flow uses; MainText() and MainEnabled() can only read controls listed here.
    void CreateControls() {
        using pl::ui::Ctl;
        struct Spec {
            int id;
            Ctl kind;
        };
        const Spec specs[] = {
            {legacy::IDC_STATUS_BOX, Ctl::MultiEdit},
            {legacy::IDC_RESULT_BOX, Ctl::LText},
            {legacy::IDC_DEVICE_ID_BOX, Ctl::LText},
            {legacy::IDC_VERSION_BOX, Ctl::LText},
            {legacy::IDC_CURRENT_IP, Ctl::LText},
            {legacy::IDC_PIR_COUNT, Ctl::LText},
            {legacy::IDC_TEST_CONFIG, Ctl::PushButton},
            {legacy::IDC_RETEST_FAILED, Ctl::PushButton},
            {legacy::IDC_NEXT_ITEM, Ctl::PushButton},
            {legacy::IDC_DEFAULT_AREA, Ctl::PushButton},
            {legacy::IDC_APPLY_AREA, Ctl::PushButton},
            {legacy::IDC_VALID_AREA_LINE, Ctl::LText},
            {legacy::IDC_AREA_TEXT, Ctl::LText},
            {legacy::IDC_MAKER_TEXT, Ctl::LText},
            {legacy::IDC_DEALER_TEXT, Ctl::LText},
            {legacy::IDC_STATIC_1178, Ctl::LText},
        };
        // Controls are stacked 22 units apart and 20 high: the first spans 0 to 20, the second 22
        // to 42, and the sixteenth ends at 350, inside the 400-high window made in SetUp().
        int y = 0;
        for (const Spec& spec : specs) {
            pl::ui::CtlSpec control;
            control.id = spec.id;
            control.kind = spec.kind;
            // Hidden and disabled, as the main window's template makes them.
            control.style =
                pl::WS_DISABLED | (spec.kind == Ctl::MultiEdit
                                       ? pl::ES_MULTILINE | pl::ES_AUTOVSCROLL | pl::WS_VSCROLL
                                       : 0);
            pl::ui::CreateControl(GetSafeHwnd(), control, pl::RECT{0, y, 300, y + 20});
            y += 22;
        }
        // The retest button ("失败项测试"), as the main window handles it.
        OnCommand(legacy::IDC_RETEST_FAILED, [this] { flow->StartRetestThread(); });
    }

    // Returns a copy taken under the lock, so the caller can compare it while WindowProc() goes on
    // appending.
    std::vector<int> Reloads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reloads_;
    }

    // ILegacyHost: the grid forwards have nothing to show here.
    void SetValidArea(int, int, int) override {}
    void CenterValidArea() override {}
    void RelayoutAll() override {}
    void SetRenderText(bool, std::string_view) override {}
    void SetPreviewMode(int) override {}
    void StopAllPlayers() override {}
    void StartTypeCheck() override {}
    // The timer ID is the countdown's own number, which lets OnTimer() hand it straight back to
    // the flow. WM_LEGACY_COUNTDOWN ends up here too, with the number in wParam and on or off in
    // lParam.
    void SetCountdownTimer(int id, bool on) override {
        if (on) {
            SetTimer(static_cast<pl::UINT_PTR>(id), legacy::kCountdownMs);
        } else {
            KillTimer(static_cast<pl::UINT_PTR>(id));
        }
    }

  protected:
    // Turns the flow's messages back into calls on the flow. Text travels in wParam for
    // WM_APPEND_STATUS but in lParam for WM_SHOW_NOTE, where wParam holds the flag.
    pl::LRESULT WindowProc(pl::UINT message, pl::WPARAM wParam, pl::LPARAM lParam) override {
        switch (message) {
            case WM_APPEND_STATUS:
                flow->AppendStatus(pl::ui::TakeText(wParam));
                return 0;
            case WM_LEGACY_COUNTDOWN:
                SetCountdownTimer(static_cast<int>(wParam), lParam != 0);
                return 0;
            case WM_LEGACY_BATTERY_WINDOW:
                // The sender reads the outcome from the message result, so it must be passed on
                // and not replaced by the usual 0.
                return flow->ShowBatteryWindow() ? 1 : 0;
            case WM_LEGACY_BLUETOOTH_TOOL:
                flow->RunBluetoothTool();
                return 0;
            case WM_BLUETOOTH_RESULT:
                flow->OnBluetoothVerdict(static_cast<int>(wParam));
                return 0;
            case WM_SHOW_NOTE:
                flow->OnShowNote(wParam != 0,
                                 pl::ui::TakeText(static_cast<std::uintptr_t>(lParam)));
                return 0;

            // Reloads nothing: the value in wParam is kept in order of arrival for Reloads(), and
            // 1 is the answer the sender gets.
            case WM_RELOAD_TEST_CONFIG: {
                std::lock_guard<std::mutex> lock(mutex_);
                reloads_.push_back(static_cast<int>(wParam));
                return 1;
            }
            default:
                return pl::ui::Wnd::WindowProc(message, wParam, lParam);
        }
    }
    void OnTimer(pl::UINT_PTR id) override {
        // Countdown IDs run from 0 to kCountdownTimers - 1; other timers belong to the base class.
        if (id < static_cast<pl::UINT_PTR>(legacy::kCountdownTimers)) {
            flow->OnCountdownTimer(static_cast<int>(id));
            return;
        }
        pl::ui::Wnd::OnTimer(id);
    }

  private:
    // Guards reloads_, and is mutable so that the const Reloads() can lock it.
    mutable std::mutex mutex_;
    std::vector<int> reloads_;
};

// Defaulted here because MainStandIn is complete only in this file, and a smart pointer needs the
// complete type to destroy it.
StationMainWindowTest::StationMainWindowTest() = default;
StationMainWindowTest::~StationMainWindowTest() = default;

void StationMainWindowTest::SetUp() {
    StationTest::SetUp();
    // A fatal assertion in the base SetUp() only leaves that function, so without this check the
    // camera and window would be set up on a broken station.
    if (HasFatalFailure()) {
        return;
    }
    camsim::AddFactoryProfile(mainCamera_);
    mainCamera_.AddDeviceInfoRoute();
    mainCamera_.SetAuth(camsim::AuthPolicy::Require("admin", kStationCameraPassword));
    // StartMainFlow() reads this identity back from the camera, so the search record and the
    // camera's own answers agree.
    camsim::Identity id;
    id.deviceId = "VRN10000000005";
    id.cloudId = "QVC000005";
    id.model = "QV-SIM5";
    id.mac = "00:11:22:33:44:59";
    id.firmware = "V3.2.1.5";
    mainCamera_.State().SetIdentity(id);
    ASSERT_EQ(mainCamera_.Start("127.0.0.14"), 0);
    window_ = std::make_unique<MainStandIn>();
    ASSERT_TRUE(window_->Create("Quorvex", pl::WS_POPUP, pl::RECT{0, 0, 400, 400}, nullptr));
    window_->CreateControls();
}

// The order matters: the flow holds the window's handle and host pointer and its session holds
// manager_, so the flow goes first, then the window, and the base station last. Both pointers may
// be null, after a failed SetUp() or in a test that never called MainFlow().
void StationMainWindowTest::TearDown() {
    StopStreams();  // they may report to the flow's session
    if (flow_) {
        flow_->SetConnected(false);
        flow_->Session().StopTest(0, 0);
        flow_.reset();  // waits for its threads
    }
    if (window_) {
        window_->DestroyWindow();
        window_.reset();
    }
    mainCamera_.Stop();
    StationTest::TearDown();
}

// Creates the flow on first use and returns the same one afterwards. PrepareStation() comes before
// manager_ is read, and the window gets its flow pointer before Attach() lets the flow reach the
// window.
LegacyFlow& StationMainWindowTest::MainFlow() {
    if (!flow_) {
        PrepareStation();
        flow_ = std::make_unique<LegacyFlow>();
        flow_->Session().SetDevMnger(manager_.get());
        window_->flow = flow_.get();
        flow_->Attach(window_->GetSafeHwnd(), window_.get());
        // As the main window does at the end of its initialisation.
        flow_->LoadIdBelongSettings();
        flow_->InitTestItemList();
    }
    return *flow_;
}

bool StationMainWindowTest::StartMainFlow(std::string_view deviceType) {
    LegacyFlow& flow = MainFlow();
    const camsim::Identity id = mainCamera_.State().GetIdentity();
    // Zeroed, so the fields not filled below read as empty text.
    SDevSearchInfo record{};
    CopySearchField(record.szDeviceType, std::string(deviceType));
    CopySearchField(record.szDeviceModel, id.model);
    CopySearchField(record.szCloudId, id.cloudId);
    CopySearchField(record.szIpAddr, mainCamera_.Address());
    CopySearchField(record.szMac, id.mac);
    CopySearchField(record.szSoftwareVersion, id.firmware);
    // A port nobody listens on: the main window keeps its own port text.
    CopySearchField(record.szHttpPort, std::string("1"));
    return legacy::test::StartDeviceTest(flow, record, mainCamera_.PortText());
}

bool StationMainWindowTest::RunUntilMainIdle(std::uint64_t virtualLimitMs) {
    // Without a flow the condition holds at once. The limit counts virtual milliseconds, not real
    // ones.
    return RunUntil([this] { return !flow_ || !flow_->TestThreadRunning(); }, virtualLimitMs);
}

std::string StationMainWindowTest::MainText(int id) const {
    return pl::ui::Control(pl::ui::GetDlgItem(window_->GetSafeHwnd(), id)).GetWindowText();
}

bool StationMainWindowTest::MainEnabled(int id) const {
    return pl::ui::Control(pl::ui::GetDlgItem(window_->GetSafeHwnd(), id)).IsWindowEnabled();
}

// Splits the status box at CR LF and keeps empty lines inside the text: "a\r\n\r\nb\r\n" gives
// "a", "" and "b". Empty text gives no lines.
std::vector<std::string> StationMainWindowTest::StatusLines() const {
    const std::string text = MainText(legacy::IDC_STATUS_BOX);
    std::vector<std::string> lines;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            // After a closing CR LF, `at` equals the text's size, and no empty last line is added.
            if (at < text.size()) {
                lines.push_back(text.substr(at));
            }
            return lines;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
}

std::vector<int> StationMainWindowTest::Reloads() const {
    return window_->Reloads();
}

pl::ui::Hwnd StationMainWindowTest::MainWindowHandle() const {
    return window_->GetSafeHwnd();
}

}  // namespace qvtest
