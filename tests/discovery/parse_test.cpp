// Camera answers to the search become SDevSearchInfo records. Answers are
// outside input: a missing item must end the parse where the cameras'
// protocol says, an oversized value must be cut within its field, and no
// input may leave a field unterminated.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/discoveryreply.h"

namespace {

// Every field of the record ends with a NUL inside its width.
bool AllTerminated(const SDevSearchInfo& info) {
    // The record is walked as raw bytes, with one width per field in declaration order. The widths
    // add up to 704 bytes: 11 fields of differing sizes, then fourteen capability fields of 16.
    const auto* bytes = reinterpret_cast<const char*>(&info);
    const size_t widths[] = {32, 32, 32, 32, 32, 32, 16, 16, 32, 64, 160, 16, 16,
                             16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  16};
    size_t at = 0;
    for (size_t w : widths) {
        // The search stops at the field's own width, so a NUL in the next field can't hide an
        // unterminated one.
        if (std::memchr(bytes + at, '\0', w) == nullptr) {
            return false;
        }
        at += w;
    }
    // This ties the width table to the struct. A field added, resized or padded changes sizeof
    // info, and the check then fails until the table is brought into line.
    return at == sizeof info;
}

// Content-Length counts the body alone, not the CRLF that follows it, so a body of "{}" is
// announced as 2.
std::string JsonReply(const std::string& body) {
    return "HDS/1.1 200 OK\r\nCSeq:1\r\nClient-ID:VornX\r\nContent-Length:" +
           std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n";
}

// The items of a complete JSON answer, in the cameras' order; a case drops
// or replaces some of them.
struct Json {
    // Values are raw JSON source, so a text item carries its own quotes. A vector of pairs keeps
    // the order in which the items are written out, which a map would sort away.
    std::vector<std::pair<std::string, std::string>> top = {
        {"Tavi-ID", "\"QVC000001\""},
        {"Device-ID", "\"QVSIM0000000000000001\""},
        {"Device-Model", "\"QV-SIM1\""},
        {"Device-Type", "\"IPC\""},
        {"Software-Version", "\"V1.0.0.1\""},
        {"Wired", "[{\"IP\":\"10.0.0.5\",\"MAC\":\"00:11:22:33:44:55\",\"Connected\":1}]"},
        {"Wireless", "[{\"MAC\":\"00:11:22:33:44:56\"}]"},
    };
    // The values mix booleans, numbers, text, null, an array and an object on purpose: a
    // capability is stored as its JSON text, whatever its type. Http-Port sits here because it
    // belongs inside the Capabilities object.
    std::vector<std::pair<std::string, std::string>> caps = {
        {"Http-Port", "8080"},     {"spQRPair", "true"},      {"spWifiPair", "false"},
        {"spFisheye", "0"},        {"spLte", "\"LTE\""},      {"spSoundPair", "null"},
        {"spLinkvisual", "[1,2]"}, {"spOneNet", "{\"a\":1}"}, {"spMatchCode", "1.5"},
        {"spLimitMatch", "false"}, {"spMultiNet", "true"},    {"spWiFi5", "false"},
        {"spCloudSim", "false"},   {"spAPNQRPair", "false"},  {"spBlueTooth", "true"},
    };
    // Capabilities is an object and not an entry of either list, so leaving it out needs this
    // flag.
    bool withCaps = true;

    // A key is removed from whichever list holds it, and an unknown key changes nothing without a
    // word, so a misspelt name would leave the answer complete.
    Json& Drop(const std::string& key) {
        for (auto* list : {&top, &caps}) {
            std::erase_if(*list, [&](const auto& kv) { return kv.first == key; });
        }
        // Once cleared, the flag stays false through later Drop calls in the same chain.
        withCaps = withCaps && key != "Capabilities";
        return *this;
    }
    // Only items still present are replaced. Set after Drop of the same key does not bring it
    // back, and a new key is not added.
    Json& Set(const std::string& key, const std::string& value) {
        for (auto* list : {&top, &caps}) {
            for (auto& kv : *list) {
                if (kv.first == key) {
                    kv.second = value;
                }
            }
        }
        return *this;
    }
    // Each item is written with a comma after it, and the last comma is taken off before the
    // closing brace, because JSON allows none there.
    std::string Text() const {
        std::string s = "{";
        for (const auto& [k, v] : top) {
            s += "\"" + k + "\":" + v + ",";
        }
        if (withCaps) {
            s += "\"Capabilities\":{";
            for (const auto& [k, v] : caps) {
                s += "\"" + k + "\":" + v + ",";
            }
            // With all capabilities dropped the text ends in '{' here, so nothing may be removed
            // and an empty object results.
            if (s.back() == ',') {
                s.pop_back();
            }
            s += "},";
        }
        if (s.back() == ',') {
            s.pop_back();
        }
        return s + "}";
    }
};

// The order must match the caps array in Fields, since names and values are paired by index alone.
// It is not the order in which the parse reads them; Caps holds that one.
const char* const kCapNames[14] = {"spLte",        "spWifiPair",   "spSoundPair", "spQRPair",
                                   "spFisheye",    "spLinkvisual", "spOneNet",    "spMatchCode",
                                   "spLimitMatch", "spMultiNet",   "spWiFi5",     "spCloudSim",
                                   "spAPNQRPair",  "spBlueTooth"};

// Turning the record into a map of names lets a test compare all 25 fields at once, and a failure
// prints the names. Each value is read up to its first NUL, so bytes behind it are not seen here.
std::map<std::string, std::string> Fields(const SDevSearchInfo& i) {
    std::map<std::string, std::string> f = {
        {"type", i.szDeviceType},
        {"model", i.szDeviceModel},
        {"cloud", i.szCloudId},
        {"ip", i.szIpAddr},
        {"mask", i.szNetmask},
        {"gateway", i.szGateway},
        {"port", i.szHttpPort},
        {"channels", i.szChannelCnt},
        {"mac", i.szMac},
        {"id", i.szDeviceId},
        {"version", i.szSoftwareVersion},
    };
    const char* caps[14] = {i.spLte,        i.spWifiPair,   i.spSoundPair, i.spQRPair,
                            i.spFisheye,    i.spLinkvisual, i.spOneNet,    i.spMatchCode,
                            i.spLimitMatch, i.spMultiNet,   i.spWiFi5,     i.spCloudSim,
                            i.spAPNQRPair,  i.spBlueTooth};
    for (int k = 0; k < 14; ++k) {
        f[kCapNames[k]] = caps[k];
    }
    return f;
}

const std::map<std::string, std::string> kFull = {
    {"type", "IPC"},
    {"model", "QV-SIM1"},
    {"cloud", "QVC000001"},
    {"ip", "10.0.0.7"},
    {"mask", ""},
    {"gateway", ""},
    {"port", "8080"},
    {"channels", ""},
    {"mac", "00:11:22:33:44:55"},
    {"id", "QVSIM0000000000000001"},
    {"version", "V1.0.0.1"},
    {"spLte", "\"LTE\""},
    {"spWifiPair", "false"},
    {"spSoundPair", "null"},
    {"spQRPair", "true"},
    {"spFisheye", "0"},
    {"spLinkvisual", "[1,2]"},
    {"spOneNet", "{\"a\":1}"},
    {"spMatchCode", "1.5"},
    {"spLimitMatch", "false"},
    {"spMultiNet", "true"},
    {"spWiFi5", "false"},
    {"spCloudSim", "false"},
    {"spAPNQRPair", "false"},
    {"spBlueTooth", "true"},
};

// kFull with the named fields emptied and others replaced.
std::map<std::string, std::string> Expect(std::vector<std::string> empty,
                                          std::map<std::string, std::string> changed = {}) {
    // Emptying comes first and replacing second, so a field named in both ends with the
    // replacement. A misspelt name would add an entry to the map, and the comparison would then
    // fail.
    std::map<std::string, std::string> e = kFull;
    for (const std::string& k : empty) {
        e[k] = "";
    }
    for (const auto& [k, v] : changed) {
        e[k] = v;
    }
    return e;
}

std::vector<std::string> Caps(int from, int to) {
    // Capability names in the order the parse reads them.
    static const char* const order[14] = {
        "spQRPair",     "spWifiPair", "spFisheye",   "spLte",        "spSoundPair",
        "spLinkvisual", "spOneNet",   "spMatchCode", "spLimitMatch", "spMultiNet",
        "spWiFi5",      "spCloudSim", "spAPNQRPair", "spBlueTooth"};
    // The range is half open and counts in reading order: Caps(3, 14) gives the eleven names from
    // spLte to spBlueTooth, which are the ones left empty when spLte is absent.
    return std::vector<std::string>(order + from, order + to);
}

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DiscoveryParseJson, EachStepEndsTheParseWhereItsItemIsMissing) {
    // These lists name what is still empty when the parse ends right after a step. They build on
    // each other backwards: after the MAC come the port and the capabilities, and after the IP
    // comes the MAC as well.
    const std::vector<std::string> afterMac = Plus({"port"}, Caps(0, 14));
    const std::vector<std::string> afterIp = Plus({"mac"}, afterMac);
    struct Case {
        const char* name;
        std::string body;
        const char* sender;
        std::map<std::string, std::string> expect;
    };
    // The cases follow the reading order: device ID, model, type, version, IP, MAC, port,
    // capabilities. Without Device-Type, for example, the ID and model are kept and everything
    // from the type on is empty. The cut value counts its opening quote, so 15 characters are that
    // quote and the letters a to n.
    const Case cases[] = {
        {"complete answer", Json().Text(), "10.0.0.7", kFull},
        {"factory default sender takes the wired IP", Json().Text(), "192.168.168.168",
         Expect({}, {{"ip", "10.0.0.5"}})},
        {"other default sender takes the wired IP", Json().Text(), "172.14.10.1",
         Expect({}, {{"ip", "10.0.0.5"}})},
        {"not connected takes the wireless MAC",
         Json()
             .Set("Wired", "[{\"IP\":\"10.0.0.5\",\"MAC\":\"00:11:22:33:44:55\",\"Connected\":0}]")
             .Text(),
         "10.0.0.7", Expect({}, {{"mac", "00:11:22:33:44:56"}})},
        {"no Connected takes the wireless MAC",
         Json().Set("Wired", "[{\"IP\":\"10.0.0.5\",\"MAC\":\"00:11:22:33:44:55\"}]").Text(),
         "10.0.0.7", Expect({}, {{"mac", "00:11:22:33:44:56"}})},
        {"connected without MAC leaves it empty",
         Json().Set("Wired", "[{\"IP\":\"10.0.0.5\",\"Connected\":1}]").Text(), "10.0.0.7",
         Expect({"mac"})},
        {"no Device-ID keeps only the cloud ID", Json().Drop("Device-ID").Text(), "10.0.0.7",
         Expect(Plus({"type", "model", "ip", "id", "version"}, afterIp))},
        {"no Device-Model", Json().Drop("Device-Model").Text(), "10.0.0.7",
         Expect(Plus({"type", "model", "ip", "version"}, afterIp))},
        {"no Device-Type", Json().Drop("Device-Type").Text(), "10.0.0.7",
         Expect(Plus({"type", "ip", "version"}, afterIp))},
        {"no Software-Version", Json().Drop("Software-Version").Text(), "10.0.0.7",
         Expect(Plus({"ip", "version"}, afterIp))},
        {"no Wired", Json().Drop("Wired").Text(), "10.0.0.7", Expect(afterIp)},
        {"Wired not an array of objects", Json().Set("Wired", "\"eth0\"").Text(), "10.0.0.7",
         Expect(afterIp)},
        {"Wired element without IP",
         Json().Set("Wired", "[{\"MAC\":\"x\",\"Connected\":1}]").Text(), "192.168.168.168",
         Expect(afterIp, {{"ip", "192.168.168.168"}})},
        {"no Capabilities", Json().Drop("Capabilities").Text(), "10.0.0.7", Expect(afterMac)},
        {"no Http-Port", Json().Drop("Http-Port").Text(), "10.0.0.7", Expect(afterMac)},
        {"no spQRPair empties all fourteen", Json().Drop("spQRPair").Text(), "10.0.0.7",
         Expect(Caps(0, 14))},
        {"no spLte (fourth read) keeps the first three", Json().Drop("spLte").Text(), "10.0.0.7",
         Expect(Caps(3, 14))},
        {"the last five default to false",
         Json()
             .Drop("spMultiNet")
             .Drop("spWiFi5")
             .Drop("spCloudSim")
             .Drop("spAPNQRPair")
             .Drop("spBlueTooth")
             .Text(),
         "10.0.0.7", Expect({}, {{"spMultiNet", "false"}, {"spBlueTooth", "false"}})},
        {"Http-Port as text prints its integer value 0", Json().Set("Http-Port", "\"80\"").Text(),
         "10.0.0.7", Expect({}, {{"port", "0"}})},
        {"text item of another type is empty and the parse goes on",
         Json().Set("Device-Model", "5").Text(), "10.0.0.7", Expect({"model"})},
        {"keys match without regard to case",
         "{\"tavi-id\":\"QVC000001\",\"DEVICE-ID\":\"QVSIM0000000000000001\","
         "\"device-model\":\"QV-SIM1\",\"device-type\":\"IPC\",\"software-version\":\"V1.0.0.1\"}",
         "10.0.0.7", Expect(afterIp)},
        {"long capability text is cut at 15",
         Json().Set("spLte", "\"abcdefghijklmnopqrstuvwxyz\"").Text(), "10.0.0.7",
         Expect({}, {{"spLte", "\"abcdefghijklmn"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply text is a temporary that is gone after this statement. The record holds its
        // characters in its own arrays, so it can be examined afterwards.
        const SDevSearchInfo info = ParseReplyJson(JsonReply(c.body).c_str(), c.sender);
        EXPECT_TRUE(AllTerminated(info));
        EXPECT_EQ(Fields(info), c.expect);
    }
}

TEST(DiscoveryParseJson, DeviceIdOfFourteenReplacesTheReportedCloudId) {
    // The ID has 14 characters, so its first four are dropped and the 0 that follows them too:
    // "ABCD0123456789" gives "123456789", although the camera reported a cloud ID of its own.
    const std::string body =
        Json().Set("Tavi-ID", "\"ABCDEFGHIJKL\"").Set("Device-ID", "\"ABCD0123456789\"").Text();
    EXPECT_STREQ(ParseReplyJson(JsonReply(body).c_str(), "10.0.0.7").szCloudId, "123456789");
    // Here the fifth character is 1, so nothing more than the four-letter prefix is dropped and
    // ten digits remain.
    const std::string other = Json().Set("Device-ID", "\"ABCD1234567890\"").Text();
    EXPECT_STREQ(ParseReplyJson(JsonReply(other).c_str(), "10.0.0.7").szCloudId, "1234567890");
}

TEST(DiscoveryParseJson, MissingTaviIdIsReportedAndTheParseGoesOn) {
    // The capture has to start before the call, because the message is printed while the parse
    // runs.
    testing::internal::CaptureStdout();
    const SDevSearchInfo info =
        ParseReplyJson(JsonReply(Json().Drop("Tavi-ID").Text()).c_str(), "10.0.0.7");
    // The whole output is compared, so any further line printed by the parse fails the test too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "parseSearchAckN1 Tavi-ID==null \n");
    // Only the cloud field is empty. The default device ID is longer than 14 characters and so
    // supplies no cloud ID in its place.
    EXPECT_EQ(Fields(info), Expect({"cloud"}));
}

TEST(DiscoveryParseJson, OversizedValuesAreCutWithinTheirFields) {
    // Each value is longer than the limit it meets, and each is made of its own letter, so text
    // spilling into a neighbouring field would be recognisable.
    const std::string name40(40, 'N');
    const std::string version100(100, 'V');
    const std::string id70(70, 'I');
    const std::string body = Json()
                                 .Set("Device-Type", "\"" + name40 + "\"")
                                 .Set("Software-Version", "\"" + version100 + "\"")
                                 .Set("Device-ID", "\"" + id70 + "\"")
                                 .Text();
    const SDevSearchInfo info = ParseReplyJson(JsonReply(body).c_str(), "10.0.0.7");
    EXPECT_EQ(std::string(info.szDeviceType), name40.substr(0, 31));
    // The JSON parse keeps 63 characters of the version although the field is 160 wide; the text
    // parse fills the same field up to 159.
    EXPECT_EQ(std::string(info.szSoftwareVersion), version100.substr(0, 63));
    EXPECT_EQ(std::string(info.szDeviceId), id70.substr(0, 63));
    EXPECT_TRUE(AllTerminated(info));
}

TEST(DiscoveryParseJson, HostileAnswersGiveEmptyOrPartialRecordsNeverGarbage) {
    // The reference record is all zero bytes, which is also what a refused answer must give.
    const SDevSearchInfo empty{};
    const char* const hostile[] = {
        "HDS/1.1 200 OK\r\n\r\nno brace at all",
        "HDS/1.1 200 OK\r\n\r\n{\"Tavi-ID\":\"x\"",          // cut JSON
        "HDS/1.1 200 OK\r\n\r\n{\"Tavi-ID\":\"%s%s%n%n\",",  // format directives, invalid
        "HDS/1.1 200 OK\r\n\r\n[1,2,3]",                     // not an object
        "HDS/1.1 200 OK\r\n\r\n{{{{{{{{",
        "",
    };
    for (const char* text : hostile) {
        SCOPED_TRACE(text);
        const SDevSearchInfo info = ParseReplyJson(text, "10.0.0.7");
        // Comparing raw bytes is stricter than comparing strings: anything left behind a field's
        // first NUL counts as a difference. The cut answer shows that no field is filled from JSON
        // that doesn't parse as a whole, even where Tavi-ID itself is complete.
        EXPECT_EQ(std::memcmp(&info, &empty, sizeof info), 0);
    }
    // A format directive inside a valid answer is only text.
    testing::internal::CaptureStdout();
    // This answer has no Tavi-ID, so the parse prints its message. The capture keeps that out of
    // the test output, and the call below ends it and discards the text.
    const SDevSearchInfo info =
        ParseReplyJson("HDS/1.1 200 OK\r\n\r\n{\"Device-ID\":\"%s%n%x\"}", "10.0.0.7");
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(info.szDeviceId, "%s%n%x");
    // Null text and a null sender are accepted together and give the empty record.
    const SDevSearchInfo none = ParseReplyJson(nullptr, nullptr);
    EXPECT_EQ(std::memcmp(&none, &empty, sizeof none), 0);
}

// The last line has no CRLF, so the version has to end at the end of the text. Device-Name is the
// key that fills the device type field.
const std::string kTextReply =
    "HDS/1.0 401 Unauthorized\r\nCSeq:1\r\nWWW-Authenticate:Digest realm=\"HDS\"\r\n\r\n"
    "Device-Name=IPCAM\r\nDevice-Model=QV-OLD\r\nTavi-ID=QVC000002\r\nChannel-Cnt=1\r\n"
    "IP=10.0.0.9\r\nMASK=255.255.255.0\r\nGateway=10.0.0.1\r\nMAC=00:11:22:33:44:57\r\n"
    "Http-Port=81\r\nDevice-ID=QVSIM0000000000000002\r\nSoftware-Version=V2.0.0.1";

TEST(DiscoveryParseText, KeysAnywhereFillTheirFieldsAndMissingOnesStayEmpty) {
    std::map<std::string, std::string> full = {
        {"type", "IPCAM"},
        {"model", "QV-OLD"},
        {"cloud", "QVC000002"},
        {"ip", "10.0.0.9"},
        {"mask", "255.255.255.0"},
        {"gateway", "10.0.0.1"},
        {"port", "81"},
        {"channels", "1"},
        {"mac", "00:11:22:33:44:57"},
        {"id", "QVSIM0000000000000002"},
        {"version", "V2.0.0.1"},
    };
    // The text form fills no capability, so all fourteen must be empty and not "false".
    for (const char* cap : kCapNames) {
        full[cap] = "";
    }
    EXPECT_EQ(Fields(ParseReplyText(kTextReply.c_str())), full);

    std::string noMask = kTextReply;
    // The length covers the key, the value and the CRLF, so the whole line goes and its neighbours
    // stay intact.
    noMask.erase(noMask.find("MASK="), std::strlen("MASK=255.255.255.0\r\n"));
    auto expect = full;
    expect["mask"] = "";
    EXPECT_EQ(Fields(ParseReplyText(noMask.c_str())), expect);
}

TEST(DiscoveryParseText, LongValuesAreCutAtTheFieldWidth) {
    // The values of 40, 200 and 30 characters meet fields of 32, 160 and 16 bytes, so 31, 159 and
    // 15 characters remain. The port is copied as text and never converted, so thirty nines are
    // cut and cannot overflow a number.
    const std::string name40(40, 'N');
    const std::string version200(200, 'V');
    const std::string text =
        "HDS/1.0 401 Unauthorized\r\nWWW-Authenticate:x\r\n\r\nDevice-Name=" + name40 +
        "\r\nSoftware-Version=" + version200 + "\r\nHttp-Port=" + std::string(30, '9');
    const SDevSearchInfo info = ParseReplyText(text.c_str());
    EXPECT_EQ(std::string(info.szDeviceType), name40.substr(0, 31));
    EXPECT_EQ(std::string(info.szSoftwareVersion), version200.substr(0, 159));
    EXPECT_EQ(std::string(info.szHttpPort), std::string(15, '9'));
    EXPECT_TRUE(AllTerminated(info));
}

TEST(DiscoveryParseText, FourteenCharacterDeviceIdGivesTheCloudId) {
    // The 14-character rule holds for the text form as well, and again wins over a reported
    // Tavi-ID.
    const std::string text =
        "HDS/1.0 401 Unauthorized\r\nWWW-Authenticate:x\r\n\r\nTavi-ID=ABCDEFGHIJKL\r\n"
        "Device-ID=ABCD0123456789\r\n";
    EXPECT_STREQ(ParseReplyText(text.c_str()).szCloudId, "123456789");
}

TEST(DiscoveryReply, ClassificationDecidesTheParser) {
    struct Case {
        const char* text;
        SearchReplyKind kind;
    };
    // The JSON mark counts wherever it stands in the text, even after "xx ". The text form needs
    // both the 401 line and WWW-Authenticate; either one alone leaves the answer unknown.
    const Case cases[] = {
        {"HDS/1.1 200 OK\r\n\r\n{}", SearchReplyKind::Json},
        {"xx HDS/1.1 200 OK", SearchReplyKind::Json},
        {"HDS/1.0 401 Unauthorized\r\nWWW-Authenticate:x\r\n", SearchReplyKind::Text},
        {"HDS/1.0 401 Unauthorized\r\nIP=1.2.3.4\r\n", SearchReplyKind::Unknown},
        {"WWW-Authenticate only", SearchReplyKind::Unknown},
        {"SEARCH * HDS/1.1\r\n", SearchReplyKind::Unknown},
        {"", SearchReplyKind::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ClassifySearchReply(c.text), c.kind);
    }
    EXPECT_EQ(ClassifySearchReply(nullptr), SearchReplyKind::Unknown);
    // The text has an IP line that the text parser could read, so the empty address shows that an
    // unknown answer reaches no parser.
    const SDevSearchInfo unknown =
        ParseSearchReply("HDS/1.0 401 Unauthorized\r\nIP=1.2.3.4", "1.1.1.1");
    EXPECT_STREQ(unknown.szIpAddr, "");
    // In the text form the address comes from the answer's IP line and not from the sender.
    EXPECT_STREQ(ParseSearchReply(kTextReply.c_str(), "1.1.1.1").szIpAddr, "10.0.0.9");
}

}  // namespace
