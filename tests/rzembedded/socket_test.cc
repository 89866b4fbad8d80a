// The socket object against real sockets on 127.0.0.1: connecting with a
// time-out, whole-buffer sends and receives with their waits, datagrams,
// options, descriptors above 1023 and the absence of SIGPIPE. The peers
// are plain POSIX sockets of the test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rz/memalloc.h"
#include "rz/socket.h"
#include "rze_test_support.h"

namespace {

using rzetest::Expect;
using rzetest::LogCapture;
using rzetest::SecondsSince;
using Clock = std::chrono::steady_clock;

// A descriptor closed at the end of the scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    // The source is set to -1 so that the descriptor is closed once. The vector of Fd in
    // DescriptorsAbove1023Work depends on this when it grows.
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes what is held before taking the new descriptor; without an argument it just closes,
    // which the tests use to hang up the peer.
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_;
};

// Takes the port in host byte order. Port 0 in a bind lets the kernel choose a free one, which
// PortOf then reads back.
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// If getsockname fails, the zeroed address makes the result 0.
uint16_t PortOf(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// A TCP listener of the test on 127.0.0.1 and a port of the kernel's choice.
class Listener {
  public:
    // The port is read after bind, since the kernel has not chosen one before that.
    explicit Listener(int backlog = 8) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr = Loopback(0);
        bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_.get(), backlog);
        port_ = PortOf(fd_.get());
    }
    uint16_t port() const { return port_; }
    // Blocks until a connection is queued. The caller owns the descriptor returned, or gets -1.
    int Accept() { return accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC); }

  private:
    Fd fd_;
    uint16_t port_ = 0;
};

// A loopback port with nothing listening on it.
uint16_t ClosedPort() {
    // The socket is bound to obtain a port but does not listen, and it is closed on return, so a
    // connection to that port is refused.
    Fd fd(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr = Loopback(0);
    bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return PortOf(fd.get());
}

bool IsBlocking(int fd) {
    return (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
}

// A TCP socket object and the peer's end of its connection.
struct Connected {
    SockUDP* sock = nullptr;
    Fd peer;
    // A plain number and not an Fd, because sock owns it and closes it; a second owner would close
    // it twice.
    int fd = -1;  // the object's descriptor
    ~Connected() {
        // Stays null when Connect fails early. The peer's end closes after this body, as a member.
        if (sock != nullptr) {
            RZ_Socket_Free(&sock);
        }
    }
};

// Fills a caller's struct instead of returning one, because the ASSERT macros need a void
// function. A failed ASSERT ends just this function, not the test that called it.
void Connect(Connected& c) {
    Listener listener;
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    c.sock = RZ_Socket_TakeTCP(nullptr, c.fd);
    ASSERT_NE(c.sock, nullptr);
    // The kernel completes the handshake from the listener's backlog, so one thread can connect
    // first and accept afterwards. Time-outs are in microseconds: 1000000 is one second.
    ASSERT_EQ(c.sock->connectEx(c.sock, "127.0.0.1", listener.port(), 1000000), 0);
    // The accepted connection outlives the listener, which closes when this function returns.
    c.peer.Reset(listener.Accept());
    ASSERT_GE(c.peer.get(), 0);
}

// Both kinds share one record type and type name. The option slot has two names, enableBroadcast
// and enableNoDelay, and holds a different function for each kind.
TEST(Socket, RecordAndKinds) {
    SockUDP* udp = RZ_Socket_CreateUDP(nullptr);
    SockUDP* tcp = RZ_Socket_CreateTCP(nullptr);
    ASSERT_TRUE(udp != nullptr && tcp != nullptr);
    EXPECT_STREQ(udp->typeName(udp), "SockUDP");
    EXPECT_STREQ(tcp->typeName(tcp), "SockUDP");
    EXPECT_EQ(udp->threadsafe(udp), 0);
    // Slot 36 is the only difference between the kinds.
    EXPECT_NE(reinterpret_cast<void*>(udp->enableBroadcast),
              reinterpret_cast<void*>(tcp->enableNoDelay));
    EXPECT_EQ(udp->enableBroadcast(udp, 1), 0);
    EXPECT_EQ(tcp->enableNoDelay(tcp, 1), 0);
    EXPECT_EQ(udp->close(udp), 0);
    EXPECT_EQ(udp->close(udp), 0);  // any number of times
    EXPECT_EQ(RZ_Socket_Free(&udp), 0);
    EXPECT_EQ(udp, nullptr);
    // The object's own free gets the pointer by value, so tcp is not cleared as udp was and must
    // not be used afterwards.
    tcp->free(tcp);
}

// Taking a descriptor passes its ownership to the object. Zero is refused like a negative number,
// because the check is s > 0.
TEST(Socket, TakeOwnsTheDescriptorAndFreeTwiceReportsTheNullHandle) {
    LogCapture log;
    EXPECT_EQ(RZ_Socket_TakeTCP(nullptr, 0), nullptr);
    EXPECT_EQ(RZ_Socket_TakeUDP(nullptr, -1), nullptr);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    SockUDP* sock = RZ_Socket_TakeUDP(nullptr, fd);
    ASSERT_NE(sock, nullptr);
    EXPECT_EQ(RZ_Socket_Free(&sock), 0);
    // F_GETFD fails on a number that is not open. The check has to follow the free directly, since
    // a descriptor opened in between could reuse the number.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed with the object
    EXPECT_EQ(RZ_Socket_Free(&sock), -1);
    EXPECT_EQ(RZ_Socket_Free(nullptr), -1);
    // The whole log is compared, in order: a null handle and a null address fail on different
    // conditions, and the successful free logs nothing.
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               Expect("RZ_Socket_TakeTCP", "s > 0"),
                               Expect("RZ_Socket_TakeUDP", "s > 0"),
                               Expect("RZ_Socket_Free", "(((void *)0)) != Sock_r[0]"),
                               Expect("RZ_Socket_Free", "(((void *)0)) != Sock_r"),
                           }));
}

// Sockets, their records and the accepted end come from one private allocator, whose usage is
// above zero while they live and back to zero once they are freed.
TEST(Socket, SocketsAreCloseOnExecAndTakeTheirAllocator) {
    rzetest::AlignedBuffer buf(4096);
    RZ_Alloc* a = RZ_MemAlloc_Create(buf.data(), buf.len());
    Listener listener;
    SockUDP* client = RZ_Socket_CreateTCP(a);
    ASSERT_NE(client, nullptr);
    EXPECT_GT(a->usage(a), 0);
    ASSERT_EQ(client->connectEx(client, "127.0.0.1", listener.port(), 1000000), 0);

    // The accepted end of the object's own listener is an object too.
    SockUDP* server = RZ_Socket_CreateTCP(a);
    ASSERT_EQ(server->enableReuse(server, 1), 0);
    ASSERT_EQ(server->bind(server, "127.0.0.1", 0), 0);
    ASSERT_EQ(server->listen(server, 4), 0);
    uint16_t serverPort = 0;
    char ip[16] = {};
    ASSERT_EQ(server->getLocalAddr(server, ip, &serverPort), 0);
    EXPECT_STREQ(ip, "127.0.0.1");
    SockUDP* second = RZ_Socket_CreateTCP(a);
    ASSERT_EQ(second->connectEx(second, "127.0.0.1", serverPort, 1000000), 0);
    char peerIP[16] = {};
    uint16_t peerPort = 0;
    SockUDP* accepted = server->accept(server, peerIP, &peerPort);
    ASSERT_NE(accepted, nullptr);
    EXPECT_STREQ(peerIP, "127.0.0.1");
    uint16_t secondPort = 0;
    // A null text buffer is accepted when just the port is wanted; the reverse lookup on accepted
    // does the same.
    second->getLocalAddr(second, nullptr, &secondPort);
    EXPECT_EQ(peerPort, secondPort);
    uint16_t seenPort = 0;
    accepted->getPeerAddr(accepted, nullptr, &seenPort);
    EXPECT_EQ(seenPort, secondPort);

    // Every descriptor the library opened is close-on-exec: compare the
    // descriptors by their addresses.
    for (int fd = 3; fd < 1024; ++fd) {
        // The scan starts after the three standard streams. Numbers that are closed or are not
        // sockets make getsockname fail and are passed over.
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            continue;
        }
        uint16_t port = ntohs(addr.sin_port);
        // The server and its accepted end share serverPort as their local port, and second has
        // secondPort, so these two numbers pick out those three descriptors.
        if (port == serverPort || port == secondPort) {
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
        }
    }
    // The loop variable is a copy: freeing clears the copy, while client, server, second and
    // accepted keep stale pointers.
    for (SockUDP* s : {client, server, second, accepted}) {
        RZ_Socket_Free(&s);
    }
    EXPECT_EQ(a->usage(a), 0);
    RZ_MemAlloc_Free(&a, nullptr);
}

// The address must be dotted text. The check comes before any change to the socket, so it has no
// peer afterwards and is still in blocking mode.
TEST(Socket, ConnectExRefusesAHostNameWithoutTrying) {
    LogCapture log;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    SockUDP* sock = RZ_Socket_TakeTCP(nullptr, fd);
    EXPECT_EQ(sock->connectEx(sock, "localhost", 80, 100000), -1);
    EXPECT_EQ(
        log.Texts(),
        (std::vector<std::string>{Expect(
            "Socket_connectEx", "1 == inet_pton(AddrIn.sin_family, addrIP, (&AddrIn.sin_addr))")}));
    EXPECT_EQ(sock->getPeerAddr(sock, nullptr, nullptr), -1);  // no connection was tried
    EXPECT_TRUE(IsBlocking(fd));
    RZ_Socket_Free(&sock);
}

TEST(Socket, ConnectExToAClosedPortFailsAndLeavesTheDescriptorBlocking) {
    LogCapture log;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    SockUDP* sock = RZ_Socket_TakeTCP(nullptr, fd);
    EXPECT_EQ(sock->connectEx(sock, "127.0.0.1", ClosedPort(), 1000000), -1);
    // On Linux 111 is ECONNREFUSED, followed by the system's text for it.
    EXPECT_TRUE(log.Has("Sock: Connect Error( Code = 111, Connection refused )."));
    // The caller's blocking mode must survive a failed connect; a descriptor left non-blocking
    // would make later plain calls return early.
    EXPECT_TRUE(IsBlocking(fd));
    RZ_Socket_Free(&sock);
}

TEST(Socket, ConnectExTimesOutWhenTheListenerDropsTheHandshake) {
    LogCapture log;
    // A listener whose accept queue is full drops further handshakes, so
    // the next connection stays in progress until the time-out. With a
    // backlog of 0 one established connection fills the queue; its blocking
    // connect returns once the kernel has queued it.
    Listener listener(0);
    Fd filler(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr = Loopback(listener.port());
    // Must finish before the tested connect starts, because it is this connection that fills the
    // queue.
    ASSERT_EQ(connect(filler.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    SockUDP* sock = RZ_Socket_TakeTCP(nullptr, fd);
    auto start = Clock::now();
    int ret = sock->connectEx(sock, "127.0.0.1", listener.port(), 300000);
    double took = SecondsSince(start);
    if (ret == 0) {
        // GTEST_SKIP returns from the test, so the object has to be freed first.
        RZ_Socket_Free(&sock);
        GTEST_SKIP() << "this kernel accepted a handshake beyond the queue";
    }
    EXPECT_TRUE(log.Has("Sock: Connect Error( Code = 110, Connection timed out )."));
    // The time-out is 0.3 s. The bounds leave room for timer rounding below and a loaded machine
    // above, while still ruling out an immediate failure. Code 110 is ETIMEDOUT on Linux.
    EXPECT_GE(took, 0.25);
    EXPECT_LT(took, 2.0);
    EXPECT_TRUE(IsBlocking(fd));
    RZ_Socket_Free(&sock);
}

// Three bad addresses stop at three points: the null check, the length check and the bind itself,
// where 300 is no valid octet. The socket stays unbound through these, so the good address still
// works.
TEST(Socket, BindChecksItsAddress) {
    LogCapture log;
    SockUDP* sock = RZ_Socket_CreateUDP(nullptr);
    EXPECT_EQ(sock->bind(sock, nullptr, 0), -1);
    EXPECT_EQ(sock->bind(sock, "", 0), -1);
    EXPECT_EQ(sock->bind(sock, "300.1.2.3", 5000), -1);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               Expect("Socket_bind", "(((void *)0)) != localIP"),
                               Expect("Socket_bind", "strlen(localIP) > 0"),
                               "Sock: Bind \"300.1.2.3:5000\" Failed.",
                           }));
    EXPECT_EQ(sock->bind(sock, "127.0.0.1", 0), 0);
    RZ_Socket_Free(&sock);
}

TEST(Socket, SendBufferWaitsAtMostTheMarkPerRoundForAPeerThatDoesNotRead) {
    Connected c;
    Connect(c);
    // A small send buffer makes the send stall soon, as the 8 MiB payload is far more than both
    // ends should hold.
    c.sock->setSendBufSize(c.sock, 4096);
    std::vector<char> big(8 * 1024 * 1024, 'x');
    auto start = Clock::now();
    // A stalled peer gives 0 and not the count sent so far, though part of the data has already
    // left. The caller cannot resume from this result.
    EXPECT_EQ(c.sock->sendBuffer(c.sock, big.data(), static_cast<int>(big.size())), 0);
    double took = SecondsSince(start);
    EXPECT_GE(took, 0.45);  // one round of 500001 us once the buffers are full
    EXPECT_LT(took, 3.0);
    // Starts at 1 so that reading 0 below proves the getter wrote it.
    uint32_t usec = 1;
    ASSERT_EQ(c.sock->getSendTimeout(c.sock, &usec), 0);
    EXPECT_EQ(usec, 0u);  // the socket's own setting is put back
}

// A round of the socket's own 1.5 s: the send that stalls once the buffers
// are full, then the wait after it, each take that long. With the mark the
// two would end after about a second. Time taken to fill the buffers (long
// on a loaded machine) only adds to both.
TEST(Socket, SendBufferUsesTheSocketsOwnTimeout) {
    Connected c;
    Connect(c);
    c.sock->setSendBufSize(c.sock, 4096);
    ASSERT_EQ(c.sock->setSendTimeout(c.sock, 1500000), 0);
    std::vector<char> big(8 * 1024 * 1024, 'x');
    auto start = Clock::now();
    EXPECT_EQ(c.sock->sendBuffer(c.sock, big.data(), static_cast<int>(big.size())), 0);
    double took = SecondsSince(start);
    // Two waits of 1.5 s make 3.0 s. A bound of 2.5 leaves slack and still lies well above the
    // roughly one second that the default mark would give.
    EXPECT_GE(took, 2.5);
    EXPECT_LT(took, 30.0);
    uint32_t usec = 0;
    c.sock->getSendTimeout(c.sock, &usec);
    EXPECT_NEAR(usec, 1500000u, 10000u);  // the kernel keeps it in clock ticks
}

// The peer collects the complete buffer before it answers, so the two directions do not fill up
// against each other while this thread is still sending.
TEST(Socket, SendAndReceiveWholeBuffers) {
    Connected c;
    Connect(c);
    std::vector<unsigned char> data(300000);
    for (size_t i = 0; i < data.size(); ++i) {
        // The cast keeps the low byte: index 9 gives 279, stored as 23. A lost or shifted piece
        // therefore shows in the final comparison.
        data[i] = static_cast<unsigned char>(i * 31);
    }
    std::thread echo([&] {
        std::vector<unsigned char> got;
        unsigned char buf[65536];
        while (got.size() < data.size()) {
            ssize_t n = recv(c.peer.get(), buf, sizeof buf, 0);
            if (n <= 0) {
                // The peer's connection ended or failed, so the thread stops instead of looping on
                // a count that cannot grow.
                return;
            }
            got.insert(got.end(), buf, buf + n);
        }
        // Back in small pieces, so recvBuffer has to gather them.
        for (size_t off = 0; off < got.size(); off += 1000) {
            // 300000 bytes go back as 300 pieces of 1000. The min guards the last piece if the
            // total is not a multiple of that.
            send(c.peer.get(), got.data() + off, std::min<size_t>(1000, got.size() - off), 0);
        }
    });
    EXPECT_EQ(c.sock->sendBuffer(c.sock, data.data(), static_cast<int>(data.size())),
              static_cast<int>(data.size()));
    std::vector<unsigned char> back(data.size());
    EXPECT_EQ(c.sock->recvBuffer(c.sock, back.data(), static_cast<int>(back.size())),
              static_cast<int>(back.size()));
    // The thread uses data and c by reference, so it has to end before they go out of scope.
    echo.join();
    EXPECT_EQ(back, data);
    // The count is 3: the terminator is not sent.
    EXPECT_EQ(c.sock->sendBufferText(c.sock, "GET"), 3);
    char text[4] = {};
    EXPECT_EQ(recv(c.peer.get(), text, 3, 0), 3);
    EXPECT_STREQ(text, "GET");
}

TEST(Socket, RecvBufferFailsWhenThePeerClosesEarly) {
    Connected c;
    Connect(c);
    ASSERT_EQ(send(c.peer.get(), "abc", 3, 0), 3);
    // Three of ten bytes were sent, so the receiver first gets data and then the end of the
    // stream. The result is -1, not the partial 3.
    c.peer.Reset();
    char buf[10];
    EXPECT_EQ(c.sock->recvBuffer(c.sock, buf, sizeof buf), -1);
}

// With 2 of 10 bytes delivered and the connection still open, it is the 0.2 s receive time-out
// that ends the call. The partial count is not reported here either.
TEST(Socket, RecvBufferFailsAfterTheTimeoutOfASilentPeer) {
    Connected c;
    Connect(c);
    ASSERT_EQ(c.sock->setRecvTimeout(c.sock, 200000), 0);
    ASSERT_EQ(send(c.peer.get(), "ab", 2, 0), 2);
    char buf[10];
    auto start = Clock::now();
    EXPECT_EQ(c.sock->recvBuffer(c.sock, buf, sizeof buf), -1);
    double took = SecondsSince(start);
    EXPECT_GE(took, 0.15);
    EXPECT_LT(took, 2.0);
}

TEST(Socket, PeekLeavesTheBytesQueuedAndWaitsSeeThem) {
    Connected c;
    Connect(c);
    // Nothing has been sent yet, so the one-millisecond wait runs out and gives 0, while an idle
    // connection is writable straight away.
    EXPECT_EQ(c.sock->waitReadable(c.sock, 1000), 0);
    EXPECT_EQ(c.sock->waitWritable(c.sock, 1000), 1);
    ASSERT_EQ(send(c.peer.get(), "HTTP", 4, 0), 4);
    EXPECT_EQ(c.sock->waitReadable(c.sock, 1000000), 1);
    char buf[8] = {};
    // Peek returns what is there, 4 bytes, without waiting to fill 8. The recv after it must see
    // the same 4 bytes.
    EXPECT_EQ(c.sock->peek(c.sock, buf, sizeof buf), 4);
    EXPECT_EQ(c.sock->recv(c.sock, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "HTTP");
    c.sock->close(c.sock);
    EXPECT_EQ(c.sock->waitReadable(c.sock, 1000000), 0);  // closed: at once
}

// After close every operation fails at once: none of them waits out a
// time-out on the descriptor that is gone.
TEST(Socket, ClosedSocketFailsAtOnce) {
    Connected c;
    Connect(c);
    c.sock->close(c.sock);
    char buf[4] = {};
    auto start = Clock::now();
    // The results differ by direction: a send that finds no writable socket gives 0, a receive
    // gives -1. Code that tests just for a negative value would miss the failed send.
    EXPECT_EQ(c.sock->sendBuffer(c.sock, "ping", 4), 0);  // never writable
    EXPECT_EQ(c.sock->recvBuffer(c.sock, buf, 4), -1);
    EXPECT_EQ(c.sock->waitWritable(c.sock, 1000000), 0);
    EXPECT_EQ(c.sock->connectEx(c.sock, "127.0.0.1", ClosedPort(), 1000000), -1);
    EXPECT_LT(SecondsSince(start), 0.45);  // a wait would take 0.5 s
}

TEST(Socket, ClosedPeerRaisesNoSigpipe) {
    struct sigaction current {};
    sigaction(SIGPIPE, nullptr, &current);
    ASSERT_EQ(current.sa_handler, SIG_DFL);  // a SIGPIPE would end this test
    LogCapture log;
    Connected c;
    Connect(c);
    c.peer.Reset();
    std::vector<char> chunk(65536, 'x');
    // Starts positive so that the loop is entered.
    int result = 1;
    // The first sends can succeed, because the kernel accepts data before it learns that the peer
    // is gone. The loop repeats until an error shows, up to 50 chunks of 64 KiB.
    for (int i = 0; i < 50 && result > 0; ++i) {
        result = c.sock->sendBuffer(c.sock, chunk.data(), static_cast<int>(chunk.size()));
    }
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(log.Contains("Socket: Send Buffer Failed( Err = "));
    EXPECT_LT(c.sock->send(c.sock, "x", 1), 0);
}

// An fd_set has room for descriptors 0 to 1023, so waiting with select would fail on higher ones.
// The test pushes the socket above that range and then waits, receives and sends.
TEST(Socket, DescriptorsAbove1023Work) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1200) {
        // The soft limit can be raised as far as the hard limit without privileges. If the hard
        // limit is 1024, the value stays 1024 and the test is skipped below.
        limit.rlim_cur = std::min<rlim_t>(1200, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < 1200) {
        GTEST_SKIP() << "the descriptor limit is below 1200";
    }
    std::vector<Fd> fillers;
    int high = -1;
    // open returns the lowest free number, so the gaps fill up first and the sockets made
    // afterwards land above 1023. The fillers have to stay open until then.
    while (high < 1100) {
        fillers.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        high = fillers.back().get();
        ASSERT_GE(high, 0);
    }
    Connected c;
    Connect(c);
    ASSERT_GT(c.fd, 1023);
    ASSERT_EQ(send(c.peer.get(), "ping", 4, 0), 4);
    EXPECT_EQ(c.sock->waitReadable(c.sock, 1000000), 1);
    char buf[4];
    EXPECT_EQ(c.sock->recvBuffer(c.sock, buf, 4), 4);
    EXPECT_EQ(c.sock->sendBuffer(c.sock, "pong", 4), 4);
}

TEST(Socket, OptionsRoundTrip) {
    SockUDP* sock = RZ_Socket_CreateUDP(nullptr);
    // 30 and 256 are refused and 31 is accepted, so both ends of the allowed range are probed from
    // outside and the lower one from inside as well.
    EXPECT_EQ(sock->setTTL(sock, 30), -1);
    EXPECT_EQ(sock->setTTL(sock, 256), -1);
    uint32_t ttl = 0;
    EXPECT_EQ(sock->getTTL(sock, &ttl), 0);
    uint32_t before = ttl;
    EXPECT_EQ(sock->setTTL(sock, 31), 0);
    EXPECT_EQ(sock->getTTL(sock, &ttl), 0);
    EXPECT_EQ(ttl, 31u);
    EXPECT_NE(before, 31u);  // the refused values above did not reach the OS
    EXPECT_EQ(sock->getTTL(sock, nullptr), -1);

    // One call sets both directions; the two getters below confirm each in turn.
    EXPECT_EQ(sock->setTimeout(sock, 1500000), 0);
    uint32_t usec = 0;
    EXPECT_EQ(sock->getRecvTimeout(sock, &usec), 0);
    EXPECT_EQ(usec, 1500000u);
    EXPECT_EQ(sock->getSendTimeout(sock, &usec), 0);
    EXPECT_EQ(usec, 1500000u);
    EXPECT_EQ(sock->getRecvTimeout(sock, nullptr), -1);

    EXPECT_EQ(sock->setRecvBufSize(sock, 65536), 0);
    // At least, not equal: Linux reports twice the size that was asked for, to cover its own
    // bookkeeping.
    EXPECT_GE(sock->getRecvBufSize(sock), 65536);
    EXPECT_EQ(sock->setSendBufSize(sock, 32768), 0);
    EXPECT_GE(sock->getSendBufSize(sock), 32768);

    EXPECT_EQ(sock->setMulticastTTL(sock, 4), 0);
    EXPECT_EQ(sock->getMulticastTTL(sock, &ttl), 0);
    EXPECT_EQ(ttl, 4u);
    EXPECT_EQ(sock->enableMulticastLoop(sock, 1), 0);
    sock->reserved(sock);
    RZ_Socket_Free(&sock);
}

TEST(Socket, DatagramsBetweenTwoObjects) {
    LogCapture log;
    SockUDP* rx = RZ_Socket_CreateUDP(nullptr);
    SockUDP* tx = RZ_Socket_CreateUDP(nullptr);
    ASSERT_EQ(rx->bind(rx, "127.0.0.1", 0), 0);
    uint16_t rxPort = 0;
    rx->getLocalAddr(rx, nullptr, &rxPort);
    // Bound explicitly so that its port is known before sending and can be compared with the
    // sender's port seen by rx.
    ASSERT_EQ(tx->bind(tx, "127.0.0.1", 0), 0);
    uint16_t txPort = 0;
    tx->getLocalAddr(tx, nullptr, &txPort);

    EXPECT_EQ(tx->sendBufferTo(tx, "probe", 5, "127.0.0.1", rxPort), 5);
    char buf[32] = {};
    char from[22] = {};
    uint16_t fromPort = 0;
    EXPECT_EQ(rx->recvBufferFrom(rx, buf, sizeof buf, from, &fromPort), 5);
    // The datagram carries no terminator; the string ends because buf was zeroed.
    EXPECT_STREQ(buf, "probe");
    EXPECT_STREQ(from, "127.0.0.1");
    EXPECT_EQ(fromPort, txPort);

    // A receive that times out gives 0, not an error.
    rx->setRecvTimeout(rx, 50000);
    // The 50 ms time-out passes with nothing queued. The sender's address and port are optional,
    // so null is accepted for both.
    EXPECT_EQ(rx->recvBufferFrom(rx, buf, sizeof buf, nullptr, nullptr), 0);

    EXPECT_EQ(tx->sendBufferTo(tx, "x", 1, "camera.local", rxPort), -1);
    EXPECT_TRUE(
        log.Has(Expect("SockUDP_sendBufferTo", "inet_pton(2, remoteIP, (&AddrIn.sin_addr))")));
    RZ_Socket_Free(&rx);
    RZ_Socket_Free(&tx);
}

TEST(Socket, MulticastMembershipChecksItsTexts) {
    LogCapture log;
    SockUDP* sock = RZ_Socket_CreateUDP(nullptr);
    // The group text is checked first, then the interface, which must be given by its address: a
    // name such as eth0 is refused. The drop passes both text checks and fails in the system call.
    EXPECT_EQ(sock->addMulticast(sock, "group", nullptr), -1);
    EXPECT_EQ(sock->addMulticast(sock, "239.1.2.3", "eth0"), -1);
    EXPECT_EQ(sock->dropMulticast(sock, "239.1.2.3", "127.0.0.1"), -1);  // never joined
    EXPECT_EQ(
        log.Texts(),
        (std::vector<std::string>{
            Expect("SockUDP_addMulticast", "inet_pton(2, multicastIP, (&MReq.imr_multiaddr))"),
            Expect("SockUDP_addMulticast", "inet_pton(2, ifrIP, (&MReq.imr_interface))"),
            "Sock: Drop Membership 239.1.2.3 on 127.0.0.1 Failed.",
        }));
    RZ_Socket_Free(&sock);
}

}  // namespace

namespace {

TEST(SocketDeathTest, WaitOnDescriptorZeroAnswersAtOnce) {
    // In this style the child runs the test program afresh up to the death test, so it does not
    // inherit threads from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A socket that got descriptor 0 (standard input closed) is treated as
    // not readable, even with a connection waiting on it.
    auto child = [] {
        // A new socket gets the lowest free number, so closing standard input first makes the
        // object's descriptor 0.
        close(STDIN_FILENO);
        SockUDP* listener = RZ_Socket_CreateTCP(nullptr);
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        // Confirms the setup: getsockname succeeds on 0 only if a socket really landed there.
        // Without this the test could pass on an ordinary descriptor.
        bool onZero = getsockname(0, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        listener->bind(listener, "127.0.0.1", 0);
        listener->listen(listener, 1);
        uint16_t port = 0;
        listener->getLocalAddr(listener, nullptr, &port);
        int client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = Loopback(port);
        // The handshake completes from the backlog, so by the time of the wait a connection is
        // pending and an ordinary poll would report it.
        connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to);
        auto start = Clock::now();
        int readable = listener->waitReadable(listener, 2000000);
        // The wait allows 2 s, so an answer within 0.5 s shows that it was not waited out.
        bool quick = SecondsSince(start) < 0.5;
        // The three conditions become the exit code the parent checks. _exit ends the child
        // without running the test program's exit handlers.
        _exit(onZero && readable == 0 && quick ? 0 : 1);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}

}  // namespace
