// Timers as the prompts and preview windows use them: set from any thread,
// run on the owner, killed from inside their own tick, restarted by the same
// id, coalesced for a busy owner.
#include <gtest/gtest.h>

#include <atomic>

#include "pl/test/uitest.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "pl/ui/wnd.h"
#include "queue.h"
#include "testwindows.h"

namespace plui_test {
namespace {

using pl::test::UiTest;

class Ticks : public Wnd {
  public:
    std::vector<std::pair<UINT_PTR, DWORD>> ticks;  // (id, thread)
    bool killInside = false;

  protected:
    void OnTimer(UINT_PTR id) override {
        ticks.emplace_back(id, GetCurrentThreadId());
        if (killInside) {
            KillTimer(id);
        }
    }
};

TEST_F(UiTest, TimerSetFromAStepThreadFiresOnTheOwner) {
    Ticks w;
    ASSERT_TRUE(w.Create("preview", WS_POPUP, RECT{0, 0, 10, 10}, nullptr));
    std::atomic<bool> set{false};
    ASSERT_TRUE(pl::StartWorker("step", [&] {
        w.SetTimer(1, 1000);
        set = true;
    }));
    ASSERT_TRUE(WaitFor([&] { return set.load(); }));
    AdvanceTime(3000);
    ASSERT_EQ(w.ticks.size(), 3u);
    EXPECT_EQ(w.ticks[0].first, 1u);
    EXPECT_EQ(w.ticks[0].second, GetCurrentThreadId());
    w.DestroyWindow();
    AdvanceTime(2000);
    EXPECT_EQ(w.ticks.size(), 3u) << "timers die with their window";
}

TEST_F(UiTest, TimerRules) {
    struct Case {
        const char* name;
        std::function<void(UiTest&, Ticks&)> act;
        std::size_t ticks;
    };
    const Case cases[] = {
        {"id 0 is a timer like any other",
         [](UiTest& t, Ticks& w) {
             w.SetTimer(0, 100);
             t.AdvanceTime(300);
         },
         3},
        {"KillTimer inside its own tick stops it",
         [](UiTest& t, Ticks& w) {
             w.killInside = true;
             w.SetTimer(5, 100);
             t.AdvanceTime(1000);
         },
         1},
        {"the same id restarts the period",
         [](UiTest& t, Ticks& w) {
             w.SetTimer(1, 100);
             t.AdvanceTime(60);
             w.SetTimer(1, 100);
             t.AdvanceTime(60);
             EXPECT_TRUE(w.ticks.empty());
             t.AdvanceTime(40);
         },
         1},
        {"a busy owner gets one coalesced tick",
         [](UiTest& t, Ticks& w) {
             w.SetTimer(2, 100);
             t.Clock().Advance(550);  // nobody dispatches meanwhile
             t.AdvanceTime(0);
             EXPECT_EQ(w.ticks.size(), 1u);
             t.AdvanceTime(99);
             EXPECT_EQ(w.ticks.size(), 1u) << "the next one is a period after the delivery";
             t.AdvanceTime(1);
         },
         2},
        {"periods below 10 ms count as 10",
         [](UiTest& t, Ticks& w) {
             w.SetTimer(3, 1);
             t.AdvanceTime(50);
         },
         5},
        {"KillTimer from another thread takes effect at once",
         [](UiTest& t, Ticks& w) {
             w.SetTimer(4, 100);
             std::atomic<bool> killed{false};
             pl::StartWorker("killer", [&] {
                 w.KillTimer(4);
                 killed = true;
             });
             t.WaitFor([&] { return killed.load(); });
             t.AdvanceTime(500);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ticks w;
        ASSERT_TRUE(w.Create("t", WS_POPUP, RECT{0, 0, 10, 10}, nullptr));
        c.act(*this, w);
        EXPECT_EQ(w.ticks.size(), c.ticks);
        w.DestroyWindow();
    }
}

// A tick whose handler takes longer than the period (a camera request in
// OnTimer) is due again when it returns. One pump still delivers each timer
// once, or the loop would run nothing but that timer and the window would
// take no input and no paint for a thousand ticks.
class SlowTicks : public Wnd {
  public:
    std::atomic<int> ticks{0};

  protected:
    void OnTimer(UINT_PTR) override {
        ++ticks;
        pl::Sleep(150);  // the test's clock: the time passes at once
    }
};

TEST_F(UiTest, ASlowTimerHandlerTicksOncePerPump) {
    {
        SlowTicks w;
        ASSERT_TRUE(w.Create("slow", WS_POPUP, RECT{0, 0, 10, 10}, nullptr));
        w.SetTimer(1, 100);
        Clock().Advance(100);
        pl::ui::PumpWaitingMessages();
        // The GUI's pump drains the queue twice (with Qt's events, then once
        // more): a tick in each at most.
        EXPECT_GE(w.ticks.load(), 1);
        EXPECT_LE(w.ticks.load(), 2) << "GUI thread";
        w.DestroyWindow();
    }
    // A worker's pump: its handler moves the clock as a slow request would.
    std::atomic<int> ticks{-1};
    std::atomic<bool> done{false};
    ASSERT_TRUE(pl::StartWorker("slowtimer", [&] {
        class Worker : public Wnd {
          public:
            int n = 0;
            pl::ManualClock* clock = nullptr;

          protected:
            void OnTimer(UINT_PTR) override {
                ++n;
                clock->Advance(150);
            }
        } w;
        w.clock = &Clock();
        if (w.Create("slow worker", WS_POPUP, RECT{0, 0, 10, 10}, nullptr)) {
            w.SetTimer(1, 100);
            Clock().Advance(100);
            pl::ui::PumpWaitingMessages();
            ticks = w.n;
            w.DestroyWindow();
        }
        done = true;
    }));
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    EXPECT_EQ(ticks.load(), 1) << "worker thread";
    Clock().Advance(0);  // the test thread drives the clock again
}

// A thread's SetTimer finds the window's owner, then the window ends before
// the timer reaches the owner's queue: the late timer is not kept, or it
// would tick for a dead window as long as the program runs.
TEST_F(UiTest, TimerThatArrivesAfterItsWindowEndedIsNotKept) {
    auto gui = pl::ui::detail::ThreadQueue::Gui();
    ASSERT_NE(gui, nullptr);
    ASSERT_EQ(gui->NextDue(), pl::kNoDeadline);
    for (TIMERPROC proc : {TIMERPROC{nullptr}, TIMERPROC{[](Hwnd, UINT, UINT_PTR, DWORD) {}}}) {
        Ticks w;
        ASSERT_TRUE(w.Create("gone", WS_POPUP, RECT{0, 0, 10, 10}, nullptr));
        const Hwnd h = w.GetSafeHwnd();
        w.DestroyWindow();
        ASSERT_FALSE(pl::ui::IsWindow(h));
        gui->SetTimer(h, 9, 100, proc);  // what the late SetTimer does
        EXPECT_EQ(gui->NextDue(), pl::kNoDeadline);
        AdvanceTime(500);
        EXPECT_TRUE(w.ticks.empty());
    }
}

}  // namespace
}  // namespace plui_test
