// Window messages between threads: broadcast reach and order, payloads of
// dropped posts, sends that cross while a GUI wait pumps, getters after
// setters, and a bounded stress of senders against a window that keeps
// being destroyed and re-created.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "pl/sync.h"
#include "pl/test/uitest.h"
#include "pl/thread.h"
#include "pl/ui/wnd.h"
#include "qvtest/gbk.h"
#include "testwindows.h"

namespace plui_test {
namespace {

using pl::test::UiTest;

// Runs windows on the test's own thread and on worker threads and checks which thread handles a
// message, in what order, and what becomes of one nobody handles. Windows are created first; their
// handles then reach the other threads as plain values or through atomics. Results come back
// through atomics, futures or the mutex-guarded list declared here. Workers capture the test's
// locals by reference, so a test waits for a flag, a counter or a future before it ends, and on
// the GUI side that wait has to keep dispatching messages.
struct Seen {
    std::mutex mu;
    std::vector<std::pair<std::string, DWORD>> calls;  // (window, thread)
    void Add(const std::string& name) {
        std::lock_guard<std::mutex> lk(mu);
        calls.emplace_back(name, GetCurrentThreadId());
    }
    // Returns a copy made under the lock, so a test can index the result while another thread is
    // still adding.
    std::vector<std::pair<std::string, DWORD>> Get() {
        std::lock_guard<std::mutex> lk(mu);
        return calls;
    }
};

// A custom window that records one message.
class Listener : public Wnd {
  public:
    // The handler is mapped in the constructor, before Create can run. It keeps the raw Seen
    // pointer, so the Seen must outlive the window.
    Listener(std::string name, Seen* seen, UINT msg) : name_(std::move(name)) {
        OnMessage(msg, [this, seen](WPARAM, LPARAM) {
            seen->Add(name_);
            return 0;
        });
    }

  private:
    std::string name_;
};

TEST_F(UiTest, BroadcastReachesTopLevelWindowsInOrderAndNoChild) {
    const UINT msg = RegisterWindowMessage("PLUI_TEST_BROADCAST");
    Seen seen;
    Listener a("A", &seen, msg), b("B", &seen, msg), child("child", &seen, msg);
    ASSERT_TRUE(a.Create("A", WS_POPUP, RECT{0, 0, 100, 100}, nullptr));
    ASSERT_TRUE(child.Create("c", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, &a, 7));
    pl::Event gate(true, false), made(true, false);
    std::atomic<bool> stop{false};
    // Needs no atomic: the worker writes it before made.Set(), and the test reads it only after
    // seeing that event set.
    DWORD workerId = 0;
    std::atomic<std::uint32_t> wh{0};
    auto done = RunModalOnThread([&]() -> INT_PTR {
        Listener w("W", &seen, msg);
        w.Create("W", WS_POPUP, RECT{0, 0, 50, 50}, nullptr);
        workerId = GetCurrentThreadId();
        wh = static_cast<std::uint32_t>(w.GetSafeHwnd());
        made.Set();
        gate.Wait(INFINITE);  // not dispatching: the broadcast must wait for us
        // Dispatching starts here, which lets W's copy of the broadcast in. W is a local of this
        // lambda, so the loop also keeps it alive until stop is set.
        WaitPumping([&] { return stop.load(); }, 5);
        return 0;
    });
    ASSERT_TRUE(WaitFor([&] { return made.IsSet(); }));
    ASSERT_TRUE(b.Create("B", WS_POPUP, RECT{0, 0, 100, 100}, nullptr));  // created after W

    // Windows of the calling thread are served inside this call, other threads' windows when those
    // threads next dispatch. So the list holds A and B on return, W becomes the third entry after
    // the gate opens, and a fourth name never belongs there because the child is not top-level.
    ASSERT_TRUE(SendNotifyMessage(Hwnd::Broadcast, msg, 2, 0));
    auto now = seen.Get();
    ASSERT_EQ(now.size(), 2u) << "same-thread windows before the call returns, W not yet";
    EXPECT_EQ(now[0].first, "A");
    EXPECT_EQ(now[1].first, "B");
    EXPECT_EQ(now[0].second, GetCurrentThreadId());

    gate.Set();
    // The result is not checked here; a timeout shows up in the size assertion that follows.
    WaitFor([&] { return seen.Get().size() == 3; });
    auto all = seen.Get();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].first, "W");
    EXPECT_EQ(all[2].second, workerId) << "handled on the window's own thread";
    // Set before the post, so that the loop finds its condition true when WM_NULL wakes it.
    stop = true;
    PostMessage(static_cast<Hwnd>(wh.load()), WM_NULL);  // wakes its loop
    ASSERT_TRUE(WaitFor(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(done.get(), 0);
    Settle();
    child.DestroyWindow();
    a.DestroyWindow();
    b.DestroyWindow();
}

// FreeInt is passed as a plain function and can capture nothing, so its count has to live outside
// the test, which resets it before the first post.
std::atomic<int> g_freed{0};
void FreeInt(void* p) {
    ++g_freed;
    delete static_cast<int*>(p);
}

// One window goes through three fates of a post: handled, dropped with the window, refused. The
// running totals tell them apart: g_freed goes 1, 2, 3 while handled stays at 1.
TEST_F(UiTest, PayloadOfAPostIsFreedExactlyOnceWhateverHappens) {
    const UINT msg = WM_USER + 110;
    int handled = 0;
    std::string text;
    class Target : public Wnd {};
    Target t;
    ASSERT_TRUE(t.Create("t", WS_POPUP, RECT{0, 0, 10, 10}, nullptr));
    // The handler is mapped after creation, as a window's map is fixed.
    struct Mapper : Wnd {
        using Wnd::OnMessage;
    };
    static_cast<Mapper&>(static_cast<Wnd&>(t)).OnMessage(msg, [&](WPARAM w, LPARAM l) {
        ++handled;
        text = TakeText(w);
        // The handler only reads the int. Deleting it here would free it twice, as FreeInt still
        // runs after the handler.
        EXPECT_EQ(*reinterpret_cast<int*>(l), 42);
        return 0;
    });
    Hwnd h = t.GetSafeHwnd();

    g_freed = 0;
    ASSERT_TRUE(PostMessage(h, msg, OwnText("服务器"), Owned(new int(42), FreeInt)));
    Settle();
    EXPECT_EQ(handled, 1);
    EXPECT_THAT(text, qvtest::GbkEq("服务器"));
    EXPECT_EQ(g_freed, 1) << "freed after the handler";

    // Queued, then the window goes: dropped, freed, no handler.
    ASSERT_TRUE(PostMessage(h, msg, OwnText("x"), Owned(new int(42), FreeInt)));
    // Nothing may pump between the post and this call, or the message would be handled instead of
    // dropped.
    t.DestroyWindow();
    Settle();
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(g_freed, 2);

    // Posted to a dead handle: refused and freed at once.
    EXPECT_FALSE(PostMessage(h, msg, OwnText("y"), Owned(new int(42), FreeInt)));
    // No Settle comes before this check, so the payload must have been freed inside PostMessage
    // itself.
    EXPECT_EQ(g_freed, 3);
    EXPECT_EQ(SendMessage(h, msg, 0, 0), 0);
    EXPECT_EQ(GetWindowText(h), "");
}

TEST_F(UiTest, GuiWaitPumpingServesAWorkerThatSendsToTheGui) {
    const UINT msg = WM_USER + 240;
    class Gui : public Wnd {
      public:
        Gui() {
            // The number must stay equal to msg above, which the worker sends.
            OnMessage(WM_USER + 240, [](WPARAM w, LPARAM) { return static_cast<LRESULT>(w * 2); });
        }
    } gui;
    ASSERT_TRUE(gui.Create("g", WS_POPUP, RECT{0, 0, 10, 10}, nullptr));
    std::atomic<bool> done{false};
    std::atomic<LRESULT> answer{0};
    Hwnd h = gui.GetSafeHwnd();
    ASSERT_TRUE(pl::StartWorker("sender", [&] {
        answer = SendMessage(h, msg, 21, 0);
        done = true;
    }));
    // The worker is blocked in SendMessage until this thread dispatches. A wait that merely slept
    // would leave both waiting for each other; here 21 goes in and 42 comes back.
    EXPECT_TRUE(WaitPumping([&] { return done.load(); }, 10, 60000)) << "the GUI's own wait";
    EXPECT_EQ(answer.load(), 42);
    gui.DestroyWindow();
}

TEST_F(UiTest, WorkerGetterAfterItsSetterSeesTheValue) {
    Recorder dlg;
    ASSERT_TRUE(dlg.Create());
    Hwnd edit = dlg.GetDlgItem(kEdit).GetSafeHwnd();
    std::vector<std::string> got;
    std::atomic<bool> done{false};
    ASSERT_TRUE(pl::StartWorker("setter", [&] {
        for (int i = 0; i < 50; ++i) {
            std::string v = "值" + std::to_string(i);
            SetWindowText(edit, v);  // queued
            // A mismatch stores the text that was read, so a failure prints it beside the expected
            // "same".
            got.push_back(GetWindowText(edit) == v ? "same" : GetWindowText(edit));
        }
        done = true;
    }));
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    EXPECT_EQ(got, std::vector<std::string>(50, "same"));
    dlg.DestroyWindow();
}

// Bounded stress: four worker-owned dialogs that send to a GUI window from
// their timers, four plain threads sending to it in a loop, and the GUI
// destroying and re-creating that window meanwhile.
TEST_F(UiTest, SendersAgainstARecreatedWindowNeverDeadlock) {
    // The dialogs' 10 ms timers must run by themselves, since nothing in this test advances the
    // test clock.
    UseRealClock();
    const UINT msg = WM_USER + 700;
    std::atomic<std::uint32_t> target{0};
    std::atomic<int> answered{0};
    std::atomic<bool> stop{false};
    class Echo : public Wnd {
      public:
        Echo() {
            // Echo turns 1 into 2, while a send to a dead handle gives 0, so comparing with 2
            // counts only sends that were really answered.
            OnMessage(WM_USER + 700, [](WPARAM w, LPARAM) { return static_cast<LRESULT>(w + 1); });
        }
    };
    class Ticker : public Dialog {
      public:
        Ticker(std::atomic<std::uint32_t>* t, std::atomic<int>* a, std::atomic<bool>* s)
            : Dialog(kPromptTemplate), t_(t), a_(a), s_(s) {}

      protected:
        bool OnInitDialog() override {
            SetTimer(0, 10);
            return true;
        }
        void OnTimer(UINT_PTR) override {
            // Checked before sending, so each dialog ends itself on its own thread, at its first
            // tick after stop is set.
            if (s_->load()) {
                EndDialog(IDCANCEL);
                return;
            }
            if (pl::ui::SendMessage(static_cast<Hwnd>(t_->load()), WM_USER + 700, 1, 0) == 2) {
                ++*a_;
            }
            SetDlgItemText(1049, std::to_string(a_->load()));
        }

      private:
        std::atomic<std::uint32_t>* t_;
        std::atomic<int>* a_;
        std::atomic<bool>* s_;
    };
    std::vector<std::future<INT_PTR>> dialogs;
    for (int i = 0; i < 4; ++i) {
        dialogs.push_back(RunModalOnThread([&]() -> INT_PTR {
            Ticker t(&target, &answered, &stop);
            return t.DoModal();
        }));
    }
    // Starts at the full count before any worker runs; counting up inside the workers could let
    // the wait below see zero too early.
    std::atomic<int> senders{4};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(pl::StartWorker("stress", [&] {
            for (int k = 0; k < 200000 && !stop; ++k) {
                if (SendMessage(static_cast<Hwnd>(target.load()), msg, 1, 0) == 2) {
                    ++answered;
                }
            }
            --senders;
        }));
    }
    for (int round = 0; round < 30; ++round) {
        Echo e;
        ASSERT_TRUE(e.Create("echo", WS_POPUP, RECT{0, 0, 10, 10}, nullptr));
        target = static_cast<std::uint32_t>(e.GetSafeHwnd());
        int before = answered.load();
        // Ends after six new answers (from 10, at 16), when no plain sender is left, or at the
        // time limit. A quiet round is no failure; only the total at the end must be above zero.
        WaitPumping([&] { return answered.load() > before + 5 || senders.load() == 0; }, 1, 2000);
        // New sends now go to a null handle, but a thread that has already loaded the old value
        // still races with DestroyWindow, which is the case under stress.
        target = 0;
        e.DestroyWindow();
    }
    stop = true;
    // Waits by pumping, because a sender may still be inside a send to this thread.
    EXPECT_TRUE(WaitPumping([&] { return senders.load() == 0; }, 2, 10000));
    for (auto& f : dialogs) {
        EXPECT_TRUE(WaitPumping(
            [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 2,
            10000));
        EXPECT_EQ(f.get(), IDCANCEL);
    }
    EXPECT_GT(answered.load(), 0);
}

}  // namespace
}  // namespace plui_test
