// Brisko's reading of search answers: which datagrams count, what each
// parser takes, and that a value never overruns its field. Guards against
// a neighbour's answer or a hostile datagram passing for the router.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "brisko/replyparse.h"
#include "brisko/routerrecord.h"
#include "qvtest/gbk.h"

namespace {

using namespace brisko;

// Has the shape MakeClientId gives, 32 characters starting with "Vorn". JsonReply and the text
// datagrams below both carry it, so a row that must count as another client's has to spell out a
// different ID.
const std::string kClientId = "VornAbCdEfGhIjKlMnOpQrStUvWxYzAb";

// Puts the body behind a complete head and its blank line. The head holds no brace, so the first
// "{" of the datagram belongs to the body; the "no brace here" case depends on that.
std::string JsonReply(const std::string& body) {
    return "HDS/1.1 200 OK\r\nCSeq:1\r\nClient-ID:" + kClientId +
           "\r\nContent-Type:application/json\r\n\r\n" + body;
}

// One complete answer with each item in the form the JSON parser accepts: "Wired" and "Wireless"
// are arrays of objects and "Http-Port" is a number. The cases further down each bend one of these
// forms. It carries no gateway or MAC, which only the text form is tested for.
const std::string kRouterJson =
    R"({"Tavi-ID":"TAVI000123","Device-ID":"DEV0001","Device-Model":"REPEATER",)"
    R"("Wired":[{"IP":"10.77.1.2","Netmask":"255.255.255.0"}],)"
    R"("Capabilities":{"Http-Port":8080},)"
    R"("Wireless":[{"ApMode":{"Essid":"QV_TEST_AP","Psk":"wifi-pass-1"}}]})";

// Searches no further than the field's own width, so a field filled to its last byte without a NUL
// is reported as such, where strlen would run on into the next member.
bool Terminated(const char* field, std::size_t width) {
    return std::memchr(field, '\0', width) != nullptr;
}

// Each width comes from sizeof, which holds only while the members are arrays; for a pointer it
// would give the pointer's size. A new text field of the record has to be added here as well, or
// its overrun goes unnoticed.
bool AllTerminated(const DiscoveredRouter& r) {
    return Terminated(r.szCloudId, sizeof r.szCloudId) && Terminated(r.szIp, sizeof r.szIp) &&
           Terminated(r.szNetmask, sizeof r.szNetmask) &&
           Terminated(r.szHttpPort, sizeof r.szHttpPort) &&
           Terminated(r.szGateway, sizeof r.szGateway) &&
           Terminated(r.szDeviceId, sizeof r.szDeviceId) && Terminated(r.szMac, sizeof r.szMac) &&
           Terminated(r.szModel, sizeof r.szModel) && Terminated(r.szEssid, sizeof r.szEssid) &&
           Terminated(r.szPsk, sizeof r.szPsk);
}

struct ClassCase {
    const char* name;
    // A std::string and not a C string, because one row carries a NUL in the middle and its full
    // length must reach the classifier.
    std::string datagram;
    int result;
    const char* model;  // expected model after the parse
};

TEST(BriskoReply, Classification) {
    // Seven harmless bytes, a NUL, then what looks like a good answer. The array form lets sizeof
    // count past the NUL; the row below subtracts 1 to drop only the literal's own terminator.
    static const char kAfterNul[] = "garbage\0HDS/1.1 200 OK {\"Tavi-ID\":\"x\"}";
    // Accepted as it stands in the first row. The VOZIDEZ row appends just that word to it, so
    // nothing else can explain why that one is ignored.
    const std::string text200 =
        "HDS/1.0 200 OK\r\nClient-ID:" + kClientId + "\r\nIP=10.77.1.9\r\nDevice-Model=GATEWAY\r\n";
    // The Client-ID is demanded of a 200 answer only: the accepted 401 row has none and is
    // recognised by its WWW-Authenticate line instead. The two 401 rows also show that the status
    // alone is not enough.
    const ClassCase cases[] = {
        {"HDS/1.0 200 with our Client-ID: text form", text200, kReplyAccepted, "GATEWAY"},
        {"HDS/1.0 200 for another client is ignored",
         "HDS/1.0 200 OK\r\nClient-ID:VornSomebodyElse\r\nDevice-Model=GATEWAY\r\n", kReplyIgnored,
         ""},
        {"HDS/1.0 200 holding VOZIDEZ is ignored", text200 + "VOZIDEZ\r\n", kReplyIgnored, ""},
        {"HDS/1.1 200: JSON form", JsonReply(kRouterJson), kReplyAccepted, "REPEATER"},
        {"401 with WWW-Authenticate: text form, result 1",
         "HDS/1.0 401 Unauthorized\r\nWWW-Authenticate:Digest realm=\"HDS\"\r\n"
         "Device-Model=REPEATER\r\nIP=10.77.1.3\r\n",
         kReplyUnauthorized, "REPEATER"},
        {"401 without WWW-Authenticate is ignored",
         "HDS/1.0 401 Unauthorized\r\nDevice-Model=REPEATER\r\n", kReplyIgnored, ""},
        {"empty datagram is ignored", "", kReplyIgnored, ""},
        {"the text ends at its first NUL", std::string(kAfterNul, sizeof kAfterNul - 1),
         kReplyIgnored, ""},
        {"a search echoed back is ignored", "SEARCH * HDS/1.1\r\nCSeq:1\r\n", kReplyIgnored, ""},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh, zeroed record for each row, so an empty model proves that an ignored datagram
        // wrote none, and no value is left over from the row before.
        DiscoveredRouter r{};
        EXPECT_EQ(ClassifySearchReply(c.datagram, kClientId, r), c.result);
        EXPECT_STREQ(r.szModel, c.model);
    }
}

TEST(BriskoReply, JsonFillsEveryFieldOfACompleteReply) {
    DiscoveredRouter r{};
    // The parser gets the whole datagram, head included, and has to find the body itself. The
    // numeric port 8080 must come out as the text "8080".
    ParseReplyJson(JsonReply(kRouterJson), r);
    EXPECT_STREQ(r.szCloudId, "TAVI000123");
    EXPECT_STREQ(r.szDeviceId, "DEV0001");
    EXPECT_STREQ(r.szModel, "REPEATER");
    EXPECT_STREQ(r.szIp, "10.77.1.2");
    EXPECT_STREQ(r.szNetmask, "255.255.255.0");
    EXPECT_STREQ(r.szHttpPort, "8080");
    EXPECT_STREQ(r.szEssid, "QV_TEST_AP");
    EXPECT_STREQ(r.szPsk, "wifi-pass-1");
}

struct JsonCase {
    const char* name;
    std::string body;
    const char* cloudId;
    const char* model;
    const char* ip;
    const char* netmask;
    const char* port;
    // nullptr marks the row with the overlong ESSID, whose expected value is computed in the loop.
    const char* essid;
};

// Items are read in a fixed order: Tavi-ID, the device items, Wired, Capabilities, Wireless. The
// first one missing or of the wrong type ends the reading, and what was read before it stays. With
// the port written as "80" in quotes, IP and netmask are filled, but port and ESSID stay empty
// although the ESSID itself is well formed.
TEST(BriskoReply, JsonStopsAtTheFirstMissingItem) {
    const std::string longEssid(200, 'E');
    const JsonCase cases[] = {
        {"no Tavi-ID fills nothing",
         R"({"Device-ID":"D","Device-Model":"REPEATER","Wired":[{"IP":"10.0.0.2"}]})", "", "", "",
         "", "", ""},
        {"a numeric Tavi-ID counts as missing",
         R"({"Tavi-ID":12345,"Device-ID":"D","Device-Model":"REPEATER"})", "", "", "", "", "", ""},
        {"Wired as an object leaves IP and netmask empty and reads nothing behind",
         R"({"Tavi-ID":"T","Device-ID":"D","Device-Model":"REPEATER",)"
         R"("Wired":{"IP":"10.0.0.2","Netmask":"255.0.0.0"},"Capabilities":{"Http-Port":80},)"
         R"("Wireless":[{"ApMode":{"Essid":"S","Psk":"P"}}]})",
         "T", "REPEATER", "", "", "", ""},
        {"keys in other letter case",
         R"({"tavi-id":"T","DEVICE-ID":"D","device-model":"GATEWAY",)"
         R"("wired":[{"ip":"10.0.0.2","NETMASK":"255.0.0.0"}],"capabilities":{"http-port":81},)"
         R"("wireless":[{"apmode":{"ESSID":"S","psk":"P"}}]})",
         "T", "GATEWAY", "10.0.0.2", "255.0.0.0", "81", "S"},
        {"a 200-character ESSID is cut to 49",
         R"({"Tavi-ID":"T","Device-ID":"D","Device-Model":"REPEATER",)"
         R"("Wired":[{"IP":"10.0.0.2","Netmask":"255.0.0.0"}],"Capabilities":{"Http-Port":80},)"
         R"("Wireless":[{"ApMode":{"Essid":")" +
             longEssid + R"(","Psk":"P"}}]})",
         "T", "REPEATER", "10.0.0.2", "255.0.0.0", "80", nullptr},
        {"a port written as text counts as missing",
         R"({"Tavi-ID":"T","Device-ID":"D","Device-Model":"REPEATER",)"
         R"("Wired":[{"IP":"10.0.0.2","Netmask":"255.0.0.0"}],"Capabilities":{"Http-Port":"80"},)"
         R"("Wireless":[{"ApMode":{"Essid":"S","Psk":"P"}}]})",
         "T", "REPEATER", "10.0.0.2", "255.0.0.0", "", ""},
        {"no JSON after the head", "no brace here", "", "", "", "", "", ""},
    };
    for (const JsonCase& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoveredRouter r{};
        ParseReplyJson(JsonReply(c.body), r);
        EXPECT_STREQ(r.szCloudId, c.cloudId);
        EXPECT_STREQ(r.szModel, c.model);
        EXPECT_STREQ(r.szIp, c.ip);
        EXPECT_STREQ(r.szNetmask, c.netmask);
        EXPECT_STREQ(r.szHttpPort, c.port);
        // EXPECT_STREQ treats nullptr as a value of its own that no real string equals, so the
        // marked row needs this separate branch: 49 of its 200 characters are kept, leaving a byte
        // for the NUL.
        if (c.essid != nullptr) {
            EXPECT_STREQ(r.szEssid, c.essid);
        } else {
            EXPECT_EQ(std::string(r.szEssid), std::string(49, 'E'));
        }
        EXPECT_TRUE(AllTerminated(r));
    }
}

TEST(BriskoReply, TextFormTakesTheFirstOccurrenceUpToCrLf) {
    DiscoveredRouter r{};
    ParseReplyText(r,
                   "HDS/1.0 401 Unauthorized\r\nIP=10.1.1.2\r\nIP=10.9.9.9\r\nMASK=255.255.0.0\r\n"
                   "Http-Port=8080\r\nGateway=10.1.1.1\r\nDevice-ID=ABC\r\nMAC=00:11:22:33:44:55"
                   "\r\nDevice-Model=T9M-2");
    EXPECT_STREQ(r.szIp, "10.1.1.2");
    EXPECT_STREQ(r.szNetmask, "255.255.0.0");
    EXPECT_STREQ(r.szHttpPort, "8080");
    EXPECT_STREQ(r.szGateway, "10.1.1.1");
    EXPECT_STREQ(r.szDeviceId, "ABC");
    EXPECT_STREQ(r.szMac, "00:11:22:33:44:55");
    EXPECT_STREQ(r.szModel, "T9M-2") << "the last value runs to the end of the datagram";
    // The datagram has no Tavi-ID, so the field keeps the zeroes it started with.
    EXPECT_STREQ(r.szCloudId, "");
}

TEST(BriskoReply, LongValuesAreCutWithinTheirFieldsWithoutSplittingGbk) {
    DiscoveredRouter r{};
    // 30 double-byte characters (60 bytes): the model field keeps at most
    // 49 bytes, which must end on a character boundary.
    std::string model;
    // The bytes C2 B7 form one character. A cut at 49 bytes would keep 24 whole characters and the
    // lone first byte of the 25th, so the parser must step back to 24 * 2 = 48.
    for (int i = 0; i < 30; ++i) {
        model += "\xC2\xB7";
    }
    ParseReplyText(r, "Http-Port=" + std::string(100, '9') + "\r\nDevice-Model=" + model);
    // A hundred digits go in and 15 remain, with room for the terminator. ASCII has no character
    // boundary to respect, so here the cut falls exactly at the limit.
    EXPECT_EQ(std::strlen(r.szHttpPort), 15u);
    EXPECT_EQ(std::strlen(r.szModel), 48u) << "49 bytes would end inside a character";
    EXPECT_TRUE(AllTerminated(r));
}

// The two checks cannot stand in for each other: "T9M-2X" is no router type because the whole name
// must match, while "T9M-4G-EU" is a gateway by its beginning. "T9M-3" shows that the prefix
// reaches beyond "T9M-".
TEST(BriskoReply, RouterTypesAreExactAndGatewaysByPrefix) {
    EXPECT_TRUE(IsRouterModel("REPEATER"));
    EXPECT_TRUE(IsRouterModel("GATEWAY"));
    EXPECT_TRUE(IsRouterModel("T9M-4G"));
    EXPECT_TRUE(IsRouterModel("T9M-2"));
    EXPECT_FALSE(IsRouterModel("repeater"));
    EXPECT_FALSE(IsRouterModel("T9M-2X"));
    EXPECT_FALSE(IsRouterModel(""));
    EXPECT_TRUE(IsGatewayModel("T9M-2"));
    EXPECT_TRUE(IsGatewayModel("T9M-4G-EU"));
    EXPECT_FALSE(IsGatewayModel("REPEATER"));
    EXPECT_FALSE(IsGatewayModel("T9M-3"));
}

}  // namespace
