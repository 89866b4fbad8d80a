// Serial-number queries against the factory-server simulator.
#include "production/snquery.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "burn_fixture.h"
#include "factorysim/server.h"

namespace {

using burntest::BurnTest;

// Checks how the server's replies about a serial number become result codes, status texts and
// stored identity values. Some tests hand reply text or a parsed item directly to the readers; the
// others script the simulated server, which gives out its listed replies in order, one per
// request, so the order of the calls in a test must follow the order of its script. Dated wraps
// bare JSON members in an accepted reply, and an empty string gives an empty data object.
std::string Dated(const char* members) {
    return std::string(R"({"ack":"200","data":{)") + members + "}}";
}

TEST_F(BurnTest, ProcessParserTable) {
    const char* const day = R"("2024-06-03 10:00:00")";
    // The day constant carries its own JSON quotes, so it can be pasted in as a value. These four
    // dates together mean a duplicate (22); leaving one of them empty or absent drops the result
    // to 12582.
    const std::string all = std::string(R"("burn":)") + day + R"(,"finished_goods_before":)" + day +
                            R"(,"print_color_box_logo":)" + day + R"(,"parts":)" + day;
    struct Case {
        const char* name;
        std::string reply;
        // The codes follow a precedence: outStorage gives 24 even with package set, package gives
        // 23 even with the four dates set, and those dates alone give 22. An accepted reply
        // without a finding is 12582. A refused or unreadable one is -1, and so is ack as the
        // number 200, because it must be the string.
        int code;
        const char* status;
    } const cases[] = {
        {"out of stock wins over in stock",
         Dated((std::string(R"("package":)") + day + R"(,"outStorage":)" + day).c_str()), 24,
         "设备已出库, 可能重码!!"},
        {"in stock wins over duplicate", Dated((all + R"(,"package":)" + day).c_str()), 23,
         "设备已入库, 可能重码!"},
        {"duplicate", Dated(all.c_str()), 22, "SN可能发生重码"},
        {"empty parts is not set",
         Dated((std::string(R"("burn":)") + day + R"(,"finished_goods_before":)" + day +
                R"(,"print_color_box_logo":)" + day + R"(,"parts":"")")
                   .c_str()),
         12582, nullptr},
        {"after-pack date read only for old devices",
         Dated((std::string(R"("burn":)") + day + R"(,"finished_goods_after":)" + day +
                R"(,"print_color_box_logo":)" + day + R"(,"parts":)" + day)
                   .c_str()),
         12582, nullptr},
        {"nothing", Dated(""), 12582, nullptr},
        {"refused", R"({"ack":"530","data":{}})", -1, nullptr},
        {"numeric ack", R"({"ack":200,"data":{}})", -1, nullptr},
        {"not json", "<html>", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.statuses.clear();
        EXPECT_EQ(ParseProcessReply(session, c.reply), c.code);
        if (c.status != nullptr) {
            // The whole list is compared, so a second status beside the expected one would fail
            // too.
            EXPECT_EQ(session.statuses, std::vector<std::string>{c.status});
        } else {
            EXPECT_TRUE(session.statuses.empty());
        }
    }
}

TEST_F(BurnTest, StockProcessOverTheWire) {
    StartServer();
    server.Script("GET", "ProductionApi/getProcess",
                  {{200, Dated("")}, {200, R"({"ack":"530"})"}, {500, "down"}});
    // An accepted reply without dates, which ParseProcessReply rates 12582, comes back from this
    // call as 1. The refused ack and the HTTP 500 that follow both end as 19.
    EXPECT_EQ(GetStockProcess(session, "SN 1&x"), 1);
    const camsim::Request first = server.Log().Snapshot()[0];
    const factorysim::QueryPairs expected = {
        {"customer_id", "7"}, {"user_id", "U01"}, {"positions_id", "P02"}, {"sn", "SN 1&x"}};
    EXPECT_EQ(factorysim::DecodeQuery(first.target), expected);
    EXPECT_EQ(GetStockProcess(session, "SN2"), 19);  // ServerGet refuses ack 530
    EXPECT_EQ(GetStockProcess(session, "SN3"), 19);
    EXPECT_NE(MainLog().find("访问服务器失败:-1"), std::string::npos);
}

TEST_F(BurnTest, UidBySnSwapsTheIdentityAndKeepsWholeValues) {
    StartServer();
    const std::string longMac(40, 'A');
    server.Script("GET", "ProductionApi/getUidBySn",
                  {{200, R"({"ack":"200","data":{"uid":"ID1:IMEI:PW","mac":"0EA47D010203",)"
                         R"("w_mac":"0EA47D010204","deviceCode":"DC1"}})"},
                   {200, R"({"ack":"200","data":{"uid":"ID2","mac":")" + longMac + R"("}})"},
                   {200, R"({"ack":"200"})"}});
    // One record goes through the four calls on purpose: what an earlier reply stored shows
    // whether a later one overwrote it.
    SnServerRecord record;
    EXPECT_EQ(RecheckUidBySn(session, "SN1", record), 200);
    // Here user_id carries P02 and positions_id carries U01, the reverse of the getProcess query
    // above.
    const factorysim::QueryPairs expected = {
        {"customer_id", "7"}, {"user_id", "P02"}, {"positions_id", "U01"}, {"sn", "SN1"}};
    EXPECT_EQ(factorysim::DecodeQuery(server.Log().Snapshot()[0].target), expected);
    EXPECT_EQ(record.uid, "ID1:IMEI:PW");
    EXPECT_EQ(record.mac, "0EA47D010203");
    EXPECT_EQ(record.wMac, "0EA47D010204");
    EXPECT_EQ(record.deviceCode, "DC1");

    // Too long counts as missing: the earlier value stays, never a cut one.
    EXPECT_EQ(RecheckUidBySn(session, "SN2", record), 200);
    // A result of 200 does not mean that each member was read. After SN2 the uid is new while the
    // mac is still the one from SN1, and the log names the members that were not taken.
    EXPECT_EQ(record.uid, "ID2");
    EXPECT_EQ(record.mac, "0EA47D010203");
    EXPECT_EQ(record.sn, "SN2");
    const std::string log = MainLog();
    EXPECT_NE(log.find("服务器w_mac错误"), std::string::npos);
    EXPECT_NE(log.find("服务器mac错误"), std::string::npos);

    EXPECT_EQ(RecheckUidBySn(session, "SN3", record), -1);  // no data
    server.Stop();
    // With the server stopped the result is 2, which keeps a failed connection apart from the -1
    // of a reply without data.
    EXPECT_EQ(RecheckUidBySn(session, "SN4", record), 2);
}

TEST(SnServerRecordReader, JudgesTheReplyAndNamesEachBadMember) {
    struct Case {
        const char* reply;
        int code;
        // Compared in order, with w_mac reported before uid. A refused ack or absent data gives -1
        // with an empty list, while unusable members inside an accepted data object still give
        // 200.
        std::vector<std::string> problems;
        const char* uid;  // "old" when the earlier value stays
    } const cases[] = {
        {"not json", -1, {"Root字段错误"}, "old"},
        {R"({"ack":"530","data":{"uid":"U1"}})", -1, {}, "old"},
        {R"({"ack":200,"data":{"uid":"U1"}})", -1, {}, "old"},
        {R"({"ack":"200"})", -1, {}, "old"},
        {R"({"ack":"200","data":{"uid":"U1","mac":"M","w_mac":"W","deviceCode":"D"}})",
         200,
         {},
         "U1"},
        {R"({"ack":"200","data":{"uid":7}})",
         200,
         {"服务器w_mac错误", "服务器uid错误", "服务器mac错误", "服务器mac错误"},
         "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        SnServerRecord record;
        record.uid = "old";
        std::vector<std::string> problems;
        EXPECT_EQ(ReadSnServerRecord(c.reply, record, problems), c.code);
        EXPECT_EQ(problems, c.problems);
        EXPECT_EQ(record.uid, c.uid);
    }
}

TEST_F(BurnTest, SnModelIsPartOfTheCameraModel) {
    StartServer();
    // The model from the server must occur inside this one. QV-SIM1 does and QV-SIM2 does not;
    // qv-sim1 fails because case counts. A missing model is refused separately, since an empty
    // string would be found in any text.
    session.fields.model = "QV-SIM1-PRO";
    server.Script("GET", "ProductionApi/getProductModelBySn",
                  {{200, R"({"ack":"200","data":{"productModel":"QV-SIM1"}})"},
                   {200, R"({"ack":"200","data":{"productModel":"QV-SIM2"}})"},
                   {200, R"({"ack":"200","data":{"productModel":"qv-sim1"}})"},
                   {200, R"({"ack":"200","data":{}})"}});
    EXPECT_TRUE(CheckSnModel(session, "SN1"));
    EXPECT_FALSE(CheckSnModel(session, "SN1"));
    EXPECT_FALSE(CheckSnModel(session, "SN1"));
    EXPECT_FALSE(CheckSnModel(session, "SN1"));
    const std::string log = MainLog();
    EXPECT_NE(log.find("校验SN类型-SN类型与设备类型不匹配"), std::string::npos);
    EXPECT_NE(log.find("服务器获取的设备类型为空"), std::string::npos);
}

TEST(BurnTestResult, ReadsTheKindsMember) {
    struct Case {
        const char* json;
        int kind;
        int code;
    } const cases[] = {
        {R"({"burn_res":"1"})", kBurnResultKind, 12582},
        {R"({"burn_res":"0"})", kBurnResultKind, 12581},
        {R"({"test_res":"0"})", kTestResultKind, 12581},
        {R"({"test_res":"0"})", kBurnResultKind, 12582},
        {R"({"burn_res":"x"})", kBurnResultKind, 12582},
        {R"({})", kBurnResultKind, 12580},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        cJSON* item = cJSON_Parse(c.json);
        // The kind picks the member: test_res of "0" gives 12581 for the test kind but 12582 for
        // the burn kind. An empty object gives 12580, as does a null item. The parser must leave
        // the tree alone, because the test deletes it afterwards.
        EXPECT_EQ(ParseBurnTestResult(item, c.kind), c.code);
        cJSON_Delete(item);
    }
    EXPECT_EQ(ParseBurnTestResult(nullptr, kBurnResultKind), 12580);
}

}  // namespace
