// The settings step's stand-in (see startup/quorvexapp.h).
#include <cstring>
#include <string>

#include "common/base64.h"
#include "common/httpauth.h"
#include "common/logfile.h"
#include "pl/ui/services.h"
#include "settings/camerapassword.h"
#include "settings/stationini.h"
#include "settings/windowsignals.h"
#include "startup/quorvexapp.h"

namespace {

// Secrets leave no copy behind in freed memory.
void Wipe(std::string& text) {
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        p[i] = 0;
    }
    text.clear();
}

}  // namespace

pl::INT_PTR RunSettingsStandIn() {
    const std::string account = cfg::ReadText(cfg::IPCChecParam::account, cfg::kSettingsWnd);
    std::string password;
    std::string error;
    if (cfg::ReadCameraPassword(password, &error) != cfg::kPasswordOk) {
        // The text names the key, never a value.
        WriteLog(error);
        pl::ui::AfxMessageBox(error, pl::MB_OK | pl::MB_ICONERROR);
        return pl::IDABORT;
    }
    std::string login = account + ":" + password;
    std::string credential = Base64Encode(login);
    SetHttpAuthorization(credential.c_str());
    Wipe(login);
    Wipe(credential);
    Wipe(password);
    WriteLogPair("设备的用户名", account);
    cfg::SignalSettingsClosed();
    return pl::IDOK;
}
