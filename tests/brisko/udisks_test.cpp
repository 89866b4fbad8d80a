// The card formatter against a udisks2 stand-in (python3-dbusmock with the
// template udisks2_mock.py) on a private bus daemon of this binary: the calls
// a format makes, a device that is no card refused before any call, udisks'
// own failure reaching the operator's line, and no udisks at all; then the
// real service on a loop device where the machine allows it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brisko/systemactions.h"
#include "brisko/udisksformat.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/programs.h"
#include "qvtest/temp_dir.h"

namespace {

class UdisksFormat : public ::testing::Test {
  protected:
    void SetUp() override {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        daemon_ = qvtest::SpawnWithStdout(
            {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, pipeFds[1]);
        ::close(pipeFds[1]);
        char c;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
            address_ += c;
        }
        ::close(pipeFds[0]);
        ASSERT_GT(daemon_, 0);
        ASSERT_FALSE(address_.empty()) << "dbus-daemon did not start";
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        log_ = tmp_.Path("calls.log");
    }
    void TearDown() override {
        for (pid_t pid : {mock_, daemon_}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    // Starts the stand-in with its parameters (JSON) and waits until it
    // answers for the first device.
    void StartUdisks(const std::string& parameters) {
        const char* python = std::getenv("QV_DBUSMOCK_PYTHON");
        const char* source = std::getenv("QV_SOURCE_DIR");
        const std::string tmpl =
            std::string(source != nullptr ? source : ".") + "/tests/brisko/udisks2_mock.py";
        int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        mock_ =
            qvtest::SpawnWithStdout({python != nullptr ? python : "/usr/bin/python3", "-m",
                                     "dbusmock", "--template", tmpl, "--system", "-p", parameters},
                                    quiet);
        ::close(quiet);
        ASSERT_GT(mock_, 0);
        // The stand-in is up once a call reaches it (NotMounted or a log line).
        for (int i = 0; i < 200; ++i) {
            if (brisko::udisks::FormatBlockDevice("/dev/probe", "vfat", "", 5).code !=
                brisko::udisks::kNoService) {
                return;
            }
            ::usleep(50 * 1000);
        }
        FAIL() << "the udisks2 stand-in did not come up";
    }
    std::string Calls() const { return qvtest::ReadFile(log_).value_or(""); }

    // Formats through the station's system actions over `cards` and waits
    // for the job.
    std::pair<bool, std::string> Format(const std::vector<brisko::Card>& cards,
                                        const brisko::Card& card, brisko::FileSystem fs) {
        brisko::SystemActionsOptions options;
        options.listCards = [cards] { return cards; };
        auto actions = brisko::MakeSystemActions(options);
        std::mutex mu;
        std::condition_variable cv;
        bool finished = false;
        std::pair<bool, std::string> result;
        actions->StartFormat(card, fs, [&](bool ok, std::string why) {
            std::lock_guard<std::mutex> lock(mu);
            result = {ok, why};
            finished = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(mu);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished; }));
        return result;
    }

    qvtest::TempDir tmp_;
    std::string address_, log_;
    pid_t daemon_ = -1, mock_ = -1;
};

TEST(UdisksObjectPath, NamedAsUdisksNamesThem) {
    EXPECT_EQ(brisko::udisks::BlockObjectPath("/dev/sdb1"),
              "/org/freedesktop/UDisks2/block_devices/sdb1");
    EXPECT_EQ(brisko::udisks::BlockObjectPath("/dev/mmcblk0p1"),
              "/org/freedesktop/UDisks2/block_devices/mmcblk0p1");
    EXPECT_EQ(brisko::udisks::BlockObjectPath("/dev/dm-0"),
              "/org/freedesktop/UDisks2/block_devices/dm_2d0");
}

TEST_F(UdisksFormat, ACardIsUnmountedFormattedAndMountedAgain) {
    StartUdisks(R"({"devices": ["sdz1", "sdy1"], "log": ")" + log_ + R"("})");
    const std::vector<brisko::Card> cards = {{"/dev/sdy1", "/media/a", "CAM CARD"},
                                             {"/dev/sdz1", "/media/b", "né"}};
    struct Case {
        const char* name;
        brisko::Card card;
        brisko::FileSystem fs;
        std::string calls;
    };
    const Case cases[] = {
        {"exFAT keeps the label", cards[0], brisko::FileSystem::ExFat,
         "sdy1 Unmount auth.no_user_interaction=1\n"
         "sdy1 Format exfat auth.no_user_interaction=1 label=CAM CARD\n"
         "sdy1 Mount\n"},
        {"FAT32 without a label it cannot hold", cards[1], brisko::FileSystem::Fat32,
         "sdz1 Unmount auth.no_user_interaction=1\n"
         "sdz1 Format vfat auth.no_user_interaction=1\n"
         "sdz1 Mount\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(qvtest::WriteFile(log_, ""));
        const auto [ok, why] = Format(cards, c.card, c.fs);
        EXPECT_TRUE(ok) << qvtest::DescribeGbk(why);
        EXPECT_EQ(Calls(), c.calls);
    }
}

TEST_F(UdisksFormat, OnlyAListedCardIsEverFormatted) {
    StartUdisks(R"({"devices": ["sda1", "sdz1"], "log": ")" + log_ + R"("})");
    ASSERT_TRUE(qvtest::WriteFile(log_, ""));
    // sda1 exists for udisks (the system disk) but is not among the cards.
    const auto [ok, why] =
        Format({{"/dev/sdz1", "/media/b", ""}}, {"/dev/sda1", "/", ""}, brisko::FileSystem::Fat32);
    EXPECT_FALSE(ok);
    EXPECT_THAT(why, qvtest::GbkEq("不是可移动磁盘，拒绝格式化"));
    EXPECT_EQ(Calls(), "") << "refused before any call";

    // Another card now holds the node of the one the operator confirmed.
    const auto [swappedOk, swappedWhy] =
        Format({{"/dev/sdz1", "/media/other", "OTHER"}}, {"/dev/sdz1", "/media/b", ""},
               brisko::FileSystem::Fat32);
    EXPECT_FALSE(swappedOk);
    EXPECT_THAT(swappedWhy, qvtest::GbkEq("磁盘已更换，拒绝格式化"));
    EXPECT_EQ(Calls(), "") << "refused before any call";
}

TEST_F(UdisksFormat, FailuresReachTheOperatorsLine) {
    StartUdisks(R"({"devices": ["sdz1", "sdx1"], "fail_format": ["sdz1"], "not_mounted": ["sdx1"],
                   "log": ")" +
                log_ + R"("})");
    const std::vector<brisko::Card> cards = {{"/dev/sdz1", "/media/z", ""},
                                             {"/dev/sdx1", "/media/x", ""},
                                             {"/dev/sdw1", "/media/w", ""}};
    {
        SCOPED_TRACE("udisks refuses the format");
        const auto [ok, why] = Format(cards, cards[0], brisko::FileSystem::ExFat);
        EXPECT_FALSE(ok);
        EXPECT_THAT(why, qvtest::GbkEq("格式化失败：Error formatting: device busy"));
    }
    {
        SCOPED_TRACE("a card that is not mounted is formatted");
        const auto [ok, why] = Format(cards, cards[1], brisko::FileSystem::ExFat);
        EXPECT_TRUE(ok) << qvtest::DescribeGbk(why);
    }
    {
        SCOPED_TRACE("a card udisks does not know");
        const auto [ok, why] = Format(cards, cards[2], brisko::FileSystem::ExFat);
        EXPECT_FALSE(ok);
        EXPECT_EQ(why.rfind(std::string("磁盘管理服务找不到该设备"), 0), 0u)
            << qvtest::DescribeGbk(why);
    }
}

TEST_F(UdisksFormat, NoUdisksOnTheBusFailsTheCardWithOurLine) {
    // No stand-in started: the bus answers that nobody owns the name.
    const std::vector<brisko::Card> cards = {{"/dev/sdz1", "/media/z", ""}};
    auto [ok, why] = Format(cards, cards[0], brisko::FileSystem::Fat32);
    EXPECT_FALSE(ok);
    EXPECT_EQ(why.rfind(std::string("无法连接磁盘管理服务udisks2"), 0), 0u)
        << qvtest::DescribeGbk(why);
    // No bus at all.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + tmp_.Path("no-bus")).c_str(), 1);
    std::tie(ok, why) = Format(cards, cards[0], brisko::FileSystem::Fat32);
    EXPECT_FALSE(ok);
    EXPECT_EQ(why.rfind(std::string("无法连接磁盘管理服务udisks2"), 0), 0u)
        << qvtest::DescribeGbk(why);
}

}  // namespace

namespace {

// The real path on this PC: a 64 MiB image on a loop device this test
// attached, offered as the only card, formatted by the running udisks2 to
// exFAT and then FAT (udisks lets mkfs.vfat choose FAT16 at this size).
// Needs root, loop devices and udisks2 on the system bus; skipped with a
// message elsewhere (CI containers). No other device is ever named.
TEST(UdisksRealFormat, ALoopImageIsFormattedThroughTheRealService) {
    if (::geteuid() != 0 || ::access("/dev/loop-control", W_OK) != 0) {
        GTEST_SKIP() << "needs root and loop devices";
    }
    if (brisko::udisks::FormatBlockDevice("/dev/qv-no-such-device", "vfat", "", 5).code ==
        brisko::udisks::kNoService) {
        GTEST_SKIP() << "no udisks2 service on the system bus";
    }
    qvtest::TempDir tmp;
    const std::string image = tmp.Path("card.img");
    ASSERT_EQ(qvtest::RunProgram({"/usr/bin/truncate", "-s", "64M", image}).status, 0);
    const qvtest::ProgramResult attach =
        qvtest::RunProgram({"/usr/sbin/losetup", "--find", "--show", image});
    if (attach.status != 0) {
        GTEST_SKIP() << "no free loop device: " << attach.err;
    }
    const std::string loop = attach.out.substr(0, attach.out.find('\n'));
    ASSERT_EQ(loop.rfind("/dev/loop", 0), 0u) << loop;
    brisko::SystemActionsOptions options;
    options.listCards = [loop] { return std::vector<brisko::Card>{{loop, "", "QVTEST"}}; };
    auto actions = brisko::MakeSystemActions(options);
    for (auto [fs, type] : {std::pair{brisko::FileSystem::ExFat, "exfat"},
                            std::pair{brisko::FileSystem::Fat32, "vfat"}}) {
        SCOPED_TRACE(type);
        std::mutex mu;
        std::condition_variable cv;
        std::optional<std::pair<bool, std::string>> result;
        actions->StartFormat({loop, "", ""}, fs, [&](bool ok, std::string why) {
            std::lock_guard<std::mutex> lock(mu);
            result = std::pair{ok, why};
            cv.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(mu);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(150), [&] { return !!result; }));
        }
        EXPECT_TRUE(result->first) << qvtest::DescribeGbk(result->second);
        const qvtest::ProgramResult blkid =
            qvtest::RunProgram({"/usr/sbin/blkid", "-o", "value", "-s", "TYPE", loop});
        EXPECT_EQ(blkid.out.substr(0, blkid.out.find('\n')), type);
        qvtest::RunProgram({"/usr/bin/umount", loop});
    }
    EXPECT_EQ(qvtest::RunProgram({"/usr/sbin/losetup", "-d", loop}).status, 0);
}

}  // namespace
