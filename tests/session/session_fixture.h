// session_fixture.h - a station of its own for every session test: a fresh
// program folder that is also the working folder (the stores' bare file
// names land there), its logs, a secrets file with dummy values, the
// account's data key, recorded message boxes, a manual clock (2024-06-03
// 09:00 in Asia/Shanghai), camera request budgets that outlast a loaded
// machine (5 s), a device manager over fakes with recording preview
// windows, and a camera simulator with the factory profile on loopback.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "camsim/camera.h"
#include "common/devmnger.h"
#include "qvtest/devfakes.h"
#include "qvtest/manual_clock.h"
#include "qvtest/temp_dir.h"
#include "session/devtestsession.h"

namespace sessiontest {

inline constexpr char kDummyKey[] = "Kq7-dummy#1";           // 11
inline constexpr char kDummyWord[] = "Wd-dummy-word4";       // 14
inline constexpr char kDummySalt[] = "Sa-dummy-salt-16";     // 16
inline constexpr char kDummyHandshake[] = "Hs-dummy-fhc14";  // 14
inline constexpr char kToday[] = "2024-06-03";

struct Box {
    std::string text;  // CP936
    std::string caption;
};

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const std::string& Work() const { return work_; }
    std::string Work(std::string_view name) const { return work_ + "/" + std::string(name); }
    std::string IniPath() const { return Work("Quorvex.ini"); }
    // Writes Quorvex.ini from lines (CP936), joined and ended with CR LF.
    void WriteIni(const std::vector<std::string>& lines);
    // Replaces the secrets file ("[Secrets]" is added).
    void WriteSecrets(std::string_view body);
    std::string MainLog() const;
    // Lines of today's main log that hold `text`.
    int LogCount(std::string_view text) const;
    std::vector<Box> Boxes();

    // Starts the simulator with the factory profile (once per test).
    void StartCamera();
    // A window's session (index 0 unless told), bound to the fixture's
    // manager and, once started, to the camera.
    std::unique_ptr<CDevTestSession> MakeSession(int window = 0);

    qvtest::TempDir tmp_{qvtest::TempDir::Storage::Memory};
    qvtest::ScopedManualClock clock_;
    devtest::FakeClient client_;
    devtest::FakeCell cells_[4];
    std::unique_ptr<CDevMnger> manager_;
    camsim::Camera camera_;

  private:
    std::string work_;
    std::string oldCwd_;
    std::mutex mutex_;
    std::vector<Box> boxes_;
};

// A session of window 0 bound to a running simulator whose request log
// starts empty; Answer scripts one reply for a request.
class CameraSessionTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        StartCamera();
        session_ = MakeSession();
        camera_.Log().Clear();
    }
    void TearDown() override {
        session_.reset();
        SessionTest::TearDown();
    }
    void Answer(const char* method, const char* target, camsim::Reply reply) {
        camera_.AddRoute(camsim::Route::Scripted(method, target, {std::move(reply)}));
    }

    std::unique_ptr<CDevTestSession> session_;
};

// The request log of the camera as "METHOD target" lines.
std::vector<std::string> Targets(camsim::Camera& camera);

}  // namespace sessiontest
