// production/sessionfields.h - the fields of a camera's test session that
// the record writers read.
//
// The test session owns the real record; until it lands, its callers fill
// this one and the session's methods (CDevTestSession::InsertTestRecord,
// CDevTestSession::InsertIdBelongRecord, the serial-number log steps) become
// one-line forwarders to the functions that take it. Texts are CP936 as the
// camera and the settings gave them. A plain value of one session's thread.
#pragma once

#include <array>
#include <string>

struct SessionFields {
    int windowIndex = 0;     // 0 to 3: the session's preview window
    std::string iniPath;     // the path of Quorvex.ini
    std::string programDir;  // the program folder, no trailing separator

    // From the camera's device information.
    std::string serialNumber;
    std::string model;
    std::string firmwareVersion;
    std::string wiredMac;
    std::string wirelessMac;  // or the address a wireless-MAC burn wrote
    // The extended ID made in this test; empty at each test start.
    std::string extendId;

    // [IPCChecParam] iDeviceTypeIndex as read when the test run started.
    int deviceTypeIndex = 0;

    // The serial-number-log switch: on from the start, off once the log
    // could not be created.
    bool snLogOn = true;

    // The fourteen capability texts discovery reported, spLte to
    // spBlueTooth in that order (production/labelnum.h names the indices).
    std::array<std::string, 14> capabilities;
    bool isGateway = false;  // the camera answered as a gateway
    // Settings read when the test run started.
    int useExtendUid = 1;      // [IPCChecParam] bUseExtendUID
    int linkvisualDev = 0;     // [IPCChecParam] bLinkvisualDev
    bool wifiMacItem = false;  // [IPCChecParam] bwifimac: the WiFiMac item is on
    int labelPrintIndex = 0;   // [NewParam] lablePrintIndex (0: no label printing)
    // The camera's login (the password is never logged).
    std::string cameraUser;
    std::string cameraPassword;
    // Handed over by the preview window (SetStation).
    std::string stationId;
    std::string userId;
    // The main window's single-camera flow, not a preview window: lines go
    // to the main log without an index, boxes are owned by the main window,
    // and the label and record rules take the main window's differences.
    bool mainWindow = false;
};
