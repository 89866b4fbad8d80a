// Keeping failed requests and sending them again: the retry pass against the
// factory simulator with a scripted echo sender (and once with real echoes to
// loopback), the loop's flags on the manual clock, and a store that refuses
// inserts.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "common/icmpping.h"
#include "pl/sync.h"
#include "production/uploadflight.h"
#include "production/uploadretry.h"
#include "uploads_fixture.h"

namespace uploadstest {
namespace {

// Answers every echo after `rttMs` (-1: lost); never ready when asked so.
class FixedSender : public IEchoSender {
  public:
    explicit FixedSender(int rttMs, bool ready = true) : rtt_(rttMs), ready_(ready) {}
    bool Ready() const override { return ready_; }
    int SendEcho(std::uint32_t, pl::DWORD, EchoReply& reply) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++sent;
        reply.status = rtt_ < 0 ? kIpReqTimedOut : kIpSuccess;
        reply.rttMs = rtt_ < 0 ? 0 : static_cast<std::uint32_t>(rtt_);
        return rtt_ < 0 ? 0 : 1;
    }
    int Sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent;
    }

  private:
    std::mutex mutex_;
    int sent = 0;
    int rtt_;
    bool ready_;
};

class RetryTest : public UploadsTest {
  protected:
    void Keep(const std::string& serial, const std::string& path) {
        pl::Lock<pl::Mutex> lock(UploadStoreLock());
        ASSERT_TRUE(store.OpenDb(1));
        ASSERT_TRUE(SaveFailedUpload(session, serial, path));
        ASSERT_TRUE(store.CloseDb(1));
    }
    std::string Kept() {
        return Rows(kUploadFailedDb, "select RecordSN,ResultData from UploadFailed order by rowid");
    }
};

TEST_F(RetryTest, SaveKeepsOneRowPerSerial) {
    Keep("SN1", "ProductionApi/recordFinishedTest?sn=SN1&result=1");
    Keep("SN1", "ProductionApi/recordFinishedTest?sn=SN1&result=0");
    EXPECT_EQ(Kept(), "SN1|ProductionApi/recordFinishedTest?sn=SN1&result=0\n");
}

// An insert the store refuses used to be reported as kept.
TEST_F(RetryTest, SaveFailsWhenTheInsertFails) {
    records::Sqlite3(kUploadFailedDb,
                     "create trigger refuse before insert on UploadFailed "
                     "begin select raise(abort,'refused'); end;");
    pl::Lock<pl::Mutex> lock(UploadStoreLock());
    ASSERT_TRUE(store.OpenDb(1));
    EXPECT_FALSE(SaveFailedUpload(session, "SN1", "ProductionApi/x?sn=SN1"));
    EXPECT_FALSE(SaveFailedUpload(session, "", "ProductionApi/x"));
    store.CloseDb(1);
    EXPECT_EQ(session.statuses, (std::vector<std::string>{"插入数据库失败！", "插入数据库失败！"}));
    EXPECT_NE(MainLog().find("插入上传失败数据错误！"), std::string::npos);
}

TEST_F(RetryTest, PassSendsKeptRequestsByteForByte) {
    StartServer();
    server.Script("GET", "ProductionApi/recordFinishedTest",
                  {{200, "{\"ack\":\"200\"}"}, {200, "{\"ack\":\"530\"}"}});
    // Stored encoded: re-sent as they are, never encoded again.
    Keep("SN1", "ProductionApi/recordFinishedTest?sn=SN1&describe=%7B%22a%22%3A1%7D");
    Keep("SN2", "ProductionApi/recordFinishedTest?sn=SN2&describe=%7B%7D");
    CIcmpPing ping(std::make_shared<FixedSender>(5));
    EXPECT_EQ(RunRetryPass(session, ping, "127.0.0.1"), 1);
    const auto log = server.Log().Snapshot();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/ProductionApi/recordFinishedTest?sn=SN1&describe=%7B%22a%22%3A1%7D");
    EXPECT_EQ(Kept(), "SN2|ProductionApi/recordFinishedTest?sn=SN2&describe=%7B%7D\n");
    EXPECT_NE(MainLog().find("重新上传数据失败，SN ：  = SN2"), std::string::npos);

    // An empty store: the pass opens and closes it and sends nothing.
    server.ClearScripts();
    EXPECT_EQ(RunRetryPass(session, ping, "127.0.0.1"), 1);
    EXPECT_EQ(RunRetryPass(session, ping, "127.0.0.1"), 0);
    EXPECT_EQ(server.Log().Count(), 3u);
    EXPECT_EQ(Kept(), "");

    // Two rows of one serial (a store written by another tool): each is a
    // request of its own, and the acceptance of the first does not take the
    // refused second one with it.
    server.Script("GET", "ProductionApi/recordFinishedTest",
                  {{200, "{\"ack\":\"200\"}"}, {200, "{\"ack\":\"530\"}"}});
    records::Sqlite3(
        kUploadFailedDb,
        "insert into UploadFailed values('SN3','ProductionApi/recordFinishedTest?"
        "sn=SN3&result=1'),('SN3','ProductionApi/recordFinishedTest?sn=SN3&result=0')");
    EXPECT_EQ(RunRetryPass(session, ping, "127.0.0.1"), 1);
    EXPECT_EQ(server.Log().Count(), 5u);
    EXPECT_EQ(Kept(), "SN3|ProductionApi/recordFinishedTest?sn=SN3&result=0\n");
}

TEST_F(RetryTest, NoStoreAccessWithoutAGoodPing) {
    StartServer();
    Keep("SN1", "ProductionApi/recordFinishedTest?sn=SN1");
    struct Case {
        const char* name;
        std::shared_ptr<FixedSender> sender;
        std::string address;
    };
    const Case cases[] = {
        {"slow link (grade 2)", std::make_shared<FixedSender>(150), "127.0.0.1"},
        {"lost echoes", std::make_shared<FixedSender>(-1), "127.0.0.1"},
        {"unresolved host", std::make_shared<FixedSender>(5), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIcmpPing ping(c.sender);
        EXPECT_EQ(RunRetryPass(session, ping, c.address), -1);
    }
    EXPECT_EQ(cases[2].sender->Sent(), 0);
    EXPECT_EQ(server.Log().Count(), 0u);
    EXPECT_NE(MainLog().find("Ping服务器失败"), std::string::npos);
    EXPECT_EQ(ResolveServerAddress("no-such-host.invalid"), "");
    EXPECT_EQ(ResolveServerAddress("127.0.0.1"), "127.0.0.1");
}

TEST_F(RetryTest, PassSkipsSerialsInFlight) {
    StartServer();
    Keep("SN1", "ProductionApi/recordFinishedTest?sn=SN1");
    Keep("SN2", "ProductionApi/recordFinishedTest?sn=SN2");
    {
        pl::Lock<pl::Mutex> lock(UploadStoreLock());
        MarkUploadInFlight("SN1");
    }
    CIcmpPing ping(std::make_shared<FixedSender>(5));
    EXPECT_EQ(RunRetryPass(session, ping, "127.0.0.1"), 1);
    EXPECT_EQ(Kept(), "SN1|ProductionApi/recordFinishedTest?sn=SN1\n");
    pl::Lock<pl::Mutex> lock(UploadStoreLock());
    ClearUploadInFlight("SN1");
}

// The loop leaves its hour-long pause within a second of the flag.
TEST_F(RetryTest, LoopStopsWithinASecondOfTheFlag) {
    SetIni("FactoryServer", "Host", "127.0.0.1:1");
    auto sender = std::make_shared<FixedSender>(5, /*ready=*/false);
    session.upload.retryRunning = 1;
    session.upload.retryEnded = 1;
    std::thread loop([&] { RetryFailedUploads(session, sender); });
    ASSERT_TRUE(clock_.WaitForSleepers(1));
    EXPECT_EQ(session.upload.retryEnded.load(), 0);
    clock_.Advance(10'000);  // ten seconds of the pause
    ASSERT_TRUE(clock_.WaitForSleepers(1));
    session.upload.retryRunning = 0;
    clock_.Advance(1000);
    loop.join();
    EXPECT_EQ(session.upload.retryEnded.load(), 1);
    EXPECT_NE(MainLog().find("Ping服务器失败"), std::string::npos);
}

// A server name that did not resolve when the loop started (no network
// yet) is looked up again before the next pass, so the kept requests still go.
TEST_F(RetryTest, LoopLooksTheServerUpAgainUntilItResolves) {
    StartServer();
    Keep("SN1", "ProductionApi/recordFinishedTest?sn=SN1");
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    SetIni("FactoryServer", "Host", "");
    auto sender = std::make_shared<FixedSender>(5);
    session.upload.retryRunning = 1;
    std::thread loop([&] { RetryFailedUploads(session, sender); });
    ASSERT_TRUE(clock_.WaitForSleepers(1));
    EXPECT_EQ(sender->Sent(), 0);
    SetIni("FactoryServer", "Host", host);
    clock_.Advance(60 * 60 * 1000);  // the hour's pause
    ASSERT_TRUE(clock_.WaitForSleepers(1));
    session.upload.retryRunning = 0;
    clock_.Advance(1000);
    loop.join();
    EXPECT_GT(sender->Sent(), 0);
    EXPECT_EQ(server.Log().Count(), 1u);
    EXPECT_EQ(Kept(), "");
}

// Real echoes to the simulator's loopback address: grade 1, and a pass.
TEST_F(RetryTest, RealEchoToLoopback) {
    CIcmpPing ping;
    if (!ping.IsReady()) {
        GTEST_SKIP() << "no ICMP permission (CAP_NET_RAW or net.ipv4.ping_group_range)";
    }
    StartServer();
    Keep("SN1", "ProductionApi/recordFinishedTest?sn=SN1");
    EXPECT_EQ(RunRetryPass(session, ping, ResolveServerAddress(FactoryServerHostName())), 1);
    EXPECT_EQ(Kept(), "");
}

}  // namespace
}  // namespace uploadstest
