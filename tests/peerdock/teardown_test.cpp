// The library's stop racing peers that leave: engine peers that are logged
// in, one streaming live and one with a vcon worker relaying a TCP service,
// disconnect while P2PSDKDeinit runs. The engine frees a stream as soon as
// its disconnect has been handled, so the live sender and the vcon worker
// must be out of the session before that; a stop that ignored the
// disconnect left both using a freed stream (ASan: heap-use-after-free).
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "echo_service.h"
#include "ltcp_client.h"
#include "media_fixture.h"
#include "vcon_client.h"

namespace {

using pdclient::PeerUnit;
using pdhost::EchoService;

// A stop takes milliseconds; this bound only catches one that hangs.
constexpr int kStopBoundMs = 5000;
constexpr int kRounds = 12;

pdhost::MediaScript EndlessVideo() {
    pdhost::MediaScript script;
    for (int i = 0; i < 4; ++i) {
        script.frames.push_back(pdtest::VideoFrame(1000 + 40 * i, std::string(16 * 1024, 'v')));
    }
    script.loop = true;
    return script;
}

class TeardownTest : public pdtest::MediaFixture {
  protected:
    void SetUp() override {
        MediaFixture::SetUp();
        ASSERT_TRUE(tcp_.Start());
        pdhost::SetSlotAddress(0, tcp_.address());
        host_.SetScript(0, 1, EndlessVideo());
        threads_ = pdtest::BaselineThreads();  // the echo service runs throughout
    }
    void TearDown() override {
        Stop();
        tcp_.Stop();
        pdhost::ClearSlot(0);
        MediaFixture::TearDown();
    }

    EchoService tcp_{EchoService::Kind::kTcp};
};

// Waits for a unit that is a live frame (the replies come first).
bool NextFrame(pdtest::EngineClient* client) {
    PeerUnit unit;
    for (int i = 0; i < 8; ++i) {
        if (!client->Next(&unit)) {
            return false;
        }
        if (unit.kind == PeerUnit::kLive) {
            return true;
        }
    }
    return false;
}

// Waits for the vcon's echo of what was sent.
bool NextEcho(pdtest::EngineClient* client, const std::string& text) {
    PeerUnit unit;
    for (int i = 0; i < 4; ++i) {
        pdclient::VconMessage message;
        if (!client->Next(&unit)) {
            return false;
        }
        if (pdclient::ParseVconMessage(unit, &message) && message.payload == text) {
            return true;
        }
    }
    return false;
}

TEST_F(TeardownTest, PeersLeavingDuringTheStopNeverOutliveTheirStream) {
    std::mt19937 gen(57);
    std::uniform_int_distribution<int> delay_us(0, 3000);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Start();
        ASSERT_EQ(P2PSDKAddVconApp("spook-web", 0, pdhost::SlotAddrFn(0)), 0);
        auto live = std::make_unique<pdtest::EngineClient>(EnginePort());
        auto vcon = std::make_unique<pdtest::EngineClient>(EnginePort());
        ASSERT_TRUE(live->connected() && vcon->connected());

        ASSERT_TRUE(live->Send(pdclient::AuthRequest("admin", "secret")));
        ASSERT_TRUE(live->Send(pdtest::StreamReq(0, 1)));
        ASSERT_TRUE(NextFrame(live.get()));
        ASSERT_TRUE(vcon->Send(pdclient::AuthRequest("admin", "secret")));
        ASSERT_TRUE(vcon->Send(pdclient::VconCreateRequest(5, "spook-web")));
        ASSERT_TRUE(vcon->Send(pdclient::VconDataRequest(5, "ping")));
        ASSERT_TRUE(NextEcho(vcon.get(), "ping"));

        // Both peers go while the stop runs, at a different moment each
        // round.
        auto begin = std::chrono::steady_clock::now();
        std::thread stopper([this] { Stop(); });
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(gen)));
        live->Drop();
        vcon->Drop();
        stopper.join();
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - begin)
                        .count();
        EXPECT_LT(took, kStopBoundMs);
        live.reset();
        vcon.reset();
        EXPECT_EQ(host_.CountEvents("open"), host_.CountEvents("close"))
            << "every live stream the host opened was closed";
    }
    EXPECT_EQ(pdtest::SettledThreads(threads_), threads_);
}

}  // namespace
