// The burn and test notices and the URL encoding of a UID: what the factory
// simulator decodes, and what the operator sees when the server refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "production/notices.h"
#include "uploads_fixture.h"

namespace uploadstest {
namespace {

// The encoder is stricter than usual for URLs: dot, dash and underscore are escaped too, while "="
// and the other marks in the third case stay as they are.
TEST(UrlEncode, Table) {
    struct Case {
        const char* name;
        std::string source;
        size_t size;
        std::string out;
    };
    // The size includes the terminator, and a character is written only while four bytes remain,
    // enough for one escape and the terminator. With size 5, "a/b" writes "a", finds exactly four
    // bytes left for "%2F", then stops with one. With size 4 only three are left after "a", so the
    // slash is dropped.
    const Case cases[] = {
        {"blank", "a b", 64, "a+b"},
        {"slash, dot, dash, underscore", "/.-_", 64, "%2F%2E%2D%5F"},
        {"kept punctuation", "=!~*'()", 64, "=!~*'()"},
        {"GBK bytes", "\xD6\xD0", 64, "%D6%D0"},
        {"letters and digits", "AZaz09", 64, "AZaz09"},
        // Room for "ab" and the terminator only: it stops while fewer than
        // four bytes remain.
        {"text longer than the room", "abcdef", 6, "abc"},
        {"escape that would not fit", "a/b", 4, "a"},
        {"escape that just fits", "a/b", 5, "a%2F"},
        {"room for nothing", "abc", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The eight extra bytes hold a known mark, so a write past the stated size shows up
        // without leaving the vector.
        std::vector<char> out(c.size + 8, '#');
        UrlEncode(c.source.c_str(), 0, out.data(), c.size);
        EXPECT_EQ(std::string(out.data()), c.out);
        // The terminator must lie inside the size, also when the text was cut short.
        EXPECT_LT(std::strlen(out.data()), c.size);
        EXPECT_EQ(out[c.size], '#');  // nothing past the size
    }
    EXPECT_EQ(HexDigitChar(10), 'A');
    EXPECT_EQ(HexDigitChar(9), '9');
    EXPECT_TRUE(IsAsciiAlnum('z'));
    EXPECT_FALSE(IsAsciiAlnum('_'));
}

class NoticesTest : public UploadsTest {};

TEST_F(NoticesTest, ServerDecodesEachValueOnce) {
    StartServer();
    server.SetRecordMode(true);
    // Unescaped, the last text value would end the wmac parameter at "AA" and add a second one
    // with the value "x".
    ASSERT_EQ(NotifyBurnResult(session, "SN 1", "UID:AB/C", "00:11:22", "AA&wmac=x", 1), 0);
    ASSERT_EQ(RecordAccessoriesTest(session, "SN2"), 0);
    ASSERT_EQ(RecordWifiTest(session, "SN3", 5, "0EA47D", "{\"rate\":\"54 M\"}"), 0);
    const auto log = server.Log().Snapshot();
    ASSERT_EQ(log.size(), 3u);
    struct Want {
        std::vector<std::pair<std::string, std::string>> values;
    };
    // The burn notice takes no description from the caller and sends an empty object. Customer,
    // user and position come from the session.
    const factorysim::QueryPairs burn = {
        {"customer_id", "7"},  {"user_id", "U01"},  {"positions_id", "P02"},
        {"sn", "SN 1"},        {"uid", "UID:AB/C"}, {"mac", "00:11:22"},
        {"wmac", "AA&wmac=x"}, {"result", "1"},     {"describe", "{}"}};
    EXPECT_EQ(factorysim::DecodeQuery(log[0].target), burn);
    EXPECT_EQ(log[0].target.substr(0, 26), "/ProductionApi/burnNotity?");
    // Checks the raw target as well, since each value must be encoded exactly once: a second pass
    // would turn %3A into %253A.
    EXPECT_NE(log[0].target.find("&uid=UID%3AAB%2FC&"), std::string::npos);
    const factorysim::QueryPairs accessories = {
        {"customer_id", "7"},    {"user_id", "U01"},
        {"positions_id", "P02"}, {"sn", "SN2"},
        {"result", "1"},         {"describe", "{\"DataList\":{\"AccessoriesWeight\":\"0 kg\"}}"}};
    EXPECT_EQ(factorysim::DecodeQuery(log[1].target), accessories);
    // The 5 passed to the call goes out as result 1. The address is named w_mac here, not wmac as
    // in the burn notice.
    const factorysim::QueryPairs wifi = {{"customer_id", "7"},
                                         {"user_id", "U01"},
                                         {"positions_id", "P02"},
                                         {"sn", "SN3"},
                                         {"w_mac", "0EA47D"},
                                         {"result", "1"},
                                         {"describe", "{\"rate\":\"54 M\"}"}};
    EXPECT_EQ(factorysim::DecodeQuery(log[2].target), wifi);
    EXPECT_EQ(log[2].target.substr(0, 30), "/ProductionApi/recordWIFITest?");
    // The Wi-Fi record goes without account and content type.
    const auto presence = server.Presence();
    // Presence runs parallel to the log: entry 0 is the burn notice, entry 2 the Wi-Fi record.
    EXPECT_TRUE(presence[0].authorization);
    EXPECT_FALSE(presence[2].authorization);
    EXPECT_FALSE(presence[2].contentType);
}

TEST_F(NoticesTest, RefusalsAndTheirBoxes) {
    StartServer();
    struct Case {
        const char* name;
        factorysim::Answer answer;
        int wifi, burn, accessories;
        const char* box;  // "" none
    };
    // The status is judged before the body, so a 500 fails although its body acknowledges with
    // 200. Only the accessories call hands the HTTP status back; the other two return -1. A reply
    // without a readable acknowledgement fails without a box.
    const Case cases[] = {
        {"500", {500, "{\"ack\":\"200\"}"}, -1, -1, 500, "上传WIFI吞吐量测试结果错误(错误码500)"},
        {"ack 530", {200, "{\"ack\":\"530\"}"}, -1, -1, -1, "上传WIFI吞吐量,服务器失败:530"},
        {"not JSON", {200, "<html>ok</html>"}, -1, -1, -1, ""},
        {"no ack", {200, "{\"data\":{}}"}, -1, -1, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* path : {"ProductionApi/recordWIFITest", "ProductionApi/burnNotity",
                                 "ProductionApi/recordAccessoriesTest"}) {
            // All three notices get the same answer, so one row can compare how each of them
            // reports it.
            server.Script("GET", path, {c.answer});
        }
        ClearBoxes();
        // The boxes are checked right after this call, before the other two notices run, so the
        // expected box belongs to the Wi-Fi record alone.
        EXPECT_EQ(RecordWifiTest(session, "SN1", 1, "M", "{}"), c.wifi);
        if (*c.box != '\0') {
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0].text, c.box);
        } else {
            EXPECT_TRUE(Boxes().empty());
        }
        EXPECT_EQ(NotifyBurnResult(session, "SN1", "U", "M", "W", 1), c.burn);
        // Emptied so that the comparison below sees only what the accessories call reports, which
        // is one message in every case.
        session.statuses.clear();
        EXPECT_EQ(RecordAccessoriesTest(session, "SN1"), c.accessories);
        EXPECT_EQ(session.statuses, std::vector<std::string>{"http请求错误"});
    }
}

}  // namespace
}  // namespace uploadstest
