// What the four windows do at once: build their sessions together on a new
// day, and read the shared bright area while a decoder writes it.
#include <dirent.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/videostate.h"
#include "production/idbelongexport.h"
#include "production/snlog.h"
#include "qvtest/files.h"
#include "qvtest/programs.h"
#include "session_fixture.h"

namespace sessiontest {
namespace {

int OpenDescriptors() {
    int n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) {
            ++n;
        }
        ::closedir(dir);
    }
    return n;
}

class SessionThreads : public SessionTest {};

// Guards the start-up of the four windows: the upload stores are made once
// (whole, with their tables), the day's counters are reset once, and no
// descriptor is left behind.
TEST_F(SessionThreads, FourSessionsStartTogetherOnANewDay) {
    WriteIni(
        {"[IPCChecParam]", "sBeginTime=2024-06-02", "nTotalNum=5", "nSuccessNum=3", "nFailNum=2"});
    const int before = OpenDescriptors();
    std::vector<std::unique_ptr<CDevTestSession>> sessions(4);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < 4) {
                std::this_thread::yield();
            }
            sessions[static_cast<size_t>(i)] = std::make_unique<CDevTestSession>();
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const auto& s : sessions) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->nTotalNum.load(), 0);
        EXPECT_EQ(s->nSuccessNum.load(), 0);
        EXPECT_EQ(s->nFailNum.load(), 0);
        EXPECT_EQ(s->m_pUploadStore, sessions[0]->m_pUploadStore);
    }
    EXPECT_EQ(qvtest::ReadFile(IniPath()).value_or(""),
              "[IPCChecParam]\r\nsBeginTime=2024-06-03\r\nnTotalNum=0\r\nnSuccessNum=0\r\n"
              "nFailNum=0\r\n");
    EXPECT_EQ(qvtest::Sqlite3(Work("UploadData.db"), ".tables"), "UploadData\n");
    EXPECT_EQ(qvtest::Sqlite3(Work("UploadFailed.db"), ".tables"), "UploadFailed\n");
    const std::string names = qvtest::RunProgram({"ls", "-a", Work()}).out;
    EXPECT_EQ(names.find("-creating"), std::string::npos) << names;
    sessions.clear();
    qvproduction::test::ResetSnLog();
    qvproduction::test::ResetIdBelongExport();  // the day's ownership file stays open by design
    EXPECT_EQ(OpenDescriptors(), before);
}

// Guards the bright-area snapshot: a reader never sees a mix of two writes.
TEST(BrightAreaThreads, ReadersSeeOnlyWrittenSnapshots) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 1; i <= 20000; ++i) {
            SetBrightArea(BrightArea{i, i + 1, i + 2, i + 3});
        }
        stop = true;
    });
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const BrightArea a = GetEffectiveBrightArea();
                if (!a.IsZero() &&
                    (a.right != a.left + 1 || a.top != a.left + 2 || a.bottom != a.left + 3)) {
                    torn.fetch_add(1);
                }
            }
        });
    }
    writer.join();
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(torn.load(), 0);
    SetBrightArea(BrightArea{});
}

}  // namespace
}  // namespace sessiontest
