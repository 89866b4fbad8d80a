// The device manager with the real discovery client and a simulated camera
// network: found cameras reach the windows in cloud-ID byte order, each
// once, and a camera under test is never queued again.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "common/orbetaipcamex.h"
#include "netns_helpers.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "settings/stationini.h"

namespace {

// Real time: the events come from real sockets.
bool Eventually(const std::function<bool()>& ready, int timeoutMs = 15000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
}

TEST(DevMngerNetns, FourWindowsTakeFourCamerasInByteOrderEachOnce) {
    QV_REQUIRE_NETNS();
    qvtest::TempDir tmp;
    cfg::test::SetProgramFolder(tmp.path());
    SetLogDir(tmp.Path("logs"));
    ASSERT_TRUE(
        qvtest::WriteFile(tmp.Path("Quorvex.ini"), "[IPCChecParam]\r\niSearchInterval=400\r\n"));

    qvtest::NetnsLab lab;
    const std::string station = lab.AddNamespace("station");
    const std::string cam = lab.AddNamespace("cams");
    ASSERT_TRUE(lab.Link(station, "eth1", "10.77.1.1/24", cam, "eth0", "10.77.1.2/24"))
        << lab.LastError();
    // One namespace answering for four cameras; byte order puts "QV\xE4"
    // last, a signed comparison would put it first.
    nstest::Camera camera;
    camsim::DiscoveryScript script;
    script.answers.clear();
    const char* const clouds[] = {"QVb01", "QV\xE4", "QVB01", "QVA01"};
    for (const char* cloud : clouds) {
        camsim::DiscoveryAnswer a;
        a.identity = nstest::MakeIdentity(cloud, std::string("DEV-") + cloud);
        script.answers.push_back(a);
    }
    ASSERT_EQ(camera.Open(cam, "10.77.1.2"), 0);
    camera.responder->SetScript(script);

    COrbetaIPCamEx client(DiscoveryClientOptions{250, 1000 * 1000 + 200, {}});
    {
        CDevMnger manager(DevMngerDeps{&client, nullptr, nullptr});
        ASSERT_TRUE(qvtest::NetnsLab::RunIn(station, [&] { manager.StartSearch(); }));
        ASSERT_TRUE(Eventually([&] { return manager.FoundCount() == 4; }));

        // Four connection threads, one after the other: window i gets the
        // i-th lowest cloud ID.
        std::string taken[4];
        std::mutex mu;
        std::condition_variable cv;
        int turn = 0;
        std::vector<std::thread> windows;
        for (int w = 0; w < 4; ++w) {
            windows.emplace_back([&, w] {
                std::unique_lock<std::mutex> lock(mu);
                cv.wait(lock, [&] { return turn == w; });
                SDevSearchInfo* r = manager.TakeDevice(w);
                taken[w] = r != nullptr ? r->szCloudId : "";
                EXPECT_EQ(manager.GetChannelState(w), r);
                ++turn;
                cv.notify_all();
            });
        }
        for (std::thread& t : windows) {
            t.join();
        }
        EXPECT_EQ(std::vector<std::string>(taken, taken + 4),
                  (std::vector<std::string>{"QVA01", "QVB01", "QVb01", "QV\xE4"}));

        // The cameras keep answering; being on channels, none is queued again.
        const size_t heard = camera.Log().Count();
        ASSERT_TRUE(camera.Log().WaitForCount(heard + 4, 10000));
        const std::uint64_t passes = manager.SearchPasses();
        ASSERT_TRUE(Eventually([&] { return manager.SearchPasses() >= passes + 3; }));
        EXPECT_EQ(manager.FoundCount(), 0u);
        EXPECT_EQ(manager.TakeDevice(0), nullptr);
        manager.StopThreads();
        EXPECT_TRUE(manager.WaitSearchEnded(10000));
    }
    cfg::test::SetProgramFolder("");
}

}  // namespace
