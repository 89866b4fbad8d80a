// The gateway test-device object between threads: the gateway's own talk
// test runs on the talk thread while the run goes on with the next step, and
// the object must still be called one operation at a time.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "qvtest/sessionfakes.h"
#include "session/testdevice.h"
#include "session_fixture.h"

namespace sessiontest {
namespace {

class TestDeviceThreads : public SessionTest {};

// Guards the object's one-call-at-a-time rule: a second thread's operation
// waits until the running one has returned. The first operation holds on
// until the second enters or a while has passed, so an overlap is seen at
// once and a correct run only waits.
TEST_F(TestDeviceThreads, OperationsFromTwoThreadsNeverOverlap) {
    FakeTestDevice device;
    auto session = MakeSession();
    session->m_pTestDevice = &device;

    std::mutex mutex;
    std::condition_variable changed;
    bool talkInside = false;
    bool ledKnocking = false;
    bool ledEntered = false;
    std::atomic<bool> overlap{false};

    std::thread talk([&] {
        session->WithTestDevice([&](ITestDevice& d) {
            std::unique_lock<std::mutex> lock(mutex);
            talkInside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return ledKnocking; });
            changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return ledEntered; });
            talkInside = false;
            return d.TalkTest();
        });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return talkInside; });
    }
    std::thread led([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ledKnocking = true;
            changed.notify_all();
        }
        session->WithTestDevice([&](ITestDevice& d) {
            std::lock_guard<std::mutex> lock(mutex);
            ledEntered = true;
            overlap = talkInside;
            changed.notify_all();
            return d.BlinkLed();
        });
    });
    talk.join();
    led.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(device.Positions(), (std::vector<int>{kTestDeviceTalk, kTestDeviceLedBlink}));
    session->m_pTestDevice = nullptr;  // not the library's object
}

}  // namespace
}  // namespace sessiontest
