// production/labelfields.h - the values of a camera's test session that the
// label printing and the wireless-MAC burn read (and the few they write
// back), beside SessionFields.
//
// The test session copies them into its adapter before an operation and
// writes back what the operation changed (the label ID, the 4G identities a
// re-read replaced); tests fill them directly. A plain value of one
// session's thread. Texts are CP936 as the camera and the settings gave
// them.
#pragma once

#include <string>

// What the burn-and-verify flow stored of the identity it burned into the
// camera; empty texts while that flow has not run.
struct BurnedIdentity {
    std::string sn;
    std::string wiredMac;
    std::string wirelessMac;
    std::string deviceCode;  // parts separated by ":"
    std::string uid;         // parts separated by ":"
};

// The 4G module record that the module read fills (the record behind the
// session's Read4GModuleInfo): NUL-terminated 128-byte texts in this order.
struct Module4GRecord {
    char module[128];  // the maker, from the ATI reply
    char type[128];
    char revision[128];
    char imei[128];
    char imsi[128];
    char iccid[128];
    char signal[128];
    char registration[128];
};

struct LabelFields {
    std::string chipSerial;   // the DeviceID the encryption-chip check stored
    std::string iccid;        // from the 4G test (or a re-read here)
    std::string imei;         // likewise
    std::string moduleMaker;  // the 4G module's ATI maker text
    std::string odmLink;      // the ODM app download link; empty when none
    bool test4G = false;      // [IPCChecParam] bTest4G of this run
    std::string labelId;      // the ID the label carries (written by printing)
    BurnedIdentity burned;

    // For the wireless-MAC burn: where the camera is, the batch of this run.
    std::string cameraAddress;
    std::string wmacBatch;  // [IPCChecParam] WMacBatchNo of this run
    int customerId = 0;     // the station identity's customer number
};
