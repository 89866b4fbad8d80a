// The press-and-hold pan/tilt buttons (see prompts/ptzbutton.h).
#include "prompts/ptzbutton.h"

#include <cstdio>

#include "common/devhttp.h"
#include "common/devmnger.h"
#include "pl/str.h"

using namespace pl;
using namespace pl::ui;

namespace {

// Turns presses on the pan/tilt and zoom buttons into device commands. CPTZButton is first given
// an address plus a direction or a zoom. Its message hook then sends the matching CGI request when
// the left button goes down and "stop" when it comes up, so the movement lasts as long as the
// hold. PTZButton4Mult sends no request itself but passes a command number to the shared
// CDevMnger. Both hooks leave the message unconsumed.
constexpr int kHoldSpeed = 60;

void SendPtz(const std::string& ip, const std::string& port, const char* action) {
    const std::string path = pl::str::Format(
        "/cgi-bin/hi3510/ptzctrl.cgi?-step=%d&-act=%s&-speed=%d", 0, action, kHoldSpeed);
    std::string reply;
    // The reply and the return code are dropped, so a failed request shows nothing to the
    // operator.
    DevHttpGet(ip, port, path, "", reply);
}

}  // namespace

void CPTZButton::SetDirection(int direction, const std::string& address, const std::string& port) {
    direction_ = direction;
    devIp_ = address;
    devPort_ = port;
}

void CPTZButton::SetZoom(int zoom, const std::string& address, const std::string& port) {
    zoom_ = zoom;
    devIp_ = address;
    devPort_ = port;
}

// A direction of 1 to 4 wins over any zoom. Zoom counts only for other directions: direction 0
// with zoom 2 gives "zoomout", and with zoom 0 the result is null, on which a press sends nothing.
const char* CPTZButton::Action() const {
    switch (direction_) {
        case 1:
            return "up";
        case 2:
            return "down";
        case 3:
            return "left";
        case 4:
            return "right";
        default:
            break;
    }
    return zoom_ == 1 ? "zoomin" : zoom_ == 2 ? "zoomout" : nullptr;
}

bool CPTZButton::PreTranslateMessage(Msg& msg) {
    if (msg.message == WM_LBUTTONDOWN) {
        if (const char* action = Action()) {
            SendPtz(devIp_, devPort_, action);
        }
        // The coordinates are the two 16-bit halves of lParam. They go through short to keep their
        // sign: a low half of 0xFFFB prints as -5, not 65531.
        std::printf("ptz button down flags=%u x=%d y=%d\n", static_cast<unsigned>(msg.wParam),
                    static_cast<int>(static_cast<short>(msg.lParam & 0xFFFF)),
                    static_cast<int>(static_cast<short>((msg.lParam >> 16) & 0xFFFF)));
    } else if (msg.message == WM_LBUTTONUP) {
        // Sent on each release without asking Action(), so it does not depend on what the press
        // sent.
        SendPtz(devIp_, devPort_, "stop");
    }
    return false;
}

bool PTZButton4Mult::PreTranslateMessage(Msg& msg) {
    if (msg.message == WM_LBUTTONDOWN) {
        CDevMnger::GetInstance().StartPtzDirectionTest(command_);
    } else if (msg.message == WM_LBUTTONUP) {
        CDevMnger::GetInstance().StartPtzDirectionTest(4);
    }
    return false;
}
