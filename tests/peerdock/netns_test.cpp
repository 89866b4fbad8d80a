// The NAT lab: the NAT type behind a masquerading NAT (port restricted,
// and symmetric with random ports) against stund, and the host program
// logging in to pdcloud through the NAT with the lists from the
// environment. Needs root; skips with the reason otherwise.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "netlab/process.h"
#include "netns_lab.h"
#include "pd_test_util.h"
#include "stun.h"
#include "stun_msg.h"

namespace {

// Puts the STUN client code and the pdhost program behind a masquerading NAT and checks what they
// report. Each test first calls Build, which makes the namespaces, starts stund on the server side
// and sends requests from the device side until one is answered; a non-empty result skips the
// test. Client code then runs on a thread inside the device namespace and hands its results back
// through captured locals, while whole programs are started as processes and judged by their
// output files.
constexpr uint32_t kServer = 0xC6336402;  // 198.51.100.2

class NatLabTest : public ::testing::Test {
  protected:
    // Builds the lab with stund serving on the server's two addresses: ""
    // when ready, else the reason to skip.
    std::string Build(bool fully_random) {
        std::string why;
        if (!lab_.Create(fully_random, &why)) {
            return "network namespaces unavailable: " + why;
        }
        std::string stund = netlab::FindProgram("stund");
        if (stund.empty()) {
            return "stund is not installed (scripts/install-deps installs stun-server)";
        }
        // Classifying a NAT takes answers from a second address too, so stund gets both: -h is its
        // main address and -a the alternate one.
        if (!stund_.Start(
                lab_.In(lab_.server(), {stund, "-h", "198.51.100.2", "-a", "198.51.100.3"}),
                dir_.Path("stund.out"))) {
            return "cannot start stund";
        }
        // Stays false when the thread cannot join the namespace, so the check after RunIn covers
        // that case as well.
        bool answered = false;
        lab_.RunIn(lab_.device(), [&] {
            const uint8_t random[12] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
            StunMessage request;
            StunBindingRequest(1, 0, random, &request);
            uint8_t buf[64];
            size_t len = StunEncode(request, buf, sizeof(buf));
            int fd = StunOpenSocket(0, 0);
            answered = pdtest::WaitUntil(
                [&] {
                    // Sent anew in each round, because a datagram that arrives before stund has
                    // opened its port is lost. With 50 ms of waiting per round, silence means
                    // about 100 sends within the 5000 ms.
                    StunSend(fd, buf, len, kServer, 3478);
                    pollfd pfd = {fd, POLLIN, 0};
                    if (poll(&pfd, 1, 50) <= 0) {
                        return false;
                    }
                    uint8_t answer[2048];
                    size_t got = sizeof(answer);
                    uint32_t ip = 0;
                    uint16_t port = 0;
                    return StunReceive(fd, answer, &got, &ip, &port);
                },
                5000);
            close(fd);
        });
        EXPECT_TRUE(answered) << "stund answers through the NAT";
        return "";
    }

    // Destruction runs in reverse order: stund_ goes before the namespaces it runs in, and dir_,
    // which holds its output file, goes last.
    pdtest::TempDir dir_;
    pdtest::NetnsLab lab_;
    netlab::Process stund_;
};

TEST_F(NatLabTest, MasqueradeIsPortRestricted) {
    std::string skip = Build(false);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    // -2 differs from the expected type, so a result that was never written cannot pass.
    int32_t type = -2;
    StunAddr4 mapped;
    int32_t code = 0;
    ASSERT_TRUE(lab_.RunIn(lab_.device(), [&] {
        type = DetectNatType("198.51.100.2");
        code = StunClassify(StunServer{kServer, 3478}, &mapped);
    }));
    EXPECT_EQ(type, 2) << "port restricted";
    EXPECT_EQ(code, kStunPortRestricted);
    // The first octet is in the top byte: C6 33 64 01 is 198.51.100.1.
    EXPECT_EQ(mapped.addr, 0xC6336401u) << "the NAT's outer address";
}

TEST_F(NatLabTest, FullyRandomMasqueradeIsSymmetric) {
    std::string skip = Build(true);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    int32_t type = -2;
    ASSERT_TRUE(lab_.RunIn(lab_.device(), [&] { type = DetectNatType("198.51.100.2"); }));
    EXPECT_EQ(type, 3) << "symmetric";
}

// pdhost in the device namespace (with a resolv.conf of its own that points
// nowhere) logs in to pdcloud in the server namespace through the NAT, with
// the server lists from the environment, and stops cleanly.
TEST_F(NatLabTest, HostProgramLogsInThroughTheNat) {
    std::string skip = Build(false);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    const std::string etc = "/etc/netns/" + lab_.device();
    // The result is ignored because the parent folder may exist already; the lab's own folder
    // below must be new.
    mkdir("/etc/netns", 0755);
    ASSERT_EQ(mkdir(etc.c_str(), 0755), 0);
    {
        FILE* f = std::fopen((etc + "/resolv.conf").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("nameserver 127.0.0.1\n", f);
        std::fclose(f);
    }
    // Declared before the two processes, so it is destroyed after them, also when a later ASSERT
    // leaves the test early.
    struct RemoveEtc {
        std::string dir;
        ~RemoveEtc() {
            unlink((dir + "/resolv.conf").c_str());
            rmdir(dir.c_str());
            rmdir("/etc/netns");  // only when empty
        }
    } remove_etc{etc};

    netlab::Process cloud;
    // The server list handed to pdhost names no port, so 60101 has to be the port the library
    // assumes by itself.
    ASSERT_TRUE(cloud.Start(lab_.In(lab_.server(), {PD_PDCLOUD_PATH, "--ip", "198.51.100.2",
                                                    "--port", "60101", "--id", "NSCLOUD01"}),
                            dir_.Path("pdcloud.out")));
    const std::string record = dir_.Path("calls.txt");
    netlab::Process host;
    ASSERT_TRUE(host.Start(
        lab_.In(lab_.device(),
                {PD_PDHOST_PATH, "--loglevel", "7", "--record", record, "--run-ms", "-1"}),
        dir_.Path("pdhost.out"),
        {"P2PSDK_TAVISVRS=198.51.100.2", "P2PSDK_STUNSVR=198.51.100.2", "P2PSDK_LOCALTCP_PORT=0"},
        dir_.path()));
    EXPECT_TRUE(pdtest::WaitUntil(
        [&] {
            // Waits for both sides: the login in pdhost's record and the command in pdcloud's
            // output. An early exit of pdhost also ends the wait, and the checks below then report
            // it.
            return (pdtest::ReadFile(record).find("OnCloudOnline id=NSCLOUD01") !=
                        std::string::npos &&
                    pdtest::ReadFile(dir_.Path("pdcloud.out")).find("<cmd>10012</cmd>") !=
                        std::string::npos) ||
                   !host.Running();
        },
        15000));
    EXPECT_EQ(host.Stop(SIGTERM), 0) << pdtest::ReadFile(dir_.Path("pdhost.out"));
    cloud.Stop(SIGTERM);

    // Read only after the stop, since the closing "pdhost: done" line is expected too.
    std::string console = pdtest::ReadFile(dir_.Path("pdhost.out"));
    EXPECT_NE(console.find("NAT Type: 2 -- \"Port Restricted NAT\""), std::string::npos) << console;
    EXPECT_NE(console.find("NSCLOUD01 logined"), std::string::npos);
    EXPECT_NE(console.find("pdhost: done"), std::string::npos);
    EXPECT_NE(pdtest::ReadFile(dir_.Path("p2p.info")).find("\"TaviId\":\"NSCLOUD01\""),
              std::string::npos);
    std::string seen = pdtest::ReadFile(dir_.Path("pdcloud.out"));
    EXPECT_NE(seen.find("pdcloud: <198.51.100.1:"), std::string::npos)
        << "the cloud sees the NAT's outer address\n"
        << seen;
    EXPECT_NE(seen.find("<cmd>10012</cmd>"), std::string::npos) << "kept alive";
}

}  // namespace
