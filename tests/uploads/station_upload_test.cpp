// Whole cameras in the station harness report their finished test through
// the session's production provider: the camera's production record on
// port 80 of its loopback address, the factory simulator in record mode
// accepting the first finished result and refusing the second, which stays
// in the failed store for the retry; the session's retry loop sends a kept
// result again and removes it; the session's switches and advanced OEM
// values fill the description; the pass-station record reaches the MES
// simulator.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/productionrecord.h"
#include "common/icmpping.h"
#include "factorysim/server.h"
#include "messim/server.h"
#include "pl/secrets.h"
#include "pl/thread.h"
#include "production/factory.h"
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
        production::test::SetFactoryClientBudgets(nullptr);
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

    // The kept finished results, as the sqlite3 CLI lists them.
    std::string Kept() const {
        return Sql("UploadFailed.db", "select RecordSN from UploadFailed;");
    }

    factorysim::Server server_;
    camsim::Camera records_[4];
};

// The member `name` of a JSON text, printed unformatted ("" when absent).
std::string Member(const std::string& json, const char* name) {
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
    char* printed = item != nullptr ? cJSON_PrintUnformatted(item) : nullptr;
    std::string text = printed != nullptr ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(root);
    return text;
}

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

namespace {

// A kept result goes out again from the session's retry loop once the
// server answers the ping, and leaves the failed store when accepted.
TEST_F(StationUpload, RetryLoopSendsTheKeptResultAgain) {
    if (!CIcmpPing().IsReady()) {
        GTEST_SKIP() << "no ICMP permission (CAP_NET_RAW or net.ipv4.ping_group_range)";
    }
    // Window 2: its port 80 is not the other test's (ctest runs them at once).
    if (!StartRecord(2)) {
        GTEST_SKIP() << "port 80 on 127.0.0.12 needs root";
    }
    // The first send is refused, the re-send accepted.
    server_.SetAcceptPattern("ProductionApi/recordFinishedTest", {false, true});
    int result = 99;
    Session(2).SetEchoSender(std::make_shared<AnsweringEcho>());
    Session(2).SetStepBody(1, [&result](CDevTestSession& s) {
        result = s.UploadFinishedTestResult("SNRT0001", true);
        return StepEnd::Done;
    });
    SetProductionProvider(&DefaultProductionProvider());
    Connect(2);
    ASSERT_TRUE(RunUntil([&] { return Finishes(2) == 1; }, 60000)) << MainLog();
    EXPECT_NE(result, 0);
    ASSERT_EQ(Kept(), "SNRT0001\n");

    CDevTestSession& session = Session(2);
    auto retry = pl::Thread::Begin(
        [&session] { return static_cast<unsigned>(session.RetryFailedUploads()); }, false, "retry");
    ASSERT_NE(retry, nullptr);
    auto accepted = [this] {
        for (const auto& r : server_.UploadRecords()) {
            if (r.path == "ProductionApi/recordFinishedTest" && r.accepted == 1) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(RunUntil([&] { return accepted() && SessionRetryRunning(session); }, 60000))
        << MainLog();
    // The loop ends its pass, then within a second of its pause.
    EXPECT_TRUE(StopSessionRetry(session));
    ASSERT_TRUE(RunUntil([&] { return !retry->IsRunning(); }, 5000));
    EXPECT_FALSE(SessionRetryRunning(session));

    EXPECT_EQ(Kept(), "");
    EXPECT_EQ(Sql("UploadData.db", "select RecordSN from UploadData;"), "SNRT0001\n");
    for (const auto& r : server_.UploadRecords()) {
        if (r.path == "ProductionApi/recordFinishedTest") {
            EXPECT_EQ(r.received, 2);
            EXPECT_EQ(r.accepted, 1);
            EXPECT_EQ(r.repeats, 0);
        }
    }
}

// The advanced OEM values reach the description only with their own
// switches, in the builder's order; a value whose switch is off stays out.
TEST_F(StationUpload, AdvancedParamsFollowTheSessionSwitches) {
    WriteIni({"[AdvancedOEM]",
              "baudioInputGain=true",
              "audioInputGain=40",
              "baudioInputVolume=TRUE",
              "audioInputVolume=55",
              "baudioOutputGain=false",
              "audioOutputGain=70",
              "bhz=true",
              "hzindex=1",
              "bp2pServerIp=true",
              "p2pServerIp=10.1.2.3",
              "birCutControlMode=true",
              "iIrcutmodeIndex=1",
              "blp2p=true",
              "lp2pserver=VendorX",
              "bOemDeviceName=true",
              "OemDeviceNameindex=1",
              "bOemLDC=true",
              "OemLDCindex=2",
              "bMicrophoneType=true",
              "MicrophoneTypeindex=1",
              "bImageReversal=true",
              "ImageReversalTypeindex=2",
              "bIRCutModeConfig=true",
              "IRCutModeConfigTypeindex=3",
              "bPirTriggerWay=true",
              "iPirTriggerWayIndex=1",
              "[OemDeviceName]",
              "deviceName1=(2)Door Cam",
              "[OemLDC]",
              "LDC2=(3)120",
              "[NewParam]",
              "installType=3",
              "lightCtrlType=2"});
    EditOptions([](CCheckOptions& o) {
        o.badvanced = 1;
        o.bChangeSound = 1;
        o.iSoundTypeIndex = 3;
    });
    std::string description;
    Session(0).BuildResultItemList(description);
    Session(0).BuildAdvancedParamList(description);
    EXPECT_EQ(Member(description, "AdvancedParam"),
              "{\"ChangeSound\":\"spanish\",\"AudioInputGain\":\"40\",\"AudioInputVolume\":\"55\","
              "\"ImageHZ\":\"60\",\"P2P\":\"10.1.2.3\",\"IRCUTModel\":\"hardware\","
              "\"LP2P\":\"VendorX\",\"DeviceName\":\"Door Cam\",\"CamearAdjust\":\"120.000000\","
              "\"Microphone\":\"Active\",\"ImageReversal\":\"MirrorEnable\","
              "\"IRCutModeConfig\":\"daylight\",\"PIRTouch\":\"RisingEdge\","
              "\"installType\":\"wall\",\"LightType\":\"AdjustSingle\"}");
    // Both items ran in this configuration: their keys are in the list.
    const std::string list = Member(description, "TestLists");
    EXPECT_NE(list.find("\"TestSwitchSound\""), std::string::npos) << list;
    EXPECT_NE(list.find("\"TestAdvanceOem\""), std::string::npos) << list;

    // With the advanced-parameter item off only the language stays.
    GetCheckOptions()->badvanced = 0;
    description.clear();
    Session(1).BuildAdvancedParamList(description);
    EXPECT_EQ(Member(description, "AdvancedParam"),
              "{\"ChangeSound\":\"spanish\",\"installType\":\"wall\",\"LightType\":"
              "\"AdjustSingle\"}");
}

// The pass-station record of a session through its production provider:
// the MES simulator decodes the form, and every kind of answer gives the
// session's result and reason.
TEST_F(StationUpload, PassStationRecordAtTheMes) {
    messim::Server mes;
    mes.SetPath("/api/mes");
    ASSERT_EQ(mes.Start("127.0.0.1", 0), 0);
    mes.Accept("Save2NextStation", "SNM001", "FINAL-01");
    const std::string server = "127.0.0.1:" + std::to_string(mes.Port());
    EditOptions([server](CCheckOptions& o) {
        o.bSyncToMES = 1;
        o.bAfterStationCheck = 1;
        o.ApiServer = server;
        o.ApiURL = "/api/mes";
        o.DeviceId = "DEV-7";
        o.StationName = "FINAL-01";
        o.LineName = "L3";
        o.sHostName = "PC-9";
    });
    // A silent server fails after the receive budget, not the 10 s default.
    qvcommon::HttpBudgets budgets;
    budgets.connectMs = 2000;
    budgets.sendMs = 2000;
    budgets.receiveMs = 300;
    budgets.connectAttempts = 1;
    production::test::SetFactoryClientBudgets(&budgets);
    SetProductionProvider(&DefaultProductionProvider());
    CDevTestSession& session = Session(0);

    struct Case {
        const char* name;
        const char* sn;
        bool silent;
        bool accepted;
        std::string reason;
    };
    const Case cases[] = {
        {"accepted", "SNM001", false, true, ""},
        {"refused", "SNM002", false, false, "过站处理失败 (res:NG, msg:不在本站)"},
        {"silent server", "SNM003", true, false, "MES服务器访问失败，错误码:12002"},
        {"empty serial", "", false, false, "MES过站处理失败，SN是空的"},
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        if (c.silent) {
            messim::Answer silence;
            silence.delayMs = 5000;
            mes.Script("Save2NextStation", {silence});
        }
        std::string reason = "stale";
        EXPECT_EQ(session.MES_SaveNextStation(c.sn, session.m_Mes.StationName, reason), c.accepted)
            << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
        const auto requests = mes.Requests();
        if (*c.sn == '\0') {
            EXPECT_EQ(requests.size(), sent) << c.name << ": nothing is sent";
            continue;
        }
        ASSERT_EQ(requests.size(), ++sent) << c.name;
        const messim::Fields want = {
            {"Device", "DEV-7"}, {"Station", "FINAL-01"}, {"action", "Save2NextStation"},
            {"Sn", c.sn},        {"Line", "L3"},          {"Pcname", "PC-9"}};
        EXPECT_EQ(requests.back().fields, want) << c.name;
        EXPECT_FALSE(requests.back().hasAuthorization) << c.name;
    }
    const std::string log = MainLog();
    EXPECT_NE(log.find("SN SNM001，MES 过站处理成功"), std::string::npos) << log;
    EXPECT_NE(log.find("SN SNM002，MES_SaveNextStation 过站处理失败 (res:NG, msg:不在本站)"),
              std::string::npos);
    EXPECT_NE(log.find("SN SNM003，MES 过站处理失败，MES服务器访问失败，错误码:12002"),
              std::string::npos);
    mes.Stop();
}

}  // namespace

namespace {

// The MES upload of a finished camera: a refused result fails the camera
// without asking the MES; an accepted one is followed by the pass-station
// record of the camera's serial, whose refusal fails the camera too.
TEST_F(StationUpload, MesUploadOfAFinishedCamera) {
    // Window 3: its port 80 is not the other tests' (ctest runs them at once).
    if (!StartRecord(3)) {
        GTEST_SKIP() << "port 80 on 127.0.0.13 needs root";
    }
    messim::Server mes;
    mes.SetPath("/api/mes");
    ASSERT_EQ(mes.Start("127.0.0.1", 0), 0);
    messim::Answer refused =
        messim::Answer::With(200, "NG", "\xE5\xB7\xB2\xE8\xBF\x87\xE7\xAB\x99");
    mes.Script("Save2NextStation", {refused, messim::Answer::With(200)});
    const std::string server = "127.0.0.1:" + std::to_string(mes.Port());
    EditOptions([server](CCheckOptions& o) {
        o.bSyncToMES = 1;
        o.bAfterStationCheck = 1;
        o.ApiServer = server;
        o.ApiURL = "/api/mes";
        o.DeviceId = "DEV-7";
        o.StationName = "FINAL-01";
    });
    server_.SetAcceptPattern("ProductionApi/recordFinishedTest", {false, true, true});
    int lastResult[3] = {9, 9, 9};
    Session(3).SetEchoSender(std::make_shared<AnsweringEcho>());
    Session(3).SetStepBody(1, [&lastResult](CDevTestSession& s) {
        for (int call = 0; call < 3; ++call) {
            s.m_nLastResult = 0;
            EXPECT_TRUE(s.UploadMesResult("SNMU0001"));
            lastResult[call] = s.m_nLastResult;
        }
        s.m_nLastResult = 0;
        return StepEnd::Done;
    });
    SetProductionProvider(&DefaultProductionProvider());
    Connect(3);
    ASSERT_TRUE(RunUntil([&] { return Finishes(3) == 1; }, 60000)) << MainLog();

    // Refused by the factory server, refused by the MES, accepted by both.
    EXPECT_EQ(lastResult[0], 1);
    EXPECT_EQ(lastResult[1], 1);
    EXPECT_EQ(lastResult[2], 0);
    const std::string serial = Session(3).m_sDevSerial;
    const auto requests = mes.Requests();
    ASSERT_EQ(requests.size(), 2u) << "the refused result asks no MES";
    for (const auto& r : requests) {
        EXPECT_EQ(r.Field("Sn"), serial);
        EXPECT_EQ(r.Field("Station"), "FINAL-01");
        EXPECT_EQ(r.Field("action"), "Save2NextStation");
    }
    const auto failed = Cell(3).Texts(0);
    const auto count = [](const std::vector<std::string>& lines, const std::string& text) {
        return std::count(lines.begin(), lines.end(), text);
    };
    EXPECT_EQ(count(failed, "上传成品测试结果失败"), 1);
    EXPECT_EQ(count(failed, "MES成品:过站处理失败 (res:NG, msg:已过站)"), 1);
    EXPECT_EQ(count(Cell(3).Texts(1), "MES(成品)过站处理成功 "), 1);
    EXPECT_EQ(LogCount("SN " + serial + ", 开始上传成品的过站处理到MES系统"), 2);
    EXPECT_EQ(LogCount("SN SNMU0001, MES成品:过站处理失败 (res:NG, msg:已过站)"), 1);
    mes.Stop();
}

}  // namespace
