// Discovery on real sockets: a station namespace with links to camera
// namespaces, the camera simulator's responder answering. Multicast and
// broadcast need these namespaces: loopback carries neither.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "common/discoverymsg.h"
#include "common/logfile.h"
#include "common/orbetaipcamex.h"
#include "netns_helpers.h"
#include "pl/path.h"
#include "pl/str.h"
#include "pl/usermessage.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

using nstest::CountRaw;
using nstest::WaitUntil;

// The monotonic clock does not jump when the wall clock is set, so the difference of two readings
// is a true elapsed time. Both parts are brought to whole milliseconds: 2 s and 345678901 ns give
// 2345.
std::uint64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// The flag is a global that outlives a test. An object of this type at the top of a test that
// switches it off puts it back to true at the end, also when an ASSERT returns early. Other tests
// that count broadcast searches rely on that value.
struct BroadcastSwitch {
    ~BroadcastSwitch() { g_bBroadcastSearch = true; }
};

// Makes `calls` receive calls in a row and gathers their records in one vector. A call that fails
// adds no record but still puts a 0 into perCall, so perCall grows by exactly `calls`. Nothing is
// sent here: the search must have gone out before.
std::vector<SDevSearchInfo> Collect(COrbetaIPCamEx& client, int calls,
                                    std::vector<size_t>* perCall = nullptr) {
    std::vector<SDevSearchInfo> all;
    for (int i = 0; i < calls; ++i) {
        SSearchReplyNode* list = nullptr;
        size_t n = 0;
        if (client.RecvSearchReplies(list) == 0) {
            for (SSearchReplyNode* node = list; node != nullptr; node = node->next) {
                // The record is copied out of its node, because the whole list is freed before the
                // next call.
                all.push_back(node->info);
                ++n;
            }
        }
        FreeSearchReplyList(list);
        if (perCall != nullptr) {
            perCall->push_back(n);
        }
    }
    return all;
}

// Clients and cameras are locals of the test bodies, so they are gone before the fixture's lab_
// and the namespaces it made.
class DiscoveryNetns : public ::testing::Test {
  protected:
    // The station starts without a link. A test adds the links it needs before it calls InitIn,
    // which opens sockets for the addresses present at that moment.
    void SetUp() override {
        QV_REQUIRE_NETNS();
        lab_ = std::make_unique<qvtest::NetnsLab>();
        station_ = lab_->AddNamespace("station");
        ASSERT_FALSE(station_.empty()) << lab_->LastError();
    }
    // A camera namespace linked to the station: station side .1, camera .2.
    std::string AddCamera(int net, nstest::Camera& camera) {
        const std::string ns = lab_->AddNamespace("cam" + std::to_string(net));
        const std::string prefix = "10.77." + std::to_string(net) + ".";
        EXPECT_TRUE(lab_->Link(station_, "eth" + std::to_string(net), prefix + "1/24", ns, "eth0",
                               prefix + "2/24"))
            << lab_->LastError();
        // Open creates the responder, so a script or an HTTP port can be set only after this call.
        // The checks here are EXPECTs because an ASSERT cannot be used in a function that returns
        // a value.
        EXPECT_EQ(camera.Open(ns, prefix + "2"), 0);
        return ns;
    }
    // A socket belongs to the network namespace of the thread that creates it. So only Init has to
    // run inside the station; later sends and receives run on the test's own thread and still use
    // the station's links.
    void InitIn(COrbetaIPCamEx& client) {
        ASSERT_TRUE(qvtest::NetnsLab::RunIn(station_, [&] { client.Init(); }));
    }

    std::unique_ptr<qvtest::NetnsLab> lab_;
    std::string station_;
};

TEST_F(DiscoveryNetns, TwoLinksFindAJsonAndAKeyValueCameraEachOnItsOwnLink) {
    BroadcastSwitch restore;
    nstest::Camera json, text;
    json.state.SetIdentity(nstest::MakeIdentity("QVJSON001", "QVSIM0000000000000101"));
    text.state.SetIdentity(nstest::MakeIdentity("QVTEXT001", "QVSIM0000000000000102"));
    AddCamera(1, json);
    AddCamera(2, text);
    // Only this camera's port is changed. The other one must still be reported with 80, which
    // shows that the records of the two are not mixed.
    json.responder->SetHttpPort(8080);
    camsim::DiscoveryScript keyValue;
    keyValue.answers[0].form = camsim::DiscoveryAnswer::Form::KeyValue;
    text.responder->SetScript(keyValue);

    COrbetaIPCamEx client(DiscoveryClientOptions{300, 1000 * 1000 + 200, {}});
    InitIn(client);
    ASSERT_EQ(client.AddressList().size(), 2u);
    // Each address gets a pair of sockets, so two links make four. The counts in the other tests
    // rest on the same pairs.
    ASSERT_EQ(client.SocketCount(), 4);

    g_bBroadcastSearch = true;
    ASSERT_EQ(client.SendSearchV11(), 0);
    // The expected datagram is rebuilt from the client's own ID and sequence number 1, so the
    // cameras' logs can be compared with it byte for byte.
    const std::string search = BuildSearchV11(client.ClientId(), 1);
    ASSERT_EQ(search.size(), 197u);
    for (auto [camera, station] : {std::pair{&json, "10.77.1.1"}, std::pair{&text, "10.77.2.1"}}) {
        SCOPED_TRACE(station);
        // A camera hears the search twice, once by multicast and once by broadcast. Both must be
        // logged before the snapshot is taken.
        ASSERT_TRUE(camera->Log().WaitForCount(2, 5000));
        std::set<std::string> arrived;
        for (const camsim::DiscoveryDatagram& d : camera->Log().Snapshot()) {
            EXPECT_EQ(d.raw, search);
            EXPECT_EQ(d.peerIp, station) << "each link searches from its own address only";
            // A set, because the two may arrive in either order.
            arrived.insert(std::to_string(d.localPort) + " " + d.destination);
        }
        EXPECT_EQ(arrived,
                  (std::set<std::string>{"8002 239.255.255.250", "18002 255.255.255.255"}));
    }

    // One call reads one socket (the first readable in slot order): the
    // other answers wait for the next calls.
    std::vector<size_t> perCall;
    // Two cameras answering two searches each leave one answer on each of the four sockets, so
    // four calls are needed and each must bring exactly one record.
    const std::vector<SDevSearchInfo> found = Collect(client, 4, &perCall);
    EXPECT_EQ(perCall, (std::vector<size_t>{1, 1, 1, 1}));
    ASSERT_EQ(found.size(), 4u);
    int jsonSeen = 0, textSeen = 0;
    for (const SDevSearchInfo& r : found) {
        if (std::string(r.szCloudId) == "QVJSON001") {
            ++jsonSeen;
            EXPECT_STREQ(r.szIpAddr, "10.77.1.2");
            EXPECT_STREQ(r.szHttpPort, "8080");
            EXPECT_STREQ(r.szDeviceId, "QVSIM0000000000000101");
            EXPECT_STREQ(r.szMac, "00:11:22:33:44:55");
            EXPECT_STREQ(r.spQRPair, "true");
            EXPECT_STREQ(r.spBlueTooth, "false");
        } else {
            // The key-value form brings netmask and gateway, and leaves the pairing field empty
            // where the JSON answer filled it with "true".
            ++textSeen;
            EXPECT_STREQ(r.szCloudId, "QVTEXT001");
            EXPECT_STREQ(r.szIpAddr, "10.77.2.2");
            EXPECT_STREQ(r.szNetmask, "255.255.255.0");
            EXPECT_STREQ(r.szGateway, "10.77.2.1");
            EXPECT_STREQ(r.szHttpPort, "80");
            EXPECT_STREQ(r.spQRPair, "");
        }
    }
    // Repeated answers are not merged at this level: a camera that heard both the multicast and
    // the broadcast search is reported twice.
    EXPECT_EQ(jsonSeen, 2);
    EXPECT_EQ(textSeen, 2);

    // Broadcast off: the multicast search only. The DNVR searches that
    // follow on the same links are the sentinel that all has arrived.
    g_bBroadcastSearch = false;
    // The counts below are exact totals, so the datagrams of the first round must be gone before
    // the next search is sent.
    json.Log().Clear();
    text.Log().Clear();
    ASSERT_EQ(client.SendSearchV11(), 0);
    ASSERT_EQ(client.SendSearchDnvr(), 0);
    const std::string dnvr = BuildSearchDnvr(client.ClientId());
    for (nstest::Camera* camera : {&json, &text}) {
        ASSERT_TRUE(
            WaitUntil(camera->Log(), [&](const auto& all) { return CountRaw(all, dnvr) == 2; }));
        const auto all = camera->Log().Snapshot();
        // One multicast search and two DNVR searches, one from each socket of the link, make
        // three.
        EXPECT_EQ(all.size(), 3u);
        // The bytes of the first round are expected again: a second SendSearchV11 still carries
        // sequence number 1. The port tells the multicast copy from the broadcast one.
        EXPECT_EQ(CountRaw(all, search, 8002), 1);
        EXPECT_EQ(CountRaw(all, search, 18002), 0);
    }
    Collect(client, 2);  // drops the answers of that search
}

TEST_F(DiscoveryNetns, OlderSearchesSetUpCommandsAndTheirSequence) {
    nstest::Camera camera;
    AddCamera(1, camera);
    COrbetaIPCamEx client(DiscoveryClientOptions{200, 200 * 1000, {}});
    InitIn(client);
    const std::string id = client.ClientId();
    ASSERT_EQ(client.SendSearch(), 0);
    ASSERT_EQ(client.SendSearch(), 0);
    // The number starts at 1 and each SendSearch moves it on by one, so the two searches carry 1
    // and 2 and the next would carry 3.
    EXPECT_EQ(client.SequenceNumber(), 3);
    SModifyNetRequest request{};
    std::strcpy(request.szIpAddr, "10.77.1.50");
    std::strcpy(request.szNetmask, "255.255.255.0");
    std::strcpy(request.szGateway, "10.77.1.1");
    std::strcpy(request.szDeviceId, "QVSIM0000000000000001");
    ASSERT_EQ(client.ModifyNetworkSoft(request), 0);
    std::string command;
    // Built from the same request, this is the exact datagram the camera must have logged. It was
    // sent last, so its second copy also tells that the searches before it are in.
    ASSERT_EQ(BuildSetupCommand(SetupCommandKind::Soft, request, {}, command), kSetupBuilt);
    // Both station sockets of the link send to the group.
    ASSERT_TRUE(
        WaitUntil(camera.Log(), [&](const auto& all) { return CountRaw(all, command) == 2; }));
    const auto all = camera.Log().Snapshot();
    // Every message leaves by both sockets of the one link: two searches and one command, twice
    // each, give the six datagrams checked below.
    EXPECT_EQ(CountRaw(all, BuildSearchV10(id, 1), 8002), 2);
    EXPECT_EQ(CountRaw(all, BuildSearchV10(id, 2), 8002), 2);
    EXPECT_EQ(all.size(), 6u) << "a set-up command is never answered, the searches are";
}

TEST_F(DiscoveryNetns, SimultaneousFirstInitsOpenOneSetOfSockets) {
    nstest::Camera camera;
    AddCamera(1, camera);
    COrbetaIPCamEx client(DiscoveryClientOptions{200, 200 * 1000, {}});
    // Threads started here inherit the station namespace, so whichever of them opens the sockets
    // does so on the right network. They are joined before RunIn returns, while everything they
    // refer to still exists.
    ASSERT_TRUE(qvtest::NetnsLab::RunIn(station_, [&] {
        std::vector<std::thread> windows;
        for (int i = 0; i < 8; ++i) {
            windows.emplace_back([&] { client.Init(); });
        }
        for (std::thread& t : windows) {
            t.join();
        }
    }));
    EXPECT_EQ(client.SocketCount(), 2);
    // A second set of sockets would show on the wire as well. With one pair, this search gives one
    // multicast and one broadcast datagram and the DNVR search two more, four in all; the
    // broadcast one needs the global switch to be on.
    ASSERT_EQ(client.SendSearchV11(), 0);
    ASSERT_EQ(client.SendSearchDnvr(), 0);
    const std::string dnvr = BuildSearchDnvr(client.ClientId());
    ASSERT_TRUE(WaitUntil(camera.Log(), [&](const auto& all) { return CountRaw(all, dnvr) == 2; }));
    EXPECT_EQ(camera.Log().Count(), 4u) << "one search per socket, one socket pair";
}

TEST_F(DiscoveryNetns, AnAnswerLaterThanTheReadWindowComesWithTheNextCall) {
    nstest::Camera camera;
    AddCamera(1, camera);
    camsim::DiscoveryScript script;
    // With the broadcast search answered too, a second copy of the early answer would wait on the
    // other socket, and the next call could return that instead of the late one.
    script.answerBroadcast = false;
    camsim::DiscoveryAnswer early, late;
    early.identity = nstest::MakeIdentity("QVEARLY01", "QVSIM0000000000000201");
    late.identity = nstest::MakeIdentity("QVLATE001", "QVSIM0000000000000202");
    // Well beyond the 300 given to the client below, so the first call has returned before this
    // answer is sent.
    late.delayMs = 700;
    script.answers = {early, late};
    camera.responder->SetScript(script);
    COrbetaIPCamEx client(DiscoveryClientOptions{300, 1000 * 1000 + 200, {}});
    InitIn(client);
    ASSERT_EQ(client.SendSearchV11(), 0);
    const std::vector<SDevSearchInfo> first = Collect(client, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_STREQ(first[0].szCloudId, "QVEARLY01");
    // No new search goes out in between: the record can only be the delayed answer to the first
    // one.
    const std::vector<SDevSearchInfo> second = Collect(client, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_STREQ(second[0].szCloudId, "QVLATE001");
}

TEST_F(DiscoveryNetns, TwoHundredHostileAndValidDatagramsGiveTheRightRecords) {
    nstest::Camera camera;
    AddCamera(1, camera);
    camera.state.SetIdentity(nstest::MakeIdentity("QVVALID01", "QVSIM0000000000000301"));
    // Paced so that the client's 64 KB receive buffer (about fifteen of the
    // large answers) outlasts a reader that a loaded machine holds up for a
    // while: UDP drops what does not fit, and the test counts every answer.
    const auto batch = [](camsim::DiscoveryAnswer a, int copies, int pauseMs = 2) {
        a.copies = copies;
        a.pauseMs = pauseMs;
        a.delayMs = 1;
        return a;
    };
    // No identity is set here, so this answer carries the one of camera.state, QVVALID01.
    camsim::DiscoveryAnswer valid;
    camsim::DiscoveryAnswer garbage;
    garbage.form = camsim::DiscoveryAnswer::Form::Raw;
    for (int i = 0; i < 300; ++i) {
        // 37 is odd, so the first 256 steps pass through every byte value once, beginning with 0,
        // 37, 74; the last 44 repeat the start.
        garbage.raw.push_back(static_cast<char>((i * 37) & 0xFF));  // NULs and high bytes
    }
    camsim::DiscoveryAnswer nul = garbage;
    // The length is given because construction from a plain literal would stop at the NUL. It is
    // 16 bytes of status line, the NUL and 31 bytes of JSON, 48 in all.
    nul.raw = std::string("HDS/1.1 200 OK\r\n\0{\"Tavi-ID\":\"X\",\"Device-ID\":\"Y\"}", 48);
    camsim::DiscoveryAnswer oversize;  // valid, padded beyond the 4095 bytes kept
    oversize.identity = nstest::MakeIdentity("QVBIG0001", "QVSIM0000000000000302");
    // The identity must be found in the part that is kept, so these records count as full ones
    // although each datagram is cut.
    oversize.padTo = 6000;
    camsim::DiscoveryAnswer cutAway = garbage;  // its JSON starts after byte 4095
    // The status line and the blank line take 18 bytes, so the JSON starts at offset 5018. If LOST
    // ever turned up among the kinds, bytes beyond the kept part would have been read.
    cutAway.raw = "HDS/1.1 200 OK\r\n\r\n" + std::string(5000, 'x') + "{\"Tavi-ID\":\"LOST\"}";
    camsim::DiscoveryAnswer keyValue;
    keyValue.form = camsim::DiscoveryAnswer::Form::KeyValue;
    keyValue.identity = nstest::MakeIdentity("QVKV00001", "QVSIM0000000000000303");
    camsim::DiscoveryScript script;
    script.answerBroadcast = false;
    script.answers = {batch(valid, 50),       batch(garbage, 40),    batch(nul, 10),
                      batch(oversize, 50, 5), batch(cutAway, 25, 5), batch(keyValue, 25)};
    camera.responder->SetScript(script);

    // One call has to gather all 200 answers. Their pauses add up to 625 ms even if the batches
    // run one after another, which leaves ample room in the larger value given here.
    COrbetaIPCamEx client(DiscoveryClientOptions{2000, 1000 * 1000 + 200, {}});
    InitIn(client);
    ASSERT_EQ(client.SendSearchV11(), 0);
    const std::vector<SDevSearchInfo> found = Collect(client, 1);
    std::map<std::string, int> kinds;
    for (const SDevSearchInfo& r : found) {
        kinds[r.szCloudId[0] == '\0' ? "empty" : r.szCloudId]++;
        if (std::string(r.szCloudId) == "QVBIG0001" || std::string(r.szCloudId) == "QVVALID01") {
            EXPECT_STREQ(r.szIpAddr, "10.77.1.2");
        }
    }
    // Datagrams without a usable identity are not dropped but give a record with an empty cloud
    // ID: 40 garbage, 10 with the NUL and 25 cut away make the 75.
    EXPECT_EQ(kinds, (std::map<std::string, int>{
                         {"QVVALID01", 50}, {"QVBIG0001", 50}, {"QVKV00001", 25}, {"empty", 75}}));
}

TEST_F(DiscoveryNetns, ASearchPortHeldWithoutReuseEndsTheStartWithTheMessage) {
    nstest::Camera camera;
    AddCamera(1, camera);
    std::vector<std::string> messages;
    // The handler takes the place of the message box, so the test goes on without a user and can
    // compare the text. The previous handler is kept to be put back at the end.
    const pl::UserMessageHandler previous =
        pl::SetUserMessageHandler([&](std::string_view text, std::string_view, pl::UINT) {
            messages.emplace_back(text);
            return pl::IDOK;
        });
    const struct {
        uint16_t port;
        const char* message;
    } cases[] = {
        {8002, "程序将退出，因为检测到其它搜索程序在运行,请尝试关闭其他搜索程序后重试"},
        {18002, "端口被占用，请关闭其他工具"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        messages.clear();
        std::vector<int> exits;
        // The callback only records the exit code, so the test process survives the failed start.
        // Each case needs a new client, since Init is what meets the held port.
        COrbetaIPCamEx client(
            DiscoveryClientOptions{200, 200 * 1000, [&](int code) { exits.push_back(code); }});
        ASSERT_TRUE(qvtest::NetnsLab::RunIn(station_, [&] {
            // Another search tool holding the port, without address reuse.
            const int holder = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(c.port);
            inet_pton(AF_INET, "10.77.1.1", &sa.sin_addr);
            ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
            // The holder is still open at this point. On Linux two UDP sockets share an address
            // and port only if both allow reuse, so the bind fails whatever the client sets on its
            // own socket.
            client.Init();
            close(holder);
        }));
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        EXPECT_EQ(exits, std::vector<int>{1}) << "a failed start never ends with 0";
        // The held slot stays empty; the address's other socket still searches.
        EXPECT_EQ(client.SendSearchV11(), 0);
    }
    pl::SetUserMessageHandler(previous);
}

TEST_F(DiscoveryNetns, ANamespaceWithoutAUsableAddressFindsNothingAtOnce) {
    // The station namespace has only its loopback.
    COrbetaIPCamEx client;
    InitIn(client);
    EXPECT_EQ(client.SocketCount(), 0);
    EXPECT_TRUE(client.AddressList().empty());
    const std::uint64_t start = NowMs();
    EXPECT_EQ(client.SendSearchV11(), -1);
    SSearchReplyNode* list = nullptr;
    // Without sockets the call must fail at once and leave the list pointer null, instead of
    // waiting out its read window.
    EXPECT_EQ(client.RecvSearchReplies(list), -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_LT(NowMs() - start, 500u) << "nothing to wait for";
}

// Anything on the LAN can answer a search: a host that floods the station's
// port must not grow the reply list without end. The first answers of the
// window are kept, the rest read and dropped with one log line.
TEST_F(DiscoveryNetns, AnswerFloodKeepsOnlyTheFirstRepliesOfAWindow) {
    qvtest::TempDir tmp;
    SetLogDir(tmp.Path("logs"));
    const std::string flooder = lab_->AddNamespace("flood");
    ASSERT_TRUE(lab_->Link(station_, "eth1", "10.77.1.1/24", flooder, "eth0", "10.77.1.2/24"))
        << lab_->LastError();
    DiscoveryClientOptions options{800, 1000 * 1000 + 200, {}};
    // A small limit, so that the answers queued beforehand fill it exactly and the kept records
    // are known by number.
    options.maxReplies = 64;
    COrbetaIPCamEx client(options);
    InitIn(client);
    ASSERT_EQ(client.SocketCount(), 2);

    int fd = -1;
    // The descriptor stays tied to the flooder's namespace, so the sends below can run on the
    // test's thread and on the flood thread.
    ASSERT_TRUE(qvtest::NetnsLab::RunIn(flooder, [&] { fd = socket(AF_INET, SOCK_DGRAM, 0); }));
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(8002);
    inet_pton(AF_INET, "10.77.1.1", &to.sin_addr);
    auto send = [&](int i) {
        const std::string answer = pl::str::Format(
            "HDS/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic\r\nDevice-ID=FLOOD%06d\r\n", i);
        return sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof to) == static_cast<ssize_t>(answer.size());
    };
    // The first answers are queued before the collection starts; the flood
    // goes on while it reads.
    for (int i = 0; i < 64; ++i) {
        // Sent one after another from one socket, numbers 0 to 63 lie in order in the station's
        // receive buffer before the first read.
        ASSERT_TRUE(send(i));
    }
    std::thread flood([&] {
        for (int i = 64; i < 3000; ++i) {
            // The result is ignored: a full receive buffer may drop these, and none of them may be
            // kept anyway. A pause after every 32 stretches the flood, so that it overlaps the
            // collection.
            send(i);
            if (i % 32 == 0) {
                usleep(1000);
            }
        }
    });
    SSearchReplyNode* list = nullptr;
    const int result = client.RecvSearchReplies(list);
    // The thread uses fd and must end before the close. The ASSERT comes later still, because
    // returning with a thread not yet joined would end the whole program.
    flood.join();
    close(fd);
    ASSERT_EQ(result, 0);
    std::vector<std::string> ids;
    for (SSearchReplyNode* node = list; node != nullptr; node = node->next) {
        ids.insert(ids.begin(), node->info.szDeviceId);  // the list runs newest first
    }
    FreeSearchReplyList(list);
    ASSERT_EQ(ids.size(), 64u);
    // After the reversal the index is the number sent, from FLOOD000000 to FLOOD000063. A later
    // answer that had pushed out an early one would break the match.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(ids[static_cast<size_t>(i)], pl::str::Format("FLOOD%06d", i));
    }
    const std::string log = qvtest::ReadFile(pl::NativePath(GetLogFilePath())).value_or("");
    const std::string line = "搜索设备：本轮回复超过64条，其余";
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "one line per window";
}

// A camera may answer to the group or by broadcast instead of to the
// station's address. Such an answer is collected once: by the card it
// arrived on for the group, by the one broadcast listener otherwise. The
// station's own searches, which come back to those listeners, never show up
// as answers.
TEST_F(DiscoveryNetns, AnswersToTheGroupOrByBroadcastAreCollectedOnce) {
    // Only `near` sends answers. The second link gives the station another card and another pair
    // of sockets, on which a group answer could wrongly be collected a second time.
    const std::string near = lab_->AddNamespace("near");
    const std::string far = lab_->AddNamespace("far");
    ASSERT_TRUE(lab_->Link(station_, "eth1", "10.77.1.1/24", near, "eth0", "10.77.1.2/24"))
        << lab_->LastError();
    ASSERT_TRUE(lab_->Link(station_, "eth2", "10.77.2.1/24", far, "eth0", "10.77.2.2/24"))
        << lab_->LastError();
    COrbetaIPCamEx client(DiscoveryClientOptions{300, 300 * 1000, {}});
    InitIn(client);
    ASSERT_EQ(client.SocketCount(), 4);
    // The camera side answers only once a search has crossed the new link.
    int hearing = -1;
    ASSERT_TRUE(qvtest::NetnsLab::RunIn(near, [&] {
        hearing = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        // The address stays the wildcard, because on Linux a socket bound to the card's own
        // address would not receive datagrams sent to the group.
        any.sin_port = htons(kDiscoveryMulticastPort);
        bind(hearing, reinterpret_cast<sockaddr*>(&any), sizeof any);
        ip_mreq join{};
        inet_pton(AF_INET, kDiscoveryGroup, &join.imr_multiaddr);
        inet_pton(AF_INET, "10.77.1.2", &join.imr_interface);
        setsockopt(hearing, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
    }));
    ASSERT_GE(hearing, 0);
    bool heard = false;
    for (int i = 0; i < 25 && !heard; ++i) {
        // The search is repeated because an early one may be lost while the link comes up. With
        // 200 ms for each poll, 25 rounds give up after about five seconds.
        ASSERT_EQ(client.SendSearchV11(), 0);
        pollfd p{hearing, POLLIN, 0};
        heard = poll(&p, 1, 200) == 1;
    }
    close(hearing);
    ASSERT_TRUE(heard);

    const struct {
        const char* name;
        const char* to;
        std::uint16_t port;
        const char* cloudId;
    } cases[] = {
        {"to the group", kDiscoveryGroup, kDiscoveryMulticastPort, "QVGROUP01"},
        {"by broadcast", "255.255.255.255", kDiscoveryBroadcastPort, "QVBCAST01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_bBroadcastSearch = true;
        // This puts the station's own search on the sockets next to the answer, so the single
        // record expected below also shows that the search was left out.
        ASSERT_EQ(client.SendSearchV11(), 0);
        const std::string answer =
            std::string("HDS/1.1 200 OK\r\nCSeq:1\r\n\r\n{\"Tavi-ID\":\"") + c.cloudId +
            "\",\"Device-ID\":\"QVSIM0000000000000401\",\"Device-Model\":"
            "\"QV-SIM1\",\"Device-Type\":\"IPC\",\"Software-Version\":\"V1\"}";
        bool sent = false;
        ASSERT_TRUE(qvtest::NetnsLab::RunIn(near, [&] {
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            const int on = 1;
            // Without this option the kernel refuses a send to 255.255.255.255.
            setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            // The source address is fixed because the record's address is checked against it; port
            // 0 lets the kernel pick any free one.
            inet_pton(AF_INET, "10.77.1.2", &from.sin_addr);
            bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
            // Sends to the group leave by the card that holds this address, without needing a
            // route for the group.
            setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &from.sin_addr, sizeof from.sin_addr);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(c.port);
            inet_pton(AF_INET, c.to, &to.sin_addr);
            sent = sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to),
                          sizeof to) == static_cast<ssize_t>(answer.size());
            close(fd);
        }));
        ASSERT_TRUE(sent);

        // One call for each of the four sockets, so a second copy on another socket would be found
        // too.
        const std::vector<SDevSearchInfo> found = Collect(client, 4);
        ASSERT_EQ(found.size(), 1u) << "read once, and never the station's own search";
        EXPECT_STREQ(found[0].szCloudId, c.cloudId);
        EXPECT_STREQ(found[0].szIpAddr, "10.77.1.2");
    }
}

}  // namespace
