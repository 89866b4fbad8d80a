// The small rules behind discovery: which local addresses search, how a
// cloud ID follows from a device ID, hex pairs, and which local address
// belongs to a camera's network.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/devsearchinfo.h"
#include "common/ipv4addr.h"
#include "common/localaddr.h"
#include "common/logfile.h"
#include "common/orbetaipcamex.h"
#include "pl/path.h"
#include "qvtest/files.h"
#include "qvtest/ipv4.h"
#include "qvtest/temp_dir.h"

namespace {

using qvtest::Ip;

TEST(DiscoveryRules, UsableHostAddresses) {
    // The pairs sit on both sides of each limit: 223 passes as first number and 224 does not,
    // 169.1 passes and 169.254 does not. A last number of 0 or 255 is refused.
    const struct {
        const char* ip;
        bool usable;
    } cases[] = {
        {"192.168.1.10", true},   {"169.1.2.3", true},       {"10.20.30.40", true},
        {"0.1.2.3", false},       {"224.0.0.1", false},      {"255.1.2.3", false},
        {"127.0.0.1", false},     {"127.1.2.3", false},      {"169.254.3.4", false},
        {"10.0.0.0", false},      {"10.255.255.255", false}, {"192.168.1.0", false},
        {"192.168.1.255", false}, {"223.255.254.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        EXPECT_EQ(IsValidHostIPv4(Ip(c.ip)), c.usable);
    }
}

TEST(DiscoveryRules, DottedAddressesAreStrict) {
    // The 7 is a marker: a refused text must leave the caller's value as it was.
    std::uint32_t ip = 7;
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "1.2.3.256", "1..2.3", "a.b.c.d", "1.2.3.4 ",
                            " 1.2.3.4", "1.2.3.0004", "1.2.3.-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseDottedIPv4(bad, ip));
        EXPECT_EQ(ip, 7u);
    }
    // A leading zero does not mean octal: "020" is 20, not 16. Three digits are the limit, which
    // is why "0004" is refused above.
    EXPECT_TRUE(ParseDottedIPv4("10.020.3.4", ip));
    EXPECT_EQ(FormatIPv4(ip), "10.20.3.4");
}

TEST(DiscoveryRules, CloudIdFromFourteenCharacterDeviceIdsOnly) {
    // The length must be exactly 14; otherwise the cloud ID already present is kept. The last case
    // shows that letters are not checked: four characters and the 0 go, and nine x remain.
    const struct {
        const char* deviceId;
        const char* before;
        const char* after;
    } cases[] = {
        {"ABCD0123456789", "REPORTEDCLOUD", "123456789"},
        {"ABCD1234567890", "REPORTEDCLOUD", "1234567890"},
        {"ABCD012345678", "REPORTEDCLOUD", "REPORTEDCLOUD"},    // 13 characters
        {"ABCD01234567890", "REPORTEDCLOUD", "REPORTEDCLOUD"},  // 15 characters
        {"", "REPORTEDCLOUD", "REPORTEDCLOUD"},
        {"abcd0xxxxxxxxx", "", "xxxxxxxxx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceId);
        char cloud[32] = {};
        std::strcpy(cloud, c.before);
        CloudIdFromDeviceId(c.deviceId, cloud);
        EXPECT_STREQ(cloud, c.after);
    }
}

TEST(DiscoveryRules, HexPairs) {
    // Exactly two hex digits are accepted, in either case. A failure gives -1, which no byte value
    // from 0 to 255 can be mistaken for.
    const struct {
        const char* text;
        int value;
    } cases[] = {{"00", 0}, {"ff", 255}, {"FF", 255}, {"a5", 0xA5}, {"7", -1},
                 {"", -1},  {"123", -1}, {"g0", -1},  {"0x", -1},   {" 1", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexPairToByte(c.text), c.value);
    }
    EXPECT_EQ(HexPairToByte(nullptr), -1);
}

// The strings are copied without a length check, so callers must pass addresses that fit the
// entry's fields.
LocalAddressEntry Entry(const char* ip, const char* mask = "255.255.255.0") {
    LocalAddressEntry e{};
    std::strcpy(e.szAddress, ip);
    std::strcpy(e.szNetmask, mask);
    return e;
}

TEST(DiscoveryRules, LocalAddressForADeviceMatchesTheFirstTwoNumbers) {
    const std::vector<LocalAddressEntry> list = {Entry("0.0.0.0"), Entry("192.168.5.2"),
                                                 Entry("10.20.1.1"), Entry("192.168.1.2")};
    // The large numbers are chosen to wrap onto local ones: 4294967488 is 2^32 + 192, so cut to 32
    // bits it would match 192.168.
    const struct {
        const char* device;
        const char* local;
    } cases[] = {
        {"192.168.1.88", "192.168.5.2"},  // first entry in list order wins
        {"10.20.99.99", "10.20.1.1"},
        {"10.21.1.1", ""},
        {"0.0.3.4", ""},  // "0.0.0.0" entries are passed over
        {"not an address", ""},
        {"192.168", ""},
        {" 10. 20.1.1", "10.20.1.1"},  // read as sscanf "%d" reads: blanks, a sign
        {"+10.20.-1.1", "10.20.1.1"},
        {"10.20.1.1 ", ""},  // nothing may follow
        {"10.20.1.1.", ""},
        // Numbers beyond int are no address, never wrapped onto a local one.
        {"4294967488.168.1.88", ""},
        {"10.4294967316.1.1", ""},
        {"-4294967286.20.1.1", ""},
        {"192.168.1.99999999999999999999", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(FindLocalIpFor(list, c.device), c.local);
    }
}

TEST(DiscoveryRules, SearchFieldsAreBoundedAndTerminated) {
    char field[8];
    // Filling with 'X' means that no NUL is there by chance, so each terminator found later was
    // written by a copy.
    std::memset(field, 'X', sizeof field);
    CopySearchField(field, std::string_view("abcdefghijkl"));
    EXPECT_STREQ(field, "abcdefg");
    // The third argument limits the characters taken, below what the field could hold.
    CopySearchField(field, std::string_view("abcdef"), 3);
    EXPECT_STREQ(field, "abc");
    // The explicit length of 5 puts the NUL inside the view; without it the view would end at "ab"
    // and test nothing.
    CopySearchField(field, std::string_view("ab\0cd", 5));
    EXPECT_STREQ(field, "ab");
    EXPECT_EQ(field[7], '\0');
}

// The guard of the test binaries: the real client does not open search
// sockets from this machine's own network namespace.
TEST(DiscoveryGuard, InitOutsideATestNamespaceOpensNothing) {
    // The log directory is set before the client exists, so the refusal is written where the test
    // can read it.
    qvtest::TempDir tmp;
    SetLogDir(tmp.Path("logs"));
    COrbetaIPCamEx client;
    client.Init();
    EXPECT_EQ(client.SocketCount(), 0);
    EXPECT_EQ(client.SendSearchV11(), -1);
    // The list starts null and must still be null after the failed receive, so there is nothing to
    // free.
    SSearchReplyNode* list = nullptr;
    EXPECT_EQ(client.RecvSearchReplies(list), -1);
    EXPECT_EQ(list, nullptr);
    const auto log = qvtest::ReadFile(pl::NativePath(GetLogFilePath()));
    // This must be an ASSERT, because the next line dereferences the log text.
    ASSERT_TRUE(log.has_value());
    EXPECT_NE(log->find("discovery Init refused"), std::string::npos) << *log;
}

}  // namespace
