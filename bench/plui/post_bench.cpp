// Cross-thread PostMessage to a worker-owned window against Qt's queued
// QMetaObject::invokeMethod between two threads: a stream thread posts its
// refresh and a fetch thread its list entries this way, so the layer should
// deliver at least half as many messages per second as Qt does.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <thread>

#include "pl/thread.h"
#include "pl/ui/msg.h"
#include "pl/ui/wnd.h"

namespace {

constexpr int kBatch = 10000;
constexpr pl::UINT kMsg = pl::WM_USER + 600;

class Counter : public pl::ui::Wnd {
  public:
    explicit Counter(std::atomic<long>* n) {
        OnMessage(kMsg, [n](pl::WPARAM, pl::LPARAM) {
            n->fetch_add(1, std::memory_order_relaxed);
            return 0;
        });
    }
};

void WaitCount(const std::atomic<long>& n, long want) {
    while (n.load(std::memory_order_relaxed) < want) {
        std::this_thread::yield();
    }
}

void BM_PostMessageToWorkerWindow(benchmark::State& state) {
    std::atomic<long> handled{0};
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> target{0};
    auto worker = pl::Thread::Begin(
        [&]() -> unsigned {
            Counter w(&handled);
            w.Create("bench", pl::WS_POPUP, pl::RECT{0, 0, 10, 10}, nullptr);
            target = static_cast<std::uint32_t>(w.GetSafeHwnd());
            pl::ui::WaitPumping([&] { return stop.load(); }, 50);
            w.DestroyWindow();
            return 0;
        },
        false, "bench-worker");
    // The window is made through the GUI thread, which is this one.
    while (target.load() == 0) {
        pl::ui::PumpWaitingMessages();
    }
    auto h = static_cast<pl::ui::Hwnd>(target.load());
    long sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            pl::ui::PostMessage(h, kMsg, static_cast<pl::WPARAM>(i), 0);
        }
        sent += kBatch;
        WaitCount(handled, sent);
    }
    state.SetItemsProcessed(sent);
    stop = true;
    pl::ui::PostMessage(h, pl::WM_NULL);
    while (worker->IsRunning()) {
        pl::ui::PumpWaitingMessages();
    }
}
BENCHMARK(BM_PostMessageToWorkerWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QtQueuedInvokeToWorkerThread(benchmark::State& state) {
    std::atomic<long> handled{0};
    QThread thread;
    QObject receiver;
    receiver.moveToThread(&thread);
    thread.start();
    long sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            QMetaObject::invokeMethod(
                &receiver, [&handled] { handled.fetch_add(1, std::memory_order_relaxed); },
                Qt::QueuedConnection);
        }
        sent += kBatch;
        WaitCount(handled, sent);
    }
    state.SetItemsProcessed(sent);
    thread.quit();
    thread.wait();
}
BENCHMARK(BM_QtQueuedInvokeToWorkerThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
