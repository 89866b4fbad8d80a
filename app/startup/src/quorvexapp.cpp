// CQuorvexApp::InitInstance (see startup/quorvexapp.h).
#include <atomic>
#include <memory>
#include <string>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "common/ptzrequests.h"
#include "pcdev/nmwifibackend.h"
#include "pl/path.h"
#include "pl/ui/app.h"
#include "pl/ui/services.h"
#include "platform/idbelonguploader.h"
#include "session/wifibackendslot.h"
#include "settings/ui/passcheck.h"
#include "startup/quorvexapp.h"
#include "startup/recorddialogs.h"
#include "window/quorvexdlg.h"

namespace {

std::atomic<int> g_exitCode{0};

CQuorvexApp::SettingsStep& Step() {
    static CQuorvexApp::SettingsStep step;  // GUI thread only
    return step;
}

}  // namespace

int CQuorvexApp::ExitCode() {
    return g_exitCode.load();
}

CQuorvexApp::SettingsStep CQuorvexApp::SetSettingsStep(SettingsStep step) {
    SettingsStep previous = std::move(Step());
    Step() = std::move(step);
    return previous;
}

bool CQuorvexApp::InitInstance() {
    pl::ui::App* app = pl::ui::App::Get();
    if (app == nullptr) {
        WriteLog("CQuorvexApp::InitInstance: no application object");
        g_exitCode.store(1);
        return false;
    }
    // The crash handler is in place: the App installed it before anything
    // else ran. Common controls, control hosting, the shell manager, the
    // registry key and the restart manager have no counterpart here.

    // Every path of the station is built in GBK: a folder whose name GBK
    // cannot hold would give paths with "?" in them.
    std::string why;
    if (!pl::CheckModulePath(&why)) {
        pl::ui::AfxMessageBox(why, pl::MB_OK | pl::MB_ICONERROR);
        g_exitCode.store(1);
        return false;
    }

    std::string lockFailure;
    if (app->CheckSingleInstance("当前程序即将退出：已有同类工具正在运行。", &lockFailure)) {
        return false;
    }
    if (!lockFailure.empty()) {
        WriteLogPair("单实例锁不可用，按无其他实例继续", lockFailure);
    }

    const SettingsStep step = Step();
    const pl::INT_PTR settings = step ? step() : RunSettingsWindow();
    if (settings != pl::IDOK) {
        if (settings == pl::IDABORT) {
            g_exitCode.store(1);
        }
        return false;
    }

    // The sessions ask for the check code in the real window.
    InstallCheckCodeWindow();

    // The pan/tilt buttons of the operator panel move the cameras' heads
    // through the real requests; the object lives as long as the process.
    static PtzRequests ptzRequests;
    CDevMnger::GetInstance().SetPtzRequests(&ptzRequests);
    // The sessions measure a camera's hotspot through the PC's Wi-Fi
    // (NetworkManager, iw for the signal levels).
    SetWifiBackendFactory([] {
        return std::shared_ptr<pcdev::IWifiBackend>(pcdev::MakeNetworkManagerWifiBackend());
    });
    // The operator panel's record windows are the real dialogs.
    SetRecordWindows(&RecordDialogOpeners());

    // The ownership upload thread sends through the platform's request (it
    // starts only when [IPCChecParam] IDBelongSever is set).
    static IdBelongUploader idBelongUploader;
    CDevMnger::GetInstance().SetIdBelongUploader(&idBelongUploader);

    // The main window's settings button runs the same settings step.
    CQuorvexDlg::SetSettingsStep(step ? step : SettingsStep(&RunSettingsWindow));
    auto dlg = std::make_unique<CQuorvexDlg>();
    app->SetMainWnd(dlg.get());
    dlg->DoModal();

    // Escape ended the main window's loop (its close box ends the process
    // from the window itself).
    app->SetMainWnd(nullptr);
    dlg.reset();
    return false;
}
