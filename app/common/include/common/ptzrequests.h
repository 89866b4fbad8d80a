// common/ptzrequests.h - the camera requests that drive a pan/tilt head and
// the automatic direction test built on them.
//
// Callers: the device manager's pan/tilt check threads (through
// IPtzRequests, installed once at start-up with CDevMnger::SetPtzRequests),
// the session's pan/tilt wait thread and the pan/tilt dialogs. Any thread,
// several at once: the requests share no state and each opens its own
// connection (DevHttpGet/DevHttpPut with the program-wide credential).
//
// Promises:
//  (1) Every move sends a stop first, so a move also ends the movement
//      before it; stops and direction moves use speed 8, zooms speed 30,
//      all with step 0.
//  (2) Request results are not reported: a head that does not answer
//      simply does not move, and the operator's verdict decides the item.
//      Every function returns 0.
//  (3) PtzDirectionTest sends 17 requests in nine steps and pauses 1000 ms
//      on the clock after each of the first eight; its progress lines go to
//      the window's overlay with code 2.
#pragma once

#include <string>

#include "common/previewcell.h"

// PUT "/netsdk/ptz/channel/1/control?command=self_check" without a body.
int PtzSelfCheck(const std::string& ip, const std::string& port);
// GET "/cgi-bin/hi3510/ptzctrl.cgi?-step=0&-act=stop&-speed=8".
void PtzStop(const std::string& ip, const std::string& port);
void PtzMoveUp(const std::string& ip, const std::string& port);
void PtzMoveLeft(const std::string& ip, const std::string& port);
void PtzMoveDown(const std::string& ip, const std::string& port);
void PtzMoveRight(const std::string& ip, const std::string& port);
void PtzZoomIn(const std::string& ip, const std::string& port);
void PtzZoomOut(const std::string& ip, const std::string& port);
// The direction test: up, down, down, up, left, right, right, left, stop.
void PtzDirectionTest(IPreviewCell& cell, const std::string& ip, const std::string& port);

// The requests above behind the device manager's interface.
class PtzRequests : public IPtzRequests {
  public:
    int PtzSelfCheck(const std::string& ip, const std::string& port) override;
    int PtzDirectionTest(IPreviewCell& session, const std::string& ip,
                         const std::string& port) override;
    int PtzStop(const std::string& ip, const std::string& port) override;
    int PtzMoveStep(PtzMove move, const std::string& ip, const std::string& port) override;
};
