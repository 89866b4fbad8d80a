// prompts/batterycamera.h - what the battery and doorbell-key dialog asks of
// a camera, and how it reads the answers. Qt-free; the requests go through
// DevHttpGet/DevHttpPut with the program-wide credential and may run on any
// thread (the dialog's worker runs them).
//
// Readers take the reply as data: member names match without regard to
// case, the key's name and state values exactly.
#pragma once

#include <string>
#include <string_view>

// true when a KeyStatus element has KeyName "Door" and Status "down".
bool ParseDoorKeyDown(std::string_view reply);
// 0 no JSON or no "External Power" (unreadable), 1 no external supply,
// 2 external supply present. The voltage and current are stored when
// present, else left as they were.
int ParseBatteryState(std::string_view reply, int& voltageMv, int& currentMa);
// "Result" of an action reply as text ("" when there is none).
std::string ReadActionResult(std::string_view reply);

// PUT "/NetSDK/Factory?cmd=KeyPressStatus" {"Action": "Reset"}; true when
// "Result" is the text "true". Failures are written to the main log.
bool ResetDoorKeyStatus(const std::string& ip, const std::string& port);
// GET "/NetSDK/Factory?cmd=KeyPressStatus"; false on any failure.
bool IsDoorKeyDown(const std::string& ip, const std::string& port);
// GET "netsdk/factory?cmd=BATTERY_TEST"; ParseBatteryState's results, 0 also
// when the request fails.
int ReadBatteryState(const std::string& ip, const std::string& port, int& voltageMv,
                     int& currentMa);
// PUT "netsdk/factory?cmd=BATTERY_TEST" {"Action": "Close"}; true when the
// request succeeded and "Result" is "Success".
bool CloseBatteryTest(const std::string& ip, const std::string& port);

// The charge check's finding for a camera on external supply.
struct BatteryFinding {
    int colour;  // 0 green (passed), 1 red (failed)
    std::string text;
};
inline constexpr int kFullBatteryMv = 3984;
BatteryFinding JudgeBattery(int voltageMv, int currentMa);
