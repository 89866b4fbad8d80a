// NAT type detection: the message decoder and encoder, the server text, the
// classification against pdstun (with the translation probe scripted), and
// a real STUN server (stund) on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "netlab/process.h"
#include "pd_test_util.h"
#include "stun.h"
#include "stun_msg.h"
#include "stun_server.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A message: header with the given length field (-1: the real one) and
// the attributes' bytes.
Bytes Message(const Bytes& attributes, int length = -1, uint16_t type = 0x0101) {
    // The 20-byte header starts with the type and the length, each high byte first; 0x0101 is the
    // type of a binding response.
    Bytes out = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
    // A length given by the caller goes into the field as it is while the attribute bytes stay the
    // same, which is how the tests make a header that lies about its size.
    size_t len = length >= 0 ? static_cast<size_t>(length) : attributes.size();
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(len));
    for (int i = 0; i < 16; ++i) {
        out.push_back(static_cast<uint8_t>(0xA0 + i));
    }
    out.insert(out.end(), attributes.begin(), attributes.end());
    return out;
}

Bytes Attr(uint16_t type, const Bytes& value, int length = -1) {
    // As in Message, a given length replaces the real one in the field alone. No padding is added:
    // Attr(0x0001, kAddr) is a 4-byte head and 8 value bytes, 12 in all.
    size_t len = length >= 0 ? static_cast<size_t>(length) : value.size();
    Bytes out = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                 static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 127.0.0.1:0x1234 as an address value.
const Bytes kAddr = {0, 1, 0x12, 0x34, 127, 0, 0, 1};

std::string Hex(const uint8_t* data, size_t len) {
    std::string out;
    char byte[4];
    for (size_t i = 0; i < len; ++i) {
        std::snprintf(byte, sizeof(byte), "%02x", data[i]);
        out += byte;
    }
    return out;
}

TEST(StunDecode, TableOfMessages) {
    // ok and mapped are separate because the decoder fills the message as it goes: an address read
    // before a bad attribute stays.
    struct Row {
        const char* name;
        Bytes data;
        bool ok;
        bool mapped;  // MAPPED-ADDRESS kept
        bool server_name;
    };
    // The framing rows are off by a known amount: 19 bytes are one short of a header, a length
    // field of 8 stands before 12 attribute bytes, and an attribute claims 12 bytes where 8
    // follow. The address rows are framed well but have the wrong size or family. Unknown types
    // below 0x8000 fail the message, as 0x0020 does, while those from 0x8000 up are optional and
    // skipped, as 0x8028 is.
    const Row rows[] = {
        {"short datagram", Bytes(19, 0), false, false, false},
        {"header length differs from the size", Message(Attr(0x0001, kAddr), 8), false, false,
         false},
        {"attribute past the end", Message(Attr(0x0001, kAddr, 12)), false, false, false},
        {"address of length 12", Message(Attr(0x0001, kAddr + Bytes{0, 0, 0, 0})), false, false,
         false},
        {"address of family 2", Message(Attr(0x0001, {0, 2, 0x12, 0x34, 127, 0, 0, 1})), false,
         false, false},
        {"unknown 0x0020 fails, the mapped address before it stays",
         Message(Attr(0x0001, kAddr) + Attr(0x0020, {1, 2, 3, 4})), false, true, false},
        {"optional 0x8028 is skipped", Message(Attr(0x8028, {1, 2, 3, 4}) + Attr(0x0001, kAddr)),
         true, true, false},
        {"server text of odd length", Message(Attr(0x8022, {'a', 'b', 'c', 'd', 'e'})), false,
         false, false},
        {"server text of 8 bytes", Message(Attr(0x8022, {'p', 'd', 's', 't', 'u', 'n', 0, 0})),
         true, false, true},
        {"header only", Message({}), true, false, false},
        {"change request of length 8", Message(Attr(0x0003, Bytes(8, 0))), false, false, false},
        {"integrity of 20 bytes", Message(Attr(0x0008, Bytes(20, 7))), true, false, false},
        {"attribute header cut short", Message(Bytes{0x00, 0x01}), false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StunMessage msg;
        EXPECT_EQ(StunDecode(row.data.data(), row.data.size(), &msg), row.ok);
        EXPECT_EQ(msg.has_mapped, row.mapped);
        if (row.mapped) {
            // Addresses and ports come out in host byte order: the bytes 127, 0, 0, 1 read as
            // 0x7F000001.
            EXPECT_EQ(msg.mapped.addr, 0x7F000001u);
            EXPECT_EQ(msg.mapped.port, 0x1234);
        }
        EXPECT_EQ(msg.has_server_name, row.server_name);
    }
}

TEST(StunDecode, AnswerFieldsAndErrorCode) {
    // The ports are written as bytes: 0x0d96 is 3478 and 0x0d97 is 3479. In the error value the
    // third byte is the class and the fourth the number within it, so 4 and 20 stand for code 420.
    Bytes data = Message(Attr(0x0001, kAddr) + Attr(0x0004, {0, 1, 0x0d, 0x96, 127, 0, 0, 2}) +
                         Attr(0x0005, {0, 1, 0x0d, 0x97, 127, 0, 0, 3}) +
                         Attr(0x0009, {0, 0, 4, 20, 'N', 'o', 'p', 'e'}));
    StunMessage msg;
    ASSERT_TRUE(StunDecode(data.data(), data.size(), &msg));
    EXPECT_EQ(msg.type, 0x0101);
    EXPECT_EQ(msg.id[0], 0xA0);
    EXPECT_EQ(msg.source.port, 3478);
    EXPECT_EQ(msg.changed.addr, 0x7F000003u);
    EXPECT_EQ(msg.changed.port, 3479);
    EXPECT_TRUE(msg.has_error);
    EXPECT_EQ(msg.error_class, 4);
    EXPECT_EQ(msg.error_number, 20);
    EXPECT_STREQ(msg.reason.text, "Nope");
    EXPECT_EQ(StunAttributeCount(msg), 4);
}

// The sample request of RFC 5769 is a STUN of RFC 5389: its PRIORITY
// attribute (0x0024) is unknown to classic STUN, so decoding fails there,
// with the SOFTWARE text (0x8022) before it kept.
TEST(StunDecode, Rfc5769SampleRequestFailsAtPriority) {
    const Bytes sample = {0x00, 0x01, 0x00, 0x58, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01,
                          0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x10,
                          0x53, 0x54, 0x55, 0x4e, 0x20, 0x74, 0x65, 0x73, 0x74, 0x20, 0x63, 0x6c,
                          0x69, 0x65, 0x6e, 0x74, 0x00, 0x24, 0x00, 0x04, 0x6e, 0x00, 0x01, 0xff,
                          0x80, 0x29, 0x00, 0x08, 0x93, 0x2f, 0xf9, 0xb1, 0x51, 0x26, 0x3b, 0x36,
                          0x00, 0x06, 0x00, 0x09, 0x65, 0x76, 0x74, 0x6a, 0x3a, 0x68, 0x36, 0x76,
                          0x59, 0x20, 0x20, 0x20, 0x00, 0x08, 0x00, 0x14, 0x9a, 0xea, 0xa7, 0x0c,
                          0xbf, 0xd8, 0xcb, 0x56, 0x78, 0x1e, 0xf2, 0xb5, 0xb2, 0xd3, 0xf2, 0x49,
                          0xc1, 0xb5, 0x71, 0xa2, 0x80, 0x28, 0x00, 0x04, 0xe5, 0x7a, 0x3b, 0xcf};
    // The length field 0x58 is 88 and leaves out the 20 header bytes, which gives 108; a byte lost
    // from the table above would fail here and not as a confusing decode result.
    ASSERT_EQ(sample.size(), 108u);
    StunMessage msg;
    EXPECT_FALSE(StunDecode(sample.data(), sample.size(), &msg));
    EXPECT_EQ(msg.type, kStunBindingRequest);
    EXPECT_EQ(msg.length, 0x58);
    ASSERT_TRUE(msg.has_server_name);
    EXPECT_EQ(std::string(msg.server_name.text, msg.server_name.len), "STUN test client");
    // USERNAME and MESSAGE-INTEGRITY follow PRIORITY in the sample, so the unset flags show that
    // decoding stopped there instead of passing over it.
    EXPECT_FALSE(msg.has_username);
    EXPECT_FALSE(msg.has_integrity);
}

TEST(StunEncode, BindingRequestGoldensPerTest) {
    const uint8_t random[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Row {
        uint8_t test;
        uint32_t flags;
        const char* hex;
    };
    // Each text is 28 bytes: type 0001, length 0008, the 16-byte ID, then the change request 0003
    // with length 0004 and its flags. The ID's first byte is the test number, 0a for test 10,
    // followed by three zeros and the 12 random bytes, so an answer can be matched to its test.
    const Row rows[] = {
        {1, 0, "00010008010000000102030405060708090a0b0c0003000400000000"},
        {2, kStunChangeIp, "00010008020000000102030405060708090a0b0c0003000400000004"},
        {3, kStunChangePort, "00010008030000000102030405060708090a0b0c0003000400000002"},
        {10, 0, "000100080a0000000102030405060708090a0b0c0003000400000000"},
        {11, 0, "000100080b0000000102030405060708090a0b0c0003000400000000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.test));
        StunMessage msg;
        StunBindingRequest(row.test, row.flags, random, &msg);
        uint8_t buf[64];
        size_t len = StunEncode(msg, buf, sizeof(buf));
        EXPECT_EQ(Hex(buf, len), row.hex);
    }
    // Asked for an integrity, the encoder writes its filler; too small a
    // buffer gives nothing.
    StunMessage msg;
    StunBindingRequest(1, 0, random, &msg);
    msg.has_integrity = true;
    uint8_t buf[64];
    size_t len = StunEncode(msg, buf, sizeof(buf));
    // The 28 bytes of the plain request and 24 of the integrity: a 4-byte head and 20 bytes of
    // value, which therefore starts at 28 + 4 = 32.
    ASSERT_EQ(len, 52u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + 32, 20), "hmac-not-implemented");
    EXPECT_EQ(StunEncode(msg, buf, 51), 0u);
}

TEST(StunServerText, PortRulesAndAddresses) {
    struct Row {
        const char* text;
        bool ok;
        uint32_t addr;
        uint16_t port;
    };
    // Without a port 3478 is used, and so it is for 34x, which is not all digits. A port in digits
    // must lie from 1024 to 65534, with both ends accepted; 80, 65535 and a number too large to
    // hold are refused outright and do not fall back to 3478. An empty port and a negative one are
    // refused too.
    const Row rows[] = {
        {"127.0.0.2", true, 0x7F000002, 3478},
        {"127.0.0.2:5000", true, 0x7F000002, 5000},
        {"127.0.0.2:34x", true, 0x7F000002, 3478},
        {"127.0.0.2:1024", true, 0x7F000002, 1024},
        {"127.0.0.2:65534", true, 0x7F000002, 65534},
        {"127.0.0.2:80", false, 0, 0},
        {"127.0.0.2:65535", false, 0, 0},
        {"127.0.0.2:", false, 0, 0},
        {"127.0.0.2:-5000", false, 0, 0},
        {"127.0.0.2:99999999999999999999", false, 0, 0},
        {"127.0.0.", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        StunServer server;
        EXPECT_EQ(StunResolveServer(row.text, &server), row.ok);
        if (row.ok) {
            EXPECT_EQ(server.addr, row.addr);
            EXPECT_EQ(server.port, row.port);
        }
    }
    // 514 characters that begin with an address and port accepted above, so it is the length that
    // gets it refused.
    std::string too_long = "127.0.0.2:5000" + std::string(500, ' ');
    StunServer server;
    EXPECT_FALSE(StunResolveServer(too_long.c_str(), &server));
    EXPECT_FALSE(StunResolveServer(nullptr, &server));
}

TEST(StunServerText, InvalidPortSendsNothing) {
    long before = StunDatagramsSentForTest();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DetectNatType("127.0.0.2:80"), -1);
    // Less than a single 150 ms wait for an answer, so no round of tests can have run.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(StunDatagramsSentForTest(), before);
}

// The probe is a plain function pointer, so its answer is set through this global: 1 says the
// device is behind translation, 0 that it is not.
int g_behind = 0;
int ScriptedProbe(uint32_t /*mapped_ip*/) {
    return g_behind;
}

class StunClassifyTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(server_.Start("127.0.0.2", "127.0.0.3"), 0); }
    void TearDown() override {
        // Both hooks are shared by the process; left in place they would script the tests that
        // follow, among them the one against stund.
        StunSetTranslationProbeForTest(nullptr);
        StunSetPortDrawForTest(nullptr);
    }
    pdstun::StunServer server_;
};

// A UDP socket on 127.0.0.1:port, or -1 when the port is taken.
int BindLoopbackUdp(uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

uint16_t g_port_draws[2];
int g_port_draw_count = 0;
uint16_t ScriptedPortDraw() {
    // The first call returns entry 0 and later calls entry 1, since the index stops at 1; the
    // count goes on, so a test can see how many draws were made.
    return g_port_draws[std::min(g_port_draw_count++, 1)];
}

// On loopback every 127/8 address is local, so "behind translation" comes
// from the scripted probe; the answers come from pdstun.
TEST_F(StunClassifyTest, AnswersDecideTheType) {
    struct Row {
        const char* name;
        bool behind;
        std::set<int> answered;  // empty: none
        int shift;
        int32_t code;
        int32_t type;
    };
    // Test 2 asks for an answer from another address and test 3 from another port. Behind
    // translation an answer to 2 means full cone, to 3 alone restricted, to neither port
    // restricted. The shift of 1 makes the server report another mapped port from its alternate
    // address, and that gives symmetric although test 2 is answered. Without translation the
    // answers tell open from firewall, and both have the NAT type -1.
    const Row rows[] = {
        {"answers to test 2: full cone", true, {1, 2, 3, 10, 11}, 0, kStunFullCone, 0},
        {"only test 3: restricted", true, {1, 3, 10, 11}, 0, kStunRestricted, 1},
        {"neither: port restricted", true, {1, 10, 11}, 0, kStunPortRestricted, 2},
        {"test 10 mapped to another port: symmetric",
         true,
         {1, 2, 3, 10, 11},
         1,
         kStunSymmetric,
         3},
        {"no translation, test 2 answered: open", false, {1, 2, 3, 10, 11}, 0, kStunOpen, -1},
        {"no translation, filtered: firewall", false, {1, 3, 10, 11}, 0, kStunFirewall, -1},
    };
    StunSetTranslationProbeForTest(&ScriptedProbe);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_behind = row.behind ? 1 : 0;
        server_.AnswerOnly(row.answered);
        server_.SetAlternateMappedShift(row.shift);
        StunServer target{0x7F000002, server_.port1()};
        StunAddr4 mapped;
        EXPECT_EQ(StunClassify(target, &mapped), row.code);
        // Nothing translates on loopback, so the mapped address is the device's own and the port
        // is the local one, drawn from 0x4000 up to but not including 0x8000.
        EXPECT_EQ(mapped.addr, 0x7F000001u);
        EXPECT_GE(mapped.port, 0x4000);
        EXPECT_LT(mapped.port, 0x8000);
        EXPECT_EQ(StunNatTypeFromCode(row.code), row.type);
    }
    // The text form the alive thread uses.
    g_behind = 1;
    server_.AnswerOnly({1, 10, 11});
    server_.SetAlternateMappedShift(0);
    EXPECT_EQ(DetectNatType(server_.Address().c_str()), 2);
}

// A drawn pair with a port another socket holds, at either end, is left
// for the next draw: the tests run on a free pair.
TEST_F(StunClassifyTest, TakenPortIsLeftForAnotherDraw) {
    int held_fd = -1;
    uint16_t held = 0x4100;
    for (; held_fd < 0 && held < 0x7000; held += 7) {
        held_fd = BindLoopbackUdp(held);
    }
    // The loop steps once more after the bind that worked: with 0x4100 free at once, held leaves
    // the loop as 0x4107 and is set back to the bound port.
    held -= 7;
    ASSERT_GE(held_fd, 0);
    uint16_t free_pair = 0;
    // Starts 0x100 above the held port so the pair cannot touch it, and needs both neighbours free
    // because the tests run on two ports in a row.
    for (uint16_t port = held + 0x100; free_pair == 0 && port < 0x7F00; port += 2) {
        int a = BindLoopbackUdp(port);
        int b = BindLoopbackUdp(static_cast<uint16_t>(port + 1));
        if (a >= 0 && b >= 0) {
            free_pair = port;
        }
        // Both sockets are closed again, also after half a success, or the detection itself could
        // not bind the pair.
        for (int fd : {a, b}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    ASSERT_NE(free_pair, 0);
    StunSetTranslationProbeForTest(&ScriptedProbe);
    StunSetPortDrawForTest(&ScriptedPortDraw);
    g_behind = 0;
    server_.AnswerOnly({1, 2, 3, 10, 11});
    for (int end = 0; end < 2; ++end) {  // the pair's first port, its second
        SCOPED_TRACE(end == 0 ? "first port taken" : "second port taken");
        // A draw is an offset from 0x4000. With 0x4100 held, end 0 draws 0x100 for the pair 0x4100
        // and 0x4101, and end 1 draws 0xFF for 0x40FF and 0x4100, so the held port is once the
        // first and once the second.
        g_port_draws[0] = static_cast<uint16_t>(held - end - 0x4000);
        g_port_draws[1] = static_cast<uint16_t>(free_pair - 0x4000);
        g_port_draw_count = 0;
        StunServer target{0x7F000002, server_.port1()};
        StunAddr4 mapped;
        mapped.addr = INADDR_LOOPBACK;
        EXPECT_EQ(StunClassify(target, &mapped), kStunOpen);
        EXPECT_EQ(mapped.port, free_pair);
        EXPECT_EQ(g_port_draw_count, 2);
    }
    close(held_fd);
}

TEST_F(StunClassifyTest, SilentServerIsBlockedAfterFiveEmptyWaits) {
    server_.AnswerOnly({});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DetectNatType(server_.Address().c_str()), -1);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    EXPECT_GE(took, 550);
    EXPECT_LT(took, 3000);
    // Five rounds of tests 1, 2 and 3: the first send, then after each wait.
    std::multiset<int> tests;
    for (const auto& request : server_.Requests()) {
        tests.insert(request.test);
        // The flags ask the server for the other address in test 2 and the other port in test 3,
        // and must be the same in all repeats.
        EXPECT_EQ(request.flags, request.test == 2   ? kStunChangeIp
                                 : request.test == 3 ? kStunChangePort
                                                     : 0u);
    }
    EXPECT_EQ(tests.count(1), 5u);
    EXPECT_EQ(tests.count(2), 5u);
    EXPECT_EQ(tests.count(3), 5u);
    EXPECT_EQ(tests.count(10) + tests.count(11), 0u);
}

TEST_F(StunClassifyTest, ClearedRunningFlagEndsTheTestsEarly) {
    server_.AnswerOnly({});
    std::atomic<bool> running{true};
    std::thread stopper([&] {
        // Three requests are the first round of tests 1, 2 and 3, so the flag falls while the
        // device waits for answers.
        server_.WaitRequests(3, 5000);
        running.store(false);
    });
    auto start = std::chrono::steady_clock::now();
    StunServer target{0x7F000002, server_.port1()};
    StunAddr4 mapped;
    // A run that was stopped is a failure, kept apart from the blocked result of a server that
    // stays silent.
    EXPECT_EQ(StunClassify(target, &mapped, &running), kStunFailure);
    stopper.join();
    // Under the 550 ms that a full silent run takes at least, so the rounds cannot have run to
    // their end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// A forged answer (an ID the device never sent) is ignored.
TEST_F(StunClassifyTest, AnswerWithAForeignTransactionIdIsIgnored) {
    server_.AnswerOnly({});
    StunSetTranslationProbeForTest(&ScriptedProbe);
    g_behind = 1;
    std::thread forger([&] {
        // The test socket's port is drawn at run time, so the forger has to learn it from the
        // first request the server sees.
        if (!server_.WaitRequests(1, 5000)) {
            return;
        }
        pdstun::StunServer::Request first = server_.Requests().front();
        // Test 1's number with other random bytes, from where the server is.
        Bytes answer = Message(Attr(0x0001, kAddr));
        // Just the first ID byte is set; the rest stay 0xA1 to 0xAF and do not match the random
        // bytes of the request.
        answer[4] = 1;
        int fd = StunOpenSocket(0, 0x7F000002);
        StunSend(fd, answer.data(), answer.size(), ntohl(first.from.sin_addr.s_addr),
                 ntohs(first.from.sin_port));
        close(fd);
    });
    StunServer target{0x7F000002, server_.port1()};
    StunAddr4 mapped;
    EXPECT_EQ(StunClassify(target, &mapped), kStunBlocked);
    forger.join();
}

// Datagrams that are no answers, arriving faster than the 150 ms waits
// (someone who found the test socket), do not hold the detection: it ends
// as blocked in about the time a silent server takes.
TEST_F(StunClassifyTest, SteadyJunkDoesNotHoldTheTests) {
    server_.AnswerOnly({});
    std::atomic<bool> done{false};
    std::thread flooder([&] {
        if (!server_.WaitRequests(1, 5000)) {
            return;
        }
        sockaddr_in to = server_.Requests().front().from;
        int fd = StunOpenSocket(0, 0x7F000004);
        const char junk[] = "junk";
        // The limit lets the thread end by itself if the detection hangs or fails.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
        while (!done.load() && std::chrono::steady_clock::now() < until) {
            sendto(fd, junk, sizeof(junk), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
            // About seven datagrams per 150 ms wait, so a wait that started afresh with each one
            // would not run out.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the flood's pace
        }
        close(fd);
    });
    auto start = std::chrono::steady_clock::now();
    StunServer target{0x7F000002, server_.port1()};
    StunAddr4 mapped;
    EXPECT_EQ(StunClassify(target, &mapped), kStunBlocked);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    done.store(true);
    flooder.join();
    EXPECT_LT(took, 3000);
}

// Only a binding response that frames as a message answers a test. An
// error response to test 2 (a server that cannot answer from its other
// address), a response whose length field lies, or a request, each with
// test 2's own transaction ID from the other address, used to count as the
// answer: a port-restricted NAT was reported as full cone.
TEST_F(StunClassifyTest, ErrorOrMisframedResponsesAnswerNoTest) {
    StunSetTranslationProbeForTest(&ScriptedProbe);
    g_behind = 1;
    struct Row {
        const char* name;
        uint16_t type;
        int length_change;
    };
    const Row rows[] = {{"binding error response", 0x0111, 0},
                        {"length field 4 short", 0x0101, -4},
                        {"length field 4 long", 0x0101, 4},
                        {"binding request", 0x0001, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Requests from an earlier row would give the forger an ID and a port that are no longer
        // in use.
        server_.ClearRequests();
        // The server leaves tests 2 and 3 unanswered, which by itself means port restricted; a
        // forged answer to test 2 that counted would turn it into full cone.
        server_.AnswerOnly({1, 10, 11});
        std::atomic<bool> done{false};
        std::thread forger([&] {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!done.load() && std::chrono::steady_clock::now() < until) {
                for (const auto& request : server_.Requests()) {
                    if (request.test != 2) {
                        continue;
                    }
                    Bytes body = row.type == 0x0111 ? Attr(0x0009, {0, 0, 4, 20})  // 420
                                                    : Attr(0x0001, kAddr);
                    // A mapped address makes a body of 12 bytes, so the changed fields say 8 or 16
                    // while 12 bytes follow.
                    Bytes answer =
                        Message(body, static_cast<int>(body.size()) + row.length_change, row.type);
                    // With the real ID of test 2 in bytes 4 to 19, the type or the length field is
                    // the one thing left to refuse the answer for.
                    std::memcpy(answer.data() + 4, request.id, sizeof(request.id));
                    int fd = StunOpenSocket(0, 0x7F000003);
                    StunSend(fd, answer.data(), answer.size(), ntohl(request.from.sin_addr.s_addr),
                             ntohs(request.from.sin_port));
                    close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        StunServer target{0x7F000002, server_.port1()};
        StunAddr4 mapped;
        EXPECT_EQ(StunClassify(target, &mapped), kStunPortRestricted);
        done.store(true);
        forger.join();
    }
    // The same answers as binding responses that frame: full cone.
    server_.AnswerOnly({1, 2, 10, 11});
    StunServer target{0x7F000002, server_.port1()};
    StunAddr4 mapped;
    EXPECT_EQ(StunClassify(target, &mapped), kStunFullCone);
}

// A peer that sends without end cannot grow pdstun's request log without
// end: it keeps the last requests in order, and RequestsAfter hands out
// each request once while it is kept.
TEST_F(StunClassifyTest, TestServerKeepsOnlyTheLastRequests) {
    server_.AnswerOnly({});
    constexpr size_t kKept = pdstun::StunServer::kKeptRequests;
    // 300 more than the log keeps, so the first 300 must drop out.
    constexpr size_t kSent = kKept + 300;
    int fd = StunOpenSocket(0, 0x7F000001);
    ASSERT_GE(fd, 0);
    uint64_t seen = 0;
    size_t handed_out = 0;
    int last_test = -1;
    for (size_t i = 0; i < kSent; ++i) {
        Bytes request = Message({}, -1, 0x0001);
        request[4] = static_cast<uint8_t>(i % 251);  // the test number names the request
        ASSERT_TRUE(StunSend(fd, request.data(), request.size(), 0x7F000002, server_.port1()));
        if (i % 64 == 63 || i + 1 == kSent) {
            // Paced: each batch is logged before the next goes.
            ASSERT_TRUE(pdtest::WaitUntil([&] {
                for (const auto& r : server_.RequestsAfter(&seen)) {
                    // last_test starts at -1, so the first number expected is 0, and after 250
                    // comes 0 again.
                    EXPECT_EQ(r.test, (last_test + 1) % 251) << "in order, each once";
                    last_test = r.test;
                    ++handed_out;
                }
                return handed_out == i + 1;
            }));
        }
    }
    close(fd);
    // seen counts requests ever logged, not those still kept; it is the cursor that RequestsAfter
    // moves on.
    EXPECT_EQ(seen, kSent);
    std::vector<pdstun::StunServer::Request> kept = server_.Requests();
    ASSERT_EQ(kept.size(), kKept);
    // The oldest kept request is the one sent with i = 300, whose test number is 300 - 251 = 49.
    EXPECT_EQ(kept.front().test, static_cast<int>((kSent - kKept) % 251));
    EXPECT_EQ(kept.back().test, static_cast<int>((kSent - 1) % 251));
    EXPECT_TRUE(server_.RequestsAfter(&seen).empty());
}

// stund, the STUN server of Debian's stun-server, on two loopback
// addresses: the device is not behind translation there, and answers
// from the other address arrive, so the result is "open".
TEST(StunRealServer, StundOnLoopbackIsOpen) {
    std::string stund = netlab::FindProgram("stund");
    if (stund.empty()) {
        GTEST_SKIP() << "stund is not installed (scripts/install-deps installs stun-server)";
    }
    netlab::Process server;
    uint16_t port = 0;
    // A port found free can be taken again before stund binds it, hence several attempts; port
    // stays 0 until one works.
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        // Two ports the system reports free on both addresses.
        int a = StunOpenSocket(0, 0x7F000002);
        sockaddr_in local{};
        socklen_t len = sizeof(local);
        getsockname(a, reinterpret_cast<sockaddr*>(&local), &len);
        uint16_t p1 = ntohs(local.sin_port);
        int b = StunOpenSocket(0, 0x7F000002);
        len = sizeof(local);
        getsockname(b, reinterpret_cast<sockaddr*>(&local), &len);
        uint16_t p2 = ntohs(local.sin_port);
        // Both were open at the same time, so p1 and p2 differ; they must be closed before stund
        // can bind the ports.
        close(a);
        close(b);
        ASSERT_TRUE(server.Start({stund, "-h", "127.0.0.2", "-a", "127.0.0.3", "-p",
                                  std::to_string(p1), "-o", std::to_string(p2)}));
        // Ready once it answers a binding request.
        const uint8_t random[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
        StunMessage request;
        StunBindingRequest(1, 0, random, &request);
        uint8_t buf[64];
        size_t request_len = StunEncode(request, buf, sizeof(buf));
        int fd = StunOpenSocket(0, 0);
        uint8_t answer[2048];
        size_t answer_len = 0;
        bool up = pdtest::WaitUntil(
            [&] {
                // Sent anew on each turn, since a request that goes out before stund has bound its
                // port is lost.
                StunSend(fd, buf, request_len, 0x7F000002, p1);
                pollfd pfd = {fd, POLLIN, 0};
                if (poll(&pfd, 1, 50) > 0) {
                    // A refusal (nothing bound yet) also wakes the poll.
                    answer_len = sizeof(answer);
                    uint32_t from_ip = 0;
                    uint16_t from_port = 0;
                    if (StunReceive(fd, answer, &answer_len, &from_ip, &from_port)) {
                        return true;
                    }
                }
                // A stund that has exited ends the wait as well, so up can be true without an
                // answer; that is why Running is asked again below.
                return !server.Running();
            },
            3000);
        if (up && server.Running()) {
            // stund's answer carries XOR-MAPPED-ADDRESS under the old type
            // 0x0020 after its addresses: the decoding fails there with the
            // addresses kept, which is all the detection reads.
            StunMessage msg;
            EXPECT_FALSE(StunDecode(answer, answer_len, &msg)) << Hex(answer, answer_len);
            EXPECT_EQ(msg.type, kStunBindingResponse);
            EXPECT_EQ(std::memcmp(msg.id, request.id, 16), 0);
            EXPECT_TRUE(msg.has_mapped);
            EXPECT_EQ(msg.mapped.addr, 0x7F000001u);
            EXPECT_TRUE(msg.has_source);
            EXPECT_EQ(msg.source.addr, 0x7F000002u);
            EXPECT_EQ(msg.source.port, p1);
            EXPECT_TRUE(msg.has_changed);
            EXPECT_EQ(msg.changed.addr, 0x7F000003u);
            EXPECT_EQ(msg.changed.port, p2);
            port = p1;
        } else {
            // The process object is used again by the next attempt, so this stund has to be gone
            // first.
            server.Stop(SIGKILL);
        }
        close(fd);
    }
    ASSERT_NE(port, 0) << "stund did not start";
    StunServer target{0x7F000002, port};
    StunAddr4 mapped;
    EXPECT_EQ(StunClassify(target, &mapped), kStunOpen);
    EXPECT_EQ(mapped.addr, 0x7F000001u);
    EXPECT_GE(mapped.port, 0x4000);
    EXPECT_LT(mapped.port, 0x8000);
    server.Stop(SIGTERM);
}

}  // namespace
