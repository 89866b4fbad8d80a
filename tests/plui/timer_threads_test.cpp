// Timers as the prompts and preview windows use them: set from any thread,
// run on the owner, killed from inside their own tick, restarted by the same
// id, coalesced for a busy owner.
#include <gtest/gtest.h>

#include <atomic>

#include "pl/test/uitest.h"
#include "pl/thread.h"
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
