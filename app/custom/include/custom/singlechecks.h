// custom/singlechecks.h - single-item reads of the camera's own module
// results.
//
//   GetBluetoothResult  true when the camera's Bluetooth self-test result was
//                       read (`passed` then holds its verdict: the value 1);
//                       false when the request failed or the reply holds no
//                       number "BlueToothResult". `passed` is false first.
//   ReadDanaleUid       1 when the camera answered the DANA UID request with
//                       status 200 (the body is not judged), else 0.
#pragma once

#include <string_view>

class CDevTestSession;

namespace custom {

// The reply reader alone: 1 passed, 0 not passed, -1 no result in `reply`.
int ParseBluetoothReply(std::string_view reply);
bool GetBluetoothResult(CDevTestSession& s, bool& passed);
int ReadDanaleUid(CDevTestSession& s);

}  // namespace custom
