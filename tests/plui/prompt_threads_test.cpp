// The pattern of the operator prompts: DoModal on a worker thread, owned by
// a modeless window of the GUI thread, a countdown on timer id 0, and a
// registered broadcast filtered by window index.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "pl/clock.h"
#include "pl/test/uitest.h"
#include "pl/thread.h"
#include "pl/ui/services.h"
#include "qvtest/gbk.h"
#include "testwindows.h"

namespace plui_test {
namespace {

using pl::test::ByTemplate;
using pl::test::ByTitle;
using pl::test::UiTest;

// Used from the prompts' worker threads as well as from the test, so the id is kept in a function
// static, which C++ initialises once even when threads race. Registering the same string gives the
// same id for the whole session.
UINT NewTestId() {
    static const UINT id = RegisterWindowMessage("KDR_NEW_TEST_1717376400");
    return id;
}

// Shared between a prompt on its worker thread and the test. enabled is atomic and list is guarded
// by mu, but lastLeft has neither: read it only after the prompt's future has been taken, which
// orders the worker's write before the read.
struct Verdicts {
    std::atomic<bool> enabled{true};
    std::mutex mu;
    std::vector<int> list;
    int lastLeft = 0;
    // Returns a copy, so the caller can compare it without holding the lock.
    std::vector<int> List() {
        std::lock_guard<std::mutex> lk(mu);
        return list;
    }
};

class CountdownPrompt : public Dialog {
  public:
    CountdownPrompt(Wnd* owner, Verdicts* v, int idx, int seconds)
        : Dialog(kPromptTemplate, owner), v_(v), idx_(idx), left_(seconds) {
        // The broadcast reaches every prompt, and each compares the index in wParam with its own.
        // The matching one closes without going through Finish, so it leaves no verdict behind.
        OnMessage(NewTestId(), [this](WPARAM w, LPARAM) {
            if (static_cast<int>(w) == idx_) {
                DestroyWindow();
                EndDialog(IDCANCEL);
            }
            return 0;
        });
        OnCommand(IDOK, [this] { Finish(1, IDOK); });
    }

  protected:
    bool OnInitDialog() override {
        // The first tick comes after a full second; until then the template's own text stays in
        // the control.
        SetTimer(0, 1000);
        return true;
    }
    void OnTimer(UINT_PTR) override {
        // Checked before the countdown, so a stopped session ends the prompt at its next tick,
        // however many seconds are left.
        if (!v_->enabled) {
            Finish(0, IDCANCEL);
            return;
        }
        // Zero is still shown for a second; the prompt ends on the tick after it. With 3 seconds
        // the ticks show 3, 2, 1 and 0, which leaves left_ at -1, and the fifth tick takes this
        // branch.
        if (left_ < 0) {
            v_->lastLeft = left_;
            OnCancel();
            return;
        }
        SetDlgItemText(1049, pl::str::Format("%2d  秒", left_--));
    }
    void OnCancel() override { Finish(0, IDCANCEL); }
    // The common end for an answer, a cancel, a time-out and a stopped session. The timer is
    // killed first so that no later tick can add a second verdict, and the lock is released before
    // DestroyWindow, which may run handlers.
    void Finish(int verdict, INT_PTR code) {
        KillTimer(0);
        {
            std::lock_guard<std::mutex> lk(v_->mu);
            v_->list.push_back(verdict);
        }
        DestroyWindow();
        EndDialog(code);
    }
    // Not owned: the Verdicts must outlive the prompt's thread, so the tests declare it before
    // they start the thread.
    Verdicts* v_;
    int idx_;
    int left_;
};

class PromptTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // The GUI thread's window that owns the prompts. It counts in Windows(), so a test with
        // four prompts sees five windows.
        ASSERT_TRUE(tips_.Create("", WS_POPUP | WS_VISIBLE, RECT{0, 0, 800, 600}, nullptr));
    }
    void TearDown() override {
        tips_.DestroyWindow();
        UiTest::TearDown();
    }
    Wnd* TipsParent() { return &tips_; }
    // A wait of zero only asks for the state and never blocks the GUI thread.
    bool Ready(std::future<INT_PTR>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    Wnd tips_;
};

// The test's clock, with a pause of real time before every park: a worker
// that has run out of work takes its time to reach the clock, as on a loaded
// machine.
class SlowToParkClock : public pl::Clock {
  public:
    explicit SlowToParkClock(pl::Clock& inner) : inner_(inner) {}
    std::uint64_t NowMs() override { return inner_.NowMs(); }
    std::chrono::system_clock::time_point Wall() override { return inner_.Wall(); }
    // The sleep is 20 ms of real time and does not move the inner clock. The deadline is passed on
    // unchanged, so the worker parks late but for the same moment.
    void Park(pl::Parker& self, std::uint64_t deadlineMs) override {
        ::usleep(20 * 1000);
        inner_.Park(self, deadlineMs);
    }
    // Threads are parked on the inner clock, so the wake-up has to be sent there.
    void WakeAll() override { inner_.WakeAll(); }

  private:
    pl::Clock& inner_;
};

// The countdown on the fixture's clock, and on the same clock reached slowly:
// moving time on waits until the prompt's thread is parked on the clock, so
// every tick it is due reaches it. The slow clock stays until the fixture
// has waited for the prompt threads.
class CountdownTest : public PromptTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        PromptTest::SetUp();
        // Wraps the fixture's clock, which is why the base SetUp runs first. Without the parameter
        // that clock is used directly.
        if (GetParam()) {
            slow_ = std::make_unique<SlowToParkClock>(Clock());
            pl::SetClock(slow_.get());
        }
    }
    std::unique_ptr<SlowToParkClock> slow_;
};

TEST_P(CountdownTest, WorkerPromptCountsDownAndTimesOut) {
    Verdicts v;
    auto r = RunModalOnThread([&] {
        CountdownPrompt d(TipsParent(), &v, 2, 3);
        return d.DoModal();
    });
    Hwnd h = WaitForWindow(ByTemplate(kPromptTemplate.id));
    // The "--" proves that nothing is counted before time moves, so the texts below come from the
    // ticks alone.
    EXPECT_THAT(Text(h, 1049), qvtest::GbkEq("--")) << "the template's text before the first tick";
    EXPECT_FALSE(tips_.IsWindowEnabled()) << "the prompt's owner is disabled";
    for (const char* text : {" 3  秒", " 2  秒", " 1  秒"}) {
        AdvanceTime(1000);
        EXPECT_THAT(Text(h, 1049), qvtest::GbkEq(text));
    }
    // Three ticks are done and left_ is 0. The first of these two seconds shows 0 and the second
    // ends the prompt.
    AdvanceTime(2000);  // 0, then the time-out tick
    ASSERT_TRUE(Ready(r));
    EXPECT_EQ(r.get(), IDCANCEL);
    // lastLeft starts at 0 and is written only in the time-out branch, so a negative value shows
    // which way the prompt ended.
    EXPECT_LT(v.lastLeft, 0);
    EXPECT_EQ(v.List(), std::vector{0});
    EXPECT_TRUE(tips_.IsWindowEnabled());
}

INSTANTIATE_TEST_SUITE_P(Clocks, CountdownTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SlowToPark" : "Steady");
                         });

TEST_F(PromptTest, NewTestClosesOnlyThePromptOfItsWindow) {
    Verdicts v[4];
    std::future<INT_PTR> r[4];
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value, since the loop moves on while the thread starts. The
        // arrays are captured by reference and have to stay until the last thread has finished.
        r[i] = RunModalOnThread([&, i] {
            CountdownPrompt d(TipsParent(), &v[i], i, 30);
            return d.DoModal();
        });
    }
    // The outcome of the wait is not looked at here; the ASSERT_EQ after Settle fails the test if
    // a prompt is missing.
    WaitFor([&] { return Windows().size() == 5; });
    Settle();
    ASSERT_EQ(Windows().size(), 5u);
    AdvanceTime(1000);

    // No prompt has index 7, so each one receives this message and must ignore it.
    SendNotifyMessage(Hwnd::Broadcast, NewTestId(), 7, 0);  // no such window
    SendNotifyMessage(Hwnd::Broadcast, NewTestId(), 2, 0);
    Settle();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Ready(r[i]), i == 2) << "prompt " << i;
    }
    EXPECT_EQ(r[2].get(), IDCANCEL);
    EXPECT_TRUE(v[2].List().empty()) << "closed without a verdict";
    // The other three are closed too, so that their threads end before v and r, which they use, go
    // out of scope.
    for (int i : {0, 1, 3}) {
        SendNotifyMessage(Hwnd::Broadcast, NewTestId(), static_cast<WPARAM>(i), 0);
    }
    Settle();
    for (int i : {0, 1, 3}) {
        ASSERT_TRUE(Ready(r[i]));
        EXPECT_EQ(r[i].get(), IDCANCEL);
    }
}

TEST_F(PromptTest, StoppedSessionGivesExactlyOneFailedVerdict) {
    Verdicts v;
    auto r = RunModalOnThread([&] {
        CountdownPrompt d(TipsParent(), &v, 0, 20);
        return d.DoModal();
    });
    Hwnd h = WaitForWindow(ByTemplate(kPromptTemplate.id));
    AdvanceTime(2000);
    // Two ticks have passed, so 18 seconds are left and the prompt cannot have timed out by
    // itself. Of the next five seconds the first tick gives the verdict 0, and the remaining ones
    // must add nothing.
    v.enabled = false;
    AdvanceTime(5000);
    ASSERT_TRUE(Ready(r));
    EXPECT_EQ(r.get(), IDCANCEL);
    EXPECT_EQ(v.List(), std::vector{0});
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(PromptTest, MouseClickOnAWorkerPromptGoesThroughItsThread) {
    Verdicts v;
    auto r = RunModalOnThread([&] {
        CountdownPrompt d(TipsParent(), &v, 1, 20);
        return d.DoModal();
    });
    Hwnd h = WaitForWindow(ByTemplate(kPromptTemplate.id));
    MouseClick(h, IDOK);  // press and release wait for the prompt's verdicts
    // Checked at once without Settle: if the click returned before the worker had dealt with it,
    // this would fail.
    ASSERT_TRUE(Ready(r));
    EXPECT_EQ(r.get(), IDOK);
    EXPECT_EQ(v.List(), std::vector{1});
}

// A worker returns with its window still open. The window must be destroyed by that same thread,
// while the C++ object lives on in the test.
TEST_F(UiTest, AThreadThatEndsTakesItsWindowsWithIt) {
    std::atomic<int> destroyedOn{0};
    class Leftover : public Wnd {
      public:
        std::atomic<int>* seen = nullptr;

      protected:
        // Records the thread that runs the handler, for comparison with the worker's own id.
        void OnDestroy() override { *seen = static_cast<int>(GetCurrentThreadId()); }
    };
    std::atomic<std::uint32_t> handle{0};
    std::atomic<int> workerId{0};
    // Declared after destroyedOn, to which it keeps a pointer, so it is destroyed first. Being
    // held out here, it also rules out that its destructor closed the window.
    std::unique_ptr<Leftover> object;  // outlives its window, as objects may
    auto r = RunModalOnThread([&]() -> INT_PTR {
        object = std::make_unique<Leftover>();  // its window is left open on purpose
        Leftover* w = object.get();
        w->seen = &destroyedOn;
        w->Create("leftover", WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50}, nullptr);
        handle = static_cast<std::uint32_t>(w->GetSafeHwnd());
        workerId = static_cast<int>(GetCurrentThreadId());
        return 0;
    });
    ASSERT_TRUE(
        WaitFor([&] { return r.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // A result that is ready does not yet mean that the thread has cleaned up, so the end of the
    // window is waited for separately.
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(static_cast<Hwnd>(handle.load())); }));
    EXPECT_EQ(destroyedOn.load(), workerId.load()) << "its handlers ran on the ending thread";
    EXPECT_FALSE(PostMessage(static_cast<Hwnd>(handle.load()), WM_USER));
}

TEST_F(PromptTest, AnswerButtonGivesItsVerdictFromTheGui) {
    Verdicts v;
    auto r = RunModalOnThread([&] {
        CountdownPrompt d(TipsParent(), &v, 1, 20);
        return d.DoModal();
    });
    Hwnd h = WaitForWindow(ByTemplate(kPromptTemplate.id));
    Click(h, IDOK);
    ASSERT_TRUE(Ready(r));
    EXPECT_EQ(r.get(), IDOK);
    EXPECT_EQ(v.List(), std::vector{1});
}

// A prompt whose handler asks a Yes/No question while its window's
// NewTestMessage arrives: the prompt dies under the box, and the handler
// must see that afterwards.
class AskingPrompt : public CountdownPrompt {
  public:
    AskingPrompt(Wnd* owner, Verdicts* v, int idx) : CountdownPrompt(owner, v, idx, 100) {
        OnCommand(IDOK, [this] {
            // The handle is saved before the box opens. Afterwards the window may be gone, and
            // only a handle taken earlier can still be tested with IsWindow. The object itself is
            // good until DoModal returns, so writing the members is fine.
            Hwnd self = GetSafeHwnd();
            answer = MessageBox(this, "确认放弃?", std::string_view("确认"), MB_YESNO);
            aliveAfter = IsWindow(self);
        });
    }
    // Both start with values the test does not expect, -1 and true, so 0 and false prove that the
    // handler ran on past the box.
    int answer = -1;
    bool aliveAfter = true;
};

TEST_F(PromptTest, PromptDestroyedUnderItsMessageBox) {
    Verdicts v;
    // This text gets a real window, which the test finds by its title and sends a key to.
    Boxes().ShowReal("确认放弃?");
    std::atomic<int> answer{-1};
    std::atomic<bool> alive{true};
    auto r = RunModalOnThread([&] {
        AskingPrompt d(TipsParent(), &v, 3);
        INT_PTR code = d.DoModal();
        // Read after DoModal has returned, by which time the handler that waited in the box has
        // finished and set both members.
        answer = d.answer;
        alive = d.aliveAfter;
        return code;
    });
    Hwnd h = WaitForWindow(ByTemplate(kPromptTemplate.id));
    Click(h, IDOK);
    // The click has returned although the handler is still inside MessageBox, which is what lets
    // the test act while the box is open.
    Hwnd box = WaitForWindow(ByTitle("确认"));
    ASSERT_NE(box, Hwnd::Null);
    Key(box, VK_ESCAPE);  // a Yes/No box ignores Escape
    EXPECT_TRUE(IsWindow(box));
    SendNotifyMessage(Hwnd::Broadcast, NewTestId(), 3, 0);
    Settle();
    ASSERT_TRUE(Ready(r));
    EXPECT_EQ(r.get(), IDCANCEL);
    EXPECT_FALSE(IsWindow(box)) << "the box died with its owner";
    // Neither IDYES nor IDNO: a box that dies with its owner returns 0, so a handler must not take
    // every answer but IDYES for a No.
    EXPECT_EQ(answer.load(), 0);
    EXPECT_FALSE(alive.load());
    ASSERT_EQ(Boxes().shown().size(), 1u);
    // The box was run on the prompt's worker thread, not on the GUI thread the test runs on.
    EXPECT_NE(Boxes().shown()[0].threadId, GetCurrentThreadId());
}

// A scanner dialog on a worker: it swallows Escape in PreTranslateMessage
// and takes the code with the closing Enter.
class ScanPrompt : public Dialog {
  public:
    ScanPrompt() : Dialog(kPromptTemplate) {}
    std::string code;
    std::vector<UINT> keysSeen;
    int okCount = 0;

    // True stops Escape before the dialog can take it as a cancel. All other keys, Enter among
    // them, are noted and passed on, so they reach the edit and OnOK.
    bool PreTranslateMessage(Msg& m) override {
        if (m.message == WM_KEYDOWN) {
            keysSeen.push_back(static_cast<UINT>(m.wParam));
            if (m.wParam == VK_ESCAPE) {
                return true;
            }
        }
        return false;
    }

  protected:
    // The text is read before EndDialog, while the edit still exists. The count would show an
    // Enter that was handled twice.
    void OnOK() override {
        ++okCount;
        code = GetDlgItemText(kEdit);
        EndDialog(IDOK);
    }
};

TEST_F(UiTest, ScannerKeysKeepTheirOrderBeforeTheClosingEnter) {
    std::string scanned;
    // Builds letters in turn with a digit after every seventh, beginning ABCD3EFGHIJK0L. No two
    // neighbours are equal, so any two swapped keys change the text. The loop yields 229
    // characters, which are then cut to 200.
    for (int i = 0; i < 200; ++i) {
        scanned += static_cast<char>('A' + i % 26);
        if (i % 7 == 3) {
            scanned += static_cast<char>('0' + i % 10);
        }
    }
    scanned.resize(200);
    std::string code;
    std::atomic<int> oks{0};
    std::atomic<std::size_t> escapes{0};
    auto r = RunModalOnThread([&] {
        ScanPrompt d;
        INT_PTR rc = d.DoModal();
        // code is a plain string written on the worker; the test reads it only after r.get().
        code = d.code;
        oks = d.okCount;
        escapes =
            static_cast<std::size_t>(std::count(d.keysSeen.begin(), d.keysSeen.end(), VK_ESCAPE));
        return rc;
    });
    Hwnd h = WaitForWindow(ByTemplate(kPromptTemplate.id));
    Key(h, VK_ESCAPE);  // swallowed on the worker: the dialog stays
    EXPECT_TRUE(IsWindow(h));
    // Sent as 120 characters and then 80 with the closing Enter, so the order must hold across two
    // calls as well as within one.
    TypeText(h, kEdit, scanned.substr(0, 120));
    TypeText(h, kEdit, scanned.substr(120), true);
    ASSERT_TRUE(
        WaitFor([&] { return r.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(r.get(), IDOK);
    EXPECT_EQ(code, scanned);
    EXPECT_EQ(oks.load(), 1);
    EXPECT_EQ(escapes.load(), 1u);
}

// Four prompts whose timers put the focus back into their edit, as the
// scan prompts do: each one's focus ends in its own edit.
class FocusKeeper : public Dialog {
  public:
    explicit FocusKeeper(int idx) : Dialog(kPromptTemplate), idx_(idx) {
        OnMessage(NewTestId(), [this](WPARAM w, LPARAM) {
            if (static_cast<int>(w) == idx_) {
                DestroyWindow();
                EndDialog(IDCANCEL);
            }
            return 0;
        });
    }

  protected:
    bool OnInitDialog() override {
        // Each prompt is 280 wide and they start 300 apart, so none covers another: index 1 spans
        // 300 to 580.
        MoveWindow(RECT{idx_ * 300, 0, idx_ * 300 + 280, 150});
        SetTimer(1, 200);
        return true;
    }
    // Takes the focus back on every tick, wherever the operator has put it.
    void OnTimer(UINT_PTR) override { GotoDlgCtrl(kEdit); }
    int idx_;
};

TEST_F(UiTest, FourFocusKeepersEachKeepTheirOwnEdit) {
    std::future<INT_PTR> r[4];
    for (int i = 0; i < 4; ++i) {
        r[i] = RunModalOnThread([i] {
            FocusKeeper d(i);
            return d.DoModal();
        });
    }
    // Four and not five: this test uses the plain fixture, without the owner window of PromptTest.
    WaitFor([&] { return Windows().size() == 4; });
    Settle();
    std::vector<Hwnd> prompts;
    for (const auto& w : Windows()) {
        prompts.push_back(w.hwnd);
        Control(GetDlgItem(w.hwnd, IDOK)).SetFocus();  // the operator clicked a button
    }
    Settle();
    for (Hwnd p : prompts) {
        // Confirms that the focus really left the edit; otherwise the check after the ticks could
        // pass without any timer having run.
        EXPECT_EQ(FocusId(p), IDOK);
    }
    // 600 ms is three periods of the 200 ms timer.
    AdvanceTime(600);
    for (Hwnd p : prompts) {
        EXPECT_EQ(FocusId(p), kEdit);
    }
    // Windows() need not list the prompts by index, so each is closed by its index in the
    // broadcast and not through its handle.
    for (int i = 0; i < 4; ++i) {
        SendNotifyMessage(Hwnd::Broadcast, NewTestId(), static_cast<WPARAM>(i), 0);
    }
    Settle();
    for (auto& f : r) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(f.get(), IDCANCEL);
    }
}

}  // namespace
}  // namespace plui_test
