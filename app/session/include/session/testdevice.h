// session/testdevice.h - the gateway test-device object and the exports of
// the optional plugin library that makes it.
//
// Newer gateways (device type holding "GATEWAY", firmware major number above
// 2) are partly tested through an object of the makers' library
// "VornTestDeviceDLL". On this station that library is an optional plugin:
// <program folder>/libVornTestDeviceDLL.so, loaded once per process by the
// session (session/devtestsession.h: CreateTestDevice) and never from
// anywhere else. A station without it runs; only the gateway steps fail.
//
// The object's operations are called by the session's test thread or one of
// its step threads, one at a time. Their positions in the object's table of
// operations are the plugin's binary interface, so the virtual functions
// below keep exactly this order (counted from 0; the unnamed positions are
// operations the station never calls):
//
//   pos  operation          result the station relies on
//    1   CheckSdCard        0 passed
//    2   BlinkLed           0 success
//    3   TalkTest           0 the gateway's own talk test passed
//    4   QueryResetKey      0 pressed, else a failure value (camera-request rule)
//    5   QuerySyncKey       as position 4
//    6   Get4GState         -1 not a 4G device, 0 passed, 1 no 4G signal, 2 no
//                           4G card, 3 no internet through 4G, 4 no SIM card;
//                           any other value: state not readable
//    8   GetHotspotSsid     NUL-terminated 8-bit SSID of the gateway's hotspot
//   10   SetLanguage        0 when the gateway took "chinese" or "english"
//   12   GetDeviceInfo      NUL-terminated JSON with "UID", "FWVersion",
//                           "DeviceModel"; "" when it cannot be read
//   13   PrepareWifi        non-zero: the Wi-Fi step adds 20 s to its countdown
//   14   SetParameters      one JSON text ({"P2PVendor":"..."}); 0 accepted
//   15   FactoryReset       0 the gateway reset itself to factory defaults
// Texts returned by the object stay owned by it and valid until its next
// call. The object has no virtual destructor: only the library's
// DeleteTestDeviceNVRObject frees it.
#pragma once

class ITestDevice {
  public:
    virtual int Reserved0() = 0;                        // 0
    virtual int CheckSdCard() = 0;                      // 1
    virtual int BlinkLed() = 0;                         // 2
    virtual int TalkTest() = 0;                         // 3
    virtual int QueryResetKey() = 0;                    // 4
    virtual int QuerySyncKey() = 0;                     // 5
    virtual int Get4GState() = 0;                       // 6
    virtual int Reserved7() = 0;                        // 7
    virtual const char* GetHotspotSsid() = 0;           // 8
    virtual int Reserved9() = 0;                        // 9
    virtual int SetLanguage(const char* language) = 0;  // 10
    virtual int Reserved11() = 0;                       // 11
    virtual const char* GetDeviceInfo() = 0;            // 12
    virtual int PrepareWifi() = 0;                      // 13
    virtual int SetParameters(const char* json) = 0;    // 14
    virtual int FactoryReset() = 0;                     // 15

  protected:
    ~ITestDevice() = default;
};

// Positions of the operations the station calls (see the table above).
enum TestDeviceOperation : int {
    kTestDeviceSdCard = 1,
    kTestDeviceLedBlink = 2,
    kTestDeviceTalk = 3,
    kTestDeviceResetKey = 4,
    kTestDeviceSyncKey = 5,
    kTestDevice4G = 6,
    kTestDeviceHotspotSsid = 8,
    kTestDeviceLanguage = 10,
    kTestDeviceInfo = 12,
    kTestDeviceWifiPrepare = 13,
    kTestDeviceSetParameters = 14,
    kTestDeviceFactoryReset = 15,
};

// The plugin's two exports. GetTestDeviceNVRObject: true with *object bound
// to the gateway at ip:port with the user and password (NUL-terminated 8-bit
// texts); false leaves *object as it was. DeleteTestDeviceNVRObject: true
// when the object is gone (the caller then forgets its pointer).
extern "C" {
bool GetTestDeviceNVRObject(ITestDevice** object, const char* ip, const char* port,
                            const char* user, const char* password);
bool DeleteTestDeviceNVRObject(ITestDevice** object);
}

using GetTestDeviceNVRObjectFn = bool (*)(ITestDevice**, const char*, const char*, const char*,
                                          const char*);
using DeleteTestDeviceNVRObjectFn = bool (*)(ITestDevice**);
