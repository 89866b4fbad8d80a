// Relay channels of a running library against a real relay server
// (pdrelay) and an engine client: a link whose partner never comes is
// dropped with the channels and leaves nothing counted, so the next relayed
// session is counted once and its links are dropped again after it. The
// relay task's passes run when the test asks: a pairing that outlasts five
// timed passes on a slow machine would otherwise lose its channel first.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "cloud_fixture.h"
#include "engine_fixture.h"
#include "pd_tunables.h"
#include "relay.h"
#include "traversal_fixture.h"
#include "turn.h"
#include "udxa_internal.h"

namespace {

using pdtest::kManual;
using pdtest::TaviText;

class RelaySessionTest : public pdtest::CloudFixture {
  protected:
    void SetUp() override {
        CloudFixture::SetUp();
        PdSetTurnPassMsForTest(kManual);
        PdRelayOptions options;
        options.ip = "127.0.0.46";
        ASSERT_EQ(relay_.Start(options), 0);
    }
    void TearDown() override {
        CloudFixture::TearDown();
        relay_.Stop();
        PdSetTurnPassMsForTest(0);
    }
    void RequestChannel(const sockaddr_in& device, const std::string& channel) {
        ASSERT_TRUE(cloud_.Send(
            device, TaviText(11010,
                             "<clientip>127.0.0.44</clientip><clientport>4444</clientport>"
                             "<turnserver>127.0.0.46:" +
                                 std::to_string(relay_.port()) + "</turnserver><channelname>" +
                                 channel + "</channelname>")));
    }
    TurnStateForTest Turn() { return TurnStateOfForTest(Udxa()->turn); }
    void Pass(int n = 1) {
        for (int i = 0; i < n; ++i) {
            TurnRunPassForTest(Udxa()->turn);
        }
    }

    PdRelay relay_;
};

TEST_F(RelaySessionTest, UnpairedLinkLeavesNothingCountedAndTheNextSessionClosesAgain) {
    StartOnline();
    // The worker's own first pass, at its start.
    ASSERT_TRUE(pdtest::WaitUntil([&] { return Turn().countdown == -1; }));
    sockaddr_in device = cloud_.Device();

    // A channel nobody joins: the link waits at the relay until the
    // channels are dropped and CloseAll ends it before it ever came up.
    RequestChannel(device, "lonely");
    ASSERT_TRUE(cloud_.WaitCount(10011, 1, 10000));
    ASSERT_TRUE(pdtest::WaitUntil([&] { return relay_.links() == 1; }));
    Pass(4);
    EXPECT_EQ(Turn().channels, 1);
    Pass();
    ASSERT_TRUE(pdtest::WaitUntil([&] { return Turn().channels == 0 && relay_.links() == 0; }));
    // The pass that cleared refuses opens until the next one.
    Pass();
    ASSERT_NE(Turn().countdown, 0);

    // A channel the client joins: one relayed stream, counted once.
    RequestChannel(device, "paired");
    ASSERT_TRUE(cloud_.WaitCount(10011, 2, 10000));
    pdtest::Engine client;
    IUdxTcp* stream = client.udx->GetTurn()->OpenChannel("127.0.0.46", relay_.port(), "paired");
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(client.sink.WaitCount(pdtest::UdxEvent::kConnect, 1));
    ASSERT_EQ(client.sink.Of(pdtest::UdxEvent::kConnect).at(0).error, 0);
    ASSERT_TRUE(pdtest::WaitUntil([&] { return Turn().refs >= 1; }));
    EXPECT_EQ(Turn().refs, 1) << "the link that never came up is not counted";
    EXPECT_EQ(Turn().channels, 1);

    // The client leaves: the count falls back and five passes later the
    // channels and links go again.
    stream->Close();
    ASSERT_TRUE(pdtest::WaitUntil([&] { return Turn().refs == 0; }));
    Pass(4);
    EXPECT_EQ(Turn().channels, 1);
    Pass();
    EXPECT_EQ(Turn().channels, 0);
    EXPECT_TRUE(pdtest::WaitUntil([&] { return relay_.links() == 0; }));
}

}  // namespace
