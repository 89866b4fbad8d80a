// The seeded fault layer: what each drawn answer puts on the wire, and that
// a seed replays the same answers per target whatever else is requested.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "raw_client.h"

namespace {

using camsim::ChaosAnswer;
using camsim::ChaosPolicy;
using camsimtest::Get;

// Weights that always draw `answer`.
ChaosPolicy Only(ChaosAnswer answer) {
    ChaosPolicy p;
    p.weights.fill(0);
    p.weights[static_cast<int>(answer)] = 1;
    return p;
}

struct Seen {
    std::string bytes;
    bool closed = false;
    int error = 0;
};

// Each answer but silence closes the connection (the request asks for it):
// a long wait costs nothing then.
Seen Ask(camsim::Camera& camera, const std::string& target, int idleMs = 5000) {
    camsimtest::RawClient client;
    Seen seen;
    if (client.Connect(camera.Port()) != 0 || !client.Send(Get(target))) {
        return seen;
    }
    seen.bytes = client.ReadAll(idleMs);
    seen.closed = client.closed();
    seen.error = client.error();
    return seen;
}

// The answer a client saw, as a letter: R route, N 404, U 401, E 500,
// G garbage, S silence, X reset.
char Classify(const Seen& s) {
    if (s.error == ECONNRESET) {
        return 'X';
    }
    if (s.bytes.empty()) {
        return s.closed ? '?' : 'S';
    }
    if (s.bytes.rfind("HTTP/1.1 404", 0) == 0) {
        return 'N';
    }
    if (s.bytes.rfind("HTTP/1.1 401", 0) == 0) {
        return 'U';
    }
    if (s.bytes.rfind("HTTP/1.1 500", 0) == 0) {
        return 'E';
    }
    if (s.bytes.find("\r\n\r\nup") != std::string::npos) {
        return 'R';
    }
    return 'G';
}

class CamsimChaos : public ::testing::Test {
  protected:
    void SetUp() override {
        camera_.AddRoute(camsim::Route::Scripted("GET", "/a", {camsim::Reply::Text(200, "up")}));
        camera_.AddRoute(camsim::Route::Scripted("GET", "/b", {camsim::Reply::Text(200, "up")}));
        ASSERT_EQ(camera_.Start(), 0);
    }
    camsim::Camera camera_;
};

TEST_F(CamsimChaos, EachAnswerOnTheWire) {
    const struct {
        ChaosAnswer answer;
        char seen;
    } kCases[] = {
        {ChaosAnswer::Route, 'R'},        {ChaosAnswer::NotFound, 'N'},
        {ChaosAnswer::Unauthorised, 'U'}, {ChaosAnswer::ServerError, 'E'},
        {ChaosAnswer::Garbage, 'G'},      {ChaosAnswer::Silence, 'S'},
        {ChaosAnswer::Reset, 'X'},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        camera_.SetChaos(Only(c.answer));
        for (int i = 0; i < 4; ++i) {
            const Seen seen = Ask(camera_, "/a", c.answer == ChaosAnswer::Silence ? 300 : 5000);
            EXPECT_EQ(Classify(seen), c.seen) << seen.bytes;
            if (c.answer == ChaosAnswer::Unauthorised) {
                EXPECT_NE(seen.bytes.find("WWW-Authenticate: Basic"), std::string::npos);
            }
            if (c.answer == ChaosAnswer::Garbage && seen.bytes.rfind("HTTP/1.1 ", 0) != 0) {
                EXPECT_TRUE(seen.closed) << "garbage that is no reply ends the connection";
            }
        }
        EXPECT_EQ(camera_.ChaosCounts()[static_cast<int>(c.answer)], 4);
    }
    camera_.SetChaos(std::nullopt);
    EXPECT_EQ(Classify(Ask(camera_, "/a")), 'R');
    EXPECT_EQ(camera_.ChaosCounts()[0], 0);
}

// A seed gives /a the same answers, also when requests to /b come between
// them; another seed gives others.
TEST_F(CamsimChaos, ASeedReplaysEachTargetsAnswers) {
    auto answersOfA = [this](std::uint64_t seed, bool withB) {
        ChaosPolicy p;
        p.seed = seed;
        p.weights = {3, 1, 1, 1, 1, 0, 1};  // no silence: each answer is seen at once
        camera_.SetChaos(p);
        std::string out;
        for (int i = 0; i < 24; ++i) {
            if (withB) {
                Ask(camera_, "/b");
            }
            out += Classify(Ask(camera_, "/a"));
        }
        return out;
    };
    const std::string first = answersOfA(7, false);
    EXPECT_EQ(answersOfA(7, true), first);
    EXPECT_NE(answersOfA(8, false), first);
    for (char kind : std::string("RNUEGX")) {
        EXPECT_NE(first.find(kind), std::string::npos) << kind << " in " << first;
    }
}

}  // namespace
