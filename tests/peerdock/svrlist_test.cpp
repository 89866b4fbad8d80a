// Server lists: the environment, the downloaded reply's rules, the one
// download per start against pdcloud's "/iplist.txt" responder, against a
// gateway whose reply comes in pieces and against a real HTTP server
// (lighttpd), and a gateway that never resolves.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adns.h"
#include "dns_responder.h"
#include "fake_cloud.h"
#include "netlab/process.h"
#include "pd_build_config.h"
#include "pd_log.h"
#include "pd_test_util.h"
#include "svrlist.h"

namespace {

using pdtest::kE;
using pdtest::kI;

std::vector<std::string> Texts(const AddrList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i) {
        // An IPv4 address in dotted form has at most 15 characters, and inet_ntop adds a final
        // zero.
        char text[16];
        inet_ntop(AF_INET, &list.addr[i], text, sizeof(text));
        out.push_back(text);
    }
    return out;
}

// The addresses the resolver holds for a name, as text. A negative count becomes a marker that no
// address list can equal, so a missing name is told apart from a name registered with an empty
// list.
std::vector<std::string> Registered(const char* name) {
    AddrList list;
    list.count = AdnsListForTest(name, list.addr, kAddrListMax);
    if (list.count < 0) {
        return {"(not registered)"};
    }
    return Texts(list);
}

using pdtest::Contains;

// A started SvrLists, cleared at the end of the test.
class ListsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Tests that loop over rows clear and reset lists_ themselves, so it can be null here.
        if (lists_) {
            SvrListClear(lists_.get());
        }
        pdtest::IsolationDns().Remove(PEERDOCK_GATEWAY_HOST);
    }
    // Builds a fresh SvrLists from the two given settings, which must be in place before
    // SvrListInit runs. Assigning lists_ destroys the object it held, so a test that calls this
    // again first runs SvrListClear on the old one. The check is an EXPECT because ASSERT macros
    // cannot be used in a function that returns a value.
    SvrLists* Init(const std::string& tavi, const std::string& stun) {
        scope_.SetLists(tavi, stun);
        lists_ = std::make_unique<SvrLists>();
        EXPECT_EQ(SvrListInit(lists_.get()), 0);
        return lists_.get();
    }
    // Takes a copy through SvrListCopy rather than reading the struct directly, since the download
    // worker may be changing the list. The null argument stands for the list that is not wanted.
    AddrList Tavi() {
        AddrList tavi;
        SvrListCopy(lists_.get(), &tavi, nullptr);
        return tavi;
    }
    AddrList Stun() {
        AddrList stun;
        SvrListCopy(lists_.get(), nullptr, &stun);
        return stun;
    }

    pdtest::CloudScope scope_;
    std::unique_ptr<SvrLists> lists_;
};

TEST_F(ListsTest, EnvironmentGivesTheListsInOrderWithoutBadEntries) {
    struct Row {
        const char* name;
        const char* tavi;
        const char* stun;
        std::vector<std::string> tavi_list;
        std::vector<std::string> stun_list;
    };
    const Row rows[] = {
        {"two in order",
         "127.0.0.3,127.0.0.2",
         "127.0.0.4",
         {"127.0.0.3", "127.0.0.2"},
         {"127.0.0.4"}},
        {"blanks around entries",
         " 127.0.0.2 ,\t127.0.0.5",
         "127.0.0.4",
         {"127.0.0.2", "127.0.0.5"},
         {"127.0.0.4"}},
        {"malformed and unusable skipped",
         "bad,127.0.0.2,255.255.255.255,0.0.0.0,224.0.0.1,1.2.3,,127.0.0.300,127.0.0.6",
         "255.255.255.255",
         {"127.0.0.2", "127.0.0.6"},
         {}},
        {"set but empty: nothing built in is used", "", "", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Init(row.tavi, row.stun);
        EXPECT_EQ(Texts(Tavi()), row.tavi_list);
        EXPECT_EQ(Texts(Stun()), row.stun_list);
        // Ends this row's lists before Init replaces the object in the next round.
        SvrListClear(lists_.get());
        lists_.reset();
    }
}

TEST_F(ListsTest, EnvironmentLinesNameTheListsAndEverySkippedEntry) {
    // The capture has to exist before Init, because the first three expected lines are logged
    // during it.
    pdtest::LogCapture log;
    Init("127.0.0.2,nonsense", "127.0.0.9");
    std::string too_long = "127.000000000000000000000000.0.1";  // 32 characters
    AddrList extra;
    // Nothing is added, and the log line must still quote the overlong entry in full, not a
    // shortened form.
    EXPECT_EQ(ParseAddressList(too_long.c_str(), &extra), 0);
    // Comparing the whole vector also fixes the order and fails on an extra line: the raw setting
    // is logged first, then the entries skipped from it.
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  kI + "DEBUG TAVI SVRS:127.0.0.2,nonsense",
                  kE + "P2PADNS skip server entry \"nonsense\": not a usable IPv4 address",
                  kI + "DEBUG STUN SVR:127.0.0.9",
                  kE + "P2PADNS skip server entry \"" + too_long + "\": not a usable IPv4 address",
              }));
}

TEST(SvrListReply, StatusLineBlankLineAndWordsDecide) {
    struct Row {
        const char* name;
        std::string reply;
        bool taken;
        std::vector<std::string> list;
    };
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    const Row rows[] = {
        {"three lines",
         ok + "127.0.0.5\n127.0.0.6\n127.0.0.7\n",
         true,
         {"127.0.0.5", "127.0.0.6", "127.0.0.7"}},
        {"last line without a line feed",
         ok + "127.0.0.5\n127.0.0.6",
         true,
         {"127.0.0.5", "127.0.0.6"}},
        {"first word of each line, CR LF lines, blank lines",
         ok + "  127.0.0.5 primary\r\n\r\n127.0.0.6\r\n",
         true,
         {"127.0.0.5", "127.0.0.6"}},
        {"unusable words skipped",
         ok + "255.255.255.255\nhost.example\n127.0.0.8\n",
         true,
         {"127.0.0.8"}},
        {"404 without 200", "HTTP/1.1 404 Not Found\r\n\r\n127.0.0.5\n", false, {}},
        {"200 only as a content length",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 200\r\n\r\n127.0.0.5\n",
         false,
         {}},
        {"200 in the reason text", "HTTP/1.1 500 200\r\n\r\n127.0.0.5\n", false, {}},
        {"no blank line", "HTTP/1.1 200 OK\r\n127.0.0.5\n", false, {}},
        {"blank line ends the reply", "HTTP/1.1 200 OK\r\n\r\n", false, {}},
        {"only invalid words", ok + "nothing\nhere 127.0.0.5\n", false, {}},
        {"a word of 64 characters", ok + std::string(64, '1') + "\n", false, {}},
        {"the request's own form echoed", "GET /iplist.txt HTTP 1.1\r\n\r\n127.0.0.5\n", false, {}},
    };
    PdLogSetThreshold(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AddrList out;
        out.count = 1;  // stays when the reply is refused
        EXPECT_EQ(ParseSvrListReply(row.reply.data(), row.reply.size(), &out), row.taken);
        if (row.taken) {
            EXPECT_EQ(Texts(out), row.list);
        } else {
            // A refused reply must leave the caller's list untouched, so the 1 set above is still
            // there.
            EXPECT_EQ(out.count, 1);
        }
    }
    // Bytes past n are never read.
    std::string cut = ok + "127.0.0.5\n";
    EXPECT_FALSE(ParseSvrListReply(cut.data(), ok.size() - 2, nullptr));
    PdLogSetThreshold(6);
}

TEST_F(ListsTest, ParsedReplyReplacesTheListAndReregistersOrKeepsEverything) {
    SvrLists* lists = Init("127.0.0.2", "127.0.0.4");
    // No DNS answer is set for the gateway in this test, so the worker has no reply of its own to
    // put in the lists, and the direct ParseSvrList calls below decide what they hold. The
    // starting lists are registered by this call, before any reply.
    ASSERT_TRUE(StartSvrListDownload(lists));
    EXPECT_EQ(Registered(PEERDOCK_WEB_HOST), std::vector<std::string>{"127.0.0.2"});
    EXPECT_EQ(Registered(PEERDOCK_STUN_HOST), std::vector<std::string>{"127.0.0.4"});

    const std::string refused = "HTTP/1.1 404 Not Found\r\n\r\n127.0.0.9\n";
    {
        pdtest::LogCapture log;
        ParseSvrList(lists, refused.c_str(), refused.size());
        EXPECT_TRUE(Contains(log.Lines(), kI + "Err Response:use the default TaviSvrLists!"));
    }
    EXPECT_EQ(Texts(Tavi()), std::vector<std::string>{"127.0.0.2"});
    EXPECT_EQ(Registered(PEERDOCK_REP_HOST), std::vector<std::string>{"127.0.0.2"});

    const std::string good = "HTTP/1.1 200 OK\r\n\r\n127.0.0.5\n127.0.0.6\n127.0.0.7\n";
    ParseSvrList(lists, good.c_str(), good.size());
    const std::vector<std::string> three = {"127.0.0.5", "127.0.0.6", "127.0.0.7"};
    EXPECT_EQ(Texts(Tavi()), three);
    EXPECT_EQ(Registered(PEERDOCK_WEB_HOST), three);
    EXPECT_EQ(Registered(PEERDOCK_REP_HOST), three);
    // The reply carries TAVI servers only, so the STUN name keeps the address from the
    // environment.
    EXPECT_EQ(Registered(PEERDOCK_STUN_HOST), std::vector<std::string>{"127.0.0.4"});
}

// The download against pdcloud: the exact 28 request bytes, one request
// per start, and what each reply does to the lists.
TEST_F(ListsTest, DownloadSendsTheExactRequestOnceAndTakesOnlyA200List) {
    struct Row {
        const char* name;
        std::string reply;
        std::vector<std::string> list;
        std::string line;
    };
    const Row rows[] = {
        {"200 with three lines",
         "HTTP/1.1 200 OK\r\n\r\n127.0.0.5\n127.0.0.6\n127.0.0.7\n",
         {"127.0.0.5", "127.0.0.6", "127.0.0.7"},
         ""},
        {"404 page",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 200\r\n\r\nnot here\n",
         {"127.0.0.2"},
         kI + "Err Response:use the default TaviSvrLists!"},
        {"nothing at all", "", {"127.0.0.2"}, kE + "P2PADNS err: download recv res!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pdcloud::FakeCloud gateway;
        ASSERT_EQ(gateway.Start("127.0.0.2", 0, true), 0);
        gateway.SetIplistReply(row.reply);
        // The port and the DNS answer must both be set before the download starts, or the worker
        // would not reach this gateway.
        scope_.SetListPort(gateway.iplist_port());
        pdtest::IsolationDns().Set(PEERDOCK_GATEWAY_HOST, {"127.0.0.2"});
        std::vector<std::string> lines;
        {
            pdtest::LogCapture log;
            SvrLists* lists = Init("127.0.0.2", "127.0.0.4");
            ASSERT_TRUE(StartSvrListDownload(lists));
            // The worker runs on its own, so the log, the request count and the lists are looked
            // at only after it reports that it is done.
            ASSERT_TRUE(pdtest::WaitUntil([&] { return lists->worker_done.load(); }, 15000));
            // Copied out while the capture still exists; the checks below run after it has ended.
            lines = log.Lines();
        }
        EXPECT_EQ(gateway.IplistRequests(), 1);
        EXPECT_EQ(gateway.IplistLastRequest(), std::string(kSvrListRequest));
        // "GET /iplist.txt HTTP 1.1" is 24 characters, and two CR LF pairs make it 28. There is a
        // space, not a slash, before 1.1, and the size check catches a change to the constant that
        // the comparison above would let through.
        EXPECT_EQ(gateway.IplistLastRequest().size(), 28u);
        EXPECT_EQ(Texts(Tavi()), row.list);
        EXPECT_EQ(Registered(PEERDOCK_WEB_HOST), row.list);
        EXPECT_TRUE(Contains(lines, kI + "Get iplist.txt From:" PEERDOCK_GATEWAY_HOST));
        if (!row.line.empty()) {
            EXPECT_TRUE(Contains(lines, row.line)) << row.line;
        }
        SvrListClear(lists_.get());
        lists_.reset();
    }
}

TEST_F(ListsTest, GatewayThatNeverResolvesIsNeverConnectedAndStopEndsTheWait) {
    pdcloud::FakeCloud gateway;
    ASSERT_EQ(gateway.Start("127.0.0.2", 0, true), 0);
    scope_.SetListPort(gateway.iplist_port());
    SvrLists* lists = Init("127.0.0.2", "127.0.0.4");
    ASSERT_TRUE(StartSvrListDownload(lists));
    // Waits until the worker has really asked for the name. Clearing earlier could stop it before
    // it began to wait, and the time measured below would prove nothing.
    ASSERT_TRUE(pdtest::IsolationDns().WaitQueries(PEERDOCK_GATEWAY_HOST, 1, 10000));
    auto start = std::chrono::steady_clock::now();
    SvrListClear(lists);
    lists_.reset();
    auto took = std::chrono::steady_clock::now() - start;
    // SvrListClear has to break off the pending lookup, not sit out a resolver timeout.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1000);
    // The gateway was listening on the configured port the whole time, so zero requests means the
    // worker did not connect without a resolved address.
    EXPECT_EQ(gateway.IplistRequests(), 0);
}

// A real HTTP server takes "HTTP 1.1" for a bad request: its 400 leaves the
// lists alone.
TEST_F(ListsTest, RealHttpServerAnswers400AndTheListsStay) {
    std::string lighttpd = netlab::FindProgram("lighttpd");
    if (lighttpd.empty()) {
        GTEST_SKIP() << "lighttpd is not installed (scripts/install-deps installs it)";
    }
    pdtest::TempDir dir;
    std::ofstream(dir.Path("iplist.txt")) << "127.0.0.5\n";
    netlab::Process server;
    uint16_t port = 0;
    // A free port by asking the system, then the server takes it; another
    // test can win the race in between, so try a few.
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.2", &local.sin_addr);
        socklen_t len = sizeof(local);
        // Binding with port 0 makes the system choose one. The probe is closed before lighttpd
        // starts, since the server has to bind the same port.
        bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        getsockname(probe, reinterpret_cast<sockaddr*>(&local), &len);
        close(probe);
        uint16_t candidate = ntohs(local.sin_port);
        std::ofstream(dir.Path("lighttpd.conf"))
            << "server.document-root = \"" << dir.path() << "\"\n"
            << "server.bind = \"127.0.0.2\"\n"
            << "server.port = " << candidate << "\n"
            << "server.errorlog = \"" << dir.Path("error.log") << "\"\n";
        // The -D option keeps lighttpd in the foreground, so the process started here is the
        // server itself and Running and Stop act on it.
        ASSERT_TRUE(server.Start({lighttpd, "-D", "-f", dir.Path("lighttpd.conf")}));
        bool up = pdtest::WaitUntil(
            [&] {
                int fd = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in to = local;
                to.sin_port = htons(candidate);
                bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
                close(fd);
                // Also ends the wait when the server has exited, for instance because the port was
                // taken, instead of using up the five seconds.
                return ok || !server.Running();
            },
            5000);
        // A successful connect is not enough: another program may have won the port and answered
        // while lighttpd exited.
        if (up && server.Running()) {
            port = candidate;
        } else {
            server.Stop(SIGKILL);
        }
    }
    ASSERT_NE(port, 0) << "lighttpd did not start";
    scope_.SetListPort(port);
    pdtest::IsolationDns().Set(PEERDOCK_GATEWAY_HOST, {"127.0.0.2"});
    std::string text;
    {
        pdtest::LogCapture log;
        SvrLists* lists = Init("127.0.0.2", "127.0.0.4");
        ASSERT_TRUE(StartSvrListDownload(lists));
        ASSERT_TRUE(pdtest::WaitUntil([&] { return lists->worker_done.load(); }, 15000));
        text = log.Text();
    }
    server.Stop(SIGTERM);
    // The line feed inside the searched text ties the two together: the start of the refused reply
    // must follow the message directly in the log.
    EXPECT_NE(text.find("Err Response:use the default TaviSvrLists!\nHTTP/1.0 400"),
              std::string::npos)
        << text;
    EXPECT_EQ(Texts(Tavi()), std::vector<std::string>{"127.0.0.2"});
    EXPECT_EQ(Registered(PEERDOCK_WEB_HOST), std::vector<std::string>{"127.0.0.2"});
}

// One connection on 127.0.0.2: reads the request, then writes the reply in
// the given pieces with a pause between them, and closes.
class PiecewiseGateway {
  public:
    explicit PiecewiseGateway(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.2", &local.sin_addr);
        socklen_t len = sizeof(local);
        // The port field is 0 going in, so a free one is assigned and read back. On failure port_
        // keeps its 0, which DownloadedTaviList reports.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
            listen(fd_, 1) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
            port_ = ntohs(local.sin_port);
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~PiecewiseGateway() {
        // Wakes a thread still waiting in poll; accept then fails and Serve returns, so the join
        // does not hang when no client came.
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    uint16_t port() const { return port_; }

  private:
    void Serve() {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            return;
        }
        int conn = accept(fd_, nullptr, nullptr);
        if (conn < 0) {
            return;
        }
        int on = 1;
        // Sends small pieces at once. Otherwise they could be merged on the way and the reader
        // would meet fewer cuts than the row describes.
        setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        std::string request;
        char buf[256];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(conn, buf, sizeof(buf), 0);
            if (n <= 0) {
                break;
            }
            request.append(buf, static_cast<size_t>(n));
        }
        for (const std::string& piece : pieces_) {
            send(conn, piece.data(), piece.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        // The reply has no content length, so closing is what tells the client that it is
        // complete.
        close(conn);
    }

    std::vector<std::string> pieces_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// The TAVI list the download worker takes from a gateway that sends
// `pieces` one after another and closes.
std::vector<std::string> DownloadedTaviList(const std::vector<std::string>& pieces) {
    PiecewiseGateway gateway(pieces);
    // EXPECT and ADD_FAILURE are used because this function returns a value; a failed start gives
    // an empty list, which also fails the caller's comparison.
    EXPECT_NE(gateway.port(), 0);
    pdtest::CloudScope scope;
    scope.SetLists("127.0.0.2", "127.0.0.4");
    scope.SetListPort(gateway.port());
    pdtest::IsolationDns().Set(PEERDOCK_GATEWAY_HOST, {"127.0.0.2"});
    auto lists = std::make_unique<SvrLists>();
    if (SvrListInit(lists.get()) != 0 || !StartSvrListDownload(lists.get())) {
        ADD_FAILURE() << "the download did not start";
        pdtest::IsolationDns().Remove(PEERDOCK_GATEWAY_HOST);
        return {};
    }
    EXPECT_TRUE(pdtest::WaitUntil([&] { return lists->worker_done.load(); }, 15000));
    AddrList tavi;
    // The copy is taken after the worker is done and before SvrListClear ends the lists.
    SvrListCopy(lists.get(), &tavi, nullptr);
    SvrListClear(lists.get());
    pdtest::IsolationDns().Remove(PEERDOCK_GATEWAY_HOST);
    return Texts(tavi);
}

// The list is read whole however the gateway's reply is cut (TCP gives no
// message bounds), never cut at a piece's end into a shorter, wrong address.
TEST(SvrListPieces, ReplyInPiecesGivesTheWholeList) {
    const std::string reply = "HTTP/1.1 200 OK\r\n\r\n127.0.0.5\n127.0.0.67\n127.0.0.7\n";
    std::vector<std::string> bytes;
    for (char c : reply) {
        bytes.emplace_back(1, c);
    }
    struct Row {
        const char* name;
        std::vector<std::string> pieces;
    };
    const Row rows[] = {
        {"head, then the body", {"HTTP/1.1 200 OK\r\n\r\n", "127.0.0.5\n127.0.0.67\n127.0.0.7\n"}},
        {"cut inside an address",
         {"HTTP/1.1 200 OK\r\n\r\n127.0.0.5\n127.0.0.6", "7\n127.0.0.7\n"}},
        {"one byte at a time", bytes},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DownloadedTaviList(row.pieces),
                  (std::vector<std::string>{"127.0.0.5", "127.0.0.67", "127.0.0.7"}));
    }
}

// A reply longer than the worker reads ends inside an address: that last,
// unfinished line is no server ("127.0.0.67" read as "127.0.0.6").
TEST(SvrListPieces, ReplyOverTheBufferDropsItsCutLastLine) {
    std::string reply = "HTTP/1.1 200 OK\r\n\r\n127.0.0.5\n";
    reply.append(kSvrListReplyMax - std::string("127.0.0.6").size() - reply.size(), '\n');
    reply += "127.0.0.67\n127.0.0.7\n";
    EXPECT_EQ(DownloadedTaviList({reply}), std::vector<std::string>{"127.0.0.5"});
}

}  // namespace

// A full list keeps its first entries and reports only those as added.
TEST(AddressList, FullListCountsOnlyWhatItKept) {
    std::string text;
    // Five entries more than fit. The numbers start at 1 and become the last part of the address,
    // so kAddrListMax + 5 must not go over 255. The comma after the last entry only adds an empty
    // one, which is skipped.
    for (int i = 0; i < kAddrListMax + 5; ++i) {
        text += "127.0.1." + std::to_string(i + 1) + ",";
    }
    AddrList list;
    EXPECT_EQ(ParseAddressList(text.c_str(), &list), kAddrListMax);
    EXPECT_EQ(list.count, kAddrListMax);
}
