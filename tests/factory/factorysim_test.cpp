// The factory-server simulator itself: exact-case routing, both target
// forms, the stateful routes, the scenario loader and the example file.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "factorysim/scenario.h"
#include "factorysim/server.h"

namespace {

// One raw HTTP exchange on loopback: the reply's status and body.
struct Exchange {
    // Stays 0 when the connection fails or the reply is too short to hold a status, so no expected
    // status can match by accident.
    int status = 0;
    std::string body;
};

// Uses a plain socket instead of the station's client, so the method and target go out exactly as
// written, with or without a leading slash.
Exchange Send(uint16_t port, const std::string& method, const std::string& target,
              const std::string& body = "") {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port and address both have to be in network byte order.
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Exchange out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return out;
    }
    // Content-Length is sent even when it is 0. Asking for the connection to be closed matters to
    // the loop below, which reads until the server closes.
    const std::string request = method + " " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                body;
    (void)!::write(fd, request.data(), request.size());
    std::string reply;
    char buf[4096];
    ssize_t n;
    // Ends at 0, when the server has closed, or at a read error. If the server kept the connection
    // open, this loop would wait on it.
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        reply.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // "HTTP/1.1 " takes 9 characters and the status 3 more, hence the limit of 12. Without the
    // check, substr would throw on a reply shorter than 9 characters.
    if (reply.size() > 12) {
        out.status = std::stoi(reply.substr(9, 3));
    }
    // The body is whatever follows the blank line, whose two line ends are the 4 characters
    // skipped. A reply without a blank line gives an empty body.
    const size_t head = reply.find("\r\n\r\n");
    out.body = head == std::string::npos ? "" : reply.substr(head + 4);
    return out;
}

class FactorySimTest : public ::testing::Test {
  protected:
    // Port 0 lets the system choose a free port, so tests running side by side do not collide;
    // Port() tells which one it was.
    void SetUp() override { ASSERT_EQ(server.Start("127.0.0.1", 0), 0); }
    factorysim::Server server;
};

TEST_F(FactorySimTest, BothTargetFormsReachOneRouteAndAreLoggedAsSent) {
    // A script names the path without leading slash or query. Both requests below match it, yet
    // the log keeps each target in the form it was sent.
    server.Script("GET", "ProductionApi/burnNotity", {{200, "{\"ack\":\"201\"}"}});
    EXPECT_EQ(Send(server.Port(), "GET", "/ProductionApi/burnNotity?sn=1").body,
              "{\"ack\":\"201\"}");
    EXPECT_EQ(Send(server.Port(), "GET", "ProductionApi/burnNotity?sn=2").body,
              "{\"ack\":\"201\"}");
    ASSERT_TRUE(server.Log().WaitForCount(2, 2000));
    EXPECT_EQ(server.Log().Snapshot()[0].target, "/ProductionApi/burnNotity?sn=1");
    EXPECT_EQ(server.Log().Snapshot()[1].target, "ProductionApi/burnNotity?sn=2");
}

// Spellings are part of the interface: another case is another path.
TEST_F(FactorySimTest, RoutingIsExactCase) {
    server.Script("GET", "ProductionApi/burnNotity", {{200, "{\"ack\":\"201\"}"}});
    EXPECT_EQ(Send(server.Port(), "GET", "/ProductionApi/burnnotity").body,
              "{\"ack\":\"200\",\"data\":{}}");
    EXPECT_EQ(Send(server.Port(), "POST", "/ProductionApi/burnNotity").body,
              "{\"ack\":\"200\",\"data\":{}}");  // scripted for GET only
    // A wrong spelling behind the known prefix still gets the default acceptance above; a prefix
    // in another case is not known at all and gets the HTML page.
    const Exchange other = Send(server.Port(), "GET", "/productionapi/x");
    EXPECT_EQ(other.status, 404);
    EXPECT_NE(other.body.find("<html>"), std::string::npos);
}

TEST_F(FactorySimTest, ScriptedRepliesInOrderTheLastRepeating) {
    server.Script("", "ProductionApi/seq", {{200, "one"}, {500, "two"}});
    EXPECT_EQ(Send(server.Port(), "GET", "/ProductionApi/seq").body, "one");
    const Exchange second = Send(server.Port(), "GET", "/ProductionApi/seq");
    EXPECT_EQ(second.status, 500);
    // The list of two is used up, so the last entry answers again.
    EXPECT_EQ(Send(server.Port(), "GET", "/ProductionApi/seq").body, "two");
}

TEST_F(FactorySimTest, PoolsAndSerialsHandOutInOrderThen530) {
    // Pools are kept by batch number. B1 runs dry after two addresses, and B2, which has no pool,
    // gets the same 530 as an empty one.
    server.AddWmacPool("B1", {"0EA47D000001", "0EA47D000002"});
    server.AddFuselageSerials({"SN1"});
    const std::string wmac = "/ProductionApi/distributeWmac?batch_num=B1";
    EXPECT_EQ(Send(server.Port(), "POST", wmac).body,
              "{\"ack\":\"200\",\"data\":{\"wmac\":\"0EA47D000001\"}}");
    EXPECT_EQ(Send(server.Port(), "POST", wmac).body,
              "{\"ack\":\"200\",\"data\":{\"wmac\":\"0EA47D000002\"}}");
    EXPECT_EQ(Send(server.Port(), "POST", wmac).body, "{\"ack\":\"530\"}");
    EXPECT_EQ(Send(server.Port(), "POST", "/ProductionApi/distributeWmac?batch_num=B2").body,
              "{\"ack\":\"530\"}");
    // The second request gets 530 because the only serial is gone; a serial is handed out once.
    const std::string sn = "/OldProductionApi/getFuselageMarkSn?customerId=2";
    EXPECT_EQ(Send(server.Port(), "GET", sn).body, "{\"ack\":\"200\",\"data\":{\"sn\":\"SN1\"}}");
    EXPECT_EQ(Send(server.Port(), "GET", sn).body, "{\"ack\":\"530\"}");
}

TEST_F(FactorySimTest, RecordsBurnNoticesDecoded) {
    Send(server.Port(), "POST",
         "/ProductionApi/wmacBurnNotify?wmac=0EA47D000001&result=1&describe=%7B%22a%22%3A1%7D+x");
    Send(server.Port(), "GET", "/ProductionApi/recordPrinterLogo?sn=SN%201");
    const auto notices = server.BurnNotices();
    // The two operations keep separate records, so the logo request adds nothing to the burn
    // notices. In the notice both the percent codes and the "+" are decoded, which gives a space
    // before the x.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Value("wmac"), "0EA47D000001");
    EXPECT_EQ(notices[0].Value("result"), "1");
    EXPECT_EQ(notices[0].Value("describe"), "{\"a\":1} x");
    ASSERT_EQ(server.PrinterLogos().size(), 1u);
    EXPECT_EQ(server.PrinterLogos()[0].Value("sn"), "SN 1");
}

// An operation the station's flow sends with one method is not served on
// another: a wrong method must not pass for an allocation, a serial, a
// record or an accepted login.
TEST_F(FactorySimTest, FixedMethodOperationsRefuseOtherMethods) {
    // Everything is stocked, and the login pair is a valid one, so a request below can be refused
    // only for its method. If one slipped through, it would use up stock or leave a record.
    server.AddWmacPool("B1", {"0EA47D000001"});
    server.AddFuselageSerials({"SN1"});
    server.AcceptLogin("E1", "P1");
    const struct {
        const char* method;
        const char* target;
        const char* allow;
    } cases[] = {
        {"GET", "/ProductionApi/distributeWmac?batch_num=B1", "POST"},
        {"PUT", "ProductionApi/wmacBurnNotify?wmac=0EA47D000001&result=1", "POST"},
        {"POST", "/OldProductionApi/getFuselageMarkSn?customerId=2", "GET"},
        {"POST", "/ProductionApi/recordPrinterLogo?sn=S1", "GET"},
        {"POST", "/ProductionApi/login?user_id=E1&position_id=P1", "GET"},
        {"POST", "/ProductionApi/getUid?sn=S1", "GET"},
        {"DELETE", "/ProductionApi/getUidBySn?sn=S1", "GET"},
        {"POST", "/ProductionApi/getProcess?sn=S1", "GET"},
        {"POST", "/ProductionApi/getProductModelBySn?sn=S1", "GET"},
        {"POST", "/OldProductionApi/uploadIccidDeviceId?deviceId=D", "GET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const Exchange refused = Send(server.Port(), c.method, c.target);
        EXPECT_EQ(refused.status, 405);
        // The station judges a reply by its ack, so a refusal must not contain one.
        EXPECT_EQ(refused.body.find("ack"), std::string::npos);
    }
    // Refused requests are logged too, one for each row of the table.
    ASSERT_TRUE(server.Log().WaitForCount(std::size(cases), 2000));
    EXPECT_TRUE(server.BurnNotices().empty());
    EXPECT_TRUE(server.PrinterLogos().empty());
    EXPECT_TRUE(server.Logins().empty());
    // Nothing was handed out: the right methods still get the first of each.
    EXPECT_EQ(Send(server.Port(), "POST", "/ProductionApi/distributeWmac?batch_num=B1").body,
              "{\"ack\":\"200\",\"data\":{\"wmac\":\"0EA47D000001\"}}");
    EXPECT_EQ(Send(server.Port(), "GET", "/OldProductionApi/getFuselageMarkSn").body,
              "{\"ack\":\"200\",\"data\":{\"sn\":\"SN1\"}}");
    EXPECT_EQ(Send(server.Port(), "GET", "/ProductionApi/login?user_id=E1&position_id=P1").body,
              "{\"ack\":\"200\",\"data\":{}}");
    // A script still comes first, whatever its method.
    server.Script("", "ProductionApi/getProcess", {{200, "scripted"}});
    // The same method and path got 405 in the table above; the script is looked up before the
    // method is checked.
    EXPECT_EQ(Send(server.Port(), "POST", "/ProductionApi/getProcess").body, "scripted");
}

// The employee login answers from its table of pairs and keeps what each
// login carried.
TEST(FactorySimLogin, AcceptsOnlyTheScenariosPairs) {
    factorysim::Server server;
    factorysim::Place place;
    std::string error;
    // The scenario is applied before the start because it also fills in place, from which Start
    // takes its address and port.
    ASSERT_TRUE(factorysim::ApplyScenario(R"({"logins": [["E 1", "P7"]]})", server, place, error))
        << error;
    ASSERT_EQ(server.Start(place.address, place.port), 0);
    // "E+1" here and "E%201" below both decode to the user "E 1", so the second login is refused
    // only for its position, P8.
    EXPECT_EQ(Send(server.Port(), "GET", "/ProductionApi/login?user_id=E+1&position_id=P7").body,
              "{\"ack\":\"200\",\"data\":{}}");
    EXPECT_EQ(Send(server.Port(), "GET", "ProductionApi/login?user_id=E%201&position_id=P8").body,
              "{\"ack\":\"401\",\"msg\":\"login refused\"}");
    const auto logins = server.Logins();
    // Refused logins are recorded as well, marked as not accepted. The host "x" is the one that
    // Send writes into every request.
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].userId, "E 1");
    EXPECT_TRUE(logins[0].accepted);
    EXPECT_FALSE(logins[1].accepted);
    EXPECT_EQ(logins[1].host, "x");
    EXPECT_EQ(logins[1].authorization, "");
    // The wrong shapes are an object instead of a list, a pair with one member missing, a number
    // as the user, and a flat list instead of a list of pairs.
    for (const char* bad : {R"({"logins": {}})", R"({"logins": [["E"]]})",
                            R"({"logins": [[1, "P"]]})", R"({"logins": ["E", "P"]})"}) {
        SCOPED_TRACE(bad);
        factorysim::Server other;
        EXPECT_FALSE(factorysim::ApplyScenario(bad, other, place, error));
    }
}

TEST(FactorySimScenario, LoadsTheExampleAndRefusesBadFiles) {
    const char* source = std::getenv("QV_SOURCE_DIR");
    // Stops the test here if the variable is not set, because building a std::string from a null
    // pointer is undefined.
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::string(source) + "/tools/factorysim/examples/line.json");
    std::stringstream text;
    text << in.rdbuf();
    factorysim::Server server;
    factorysim::Place place;
    std::string error;
    // An example file that could not be opened also ends here: its text would be empty, and empty
    // text is the first of the refused scenarios below.
    ASSERT_TRUE(factorysim::ApplyScenario(text.str(), server, place, error)) << error;
    ASSERT_EQ(server.Start(place.address, place.port), 0);
    // This serial and the process below come from the example file, so a change there has to be
    // repeated here.
    EXPECT_EQ(Send(server.Port(), "GET", "/OldProductionApi/getFuselageMarkSn").body,
              "{\"ack\":\"200\",\"data\":{\"sn\":\"VN2025030500001\"}}");
    EXPECT_EQ(Send(server.Port(), "GET", "/ProductionApi/getProcess").body,
              "{\"ack\":\"200\",\"data\":{\"process\":\"aging\"}}");

    // The faults go from the outside in: no JSON at all, a list at the top, an address that is not
    // loopback, a port above 65535, then wrong types inside routes and pools, and an unknown fault
    // name.
    const char* bad[] = {
        "",
        "[]",
        "{\"address\":\"10.0.0.1\"}",
        "{\"port\":70000}",
        "{\"routes\":[{\"path\":1,\"replies\":[]}]}",
        "{\"routes\":[{\"path\":\"a\",\"replies\":[1]}]}",
        "{\"wmacPools\":{\"B\":[1]}}",
        "{\"routes\":[{\"path\":\"a\",\"replies\":[{\"fault\":\"x\"}]}]}",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // A new server for each text, so nothing taken over from one bad scenario can affect the
        // next.
        factorysim::Server other;
        EXPECT_FALSE(factorysim::ApplyScenario(text, other, place, error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
