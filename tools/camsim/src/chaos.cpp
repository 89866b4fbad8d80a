// The seeded fault layer (see camsim/chaos.h).
#include "camsim/chaos.h"

namespace camsim {
namespace {

// SplitMix64: a small generator whose whole state is one number.
class SplitMix {
  public:
    explicit SplitMix(std::uint64_t state) : state_(state) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Gives a number from 0 to bound - 1. A bound of 0 gives 0 and does not advance the generator.
    std::uint64_t Below(std::uint64_t bound) { return bound == 0 ? 0 : Next() % bound; }

  private:
    std::uint64_t state_;
};

// FNV-1a of the request's method and target.
std::uint64_t Hash(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        h = (h ^ c) * 0x100000001b3ULL;
    }
    return h;
}

std::string RandomBytes(SplitMix& random, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random.Below(256));
    }
    return bytes;
}

Reply GarbageReply(SplitMix& random) {
    // The size is 1 to 64 bytes. Size, kind and content come from the same generator in this
    // order, so changing the order changes what a given seed produces.
    const size_t size = 1 + static_cast<size_t>(random.Below(64));
    if (random.Below(2) == 0) {
        return Reply::RawBytes(RandomBytes(random, size));  // closes after it
    }
    return Reply::Json(RandomBytes(random, size));
}

}  // namespace

Chaos::Chaos(const ChaosPolicy& policy) : policy_(policy) {}

// Draws the answer for one request from the seed, the method and target, and how often that pair
// was seen before. The third GET of a target thus gets the same draw in every run with that seed,
// however other targets are interleaved.
Chaos::Draw Chaos::Next(const Request& request) {
    const std::string key = request.method + " " + request.target;
    std::uint64_t nth = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A new key starts at 0. The lock covers only this count, as the generator below is local
        // to the call.
        nth = drawn_[key]++;
    }
    SplitMix random(policy_.seed ^ Hash(key) ^ (nth * 0xd6e8feb86659fd93ULL));
    random.Next();
    // The sum is 64 bits wide, so adding up unsigned weights does not wrap.
    std::uint64_t total = 0;
    for (unsigned w : policy_.weights) {
        total += w;
    }
    // With weights 5, 3 and 2 the pick is 0 to 9. A pick of 6 is not below 5, so it becomes 1 at
    // index 1, where it is below 3 and stops.
    std::uint64_t pick = random.Below(total);
    int index = 0;
    while (index + 1 < kChaosAnswerCount && pick >= policy_.weights[index]) {
        pick -= policy_.weights[index];
        ++index;
    }
    Draw draw;
    // The position of a weight is the value of its answer, so the weights must follow the order of
    // ChaosAnswer.
    draw.answer = static_cast<ChaosAnswer>(index);
    switch (draw.answer) {
        case ChaosAnswer::NotFound:
            draw.reply = Reply::Text(404, "not found\r\n");
            break;
        case ChaosAnswer::Unauthorised:
            draw.reply = Reply::Text(401, "unauthorized\r\n");
            draw.reply.headers.push_back(Header{"WWW-Authenticate", "Basic realm=\"camsim\""});
            break;
        case ChaosAnswer::ServerError:
            draw.reply = Reply::Text(500, "internal error\r\n");
            break;
        case ChaosAnswer::Garbage:
            draw.reply = GarbageReply(random);
            break;
        default:
            break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    counts_[index]++;
    return draw;
}

std::array<int, kChaosAnswerCount> Chaos::Counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

}  // namespace camsim
