// The router's Wi-Fi channel against the camera simulator playing the
// router on loopback, with Basic authorisation: the four operations'
// results, the documents they PUT back, what crosses the wire, and that a
// hostile or silent router can neither pass for success nor hang a call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisko/routerchannel.h"
#include "camsim/camera.h"
#include "common/base64.h"
#include "log_line.h"
#include "qvtest/gbk.h"

namespace {

using namespace brisko;

// The simulator demands this pair and account_ sends it. The last test also builds its expected
// Authorization value from both, so a change here carries through to every use.
constexpr char kUser[] = "admin";
constexpr char kPassword[] = "R0uter-Secret";
constexpr char kWifiPath[] = "/netsdk/network/WIFI";
constexpr char kWirelessPath[] = "/netsdk/network/interface/4/Wireless";

using briskotest::LogLine;

// Each test gets its own router_ on a loopback port. The channel calls run against it with
// account_ and options_, lines_ keeps what they log, and the request log of router_ shows what
// really crossed the wire.
class RouterChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        // Authorisation is set before Start, so no request can be served without it.
        router_.SetAuth(camsim::AuthPolicy::Require(kUser, kPassword));
        // The port is read only after a successful start; a failure here ends SetUp before
        // account_ is filled.
        ASSERT_EQ(router_.Start("127.0.0.1"), 0);
        account_ = {"127.0.0.1", router_.PortText(), kUser, kPassword, true};
        // Short budgets: a silent peer ends the call in about a second.
        options_.budgets = {1000, 1000, 1000, 1};
    }
    // The text is copied because the view belongs to the caller. The sink holds `this`, so it must
    // not outlive the fixture.
    LogSink Log() {
        return [this](std::string_view text, bool normal) {
            lines_.push_back({std::string(text), normal});
        };
    }
    // Picks the requests of one method in log order. The result is a copy, so it has to be fetched
    // again after further calls.
    std::vector<camsim::Request> Requests(const std::string& method) {
        std::vector<camsim::Request> out;
        for (const camsim::Request& r : router_.Log().Snapshot()) {
            if (r.method == method) {
                out.push_back(r);
            }
        }
        return out;
    }

    camsim::Camera router_;
    RouterHttpInfo account_;
    RouterRequestOptions options_;
    std::vector<LogLine> lines_;
};

// The 6 is a JSON number, not a string, and counts as no channel. The old "before" is cleared,
// while a failed GET leaves the output alone.
TEST_F(RouterChannel, NumericWifiChnReadsAsEmpty) {
    router_.AddJsonResource(kWifiPath, R"({"WifiChn":6})");
    std::string channel = "before";
    EXPECT_EQ(GetWifiChn(channel, account_, options_, Log()), kChannelEmpty);
    EXPECT_EQ(channel, "");
    EXPECT_TRUE(lines_.empty()) << "only a failed GET logs a line of its own";
}

TEST_F(RouterChannel, RepeaterSwitchPutsTheFormattedDocumentWithOnlyTheChannelChanged) {
    const std::string document =
        R"({"wirelessMode":"repeater","accessPointMode":{"wirelessApEssId":"QV_AP",)"
        R"("WirelessApMode80211nChannel":"6","wirelessApMode80211nBandwidth":"20"},"Enable":true})";
    router_.AddJsonResource(kWirelessPath, document);
    std::string channel;
    ASSERT_EQ(GetWirelessChannel(channel, account_, options_, Log()), kChannelOk);
    EXPECT_EQ(channel, "6") << "the key is found without regard to case";
    // The set call fetches the document itself and then writes it back, so no earlier read is
    // needed for it.
    ASSERT_EQ(SetWirelessChannel("11", account_, options_, Log()), kChannelOk);
    const std::vector<camsim::Request> puts = Requests("PUT");
    ASSERT_EQ(puts.size(), 1u);
    // The whole body is compared: tab indentation, key order and the capital W of the channel key
    // stay as they were, and only "6" becomes "11".
    EXPECT_EQ(puts[0].body,
              "{\n\t\"wirelessMode\":\t\"repeater\",\n\t\"accessPointMode\":\t{\n"
              "\t\t\"wirelessApEssId\":\t\"QV_AP\",\n"
              "\t\t\"WirelessApMode80211nChannel\":\t\"11\",\n"
              "\t\t\"wirelessApMode80211nBandwidth\":\t\"20\"\n\t},\n\t\"Enable\":\ttrue\n}");
    EXPECT_EQ(puts[0].target, "/netsdk/network/interface/4/Wireless") << "sent with a leading /";
    // The simulator stored the PUT, so a fresh read shows that the new value can be found again.
    ASSERT_EQ(GetWirelessChannel(channel, account_, options_, Log()), kChannelOk);
    EXPECT_EQ(channel, "11");
}

TEST_F(RouterChannel, FailuresGiveTheirResults) {
    // The body is valid JSON, so only the status 500 can make this call fail.
    router_.AddRoute(camsim::Route::Scripted("GET", kWifiPath, {camsim::Reply::Json("{}", 500)}));
    std::string channel = "kept";
    EXPECT_EQ(GetWifiChn(channel, account_, options_, Log()), kChannelGetFailed);
    // A failed GET must not touch the caller's value.
    EXPECT_EQ(channel, "kept");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_THAT(lines_[0].text, qvtest::GbkEq("http请求失败！！"));
    EXPECT_FALSE(lines_[0].normal);

    // A wrong password: the router answers 401.
    lines_.clear();
    RouterHttpInfo wrong = account_;
    wrong.password = "nope";
    // The resource is in place and readable, so the refusal can come only from the password.
    router_.AddJsonResource(kWirelessPath,
                            R"({"accessPointMode":{"wirelessApMode80211nChannel":"6"}})");
    EXPECT_EQ(GetWirelessChannel(channel, wrong, options_, Log()), kChannelGetFailed);
    EXPECT_EQ(lines_.size(), 1u);

    // The PUT refused: -3, and the GET before it logged nothing.
    lines_.clear();
    // Only PUT is scripted to fail. The GET is still served from the resource added above, which
    // is why the result is the PUT failure and not the GET one.
    router_.AddRoute(
        camsim::Route::Scripted("PUT", kWirelessPath, {camsim::Reply::Json("{}", 500)}));
    EXPECT_EQ(SetWirelessChannel("11", account_, options_, Log()), kChannelPutFailed);
    EXPECT_TRUE(lines_.empty());

    // An account that cannot be used sends nothing.
    const std::size_t before = router_.Log().Count();
    RouterHttpInfo locked = account_;
    locked.passwordOk = false;
    EXPECT_EQ(GetWirelessChannel(channel, locked, options_, Log()), kChannelGetFailed);
    RouterHttpInfo badIp = account_;
    // The slash would put a path inside the host part of the address.
    badIp.ip = "127.0.0.1/evil";
    EXPECT_EQ(GetWirelessChannel(channel, badIp, options_, Log()), kChannelGetFailed);
    // Both calls return the same result as an HTTP failure, so only the unchanged request count
    // proves that nothing was sent.
    EXPECT_EQ(router_.Log().Count(), before);
}

TEST_F(RouterChannel, WholeDocumentsTravelAndOversizeRepliesAreNeverWrittenBack) {
    // A 6000-byte document (three times the old 2047-byte buffers) goes back whole.
    const std::string filler(5900, 'f');
    router_.AddJsonResource(
        kWirelessPath,
        R"({"accessPointMode":{"wirelessApMode80211nChannel":"6"},"Pad":")" + filler + "\"}");
    ASSERT_EQ(SetWirelessChannel("1", account_, options_, Log()), kChannelOk);
    std::vector<camsim::Request> puts = Requests("PUT");
    ASSERT_EQ(puts.size(), 1u);
    // The closing quote is part of the search, so a filler cut short or run on would not match.
    EXPECT_NE(puts[0].body.find(filler + "\""), std::string::npos);
    EXPECT_NE(puts[0].body.find("\"wirelessApMode80211nChannel\":\t\"1\""), std::string::npos);

    // Over the cap: the GET fails and nothing is PUT.
    RouterRequestOptions small = options_;
    // 4096 is below the size of the stored document, whose filler alone takes 5900 bytes.
    small.replyCap = 4096;
    EXPECT_EQ(SetWirelessChannel("11", account_, small, Log()), kChannelGetFailed);
    // The log still holds the PUT from the first half, so a count of 1 means this call added none.
    EXPECT_EQ(Requests("PUT").size(), 1u);
}

TEST_F(RouterChannel, SilentRouterEndsByTheDeadline) {
    // With no answer coming, the short budgets from SetUp are what ends the call.
    router_.SetMode(camsim::Mode::Silent);
    std::string channel;
    EXPECT_EQ(GetWifiChn(channel, account_, options_, Log()), kChannelGetFailed);
    EXPECT_EQ(lines_.size(), 1u);
}

TEST_F(RouterChannel, RequestsCarryTheStationHeaderBlockAndNothingElse) {
    // Here the channel is a string, so the read succeeds, unlike with the bare number in the first
    // test.
    router_.AddJsonResource(kWifiPath, R"({"WifiChn":"6"})");
    std::string channel;
    ASSERT_EQ(GetWifiChn(channel, account_, options_, Log()), kChannelOk);
    ASSERT_EQ(SetWifiChn("11", account_, options_, Log()), kChannelOk);
    const std::vector<camsim::Request> all = router_.Log().Snapshot();
    // One GET from the read, then a GET and a PUT from the write: three in all, in that order.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].target, "/netsdk/network/WIFI");
    EXPECT_EQ(all[1].target, "/netsdk/network/WIFI") << "the write path gets its leading /";
    EXPECT_EQ(all[2].method, "PUT");
    const std::string basic = "Basic " + Base64Encode(std::string(kUser) + ":" + kPassword);
    for (const camsim::Request& r : all) {
        SCOPED_TRACE(r.method + " " + r.target);
        // The 4 keeps the blank line's own characters, so the last header still has its line end
        // and the block matches even when it comes last.
        const std::string head = r.raw.substr(0, r.raw.find("\r\n\r\n") + 4);
        // The block is compared byte for byte, order, spacing and spelling included.
        const std::string block =
            "Accept:test/html,application/xhtml+xml */*\r\nAuthorization: " + basic +
            "\r\nAccept-Language:zh-cn\r\nAccept-Encodeing:gzip,deflate\r\nConnection:Keep-"
            "Alive\r\n";
        EXPECT_NE(head.find(block), std::string::npos) << head;
        // First and last match coincide only for a single copy. Two misses would be equal as well,
        // so the check above has to come first.
        EXPECT_EQ(head.find(block), head.rfind(block)) << "the block goes out once";
        EXPECT_EQ(r.HeaderValue("User-Agent").value_or(""), "127.0.0.1") << "agent = router";
        // An HTTP client may add these two by itself when it sends a body, so the PUT is the case
        // that matters here.
        EXPECT_EQ(r.HeaderCount("Expect"), 0);
        EXPECT_EQ(r.HeaderCount("Content-Type"), 0);
        EXPECT_EQ(r.HeaderCount("Accept"), 1) << "only the block's own Accept";
        EXPECT_EQ(head.find("Accept: */*"), std::string::npos);
        // The total catches any extra header that none of the checks above names.
        int headers = 0;
        for (const camsim::Header& h : r.headers) {
            (void)h;
            ++headers;
        }
        // The block's five, Host and User-Agent, and Content-Length with a body.
        EXPECT_EQ(headers, r.method == "PUT" ? 8 : 7);
    }
}

}  // namespace
