// The MES client against messim on loopback: the form bodies as the MES
// decodes them, every way a reply can judge a request, and the describe
// record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messim/server.h"
#include "production/mes.h"
#include "qvtest/programs.h"
#include "qvtest/temp_dir.h"
#include "uploads_fixture.h"

namespace uploadstest {
namespace {

// Fixture that points the session's MES settings at a simulator it owns. A test that needs replies
// calls StartMes first, then calls the client and checks three things: the returned verdict with
// its error text, the requests the simulator recorded, and the main log. The client reads
// session.upload.mes on every call, so a test may change the address between two calls.
class MesTest : public UploadsTest {
  protected:
    // Port 0 lets the system pick a free port, so the address can only be put together after Start
    // has returned.
    void StartMes() {
        mes.SetPath("/api/mes");
        ASSERT_EQ(mes.Start("127.0.0.1", 0), 0);
        MesConfig& c = session.upload.mes;
        c.apiServer = "127.0.0.1:" + std::to_string(mes.Port());
        c.apiUrl = "/api/mes";
        c.deviceId = "DEV-7";
        c.stationName = "FINAL-01";
        c.lineName = "L3";
        c.pcName = "PC 9";
    }
    // Runs after every test, also after those that never started the simulator or have already
    // stopped it, so Stop has to cope with both.
    void TearDown() override {
        mes.Stop();
        UploadsTest::TearDown();
    }
    messim::Server mes;
};

// The station passed to the call is the one sent: the save goes out with SFP-02 although the
// session is set up for FINAL-01.
TEST_F(MesTest, SendsEachValueAsOneField) {
    StartMes();
    std::string error;
    // An "&" or "=" inside a value must not add a field.
    ASSERT_TRUE(MES_CheckRoute(session, "SN 1&Station=X", "FINAL-01", error)) << error;
    ASSERT_TRUE(MES_SaveNextStation(session, "SN002", "SFP-02", error)) << error;
    ASSERT_TRUE(MES_BindData(session, "SN003", "FINAL-01", "IMEI", "86/1+2", error)) << error;
    const auto requests = mes.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Sent unescaped, the serial would decode as Sn "SN 1" plus a second Station "X", and this
    // comparison would fail.
    const messim::Fields want0 = {{"Device", "DEV-7"},
                                  {"Station", "FINAL-01"},
                                  {"action", "CheckRoute"},
                                  {"Sn", "SN 1&Station=X"}};
    EXPECT_EQ(requests[0].fields, want0);
    // Saving adds the line and the PC name, which the route check above does not send.
    const messim::Fields want1 = {
        {"Device", "DEV-7"}, {"Station", "SFP-02"}, {"action", "Save2NextStation"},
        {"Sn", "SN002"},     {"Line", "L3"},        {"Pcname", "PC 9"}};
    EXPECT_EQ(requests[1].fields, want1);
    // A form decoder turns a bare "+" into a blank, so getting "86/1+2" back shows that the plus
    // was escaped on the way.
    EXPECT_EQ(requests[2].Field("DataType"), "IMEI");
    EXPECT_EQ(requests[2].Field("DataValue"), "86/1+2");
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_FALSE(r.hasAuthorization);
        EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
    }
    // The log holds the body as encoded, with the blank of "PC 9" as %20, and the reply text as
    // received.
    const std::string log = MainLog();
    EXPECT_NE(log.find("SN SN002，MES_SaveNextStation Post = url:/api/mes, InputData:Device=DEV-7&"
                       "Station=SFP-02&action=Save2NextStation&Sn=SN002&Line=L3&Pcname=PC%209, "
                       "nRet:200, result:{\"res\":\"PASS\",\"msg\":\"\"}"),
              std::string::npos);
    EXPECT_NE(log.find("SN SN002，MES 过站处理成功"), std::string::npos);
    EXPECT_NE(log.find("SN SN003，MES 绑定数据成功, IMEI:86/1+2"), std::string::npos);
}

// A request passes only with status 200 and a res of PASS in either letter case. Status 200 alone
// is not enough: an HTML page counts as a refusal with empty res and msg.
TEST_F(MesTest, JudgesEveryReply) {
    StartMes();
    struct Case {
        const char* name;
        messim::Answer answer;
        bool ok;
        std::string error;
    };
    // The fourth argument of With is the whole reply body, used where the reply must not be the
    // usual res and msg object.
    const Case cases[] = {
        {"PASS", messim::Answer::With(200), true, ""},
        {"pass in lower case", messim::Answer::With(200, "pass"), true, ""},
        {"NG with UTF-8 msg",
         messim::Answer::With(200, "NG", "\xE5\xB7\xB2\xE8\xBF\x87\xE7\xAB\x99"),  // 已过站
         false, "站位管控失败 (res:NG, msg:已过站)"},
        {"not JSON", messim::Answer::With(200, "", "", "<html>ok</html>"), false,
         "站位管控失败 (res:, msg:)"},
        {"res not a text", messim::Answer::With(200, "", "", "{\"res\":1,\"msg\":2}"), false,
         "站位管控失败 (res:, msg:)"},
        {"member names in another case",
         messim::Answer::With(200, "", "", "{\"Res\":\"NG\",\"MSG\":\"busy\"}"), false,
         "站位管控失败 (res:NG, msg:busy)"},
        {"500", messim::Answer::With(500), false, "MES服务器访问失败，错误码:500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mes.Script("CheckRoute", {c.answer});
        // The old text must be gone even after a pass, where the expected error is empty.
        std::string error = "stale";
        EXPECT_EQ(MES_CheckRoute(session, "SN001", "FINAL-01", error), c.ok);
        EXPECT_EQ(error, c.error);
    }
    // The log keeps the lines of all cases, so both refusals can be looked up after the loop.
    EXPECT_NE(MainLog().find("SN SN001，MES_CheckRoute 站位管控失败 (res:NG, msg:已过站)"),
              std::string::npos);
    EXPECT_NE(MainLog().find("SN SN001，MES 站位管控失败，MES服务器访问失败，错误码:500 ("),
              std::string::npos);
}

TEST_F(MesTest, RefusedPortIsATransportCode) {
    StartMes();
    // The port belonged to the simulator until a moment ago, so after Stop nothing listens there
    // and the connection is refused.
    const uint16_t port = mes.Port();
    mes.Stop();
    session.upload.mes.apiServer = "127.0.0.1:" + std::to_string(port);
    std::string error;
    EXPECT_FALSE(MES_SaveNextStation(session, "SN001", "FINAL-01", error));
    // The transport code stands where the HTTP status stands for a server that answered, as in the
    // 500 case above.
    EXPECT_EQ(error, "MES服务器访问失败，错误码:12029");
}

TEST_F(MesTest, EmptyInputsAndMissingServerSendNothing) {
    StartMes();
    struct Case {
        const char* name;
        std::function<bool(std::string&)> call;
        const char* error;
    };
    // The address still points at the running simulator in these cases, so only the check of the
    // inputs can keep a request from going out.
    const Case cases[] = {
        {"route, empty SN", [&](std::string& e) { return MES_CheckRoute(session, "", "S", e); },
         "MES站位管控失败，SN是空的"},
        {"save, empty SN", [&](std::string& e) { return MES_SaveNextStation(session, "", "S", e); },
         "MES过站处理失败，SN是空的"},
        {"bind, empty value",
         [&](std::string& e) { return MES_BindData(session, "SN1", "S", "IMEI", "", e); },
         "MES绑定数据失败，存在空数据"},
        {"bind, empty type",
         [&](std::string& e) { return MES_BindData(session, "SN1", "S", "", "v", e); },
         "MES绑定数据失败，存在空数据"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(c.call(error));
        EXPECT_EQ(error, c.error);
    }
    // The serial is filled in from here on, so the refusal comes from the address: first a missing
    // one, then one with a blank in the host, each with its own text.
    session.upload.mes.apiServer = "";
    std::string error;
    EXPECT_FALSE(MES_CheckRoute(session, "SN1", "S", error));
    EXPECT_EQ(error, "MES服务器未配置");
    EXPECT_NE(MainLog().find("SN SN1，MES 站位管控失败，MES服务器未配置"), std::string::npos);
    session.upload.mes.apiServer = "mes host";
    EXPECT_FALSE(MES_CheckRoute(session, "SN1", "S", error));
    EXPECT_EQ(error, "MES服务器地址无效");
    EXPECT_TRUE(mes.Requests().empty());
}

// Needs no simulator: RecordMesInfo only edits the description text in place, from the session's
// settings.
TEST_F(MesTest, RecordMesInfo) {
    session.upload.mes.lineName = "L3";
    session.upload.mes.stationName = "FINAL-01";
    struct Case {
        const char* name;
        bool line, station;
        const char* before;
        const char* after;
    };
    // Model is written as soon as one of the two switches is on. Other members keep their place
    // ahead of MESInfo, and text that does not parse is replaced by a new object.
    const Case cases[] = {
        {"nothing switched on", false, false, "{\"a\":1}", "{\"a\":1}"},
        {"both", true, true, "{\"WriteSN\":1,\"UpdateBurnResult\":0}",
         "{\"WriteSN\":1,\"UpdateBurnResult\":0,\"MESInfo\":{\"Model\":\"QV-SIM1\",\"LineName\":"
         "\"L3\",\"StationName\":\"FINAL-01\"}}"},
        {"station only", false, true, "{}",
         "{\"MESInfo\":{\"Model\":\"QV-SIM1\",\"StationName\":\"FINAL-01\"}}"},
        {"not JSON", true, false, "{oops",
         "{\"MESInfo\":{\"Model\":\"QV-SIM1\",\"LineName\":\"L3\"}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.upload.mes.uploadLineName = c.line;
        session.upload.mes.uploadStationName = c.station;
        std::string describe = c.before;
        RecordMesInfo(session, describe);
        EXPECT_EQ(describe, c.after);
    }
    EXPECT_NE(MainLog().find("没有需要记录的对接MES信息"), std::string::npos);
    // A long describe is printed whole.
    session.upload.mes.uploadLineName = true;
    // The two closing braces end MESInfo and the outer object, so a text cut at some buffer size
    // would fail the check below.
    std::string describe = "{\"pad\":\"" + std::string(3000, 'x') + "\"}";
    RecordMesInfo(session, describe);
    EXPECT_GT(describe.size(), 3000u);
    EXPECT_EQ(describe.substr(describe.size() - 2), "}}");
}

// uploadctl reads only its own options, each with its value: a misspelt
// option was dropped unseen ("--cammera" ran `finished` without the camera,
// "--statoin-name" asked the MES about the configured station), a value
// left out took the next option as the serial, and a customer ID that is
// no number was read as its leading digits. None of them sends anything.
TEST(UploadctlProgram, BadOptionsAreUsageErrors) {
    qvtest::TempDir station;
    const std::vector<std::vector<std::string>> cases = {
        {"finished", "--sn", "SN001", "--result", "1", "--cammera", "127.0.0.1"},
        {"finished", "--result", "1", "--sn", "--user"},
        {"finished", "--sn", "SN001", "--result", "1", "--customer", "12x"},
        {"finished", "--sn", "SN001", "--result", "1", "--customer", "-3"},
        {"mes", "check-route", "--sn", "SN001", "--statoin-name", "ST-A"},
        {"retry", "--once", "--sn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0] + " " + c[c.size() - 2] + " " + c.back());
        std::vector<std::string> argv = {QV_UPLOADCTL_PATH, "--station", station.path()};
        argv.insert(argv.end(), c.begin(), c.end());
        const qvtest::ProgramResult r = qvtest::RunProgram(argv);
        // Status 2 together with the usage text marks a refused command line, as opposed to a
        // command that ran and failed.
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("result:"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace uploadstest
