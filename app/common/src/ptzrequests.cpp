// The pan/tilt requests (see common/ptzrequests.h).
#include "common/ptzrequests.h"

#include <cstdio>

#include "common/devhttp.h"
#include "pl/time.h"

namespace {

constexpr int kDirectionSpeed = 8;
constexpr int kZoomSpeed = 30;
constexpr pl::DWORD kStepPauseMs = 1000;

void SendControl(const std::string& ip, const std::string& port, const char* action, int speed) {
    char path[128];
    std::snprintf(path, sizeof path, "/cgi-bin/hi3510/ptzctrl.cgi?-step=%d&-act=%s&-speed=%d", 0,
                  action, speed);
    std::string reply;
    DevHttpGet(ip, port, path, "", reply);
}

void Move(const std::string& ip, const std::string& port, const char* action, int speed) {
    PtzStop(ip, port);
    SendControl(ip, port, action, speed);
}

}  // namespace

int PtzSelfCheck(const std::string& ip, const std::string& port) {
    std::string reply;
    DevHttpPut(ip, port, "/netsdk/ptz/channel/1/control?command=self_check", "", reply);
    return 0;
}

void PtzStop(const std::string& ip, const std::string& port) {
    SendControl(ip, port, "stop", kDirectionSpeed);
}

void PtzMoveUp(const std::string& ip, const std::string& port) {
    Move(ip, port, "up", kDirectionSpeed);
}

void PtzMoveLeft(const std::string& ip, const std::string& port) {
    Move(ip, port, "left", kDirectionSpeed);
}

void PtzMoveDown(const std::string& ip, const std::string& port) {
    Move(ip, port, "down", kDirectionSpeed);
}

void PtzMoveRight(const std::string& ip, const std::string& port) {
    Move(ip, port, "right", kDirectionSpeed);
}

void PtzZoomIn(const std::string& ip, const std::string& port) {
    Move(ip, port, "zoomin", kZoomSpeed);
}

void PtzZoomOut(const std::string& ip, const std::string& port) {
    Move(ip, port, "zoomout", kZoomSpeed);
}

void PtzDirectionTest(IPreviewCell& cell, const std::string& ip, const std::string& port) {
    struct Step {
        void (*move)(const std::string&, const std::string&);
        const char* text;  // nullptr: the step only pauses
    };
    // One second up, two down, one up (back to the start), then the same
    // left and right: about eight seconds in all.
    static const Step kSteps[] = {
        {PtzMoveUp, "云台向上测试中……"},
        {PtzMoveDown, "云台向下测试中……"},
        {PtzMoveDown, nullptr},
        {PtzMoveUp, "云台向上归位……"},
        {PtzMoveLeft, "云台向左测试中……"},
        {PtzMoveRight, "云台向右测试中……"},
        {PtzMoveRight, nullptr},
        {PtzMoveLeft, "云台向左归位……"},
    };
    for (const Step& step : kSteps) {
        step.move(ip, port);
        if (step.text != nullptr) {
            cell.AddOverlayResult(step.text, 2);
        }
        pl::Sleep(kStepPauseMs);
    }
    PtzStop(ip, port);
}

int PtzRequests::PtzSelfCheck(const std::string& ip, const std::string& port) {
    return ::PtzSelfCheck(ip, port);
}

int PtzRequests::PtzDirectionTest(IPreviewCell& session, const std::string& ip,
                                  const std::string& port) {
    ::PtzDirectionTest(session, ip, port);
    return 0;
}

int PtzRequests::PtzStop(const std::string& ip, const std::string& port) {
    ::PtzStop(ip, port);
    return 0;
}

int PtzRequests::PtzMoveStep(PtzMove move, const std::string& ip, const std::string& port) {
    switch (move) {
        case PtzMove::Up:
            PtzMoveUp(ip, port);
            break;
        case PtzMove::Down:
            PtzMoveDown(ip, port);
            break;
        case PtzMove::Left:
            PtzMoveLeft(ip, port);
            break;
        case PtzMove::Right:
            PtzMoveRight(ip, port);
            break;
        case PtzMove::ZoomIn:
            PtzZoomIn(ip, port);
            break;
        case PtzMove::ZoomOut:
            PtzZoomOut(ip, port);
            break;
    }
    return 0;
}
