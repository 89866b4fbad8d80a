// The camera-wide modes switched while a test runs, many connections at
// once, a stop that joins everything, a socket taken over by a route, and
// a listener opened inside a network namespace.
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "camsim/camera.h"
#include "raw_client.h"

namespace {

using camsimtest::Exchange;
using camsimtest::Get;

TEST(CamsimModes, RefuseSilentAndNormalOnTheSamePort) {
    camsim::Camera camera;
    camera.AddRoute(camsim::Route::Scripted("GET", "/a", {camsim::Reply::Text(200, "up")}));
    ASSERT_EQ(camera.Start(), 0);
    const uint16_t port = camera.Port();
    // The same client object is used for several connects, because Connect first drops the old
    // connection and what was read from it.
    camsimtest::RawClient client;

    camera.SetMode(camsim::Mode::Refuse);
    EXPECT_EQ(client.Connect(port), ECONNREFUSED);

    camera.SetMode(camsim::Mode::Silent);
    ASSERT_EQ(client.Connect(port), 0);
    ASSERT_TRUE(client.Send(Get("/a")));
    // Waiting for the log entry proves that the camera has received the request, so the empty read
    // that follows means silence and not a request still on its way.
    ASSERT_TRUE(camera.Log().WaitForCount(1, 2000)) << "a silent camera still logs";
    EXPECT_EQ(client.ReadAll(200), "");
    // An empty read alone could also come from a closed connection; the flag shows that the camera
    // keeps it open.
    EXPECT_FALSE(client.closed());

    camera.SetMode(camsim::Mode::Normal);
    EXPECT_EQ(camera.Port(), port);
    EXPECT_NE(Exchange(port, Get("/a")).find("\r\n\r\nup"), std::string::npos);

    // Refuse is set twice to show that repeating a mode does no harm: a single switch to Normal
    // still brings the listener back on the same port.
    camera.SetMode(camsim::Mode::Refuse);
    camera.SetMode(camsim::Mode::Refuse);
    EXPECT_EQ(client.Connect(port), ECONNREFUSED);
    camera.SetMode(camsim::Mode::Normal);
    EXPECT_NE(Exchange(port, Get("/a")).find("\r\n\r\nup"), std::string::npos);
}

// Refusing keeps the port number the camera's own: no other socket may take
// it meanwhile, or the next switch to normal could not listen on it again
// and a station would reach whatever took it.
TEST(CamsimModes, RefusingHoldsThePort) {
    camsim::Camera camera;
    camera.AddRoute(camsim::Route::Scripted("GET", "/a", {camsim::Reply::Text(200, "up")}));
    ASSERT_EQ(camera.Start(), 0);
    const uint16_t port = camera.Port();
    // Tries to bind the camera's own address and port with a plain socket, without SO_REUSEADDR.
    // The socket is closed at once either way, so the probe itself never keeps the port from the
    // camera.
    const auto bindable = [port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        ::close(fd);
        return bound;
    };
    // The second round shows that the port is held again after the camera has gone back to
    // listening, and not only the first time.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        camera.SetMode(camsim::Mode::Refuse);
        EXPECT_FALSE(bindable());
        camsimtest::RawClient client;
        EXPECT_EQ(client.Connect(port), ECONNREFUSED);
        camera.SetMode(camsim::Mode::Normal);
        EXPECT_EQ(camera.Port(), port);
        EXPECT_NE(Exchange(port, Get("/a")).find("\r\n\r\nup"), std::string::npos);
    }
}

TEST(CamsimModes, StartsRefusing) {
    camsim::Camera camera;
    // The mode is set before Start, which must still succeed and settle on a port number although
    // connects to it are refused.
    camera.SetMode(camsim::Mode::Refuse);
    ASSERT_EQ(camera.Start(), 0);
    ASSERT_NE(camera.Port(), 0);
    camsimtest::RawClient client;
    EXPECT_EQ(client.Connect(camera.Port()), ECONNREFUSED);
}

// A router answers on the camera's port number at 127.0.0.2; when another
// socket holds that number there, the camera moves and both still answer.
TEST(CamsimModes, PeerOnOwnPortMovesTheCameraOffATakenNumber) {
    camsim::Camera camera;
    camera.AddRoute(camsim::Route::Scripted("GET", "/a", {camsim::Reply::Text(200, "camera")}));
    ASSERT_EQ(camera.Start(), 0);
    const uint16_t taken = camera.Port();
    camsim::Camera holder;
    ASSERT_EQ(holder.Start("127.0.0.2", taken), 0);

    camsim::Camera router;
    router.AddRoute(camsim::Route::Scripted("GET", "/a", {camsim::Reply::Text(200, "router")}));
    // The router is not started by the test: this call starts it, and must find a number free at
    // both addresses. Both ports are therefore read again afterwards instead of using `taken`.
    ASSERT_EQ(camera.StartPeerOnOwnPort(router, "127.0.0.2"), 0);
    EXPECT_NE(camera.Port(), taken);
    EXPECT_EQ(router.Port(), camera.Port());
    EXPECT_NE(Exchange(camera.Port(), Get("/a")).find("\r\n\r\ncamera"), std::string::npos);
    camsimtest::RawClient client;
    ASSERT_EQ(client.Connect(router.Port(), "127.0.0.2"), 0);
    ASSERT_TRUE(client.Send(Get("/a")));
    EXPECT_NE(client.ReadAll().find("\r\n\r\nrouter"), std::string::npos);
}

// Eight requests are inside the camera at the same moment: none waits for
// another's reply.
TEST(CamsimModes, ServesEightConnectionsAtOnce) {
    constexpr int kClients = 8;
    std::mutex mutex;
    std::condition_variable cv;
    int inside = 0;
    camsim::Camera camera;
    camsim::Route gate;
    gate.path = "/gate";
    // Each handler counts itself in and then waits until all eight have arrived. A camera that
    // served one connection after another would leave the first handler alone here until its wait
    // ran out.
    gate.handler = [&](const camsim::Request&, camsim::CameraState&) {
        std::unique_lock<std::mutex> lock(mutex);
        ++inside;
        cv.notify_all();
        // The wait gives up the mutex, so the other handlers can enter and count. It returns the
        // predicate's last value: true once `inside` is 8, false after ten seconds, which turns
        // into a 503.
        const bool all =
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside >= kClients; });
        return camsim::Reply::Text(all ? 200 : 503, "");
    };
    camera.AddRoute(gate);
    ASSERT_EQ(camera.Start(), 0);
    std::vector<std::thread> clients;
    // Sized before the threads start, so each one writes to its own element and the vector never
    // moves its storage under them.
    std::vector<std::string> replies(kClients);
    for (int i = 0; i < kClients; ++i) {
        // `i` is copied because the loop goes on changing it. The 15 seconds of patience exceed
        // the gate's ten, so a failed gate shows up as a 503 and not as an empty reply.
        clients.emplace_back([&, i] { replies[i] = Exchange(camera.Port(), Get("/gate"), 15000); });
    }
    // The replies may be read only after the joins, since the threads write them without a lock.
    for (std::thread& t : clients) {
        t.join();
    }
    for (const std::string& r : replies) {
        EXPECT_EQ(r.rfind("HTTP/1.1 200", 0), 0u) << r;
    }
}

TEST(CamsimModes, StopEndsWaitingConnectionsAndJoins) {
    // Held by pointer so that the test can destroy the camera while both clients are still
    // connected.
    auto camera = std::make_unique<camsim::Camera>();
    camsim::Reply never = camsim::Reply::Text(200, "late");
    never.delayMs = 600000;
    camera->AddRoute(camsim::Route::Scripted("GET", "/never", {never}));
    ASSERT_EQ(camera->Start(), 0);
    // Two kinds of connection must be ended: one whose reply is being held back, and one that
    // never sent a request.
    camsimtest::RawClient waiting, idle;
    ASSERT_EQ(waiting.Connect(camera->Port()), 0);
    ASSERT_EQ(idle.Connect(camera->Port()), 0);
    ASSERT_TRUE(waiting.Send(Get("/never")));
    // Without this wait the camera could be destroyed before it had read the request, and the
    // held-back reply would go untested.
    ASSERT_TRUE(camera->Log().WaitForCount(1, 2000));
    camera.reset();  // must not wait ten minutes
    EXPECT_EQ(waiting.ReadAll(2000), "");
    EXPECT_TRUE(waiting.closed());
    EXPECT_EQ(idle.ReadAll(2000), "");
    EXPECT_TRUE(idle.closed());
}

TEST(CamsimModes, RouteTakesOverTheSocket) {
    camsim::Camera camera;
    camsim::Route echo;
    echo.path = "/cgi-bin/chat";
    // The route owns the conversation from here: it sends its own 101 head and echoes until a send
    // fails or Receive returns zero or less. Returning from the function ends the takeover.
    echo.takeOver = [](camsim::Connection& c, const camsim::Request&) {
        c.Send("HTTP/1.1 101 Switching Protocols\r\n\r\n");
        for (;;) {
            // Pending bytes are echoed before the first Receive, because "first " may have arrived
            // together with the request. Receiving first would wait for new data while those bytes
            // lay unanswered.
            if (!c.pending().empty()) {
                if (!c.Send(c.pending())) {
                    return;
                }
                // Cleared after each echo, or the next round would send the same bytes again.
                c.pending().clear();
            }
            if (c.Receive() <= 0) {
                return;
            }
        }
    };
    camera.AddRoute(echo);
    ASSERT_EQ(camera.Start(), 0);
    camsimtest::RawClient client;
    ASSERT_EQ(client.Connect(camera.Port()), 0);
    // Bytes right behind the request reach the route too.
    ASSERT_TRUE(client.Send("GET /cgi-bin/chat HTTP/1.1\r\nUpgrade: websocket\r\n\r\nfirst "));
    // The 101 head has no Content-Length, so ReadReply stops right behind the blank line. Echoed
    // bytes that came along with it stay in the client's buffer for the next read.
    std::string got = client.ReadReply();
    EXPECT_EQ(got, "HTTP/1.1 101 Switching Protocols\r\n\r\n");
    ASSERT_TRUE(client.Send("second"));
    std::string echoed;
    // "first " and "second" are six bytes each, 12 together, and may arrive in several parts. An
    // empty read ends the loop, so a missing echo fails the comparison instead of hanging the
    // test.
    while (echoed.size() < 12) {
        const std::string more = client.ReadAll(300);
        if (more.empty()) {
            break;
        }
        echoed += more;
    }
    EXPECT_EQ(echoed, "first second");
}

// Sets the loopback interface of the calling thread's namespace up.
bool LoopbackUp() {
    // The socket carries no traffic; it only gives the interface ioctls a descriptor in the
    // current namespace. This is needed because a new network namespace starts with its loopback
    // interface down.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that setting IFF_UP keeps the others. If this fails,
    // `ok` stays false and the write below is skipped.
    bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

TEST(CamsimModes, ListenerLivesInTheNamespaceOfTheThreadThatOpenedIt) {
    std::mutex mutex;
    std::condition_variable cv;
    // The order of the steps matters, because waitFor accepts the wanted step or any later one.
    // Done, the last, releases every wait, so a worker that gives up early cannot leave the main
    // thread blocked.
    enum class Step { Starting, Listening, Probed, Done } step = Step::Starting;
    auto moveTo = [&](Step next) {
        std::lock_guard<std::mutex> lock(mutex);
        step = next;
        cv.notify_all();
    };
    auto waitFor = [&](Step wanted) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return step >= wanted; });
    };
    // These are shared without a lock of their own: the worker writes them before it announces a
    // step, and the main thread reads them after waiting for that step or after the join.
    std::string skip, inside, afterSwitch;
    size_t loggedAfterProbe = 0;
    uint16_t port = 0;
    // unshare moves only the calling thread into the new namespace, so the work is done in a
    // separate thread and the main thread stays outside to probe.
    std::thread worker([&] {
        // Runs in a namespace of its own; threads it starts share it.
        if (::unshare(CLONE_NEWNET) != 0 || !LoopbackUp()) {
            skip = std::string("no network namespace here: ") + std::strerror(errno);
            moveTo(Step::Done);
            return;
        }
        camsim::Camera camera;
        camera.AddRoute(camsim::Route::Scripted("GET", "/a", {camsim::Reply::Text(200, "ns")}));
        if (camera.Start() != 0) {
            skip = "cannot listen in the namespace";
            moveTo(Step::Done);
            return;
        }
        port = camera.Port();
        inside = Exchange(port, Get("/a"));
        moveTo(Step::Listening);
        waitFor(Step::Probed);
        // Counted after the outside probe and before the next request from inside. The expected
        // value of 1 is the worker's own first exchange, so the probe must have added nothing.
        loggedAfterProbe = camera.Log().Count();
        camera.SetMode(camsim::Mode::Refuse);
        camera.SetMode(camsim::Mode::Normal);  // the accept thread makes the new socket here
        afterSwitch = Exchange(port, Get("/a"));
        moveTo(Step::Done);
    });
    waitFor(Step::Listening);
    if (skip.empty()) {
        // From the root namespace the camera cannot be reached (a connect
        // may find another test's listener on that number, never this one).
        Exchange(port, Get("/a"), 300);
        moveTo(Step::Probed);
    }
    // The join comes before the skip, because leaving the test with a joinable thread would
    // terminate the process.
    worker.join();
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    EXPECT_NE(inside.find("\r\n\r\nns"), std::string::npos);
    EXPECT_EQ(loggedAfterProbe, 1u);
    EXPECT_NE(afterSwitch.find("\r\n\r\nns"), std::string::npos);
}

}  // namespace
