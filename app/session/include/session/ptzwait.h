// session/ptzwait.h - the body of a session's pan/tilt wait thread: the
// automatic part of the pan/tilt item, chosen by the station's pan/tilt
// test mode (CDevMnger::GetPtzMode).
//
// One pass per start, on the wait thread; it touches only the window's
// overlay (progress lines, code 2) and, through `setDone`, the session's
// done flag m_bYTWaitEnded. Results:
//   mode 0  "云台自检测试中……", the self-check, "云台测试结束……", done; the
//           camera's answer is not judged, so an error still marks it done
//   mode 1  "云台快速测试中……", the direction test, "云台测试结束……", done
//   mode 2  "等待触发云台测试……" and end: the operator panel's pan/tilt
//           check marks the item done later
//   other   end without a text; the done flag stays 0
#pragma once

#include <functional>
#include <string>

#include "common/previewcell.h"

void RunPtzWait(int mode, IPtzRequests& ptz, IPreviewCell& cell, const std::string& ip,
                const std::string& port, const std::function<void()>& setDone);
