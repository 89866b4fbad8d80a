// The arena's free-list algorithm against a reference model that walks
// every entry on each allocation and merges by walking the whole area, as
// the allocator was first defined. Random alloc/free/realloc/strndup
// sequences must give the same addresses, counters and memory map.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rz/alloc.h"
#include "rzu_alloc.h"
#include "test_support.h"

namespace {

using rztest::ArenaBuffer;
using rztest::Captured;

// Bytes of an entry's header. A block costs its rounded payload plus this, and usage counts both.
constexpr uint32_t kEntry = 16;
// Cannot collide with a real result, since the lowest payload offset is 16, right behind the first
// header.
constexpr int64_t kNone = -1;

// The literal algorithm over a list of entries in address order.
class ReferenceArena {
  public:
    // Starts with a single free entry whose payload is max - 16, as its own header lies inside the
    // area. mem and len serve the dump alone; the algorithm works on offsets from begin.
    ReferenceArena(const unsigned char* mem, uint32_t len, const unsigned char* begin, uint32_t max)
        : mem_(mem), len_(len), begin_(begin), max_(max) {
        entries_.push_back({0, false, 0, max - kEntry});
    }

    // Payload offset from begin, or kNone.
    int64_t Alloc(size_t size) {
        // Tested before the rounding, because a size near the top of size_t would wrap at + 15 and
        // then look small. A size between max - 16 and max passes here and simply finds no entry
        // large enough.
        if (size > max_) {
            return kNone;
        }
        // Rounds up to whole grains: 0 stays 0, 1 becomes 16, 17 becomes 32.
        uint32_t need = static_cast<uint32_t>((size + 15) / 16 * 16);
        // The last exact fit wins, otherwise the first entry with the least surplus. With free
        // payloads 64, 32, 32 in address order, a need of 32 takes the third entry, while a need
        // of 16 takes the second, because an equal surplus does not replace it.
        int chosen = -1;
        bool exact = false;
        for (size_t i = 0; i < entries_.size(); ++i) {  // every entry, no early stop
            const Entry& e = entries_[i];
            if (e.used) {
                continue;
            }
            if (e.size == need) {
                chosen = static_cast<int>(i);
                exact = true;
            } else if (e.size > need && !exact &&
                       (chosen < 0 || e.size - need < entries_[chosen].size - need)) {
                chosen = static_cast<int>(i);
            }
        }
        if (chosen < 0) {
            return kNone;
        }
        size_t taken = static_cast<size_t>(chosen);
        if (!exact) {
            // Both sizes are multiples of 16, so the surplus is at least 16 and pays for the new
            // header. The block is cut from the end: from a free payload of 4000 at offset 0, a
            // need of 32 leaves 3952 and puts the new header at 3968.
            Entry& front = entries_[taken];
            front.size -= need + kEntry;
            Entry block{front.offset + kEntry + front.size, true, 0, need};
            entries_.insert(entries_.begin() + static_cast<long>(taken) + 1, block);
            ++taken;
        }
        // Looked up again by index, because the insert above may have moved the vector's storage
        // and left front dangling.
        Entry& e = entries_[taken];
        e.used = true;
        // Advances on successful allocations alone, and the dump prints it, so a failed request
        // must not use up a number.
        e.seq = ++seq_;
        e.size = need;
        usage_ += need + kEntry;
        peak_ = std::max(peak_, usage_);
        return e.offset + kEntry;
    }

    // An offset that matches no entry changes nothing in the counters; the test passes offsets of
    // live blocks.
    void Free(int64_t payload) {
        for (Entry& e : entries_) {
            if (e.offset + kEntry == payload) {
                e.used = false;
                e.seq = 0;
                usage_ -= e.size + kEntry;
            }
        }
        // Merge every run of free neighbours into the first of the run.
        std::vector<Entry> merged;
        // Entries are kept in address order, so neighbours in the vector are neighbours in memory.
        // A merge gains the swallowed header as payload: 32 and 48 become 32 + 48 + 16 = 96.
        for (const Entry& e : entries_) {
            if (!e.used && !merged.empty() && !merged.back().used) {
                merged.back().size += e.size + kEntry;
            } else {
                merged.push_back(e);
            }
        }
        entries_ = merged;
    }

    // The rounded payload, not the size the caller asked for.
    uint32_t SizeOf(int64_t payload) const {
        for (const Entry& e : entries_) {
            if (e.offset + kEntry == payload) {
                return e.size;
            }
        }
        return 0;
    }

    // A block keeps its place while the new size fits its rounded payload: one made for 20 bytes
    // holds 32, so 32 stays and 33 moves. Shrinking gives nothing back.
    int64_t Realloc(int64_t payload, size_t size) {
        if (size <= SizeOf(payload)) {
            return payload;
        }
        // The new block is taken before the old one is released. Hence the old space cannot be
        // reused for it, the peak counts both, and a failure leaves the old block in place.
        int64_t grown = Alloc(size);
        if (grown != kNone) {
            Free(payload);
        }
        return grown;
    }

    uint32_t usage() const { return usage_; }
    uint32_t peak() const { return peak_; }

    // Must equal the allocator's dump character for character, real addresses and the spelling of
    // the labels included.
    std::string Dump() const {
        std::string out;
        char line[256];
        auto add = [&](const char* fmt, auto... args) {
            std::snprintf(line, sizeof line, fmt, args...);
            out += line;
        };
        out += "\r\n\033[1;37m";
        add("\t%s (%p)\r\n", "Assigned Memory", static_cast<const void*>(mem_));
        add("\t|%18s|\r\n", "");
        add("\t|<- %-12x ->|\r\n", len_);
        out += "\t+------------------+\r\n";
        add("\t||%16s||\r\n", "");
        out += "\t++----------------++\r\n";
        add("\t |<- %-10x ->|\r\n", max_);
        add("\t |%16s|\r\n", "");
        add("\t %s (%p)\r\n", "Duty Memory", static_cast<const void*>(begin_));
        out += "\r\n\r\n";
        add("\t %16s : #%08xB,%dB\r\n", "Memory usage", usage_, static_cast<int>(usage_));
        add("\t %16s : #%08xB,%dB\r\n", "Memory Free", max_, static_cast<int>(max_));
        // The quotient is formed in float and widened afterwards; doing it in double could change
        // the third decimal and break the comparison.
        add("\t %16s : %.3f%%\r\n", "Precentage",
            static_cast<double>(static_cast<float>(usage_) * 100 / static_cast<float>(max_)));
        out += "\033[0m\r\n\r\n";
        for (const Entry& e : entries_) {
            uintptr_t header = reinterpret_cast<uintptr_t>(begin_) + e.offset;
            unsigned total = e.size + kEntry;
            if (e.used) {
                add("\t%-8d\t\033[1;2;41m #%08" PRIxPTR ", #%08" PRIxPTR "  \033[0m #%08xB,%uB\r\n",
                    static_cast<int>(e.seq), header, header + total, total, total);
            } else {
                add("\t%8s\t\033[1;44m #%08" PRIxPTR ", #%08" PRIxPTR "  \033[0m #%08xB,%uB\r\n",
                    "", header, header + total, total, total);
            }
        }
        out += "\r\n\r\n";
        return out;
    }

  private:
    struct Entry {
        uint32_t offset;  // of the header, from begin
        bool used;
        // Zero while the entry is free.
        uint32_t seq;
        // Payload bytes, without the header.
        uint32_t size;
    };
    const unsigned char* mem_;
    uint32_t len_;
    const unsigned char* begin_;
    uint32_t max_;
    std::vector<Entry> entries_;
    uint32_t usage_ = 0, peak_ = 0, seq_ = 0;
};

struct Live {
    int64_t offset;
    size_t size;  // bytes the caller asked for and filled
    unsigned char fill;
};

// Applies each random operation to the allocator and the model and compares the results at once.
// All choices come from one generator with a fixed seed, so the seed and step in a failure's trace
// replay it with the same build.
void RunSequence(uint32_t seed, int arenaBytes, int steps) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    ArenaBuffer buffer(static_cast<size_t>(arenaBytes));
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), arenaBytes);
    ASSERT_NE(a, nullptr);
    // Right when the buffer starts on a 16-byte boundary; from any other start the allocator skips
    // ahead first, and the offsets would no longer agree.
    unsigned char* begin = buffer.data() + RZU_ALLOC_HEADER_BYTES;
    ReferenceArena model(buffer.data(), static_cast<uint32_t>(arenaBytes), begin,
                         static_cast<uint32_t>(a->max(a)));
    std::mt19937 rng(seed);
    std::vector<Live> live;
    auto offsetOf = [&](void* p) -> int64_t {
        return p == nullptr ? kNone : static_cast<unsigned char*>(p) - begin;
    };
    auto pointerOf = [&](int64_t offset) { return begin + offset; };
    // Half of the draws are below 400 bytes; a quarter are 0 to 16, and a quarter are whole grains
    // from 0 to 80.
    auto size = [&]() -> size_t {
        switch (rng() % 4) {
            case 0:
                return rng() % 17;  // zero and sub-grain sizes
            case 1:
                return 16 * (rng() % 6);  // exact grains, to hit exact fits
            default:
                return rng() % 400;
        }
    };

    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        unsigned op = rng() % 10;
        if (op < 4 || live.empty()) {  // alloc
            size_t n = size();
            int64_t got = offsetOf(a->alloc(a, n));
            // The model's call is part of the comparison, so both sides advance together, and they
            // must also agree on when memory runs out.
            ASSERT_EQ(got, model.Alloc(n));
            if (got != kNone) {
                unsigned char fill = static_cast<unsigned char>(rng());
                // Fills just the bytes asked for. If another block overlapped them, a later
                // realloc of this one would find the pattern damaged.
                std::memset(pointerOf(got), fill, n);
                live.push_back({got, n, fill});
            }
        } else if (op < 7) {  // free
            size_t i = rng() % live.size();
            a->freep(a, pointerOf(live[i].offset));
            model.Free(live[i].offset);
            live.erase(live.begin() + static_cast<long>(i));
        } else if (op < 9) {  // realloc
            size_t i = rng() % live.size();
            size_t n = size();
            int64_t got = offsetOf(a->realloc(a, pointerOf(live[i].offset), n));
            ASSERT_EQ(got, model.Realloc(live[i].offset, n));
            if (got != kNone) {
                // The bytes that must survive: growing from 20 to 100 checks 20, shrinking from
                // 100 to 20 checks 20 as well.
                size_t kept = std::min(live[i].size, n);
                for (size_t k = 0; k < kept; ++k) {
                    ASSERT_EQ(pointerOf(got)[k], live[i].fill) << "byte " << k;
                }
                // Refilled over the new size, so that the next realloc can check all n bytes. On
                // failure the record stays as it was, since the old block is still live.
                std::memset(pointerOf(got), live[i].fill, n);
                live[i].offset = got;
                live[i].size = n;
            }
        } else {  // strndup
            std::string text(rng() % 70, 'a' + static_cast<char>(rng() % 26));
            size_t n = rng() % 80;
            int64_t got = offsetOf(a->strndup(a, text.c_str(), n));
            // One byte more for the terminator: five characters with n = 3 take 4 bytes, which
            // round to 16. n can be larger than the text, and then the text's length decides.
            ASSERT_EQ(got, model.Alloc(std::min(text.size(), n) + 1));
            if (got != kNone) {
                ASSERT_EQ(std::string(reinterpret_cast<char*>(pointerOf(got))),
                          text.substr(0, std::min(text.size(), n)));
                // Recorded with size 0, because the payload is text and has no fill pattern; a
                // later realloc of it checks no bytes and then fills it.
                live.push_back({got, 0, 0});
            }
        }
        ASSERT_EQ(static_cast<uint32_t>(a->usage(a)), model.usage());
        ASSERT_EQ(static_cast<uint32_t>(a->peak(a)), model.peak());
        // The dump shows the place, size and number of every entry, so this also finds differences
        // in the free list that no address or counter has revealed yet.
        if (step % 50 == 0 || step == steps - 1) {
            ASSERT_EQ(Captured([a] { a->dump(a); }), model.Dump());
        }
    }
}

TEST(RzAllocProperty, FreeListChoosesWhatTheFullWalkChooses) {
    rztest::LogStateGuard guard;
    RZ_Log()->setLevel(RZ_LOG_NONE);  // out-of-memory lines are expected
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        RunSequence(seed, 6144, 1500);
    }
    // 1024 bytes is the least the allocator accepts, so this run fills up quickly and exercises
    // refusals.
    RunSequence(99, 1024, 600);
    RunSequence(100, 65536, 3000);
}

}  // namespace
