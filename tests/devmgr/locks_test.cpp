// The four windows share the audio token, the full-screen, label and
// aging-burn locks: one holder at a time, only the holder releases, and a
// session waiting for the end of full screen goes on when it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "devmgr_fixture.h"
#include "pl/thread.h"
#include "qvtest/gbk.h"

namespace {

// Checks the locks that the windows share through one device manager: audio token, label print,
// aging burn and full screen. Contending threads show that a lock has one holder at a time, and a
// second thread shows that ownership belongs to the thread that took it. Results are read from the
// events that the fake cells record and from lines in the day's log, where positions also prove
// the order of steps. The last tests cover the per-window audio, flag and rectangle state kept
// beside the locks.
TEST_F(DevMngerTest, SelectingAudioOpensOneWindowAndMutesTheOthers) {
    auto m = Make();
    ASSERT_TRUE(m->SelectAudioChannel(1));
    EXPECT_EQ(cells_[1].Events(), std::vector<std::string>{"AudioOn"});
    // The other windows get their AudioOff even though none of them was open.
    for (int i : {0, 2, 3}) {
        EXPECT_EQ(cells_[i].Events(), std::vector<std::string>{"AudioOff"});
    }
    EXPECT_TRUE(m->ReleaseAudioChannel(1));
    EXPECT_EQ(cells_[1].Events(), (std::vector<std::string>{"AudioOn", "AudioOff"}));
}

TEST_F(DevMngerTest, TwoContendingWindowsHoldTheAudioTokenInTurn) {
    auto m = Make();
    constexpr int kRounds = 100;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    const auto play = [&](int window) {
        for (int i = 0; i < kRounds; ++i) {
            m->SelectAudioChannel(window);
            // fetch_add returns the count before the add, so anything but 0 means the other thread
            // is between its select and its release.
            if (inside.fetch_add(1) != 0) {
                overlap = true;
            }
            // Gives the other thread a chance to run while the token is held, so that a broken
            // lock would show as an overlap.
            std::this_thread::yield();
            inside.fetch_sub(1);
            m->ReleaseAudioChannel(window);
        }
    };
    std::thread a(play, 0);
    std::thread b(play, 2);
    a.join();
    b.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(cells_[0].Count("AudioOn"), kRounds);
    EXPECT_EQ(cells_[2].Count("AudioOn"), kRounds);
    // Each window is muted by the other's selections and by its own release.
    EXPECT_EQ(cells_[0].Count("AudioOff"), 2 * kRounds);
    EXPECT_EQ(cells_[2].Count("AudioOff"), 2 * kRounds);
    EXPECT_EQ(cells_[1].Count("AudioOn"), 0);
    // Window 1 never selects, yet both threads' selections mute it: 100 + 100 = 200. A release
    // therefore mutes just its own window, or this count would be higher.
    EXPECT_EQ(cells_[1].Count("AudioOff"), 2 * kRounds);
}

TEST_F(DevMngerTest, ReleaseByANonOwnerIsRefusedAndTheOwnerKeepsTheLock) {
    auto m = Make();
    std::mutex mu;
    std::condition_variable cv;
    int step = 0;
    bool ownerReleased = false;
    bool ownerLabelReleased = false;
    std::thread owner([&] {
        m->SelectAudioChannel(3);
        m->LockLabelPrint();
        {
            // The step value under mu keeps the owner thread alive and holding both locks until
            // the main thread has tried its releases. The predicates make a notify that comes
            // before the wait harmless.
            std::unique_lock<std::mutex> lock(mu);
            step = 1;
            cv.notify_all();
            cv.wait(lock, [&] { return step == 2; });
        }
        // Must run on the thread that took the locks. The two plain bools are read after join,
        // which orders these writes before the reads.
        ownerReleased = m->ReleaseAudioChannel(3);
        ownerLabelReleased = m->UnlockLabelPrint();
    });
    {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return step == 1; });
    }
    // Window 3 is the right window, but this is the wrong thread: the holder is known by its
    // thread, not by the window number.
    EXPECT_FALSE(m->ReleaseAudioChannel(3));
    EXPECT_FALSE(m->UnlockLabelPrint());
    // Nobody holds this lock at all, and releasing it is refused too.
    EXPECT_FALSE(m->UnlockAgingBurn());
    EXPECT_EQ(cells_[3].Count("AudioOff"), 0) << "a refused release changes nothing";
    {
        std::lock_guard<std::mutex> lock(mu);
        step = 2;
    }
    cv.notify_all();
    owner.join();
    EXPECT_TRUE(ownerReleased);
    EXPECT_TRUE(ownerLabelReleased);
    // One line for the main thread's refused call; the owner's own release adds none.
    EXPECT_EQ(Occurrences(Log(), "ReleaseAudioChannel：当前线程"), 1);
    EXPECT_EQ(Occurrences(Log(), "UnlockLabelPrint：当前线程"), 1);
    // Free again for anyone.
    EXPECT_TRUE(m->LockAgingBurn());
    EXPECT_TRUE(m->UnlockAgingBurn());
}

TEST_F(DevMngerTest, FullScreenLockIsHeldExactlyWhileFullScreen) {
    auto m = Make();
    m->SetFullScreen(true);
    // A repeated switch-on neither blocks nor has to be matched: the single switch-off below frees
    // the lock, although the log shows two entries and one exit.
    m->SetFullScreen(true);
    std::atomic<bool> waited{false};
    std::thread session([&] { waited = m->WaitFullScreenCancel(2); });
    // The session writes its waiting line before it blocks on the lock.
    const std::string waiting = "2 = 等待全屏取消状态.....";
    // Waits for the log line so that the check of waited runs while the session is at the lock,
    // not before its thread has started. The loop is bounded, and the assert after it reports a
    // line that never came.
    for (int i = 0; i < 100000 && Log().find(waiting) == std::string::npos; ++i) {
        std::this_thread::yield();
    }
    ASSERT_NE(Log().find(waiting), std::string::npos);
    EXPECT_FALSE(waited.load());
    m->SetFullScreen(false);
    session.join();
    EXPECT_TRUE(waited.load());
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, "# = 进入全屏....."), 2);
    EXPECT_EQ(Occurrences(log, "# = 退出全屏....."), 1);
    // The lock is released before the exit line is written, so the session
    // may log first; it never gets the lock while full screen lasts.
    EXPECT_LT(log.rfind("# = 进入全屏....."), log.find("2 = 获得全屏取消状态....."));
    // Free: a second wait passes at once.
    EXPECT_TRUE(m->WaitFullScreenCancel(1));
    // Starts at 9 so that the -1 proves the call writes the window even when it returns false.
    int window = 9;
    EXPECT_FALSE(m->GetFullScreenChannel(window));
    EXPECT_EQ(window, -1);
}

TEST_F(DevMngerTest, FullScreenAudioFollowsEachWindowsState) {
    auto m = Make();
    m->SetChannelAudio(true, 1);
    // The repeat and the out-of-range window 7 change nothing: four calls leave two opening lines
    // in the log, for windows 1 and 3.
    m->SetChannelAudio(true, 1);
    m->SetChannelAudio(true, 3);
    m->SetChannelAudio(true, 7);
    int window = -1;
    m->SetFullScreen(true);
    // Windows 1 and 3 both have audio on and 3 is reported; once 3 is switched off, the answer
    // falls back to 1.
    EXPECT_TRUE(m->GetFullScreenChannel(window));
    EXPECT_EQ(window, 3);
    m->SetChannelAudio(false, 3);
    m->SetChannelAudio(false, 3);
    EXPECT_TRUE(m->GetFullScreenChannel(window));
    EXPECT_EQ(window, 1);
    m->SetFullScreen(false);
    // Leaving full screen sends no AudioOff: window 1 keeps its single AudioOn.
    EXPECT_EQ(cells_[1].Events(), std::vector<std::string>{"AudioOn"});
    EXPECT_EQ(cells_[3].Events(), (std::vector<std::string>{"AudioOn", "AudioOff"}));
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, "窗口已被全屏，正在打开该窗口的音频码流"), 2);
    EXPECT_EQ(Occurrences(log, "3 = 窗口全屏已被关闭，正在关闭该窗口的音频码流"), 1);
}

TEST_F(DevMngerTest, QrFlagsBusyFlagAndRectangles) {
    auto m = Make();
    EXPECT_FALSE(m->AnyChannelFlag());
    m->SetChannelFlag(2, true);
    // Window 9 is out of range and must be dropped. Were it stored, the flag would still read true
    // after window 2 is cleared.
    m->SetChannelFlag(9, true);
    EXPECT_TRUE(m->AnyChannelFlag());
    m->SetChannelFlag(2, false);
    EXPECT_FALSE(m->AnyChannelFlag());
    EXPECT_FALSE(m->IsBusy());
    m->SetBusy();
    EXPECT_TRUE(m->IsBusy());
    m->SetWindowRect(1, {10, 20, 30, 40});
    const DevMngerRect r = m->GetWindowRect(1);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{10, 20, 30, 40}));
    // A window whose rectangle was never set reads as zero.
    EXPECT_EQ(m->GetWindowRect(0).right, 0);
}

}  // namespace
