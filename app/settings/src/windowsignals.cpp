// Signals between windows kept in Quorvex.ini (see settings/windowsignals.h).
#include "settings/windowsignals.h"

#include "pl/profile.h"
#include "settings/stationini.h"
#include "stationlog.h"

namespace cfg {
namespace {
const Key& kClick = IPCChecParam::nClickParam;
}  // namespace

bool SignalSettingsClosed() {
    return WriteInt(kClick, 1);
}

int ReadSettingsSignal() {
    return ReadInt(kClick, kPreviewWnd);
}

bool TakeSettingsSignal() {
    // Almost every pass finds 0: answer that from the cached read and take
    // the lock only when there may be a signal to take.
    if (ReadSettingsSignal() != 1) {
        return false;
    }
    bool taken = false;
    bool ok = pl::UpdateProfile(StationIniPath(), [&](pl::IniDocument& doc) {
        if (doc.Int(kClick.section, kClick.name, 0) != 1) {
            return true;  // another thread took it first
        }
        taken = doc.Set(kClick.section, kClick.name, "0");
        return taken;
    });
    if (!ok) {
        detail::LogWriteFailure(kClick.section, kClick.name);
        return false;
    }
    return taken;
}

bool ResetDeviceSonType() {
    return WriteText(NewParam::deviceSonType, "0");
}

}  // namespace cfg
