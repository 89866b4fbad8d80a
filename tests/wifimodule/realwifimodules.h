// realwifimodules.h - the station harness's module-tests fake with the real
// Wi-Fi module starters and bodies behind it (custom/wifimodule.h), for
// whole cameras that run the real module test on its own thread.
#pragma once

#include <atomic>
#include <functional>

#include "custom/wifimodule.h"
#include "pl/thread.h"
#include "qvtest/sessionfakes.h"
#include "session/devtestsession.h"

namespace wifitest {

// `failNextStart` makes the next Wi-Fi module starter find no thread to
// create; `beforeStart` and `afterStart`, when set, run on the session's
// test thread around each Wi-Fi module starter (a test's hooks to line
// windows up).
class RealWifiModules : public sessiontest::FakeModuleTests {
  public:
    void StartWifiModuleTestThread(CDevTestSession& s) override {
        if (beforeStart) {
            beforeStart(s);
        }
        if (failNextStart.exchange(false)) {
            pl::test::FailNextThreadCreation(1);
        }
        custom::StartWifiModuleTestThread(s);
        if (afterStart) {
            afterStart(s);
        }
    }
    void StartNetWifiModuleTestThread(CDevTestSession& s) override {
        custom::StartNetWifiModuleTestThread(s);
    }
    void TestWifiModuleSignal(CDevTestSession& s) override { custom::TestWifiModuleSignal(s); }
    void TestNetWifiModuleSignal(CDevTestSession& s) override {
        custom::TestNetWifiModuleSignal(s);
    }

    std::atomic<bool> failNextStart{false};
    // Set before any run.
    std::function<void(CDevTestSession&)> beforeStart;
    std::function<void(CDevTestSession&)> afterStart;
};

}  // namespace wifitest
