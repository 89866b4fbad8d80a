// The frame queue: key-frame rules, readers that hold dropped frames,
// the writer's limits, the group rate, and a writer with four readers
// checking every byte (run under ASan and TSan, where a frame freed under
// its reader or a race on the list shows).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rz/memalloc.h"
#include "rz/slideq.h"
#include "rze_test_support.h"

namespace {

using rzetest::AlignedBuffer;
using rzetest::Expect;
using rzetest::LogCapture;
using namespace std::chrono_literals;

// The bytes of frame seq: its number, then a pattern of it.
std::vector<unsigned char> FrameBytes(uint32_t seq, size_t size) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // The mask keeps the low byte of the sum: for seq 1, byte 4 is 131 + 28 = 159, and byte 18
        // is 131 + 126 = 257, which wraps to 1. Frames whose numbers differ by 256 share this
        // pattern, so the number copied in below is what tells them apart.
        bytes[i] = static_cast<unsigned char>((seq * 131u + i * 7u) & 0xFFu);
    }
    // The number overwrites the start of the pattern in the machine's own byte order. The min
    // keeps the copy inside a frame shorter than four bytes, which then carries just part of its
    // number.
    std::memcpy(bytes.data(), &seq, std::min(size, sizeof seq));
    return bytes;
}

// Gives a test one queue on the default allocator with room for four readers. Publish and Read
// share a convention: the first word of a frame is its number, so a reader's result can be checked
// without knowing which frame it was due.
class FrameQueue : public testing::Test {
  protected:
    void SetUp() override {
        // Taken before the queue exists, so that TearDown can compare against it. The default
        // allocator is shared by the whole process, so the difference counts and not the absolute
        // figure.
        usage_ = RZ_MemAlloc_OS()->usage(RZ_MemAlloc_OS());
        queue_ = RZ_SlideQ_CreateV2(nullptr, 0, 4);
        ASSERT_NE(queue_, nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when there is no queue to
        // free.
        if (queue_ != nullptr) {
            EXPECT_EQ(RZ_SlideQ_Free(&queue_), 0);
        }
        // Every node, lock and record went back to the allocator.
        EXPECT_EQ(RZ_MemAlloc_OS()->usage(RZ_MemAlloc_OS()), usage_);
    }

    // Publishes one frame filled with its pattern; the sequence number it
    // got is the count of frames published before.
    int Publish(bool seekable, uint64_t timestamp, size_t size) {
        // The 64-bit timestamp travels as two 32-bit halves, low half first. The final 1 makes a
        // busy queue wait for its writer; with 0 the call returns null at once, as
        // BusyWriterAndHandleErrors shows.
        SlideQWriter* w = queue_->getWriter(queue_, static_cast<uint32_t>(size), seekable ? 1 : 0,
                                            static_cast<uint32_t>(timestamp),
                                            static_cast<uint32_t>(timestamp >> 32), 1);
        if (w == nullptr) {
            // A refused frame must not advance published_, or the patterns written later would
            // carry numbers that the tests do not expect.
            return -1;
        }
        auto bytes = FrameBytes(published_, size);
        EXPECT_EQ(w->write(w, bytes.data(), static_cast<uint32_t>(size)), 0);
        // Plain and unlocked, so Publish has to stay on one thread. Reader threads take the number
        // from the frame itself instead of from here.
        ++published_;
        return queue_->releaseWriter(queue_, &w);
    }

    // The frame a reader returns, as (size, first word).
    static std::pair<int, uint32_t> Read(SlideQReader* r, uint64_t* ts = nullptr) {
        const void* data = nullptr;
        int size = r->read(r, ts, &data);
        uint32_t seq = 0;
        // An empty read comes back as (0, 0). Frame 0 also has number 0, so it is the size that
        // separates the two, and test frames need at least four bytes for their number to be read.
        if (size >= 4) {
            std::memcpy(&seq, data, sizeof seq);
        }
        return {size, seq};
    }

    SlideQ* queue_ = nullptr;
    uint32_t published_ = 0;
    int usage_ = 0;
};

// Two allocators are built over the same memory: the first is refused because it does not report
// itself threadsafe, the second is accepted.
TEST(FrameQueueCreate, RefusesAnAllocatorThatIsNotThreadSafe) {
    LogCapture log;
    AlignedBuffer memory(65536);
    RZ_Alloc* arena = RZ_Alloc_Create(memory.data(), memory.len());
    EXPECT_EQ(RZ_SlideQ_CreateV2(arena, 1, 1), nullptr);
    EXPECT_TRUE(
        log.Has(Expect("RZ_SlideQ_CreateV2", "Alloctr->Object.threadsafe(&Alloctr->Object)")));
    // This takes over the memory that arena was laid out in, so arena must not be used from here
    // on.
    RZ_Alloc* safe = RZ_MemAlloc_Create(memory.data(), memory.len());
    SlideQ* queue = RZ_SlideQ_CreateV2(safe, 0, 0);
    ASSERT_NE(queue, nullptr);
    EXPECT_STREQ(queue->typeName(queue), "SlideQ");
    EXPECT_EQ(queue->threadsafe(queue), 1);
    SlideQReader* only = queue->getReader(queue);
    EXPECT_NE(only, nullptr);
    EXPECT_EQ(queue->getReader(queue), nullptr);  // 0 readers means 1
    EXPECT_EQ(queue->releaseReader(queue, &only), 0);
    EXPECT_EQ(RZ_SlideQ_Free(&queue), 0);
    EXPECT_EQ(queue, nullptr);
    // The successful free set the handle to null, so this call meets a null handle, and the next
    // one a null address. Both give -1.
    EXPECT_EQ(RZ_SlideQ_Free(&queue), -1);
    EXPECT_EQ(RZ_SlideQ_Free(nullptr), -1);
    RZ_MemAlloc_Free(&safe, nullptr);
}

// A queue without a key frame has nothing a decoder could start from, so it refuses other frames
// before granting a writer.
TEST_F(FrameQueue, FirstFrameMustBeSeekableAndIsReadable) {
    LogCapture log;
    EXPECT_EQ(queue_->getWriter(queue_, 10, 0, 0, 0, 1), nullptr);
    EXPECT_TRUE(log.Has("SlideQ: Skip Non-Seekable Frame."));
    EXPECT_EQ(queue_->getWriter(queue_, 0, 1, 0, 0, 1), nullptr);
    EXPECT_TRUE(log.Has(Expect("SlideQ_getWriter", "size > 0")));
    // Taken while the queue is empty, this reader has to pick up the first frame once it arrives;
    // the late one, taken afterwards, has to find the same frame still queued.
    SlideQReader* early = queue_->getReader(queue_);
    ASSERT_EQ(Publish(true, 1000, 64), 0);
    // Sequence numbers start at 0: the first frame is not taken for read.
    uint64_t ts = 0;
    EXPECT_EQ(Read(early, &ts), std::make_pair(64, 0u));
    EXPECT_EQ(ts, 1000u);
    EXPECT_EQ(queue_->lastTimestamp(queue_), 1000u);
    SlideQReader* late = queue_->getReader(queue_);
    EXPECT_EQ(Read(late), std::make_pair(64, 0u));
    queue_->releaseReader(queue_, &early);
    queue_->releaseReader(queue_, &late);
}

// Frame sizes differ (100 to 500), so a size and number together identify the frame. K2 starts a
// new group: P1 survives just for the reader holding it, and P2, which the holder had not reached,
// is skipped.
TEST_F(FrameQueue, KeyFrameDropsOlderFramesButNotUnderTheirReader) {
    SlideQReader* holder = queue_->getReader(queue_);
    ASSERT_EQ(Publish(true, 0, 100), 0);    // K1, seq 0
    ASSERT_EQ(Publish(false, 40, 200), 0);  // P1, seq 1
    ASSERT_EQ(Publish(false, 80, 300), 0);  // P2, seq 2
    EXPECT_EQ(Read(holder), std::make_pair(100, 0u));
    const void* p1 = nullptr;
    // Read directly, since the test needs the address. The bytes are compared before the holder's
    // next read, while P1 is still the frame it holds.
    ASSERT_EQ(holder->read(holder, nullptr, &p1), 200);
    ASSERT_EQ(Publish(true, 120, 400), 0);  // K2, seq 3
    // P1 is dropped but still the holder's: its bytes stay valid.
    EXPECT_EQ(std::memcmp(p1, FrameBytes(1, 200).data(), 200), 0);
    // Moving off a dropped frame costs one empty read, and the read after it starts at K2. A
    // polling caller must therefore take 0 as nothing this time, not as proof that the queue is
    // empty.
    EXPECT_EQ(Read(holder), std::make_pair(0, 0u));
    EXPECT_EQ(Read(holder), std::make_pair(400, 3u));
    EXPECT_EQ(Read(holder), std::make_pair(0, 0u));

    SlideQReader* late = queue_->getReader(queue_);
    EXPECT_EQ(Read(late), std::make_pair(400, 3u));
    ASSERT_EQ(Publish(false, 160, 500), 0);  // P3, seq 4
    EXPECT_EQ(Read(late), std::make_pair(500, 4u));
    EXPECT_EQ(Read(holder), std::make_pair(500, 4u));
    queue_->releaseReader(queue_, &holder);
    queue_->releaseReader(queue_, &late);
}

// Peeking leaves the reader's position alone, so two peeks return the same address and the
// following read still gets the frame. After that read, peek answers 0 until something newer is
// published.
TEST_F(FrameQueue, ReadGivesAFrameOnceAndPeekDoesNotConsume) {
    SlideQReader* r = queue_->getReader(queue_);
    ASSERT_EQ(Publish(true, 0, 32), 0);
    const void* a = nullptr;
    const void* b = nullptr;
    EXPECT_EQ(r->peek(r, nullptr, &a), 32);
    EXPECT_EQ(r->peek(r, nullptr, &b), 32);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Read(r).first, 32);
    EXPECT_EQ(Read(r).first, 0);
    // The output pointers may be null, which leaves the size as an inexpensive way to ask whether
    // a frame is waiting.
    EXPECT_EQ(r->peek(r, nullptr, nullptr), 0);
    ASSERT_EQ(Publish(false, 1, 16), 0);
    EXPECT_EQ(r->peek(r, nullptr, nullptr), 16);
    EXPECT_EQ(Read(r), std::make_pair(16, 1u));
    EXPECT_EQ(Read(r).first, 0);
    queue_->releaseReader(queue_, &r);
}

// The frame size is fixed when the writer is taken. A write that would pass it is refused whole,
// with no part copied, so the fill count stays usable for the next attempt.
TEST_F(FrameQueue, WriterCannotPassTheFrameSize) {
    LogCapture log;
    SlideQWriter* w = queue_->getWriter(queue_, 80, 1, 0, 0, 1);
    ASSERT_NE(w, nullptr);
    std::vector<unsigned char> bytes(100, 0x5A);
    EXPECT_EQ(w->write(w, bytes.data(), 100), -1);
    EXPECT_TRUE(log.Has("SlideQ: Writer Cache( Space = 0/80 ) Full."));
    EXPECT_EQ(w->write(w, bytes.data(), 50), 0);
    EXPECT_EQ(w->write(w, bytes.data(), 0), -1);
    EXPECT_EQ(w->write(w, nullptr, 5), -1);
    // One byte too many: 50 + 31 = 81 against a size of 80. The logged count is still 50, so the
    // refused write left no trace.
    EXPECT_EQ(w->write(w, bytes.data(), 31), -1);
    EXPECT_TRUE(log.Has("SlideQ: Writer Cache( Space = 50/80 ) Full."));
    EXPECT_EQ(w->write(w, bytes.data(), 20), 0);
    // 50 + 20 leaves ten bytes unwritten. Release logs this but succeeds, and the reader below
    // gets the declared 80 bytes, not the 70 written.
    EXPECT_EQ(queue_->releaseWriter(queue_, &w), 0);
    EXPECT_TRUE(log.Has("SlideQ: Writer Cache( Space = 70/80 ) NOT Done."));
    EXPECT_EQ(w, nullptr);
    SlideQReader* r = queue_->getReader(queue_);
    EXPECT_EQ(Read(r).first, 80);  // published whole
    queue_->releaseReader(queue_, &r);
}

TEST_F(FrameQueue, BusyWriterAndHandleErrors) {
    LogCapture log;
    // The final 0 asks for a refusal instead of a wait. The same flag is needed in the thread
    // below, which would otherwise block while this thread sits in join.
    SlideQWriter* w = queue_->getWriter(queue_, 8, 1, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    std::thread other([&] { EXPECT_EQ(queue_->getWriter(queue_, 8, 1, 0, 0, 0), nullptr); });
    other.join();
    EXPECT_TRUE(log.Has("SlideQ: Queue Writer Busy."));

    SlideQ* second = RZ_SlideQ_CreateV2(nullptr, 1, 1);
    SlideQWriter* foreign = second->getWriter(second, 8, 1, 0, 0, 0);
    ASSERT_NE(foreign, nullptr);
    // While queue_ has a writer out, a foreign handle is reported as a handle error. Once its own
    // writer is back, the same handle gives the not-in-use message instead.
    EXPECT_EQ(queue_->releaseWriter(queue_, &foreign), -1);
    EXPECT_TRUE(log.Has("SlideQ: Writer Handle Error."));
    w->write(w, "12345678", 8);
    EXPECT_EQ(queue_->releaseWriter(queue_, &w), 0);
    // A copy, so that whatever the call does to its handle, foreign can still be written and
    // released to its own queue below.
    SlideQWriter* stale = foreign;
    EXPECT_EQ(queue_->releaseWriter(queue_, &stale), -1);
    EXPECT_TRUE(log.Has("SlildeQ: Writer NOT In Use."));
    foreign->write(foreign, "12345678", 8);
    EXPECT_EQ(second->releaseWriter(second, &foreign), 0);
    EXPECT_EQ(queue_->releaseWriter(queue_, nullptr), -1);
    EXPECT_TRUE(log.Has(Expect("SlideQ_releaseWriter",
                               "(((void *)0)) != Writer_r && (((void *)0)) != Writer_r[0]")));

    SlideQReader* theirs = second->getReader(second);
    EXPECT_EQ(queue_->releaseReader(queue_, &theirs), -1);
    EXPECT_TRUE(log.Has("SlideQ: Queue or Reader Error."));
    EXPECT_EQ(second->releaseReader(second, &theirs), 0);
    // The release before this one cleared theirs, so this is the null-handle case.
    EXPECT_EQ(queue_->releaseReader(queue_, &theirs), -1);
    RZ_SlideQ_Free(&second);
}

// The writer is held before the thread starts, so the thread either waits or arrives after the
// release. Both orders pass. Its frame is not a key frame and is accepted because the first
// release has published one by then.
TEST_F(FrameQueue, WaitingWriterGetsTheQueueWhenTheFirstReleases) {
    SlideQWriter* w = queue_->getWriter(queue_, 8, 1, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    std::atomic<bool> got{false};
    std::thread waiting([&] {
        SlideQWriter* mine = queue_->getWriter(queue_, 8, 0, 10, 0, 1);
        got = mine != nullptr;
        if (mine != nullptr) {
            mine->write(mine, "abcdefgh", 8);
            queue_->releaseWriter(queue_, &mine);
        }
    });
    w->write(w, "12345678", 8);
    EXPECT_EQ(queue_->releaseWriter(queue_, &w), 0);
    waiting.join();
    EXPECT_TRUE(got.load());
}

// The rate is bytes * 1000 / microseconds over a group that a later key frame has closed; the
// closing key frame counts towards the next group.
TEST_F(FrameQueue, RateOfTheLastCompleteGroup) {
    LogCapture log;
    ASSERT_EQ(Publish(true, 0, 100000), 0);
    EXPECT_EQ(queue_->rate(queue_), 0u);
    ASSERT_EQ(Publish(false, 500000, 150000), 0);
    ASSERT_EQ(Publish(true, 1000000, 1000), 0);
    // 100000 + 150000 = 250000 bytes in 1000000 us gives 250.
    EXPECT_EQ(queue_->rate(queue_), 250u);
    // 8 MB in a group: the product overflows 32 bits, not the rate.
    ASSERT_EQ(Publish(false, 1500000, 8 * 1000 * 1000 - 1000), 0);
    ASSERT_EQ(Publish(true, 2000000, 10), 0);
    // 1000 + 7999000 = 8000000 bytes in 1000000 us gives 8000; the product on the way is
    // 8000000000, beyond 32 bits.
    EXPECT_EQ(queue_->rate(queue_), 8000u);
    // 1999500 - 2000000 = -500. A step back in time is logged, yet the frame is accepted and
    // becomes the last timestamp.
    ASSERT_EQ(Publish(false, 1999500, 10), 0);
    EXPECT_TRUE(log.Has("SlideQ: Timestamp Rollback -500us."));
    EXPECT_EQ(queue_->lastTimestamp(queue_), 1999500u);
}

TEST_F(FrameQueue, FlushAndFailedAllocationWaitForTheNextKeyFrame) {
    LogCapture log;
    SlideQReader* r = queue_->getReader(queue_);
    ASSERT_EQ(Publish(true, 0, 10), 0);
    ASSERT_EQ(Read(r).first, 10);
    EXPECT_EQ(queue_->flush(queue_), 0);
    EXPECT_EQ(Read(r).first, 0);
    // The writer is granted here, unlike on a new queue, but the frame is not shown to the reader.
    // Frame 2, a key frame, is the next one it gets.
    ASSERT_EQ(Publish(false, 1, 10), 0);  // after a flush: no entry yet
    EXPECT_EQ(Read(r).first, 0);
    ASSERT_EQ(Publish(true, 2, 10), 0);
    EXPECT_EQ(Read(r), std::make_pair(10, 2u));
    queue_->releaseReader(queue_, &r);

    AlignedBuffer memory(65536);
    RZ_Alloc* small = RZ_MemAlloc_Create(memory.data(), memory.len());
    SlideQ* q = RZ_SlideQ_CreateV2(small, 1, 1);
    ASSERT_NE(q, nullptr);
    SlideQWriter* w = q->getWriter(q, 100, 1, 0, 0, 1);
    ASSERT_NE(w, nullptr);
    w->write(w, FrameBytes(0, 100).data(), 100);
    q->releaseWriter(q, &w);
    // 1 << 20 is 1048576 bytes, against an allocator over 65536. The failure must also give the
    // writer back, because the next call asks to wait and would hang on a busy queue.
    EXPECT_EQ(q->getWriter(q, 1 << 20, 0, 1, 0, 1), nullptr);  // does not fit
    // Cleared so that the message checked below can come from the next call alone.
    log.Clear();
    EXPECT_EQ(q->getWriter(q, 10, 0, 2, 0, 1), nullptr);
    EXPECT_TRUE(log.Has("SlideQ: Skip Non-Seekable Frame."));
    w = q->getWriter(q, 10, 1, 3, 0, 1);
    ASSERT_NE(w, nullptr);
    w->write(w, "0123456789", 10);
    EXPECT_EQ(q->releaseWriter(q, &w), 0);
    // The queue goes first, since its memory belongs to small.
    RZ_SlideQ_Free(&q);
    RZ_MemAlloc_Free(&small, nullptr);
}

// A released record is handed out again with its position intact. Compare the late reader in
// FirstFrameMustBeSeekableAndIsReadable, which has a fresh record and does get frame 0.
TEST_F(FrameQueue, ReaderRecordsAreLimitedAndKeepTheirPositionWhenReused) {
    std::vector<SlideQReader*> readers;
    for (int i = 0; i < 4; ++i) {
        readers.push_back(queue_->getReader(queue_));
        ASSERT_NE(readers.back(), nullptr);
    }
    EXPECT_EQ(queue_->getReader(queue_), nullptr);
    ASSERT_EQ(Publish(true, 0, 10), 0);
    EXPECT_EQ(Read(readers[0]).first, 10);
    SlideQReader* first = readers[0];
    ASSERT_EQ(queue_->releaseReader(queue_, &readers[0]), 0);
    EXPECT_EQ(readers[0], nullptr);
    SlideQReader* again = queue_->getReader(queue_);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->lastSeq, 0u);
    EXPECT_EQ(Read(again).first, 0);  // frame 0 counts as read on this record
    ASSERT_EQ(Publish(false, 1, 11), 0);
    EXPECT_EQ(Read(again), std::make_pair(11, 1u));
    queue_->releaseReader(queue_, &again);
    // Starts at 1 because readers[0] was released above and its record went back through again.
    for (size_t i = 1; i < readers.size(); ++i) {
        queue_->releaseReader(queue_, &readers[i]);
    }
}

// One writer, four polling readers, 10 000 frames in groups of 25 with
// random sizes: every frame a reader gets carries the bytes written for
// its sequence number, in order, and freeing leaves nothing behind.
TEST_F(FrameQueue, WriterAndFourReadersAgreeOnEveryByte) {
    constexpr uint32_t kFrames = 10000;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    // Sized before the threads start, so it does not move under them. A thread writes just its own
    // element, and the totals are read after the joins.
    std::vector<uint32_t> delivered(4, 0);
    for (int k = 0; k < 4; ++k) {
        readers.emplace_back([&, k] {
            SlideQReader* r = queue_->getReader(queue_);
            if (r == nullptr) {
                failures++;
                return;
            }
            // Signed and wider than the number, so that frame 0 compares as newer than the start
            // value -1.
            int64_t last = -1;
            for (;;) {
                // Loaded before the read on purpose. Checked after an empty read, done could
                // already cover a last frame published in between, and the reader would leave
                // without it.
                bool finished = done.load();
                const void* data = nullptr;
                int size = r->read(r, nullptr, &data);
                if (size == 0) {
                    if (finished) {
                        break;
                    }
                    std::this_thread::yield();
                    continue;
                }
                uint32_t seq = 0;
                std::memcpy(&seq, data, sizeof seq);
                auto want = FrameBytes(seq, static_cast<size_t>(size));
                // Gaps are allowed, because a key frame drops what a slow reader has not reached.
                // A repeat or a step back is a failure.
                if (static_cast<int64_t>(seq) <= last ||
                    std::memcmp(data, want.data(), want.size()) != 0) {
                    failures++;
                }
                last = seq;
                delivered[static_cast<size_t>(k)]++;
            }
            queue_->releaseReader(queue_, &r);
        });
    }
    std::mt19937 random(7);
    // The minimum of 4 leaves room for the whole frame number, which the readers copy without
    // checking the size.
    std::uniform_int_distribution<size_t> size(4, 2048);
    for (uint32_t i = 0; i < kFrames; ++i) {
        ASSERT_EQ(Publish(i % 25 == 0, uint64_t{i} * 40000, size(random)), 0);
    }
    done = true;
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    for (uint32_t count : delivered) {
        // Even a reader that starts after the last publish finds the final group, frames 9975 to
        // 9999, so none should end with zero.
        EXPECT_GT(count, 0u);
        EXPECT_LE(count, kFrames);
    }
}

}  // namespace
