// One writer hands frames to 1, 2 or 4 readers: the frame queue (frames
// written once in place, readers poll and look at them without copying)
// against a copying fan-out (std::mutex, std::condition_variable, one
// std::deque of copied frames per reader), 1 KiB and 64 KiB frames in
// groups of 25. Both keep at most two groups per reader, so a slow reader
// skips frames in both rather than growing a backlog.
//
// The writer is the benchmark loop (one frame per iteration); readers run
// on their own threads. "delivered" is the rate of frames all readers
// together received; each reader touches one byte per 4 KiB of every frame
// it gets, the same work in both.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "rz/memalloc.h"
#include "rz/slideq.h"

namespace {

constexpr int kGroup = 25;
constexpr size_t kBacklog = 2 * kGroup;

unsigned Touch(const unsigned char* data, size_t size) {
    unsigned sum = 0;
    for (size_t i = 0; i < size; i += 4096) {
        sum += data[i];
    }
    return sum + data[size - 1];
}

void BM_SlideQ(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const int readers = static_cast<int>(state.range(1));
    SlideQ* queue = RZ_SlideQ_CreateV2(RZ_MemAlloc_OS(), 1, static_cast<uint32_t>(readers));
    std::vector<unsigned char> source(size, 0x5A);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> delivered{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < readers; ++k) {
        threads.emplace_back([&] {
            SlideQReader* r = queue->getReader(queue);
            unsigned sink = 0;
            int64_t count = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                const void* data = nullptr;
                int n = r->read(r, nullptr, &data);
                if (n > 0) {
                    sink += Touch(static_cast<const unsigned char*>(data), static_cast<size_t>(n));
                    ++count;
                } else {
                    std::this_thread::yield();
                }
            }
            benchmark::DoNotOptimize(sink);
            delivered += count;
            queue->releaseReader(queue, &r);
        });
    }
    uint64_t timestamp = 0;
    int64_t frame = 0;
    for (auto _ : state) {
        SlideQWriter* w = queue->getWriter(queue, static_cast<uint32_t>(size), frame % kGroup == 0,
                                           static_cast<uint32_t>(timestamp),
                                           static_cast<uint32_t>(timestamp >> 32), 1);
        w->write(w, source.data(), static_cast<uint32_t>(size));
        queue->releaseWriter(queue, &w);
        timestamp += 40000;
        ++frame;
    }
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    state.counters["delivered"] =
        benchmark::Counter(static_cast<double>(delivered.load()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
    RZ_SlideQ_Free(&queue);
}

// The baseline: every reader gets its own copy of every frame.
class CopyFanout {
  public:
    explicit CopyFanout(int readers) : queues_(static_cast<size_t>(readers)) {}

    void Publish(const unsigned char* data, size_t size) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& q : queues_) {
                if (q.size() >= kBacklog) {
                    q.pop_front();
                }
                q.emplace_back(data, data + size);
            }
        }
        cv_.notify_all();
    }

    // The next frame of reader k, or false once stopped.
    bool Take(int k, std::vector<unsigned char>* frame) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto& q = queues_[static_cast<size_t>(k)];
        cv_.wait(lock, [&] { return stop_ || !q.empty(); });
        if (q.empty()) {
            return false;
        }
        *frame = std::move(q.front());
        q.pop_front();
        return true;
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::vector<std::deque<std::vector<unsigned char>>> queues_;
};

void BM_CopyFanout(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const int readers = static_cast<int>(state.range(1));
    CopyFanout fanout(readers);
    std::vector<unsigned char> source(size, 0x5A);
    std::atomic<int64_t> delivered{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < readers; ++k) {
        threads.emplace_back([&, k] {
            std::vector<unsigned char> frame;
            unsigned sink = 0;
            int64_t count = 0;
            while (fanout.Take(k, &frame)) {
                sink += Touch(frame.data(), frame.size());
                ++count;
            }
            benchmark::DoNotOptimize(sink);
            delivered += count;
        });
    }
    for (auto _ : state) {
        fanout.Publish(source.data(), size);
    }
    fanout.Stop();
    for (auto& t : threads) {
        t.join();
    }
    state.counters["delivered"] =
        benchmark::Counter(static_cast<double>(delivered.load()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

void Shapes(benchmark::internal::Benchmark* b) {
    for (int64_t size : {1024, 65536}) {
        for (int64_t readers : {1, 2, 4}) {
            b->Args({size, readers});
        }
    }
    b->ArgNames({"bytes", "readers"})->UseRealTime();
}

BENCHMARK(BM_SlideQ)->Apply(Shapes);
BENCHMARK(BM_CopyFanout)->Apply(Shapes);

}  // namespace

BENCHMARK_MAIN();
