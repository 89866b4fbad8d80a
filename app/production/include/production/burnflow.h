// production/burnflow.h - the identity burn after aging: the operator scans
// the camera's SN; the SN is checked against the camera's model, the
// factory server's stock records, the camera's record of earlier stations
// and the MES routing; the identities allocated to it are fetched, the
// wireless MAC and the identity record are burned, read back from server
// and camera, compared, and the burn is reported to the factory server.
//
// Runs on the session's test thread. What the flow needs of the session
// beyond ProductionSession comes through AgingBurnHost: the device
// manager's aging-burn lock (held only while the SN is asked, released on
// every path), the operator's SN dialog and tip boxes, the overlay result
// line and the camera link. The [BaseSet] settings must have been loaded
// (LoadServerSettings) before.
//
// Result: the scanned SN, or "" on every stop. Every stop names its reason
// in the status line, the overlay and the window's log, and sets the
// failed mark (also the stops for a camera in or out of stock and a
// missing wired MAC). UIDs, device codes and RTMP SNs are shown and logged
// masked (production/secretmask.h).
#pragma once

#include <string>
#include <string_view>

class ProductionSession;

// The flow's marks in the session.
struct AgingBurnState {
    // Inputs: [NewParam] bWKB and [IPCChecParam] bOldDevice of the run.
    bool wkb = false;
    bool oldDevice = false;
    // Outputs.
    int failed = 0;  // the failed mark
    int errorA = 0, errorB = 0;
    int burnFlag = 0;
    int duplicateContinued = 0;
    int alreadyBurned = 0;
    int snPosition = 0;
    int imeiBurn = 0;
    int uidBurnAttempted = 0;
};

// Overlay result codes of the preview window.
inline constexpr int kOverlayNotice = 2;
inline constexpr int kOverlayDeviceInfo = 5;

class AgingBurnHost {
  public:
    virtual ~AgingBurnHost() = default;
    AgingBurnState state;

    // The device manager's aging-burn lock of this window: blocks until
    // held; Unlock only after a successful Lock.
    virtual void LockAgingBurn() = 0;
    virtual void UnlockAgingBurn() = 0;
    // The SN dialog, modal on this thread: the text typed ("" when none).
    virtual std::string AskSn() = 0;
    // Waits until no window is full screen, then the tip box with the two
    // buttons "继续" and "终止" (window number in the text): true for "继续".
    virtual bool AskContinue(std::string_view caption, std::string_view text) = 0;
    virtual void AddOverlayResult(std::string_view text, int code) = 0;
    // False once the connection thread found the camera gone.
    virtual bool LinkUp() = 0;
};

std::string BurnAndVerifyAfterAging(ProductionSession& s, AgingBurnHost& host);
// The SN the identity record carries: the scan (its last 10 characters when
// longer), or the device code (likewise) when the scan is not all digits
// and the device code is.
std::string SnToBurn(std::string_view scanned, std::string_view deviceCode);
// "AAA:BBB:CCC" -> "AAA:<imei>:CCC"; false (uid unchanged) without two ":".
bool PutImeiInUid(std::string& uid, std::string_view imei);
