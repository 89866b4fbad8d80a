// Brisko's small rules: the dialog title from the version, which adapters
// search, the search datagram it sends, and the channel document's read
// and replacement over reply bytes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "brisko/adapters.h"
#include "brisko/routerchannel.h"
#include "brisko/systemactions.h"
#include "brisko/title.h"
#include "common/discoverymsg.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"

namespace {

using namespace brisko;
using qvtest::GbkEq;

TEST(BriskoTitle, FromProductVersion) {
    const struct {
        const char* version;
        const char* title;
    } cases[] = {
        {"1.0.1.6", "一键配置工具 V1.0.1.6 "},   {"1.2", "一键配置工具 V1.2.0.0 "},
        {" 1 . 0 ", "一键配置工具 V1.0.0.0 "},   {"", "一键配置工具 V0.0.0.0 "},
        {"1.0.0.9.7", "一键配置工具 V1.0.0.9 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_THAT(MakeDialogTitle(c.version), GbkEq(c.title));
    }
}

// A card label becomes its mount folder's name; a backslash in it would be
// read as a separator by every path call, so "..\..\etc" would put the
// card's files (and the format's Test.txt) outside the card.
TEST(BriskoCards, CardsWhoseFolderCannotBeNamedAreNotOffered) {
    qvtest::TempDir tmp;
    const std::string good = tmp.path() + "/CARD";
    // "\x81\x5C" is one GBK character whose second byte is a backslash.
    const std::string chinese = tmp.path() + "/\x81\x5C\xBF\xA8";
    SystemActionsOptions options;
    options.listCards = [&] {
        return std::vector<Card>{{"/dev/sdb1", tmp.path() + "/..\\..\\etc", {}},
                                 {"/dev/sdc1", good, {}},
                                 {"/dev/sdd1", chinese, {}},
                                 {"/dev/sde1", "", {}}};
    };
    std::vector<std::string> devices;
    for (const Card& card : MakeSystemActions(options)->ListCards()) {
        devices.push_back(card.device);
    }
    EXPECT_EQ(devices, (std::vector<std::string>{"/dev/sdc1", "/dev/sdd1", "/dev/sde1"}));
}

// The mount folder is named after the label; a label character GBK lacks
// reads back as "?", naming another card's folder (or none). Only a folder
// that lies on the card's own device counts as the card's.
TEST(BriskoCards, AMountFolderOnAnotherDeviceIsNotTheCard) {
    qvtest::TempDir tmp;
    struct stat folder {};
    ASSERT_EQ(::stat(tmp.path().c_str(), &folder), 0);
    std::string own, other;
    if (DIR* dev = ::opendir("/dev")) {
        while (const dirent* entry = ::readdir(dev)) {
            const std::string path = std::string("/dev/") + entry->d_name;
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
                continue;
            }
            (st.st_rdev == folder.st_dev ? own : other) = path;
        }
        ::closedir(dev);
    }
    if (other.empty()) {
        GTEST_SKIP() << "no block device in /dev";
    }
    EXPECT_FALSE(MountFolderIsOnDevice({other, tmp.path(), {}}));
    EXPECT_FALSE(MountFolderIsOnDevice({other, tmp.path() + "/?", {}}));
    EXPECT_FALSE(MountFolderIsOnDevice({tmp.path(), tmp.path(), {}}));  // no device node
    if (!own.empty()) {
        ASSERT_EQ(::mkdir(tmp.Path("card").c_str(), 0755), 0);
        EXPECT_TRUE(MountFolderIsOnDevice({own, tmp.Path("card"), {}}));
        EXPECT_FALSE(MountFolderIsOnDevice({own, tmp.Path("missing"), {}}));
        EXPECT_FALSE(MountFolderIsOnDevice({own, "", {}}));
    }
}

TEST(BriskoAdapters, VirtualBoxAndVmwareAdaptersAreNotReal) {
    EXPECT_TRUE(IsVirtualAdapter("vboxnet0", ""));
    EXPECT_TRUE(IsVirtualAdapter("vmnet8", ""));
    EXPECT_TRUE(IsVirtualAdapter("enp0s9", "vboxnetadp"));
    EXPECT_TRUE(IsVirtualAdapter("eth2", "vmnet"));
    EXPECT_FALSE(IsVirtualAdapter("eth0", "e1000e"));
    EXPECT_FALSE(IsVirtualAdapter("enp3s0", "r8169"));
    EXPECT_FALSE(IsVirtualAdapter("wlan0", ""));
}

TEST(BriskoSearch, TheSearchIsThe197ByteHdsSearchWithSequenceOne) {
    std::mt19937 random(7);
    const std::string clientId = MakeClientId(random);
    ASSERT_EQ(clientId.size(), 32u);
    EXPECT_EQ(clientId.substr(0, 4), "Vorn");
    const std::string search = BuildSearchV11(clientId, 1);
    EXPECT_EQ(search.size(), 197u);
    EXPECT_EQ(SearchV11Checksum(1), "ca75aba4d64bd47b0e94157245631b11");
    EXPECT_NE(search.find("X-Content-Checksum:ca75aba4d64bd47b0e94157245631b11\r\n"),
              std::string::npos);
    EXPECT_NE(search.find("CSeq:1\r\n"), std::string::npos);
    EXPECT_NE(search.find("X-Session-Id:1\r\n"), std::string::npos);
}

struct ReadCase {
    const char* name;
    ChannelFamily family;
    std::string reply;
    int result;
    const char* channel;
};

// The settings file's netmask: four numbers read as sscanf "%u" reads
// them, each 0..255, contiguous ones; a number beyond unsigned is refused,
// never wrapped into 255.
TEST(BriskoNetmask, PrefixOfTheSettingsNetmask) {
    const struct {
        const char* netmask;
        int prefix;
    } cases[] = {
        {"255.255.255.0", 24},
        {"255.255.254.0", 23},
        {"255.255.255.255", 32},
        {"128.0.0.0", 1},
        {" 255. +255.255.-0", 24},
        {"0.0.0.0", -1},
        {"255.0.255.0", -1},
        {"255.255.255.256", -1},
        {"255.255.255.0 ", -1},
        {"255.255.255", -1},
        {"255.255.255.0.", -1},
        {"255.255.255.-1", -1},
        {"", -1},
        {"4294967551.255.255.0", -1},  // 2^32 + 255
        {"255.255.255.4294967296", -1},
        {"255.255.255.18446744073709551616", -1},
        {"255.255.255.-4294967296", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.netmask);
        EXPECT_EQ(NetmaskPrefix(c.netmask), c.prefix);
    }
}

TEST(BriskoChannelDocument, ReadTable) {
    const ReadCase cases[] = {
        {"gateway channel text", ChannelFamily::Gateway, R"({"WifiChn":"6"})", 0, "6"},
        {"key without regard to case", ChannelFamily::Gateway, R"(x{"wifichn":"11"})", 0, "11"},
        {"a numeric channel reads as empty", ChannelFamily::Gateway, R"({"WifiChn":6})", -5, ""},
        {"an empty channel", ChannelFamily::Gateway, R"({"WifiChn":""})", -5, ""},
        {"no item", ChannelFamily::Gateway, R"({"Other":"6"})", -1, "unchanged"},
        {"no brace", ChannelFamily::Gateway, "WifiChn=6", -1, "unchanged"},
        {"not JSON", ChannelFamily::Gateway, "{WifiChn:6", -1, "unchanged"},
        {"wireless channel", ChannelFamily::Wireless,
         R"({"accessPointMode":{"wirelessApMode80211nChannel":"1"}})", 0, "1"},
        {"wireless item at the top level does not count", ChannelFamily::Wireless,
         R"({"wirelessApMode80211nChannel":"1"})", -1, "unchanged"},
        {"accessPointMode that is no object", ChannelFamily::Wireless,
         R"({"accessPointMode":["wirelessApMode80211nChannel"]})", -1, "unchanged"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string channel = "unchanged";
        EXPECT_EQ(ReadChannelFromReply(c.reply, c.family, channel), c.result);
        EXPECT_EQ(channel, c.channel);
    }
}

TEST(BriskoChannelDocument, ReplacementKeepsTheRoutersKeySpellingAndEverythingElse) {
    std::string document;
    ASSERT_EQ(ReplaceChannelInReply(R"({"wifiCHN":6,"Band":"2.4G","List":[1,2]})",
                                    ChannelFamily::Gateway, "11", document),
              0);
    EXPECT_EQ(document,
              "{\n\t\"wifiCHN\":\t\"11\",\n\t\"Band\":\t\"2.4G\",\n\t\"List\":\t[1, 2]\n}");
    EXPECT_EQ(ReplaceChannelInReply(R"({"Band":"2.4G"})", ChannelFamily::Gateway, "11", document),
              -1);
}

}  // namespace
