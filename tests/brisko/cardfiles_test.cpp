// Card Wi-Fi files, the device-address counter and folder copies on real
// files in a temporary folder that stands in for the cards.
#include "brisko/cardfiles.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <utility>
#include <vector>

#include "log_line.h"
#include "pl/file.h"
#include "pl/profile.h"
#include "qvtest/file_size_limit.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"

namespace {

using qvtest::GbkEq;

using briskotest::LogLine;

// The tests share one log and one count of addresses taken. Together they show what a card's
// operator would read and whether a card that was refused used up an address. A test that checks
// several runs clears them in between.
class CardFilesTest : public ::testing::Test {
  protected:
    std::string Config() { return tmp_.Path("config.ini"); }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void WriteConfig(const std::string& text) { ASSERT_TRUE(qvtest::WriteFile(Config(), text)); }
    // One counter state serves all the takes of a call, but each call begins with a new one, so
    // its first number depends on the file. A missing number fails the test and goes into the list
    // as -1, which keeps the positions right.
    std::vector<int> Take(int count, int cards) {
        std::vector<int> out;
        brisko::IpCounter state;
        for (int i = 0; i < count; ++i) {
            const std::optional<int> n = brisko::TakeDeviceNumber(Config(), state, cards);
            EXPECT_TRUE(n.has_value());
            out.push_back(n.value_or(-1));
        }
        return out;
    }
    brisko::LogSink Sink() {
        // The text is copied because the view need not outlive the call. A false flag marks an
        // error line.
        return [this](std::string_view text, bool normal) {
            log_.push_back({std::string(text), normal});
        };
    }
    // The result of mkdir is not checked, so a folder that already exists is simply used. Parent
    // folders are not made: a nested card needs a call for its parent first.
    std::string Card(const std::string& name) {
        const std::string path = tmp_.Path(name);
        ::mkdir(path.c_str(), 0755);
        return path;
    }
    // Writes the general file with a fixed address; counts the takes.
    void WriteIni(const std::string& card, brisko::CardWifi wifi = {"QV_AP", "pw-1", "192.168.9.1"},
                  std::optional<std::string> ip = "192.168.9.14") {
        // The address comes through a callback, so the count in it shows whether the writer asked
        // for one at all. Cards that are refused must not ask.
        brisko::WriteProductionTestIni(
            card, wifi,
            [&] {
                ++takes_;
                return ip;
            },
            Sink());
    }

    qvtest::TempDir tmp_;
    std::vector<LogLine> log_;
    int takes_ = 0;
};

TEST_F(CardFilesTest, CounterRunsThroughTheRangeAndIsKeptInTheFile) {
    // The range 10 to 15 includes both ends. Starting at 14, three takes give 14, 15 and, after
    // the wrap, 10. The file then holds 11, the next number to hand out, and its other lines stay
    // byte for byte.
    WriteConfig("[Range]\r\nipBegin=10\r\nipEnd=15\r\n[Config]\r\nipCount=14\r\n");
    EXPECT_EQ(Take(3, 3), (std::vector<int>{14, 15, 10}));
    EXPECT_EQ(qvtest::ReadFile(Config()),
              "[Range]\r\nipBegin=10\r\nipEnd=15\r\n[Config]\r\nipCount=11\r\n");
}

TEST_F(CardFilesTest, RangeTooSmallForTheCardsIsWidenedAndTheCounterRestarts) {
    // Six numbers cannot serve eight cards, so the end moves to 10 + 8 - 1 = 17 while the
    // beginning stays. The counter starts over at 10 instead of going on from 14, and 11 is stored
    // as the next number.
    WriteConfig("[Range]\r\nipBegin=10\r\nipEnd=15\r\n[Config]\r\nipCount=14\r\n");
    EXPECT_EQ(Take(1, 8), (std::vector<int>{10}));
    EXPECT_EQ(pl::ProfileInt(Config(), "Range", "ipBegin", -1), 10);
    EXPECT_EQ(pl::ProfileInt(Config(), "Range", "ipEnd", -1), 17);
    EXPECT_EQ(pl::ProfileInt(Config(), "Config", "ipCount", -1), 11);
}

TEST_F(CardFilesTest, RangeTheResetCannotMendGivesNoNumber) {
    // The last three hold numbers at the ends of int, which the reset widens
    // without overflow.
    const std::pair<const char*, int> cases[] = {{"ipBegin=0\r\nipEnd=15", 3},
                                                 {"ipBegin=250\r\nipEnd=10", 10},
                                                 {"ipBegin=2147483647\r\nipEnd=15", 3},
                                                 {"ipBegin=2147483647\r\nipEnd=2147483647", 0},
                                                 {"ipBegin=-2147483648\r\nipEnd=2147483647", 3}};
    // Widening moves the end only, so it cannot help a beginning that is out of bounds, such as 0.
    // With 250 and ten cards the end would have to be 259, past the limit of 254.
    for (const auto& [range, cards] : cases) {
        SCOPED_TRACE(range);
        WriteConfig(std::string("[Range]\r\n") + range + "\r\n");
        brisko::IpCounter state;
        EXPECT_FALSE(brisko::TakeDeviceNumber(Config(), state, cards).has_value());
        // The file has no ipCount to begin with, so getting the default of -1 back shows that a
        // failed take stores no counter.
        EXPECT_EQ(pl::ProfileInt(Config(), "Config", "ipCount", -1), -1);
    }
}

TEST_F(CardFilesTest, DeviceAddresses) {
    // In the plain form the number replaces the last part of the gateway. The compatible rows all
    // fit (n % 10 + 1) * 11: 15 gives 6 * 11 = 66 and 19 gives 10 * 11 = 110. Here 10 and 20 share
    // one address, since only the last digit counts.
    const struct {
        int n;
        bool compatible;
        const char* address;
    } cases[] = {{14, false, "192.168.1.14"},
                 {10, true, "192.168.1.11"},
                 {19, true, "192.168.1.110"},
                 {20, true, "192.168.1.11"},
                 {15, true, "192.168.1.66"}};
    for (const auto& c : cases) {
        EXPECT_EQ(brisko::MakeDeviceAddress("192.168.1.1", c.n, c.compatible), c.address) << c.n;
    }
    // A gateway that is empty or has only three parts gives an empty address, not a partly built
    // one.
    EXPECT_EQ(brisko::MakeDeviceAddress("", 10, false), "");
    EXPECT_EQ(brisko::MakeDeviceAddress("192.168.1", 10, false), "");
}

TEST_F(CardFilesTest, RangeRule) {
    // Both ends count, so 10 to 15 holds exactly six cards. The beginning must be at least 1, the
    // end at most 254, and the end must lie above the beginning: 10 to 10 is refused even for a
    // single card.
    EXPECT_TRUE(brisko::IsIpRangeValid(10, 15, 6));
    EXPECT_FALSE(brisko::IsIpRangeValid(10, 15, 7));
    EXPECT_FALSE(brisko::IsIpRangeValid(0, 15, 1));
    EXPECT_FALSE(brisko::IsIpRangeValid(10, 10, 1));
    EXPECT_FALSE(brisko::IsIpRangeValid(10, 255, 1));
    EXPECT_TRUE(brisko::IsIpRangeValid(1, 254, 0));
}

TEST_F(CardFilesTest, NewFileGetsTheWifiSection) {
    const std::string card = Card("a");
    WriteIni(card);
    EXPECT_EQ(qvtest::ReadFile(card + "/production_test.ini"),
              "[wifi]\r\nssid=QV_AP\r\npsk=pw-1\r\nip=192.168.9.14\r\ngw=192.168.9.1\r\n\r\n");
    // The log shows the same section as the file, but without the line ends that close it.
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].text,
              "[wifi]\r\nssid=QV_AP\r\npsk=pw-1\r\nip=192.168.9.14\r\ngw=192.168.9.1");
    EXPECT_TRUE(log_[0].normal);
}

TEST_F(CardFilesTest, ExistingWifiValuesAreUpdatedInPlace) {
    const std::string card = Card("a");
    const std::string path = card + "/production_test.ini";
    // The old section has only an ssid, so one value is replaced and three are added. The blank
    // line, the other section and the note after it must come through unchanged.
    ASSERT_TRUE(
        qvtest::WriteFile(path, "[wifi]\r\nssid=old\r\n\r\n[test]\r\nitem=1\r\n; note\r\n"));
    WriteIni(card);
    EXPECT_EQ(qvtest::ReadFile(path),
              "[wifi]\r\nssid=QV_AP\r\npsk=pw-1\r\nip=192.168.9.14\r\ngw=192.168.9.1\r\n\r\n"
              "[test]\r\nitem=1\r\n; note\r\n");
}

TEST_F(CardFilesTest, FileWithoutWifiValuesKeepsItsWholeContentBehindTheNewSection) {
    const std::string card = Card("a");
    const std::string path = card + "/production_test.ini";
    std::string old = "[test]\r\n";
    // More than 5000 bytes of distinct lines, so content that was cut short or repeated would show
    // in the comparison.
    while (old.size() < 5000) {
        old += "item" + std::to_string(old.size()) + "=value\r\n";
    }
    ASSERT_TRUE(qvtest::WriteFile(path, old));
    WriteIni(card);
    EXPECT_EQ(
        qvtest::ReadFile(path),
        "[wifi]\r\nssid=QV_AP\r\npsk=pw-1\r\nip=192.168.9.14\r\ngw=192.168.9.1\r\n\r\n" + old);
}

TEST_F(CardFilesTest, BatteryGatewayFromTheComboAndItsRedLineWhenEmpty) {
    const std::string card = Card("a");
    // The last field marks the battery form. Its empty gateway does not stop the write: gw= goes
    // into the file without a value, and the error line comes before the second log line.
    WriteIni(card, {"QV_AP", "pw-1", "", true});
    EXPECT_EQ(qvtest::ReadFile(card + "/production_test.ini"),
              "[wifi]\r\nssid=QV_AP\r\npsk=pw-1\r\nip=192.168.9.14\r\ngw=\r\n\r\n");
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_THAT(log_[0].text, GbkEq("获取IP为空，请重启工具！！"));
    EXPECT_FALSE(log_[0].normal);
}

TEST_F(CardFilesTest, CardsThatCannotTakeTheFileTakeNoAddress) {
    const std::string card = Card("a");
    // A folder in the file's place makes opening it fail for any user, which permission bits would
    // not do for root.
    ASSERT_EQ(::mkdir((card + "/production_test.ini").c_str(), 0755), 0);
    WriteIni(card);
    EXPECT_EQ(takes_, 0);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_FALSE(log_[0].normal);
    // rfind with position 0 is a test for the beginning of the text. The length check after it
    // makes sure that something stands between the fixed words and the line end, so the error code
    // is not missing.
    EXPECT_EQ(log_[0].text.rfind(std::string("打开配置文件失败，错误码："), 0), 0u) << log_[0].text;
    EXPECT_NE(log_[0].text.size(), std::string("打开配置文件失败，错误码：\r\n").size());

    log_.clear();
    const std::string bad = Card("b");
    // The line end in the ssid would smuggle an ip line of its own into the section. The card is
    // refused before an address is taken and before a file is made.
    WriteIni(bad, {"QV\r\nip=1.2.3.4", "pw", "192.168.9.1"});
    EXPECT_EQ(takes_, 0);
    EXPECT_FALSE(pl::FileExists(bad + "/production_test.ini"));
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_FALSE(log_[0].normal);
}

TEST_F(CardFilesTest, NoAddressLeavesTheCardAsItWas) {
    const std::string card = Card("a");
    // Without an address there is nothing complete to write, so a card without the file gets none,
    // and a file already there keeps its bytes. Each of the two runs leaves one log line.
    WriteIni(card, {"QV_AP", "pw-1", "192.168.9.1"}, std::nullopt);
    EXPECT_FALSE(pl::FileExists(card + "/production_test.ini"));
    ASSERT_TRUE(qvtest::WriteFile(card + "/production_test.ini", "[x]\r\n"));
    WriteIni(card, {"QV_AP", "pw-1", "192.168.9.1"}, std::nullopt);
    EXPECT_EQ(qvtest::ReadFile(card + "/production_test.ini"), "[x]\r\n");
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_FALSE(log_[1].normal);
}

// A stick with a Linux file system may hold links and pipes where the card
// files go. Nothing outside the card is read into a card file or written,
// and a pipe never holds the dialog.
TEST_F(CardFilesTest, CardEntriesThatAreLinksOrPipesAreRefused) {
    const std::string outside = Card("outside");
    const std::string secret = outside + "/secret";
    ASSERT_TRUE(qvtest::WriteFile(secret, "[keys]\r\nprivate=1\r\n"));
    // Counts into the same takes_ as WriteIni, so one check after each case serves both writers.
    const auto ptz = [&](const std::string& card) {
        return brisko::WritePtzWifiConfig(
            card, {false, "AP", "pw", "255.255.255.0", "192.168.1.1"},
            [&] {
                ++takes_;
                return std::optional<std::string>("192.168.1.14");
            },
            Sink(), [](std::string_view) {});
    };
    const struct {
        const char* name;
        const char* entry;  // made on the card
        bool fifo;          // else a link to `target`
        std::string target;
        std::function<void(const std::string& card)> write;
    } cases[] = {
        {"ini link", "production_test.ini", false, secret, [&](auto& c) { WriteIni(c); }},
        {"ini pipe", "production_test.ini", true, "", [&](auto& c) { WriteIni(c); }},
        {"ifcfg link", "wifi/ifcfg.wlan0", false, secret, [&](auto& c) { EXPECT_FALSE(ptz(c)); }},
        {"wifi folder link", "wifi", false, outside, [&](auto& c) { EXPECT_FALSE(ptz(c)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The card first gets an empty wifi folder. The rmdir then matters only for the last case,
        // where the entry is that folder and must make room for the link; for the others the entry
        // does not exist yet and the call just fails.
        const std::string card = Card(std::string("card-") + c.name);
        ::mkdir((card + "/wifi").c_str(), 0755);
        ::rmdir((card + "/" + c.entry).c_str());
        const std::string entry = card + "/" + c.entry;
        if (c.fifo) {
            // A plain open of a pipe for reading waits until a writer comes. There is none here,
            // so a writer that opened it that way would hang the test.
            ASSERT_EQ(::mkfifo(entry.c_str(), 0644), 0);
        } else {
            ASSERT_EQ(::symlink(c.target.c_str(), entry.c_str()), 0);
        }
        log_.clear();
        takes_ = 0;
        c.write(card);
        EXPECT_EQ(takes_, 0);
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_FALSE(log_[0].normal);
        // The secret is read again after each case because writing through a link would change the
        // target, not the card. The check after it covers the linked wifi folder, where a new file
        // would turn up outside.
        EXPECT_EQ(qvtest::ReadFile(secret), "[keys]\r\nprivate=1\r\n");
        EXPECT_FALSE(pl::FileExists(outside + "/ifcfg.wlan0"));
    }

    // A folder of the card that links out takes no copy.
    const std::string src = Card("src");
    ASSERT_EQ(::mkdir((src + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(qvtest::WriteFile(src + "/sub/run.sh", "x"));
    const std::string card = Card("card-folder");
    // The source has a real folder named sub, but on the card that name leads outside. The copy
    // has to report failure, and run.sh must not arrive behind the link.
    ASSERT_EQ(::symlink(outside.c_str(), (card + "/sub").c_str()), 0);
    EXPECT_FALSE(brisko::CopyFolderCounted(src, card));
    EXPECT_FALSE(pl::FileExists(outside + "/run.sh"));
}

// A write that fails half-way (a full card; here the file-size limit) leaves
// the card's earlier file as it was, never a cut one.
TEST_F(CardFilesTest, AWriteThatFailsHalfWayKeepsTheEarlierFile) {
    const std::string card = Card("a");
    const std::string ini = card + "/production_test.ini";
    // The earlier contents are longer than the limit set below and unlike the new text, so a cut,
    // emptied or half-replaced file would not compare equal.
    const std::string earlier = "[test]\r\nitem=" + std::string(200, 'v') + "\r\n";
    ASSERT_TRUE(qvtest::WriteFile(ini, earlier));
    ASSERT_EQ(::mkdir((card + "/wifi").c_str(), 0755), 0);
    const std::string ifcfg = card + "/wifi/ifcfg.wlan0";
    ASSERT_TRUE(qvtest::WriteFile(ifcfg, std::string(500, 'x')));

    bool ptzResult = false;
    {
        // The limit holds for this block only, so it covers both writes and is gone before the
        // results are checked.
        const qvtest::FileSizeLimit full(50);
        WriteIni(card);
        ptzResult = brisko::WritePtzWifiConfig(
            card, {true, "AP", "pw", "255.255.255.0", "192.168.1.1"},
            [] { return std::optional<std::string>("192.168.1.14"); }, Sink(),
            [](std::string_view) {});
    }

    EXPECT_EQ(qvtest::ReadFile(ini), earlier);
    EXPECT_EQ(qvtest::ReadFile(ifcfg), std::string(500, 'x'));
    // A write that fails is told through the log line, not through the result, which stays true.
    // The false result is seen in this file for cards refused before the write, such as those with
    // links or a bad netmask.
    EXPECT_TRUE(ptzResult);
    ASSERT_EQ(log_.size(), 2u);
    for (const LogLine& line : log_) {
        EXPECT_FALSE(line.normal);
        EXPECT_EQ(line.text.rfind(std::string("写入配置文件失败："), 0), 0u) << line.text;
    }
    // No temporary file is left beside them.
    EXPECT_EQ(pl::FindFiles(card + "/*").size(), 2u);
}

TEST_F(CardFilesTest, PtzFileBytes) {
    // The dynamic form leaves out the address, netmask and gateway it was given, and neither form
    // ends with a line end. The static form therefore begins its extra lines with one.
    EXPECT_EQ(
        brisko::PtzWifiText(false, "AP", "pw", "192.168.1.14", "255.255.255.0", "192.168.1.1"),
        "DHCP=yes\r\nDHCP_DNS=yes\r\nWIFI_SSID=AP\r\nWIFI_PSK=pw\r\nWIFI_KEY_MGMT=WPA2-PSK");
    EXPECT_EQ(brisko::PtzWifiText(true, "AP", "pw", "192.168.1.14", "255.255.255.0", "192.168.1.1"),
              "DHCP=no\r\nDHCP_DNS=yes\r\nWIFI_SSID=AP\r\nWIFI_PSK=pw\r\nWIFI_KEY_MGMT=WPA2-PSK"
              "\r\nIP=192.168.1.14\r\nNETMASK=255.255.255.0\r\nGATEWAY=192.168.1.1");

    const std::string card = Card("a");
    ASSERT_TRUE(::mkdir((card + "/wifi").c_str(), 0755) == 0);
    // The old file is longer than the new text, so leftover bytes at the end would show.
    ASSERT_TRUE(qvtest::WriteFile(card + "/wifi/ifcfg.wlan0", std::string(500, 'x')));
    std::string shown;
    brisko::WritePtzWifiConfig(
        card, {true, "AP", "pw", "255.255.255.0", "192.168.1.1"},
        [] { return std::optional<std::string>("192.168.1.14"); }, Sink(),
        [&](std::string_view text) { shown = std::string(text); });
    const std::string expected =
        brisko::PtzWifiText(true, "AP", "pw", "192.168.1.14", "255.255.255.0", "192.168.1.1");
    EXPECT_EQ(qvtest::ReadFile(card + "/wifi/ifcfg.wlan0"), expected);
    // The callback receives the very text that went into the file, so what is shown and what is
    // stored cannot differ.
    EXPECT_EQ(shown, expected);
}

// The netmask comes from the router's answer: one holding a line end would
// add lines to the static file, so that card keeps its file and takes no
// address. The dynamic form does not write the netmask at all.
TEST_F(CardFilesTest, PtzNetmaskWithALineEndIsRefusedInTheStaticForm) {
    const std::string card = Card("a");
    ASSERT_TRUE(::mkdir((card + "/wifi").c_str(), 0755) == 0);
    ASSERT_TRUE(qvtest::WriteFile(card + "/wifi/ifcfg.wlan0", "old"));
    int takes = 0;
    const auto take = [&] {
        ++takes;
        return std::optional<std::string>("192.168.1.14");
    };
    // The netmask carries a second line that would set another gateway if it were written as it
    // stands.
    const brisko::PtzWifi hostile{true, "AP", "pw", "255.255.255.0\nGATEWAY=10.9.9.9",
                                  "192.168.1.1"};
    EXPECT_FALSE(brisko::WritePtzWifiConfig(card, hostile, take, Sink(), [](std::string_view) {}));
    EXPECT_EQ(qvtest::ReadFile(card + "/wifi/ifcfg.wlan0"), "old");
    EXPECT_EQ(takes, 0);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_FALSE(log_[0].normal);
    EXPECT_THAT(log_[0].text, GbkEq("路由器子网掩码含有换行符，未写入配置文件"));

    // The same netmask is harmless in this form because it never reaches the file. That is also
    // why the expected text can be built with three empty values.
    brisko::PtzWifi dynamic = hostile;
    dynamic.staticAddress = false;
    EXPECT_TRUE(brisko::WritePtzWifiConfig(card, dynamic, take, Sink(), [](std::string_view) {}));
    EXPECT_EQ(qvtest::ReadFile(card + "/wifi/ifcfg.wlan0"),
              brisko::PtzWifiText(false, "AP", "pw", "", "", ""));
}

TEST_F(CardFilesTest, FolderCopiesTheTreeOverwritingAndNeverFollowsFolderLinks) {
    const std::string src = Card("src");
    ASSERT_EQ(::mkdir((src + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(qvtest::WriteFile(src + "/a.bin", "new-a"));
    ASSERT_TRUE(qvtest::WriteFile(src + "/.hidden", "h"));
    ASSERT_TRUE(qvtest::WriteFile(src + "/sub/b.txt", "b"));
    const std::string outside = Card("outside");
    ASSERT_TRUE(qvtest::WriteFile(outside + "/secret", "s"));
    // The link sits in the source this time. It is left out without counting as a failure, so the
    // copy still returns true and nothing named link appears on the card.
    ASSERT_EQ(::symlink(outside.c_str(), (src + "/link").c_str()), 0);
    const std::string card = Card("card");
    ASSERT_TRUE(qvtest::WriteFile(card + "/a.bin", "old"));

    EXPECT_TRUE(brisko::CopyFolderCounted(src, card));
    EXPECT_EQ(qvtest::ReadFile(card + "/a.bin"), "new-a");
    EXPECT_EQ(qvtest::ReadFile(card + "/.hidden"), "h");
    EXPECT_EQ(qvtest::ReadFile(card + "/sub/b.txt"), "b");
    EXPECT_FALSE(pl::FileExists(card + "/link"));

    // An empty source name and a missing source folder are both failures, not empty copies that
    // succeed.
    EXPECT_FALSE(brisko::CopyFolderCounted("", card));
    EXPECT_FALSE(brisko::CopyFolderCounted(tmp_.Path("missing"), card));
    // A folder on the card now has the name of a source file, so that one file cannot be written
    // and the counted copy must return false.
    ASSERT_EQ(::mkdir((card + "/sub/b.txt.dir").c_str(), 0755), 0);
    ASSERT_TRUE(qvtest::WriteFile(src + "/sub/b.txt.dir", "file over a folder"));
    EXPECT_FALSE(brisko::CopyFolderCounted(src, card));
    // This variant is checked by its effect alone. The second card is new, so no folder stands in
    // the way there.
    brisko::CopyFolder(src, Card("second"));
    EXPECT_EQ(qvtest::ReadFile(tmp_.Path("second/sub/b.txt")), "b");
}

// A placement folder filled on a Linux disk may hold a name with
// backslashes: it is no path, so the copy neither reads nor writes beside
// the two folders.
TEST_F(CardFilesTest, FolderCopyKeepsNamesWithBackslashesInsideBothFolders) {
    const std::string src = Card("src");
    // If the backslash were taken as a separator, this name would mean station.ini one level above
    // src. The file made on the next line waits there, so such a read would find something to
    // copy.
    ASSERT_TRUE(qvtest::WriteFile(src + "/..\\station.ini", "copy of nothing"));
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("station.ini"), "beside the source"));
    ASSERT_TRUE(qvtest::WriteFile(src + "/a.bin", "a"));
    // The card lies one level deeper than the source, so a copy that escaped would land at
    // cards/station.ini and not on top of the file beside the source. The two mistakes can then be
    // told apart.
    Card("cards");
    const std::string card = Card("cards/card");

    // The odd name does not make the copy fail, and the ordinary file next to it still arrives.
    EXPECT_TRUE(brisko::CopyFolderCounted(src, card));
    EXPECT_EQ(qvtest::ReadFile(card + "/a.bin"), "a");
    EXPECT_FALSE(pl::FileExists(tmp_.Path("cards/station.ini")));
    EXPECT_EQ(qvtest::ReadFile(tmp_.Path("station.ini")), "beside the source");
}

}  // namespace
