// production/productionsession.h - what the label-number, factory-server and
// camera-MAC operations need of a camera's test session.
//
// The test session implements it with a short-lived adapter over its own
// members (session/productionadapter.h); tests use a scriptable fake
// (qvtest/fakeproductionsession.h). The operations run on the session's
// test thread (or one of its step threads) and reach the session only
// through this interface.
//
// Invariants:
//  (1) `fields` is a copy of the session's fields taken when the adapter was
//      built; the operations that change a field (the extended ID, the
//      spQRPair text) change it here and the adapter writes it back.
//  (2) The flags other threads read (print allowed, link-check pause) and
//      the factory-server flag with its text are reached through the
//      virtual members, so they land in the session at once.
#pragma once

#include <string>
#include <string_view>

#include "production/labelfields.h"
#include "production/sessionfields.h"
#include "production/uploadfields.h"

class ProductionSession {
  public:
    virtual ~ProductionSession() = default;

    SessionFields fields;
    LabelFields label;

    // The status line of the window (overlay result code 1) and the session log.
    virtual void ShowStatus(std::string_view text) = 0;
    // Adds the text to the window's failed (kind 0) or passed (1) list.
    virtual void AddOverlayText(std::string_view text, int kind) = 0;
    // Finishes the camera as failed (the failure description carries the
    // factory-server text when its flag is set).
    virtual bool FinishFailed() = 0;
    // A message box with MB_* flags; the operator's answer. By default
    // pl::ShowUserMessage; the main window's flow owns it by the main window.
    virtual int Box(std::string_view text, std::string_view caption, unsigned flags) const;
    // A line of the window's channel log, or of the main log without an
    // index for the main window's flow (fields.mainWindow).
    void ChannelLog(std::string_view text) const;

    // Camera checks: 0 when the camera reports a working wireless interface /
    // a 4G module; any other value is a failure.
    virtual int GetWifiModuleStatus() = 0;
    virtual int Check4GModule() = 0;
    // The gateway test-device object's 4G check; -1 when it fails or no
    // object exists.
    virtual int GatewayCheck4G() = 0;
    // -1, 0, 1 over the first three numbers of two "a.b.c.x" versions.
    virtual int CompareVersion(const std::string& a, const std::string& b) = 0;
    // False while the version comparison is not installed (it would answer
    // 0 for every pair): the version windows of the capability mask are
    // skipped then.
    virtual bool HasVersionCompare() = 0;

    // The flag label printing reads: set at each test start, cleared by a
    // refused device-type rule.
    virtual void SetPrintAllowed(bool allowed) = 0;
    virtual bool PrintAllowed() const = 0;
    // Set while the gateway test-device object is queried; the window's
    // connection thread skips its link check meanwhile.
    virtual void SetLinkCheckPaused(bool paused) = 0;

    // The factory-server flag and the failure text the failed finish
    // appends; cleared together.
    virtual void SetFactoryServerFlag(bool on) = 0;
    virtual void SetFactoryServerText(std::string_view text) = 0;

    // What the result uploads, the MES client and the retry read and write
    // (production/uploadfields.h).
    UploadFields upload;
    // Adds the "Capabilities" member to a JSON description (the module
    // tests' operation). The default has no capability switch on: it logs
    // "没有需要记录的能力集信息" and leaves the text as it is.
    virtual void RecordCapabilities(std::string& description);

    // Label printing and the wireless-MAC burn. The brand label's serial
    // typed by the operator (modal on this thread; "" when closed without
    // one); the 4G module read into a zeroed record (0 on success); whether
    // this thread holds the device manager's label lock. The defaults answer
    // "", -1 and true.
    virtual std::string AskBrandSerial() { return {}; }
    virtual int Read4GModuleInfo(Module4GRecord& record) {
        (void)record;
        return -1;
    }
    virtual bool HoldsLabelPrintLock() const { return true; }

    // A GET of the camera's HTTP interface by the session's request
    // convention (common/devhttp.h): 0 with the reply, else the non-zero
    // result. The default asks upload.cameraAddress on upload.cameraPort with the
    // program-wide credential.
    virtual int CameraGet(std::string_view path, std::string& reply);
    // The ICCID/IMEI upload's failure text and mark.
    std::string iccidUploadError;
    int iccidUploadMark = 0;
};
