// Window messages between threads: a worker's sent WM_VALID_AREA_CIRCLE is
// handled on the GUI thread while the GUI waits for that very worker (the
// GUI's wait runs sent items), BroadcastNewTestMessage closes the prompts of
// one window index only, on the threads that run them, and the first
// callers of CDevMnger::GetInstance get one manager.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>

#include "common/devmnger.h"
#include "common/ui/newtestmessage.h"
#include "common/videostate.h"
#include "common/windowmessages.h"
#include "pl/path.h"
#include "pl/test/uitest.h"
#include "pl/thread.h"
#include "pl/ui/dialog.h"
#include "pl/ui/msg.h"
#include "qvtest/temp_dir.h"

namespace {

using pl::test::UiTest;
using pl::ui::Hwnd;

class ValidAreaReceiver : public pl::ui::Wnd {
  public:
    ValidAreaReceiver() {
        OnMessage(WM_VALID_AREA_CIRCLE, [this](pl::WPARAM w, pl::LPARAM l) -> pl::LRESULT {
            // The pointers live only while this runs: copy.
            onGui = pl::ui::IsGuiThread();
            std::memcpy(circle, reinterpret_cast<const void*>(w), sizeof circle);
            std::memcpy(&size, reinterpret_cast<const void*>(l), sizeof size);
            return 1;
        });
    }
    unsigned char circle[24] = {};
    VideoSizeInfo size;
    bool onGui = false;
};

TEST_F(UiTest, SentValidAreaCircleRunsWhileTheGuiWaitsForTheSender) {
    UseRealClock();
    ValidAreaReceiver main;
    ASSERT_TRUE(main.Create("", pl::WS_POPUP, pl::RECT{0, 0, 40, 40}, nullptr));
    const Hwnd target = main.GetSafeHwnd();
    std::atomic<bool> sent{false};
    const ValidAreaCircle expected{961, 541, 499, 0.75};
    auto worker = RunModalOnThread([&]() -> pl::INT_PTR {
        ValidAreaCircle circle = expected;  // the sender's own records
        VideoSizeInfo size;
        size.SetSize(1920, 1080);
        const pl::LRESULT result =
            pl::ui::SendMessage(target, WM_VALID_AREA_CIRCLE, reinterpret_cast<pl::WPARAM>(&circle),
                                reinterpret_cast<pl::LPARAM>(&size));
        sent = true;
        return result;
    });
    // The GUI thread waits for the worker, as the main window's stop does.
    ASSERT_TRUE(pl::ui::WaitPumping([&] { return sent.load(); }, 10, 10000));
    EXPECT_EQ(worker.get(), 1);
    EXPECT_TRUE(main.onGui);
    EXPECT_EQ(std::memcmp(main.circle, &expected, sizeof main.circle), 0);
    EXPECT_EQ(main.size.Width(), 1920);
    EXPECT_EQ(main.size.Height(), 1080);
    main.DestroyWindow();
}

const pl::ui::DialogTemplate kPrompt = {.id = 9201,
                                        .caption = "提示",
                                        .cx = 100,
                                        .cy = 40,
                                        .style = pl::WS_POPUP | pl::WS_CAPTION | pl::WS_VISIBLE,
                                        .controls = {}};

// An operator prompt of one preview window: it closes on NewTestMessage
// with its own window index.
class FakePrompt : public pl::ui::Dialog {
  public:
    explicit FakePrompt(int index) : Dialog(kPrompt), index_(index) {
        OnMessage(GetNewTestMessage(), [this](pl::WPARAM w, pl::LPARAM) -> pl::LRESULT {
            handledBy = pl::GetCurrentThreadId();
            if (static_cast<int>(w) == index_) {
                DestroyWindow();
                EndDialog(pl::IDCANCEL);
            }
            return 0;
        });
    }

    std::atomic<pl::DWORD> handledBy{0};

  private:
    int index_;
};

TEST_F(UiTest, NewTestMessageClosesThePromptsOfItsWindowIndexOnly) {
    UseRealClock();
    ASSERT_NE(RegisterNewTestMessage(), 0u);
    const int indexes[] = {2, 2, 0, 1, 3};
    std::array<std::atomic<FakePrompt*>, 5> prompts{};
    std::array<std::atomic<bool>, 5> ended{};
    std::array<std::atomic<pl::DWORD>, 5> runner{};
    std::array<std::atomic<pl::DWORD>, 5> handler{};
    std::vector<std::future<pl::INT_PTR>> runs;
    for (std::size_t i = 0; i < 5; ++i) {
        runs.push_back(RunModalOnThread([&, i]() -> pl::INT_PTR {
            FakePrompt prompt(indexes[i]);
            runner[i] = pl::GetCurrentThreadId();
            prompts[i] = &prompt;
            const pl::INT_PTR result = prompt.DoModal();
            handler[i] = prompt.handledBy.load();
            prompts[i] = nullptr;
            ended[i] = true;
            return result;
        }));
    }
    ASSERT_TRUE(WaitFor([&] {
        for (auto& p : prompts) {
            // Shown: made whole and in its modal loop (a prompt ended while
            // it is still being made never runs modally).
            if (p.load() == nullptr || !pl::ui::IsWindowVisible(p.load()->GetSafeHwnd())) {
                return false;
            }
        }
        return true;
    }));
    std::array<Hwnd, 5> handles{};
    for (std::size_t i = 0; i < 5; ++i) {
        handles[i] = prompts[i].load()->GetSafeHwnd();
    }

    EXPECT_TRUE(BroadcastNewTestMessage(2));
    // Each closed on the thread that runs it, and that thread went on.
    ASSERT_TRUE(WaitFor([&] { return ended[0].load() && ended[1].load(); }));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(runs[i].get(), pl::IDCANCEL);
        EXPECT_FALSE(pl::ui::IsWindow(handles[i]));
        EXPECT_EQ(handler[i].load(), runner[i].load());
    }
    for (std::size_t i = 2; i < 5; ++i) {
        SCOPED_TRACE(indexes[i]);
        EXPECT_FALSE(ended[i].load());
        EXPECT_TRUE(pl::ui::IsWindow(handles[i]));
    }
    // The other windows' prompts end the usual way.
    for (std::size_t i = 2; i < 5; ++i) {
        prompts[i].load()->EndDialog(pl::IDOK);
        ASSERT_TRUE(WaitFor([&] { return ended[i].load(); }));  // the GUI pumps meanwhile
        EXPECT_EQ(runs[i].get(), pl::IDOK);
    }
}

TEST(DevMngerSeam, FourFirstCallersGetOneManager) {
    // The four connection threads start while the grid is being made: the
    // manager must be built exactly once.
    qvtest::TempDir tmp;
    pl::test::SetModuleFileName(tmp.Path("Quorvex"));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::array<std::atomic<CDevMnger*>, 4> got{};
    std::vector<std::shared_ptr<pl::Thread>> threads;
    for (std::size_t i = 0; i < 4; ++i) {
        threads.push_back(pl::Thread::Begin(
            [&, i]() -> unsigned {
                ready.fetch_add(1);
                while (!go.load()) {
                }
                got[i] = &CDevMnger::GetInstance();
                return 0;
            },
            false, "first-call"));
        ASSERT_NE(threads.back(), nullptr);
    }
    while (ready.load() < 4) {
    }
    go = true;
    for (auto& t : threads) {
        t->Join();
    }
    for (auto& p : got) {
        EXPECT_EQ(p.load(), got[0].load());
        EXPECT_NE(p.load(), nullptr);
    }
    pl::test::SetModuleFileName("");
}

}  // namespace
