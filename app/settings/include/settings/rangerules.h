// settings/rangerules.h - the range rules that readers apply to their keys.
//
// A hand-edited value outside the range its reader can use is replaced, not
// refused: each rule says what the reader takes instead. The Rule functions
// are pure; the Read functions read the key as its owning reader does and
// apply the rule. Callable from any thread.
#pragma once

namespace cfg {

// [IPCChecParam] iPIRStandardTime, PIR triggers needed to pass (PIR step):
// below 2 or above 99 counts as 3.
int PIRStandardTimeRule(int stored);
int ReadPIRStandardTime();

// [IPCChecParam] nAudioSleep, ms between two talk-test frames: below 0 or
// above 16 counts as 0.
int AudioSleepRule(int stored);
int ReadAudioSleep();

// The Wi-Fi step's TX-RX difference check, all of [IPCChecParam]:
// iAbsoluteStandard below 0 or above 99 counts as 10;
int AbsoluteStandardRule(int stored);
int ReadAbsoluteStandard();
// iThresholdTxSignal above 0 or below -99 counts as -20 (its default 10 too);
int ThresholdTxSignalRule(int stored);
int ReadThresholdTxSignal();
// iDiffGetStdQTY is held to 10..20;
int DiffGetStdQTYRule(int stored);
int ReadDiffGetStdQTY();
// iFailDiffStdQTY is held to 0..10.
int FailDiffStdQTYRule(int stored);
int ReadFailDiffStdQTY();

// [IPCChecParam] nWiFiSingnalStdBySearch, the standard of the Wi-Fi test by
// the camera's hotspot list: outside -99..-1 counts as -39.
int WiFiSignalStdBySearchRule(int stored);
int ReadWiFiSignalStdBySearch();

// [AdvancedOEM] HDSensitivityIndex as the session reads it: outside 0..4
// counts as 2.
int HDSensitivityIndexRule(int stored);
int ReadSessionHDSensitivityIndex();

}  // namespace cfg
