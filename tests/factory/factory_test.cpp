// The factory-server client against factorysim on loopback: what the
// server receives, what the caller gets, what the operator sees in the
// failed list and the log; the fuselage serial and the upload decisions.
#include <gtest/gtest.h>

#include "common/httpclient.h"
#include "factory_fixture.h"
#include "qvtest/refused_port.h"

namespace factorytest {
namespace {

// Written without a leading slash, which the client puts in front when it builds the request line.
constexpr char kFuselagePath[] =
    "OldProductionApi/getFuselageMarkSn?customerId=2&userId=P00001&positionId=20200417";

class ServerGetTest : public FactoryTest {};

// Every reply shape a server can send, judged as the operator sees it.
TEST_F(ServerGetTest, JudgesEveryReplyShape) {
    StartServer();
    struct Case {
        const char* name;
        factorysim::Answer answer;
        int result;
        const char* failure;  // "" none
    };
    // The ack comes first and the padding after it, so a reply that was cut short would show in
    // the comparison of the whole body.
    const std::string big =
        "{\"ack\":\"200\",\"data\":{\"pad\":\"" + std::string(30000, 'x') + "\"}}";
    // Only an ack that is the text "200" counts as success, and the caller then gets the HTTP
    // status, even if that is 500. Anything else gives -1 and one failure line. The number 200 is
    // refused too, although the line then reads ack=200.
    const Case cases[] = {
        {"accepted", {200, "{\"ack\":\"200\",\"data\":{}}"}, 200, ""},
        {"error code", {200, "{\"ack\":\"530\"}"}, -1, "访问服务器失败:ack=530"},
        {"no ack", {200, "{\"data\":{}}"}, -1, "访问服务器失败:ack=NULL"},
        {"ack any case of name", {200, "{\"ACK\":\"200\"}"}, 200, ""},
        {"ack as a number", {200, "{\"ack\":200}"}, -1, "访问服务器失败:ack=200"},
        {"ack 200 under 500", {500, "{\"ack\":\"200\"}"}, 500, ""},
        {"html page",
         {404, "<html><body>Not Found</body></html>", "text/html"},
         -1,
         "访问服务器失败:jsRoot=NULL"},
        {"30 000-byte reply", {200, big}, 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is the same in every row, so scripting it again makes this row's answer the one
        // that is served.
        server.Script("GET", "ProductionApi/judge", {c.answer});
        session.overlay.clear();
        // The log keeps growing from row to row; remembering its length beforehand lets the row
        // judge only what it added.
        const std::string before = MainLog();
        // A leftover text shows that the call replaces the reply instead of appending to it.
        std::string reply = "stale";
        EXPECT_EQ(ServerGet(session, "ProductionApi/judge", reply), c.result);
        EXPECT_EQ(reply, c.answer.body);  // whole, before it is judged
        const std::string added = MainLog().substr(before.size());
        if (*c.failure != '\0') {
            ASSERT_EQ(session.overlay.size(), 1u);
            EXPECT_EQ(session.overlay[0], std::make_pair(std::string(c.failure), 0));
            // A log line opens with a bracketed prefix. Skipping the bracket and the space after
            // it leaves "0 = ", the failure text and the line end.
            EXPECT_EQ(added.substr(added.find(']') + 2), std::string("0 = ") + c.failure + "\r\n");
        } else {
            EXPECT_TRUE(session.overlay.empty());
            EXPECT_EQ(added, "");
        }
    }
}

TEST_F(ServerGetTest, SendsTheConventionalRequest) {
    StartServer();
    std::string reply;
    ASSERT_EQ(ServerGet(session, kFuselagePath, reply), 200);
    // Waits until the request has been logged, so that element 0 of the snapshot exists.
    ASSERT_TRUE(server.Log().WaitForCount(1, 2000));
    const camsim::Request r = server.Log().Snapshot()[0];
    EXPECT_EQ(r.raw.substr(0, r.raw.find("\r\n")),
              std::string("GET /") + kFuselagePath + " HTTP/1.1");
    EXPECT_EQ(r.HeaderCount("Content-Type"), 1);
    EXPECT_EQ(r.HeaderValue("Content-Type").value_or(""), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.HeaderValue("Authorization").value_or(""), "Basic YWRtaW46");
    // The credentials belong in the request header only; in the day's log they would be readable
    // by whoever opens it.
    EXPECT_EQ(MainLog().find("YWRtaW46"), std::string::npos);
}

TEST_F(ServerGetTest, NetworkFailuresEndAsNoDocument) {
    StartServer();
    // The server accepts but never answers. The fixture allows 300 ms for receiving and a single
    // attempt, so the call gives up quickly.
    server.SetSilent(true);
    std::string reply;
    EXPECT_EQ(ServerGet(session, "ProductionApi/silent", reply), -1);
    EXPECT_EQ(reply, "");
    server.Stop();
    SetIni("FactoryServer", "Host", "127.0.0.1:" + std::to_string(qvtest::RefusedPort()));
    EXPECT_EQ(ServerGet(session, "ProductionApi/refused", reply), -1);
    EXPECT_EQ(reply, "");
    // A timeout and a refused connection look the same to the operator: one line each, with the
    // same text.
    ASSERT_EQ(session.overlay.size(), 2u);
    for (const auto& line : session.overlay) {
        EXPECT_EQ(line, std::make_pair(std::string("访问服务器失败:jsRoot=NULL"), 0));
    }
}

// No host is made up: an empty or unusable setting sends nothing.
TEST_F(ServerGetTest, HostSettingMissingOrRefused) {
    StartServer();
    struct Case {
        const char* host;
        const char* failure;
    };
    // The refused forms carry a path, a user name, a space before the colon, or a port just
    // outside 1 to 65535.
    const Case cases[] = {
        {"", "访问服务器失败:工厂服务器地址未配置"},
        {"127.0.0.1/evil", "访问服务器失败:工厂服务器地址无效"},
        {"user@127.0.0.1", "访问服务器失败:工厂服务器地址无效"},
        {"127.0.0.1 :80", "访问服务器失败:工厂服务器地址无效"},
        {"127.0.0.1:0", "访问服务器失败:工厂服务器地址无效"},
        {"127.0.0.1:65536", "访问服务器失败:工厂服务器地址无效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        SetIni("FactoryServer", "Host", c.host);
        session.overlay.clear();
        std::string reply;
        EXPECT_EQ(ServerGet(session, "ProductionApi/x", reply), -1);
        ASSERT_EQ(session.overlay.size(), 1u);
        EXPECT_EQ(session.overlay[0].first, c.failure);
    }
    // The simulator is running all this time, so a count of 0 means that nothing was sent, not
    // that nothing could arrive.
    EXPECT_EQ(server.Log().Count(), 0u);
    EXPECT_NE(MainLog().find("0 = 访问服务器失败:工厂服务器地址未配置"), std::string::npos);
}

// A serial "A&b=1 x" must not add a parameter nor end the request target.
TEST_F(ServerGetTest, QueryValuesArriveWhole) {
    StartServer();
    // Add encodes the values and picks the separator: "?" before the first parameter and "&"
    // before later ones. A space becomes %20, and the number -3 goes in as it is.
    const std::string path = FactoryQuery("ProductionApi/getUid")
                                 .Add("sn", "A&b=1 x")
                                 .Add("describe", "{\"k\":\"v w\"}")
                                 .Add("customer_id", -3)
                                 .Text();
    EXPECT_EQ(path,
              "ProductionApi/getUid?sn=A%26b%3D1%20x&describe=%7B%22k%22%3A%22v%20w%22%7D"
              "&customer_id=-3");
    std::string reply;
    ASSERT_EQ(ServerGet(session, path, reply), 200);
    ASSERT_TRUE(server.Log().WaitForCount(1, 2000));
    const auto values = factorysim::DecodeQuery(server.Log().Snapshot()[0].target);
    // Exactly three values: the "&" inside the serial did not split off a fourth.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], std::make_pair(std::string("sn"), std::string("A&b=1 x")));
    EXPECT_EQ(values[1].second, "{\"k\":\"v w\"}");
    EXPECT_EQ(values[2].second, "-3");
    // A path that already has a query is continued with "&", not given a second "?".
    EXPECT_EQ(FactoryQuery("p?a=1").Add("b", "2").Text(), "p?a=1&b=2");
}

TEST_F(ServerGetTest, NoCredentialsFormSendsNoAuthorization) {
    StartServer();
    HttpClient client(HttpClient::NoCredentials{}, "127.0.0.1", nullptr, server.Port());
    std::string reply;
    ASSERT_EQ(client.Post("ProductionApi/distributeWmac", "", &reply), 200);
    ASSERT_TRUE(server.Log().WaitForCount(1, 2000));
    // Counted rather than read, because a header with an empty value would still be a header.
    EXPECT_EQ(server.Log().Snapshot()[0].HeaderCount("Authorization"), 0);
}

TEST(ExtractQuotedText, TakesWhatLiesBetweenFirstAndLastQuote) {
    // A lone quote is both the first and the last, so nothing lies between. In "a"b" the inner
    // quote belongs to the result.
    const std::pair<const char*, const char*> cases[] = {
        {"\"abc\"", "abc"}, {"\"\"", ""}, {"123", ""}, {"\"", ""}, {"\"a\"b\"", "a\"b"}, {"", ""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(ExtractQuotedText(in), out);
    }
}

class FuselageTest : public FactoryTest {};

TEST_F(FuselageTest, SerialFromTheServersReply) {
    StartServer();
    struct Case {
        const char* name;
        const char* body;
        const char* serial;
    };
    // Only a JSON text is taken as a serial, while the names are matched in any case. An escaped
    // quote is decoded into the serial, but a control character rejects the serial as a whole.
    const Case cases[] = {
        {"text", "{\"ack\":\"200\",\"data\":{\"sn\":\"VN0001\"}}", "VN0001"},
        {"number", "{\"ack\":\"200\",\"data\":{\"sn\":1234}}", ""},
        {"no data", "{\"ack\":\"200\"}", ""},
        {"no sn", "{\"ack\":\"200\",\"data\":{}}", ""},
        {"name in other case", "{\"ack\":\"200\",\"Data\":{\"SN\":\"VN0002\"}}", "VN0002"},
        // No piece of another type is taken between its quotes.
        {"object", "{\"ack\":\"200\",\"data\":{\"sn\":{\"a\":\"VN0003\"}}}", ""},
        {"array", "{\"ack\":\"200\",\"data\":{\"sn\":[\"VN0004\",\"VN0005\"]}}", ""},
        {"escaped quote", "{\"ack\":\"200\",\"data\":{\"sn\":\"VN\\\"06\"}}", "VN\"06"},
        {"control character", "{\"ack\":\"200\",\"data\":{\"sn\":\"VN07\\r\\nX\"}}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Script("GET", "OldProductionApi/getFuselageMarkSn", {{200, c.body}});
        // Reset for each row, so the true found below was set by this very call.
        session.factoryFlag = false;
        EXPECT_EQ(GetFuselageMarkSn(session), c.serial);
        EXPECT_TRUE(session.factoryFlag);
        // A server that answers without a usable serial is not reported on the screen; the caller
        // learns of it only from the empty result.
        EXPECT_EQ(session.factoryText, "");
        EXPECT_TRUE(session.statuses.empty());
    }
}

TEST_F(FuselageTest, UnreachableServerLeavesTextAndStatus) {
    SetIni("FactoryServer", "Host", "127.0.0.1:" + std::to_string(qvtest::RefusedPort()));
    EXPECT_EQ(GetFuselageMarkSn(session), "");
    EXPECT_TRUE(session.factoryFlag);
    // Unlike a reply without a serial, a server that cannot be reached leaves a text and asks the
    // operator to try again.
    EXPECT_EQ(session.factoryText, "从服务器获取SN失败");
    EXPECT_EQ(session.statuses, std::vector<std::string>{"从服务器获取SN失败,请重试"});
    EXPECT_NE(MainLog().find("] http请求错误,Error Code =  = \r\n"), std::string::npos);
}

TEST_F(FuselageTest, UploadDecisionsAlwaysSucceed) {
    StartServer();
    // Empty values are no obstacle: the call only logs what it was given and returns true.
    EXPECT_TRUE(SubmitIdIccidImei(session, "", "", ""));
    EXPECT_TRUE(SubmitIdIccidImei(session, "ID1", "8986", "8675"));
    EXPECT_TRUE(SubmitCustomBrand(session, "a", "b"));
    const std::string log = MainLog();
    EXPECT_NE(log.find("0 = 外发版无需上传ID ICCID IMEI，ID:, ICCID:, IMEI:\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("0 = 外发版无需上传ID ICCID IMEI，ID:ID1, ICCID:8986, IMEI:8675\r\n"),
              std::string::npos);
    // The server was started so that this count means something: a request would have reached it
    // and been logged.
    EXPECT_EQ(server.Log().Count(), 0u);
}

}  // namespace
}  // namespace factorytest
