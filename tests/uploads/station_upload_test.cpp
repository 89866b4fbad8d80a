// Whole cameras in the station harness report their finished test through
// the session's production provider: the camera's production record on
// port 80 of its loopback address, the factory simulator in record mode
// accepting the first finished result and refusing the second, which stays
// in the failed store for the retry.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "camsim/camera.h"
#include "camsim/productionrecord.h"
#include "common/icmpping.h"
#include "factorysim/server.h"
#include "pl/secrets.h"
#include "qvtest/station.h"
#include "session/productionprovider.h"
#include "session/uploadsession.h"

namespace {

// The link check's pings all answer: the cameras stay present.
class AnsweringEcho : public IEchoSender {
  public:
    bool Ready() const override { return true; }
    int SendEcho(std::uint32_t, pl::DWORD, EchoReply& reply) override {
        reply.status = kIpSuccess;
        reply.rttMs = 1;
        return 1;
    }
};

class StationUpload : public qvtest::StationTest {
  protected:
    void SetUp() override {
        StationTest::SetUp();
        ASSERT_EQ(server_.Start(), 0);
        server_.SetRecordMode(true);
        server_.SetAcceptPattern("ProductionApi/recordFinishedTest", {true, false});
        // The factory server's account beside the harness's secrets.
        std::ofstream(pl::SecretsFilePath(), std::ios::app)
            << "FactoryServerUser=admin\nFactoryServerPassword=fs-dummy-pw\n";
        WriteIni({"[FactoryServer]", "Host=127.0.0.1:" + std::to_string(server_.Port())});
        EditOptions([](CCheckOptions& o) {
            o.bLed = 0;
            o.bSDCard = 0;
        });
    }
    void TearDown() override {
        SetProductionProvider(nullptr);
        for (camsim::Camera& record : records_) {
            record.Stop();
        }
        server_.Stop();
        StationTest::TearDown();
    }

    // The production record beside the harness camera of `window`: same
    // address, port 80 (needs root; false otherwise).
    bool StartRecord(int window) {
        camsim::AddProductionRecord(records_[window]);
        return records_[window].Start("127.0.0." + std::to_string(10 + window), 80) == 0;
    }

    factorysim::Server server_;
    camsim::Camera records_[2];
};

TEST_F(StationUpload, FinishedCamerasAreSentAndTheRefusedOneIsKept) {
    if (!StartRecord(0) || !StartRecord(1)) {
        GTEST_SKIP() << "port 80 on 127.0.0.10-11 needs root";
    }
    const char* serials[2] = {"SNUP0001", "SNUP0002"};
    int results[2] = {99, 99};
    for (int w = 0; w < 2; ++w) {
        Session(w).SetEchoSender(std::make_shared<AnsweringEcho>());
        Session(w).SetStepBody(1, [&results, &serials, w](CDevTestSession& s) {
            results[w] = s.UploadFinishedTestResult(serials[w], true);
            return StepEnd::Done;
        });
    }
    // The real provider replaces the harness's fake for the upload.
    SetProductionProvider(&DefaultProductionProvider());
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 60000)) << MainLog();
    Connect(1);
    ASSERT_TRUE(RunUntil([&] { return Finishes(1) == 1; }, 60000));

    EXPECT_EQ(results[0], 0);
    EXPECT_NE(results[1], 0);
    // Both results reached the server, in full; only the first was taken.
    const auto records = server_.UploadRecords();
    int finished = 0;
    for (const auto& r : records) {
        if (r.path != "ProductionApi/recordFinishedTest") {
            continue;
        }
        ++finished;
        EXPECT_EQ(r.received, 1) << r.serial;
        EXPECT_EQ(r.accepted, r.serial == serials[0] ? 1 : 0) << r.serial;
        EXPECT_EQ(r.repeats, 0);
    }
    EXPECT_EQ(finished, 2);
    // Each camera now holds its finished-test record.
    for (int w = 0; w < 2; ++w) {
        EXPECT_EQ(camsim::ProductionRecordMembers(records_[w].State()).count("FinishedTest"), 1u)
            << w;
    }
    // A data row per upload; only the refused request is kept for the retry.
    EXPECT_EQ(Sql("UploadData.db", "select RecordSN from UploadData order by RecordSN;"),
              "SNUP0001\nSNUP0002\n");
    EXPECT_EQ(Sql("UploadFailed.db", "select RecordSN from UploadFailed;"), "SNUP0002\n");
}

}  // namespace
