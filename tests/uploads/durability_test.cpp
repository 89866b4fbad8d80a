// A killed program loses no result and repeats at most the one request in
// flight: a child uploads 20 finished-product results while the factory
// simulator alternately accepts and refuses them, and is SIGKILLed at each
// step of an upload (after the record commits, after the reply arrived and
// before the removal commits, after the removal commits) and at random
// moments; restarted children run retry passes until nothing is kept. Then
// every recorded request reached the simulator and was accepted, each
// serial has one data row, the files are whole, and a request repeats only
// when the kill fell between its acceptance and its removal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <random>

#include "uploads_fixture.h"

namespace uploadstest {
namespace {

constexpr int kCameras = 20;

class DurabilityTest : public UploadsTest {
  protected:
    void SetUp() override {
        UploadsTest::SetUp();
        StartServer();
        server.SetRecordMode(true);
        server.SetAcceptPattern("ProductionApi/recordFinishedTest", {true, false});
    }

    records::Child Upload(int first, int count, const char* step = nullptr, int index = 0) {
        std::vector<std::string> argv = {records::TestProgram("uploads_testprog"),
                                         "upload",
                                         Work(),
                                         SecretsPath(),
                                         std::to_string(first),
                                         std::to_string(count)};
        if (step != nullptr) {
            argv.push_back(step);
            argv.push_back(std::to_string(index));
        }
        return records::Child(argv);
    }

    // The serial the child had started last and not finished; -1 none.
    // Returns the number after the last serial it started.
    int Drain(records::Child& child, int next, int& unfinished) {
        unfinished = -1;
        while (std::optional<std::string> line = child.ReadLine()) {
            const int n = std::atoi(line->c_str() + line->find("SN") + 2);
            if (line->rfind("start ", 0) == 0) {
                unfinished = n;
                next = n + 1;
            } else if (line->rfind("done ", 0) == 0) {
                unfinished = -1;
            }
        }
        child.Wait();
        return next;
    }

    void RetryUntilEmpty() {
        for (int pass = 0; pass < 10; ++pass) {
            if (Rows(kUploadFailedDb, "select count(*) from UploadFailed") == "0\n") {
                return;
            }
            records::Child child(
                {records::TestProgram("uploads_testprog"), "retry", Work(), SecretsPath()});
            while (child.ReadLine()) {
            }
            EXPECT_EQ(child.Wait(), 0);
        }
        FAIL() << "the failed store did not empty";
    }

    // Checks the end state; returns the repeats per serial. One kill repeats
    // at most one request, so a serial repeats at most once per kill that
    // fell between its acceptance and its removal.
    std::map<std::string, int> ExpectWhole(int maxRepeatsPerSerial = 1) {
        EXPECT_EQ(Rows(kUploadDataDb, "PRAGMA integrity_check"), "ok\n");
        EXPECT_EQ(Rows(kUploadFailedDb, "PRAGMA integrity_check"), "ok\n");
        EXPECT_EQ(Rows(kUploadFailedDb, "select count(*) from UploadFailed"), "0\n");
        std::map<std::string, int> rows;
        const std::string data = Rows(kUploadDataDb, "select RecordSN from UploadData");
        for (size_t start = 0, nl; (nl = data.find('\n', start)) != std::string::npos;
             start = nl + 1) {
            ++rows[data.substr(start, nl - start)];
        }
        std::map<std::string, int> repeats;
        std::map<std::string, int> accepted;
        for (const auto& r : server.UploadRecords()) {
            repeats[r.serial] = r.repeats;
            accepted[r.serial] = r.accepted;
        }
        for (const auto& [serial, count] : rows) {
            SCOPED_TRACE(serial);
            EXPECT_EQ(count, 1);             // one data row per recorded upload
            EXPECT_GE(accepted[serial], 1);  // nothing recorded was lost
            EXPECT_LE(repeats[serial], maxRepeatsPerSerial);
        }
        return repeats;
    }

    int TotalRepeats(const std::map<std::string, int>& repeats) {
        int total = 0;
        for (const auto& [serial, n] : repeats) {
            total += n;
        }
        return total;
    }

    // Uploads all cameras, the child killing itself once at `step` of the
    // serial `index`; then retries until nothing is kept.
    std::map<std::string, int> RunWithKillAt(const char* step, int index) {
        int unfinished = -1;
        records::Child first = Upload(0, kCameras, step, index);
        const int next = Drain(first, 0, unfinished);
        EXPECT_EQ(unfinished, index);
        records::Child rest = Upload(next, kCameras - next);
        Drain(rest, next, unfinished);
        EXPECT_EQ(unfinished, -1);
        RetryUntilEmpty();
        return ExpectWhole();
    }
};

TEST_F(DurabilityTest, KillAfterTheRecordCommitsRepeatsNothing) {
    const auto repeats = RunWithKillAt("record", 4);
    EXPECT_EQ(repeats.size(), static_cast<size_t>(kCameras));  // the killed one too, by the retry
    EXPECT_EQ(TotalRepeats(repeats), 0);
}

// Serial 4 is the fifth call, which the simulator accepts: its kept row was
// not yet removed, so the retry sends it once more, byte for byte.
TEST_F(DurabilityTest, KillBetweenAcceptanceAndRemovalRepeatsOnce) {
    const auto repeats = RunWithKillAt("reply", 4);
    EXPECT_EQ(repeats.at("SN004"), 1);
    EXPECT_EQ(TotalRepeats(repeats), 1);
}

TEST_F(DurabilityTest, KillAfterTheRemovalCommitsRepeatsNothing) {
    const auto repeats = RunWithKillAt("removal", 4);
    EXPECT_EQ(TotalRepeats(repeats), 0);
}

TEST_F(DurabilityTest, RandomKills) {
    std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
    int next = 0;
    int unfinished = -1;
    const int kills = 24;
    for (int kill = 0; kill < kills; ++kill) {
        const bool retry = next >= kCameras || random() % 3 == 0;
        records::Child child = retry ? records::Child({records::TestProgram("uploads_testprog"),
                                                       "retry", Work(), SecretsPath()})
                                     : Upload(next, kCameras - next);
        // Long enough for the child to start and reach its uploads (about
        // 20 ms), short enough to land within them.
        ::usleep(static_cast<useconds_t>((10 + random() % 120) * 1000));
        child.Kill(SIGKILL);
        if (retry) {
            while (child.ReadLine()) {
            }
            child.Wait();
        } else {
            next = Drain(child, next, unfinished);
        }
    }
    if (next < kCameras) {
        records::Child rest = Upload(next, kCameras - next);
        Drain(rest, next, unfinished);
    }
    RetryUntilEmpty();
    // Random kills may hit one serial's window twice (the upload, then the
    // retry that resends it); the bound is one repeat per kill overall.
    const auto repeats = ExpectWhole(kills);
    EXPECT_LE(TotalRepeats(repeats), kills);
}

}  // namespace
}  // namespace uploadstest
