// The test session as a ProductionSession (see session/productionadapter.h).
#include "session/productionadapter.h"

#include "common/previewcell.h"
#include "pl/sync.h"
#include "production/labelnum.h"
#include "production/macwrite.h"
#include "session/devtestsession.h"
#include "session/moduletestsprovider.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "settings/stationini.h"

namespace {

struct Hooks {
    pl::CriticalSection lock;
    ModuleCheckHook wifi;   // lock
    ModuleCheckHook fourG;  // lock
};

Hooks& TheHooks() {
    static Hooks hooks;
    return hooks;
}

int RunHook(CDevTestSession& s, bool wifi, const char* /*operation*/) {
    // The hook is copied under the lock and called after its release, so a slow check does not
    // block SetModuleCheckHooks and a hook may itself replace the hooks.
    ModuleCheckHook hook;
    {
        Hooks& h = TheHooks();
        pl::Lock<pl::CriticalSection> hold(h.lock);
        hook = wifi ? h.wifi : h.fourG;
    }
    if (hook) {
        return hook(s);
    }
    // With no hook set, the session's own module check answers.
    return wifi ? s.GetWifiModuleStatus() : s.Check4GModule();
}

}  // namespace

// Replaces both hooks under one lock; an empty one hands that check back to the session's own
// method. A check already running keeps the copy it took.
void SetModuleCheckHooks(ModuleCheckHook wifiStatus, ModuleCheckHook check4G) {
    Hooks& h = TheHooks();
    pl::Lock<pl::CriticalSection> hold(h.lock);
    h.wifi = std::move(wifiStatus);
    h.fourG = std::move(check4G);
}

// The operations work on this copy of the session's fields; edits to the extended ID and
// capabilities reach the session only through Commit.
SessionProduction::SessionProduction(CDevTestSession& s) : s_(s) {
    fields = s.Fields();
}

void SessionProduction::Commit() {
    // Once FinishFailed has run, a caller's closing Commit does nothing, so it cannot overwrite
    // what the session holds by then.
    if (finished_) {
        return;
    }
    s_.m_sExtendId = fields.extendId;
    s_.m_sCapability = fields.capabilities;
    CommitOwn();
}

void SessionProduction::ShowStatus(std::string_view text) {
    s_.ShowStatus(text);
}

void SessionProduction::AddOverlayText(std::string_view text, int kind) {
    if (IPreviewCell* cell = s_.Cell()) {
        cell->AddOverlayText(text, kind);
    }
}

// Commit must come before finished_ is set, since it returns early afterwards and the edits made
// so far would be lost.
bool SessionProduction::FinishFailed() {
    Commit();
    finished_ = true;
    return s_.FinishFailed();
}

int SessionProduction::Box(std::string_view text, std::string_view caption, unsigned flags) const {
    return s_.Output().Box(text, caption, flags);
}

int SessionProduction::GetWifiModuleStatus() {
    return RunHook(s_, true, "GetWifiModuleStatus");
}

int SessionProduction::Check4GModule() {
    return RunHook(s_, false, "Check4GModule");
}

// Asks the test device itself, so the hook used by Check4GModule plays no part here.
int SessionProduction::GatewayCheck4G() {
    return s_.WithTestDevice([](ITestDevice& device) { return device.Get4GState(); }, -1);
}

int SessionProduction::CompareVersion(const std::string& a, const std::string& b) {
    return s_.CompareVersion(a, b);
}

// Compares addresses: true as soon as a provider object other than the default one is in place.
bool SessionProduction::HasVersionCompare() {
    return &GetModuleTestsProvider() != &DefaultModuleTestsProvider();
}

// Written straight to the session, so it takes effect without a Commit.
void SessionProduction::SetPrintAllowed(bool allowed) {
    s_.m_bPrintAllowed = allowed ? 1 : 0;
}

bool SessionProduction::PrintAllowed() const {
    return s_.m_bPrintAllowed.load() != 0;
}

void SessionProduction::SetLinkCheckPaused(bool paused) {
    s_.m_bLinkCheckPaused = paused ? 1 : 0;
}

void SessionProduction::SetFactoryServerFlag(bool on) {
    s_.m_bFactoryServerFlag = on ? 1 : 0;
}

void SessionProduction::SetFactoryServerText(std::string_view text) {
    s_.m_sFactoryServerText = text;
}

void UpdateDeviceTypeText(CDevTestSession& s) {
    // This adapter is not committed: the print index set below serves only the text lookup.
    SessionProduction adapter(s);
    // Read now: the run's copy of the switch is refreshed only after this.
    adapter.fields.labelPrintIndex = cfg::ReadInt(cfg::NewParam::lablePrintIndex, cfg::kSession);
    s.m_sDevTypeText = GetDeviceTypeText(adapter);
    // A size of 8 still counts as short, 9 as long.
    s.m_bDevTypeTextLong = s.m_sDevTypeText.size() > 8;
    // The main window shows it in its device-type text.
    if (s.InMainWindowMode()) {
        s.Output().SetControlText(SessionOutput::Control::DeviceTypeText, s.m_sDevTypeText);
    }
}

std::string MakeSessionExtendedId(CDevTestSession& s, const std::string& id) {
    SessionProduction adapter(s);
    std::string result = MakeExtendedId(adapter, id);
    // Stores the extended ID and capabilities as MakeExtendedId left them.
    adapter.Commit();
    return result;
}

bool ReadSessionWirelessMac(CDevTestSession& s, const std::string& address, std::string& mac) {
    SessionProduction adapter(s);
    return GetWirelessMac(adapter, address, mac);
}
