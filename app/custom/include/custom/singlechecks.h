// custom/singlechecks.h - single-item reads of the camera's own module
// results.
//
//   GetBluetoothResult  true when the camera's Bluetooth self-test result was
//                       read (`passed` then holds its verdict: the value 1);
//                       false when the request failed or the reply holds no
//                       number or boolean "BlueToothResult" (true reads as 1).
//                       `passed` is false first.
//   ReadDanaleUid       1 when the camera answered the DANA UID request with
//                       status 200 (the body is not judged), else 0.
//   GetGsensorAngles    one reading of the tilt sensor against the stored
//                       angles (m_dGsensorReference): 0 moved (all three
//                       angles differ by at least 10 degrees from a stored
//                       reading that is not all 0; the stored angles stay),
//                       1 request failed, 2 reply not JSON, 3 not moved (the
//                       reading is stored), 4 no "angles" object, 5 an angle
//                       missing or not a number. Runs on the G-sensor step
//                       thread, the only writer of the stored angles then.
//   TestBatteryChip     re-reads [NewParam] bTestBattery into the session's
//                       switch; when on, runs the battery dialog through
//                       the session's prompt seam, modally on the calling
//                       thread; the dialog sets the verdict. In
//                       main-window mode the main window shows its own
//                       window modeless and the call returns at once (the
//                       battery row waits for the verdict); a window that
//                       cannot be shown fails the chip (verdict 1).
#pragma once

#include <string_view>

class CDevTestSession;

namespace custom {

// The reply reader alone: 1 passed, 0 not passed, -1 no result in `reply`.
int ParseBluetoothReply(std::string_view reply);
bool GetBluetoothResult(CDevTestSession& s, bool& passed);
int ReadDanaleUid(CDevTestSession& s);
int GetGsensorAngles(CDevTestSession& s);
void TestBatteryChip(CDevTestSession& s);

}  // namespace custom
