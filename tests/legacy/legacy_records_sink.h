// A main-window session without the main window: the flow's session in
// main-window mode bound to the camera simulator, reporting to a sink that
// records what the main window would show (status lines, boxes, the result
// box) and holds the texts of its device-ID, version and device-type boxes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "common/logfile.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"

namespace legacytest {

class RecordingSink final : public SessionOutput {
  public:
    void Status(std::string_view text) override {
        std::lock_guard<std::mutex> lock(mutex);
        statuses.emplace_back(text);
    }
    void ChannelLog(std::string_view text) override { WriteLog(text); }
    void SessionLog(std::string_view text) override { WriteLog(text); }
    void Passed(std::string_view) override {}
    void Failed(std::string_view) override {}
    void DeviceInfo(std::string_view) override {}
    void ResultLine(std::string_view text, int) override {
        std::lock_guard<std::mutex> lock(mutex);
        result = text;
    }
    void Caption(bool, std::string_view) override {}
    int Box(std::string_view text, std::string_view, pl::UINT) override {
        std::lock_guard<std::mutex> lock(mutex);
        boxes.emplace_back(text);
        return boxAnswer;
    }
    std::string ControlText(Control which) override {
        std::lock_guard<std::mutex> lock(mutex);
        return controls[which];
    }
    void SetControlText(Control which, std::string_view text) override {
        std::lock_guard<std::mutex> lock(mutex);
        controls[which] = text;
    }

    std::mutex mutex;
    std::vector<std::string> statuses;
    std::vector<std::string> boxes;
    std::string result;
    std::map<Control, std::string> controls;
    int boxAnswer = pl::IDOK;
};

// A session in main-window mode reporting to `sink`, bound to the camera
// once it listens.
inline std::unique_ptr<CDevTestSession> MakeMainWindowSession(SessionOutput& sink,
                                                              camsim::Camera& camera) {
    auto session = std::make_unique<CDevTestSession>(SessionMode::MainWindow);
    session->SetOutput(&sink);
    if (camera.Port() != 0) {
        session->SetDeviceAddress("127.0.0.1", camera.PortText());
    }
    return session;
}

}  // namespace legacytest
