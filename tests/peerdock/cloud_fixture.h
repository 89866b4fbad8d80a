// cloud_fixture.h - a started library logged in (or not) to pdcloud on
// loopback, with pdstun as its STUN server, scaled time and a host that
// records the cloud callbacks; for the cloud session tests.
#ifndef PEERDOCK_TESTS_CLOUD_FIXTURE_H
#define PEERDOCK_TESTS_CLOUD_FIXTURE_H

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cloud_serial.h"
#include "fake_cloud.h"
#include "hole.h"
#include "local_tcp.h"
#include "p2pinfo.h"
#include "pd_test_util.h"
#include "peerdock.h"
#include "soup.h"
#include "stun_server.h"
#include "turn.h"
#include "udxa.h"
#include "udxa_internal.h"

namespace pdtest {

// Sets up a loopback world for the cloud session: a fake cloud, a STUN server and a host whose
// callbacks are written down as text lines. SetUp starts both servers and points the library at
// their ports, so it has to run before Start hands the host's record to P2PSDKInit. The library
// then calls the static callbacks, which find their CloudHost through the context pointer and
// append to its events, while tests wait for lines by prefix. The free functions build addresses,
// datagrams and messages, and print hole records in a form that is easy to compare.
inline std::string Dotted(uint32_t ip) {
    char text[16] = "";
    inet_ntop(AF_INET, &ip, text, sizeof(text));
    return text;
}

// Takes the port in host order and stores it in network order, as the socket calls expect.
inline sockaddr_in Address(const char* ip, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &addr.sin_addr);
    addr.sin_port = htons(port);
    return addr;
}

// One datagram from a socket of its own on ip (any port).
inline bool SendFrom(const char* ip, const sockaddr_in& to, const std::string& text,
                     uint16_t* from_port = nullptr) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // Port 0 lets the system pick a free port; getsockname then reads it back so the caller can
    // learn which one was used.
    sockaddr_in local = Address(ip, 0);
    socklen_t len = sizeof(local);
    // The chain stops at the first failing call, and a failed socket() already makes bind fail, so
    // the result is true only when the whole text was sent.
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
              getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
              sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof(to)) == static_cast<ssize_t>(text.size());
    if (from_port != nullptr) {
        *from_port = ntohs(local.sin_port);
    }
    close(fd);
    return ok;
}

// The body goes in unescaped and unchecked, which lets tests build replies with missing or invalid
// fields.
inline std::string TaviText(uint32_t cmd, const std::string& body) {
    return "<tavi ver=\"1.0\"><head><cmd>" + std::to_string(cmd) + "</cmd><tick>1</tick></head>" +
           body + "</tavi>";
}

// Records the cloud callbacks of the host as lines.
struct CloudHost {
    // Its lock guards events, which the library's callbacks fill while the test reads.
    Waitable waitable;
    std::vector<std::string> events;

    // ctx is the UserCtx that Record sets, so it must point to a CloudHost.
    static CloudHost* Of(void* ctx) { return static_cast<CloudHost*>(ctx); }
    void Add(std::string line) {
        waitable.Update([&] { events.push_back(std::move(line)); });
    }
    static int32_t OnCloudOnline(void* ctx, const char* id) {
        Of(ctx)->Add(std::string("online ") + id);
        return 0;
    }
    static int32_t OnCloudOffline(void* ctx, const char* id) {
        Of(ctx)->Add(std::string("offline ") + id);
        return 0;
    }
    static int32_t OnTraversalEvent(void* ctx, int32_t kind, int32_t code, uint32_t ip,
                                    uint16_t port, uint32_t random) {
        Of(ctx)->Add("traversal " + std::to_string(kind) + " " + std::to_string(code) + " " +
                     Dotted(ip) + ":" + std::to_string(ntohs(port)) + " " + std::to_string(random));
        return 0;
    }
    // Accepts one fixed pair of credentials and records nothing, so a login doesn't disturb the
    // lists of cloud events that tests compare.
    static int32_t OnAuth(void* /*ctx*/, const char* usr, const char* psw) {
        return std::strcmp(usr, "admin") == 0 && std::strcmp(psw, "s3cret") == 0 ? 0 : -1;
    }

    P2PDeviceRecord Record() {
        P2PDeviceRecord record;
        // Zeroing first leaves each callback and field not set below null or empty.
        std::memset(&record, 0, sizeof(record));
        // Tests compare these values with the login text, where they return as "CS-CLOUD0001",
        // channel 2 and "HW-2+0.6.4".
        std::snprintf(record.SerialNo, sizeof(record.SerialNo), "CLOUD0001");
        std::snprintf(record.HWVersion, sizeof(record.HWVersion), "HW-2");
        std::snprintf(record.Vendor, sizeof(record.Vendor), "Acme");
        record.MaxCh = 2;
        // The record points back at this object, which therefore has to outlive the library's use
        // of it.
        record.UserCtx = this;
        record.OnAuth = &OnAuth;
        record.OnCloudOnline = &OnCloudOnline;
        record.OnCloudOffline = &OnCloudOffline;
        record.OnTraversalEvent = &OnTraversalEvent;
        return record;
    }
    // Returns a copy made under the lock, so the caller can compare it while callbacks go on
    // adding lines.
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> guard(waitable.lock());
        return events;
    }
    int Count(const std::string& prefix) {
        std::lock_guard<std::mutex> guard(waitable.lock());
        // rfind with position 0 matches only at the start of a line. A prefix can cover several
        // events: "traversal 1 1" counts codes 10, 11 and 12 alike.
        return static_cast<int>(std::count_if(
            events.begin(), events.end(), [&](const auto& e) { return e.rfind(prefix, 0) == 0; }));
    }
    // n is a total since the host was created, not a number of new lines: to wait for a second
    // "online", pass 2.
    bool WaitCount(const std::string& prefix, int n, int ms = 10000) {
        return waitable.WaitFor(
            [&] {
                return std::count_if(events.begin(), events.end(),
                                     [&](const auto& e) { return e.rfind(prefix, 0) == 0; }) >= n;
            },
            ms);
    }
};

// One counter for the whole process, so SetUp clears it for each test; atomic because the library
// may count while a test reads.
inline std::atomic<int> g_serial_calls{0};

// The cloud serial of these tests: "CS-" and the serial number, counted.
inline void CountingSerial(const char* serial, char* out) {
    g_serial_calls.fetch_add(1);
    std::snprintf(out, kCloudSerialSize, "CS-%s", serial);
}

// The hole task's records as "random ip:port" (punch address), in order.
inline std::vector<std::string> HoleRecords(CUdxa* udxa) {
    Holereq records[64];
    int32_t n = HoleRecordsForTest(udxa->hole, records, 64);
    std::vector<std::string> out;
    // The second bound keeps the loop inside the array should the reported count exceed 64.
    for (int32_t i = 0; i < n && i < 64; ++i) {
        out.push_back(std::to_string(records[i].random) + " " + Dotted(records[i].punch_ip) + ":" +
                      std::to_string(ntohs(records[i].punch_port)));
    }
    return out;
}

class CloudFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        PdLocalTcpSetPortForTest(0);
        P2PInfoResetForTest();
        P2PInfoSetDirForTest(dir_.path().c_str());
        P2PSDKSetLogLevel(6);
        scope_.SetTimeScale(100);  // login every 150 ms, keep-alive every 300 ms
        ASSERT_EQ(cloud_.Start("127.0.0.2"), 0);
        ASSERT_EQ(stun_.Start("127.0.0.2", "127.0.0.3"), 0);
        // The ports can be read only after both servers have started, and must be set before the
        // library starts and looks for them.
        scope_.SetCloudPort(cloud_.port());
        scope_.SetStunPort(stun_.port1());
        scope_.SetLists("127.0.0.2", "127.0.0.2");
        g_serial_calls.store(0);
        RzECloudSetForTest(&CountingSerial);
    }
    void TearDown() override {
        // The library stops first, while the test serial function, the status folder and the
        // servers are still in place. Tests that have already stopped it simply reach this call a
        // second time.
        P2PSDKDeinit();
        RzECloudSetForTest(nullptr);
        P2PSDKSetLogLevel(6);
        P2PInfoSetDirForTest(nullptr);
        P2PInfoResetForTest();
    }
    void Start() {
        record_ = host_.Record();
        ASSERT_EQ(P2PSDKInit(&record_), 0);
    }
    // Returns once the host has heard "online" and the cloud has received a first keep-alive
    // (10012), so tests can take their starting counts from a session that is logged in.
    void StartOnline() {
        Start();
        ASSERT_TRUE(host_.WaitCount("online", 1));
        ASSERT_TRUE(cloud_.WaitCount(10012, 1, 10000));
    }
    // Needs a running library; the result is null when the cloud session could not be started.
    CUdxa* Udxa() { return PdRunningSoupForTest()->udxa(); }
    // The commands the cloud received, in order.
    std::vector<uint32_t> Commands(pdcloud::FakeCloud& cloud) {
        std::vector<uint32_t> out;
        for (const pdcloud::Datagram& d : cloud.Log()) {
            out.push_back(d.cmd);
        }
        return out;
    }
    // Reads from dir_, where SetUp sent the status file, so tests don't share one.
    std::string StatusFile() { return ReadFile(dir_.Path("p2p.info")); }

    // Members are destroyed in reverse order, so the servers are gone before scope_ and the folder
    // are.
    TempDir dir_;
    CloudScope scope_;
    pdcloud::FakeCloud cloud_;
    pdstun::StunServer stun_;
    CloudHost host_;
    P2PDeviceRecord record_{};
};

}  // namespace pdtest

#endif  // PEERDOCK_TESTS_CLOUD_FIXTURE_H
