// CCheckOptions and GetCheckOptions (see settings/checkoptions.h).
#include "settings/checkoptions.h"

#include "pl/profile.h"
#include "settings/stationini.h"

namespace {

// The nine switches in the order they are read.
struct MainSwitch {
    // A reference into the key table, so section, name, defaults and forms stay defined in one
    // place.
    const cfg::Key& key;
    // Pointer to member: lets one loop fill nine differently named fields.
    std::int32_t CCheckOptions::*field;
};

constexpr MainSwitch kMainSwitches[] = {
    {cfg::IPCChecParam::bDevID, &CCheckOptions::bDevID},
    {cfg::IPCChecParam::bLabelID, &CCheckOptions::bLabelID},
    {cfg::IPCChecParam::bEncryptionChip, &CCheckOptions::bEncryptionChip},
    {cfg::IPCChecParam::bWIFIModule, &CCheckOptions::bWIFIModule},
    {cfg::IPCChecParam::bNetWIFIModule, &CCheckOptions::bNetWIFIModule},
    {cfg::IPCChecParam::bResetKey, &CCheckOptions::bResetKey},
    {cfg::IPCChecParam::bCallKey, &CCheckOptions::bCallKey},
    {cfg::IPCChecParam::bPrint, &CCheckOptions::bPrint},
    {cfg::IPCChecParam::bScanCode, &CCheckOptions::bScanCode},
};

// Runs at compile time. ReadMainSwitches uses the result of UseOf without a null test, so a row
// whose key has no use for this reader must stop the build here.
constexpr bool EveryMainSwitchHasItsDefault() {
    for (const MainSwitch& s : kMainSwitches) {
        if (!s.key.HasUseFor(cfg::kCheckOptions)) {
            return false;
        }
    }
    return true;
}
static_assert(EveryMainSwitchHasItsDefault(), "the key table names CCheckOptions' default");

}  // namespace

CCheckOptions::CCheckOptions() {
    ReadMainSwitches(cfg::StationIniPath());
}

CCheckOptions::CCheckOptions(std::string_view iniPath) {
    ReadMainSwitches(iniPath);
}

void CCheckOptions::ReadMainSwitches(std::string_view iniPath) {
    // Loaded once before the loop, so all nine switches are judged on the same loaded document.
    auto doc = pl::LoadProfile(iniPath);
    for (const MainSwitch& s : kMainSwitches) {
        const cfg::Use* use = s.key.UseOf(cfg::kCheckOptions);
        std::string text = doc->String(s.key.section, s.key.name, use->def, use->bufSize);
        // The reader's form decides what counts as on, and the field ends up as exactly 1 or 0:
        // with Form::OneZero the text "1" gives 1 and "true" gives 0.
        this->*s.field = cfg::SwitchTest(use->form, text) ? 1 : 0;
    }
}

CCheckOptions* GetCheckOptions() {
    // Built on the first call and kept until the program ends, so a later change to the file does
    // not reach these switches by itself. All callers share this one modifiable object.
    static CCheckOptions options;
    return &options;
}
