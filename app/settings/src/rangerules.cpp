// Range rules of the readers (see settings/rangerules.h).
#include "settings/rangerules.h"

#include "settings/stationini.h"

namespace cfg {

// Keeps stored numbers within the range their users expect. Each setting has a pure rule and a
// reader that passes the ReadInt result, table defaults included, through it. Most rules replace
// an out-of-range value with a fixed one: here 2 and 99 stay, while 1 and 100 become 3. The two
// quantity rules clamp to the nearer bound instead. Nothing is written back to the file.
int PIRStandardTimeRule(int stored) {
    return stored < 2 || stored > 99 ? 3 : stored;
}

int ReadPIRStandardTime() {
    return PIRStandardTimeRule(ReadInt(IPCChecParam::iPIRStandardTime, kSession));
}

int AudioSleepRule(int stored) {
    return stored < 0 || stored > 16 ? 0 : stored;
}

int ReadAudioSleep() {
    return AudioSleepRule(ReadInt(IPCChecParam::nAudioSleep, kSession));
}

int AbsoluteStandardRule(int stored) {
    return stored < 0 || stored > 99 ? 10 : stored;
}

int ReadAbsoluteStandard() {
    return AbsoluteStandardRule(ReadInt(IPCChecParam::iAbsoluteStandard, kWifiStep));
}

// Accepts -99 to 0, both included: 0 stays, 5 and -100 become -20.
int ThresholdTxSignalRule(int stored) {
    return stored > 0 || stored < -99 ? -20 : stored;
}

int ReadThresholdTxSignal() {
    return ThresholdTxSignalRule(ReadInt(IPCChecParam::iThresholdTxSignal, kWifiStep));
}

// Clamps: 9 becomes 10, 25 becomes 20.
int DiffGetStdQTYRule(int stored) {
    return stored < 10 ? 10 : stored > 20 ? 20 : stored;
}

int ReadDiffGetStdQTY() {
    return DiffGetStdQTYRule(ReadInt(IPCChecParam::iDiffGetStdQTY, kWifiStep));
}

int FailDiffStdQTYRule(int stored) {
    return stored < 0 ? 0 : stored > 10 ? 10 : stored;
}

int ReadFailDiffStdQTY() {
    return FailDiffStdQTYRule(ReadInt(IPCChecParam::iFailDiffStdQTY, kWifiStep));
}

// Here 0 is out of range, unlike in ThresholdTxSignalRule, and becomes -39.
int WiFiSignalStdBySearchRule(int stored) {
    return stored < -99 || stored > -1 ? -39 : stored;
}

int ReadWiFiSignalStdBySearch() {
    return WiFiSignalStdBySearchRule(ReadInt(IPCChecParam::nWiFiSingnalStdBySearch, kWifiStep));
}

int HDSensitivityIndexRule(int stored) {
    return stored < 0 || stored > 4 ? 2 : stored;
}

int ReadSessionHDSensitivityIndex() {
    return HDSensitivityIndexRule(ReadInt(AdvancedOEM::HDSensitivityIndex, kSession));
}

}  // namespace cfg
