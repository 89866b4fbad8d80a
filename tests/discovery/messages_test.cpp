// The datagrams the station sends to cameras, byte for byte: a camera that
// gets one byte more or less (a blank after a colon, a NUL, a wrong
// Content-Length) ignores the search or the set-up command.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "common/discoverymsg.h"
#include "common/orbetaipcamex.h"

namespace {

const std::string kClient = "VornAbCdEfGhIjKlMnOpQrStUvWxYzAb";  // 32 letters

// Content-Length 13 covers only the JSON text {"Ver":"1.1"}; the CR LF after it is sent but not
// counted. The headers with their blank line take 182 bytes, and 182 + 13 + 2 = 197.
TEST(DiscoverySearch, V11IsTheGolden197Bytes) {
    ASSERT_EQ(kClient.size(), 32u);
    const std::string expected =
        "SEARCH * HDS/1.1\r\n"
        "CSeq:1\r\n"
        "Client-ID:VornAbCdEfGhIjKlMnOpQrStUvWxYzAb\r\n"
        "Accept-Type:text/HDP\r\n"
        "Content-Length:13\r\n"
        "X-Content-Checksum:ca75aba4d64bd47b0e94157245631b11\r\n"
        "X-Session-Id:1\r\n"
        "\r\n"
        "{\"Ver\":\"1.1\"}\r\n";
    const std::string sent = BuildSearchV11(kClient, 1);
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(sent.size(), 197u);
    // The string carries its own length, so a NUL inside it would be sent as well.
    EXPECT_EQ(sent.find('\0'), std::string::npos);
}

TEST(DiscoverySearch, ChecksumIsLowerCaseMd5OfThe38CharacterText) {
    // md5("++session++1++content++{"Ver":"1.1"}++") computed independently.
    EXPECT_EQ(SearchV11Checksum(1), "ca75aba4d64bd47b0e94157245631b11");
    // The session number is part of the hashed text, so a checksum cannot be reused for another
    // session.
    EXPECT_NE(SearchV11Checksum(2), SearchV11Checksum(1));
}

// Version 1.0 puts its number into CSeq and has neither body nor checksum. The DNVR search takes
// no number at all: its CSeq is fixed at 1, and only the X-Search-Type header sets it apart from
// the first plain search.
TEST(DiscoverySearch, V10CarriesItsSequenceNumberAndDnvrAlwaysOne) {
    EXPECT_EQ(BuildSearchV10(kClient, 1),
              "SEARCH * HDS/1.0\r\nCSeq:1\r\nClient-ID:" + kClient +
                  "\r\nAccept-Type:text/HDP\r\nContent-Length:0\r\n\r\n");
    EXPECT_EQ(BuildSearchV10(kClient, 2),
              "SEARCH * HDS/1.0\r\nCSeq:2\r\nClient-ID:" + kClient +
                  "\r\nAccept-Type:text/HDP\r\nContent-Length:0\r\n\r\n");
    EXPECT_EQ(BuildSearchDnvr(kClient),
              "SEARCH * HDS/1.0\r\nCSeq:1\r\nClient-ID:" + kClient +
                  "\r\nAccept-Type:text/HDP\r\nX-Search-Type:DNVR\r\nContent-Length:0\r\n\r\n");
}

TEST(DiscoverySearch, ClientIdIsVornAnd28LettersNewEachTime) {
    std::mt19937 random(std::random_device{}());
    // Four fixed letters and 28 random ones make the 32 characters of a client ID.
    const std::regex form("^Vorn[A-Za-z]{28}$");
    std::set<std::string> seen;
    bool upper = false, lower = false;
    for (int i = 0; i < 50; ++i) {
        const std::string id = MakeClientId(random);
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        // The loop starts behind the prefix, because Vorn itself has both upper and lower case and
        // would satisfy the check on its own.
        for (size_t k = 4; k < id.size(); ++k) {
            // The character functions are defined only for unsigned char values and EOF, hence the
            // cast.
            upper |= std::isupper(static_cast<unsigned char>(id[k])) != 0;
            lower |= std::islower(static_cast<unsigned char>(id[k])) != 0;
        }
        seen.insert(id);
    }
    // With 52 letters in 28 places a chance repeat among 50 IDs is practically impossible, so a
    // smaller set would mean that the generator repeats itself.
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_TRUE(upper && lower);
    EXPECT_EQ(std::strlen(kSetupClientId), 32u);
}

// The record starts zeroed and each copy leaves the last byte alone, so the fields stay terminated
// and a value that is too long is cut. The defaults are acceptable, so that a refusal test can
// spoil one field at a time.
SModifyNetRequest Request(const char* ip, const char* mask, const char* gateway, const char* mac,
                          const char* port, const char* deviceId = "VSIM12345678901",
                          const char* user = "admin", const char* password = "pw") {
    SModifyNetRequest r{};
    std::strncpy(r.szIpAddr, ip, sizeof r.szIpAddr - 1);
    std::strncpy(r.szNetmask, mask, sizeof r.szNetmask - 1);
    std::strncpy(r.szGateway, gateway, sizeof r.szGateway - 1);
    std::strncpy(r.szMac, mac, sizeof r.szMac - 1);
    std::strncpy(r.szHttpPort, port, sizeof r.szHttpPort - 1);
    std::strncpy(r.szDeviceId, deviceId, sizeof r.szDeviceId - 1);
    std::strncpy(r.szUser, user, sizeof r.szUser - 1);
    std::strncpy(r.szPassword, password, sizeof r.szPassword - 1);
    return r;
}

// The part common to all set-up commands. CSeq is 0 and the client ID is the fixed set-up one, not
// a random one as in the searches.
const std::string kHead =
    "CMD * HDS/1.0\r\nCSeq:0\r\nClient-ID:QuorvexStationSetupCommandClient\r\n"
    "Accept-Type:text/HDP\r\n";

// The three kinds differ only between the common head and the tail. Soft is Basic with one more
// header in front, and Digest replaces the credentials with the realm, nonce and response passed
// in.
TEST(DiscoverySetupCommand, AllValuesInEachVariant) {
    const SModifyNetRequest r =
        Request("10.20.30.33", "255.255.255.0", "10.20.30.1", "00:11:22:aa:bb:cc", "8080");
    const std::string body =
        "netconf set -ipaddr 10.20.30.33 -netmask 255.255.255.0 -gateway 10.20.30.1 "
        "-hwaddr 00:11:22:aa:bb:cc\r\nhttpport set -httpport 8080";
    // As in the search, the length counts the body without the CR LF that closes the datagram.
    const std::string tail =
        "Device-ID:VSIM12345678901\r\nContent-Length:" + std::to_string(body.size()) + "\r\n\r\n" +
        body + "\r\n";
    std::string m;
    ASSERT_EQ(BuildSetupCommand(SetupCommandKind::Basic, r, {}, m), kSetupBuilt);
    EXPECT_EQ(m, kHead + "Authorization:Basic admin:pw\r\n" + tail);
    ASSERT_EQ(BuildSetupCommand(SetupCommandKind::Soft, r, {}, m), kSetupBuilt);
    // This header has a blank after its colon, unlike the others; the comparison holds it to that.
    EXPECT_EQ(m, kHead + "X-Modify-Type: soft\r\nAuthorization:Basic admin:pw\r\n" + tail);
    ASSERT_EQ(BuildSetupCommand(SetupCommandKind::Digest, r, {"HDS", "n0nce", "r3sp"}, m),
              kSetupBuilt);
    EXPECT_EQ(m, kHead +
                     "Authorization:Digest username=\"admin\",realm=\"HDS\","
                     "uri=\"setup.quorvex.invalid\",nonce=\"n0nce\",response=\"r3sp\","
                     "algorithm=\"MD5\"\r\n" +
                     tail);
}

// The CR LF that separates the address line from the port line stays even when there is no address
// line. It is part of the body and counts: 2 + 25 characters give Content-Length 27. Empty
// credentials leave just the colon.
TEST(DiscoverySetupCommand, OnlyAPortStartsTheBodyWithTheHttpPortLine) {
    std::string m;
    ASSERT_EQ(BuildSetupCommand(SetupCommandKind::Basic,
                                Request("", "", "", "", "81", "ID1", "", ""), {}, m),
              kSetupBuilt);
    EXPECT_EQ(m, kHead +
                     "Authorization:Basic :\r\nDevice-ID:ID1\r\nContent-Length:27\r\n\r\n"
                     "\r\nhttpport set -httpport 81\r\n");
}

// Having nothing to change is a result of its own, distinct from a refusal, and the caller's
// string is not touched.
TEST(DiscoverySetupCommand, NothingGivenSendsNothingAndSucceeds) {
    std::string m = "untouched";
    EXPECT_EQ(BuildSetupCommand(SetupCommandKind::Basic, Request("", "", "", "", ""), {}, m),
              kSetupNothing);
    EXPECT_EQ(m, "untouched");
    // The client answers 0 without a socket: nothing had to be sent.
    COrbetaIPCamEx client;
    EXPECT_EQ(client.ModifyNetwork(Request("", "", "", "", "")), 0);
    // As soon as there is a value to send, the same client without a socket fails with -1.
    EXPECT_EQ(client.ModifyNetwork(Request("10.1.1.5", "", "", "", "")), -1);
}

// Values go unquoted into a text command and its headers, so a blank, a semicolon or a line break
// could add an option, a command or a header line. Each value must therefore match its exact form,
// or the whole command is refused.
TEST(DiscoverySetupCommand, ValuesThatWouldChangeTheCameraCommandAreRefused) {
    struct Case {
        const char* name;
        SModifyNetRequest request;
    };
    // Each row spoils one thing and leaves the rest empty or acceptable, so the refusal can come
    // only from that field. The numeric rows sit outside the limits: 256 for an address number,
    // and 0 and 70000 for a port.
    const Case cases[] = {
        {"address with a command", Request("10.1.1.5;reboot", "", "", "", "")},
        {"address with three numbers", Request("10.1.1", "", "", "", "")},
        {"address number over 255", Request("10.1.1.256", "", "", "", "")},
        {"netmask with a blank", Request("", "255.255.255.0 -x", "", "", "")},
        {"gateway as a name", Request("", "", "router", "", "")},
        {"mac with five pairs", Request("", "", "", "00:11:22:33:44", "")},
        {"mac with a non-hex digit", Request("", "", "", "00:11:22:33:44:GG", "")},
        {"port with letters", Request("", "", "", "", "80a")},
        {"port zero", Request("", "", "", "", "0")},
        {"port over 65535", Request("", "", "", "", "70000")},
        {"device id with a blank", Request("10.1.1.5", "", "", "", "", "ID 1")},
        {"device id with CR LF", Request("10.1.1.5", "", "", "", "", "ID\r\nX-Evil:1")},
        // The command goes to every camera by multicast; only the device ID
        // says which one obeys.
        {"no device id", Request("10.1.1.5", "", "", "", "", "")},
        {"user with a line break", Request("10.1.1.5", "", "", "", "", "ID", "ad\nmin")},
        {"password with CR", Request("10.1.1.5", "", "", "", "", "ID", "admin", "p\rw")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string m = "untouched";
        EXPECT_EQ(BuildSetupCommand(SetupCommandKind::Basic, c.request, {}, m), kSetupRefused);
        // A refusal leaves no half-built command behind that a caller could send by mistake.
        EXPECT_EQ(m, "untouched");
    }
    std::string m;
    // The digest values stand between quotation marks in the header, so a quotation mark inside
    // the realm would end it early. The request itself is acceptable here.
    EXPECT_EQ(BuildSetupCommand(SetupCommandKind::Digest, Request("10.1.1.5", "", "", "", ""),
                                {"re\"alm", "n", "r"}, m),
              kSetupRefused);
}

}  // namespace
