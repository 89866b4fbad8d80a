// The identity burn after aging, end to end against the factory-server
// simulator and a camera with its encryption chip on port 80 of a loopback
// address; the operator's SN dialog, tip boxes and the camera link scripted.
#include "production/burnflow.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "burn_fixture.h"
#include "camsim/encryptionchip.h"
#include "camsim/productionrecord.h"
#include "factorysim/server.h"
#include "messim/server.h"
#include "production/burnconfig.h"
#include "production/macwrite.h"
#include "qvtest/files.h"

namespace {

using burntest::kSalt;
// Three parts separated by colons. The last one is the password, which logs and tip boxes must
// show as ***.
constexpr char kUid[] = "QVID0001:86001:pw123";
// The same address the server scripts give as 0EA47D010204; the comparison has to hold although
// the separators differ.
constexpr char kWmac[] = "0E:A4:7D:01:02:04";

// Plays the operator and the camera link for the burn: answers come from the public fields, and
// locks, boxes and results are kept for the test to check. Replacing the whole object gives a new
// operator with nothing recorded.
class ScriptedHost : public AgingBurnHost {
  public:
    void LockAgingBurn() override { ++locks; }
    void UnlockAgingBurn() override { ++unlocks; }
    std::string AskSn() override {
        asked = true;
        linkAfterScan();
        return sn;
    }
    bool AskContinue(std::string_view caption, std::string_view text) override {
        // Caption and text are joined by a bar, so one comparison covers both.
        boxes.push_back(std::string(caption) + "|" + std::string(text));
        return answer;
    }
    void AddOverlayResult(std::string_view text, int code) override {
        results.emplace_back(std::string(text), code);
    }
    bool LinkUp() override {
        // An empty queue means the link is up. With {true, false} the first check passes, the
        // second fails and later ones pass again.
        if (links.empty()) {
            return true;
        }
        const bool up = links.front();
        links.pop_front();
        return up;
    }

    std::string sn = "1234567890";
    bool answer = true;
    std::deque<bool> links;  // answers of LinkUp in turn; then up
    std::function<void()> linkAfterScan = [] {};
    int locks = 0, unlocks = 0;
    bool asked = false;
    std::vector<std::string> boxes;
    std::vector<std::pair<std::string, int>> results;
};

// SetUp writes the files, StartPeers brings up the camera and the server, and Prepare puts both
// back to a camera that passes. Table tests call Prepare before each row and then change only what
// the row is about.
class BurnFlowTest : public burntest::BurnTest {
  protected:
    void SetUp() override {
        BurnTest::SetUp();
        WriteSecrets(std::string("FactoryServerUser=admin\nFactoryServerPassword=\n"
                                 "ChipDigestSalt=") +
                     kSalt + "\n");
        // The second section is named after the product model that getProductModelBySn returns.
        // Its keys switch the MAC burns and their checks on for that model.
        qvtest::WriteFile(Work("SoftSetInfo.ini"),
                          "[BaseSet]\nCustomerID=7\nbShowHasIDAndResultWin=0\nbMustBurnUid=1\n"
                          "bDecodeUid=0\n"
                          "[QV-SIM1]\nbBurnWireMAC=1\nbCheckBurnMAC=1\nbBurnWirelessMAC=1\n"
                          "bCheckBurnWMAC=1\n");
        SetIni("IPCChecParam", "bOldDevice", "1");
        // Without either of these flags the run stops with its own message, as the first two rows
        // of the stop table show.
        host.state.wkb = true;
        host.state.oldDevice = true;
        session.fields.serialNumber = "";
    }

    void TearDown() override {
        // No salt, UID password or chip digest in any log or file.
        const std::string written = qvtest::AllFilesBelow(Work());
        // Being in TearDown, these checks cover each test of the fixture, the failing burns
        // included. They come before the base teardown, while the program folder is still in use
        // by the fixture.
        EXPECT_EQ(written.find(kSalt), std::string::npos);
        EXPECT_EQ(written.find("pw123"), std::string::npos);
        EXPECT_EQ(written.find("Digest response"), std::string::npos);
        BurnTest::TearDown();
    }
    // The camera (record, chip, identity, wireless MAC) and the server's
    // answers of a camera that passes.
    bool StartPeers() {
        // A camera that cannot start ends the setup here, before the server is started, and the
        // macro below turns the false into a skip.
        if (!StartCamera()) {
            return false;
        }
        StartServer();
        Prepare();
        return true;
    }
    // The camera (record, chip, identity, wireless MAC) and the server's
    // answers of a camera that passes; a fresh operator and link.
    void Prepare() {
        // Rows add or replace routes, so the camera starts again from none and no answer of the
        // row before is left.
        Camera().ClearRoutes();
        camsim::AddProductionRecord(Camera());
        camsim::AddEncryptionChip(Camera(), kSalt);
        Camera().AddDeviceInfoRoute();
        // Result 1 marks the earlier station as passed; with 0 the burn stops because the station
        // before is not finished.
        camsim::SetProductionRecordMember(Camera().State(), "SFPTest", R"({"Result":1})");
        SetWireless(kWmac);
        server.ClearScripts();
        server.Log().Clear();
        Script("getProductModelBySn", R"({"ack":"200","data":{"productModel":"QV-SIM1"}})");
        // The MACs come without colons here, while getUidBySn gives the wired one with them, so
        // the recheck has to compare both forms.
        Script("getUid", R"({"ack":"200","data":{"uid":")" + std::string(kUid) +
                             R"(","uid_number":1,"mac":"0EA47D010203","mac_number":2,)"
                             R"("wmac":"0EA47D010204","wmac_number":3}})");
        Script("getUidBySn", R"({"ack":"200","data":{"uid":")" + std::string(kUid) +
                                 R"(","mac":"0E:A4:7D:01:02:03","w_mac":"0EA47D010204",)"
                                 R"("deviceCode":""}})");
        ASSERT_TRUE(LoadServerSettings(session));
        // A new host drops the recorded boxes, results and link answers. The two flags are set
        // again because the replaced state held them.
        host = ScriptedHost{};
        host.state.wkb = true;
        host.state.oldDevice = true;
        session.overlay.clear();
        session.statuses.clear();
        session.fields.serialNumber = "";
    }
    void SetWireless(const std::string& mac) {
        // Both answers are fixed: the GET returns mac whatever the PUT carried, so a read-back
        // agrees only when mac is the address the server handed out.
        camsim::Route put = camsim::Route::Scripted(
            "PUT", kSetMacPath,
            {camsim::Reply::Json(R"({"Result":"Success","Wireless":")" + mac + "\"}")});
        Camera().AddRoute(std::move(put));
        Camera().AddRoute(camsim::Route::Scripted(
            "GET", kSetMacPath, {camsim::Reply::Json(R"({"Wireless":")" + mac + "\"}")}));
    }
    void Script(const std::string& operation, const std::string& body) {
        // Rows call this again for operations that Prepare has already scripted and rely on the
        // later answer being the one served.
        server.Script("GET", "ProductionApi/" + operation, {{200, body}});
    }
    // Looks for an exact text together with its kind, 1 for passed and 0 for failed, in the
    // session's overlay. Result() below searches what was handed to the host instead.
    bool Overlay(const std::string& text, int kind) const {
        for (const auto& [t, k] : session.overlay) {
            if (t == text && k == kind) {
                return true;
            }
        }
        return false;
    }
    bool Result(const std::string& text, int code) const {
        for (const auto& [t, c] : host.results) {
            if (t == text && c == code) {
                return true;
            }
        }
        return false;
    }
    // Counts since the last Prepare, which clears the log. The path takes a leading slash here,
    // unlike the one in Script.
    size_t Requests(const std::string& path) {
        size_t n = 0;
        for (const camsim::Request& r : server.Log().Snapshot()) {
            n += r.Path() == path ? 1 : 0;
        }
        return n;
    }

    ScriptedHost host;
};

// A macro and not a function, because a skip has to return from the test body itself.
#define QV_START_PEERS_OR_SKIP() QV_PORT80_STARTED_OR_SKIP(StartPeers())

// The reference run: the other tests change one condition of it. It checks the flags for the later
// upload, the operator's lines, the label data, the chip's content and the notice to the server.
TEST_F(BurnFlowTest, HappyPathBurnsVerifiesAndReports) {
    QV_START_PEERS_OR_SKIP();
    EXPECT_EQ(BurnAndVerifyAfterAging(session, host), "1234567890");
    EXPECT_EQ(host.state.failed, 0);
    EXPECT_EQ(host.state.burnFlag, 1);
    EXPECT_EQ(host.state.uidBurnAttempted, 1);
    // The finished result of an older device reports the burn.
    EXPECT_EQ(session.upload.snWritten, 1);
    // These two stay 0 because neither the camera nor the server knew of an earlier burn.
    EXPECT_EQ(session.upload.deviceBurned, 0);
    EXPECT_EQ(session.upload.snUsed, 0);
    EXPECT_EQ(host.locks, 1);
    EXPECT_EQ(host.unlocks, 1);
    EXPECT_TRUE(Result("等待输入SN输入弹窗令牌....", kOverlayNotice));
    EXPECT_TRUE(Result("请扫码输入SN", kOverlayNotice));
    EXPECT_TRUE(Result("SN:1234567890", kOverlayDeviceInfo));
    EXPECT_TRUE(ShowedStatus("SN与设备类型校验成功"));
    EXPECT_TRUE(Overlay("无线MAC烧写成功:", 1));
    EXPECT_TRUE(Overlay("烧写SN成功", 1));
    EXPECT_TRUE(Overlay("三方校验合格:1234567890", 1));
    EXPECT_TRUE(Overlay("上传烧写记录成功", 1));
    EXPECT_EQ(session.fields.serialNumber, "1234567890");
    EXPECT_EQ(session.label.burned.uid, kUid);
    // The server's 0EA47D010203 has been given its colons by the time it reaches the label.
    EXPECT_EQ(session.label.burned.wiredMac, "0E:A4:7D:01:02:03");
    // The chip got the scanned SN, the UID and the wired MAC; the server the notice.
    const std::string record = camsim::BurnedChipRecord(Camera().State());
    // The chip record has a tab between colon and value, so the search text needs it too.
    EXPECT_NE(record.find("\"SNumber\":\t\"1234567890\""), std::string::npos) << record;
    EXPECT_NE(record.find(kUid), std::string::npos);
    EXPECT_EQ(Requests("/ProductionApi/burnNotity"), 1u);
    // The UID's password and the device code never reach the log.
    const std::string log = MainLog();
    EXPECT_EQ(log.find("pw123"), std::string::npos);
    // The first two parts of the UID stay readable in the log and only the password is masked.
    EXPECT_NE(log.find("UidBySN=>uid:QVID0001:86001:***"), std::string::npos);
}

// Each row breaks one condition of the passing run and names the overlay line and error code that
// must result. Together they also show that a stop returns an empty SN and gives the lock back.
TEST_F(BurnFlowTest, StopsNameTheirReason) {
    QV_START_PEERS_OR_SKIP();
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* failedItem;
        int errorA;
    };
    // The rows that rewrite SoftSetInfo.ini stand last, because Prepare does not restore that
    // file, nor the model name the last row sets. A new row that needs the normal configuration
    // belongs before them.
    const Case cases[] = {
        {"not WKB", [this] { host.state.wkb = false; }, "WKB=NULL,烧录失败", 0},
        {"before aging", [this] { host.state.oldDevice = false; }, "不支持老化前测试", 0},
        {"link lost before the scan", [this] { host.links = {false}; }, "网络断开，检测退出", 0},
        {"link lost during the scan",
         [this] {
             // The check before the scan sees the link up and the next one sees it down, so the
             // stop comes after the SN was entered.
             host.links = {true, false};
         },
         "烧录前,网络断开", 0},
        {"no SN", [this] { host.sn = ""; }, "没有输入SN!!!", 20},
        {"SN of three", [this] { host.sn = "123"; }, "SN输入长度不足", 20},
        {"model mismatch",
         [this] {
             Script("getProductModelBySn", R"({"ack":"200","data":{"productModel":"QV-X"}})");
         },
         "SN与设备型号不匹配!!!", 0},
        {"no answer on the stock", [this] { Script("getProcess", "nonsense"); },
         "连接服务器错误，或SN不存在！", 19},
        {"out of stock",
         [this] {
             // A time in outStorage is enough to count the SN as shipped.
             Script("getProcess", R"({"ack":"200","data":{"outStorage":"2024-06-03 10:00"}})");
         },
         "设备已出库, 可能重码!", 0},
        {"earlier station failed",
         [this] {
             camsim::SetProductionRecordMember(Camera().State(), "SFPTest", R"({"Result":0})");
         },
         "前站工序未完成：3", 0},
        {"empty UID",
         [this] { Script("getUid", R"({"ack":"200","data":{"uid":"","uid_number":1}})"); },
         "从服务器获取的UID为空", 0},
        {"no wired MAC",
         [this] {
             // The UID has its three parts, so the stop is due to the wired MAC, which has two
             // digits instead of twelve.
             Script("getUid", R"({"ack":"200","data":{"uid":"A:B:C","uid_number":1,"mac":"0E",)"
                              R"("mac_number":2,"wmac":"0EA47D010204","wmac_number":3}})");
         },
         "从服务器读取UID失败", 0},
        {"chip refuses",
         [this] {
             // The salt is fixed when the chip is added, so the routes are built anew with a chip
             // that expects another one and therefore refuses the write.
             Camera().ClearRoutes();
             camsim::AddProductionRecord(Camera());
             camsim::SetProductionRecordMember(Camera().State(), "SFPTest", R"({"Result":1})");
             camsim::AddEncryptionChip(Camera(), "other-salt");
             SetWireless(kWmac);
         },
         "sn写入失败!", 0},
        {"recheck mismatch",
         [this] {
             // Only the first part of the UID differs, QVID0002 against the burned QVID0001. The
             // code tells which comparison failed: 18 for the UID, 17 for the wired MAC, 16 for
             // the wireless one.
             Script("getUidBySn", R"({"ack":"200","data":{"uid":"QVID0002:86001:pw123",)"
                                  R"("mac":"0E:A4:7D:01:02:03","w_mac":"0EA47D010204"}})");
         },
         "三方校验不合格", 18},
        {"recheck not read", [this] { Script("getUidBySn", R"({"ack":"530"})"); },
         "三码检验获取数据失败，错误代码2", 19},
        {"notice refused", [this] { Script("burnNotity", R"({"ack":"530"})"); }, "上传烧写记录失败",
         0},
        {"wired MAC differs on the camera",
         [this] {
             // The server now ends the wired MAC in 09 while getUid handed out 03 for the burn;
             // the UID and the wireless MAC still agree.
             Script("getUidBySn", R"({"ack":"200","data":{"uid":"QVID0001:86001:pw123",)"
                                  R"("mac":"0E:A4:7D:01:02:09","w_mac":"0EA47D010204"}})");
         },
         "三方校验不合格", 17},
        {"wireless MAC differs on the camera",
         [this] {
             // Here the wireless MAC ends in 09 at the server, while the camera keeps answering
             // with 04.
             Script("getUidBySn", R"({"ack":"200","data":{"uid":"QVID0001:86001:pw123",)"
                                  R"("mac":"0E:A4:7D:01:02:03","w_mac":"0EA47D010209"}})");
         },
         "三方校验不合格", 16},
        {"no burn configuration",
         [this] {
             // The section for QV-SIM1 is left out, so there are no burn switches for the model.
             qvtest::WriteFile(Work("SoftSetInfo.ini"),
                               "[BaseSet]\nCustomerID=7\nbMustBurnUid=1\n");
         },
         "MAC烧录没有配置，请检查后重试", 0},
        {"wireless model without the wireless burn",
         [this] {
             // The model name has a section of its own with the wired burn switched on and no key
             // for the wireless one.
             session.fields.model = "QV-SIM1-PE5N";
             qvtest::WriteFile(Work("SoftSetInfo.ini"),
                               "[BaseSet]\nCustomerID=7\nbMustBurnUid=1\n[QV-SIM1-PE5N]\n"
                               "bBurnWireMAC=1\n");
         },
         "带无线设备未勾选[WiFiMac]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the row's setup, which would otherwise be overwritten by the passing
        // answers.
        Prepare();
        c.setup();
        EXPECT_EQ(BurnAndVerifyAfterAging(session, host), "");
        EXPECT_TRUE(Overlay(c.failedItem, 0)) << c.failedItem;
        EXPECT_EQ(host.state.failed, 1);
        EXPECT_EQ(host.state.errorA, c.errorA);
        // Compared with each other rather than with 1, so a stop before the lock is taken passes
        // too, but a lock left behind does not.
        EXPECT_EQ(host.locks, host.unlocks);
        // The camera's own record must name the failed step too; it is looked at for the rows
        // below that reach that far.
        const std::string record =
            camsim::ProductionRecordMembers(Camera().State())["FinishedOldTest"];
        if (std::string(c.name) == "chip refuses") {
            EXPECT_NE(record.find(R"("WriteSN":0)"), std::string::npos) << record;
        }
        if (std::string(c.name) == "notice refused") {
            EXPECT_NE(record.find(R"(UpdateBurnResult)"), std::string::npos) << record;
        }
        if (std::string(c.name) == "no burn configuration") {
            // Prepare does not reset this counter itself, so 1 also means that the rows before did
            // not add to it.
            EXPECT_EQ(session.finishFailedCalls, 1);
            ASSERT_FALSE(Boxes().empty());
            EXPECT_EQ(Boxes().back().text, c.failedItem);
        }
    }
}

// Three runs in a row on one camera: a UID as SN, an SN of eleven characters, and an empty SN with
// earlier records at the server. Each returns the scanned SN, yet the chip must stay unwritten and
// the server must get no notice.
TEST_F(BurnFlowTest, AlreadyBurnedAndDuplicateCameraIsVerifiedWithoutBurning) {
    QV_START_PEERS_OR_SKIP();
    Camera().ClearRoutes();  // the camera already carries the UID
    // The encryption chip is left out on purpose of this set of routes, as these runs are not
    // meant to write to it.
    camsim::AddProductionRecord(Camera());
    camsim::SetProductionRecordMember(Camera().State(), "SFPTest", R"({"Result":1})");
    // The identity is read, changed and put back, so its other members keep their values.
    camsim::Identity identity = Camera().State().GetIdentity();
    identity.deviceId = kUid;
    identity.mac = "0E:A4:7D:01:02:03";
    Camera().State().SetIdentity(identity);
    Camera().AddDeviceInfoRoute();
    SetWireless(kWmac);
    session.fields.serialNumber = "QVID0001:86001:pw123";
    EXPECT_EQ(BurnAndVerifyAfterAging(session, host), "1234567890");
    EXPECT_EQ(host.state.alreadyBurned, 1);
    EXPECT_EQ(host.state.burnFlag, 0);
    EXPECT_EQ(session.upload.deviceBurned, 1);
    EXPECT_EQ(session.upload.snWritten, 0);
    // No question is asked because bShowHasIDAndResultWin is 0 in the file from SetUp.
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(Result("设备已烧写SN,已继续测试！", kOverlayDeviceInfo));
    EXPECT_TRUE(Result("不烧写SN，因为已烧写过！", kOverlayDeviceInfo));
    EXPECT_EQ(camsim::BurnedChipRecord(Camera().State()), "");
    EXPECT_EQ(Requests("/ProductionApi/burnNotity"), 0u);

    // Eleven characters already count as a burned camera.
    session.fields.serialNumber = "QV123456789";
    EXPECT_EQ(BurnAndVerifyAfterAging(session, host), "1234567890");
    EXPECT_EQ(host.state.burnFlag, 0);
    EXPECT_EQ(camsim::BurnedChipRecord(Camera().State()), "");

    // A possible duplicate without the box also goes on without burning.
    Script("getProcess", R"({"ack":"200","data":{"burn":"2024-06-03 10:00",)"
                         R"("finished_goods_after":"2024-06-03 10:00",)"
                         R"("print_color_box_logo":"2024-06-03 10:00","parts":"2024-06-03"}})");
    // With an empty SN the camera counts as not burned, so the decision rests on the server's
    // process records alone.
    session.fields.serialNumber = "";
    host.results.clear();
    EXPECT_EQ(BurnAndVerifyAfterAging(session, host), "1234567890");
    EXPECT_EQ(host.state.duplicateContinued, 1);
    EXPECT_EQ(host.state.burnFlag, 0);
    // Together with deviceBurned 0 this tells a used SN apart from a burned camera, which sets the
    // two the other way round.
    EXPECT_EQ(session.upload.snUsed, 1);
    EXPECT_EQ(session.upload.deviceBurned, 0);
    EXPECT_TRUE(ShowedStatus("服务器校验已有测试记录，可能重号！您选择继续测试！"));
    // The log was not cleared between the runs, so the count covers the three of them.
    EXPECT_EQ(Requests("/ProductionApi/burnNotity"), 0u);
}

// The counterpart of the silent case: with the box switched on, the operator's refusal ends the
// run.
TEST_F(BurnFlowTest, TipBoxStopEndsTheRun) {
    QV_START_PEERS_OR_SKIP();
    qvtest::WriteFile(Work("SoftSetInfo.ini"),
                      "[BaseSet]\nCustomerID=7\nbShowHasIDAndResultWin=1\nbMustBurnUid=1\n");
    // StartPeers has already loaded the settings from the earlier file, so the switch for the box
    // takes effect only after another load.
    ASSERT_TRUE(LoadServerSettings(session));
    session.fields.serialNumber = "QVID0001:86001:pw123";
    host.answer = false;
    EXPECT_EQ(BurnAndVerifyAfterAging(session, host), "");
    ASSERT_EQ(host.boxes.size(), 1u);
    // The box masks the UID's password just as the log does.
    EXPECT_EQ(host.boxes[0],
              "覆盖烧写提示|设备SN已烧写,是否继续测试？\n 窗口号；1 \n SN:QVID0001:86001:***");
    EXPECT_TRUE(Overlay("设备已烧写SN,已终止测试！", 0));
    // The refusal comes before the SN dialog, so the operator is not asked to scan.
    EXPECT_FALSE(host.asked);
}

// Follows the SN, the device code and the IMEI into the chip's record. For example 1234567890123
// is cut to its last ten characters, 4567890123, and IMEI 86999 replaces the middle part of the
// UID when the model's section asks for it.
TEST_F(BurnFlowTest, WhatTheChipReceives) {
    QV_START_PEERS_OR_SKIP();
    struct Case {
        const char* name;
        const char* sn;
        const char* modelSection;  // extra lines of [QV-SIM1]
        const char* deviceCode;
        const char* serial;  // SNumber of the chip record
        const char* uid;     // UserUid of the chip record
        const char* cameraSn = "";
    } const cases[] = {
        {"13 characters burn the last 10", "1234567890123", "", "", "4567890123", kUid},
        {"a letter yields to an all-digit device code", "12345A7890", "bDeviceCode=1\n",
         "5555666677", "5555666677", kUid},
        {"the IMEI goes into the UID", "1234567890", "bGetDeviceIMEIBurnUid=1\n", "", "1234567890",
         "QVID0001:86999:pw123"},
        {"four characters are enough", "1234", "", "", "1234", kUid},
        {"a camera SN of 10 characters is no burned one", "1234567890", "", "", "1234567890", kUid,
         "0987654321"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        // Set after Prepare, which blanks it. Ten characters stay below the eleven that make a
        // camera count as burned.
        session.fields.serialNumber = c.cameraSn;
        // Present in each row, so the rows without the IMEI switch also prove that it is then left
        // out of the UID.
        session.label.imei = "86999";
        // Written anew per row, so the extra key of one row does not reach the next.
        qvtest::WriteFile(Work("SoftSetInfo.ini"),
                          std::string("[BaseSet]\nCustomerID=7\nbMustBurnUid=1\n[QV-SIM1]\n"
                                      "bBurnWireMAC=1\nbBurnWirelessMAC=1\n") +
                              c.modelSection);
        Script("getUid", R"({"ack":"200","data":{"uid":")" + std::string(kUid) +
                             R"(","uid_number":1,"mac":"0EA47D010203","mac_number":2,)"
                             R"("wmac":"0EA47D010204","wmac_number":3,"deviceCode":")" +
                             c.deviceCode + R"(","deviceCode_number":4}})");
        host.sn = c.sn;
        // The returned SN is not checked: in the IMEI row, for one, the server's recheck answer
        // still holds the UID with 86001. What counts here is the chip's record.
        BurnAndVerifyAfterAging(session, host);
        EXPECT_EQ(host.state.uidBurnAttempted, 1);
        const std::string record = camsim::BurnedChipRecord(Camera().State());
        EXPECT_NE(record.find(std::string("\"SNumber\":\t\"") + c.serial + "\""), std::string::npos)
            << record;
        EXPECT_NE(record.find(std::string("\"UserUid\":\t\"") + c.uid + "\""), std::string::npos)
            << record;
    }
}

// The half-finished station is checked before the burn and recorded after it, and the finished
// station has a route check of its own. A refused route returns no SN; a refused record leaves the
// burn done but the run marked as failed.
TEST_F(BurnFlowTest, MesRoutingOfBothStations) {
    QV_START_PEERS_OR_SKIP();
    struct Case {
        const char* name;
        const char* refusedAction;   // "" none
        const char* refusedStation;  // of that action
        const char* sn;              // the SN returned
        const char* item;            // an overlay item (failed 0 / passed 1)
        int kind;
    } const cases[] = {
        {"all accepted", "", "", "1234567890", "MES(成品)站位管控通过 ", 1},
        {"half-finished route refused", "CheckRoute", "SFP", "",
         "MES半成品:站位管控失败 (res:NG, msg:不在本站)", 0},
        {"pass-station record refused, still burned", "Save2NextStation", "SFP", "1234567890",
         "MES半成品:过站处理失败 (res:NG, msg:不在本站)", 0},
        {"finished route refused", "CheckRoute", "FIN", "",
         "MES成品:站位管控失败 (res:NG, msg:不在本站)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        messim::Server mes;  // a table per action: only the accepted pairs pass
        mes.SetPath("/api/mes");
        for (const auto& [action, station] :
             {std::pair<std::string, std::string>{"CheckRoute", "SFP"},
              {"CheckRoute", "FIN"},
              {"Save2NextStation", "SFP"}}) {
            const bool refused = action == c.refusedAction && station == c.refusedStation;
            // A refused pair is registered for another SN, so the request with 1234567890 finds no
            // match and gets NG.
            mes.Accept(action, refused ? "OTHER" : "1234567890", station);
        }
        // Port 0 lets the system choose a free port, so the address for the session can be built
        // only after the start.
        ASSERT_EQ(mes.Start("127.0.0.1", 0), 0);
        MesConfig& m = session.upload.mes;
        m.syncToMes = true;
        m.apiServer = "127.0.0.1:" + std::to_string(mes.Port());
        m.apiUrl = "/api/mes";
        m.stationName = "FIN";
        m.sfpStationName = "SFP";
        m.sfpBeginStationCheck = m.sfpAfterStationCheck = m.beginStationCheck = true;
        EXPECT_EQ(BurnAndVerifyAfterAging(session, host), c.sn);
        EXPECT_TRUE(Overlay(c.item, c.kind)) << c.item;
        // The failed flag is set in the Save2NextStation row as well, although that row returns
        // the SN.
        EXPECT_EQ(host.state.failed, std::string(c.refusedAction).empty() ? 0 : 1);
        if (std::string(c.refusedAction) == "Save2NextStation") {
            EXPECT_EQ(host.state.uidBurnAttempted, 1);
            EXPECT_TRUE(Overlay("三方校验合格:1234567890", 1));
        }
        mes.Stop();
    }
    // The last row's server has stopped, so its address and the sync switch are taken out of the
    // session again.
    session.upload.mes = MesConfig{};
}

// The rules without camera or server. An SN of digits wins over the device code; one with a letter
// gives way only to a code of digits, so DC01 changes nothing. Longer values keep their last ten
// characters: 995555666677 becomes 5555666677.
TEST(BurnSn, SerialAndUidOfTheRecord) {
    EXPECT_EQ(SnToBurn("1234567890123", "DC"), "4567890123");
    EXPECT_EQ(SnToBurn("12345A7890", "5555666677"), "5555666677");
    EXPECT_EQ(SnToBurn("12345A7890", "DC01"), "12345A7890");
    EXPECT_EQ(SnToBurn("12345A7890", "995555666677"), "5555666677");
    EXPECT_EQ(SnToBurn("1234", ""), "1234");
    std::string uid = "AAA:BBB:CCC";
    EXPECT_TRUE(PutImeiInUid(uid, "86001"));
    EXPECT_EQ(uid, "AAA:86001:CCC");
    uid = "AAA:BBB";
    // There is no third part, so the function reports failure and leaves the UID as it was.
    EXPECT_FALSE(PutImeiInUid(uid, "86001"));
    EXPECT_EQ(uid, "AAA:BBB");
}

}  // namespace
