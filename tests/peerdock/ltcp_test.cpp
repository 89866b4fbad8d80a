// The local TCP service end to end: a started library, a recording host,
// and peer clients (pdclient) on loopback. Logins and the gate, frame
// limits, the connection limit, whole frames from concurrent senders, the
// stop with clients connected or not reading, device updates under load.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "llist.h"
#include "local_tcp.h"
#include "ltcp_client.h"
#include "p2pinfo.h"
#include "pd_log.h"
#include "pd_test_util.h"
#include "pd_tunables.h"
#include "peerdock.h"
#include "soup.h"
#include "soup_fakes.h"
#include "soup_session.h"
#include "soup_sessions.h"

namespace {

using Lines = std::vector<std::string>;
using pdclient::LtcpClient;

using pdtest::kE;
using pdtest::kI;

const std::string kDevinfo = "<SOUP version=\"1.0\"><devinfo/></SOUP>";

std::string DevinfoReply(int count) {
    return "<SOUP version=\"1.0\"><devinfo camcnt=\"" + std::to_string(count) + "\"/></SOUP>";
}

bool Contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int Count(const Lines& lines, const std::string& prefix) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.rfind(prefix, 0) == 0;
    }));
}

class LtcpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PdLocalTcpSetPortForTest(0);
        P2PInfoResetForTest();
        P2PInfoSetDirForTest(dir_.path().c_str());
        P2PSDKSetLogLevel(6);
        threads_ = pdtest::BaselineThreads();
        record_ = host_.Record(2);
        ASSERT_EQ(P2PSDKInit(&record_), 0);
        port_ = SoupLocalTcpPortForTest(PdRunningSoupForTest());
        ASSERT_NE(port_, 0);
    }
    void TearDown() override {
        P2PSDKDeinit();
        P2PSDKSetLogLevel(6);
        PdLocalTcpSetSendLimitForTest(5000);
        PdSetLoginLimitMsForTest(0);
        P2PInfoSetDirForTest(nullptr);
        P2PInfoResetForTest();
    }
    std::unique_ptr<LtcpClient> Connect() {
        auto client = std::make_unique<LtcpClient>();
        EXPECT_TRUE(client->Connect("127.0.0.1", port_));
        return client;
    }
    // Sessions the library holds right now.
    int Sessions() { return LListSize(PdRunningSoupForTest()->sessions()); }

    pdtest::TempDir dir_;
    pdtest::FakeHost host_;
    P2PDeviceRecord record_{};
    uint16_t port_ = 0;
    int threads_ = 0;
};

// A refused login leaves the gate shut: the commands that need a login get
// no reply (the devinfo behind them is the next frame) and their lines.
TEST_F(LtcpTest, RefusedLoginKeepsTheGateShut) {
    auto client = Connect();
    pdtest::LogCapture log;
    EXPECT_EQ(client->Call(pdclient::AuthRequest("admin", "wrong")),
              "<SOUP version=\"1.0\"><auth usr=\"admin\" psw=\"wrong\" error=\"2\"/></SOUP>");
    ASSERT_TRUE(client->SendFrame(
        "<SOUP><streamreq ch=\"vin0\" stream=\"stream0\" opt=\"start\"/></SOUP>"));
    ASSERT_TRUE(
        client->SendFrame("<SOUP><ptz chl=\"0\" act=\"up\" param1=\"1\" param2=\"1\"/></SOUP>"));
    ASSERT_TRUE(client->SendFrame("<SOUP><settings method=\"read\"><vin0/></settings></SOUP>"));
    EXPECT_EQ(client->Call(kDevinfo), DevinfoReply(2));
    client->Close();
    Lines lines = log.Lines();
    EXPECT_TRUE(Contains(lines, kE + "streamreq not login yet?\?!"));
    EXPECT_TRUE(Contains(lines, kE + "ptz not login yet?\?!"));
    EXPECT_TRUE(Contains(lines, kE + "settings not login yet?\?!"));
    EXPECT_EQ(host_.TakeCalls(), Lines{"auth admin refused"});
}

TEST_F(LtcpTest, LoginThenCommandsAndTheirReplies) {
    auto client = Connect();
    EXPECT_EQ(client->Call(kDevinfo), DevinfoReply(2)) << "devinfo needs no login";
    EXPECT_EQ(client->Call(pdclient::AuthRequest("admin", "s3cret-pass")),
              "<SOUP version=\"1.0\"><auth usr=\"admin\" psw=\"s3cret-pass\" error=\"0\"/></SOUP>");
    EXPECT_EQ(client->Call(pdclient::AuthRequest("admin", "wrong")),
              "<SOUP version=\"1.0\"><auth usr=\"admin\" psw=\"wrong\" error=\"0\"/></SOUP>");
    // A write, and a read the host refuses, get nothing.
    ASSERT_TRUE(client->SendFrame("<SOUP><settings method=\"writeX\"><vin0/></settings></SOUP>"));
    host_.settings_result.store(1);
    ASSERT_TRUE(client->SendFrame("<SOUP><settings method=\"read\"><vin0/></settings></SOUP>"));
    host_.ptz_result.store(-5);
    EXPECT_EQ(
        client->Call(
            "<SOUP version=\"2.0\"><ptz chl=\"0\" act=\"up\" param1=\"1\" param2=\"1\"/></SOUP>"),
        "<SOUP version=\"1.0\"><ptz error=\"-5\" ticket=\"\"/></SOUP>");
    host_.settings_result.store(0);
    EXPECT_EQ(client->Call("<SOUP><settings method=\"read\"><vin0/></settings></SOUP>"),
              "<SOUP version=\"1.0\"><settings><vin0 name=\"cam0\"/></settings></SOUP>");
    EXPECT_EQ(host_.TakeCalls(), (Lines{"auth admin ok", "auth admin refused", "settings vin0 1024",
                                        "ptz 0 up 1 1", "settings vin0 1024"}));
}

// A host that accepts a settings read but writes no text: there is nothing
// to answer, and the connection goes on at once (an empty frame would hold
// its receive path in the send's retries).
TEST_F(LtcpTest, EmptySettingsTextIsNotAnswered) {
    host_.settings_text.clear();
    auto client = Connect();
    ASSERT_NE(client->Call(pdclient::AuthRequest(host_.user, host_.password)).find("error=\"0\""),
              std::string::npos);
    ASSERT_TRUE(client->SendFrame("<SOUP><settings method=\"read\"><vin9/></settings></SOUP>"));
    EXPECT_EQ(client->Call(kDevinfo, 3000), DevinfoReply(2));
    EXPECT_EQ(Sessions(), 1);
}

TEST_F(LtcpTest, FrameLimits) {
    struct Row {
        const char* name;
        std::string bytes;  // sent raw
        std::string line;   // the device's line, "" for none
        bool closed;        // the device ends the connection
    };
    auto head = [](const char* magic, uint32_t len) {
        std::string out(magic, 4);
        uint32_t be = htonl(len);
        out.append(reinterpret_cast<const char*>(&be), 4);
        return out;
    };
    std::string full = kDevinfo + std::string(65536 - kDevinfo.size(), ' ');
    const Row rows[] = {
        {"65536 bytes are delivered", head("LTCP", 65536) + full, "", false},
        {"65537 bytes are refused", head("LTCP", 65537),
         kE + "LocalTcp rcvBuf too small! 65537 > 65536", true},
        {"an empty frame", head("LTCP", 0), kE + "LocalTcp rcvData err", true},
        {"another magic", head("XTCP", 5) + "hello", kE + "LocalTcp rcvBuf invalid magic 58544350",
         true},
        {"a length of 2^32-1", head("LTCP", 0xFFFFFFFFu),
         kE + "LocalTcp rcvBuf too small! -1 > 65536", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pdtest::LogCapture log;
        auto client = Connect();
        ASSERT_TRUE(client->SendRaw(row.bytes.data(), row.bytes.size()));
        if (row.closed) {
            EXPECT_TRUE(client->WaitClosed(5000));
        } else {
            std::string reply;
            EXPECT_EQ(client->RecvFrame(&reply, 5000), LtcpClient::kFrame);
            EXPECT_EQ(reply, DevinfoReply(2));
            client->Close();
        }
        // The session ends with the connection.
        EXPECT_TRUE(pdtest::WaitUntil([&] { return Sessions() == 0; }));
        if (!row.line.empty()) {
            EXPECT_TRUE(Contains(log.Lines(), row.line));
        }
    }
}

// 128 connections are served; the 129th is closed at once and the others
// go on.
TEST_F(LtcpTest, The129thConnectionIsClosedAtOnce) {
    // The clients never log in. Their 128 connects take longer than the
    // login limit on a busy machine, and the limit would then close the
    // first ones and free their slots for the 129th: it is set far above
    // this test's run (connections take it when they are accepted).
    PdSetLoginLimitMsForTest(600000);
    std::vector<std::unique_ptr<LtcpClient>> clients;
    for (int i = 0; i < kLocalTcpSlots; ++i) {
        clients.push_back(Connect());
        ASSERT_EQ(clients.back()->Call(kDevinfo), DevinfoReply(2)) << "client " << i;
    }
    {
        pdtest::LogCapture log;
        auto extra = Connect();
        EXPECT_TRUE(extra->WaitClosed(5000));
        EXPECT_TRUE(Contains(log.Lines(), kE + "LocalTcp Connect is full! default 32!"));
    }
    for (auto& client : clients) {
        ASSERT_EQ(client->Call(kDevinfo), DevinfoReply(2));
    }
    EXPECT_EQ(SoupLocalTcpSlotsInUseForTest(PdRunningSoupForTest()), kLocalTcpSlots);
    // A slot freed by a client that left is taken again.
    clients.front()->Close();
    auto again = std::make_unique<LtcpClient>();
    bool served = false;
    for (int attempt = 0; attempt < 200 && !served; ++attempt) {
        ASSERT_TRUE(again->Connect("127.0.0.1", port_));
        served = again->Call(kDevinfo, 1000) == DevinfoReply(2);
    }
    EXPECT_TRUE(served);
}

// Two device threads sending on one connection: every frame arrives whole.
TEST_F(LtcpTest, ConcurrentSendersWriteWholeFrames) {
    auto client = Connect();
    ASSERT_EQ(client->Call(kDevinfo), DevinfoReply(2));
    CSoup* soup = PdRunningSoupForTest();
    SoupSession* session = nullptr;
    {
        void* value = LListAt(soup->sessions(), 0);
        ASSERT_NE(value, nullptr);
        std::memcpy(&session, value, sizeof(session));
        session = SoupSessionAcquireByPointer(soup, session);
        ASSERT_NE(session, nullptr);
    }
    constexpr int kFrames = 40;
    auto sender = [session](char fill) {
        std::string data(30000, fill);
        for (int i = 0; i < kFrames; ++i) {
            session->Stream->Send(data.data(), static_cast<int32_t>(data.size()));
        }
    };
    std::thread a(sender, 'a');
    std::thread b(sender, 'b');
    int seen[2] = {0, 0};
    for (int i = 0; i < 2 * kFrames; ++i) {
        std::string frame;
        ASSERT_EQ(client->RecvFrame(&frame, 10000), LtcpClient::kFrame);
        ASSERT_EQ(frame.size(), 30000u);
        ASSERT_EQ(frame.find_first_not_of(frame[0]), std::string::npos)
            << "a frame of mixed senders";
        ++seen[frame[0] == 'a' ? 0 : 1];
    }
    a.join();
    b.join();
    SoupSessionRelease(session);
    EXPECT_EQ(seen[0], kFrames);
    EXPECT_EQ(seen[1], kFrames);
}

// Stopping with ten clients connected ends ten sessions, closes the ten
// connections and leaves no thread, within a bound.
TEST_F(LtcpTest, StopEndsEverySession) {
    std::vector<std::unique_ptr<LtcpClient>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(Connect());
        ASSERT_EQ(clients.back()->Call(kDevinfo), DevinfoReply(2));
    }
    pdtest::LogCapture log;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(P2PSDKDeinit(), 0);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(Count(log.Lines(), kI + "DEINitSoupSession["), 10);
    for (auto& client : clients) {
        EXPECT_TRUE(client->WaitClosed(5000));
    }
    EXPECT_EQ(pdtest::SettledThreads(threads_), threads_);
}

// Logs in, then asks for a 1 KiB settings text again and again without
// reading until the device no longer reads either (its replies have nowhere
// to go): true once the client's sends stayed refused for 200 ms. The device
// first answers thousands of requests into a send buffer the kernel grows to
// megabytes; the bound fits a slow machine and costs nothing on a quick one.
bool StallDevice(pdtest::FakeHost* host, LtcpClient* client) {
    host->settings_text = std::string(1000, 's');
    if (client->Call(pdclient::AuthRequest(host->user, host->password)).empty()) {
        return false;
    }
    const std::string request = "<SOUP><settings method=\"read\"><vin0/></settings></SOUP>";
    std::string frame(8, '\0');
    uint32_t magic = htonl(kLtcpMagic);
    uint32_t len = htonl(static_cast<uint32_t>(request.size()));
    std::memcpy(&frame[0], &magic, 4);
    std::memcpy(&frame[4], &len, 4);
    frame += request;
    std::string burst;
    for (int i = 0; i < 64; ++i) {
        burst += frame;
    }
    using Clock = std::chrono::steady_clock;
    auto until = Clock::now() + std::chrono::seconds(60);
    auto refused_since = Clock::time_point::max();
    size_t at = 0;  // frames stay whole across partial sends
    while (Clock::now() < until) {
        ssize_t n =
            send(client->fd(), burst.data() + at, burst.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            at = (at + static_cast<size_t>(n)) % burst.size();
            refused_since = Clock::time_point::max();
            continue;
        }
        if (refused_since == Clock::time_point::max()) {
            refused_since = Clock::now();
        }
        if (Clock::now() - refused_since > std::chrono::milliseconds(200)) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

// A client that asks and never reads: the device's sender waits, yet the
// stop still ends at once. Errors only: the device's thousands of answers
// go unlogged.
TEST_F(LtcpTest, ClientThatStopsReadingCannotHoldTheStop) {
    P2PSDKSetLogLevel(PD_LOG_ERROR);
    LtcpClient client;
    client.SetReceiveBuffer(8192);
    ASSERT_TRUE(client.Connect("127.0.0.1", port_));
    ASSERT_TRUE(StallDevice(&host_, &client)) << "the device kept reading";
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(P2PSDKDeinit(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(pdtest::SettledThreads(threads_), threads_);
}

// While the library runs, a peer that reads nothing for the send limit
// loses its connection; the others are not held up. The device answers
// thousands of requests before its send buffer (grown by the kernel to
// megabytes) is full: errors only, so no answer is logged, and a bound that
// fits a slow machine.
TEST_F(LtcpTest, ClientThatStopsReadingIsDroppedAfterTheSendLimit) {
    PdLocalTcpSetSendLimitForTest(300);
    P2PSDKSetLogLevel(PD_LOG_ERROR);
    pdtest::LogCapture log;
    LtcpClient stalled;
    stalled.SetReceiveBuffer(8192);
    ASSERT_TRUE(stalled.Connect("127.0.0.1", port_));
    ASSERT_TRUE(StallDevice(&host_, &stalled));
    auto other = Connect();
    EXPECT_EQ(other->Call(kDevinfo), DevinfoReply(2));
    EXPECT_TRUE(pdtest::WaitUntil([&] { return Sessions() == 1; }, 60000));
    EXPECT_TRUE(Contains(log.Lines(), kE + "LocalTcp send err:" + std::to_string(ETIMEDOUT)));
    EXPECT_TRUE(Contains(log.Lines(), kE + "udxaSend occurs disconnect"));
}

// The send limit counts time without progress: a peer that reads a large
// send slowly but steadily (in bursts further apart than one blocked send
// call, as over a link of some delay) is served to its end.
TEST(LtcpSendAll, SlowButSteadyReaderIsServedWhole) {
    struct LimitScope {
        LimitScope() { PdLocalTcpSetSendLimitForTest(300); }
        ~LimitScope() { PdLocalTcpSetSendLimitForTest(5000); }
    } limit;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    int small = 64 * 1024;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    timeval snd = {0, 20000};  // as a local connection's socket has it
    setsockopt(fds[0], SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof(snd));
    std::atomic<uint8_t> run{1};
    TLocalTCP tcp(fds[0], &run);
    const std::string data(1024 * 1024, 'd');
    std::atomic<size_t> read{0};
    std::thread reader([&] {
        std::vector<char> chunk(64 * 1024);
        while (read.load() < data.size()) {
            ssize_t n = recv(fds[1], chunk.data(), chunk.size(), 0);
            if (n <= 0) {
                break;
            }
            read.fetch_add(static_cast<size_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    });
    auto start = std::chrono::steady_clock::now();
    int sent = LocalTcpSendAll(&tcp, data.data(), static_cast<int32_t>(data.size()));
    auto took = std::chrono::steady_clock::now() - start;
    shutdown(fds[0], SHUT_RDWR);
    reader.join();
    close(fds[0]);
    close(fds[1]);
    ASSERT_GT(took, std::chrono::milliseconds(300)) << "the reader was too quick to tell";
    EXPECT_EQ(sent, static_cast<int>(data.size()));
    EXPECT_EQ(read.load(), data.size());
}

TEST_F(LtcpTest, UpdateDevinfoRaisesTheChannelCount) {
    auto client = Connect();
    EXPECT_EQ(client->Call(kDevinfo), DevinfoReply(2));
    P2PDeviceRecord update = host_.Record(4);
    ASSERT_EQ(P2PSDKUpdateDevinfo(&update), 0);
    EXPECT_EQ(client->Call(kDevinfo), DevinfoReply(4));
    // The description table keeps its two entries.
    EXPECT_EQ(P2PSDKSetCamDes(3, "CAM3"), 0);
    char des[16];
    EXPECT_FALSE(PdRunningSoupForTest()->CopyCamDes(3, des, sizeof(des)));
    EXPECT_EQ(PdRunningSoupForTest()->CamDesSize(), 2);
}

// Four clients ask in a loop while the host rewrites the record: every reply
// is one of the two whole states (TSan watches the readers).
TEST_F(LtcpTest, DevinfoReadersDuringUpdates) {
    P2PSDKSetLogLevel(3);
    std::atomic<bool> stop{false};
    std::thread updater([&] {
        P2PDeviceRecord two = host_.Record(2);
        P2PDeviceRecord five = host_.Record(5);
        for (int i = 0; !stop.load(); ++i) {
            P2PSDKUpdateDevinfo(i % 2 == 0 ? &five : &two);
        }
    });
    std::vector<std::thread> readers;
    std::atomic<int> bad{0};
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            LtcpClient client;
            if (!client.Connect("127.0.0.1", port_)) {
                bad.fetch_add(1);
                return;
            }
            for (int i = 0; i < 200; ++i) {
                std::string reply = client.Call(kDevinfo);
                if (reply != DevinfoReply(2) && reply != DevinfoReply(5)) {
                    bad.fetch_add(1);
                }
            }
        });
    }
    for (auto& reader : readers) {
        reader.join();
    }
    stop.store(true);
    updater.join();
    EXPECT_EQ(bad.load(), 0);
}

// The exports reach a session only while it is listed, by its token; the
// record's address names nothing.
TEST_F(LtcpTest, TalkSendNeedsALiveSession) {
    auto client = Connect();
    ASSERT_EQ(client->Call(kDevinfo), DevinfoReply(2));
    SoupSession* record = nullptr;
    std::memcpy(&record, LListAt(PdRunningSoupForTest()->sessions(), 0), sizeof(record));
    void* token = SoupSessionToken(record);
    P2PFrameInfo info{};
    info.V1.Layout = P2P_FRAME_LAYOUT_1;
    const char audio[4] = {1, 2, 3, 4};
    EXPECT_EQ(P2PSDKVoP2PTalkSend(record, &info, audio, 4), -1) << "an address is no token";
    EXPECT_EQ(P2PSDKVoP2PTalkSend(token, &info, audio, 4), 4);
    std::string frame;
    ASSERT_EQ(client->RecvFrame(&frame, 5000), LtcpClient::kFrame);
    EXPECT_EQ(frame.rfind("<SOUP version=\"1.1\"><VoP2P cmd=\"data\"", 0), 0u);
    client->Close();
    EXPECT_TRUE(pdtest::WaitUntil([&] { return Sessions() == 0; }));
    EXPECT_EQ(P2PSDKVoP2PTalkSend(token, &info, audio, 4), -1) << "a session that has gone";
}

// Cloud streams come through the hooks: a message too large is dropped and
// the session stays.
TEST_F(LtcpTest, OversizeMessageOnAStreamIsDroppedAndTheSessionStays) {
    CSoup* soup = PdRunningSoupForTest();
    pdtest::FakeStream stream;
    soup->OnConnect(&stream, 0);
    EXPECT_EQ(stream.buffer_size.load(), 314572);
    std::string big(102401, ' ');
    {
        pdtest::LogCapture log;
        soup->OnRead(&stream, big.data(), static_cast<int32_t>(big.size()));
        EXPECT_EQ(log.Lines(), Lines{kE + "need 102401 bytes, Recvbuf 102400 Bytes,too small!!"});
    }
    soup->OnMsgRead(&stream, kDevinfo.data(), static_cast<int32_t>(kDevinfo.size()));
    auto sent = stream.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, pdtest::FakeStream::kBytes);
    EXPECT_EQ(sent[0].data, DevinfoReply(2));
    soup->OnDisconnect(&stream);
    {
        pdtest::LogCapture log;
        soup->OnRead(&stream, kDevinfo.data(), static_cast<int32_t>(kDevinfo.size()));
        soup->OnDisconnect(&stream);
        Lines lines = log.Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind(kE + "session[", 0), 0u);
        EXPECT_NE(lines[0].find("] already disconect!! recv:" + kDevinfo), std::string::npos);
        EXPECT_EQ(lines[1], kE + "session not found!!");
    }
    EXPECT_EQ(Sessions(), 0);
}

}  // namespace

// The pdclient program itself against a device played by the test on a
// loopback socket.
namespace {

// A listening loopback socket on a free port.
int ListenLoopback(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// Starts pdclient with args, PDCLIENT_PASSWORD=password and its standard
// error into err_path: the child's pid.
pid_t StartPdclient(const std::vector<std::string>& args, const std::string& password,
                    const std::string& err_path) {
    std::string tool = PD_PDCLIENT_PATH;
    pid_t child = fork();
    if (child == 0) {
        setenv("PDCLIENT_PASSWORD", password.c_str(), 1);
        int null_fd = open("/dev/null", O_RDWR);
        int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        std::vector<char*> argv = {tool.data()};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

int ExitStatus(pid_t child) {
    int status = 0;
    if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// One live H.264 frame of `frame_data` as the device sends it on the local
// connection: the LTCP head, then the media unit with its frame words.
std::string LiveFrameMessage(const std::string& frame_data) {
    std::string unit("\xff\x55\x4f\x53\x00\x00\x00\x01", 8);
    const uint32_t words[8] = {1,         static_cast<uint32_t>(frame_data.size()), 0, 1, 0, 0, 0,
                               0x34363248};
    unit.append(reinterpret_cast<const char*>(words), sizeof(words));
    unit += frame_data;
    uint32_t magic = htonl(0x4C544350);
    uint32_t length = htonl(static_cast<uint32_t>(unit.size()));
    std::string out(reinterpret_cast<const char*>(&magic), 4);
    out.append(reinterpret_cast<const char*>(&length), 4);
    return out + unit;
}

// Accepts pdclient's connection and reads its stream request: the device's
// end of the connection, -1 when none came.
int AcceptStreamRequest(int listener) {
    pollfd p = {listener, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) {
        return -1;
    }
    int peer = accept(listener, nullptr, nullptr);
    char head[8];
    if (peer >= 0 && recv(peer, head, sizeof(head), MSG_WAITALL) != 8) {
        close(peer);
        return -1;
    }
    return peer;
}

// An earlier capture at `path`, for a run to keep or replace.
void WriteEarlierCapture(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("an earlier capture", f);
    std::fclose(f);
}

// --raw takes hex only: a login (whose text holds the password) or the
// device-information request with it is a usage error, and the password
// never reaches the console.
TEST(PdclientProgram, RawWithLoginIsRefusedWithoutShowingThePassword) {
    pdtest::TempDir dir;
    uint16_t port = 0;
    int listener = ListenLoopback(&port);
    ASSERT_GE(listener, 0);
    const std::string secret = "pa55-in-the-env";
    const std::vector<std::vector<std::string>> cases = {
        {"--raw", "--auth", "admin", "127.0.0.1", std::to_string(port), "4c544350"},
        {"--auth", "admin", "--raw", "127.0.0.1", std::to_string(port)},
        {"--raw", "--devinfo", "127.0.0.1", std::to_string(port), "4c544350"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const std::string err = dir.Path("err.txt");
        EXPECT_EQ(ExitStatus(StartPdclient(args, secret, err)), 2);
        const std::string text = pdtest::ReadFile(err);
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
        EXPECT_NE(text.find("usage:"), std::string::npos) << text;
    }
    close(listener);
}

// Live frames saved to a file that cannot take them: the program says so
// and exits 1 instead of reporting the cut file as a success.
TEST(PdclientProgram, SaveFileThatCannotBeWrittenFails) {
    pdtest::TempDir dir;
    uint16_t port = 0;
    int listener = ListenLoopback(&port);
    ASSERT_GE(listener, 0);
    struct Case {
        const char* save;
        int status;
    } cases[] = {{"/dev/full", 1}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.save);
        const std::string save = c.save[0] != '\0' ? c.save : dir.Path("live.h264");
        const std::string err = dir.Path("err.txt");
        pid_t child = StartPdclient({"--wait", "5000", "--live", "0:0", "--frames", "1", "--save",
                                     save, "127.0.0.1", std::to_string(port)},
                                    "", err);
        ASSERT_GT(child, 0);
        // The stream request, then one live frame of 8 KiB (more than a
        // stdio buffer, so part of it is written before the close).
        const int peer = AcceptStreamRequest(listener);
        ASSERT_GE(peer, 0);
        std::string frame_data(8192, 'v');
        const std::string out = LiveFrameMessage(frame_data);
        ASSERT_EQ(send(peer, out.data(), out.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(out.size()));
        EXPECT_EQ(ExitStatus(child), c.status) << pdtest::ReadFile(err);
        close(peer);
        if (c.status == 0) {
            EXPECT_EQ(pdtest::ReadFile(save), frame_data);
        } else {
            EXPECT_NE(pdtest::ReadFile(err).find("cannot write /dev/full"), std::string::npos);
        }
    }
    close(listener);
}

// A run that fails keeps the file --save names as it was (no cut capture
// over a good one), and no temporary file is left beside it.
TEST(PdclientProgram, FailedRunKeepsTheOldSaveFile) {
    pdtest::TempDir dir;
    uint16_t port = 0;
    int listener = ListenLoopback(&port);
    ASSERT_GE(listener, 0);
    const std::string save = dir.Path("live.h264");
    WriteEarlierCapture(save);
    const std::string err = dir.Path("err.txt");
    pid_t child = StartPdclient(
        {"--wait", "5000", "--live", "0:0", "--save", save, "127.0.0.1", std::to_string(port)}, "",
        err);
    ASSERT_GT(child, 0);
    // The stream request, then the device goes away before any frame.
    const int peer = AcceptStreamRequest(listener);
    ASSERT_GE(peer, 0);
    close(peer);
    EXPECT_EQ(ExitStatus(child), 1) << pdtest::ReadFile(err);
    EXPECT_EQ(pdtest::ReadFile(save), "an earlier capture");
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.path().c_str())) {
        while (dirent* entry = readdir(d)) {
            if (std::string(entry->d_name).rfind("live.h264", 0) == 0) {
                names.emplace_back(entry->d_name);
            }
        }
        closedir(d);
    }
    EXPECT_EQ(names, std::vector<std::string>{"live.h264"});
    close(listener);
}

// A live capture has no end of its own: Ctrl-C (or SIGTERM) ends it, and
// FILE then holds every frame that came, with no temporary file left.
TEST(PdclientProgram, StopSignalPutsTheCaptureInPlace) {
    pdtest::TempDir dir;
    uint16_t port = 0;
    int listener = ListenLoopback(&port);
    ASSERT_GE(listener, 0);
    for (int stop : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(stop);
        const std::string save = dir.Path("live.h264");
        WriteEarlierCapture(save);
        const std::string err = dir.Path("err.txt");
        pid_t child = StartPdclient(
            {"--wait", "60000", "--live", "0:0", "--save", save, "127.0.0.1", std::to_string(port)},
            "", err);
        ASSERT_GT(child, 0);
        const int peer = AcceptStreamRequest(listener);
        ASSERT_GE(peer, 0);
        // One live frame, then the device stays silent.
        std::string frame_data(3000, 'w');
        const std::string out = LiveFrameMessage(frame_data);
        ASSERT_EQ(send(peer, out.data(), out.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(out.size()));
        // The frame is on disk under the temporary name once it is written.
        const std::string temp = save + ".tmp-" + std::to_string(child);
        for (int i = 0; i < 1000 && pdtest::ReadFile(temp).size() < frame_data.size(); ++i) {
            usleep(10000);
        }
        ASSERT_EQ(pdtest::ReadFile(temp), frame_data);
        kill(child, stop);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop) << status;
        close(peer);
        EXPECT_EQ(pdtest::ReadFile(save), frame_data);
        EXPECT_NE(access(save.c_str(), F_OK), -1);
        EXPECT_EQ(access(temp.c_str(), F_OK), -1);
    }
    close(listener);
}

// Numbers and option values are read strictly, before any connection: a
// port past 65535 once reached the port 65536 below it, "5s" was 5 ms, and
// a left-out value took the next option ("--auth --devinfo" logged in as
// "--devinfo").
TEST(PdclientProgram, BadNumbersAndMissingValuesAreUsageErrors) {
    pdtest::TempDir dir;
    uint16_t port = 0;
    int listener = ListenLoopback(&port);
    ASSERT_GE(listener, 0);
    const std::string wrapped = std::to_string(port + 65536);
    const std::string right = std::to_string(port);
    const std::vector<std::vector<std::string>> cases = {
        {"127.0.0.1", wrapped},
        {"127.0.0.1", right + "x"},
        {"--wait", "5s", "127.0.0.1", right},
        {"--wait", "-1", "127.0.0.1", right},
        {"--frames", "x", "--live", "0:0", "127.0.0.1", right},
        {"--auth", "--devinfo", "127.0.0.1", right},
        {"--discover", "127.0.0.1", "--port", std::to_string(9014 + 65536)},
        {"--discover", "127.0.0.1", "--wait", "1s"},
        {"--p2p", "127.0.0.1:" + wrapped, "--id", "QV1"},
        {"--p2p", "127.0.0.1:" + right, "--id", "QV1", "--timeout-ms", "2s"},
        {"--p2p", "127.0.0.1:" + right, "--id", "--auth", "admin"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const std::string& a : args) {
            line += a + " ";
        }
        SCOPED_TRACE(line);
        const std::string err = dir.Path("err.txt");
        EXPECT_EQ(ExitStatus(StartPdclient(args, "", err)), 2);
        EXPECT_NE(pdtest::ReadFile(err).find("usage:"), std::string::npos);
    }
    pollfd p = {listener, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "a connection was made";
    close(listener);
}

}  // namespace
