// production/uploadfields.h - what the result-upload, MES, burn-settings and
// retry operations read and write of a camera's test session, beside
// SessionFields.
//
// The test session fills `ResultView` and `MesConfig` from its own item
// switches, verdict flags, advanced OEM values and check options when it
// builds its ProductionSession; tests fill them directly. The operations only
// read them, except the burn-settings reader (ServerSettings) and the retry
// loop's flags.
//
// Invariants:
//  (1) The retry flags are atomics: the loop's thread polls `retryRunning`
//      once a second and sets `retryEnded`; any other thread may clear the
//      first and read the second.
//  (2) Everything else belongs to the session's thread that runs the
//      operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class UploadStore;

// One test item as the result list sees it: whether it ran in this
// configuration and its verdict flag (1 failed, 0 passed, -1 not run).
struct ItemState {
    bool on = false;
    int verdict = -1;
};

// The item switches and verdicts of the finished test, in the result list's
// order. Where the switch is a setting rather than an item, the comment names
// it; the caller decides `on` from it.
struct ResultView {
    ItemState deviceId, deviceVersion, encryptChip, wiredNetwork, firmwareReleaseDate, sdCard,
        rtc /* either clock switch */, switchSound, wifiModule, netWifiModule, led, pir, audio,
        recKey, combinePic, resetKey, qrCode, callKey, advanceOem, wifiMac, ptz, modeConfKey,
        whiteLight, irLight, alarmLight, dana, bluetooth, battery, gsensor, oemPtz, fourG;
    // Decided by settings: [IPCChecParam] iShowAreaIndex 0 (valid-area
    // item), bBurnWMAC (wireless-MAC burn item), wiredbeginmac not empty
    // (wired-MAC item). The aging verdict goes with bOldDevice.
    ItemState showArea, burnWMacOnly, wiredMac;
    int agingVerdict = -1;
    // The four image verdicts of the focus-test record.
    int farFocus = -1, nearFocus = -1, nightVision = -1, blackSpot = -1;

    // Advanced OEM parameters: each is sent only while its switch is on
    // (and advanceOem.on).
    int languageIndex = 0;  // with switchSound.on
    struct IntParam {
        bool on = false;
        int value = 0;
    };
    struct TextParam {
        bool on = false;
        std::string value;
    };
    IntParam audioInputGain, audioInputVolume, audioOutputGain, audioOutputVolume, imageHz;
    TextParam p2p, ircutModel, lp2p, deviceName;
    bool cameraAdjustOn = false;
    double cameraAdjust = 0;
    IntParam microphone, imageReversal, ircutModeConfig, pirTouch;
    // Focus motor: its switch, the motor-type switch.
    int focusMotorSwitch = 0, motorTypeSwitch = 0;
    // The pan/tilt control is the built-in one ([YTParamSet] not sent).
    bool builtInPtz = false;
};

// The MES configuration copied from the check options.
struct MesConfig {
    bool syncToMes = false;
    std::string apiServer;  // "host" or "host:port"
    std::string apiUrl;
    std::string deviceId;
    std::string stationName;
    std::string groupName;  // never sent
    std::string sfpStationName;
    std::string sfpGroupName;  // never sent
    std::string lineName;
    std::string pcName;
    bool beginStationCheck = false, afterStationCheck = false;
    bool sfpBeginStationCheck = false, sfpAfterStationCheck = false;
    bool uploadLineName = false, uploadStationName = false;
};

// A model's burn switches, in this order.
struct BurnFlags {
    uint8_t bBurnWireMAC = 0;
    uint8_t bCheckBurnMAC = 0;
    uint8_t bBurnWirelessMAC = 0;
    uint8_t bCheckBurnWMAC = 0;
    uint8_t bDeviceCode = 0;
    uint8_t bBurnRTMPSN = 0;
    uint8_t bCheckBurnRTMPSN = 0;
};

// [BaseSet] of SoftSetInfo.ini as LoadServerSettings stores it.
struct ServerSettings {
    std::string softSetPath;  // "<program folder>\SoftSetInfo.ini"
    std::string versionName;
    uint8_t bDecodeUid = 0, bUploadWeight = 0, bImageCheckWin = 0;
    uint8_t bShowHasIDAndResultWin = 0, bMustBurnUid = 0;
};

struct UploadFields {
    // Station identity: customer_id of the factory requests. Set by
    // LoadServerSettings; 0 until then.
    int customerId = 0;
    // The camera's address (its production record lives there) and the
    // HTTP port of its interface.
    std::string cameraAddress;
    std::string cameraPort = "80";
    ResultView items;
    MesConfig mes;
    ServerSettings server;
    BurnFlags burnFlags;
    // Set by the burn-after-aging flow.
    uint8_t snWritten = 0, snUsed = 0, deviceBurned = 0;
    // The retry loop (invariant 1).
    std::atomic<int32_t> retryRunning{0};
    std::atomic<int32_t> retryEnded{0};
    // The session's store (SessionStaticObject() for a real session).
    UploadStore* store = nullptr;
};
