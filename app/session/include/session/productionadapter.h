// session/productionadapter.h - the test session as a ProductionSession
// (production/productionsession.h), so the label-number, factory-server and
// camera-MAC operations of qvproduction run on a real session.
//
// An adapter lives for one operation on the session's own thread: it copies
// the session's fields when built and Commit() writes back the two the
// operations change (the extended ID, the capability texts) and what an
// adapter's CommitOwn adds. The flags reach
// the session's atomics at once (invariant 2 of productionsession.h). A
// failed finish asked for by the operation first writes the fields back
// (the failed record carries the extended ID just made); after it nothing
// is written back, as the finish may have started the retest on them.
//
// The wireless and 4G checks of the device-type rules are the session's own
// requests (GetWifiModuleStatus, Check4GModule); tests may replace them with
// SetModuleCheckHooks.
#pragma once

#include <functional>

#include "production/productionsession.h"

class CDevTestSession;

class SessionProduction : public ProductionSession {
  public:
    explicit SessionProduction(CDevTestSession& s);
    // Writes the changed fields back (CommitOwn too); nothing once a failed
    // finish ran.
    void Commit();

    void ShowStatus(std::string_view text) override;
    void AddOverlayText(std::string_view text, int kind) override;
    bool FinishFailed() override;
    int Box(std::string_view text, std::string_view caption, unsigned flags) const override;
    int GetWifiModuleStatus() override;
    int Check4GModule() override;
    int GatewayCheck4G() override;
    int CompareVersion(const std::string& a, const std::string& b) override;
    bool HasVersionCompare() override;
    void SetPrintAllowed(bool allowed) override;
    bool PrintAllowed() const override;
    void SetLinkCheckPaused(bool paused) override;
    void SetFactoryServerFlag(bool on) override;
    void SetFactoryServerText(std::string_view text) override;

  protected:
    // The fields an adapter's own operations change, written back by Commit.
    virtual void CommitOwn() {}

  private:
    CDevTestSession& s_;
    bool finished_ = false;
};

// The bodies of the production provider's defaults that qvproduction
// builds: the device-type display text (kept in m_sDevTypeText with its
// "longer than 8 bytes" flag), the extended ID (stored in m_sExtendId) and
// the wireless MAC read from the camera's fuse memory.
void UpdateDeviceTypeText(CDevTestSession& s);
std::string MakeSessionExtendedId(CDevTestSession& s, const std::string& id);
bool ReadSessionWirelessMac(CDevTestSession& s, const std::string& address, std::string& mac);

// The camera's wireless-interface and 4G-module checks (0 passed). Install
// before sessions run; an empty function restores the default.
using ModuleCheckHook = std::function<int(CDevTestSession&)>;
void SetModuleCheckHooks(ModuleCheckHook wifiStatus, ModuleCheckHook check4G);
