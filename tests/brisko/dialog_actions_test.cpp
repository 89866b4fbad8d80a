// Formatting, the PC address and the open buttons of the dialog over the
// system-actions recorder: temporary folders as cards, timer 5 and its waits
// on the manual clock, the real nmcli path against the argument recorder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dialog_fixture.h"
#include "pl/file.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "pl/ui/services.h"
#include "system_recorder.h"

namespace briskotest {
namespace {

using qvtest::GbkEq;
using ::testing::HasSubstr;

// Fixture for the dialog's buttons with the system replaced by system_. AddCard registers plain
// folders as cards, OpenIt builds the dialog around the recorder, and Format clicks through the
// confirmation. RunChecks then moves the manual clock so that timer 5 judges the result. The
// dialog takes system_ when it is opened, so a test that swaps the recorder has to open a new
// dialog.
class BriskoActionsTest : public BriskoDialogTest {
  protected:
    void SetUp() override {
        BriskoDialogTest::SetUp();
        system_ = std::make_shared<SystemRecorder>();
    }
    // A card mounted at `folder` of the temporary folder ("cardN" by default).
    void AddCard(const std::string& fs = "FAT32", const std::string& folder = "") {
        // The number comes from the cards already added, so the first folder is card0 and the
        // second card1.
        const std::string path =
            tmp_.Path(folder.empty() ? "card" + std::to_string(system_->cards.size()) : folder);
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        // The letter is counted before the card is stored: card 0 is /dev/sdb1 and card 1 is
        // /dev/sdc1, the names the expected format calls use.
        const std::string device =
            "/dev/sd" + std::string(1, char('b' + system_->cards.size())) + "1";
        system_->cards.push_back({device, path, {}});
        system_->fsNames[device] = fs;
    }
    // Cards are numbered in the order they were added, and the index must be one that exists.
    std::string CardPath(int i) { return system_->cards[static_cast<std::size_t>(i)].mountPath; }
    Hwnd OpenIt() {
        brisko::BriskoEnvironment env = Env(Real({kLocal}));
        env.system = system_;
        // Stands in for a real pause: the length is noted in waits_ and the manual clock moves on
        // by it, so a wait costs no real time and can be checked.
        env.uiWait = [this](pl::DWORD ms) {
            waits_.push_back(ms);
            Clock().Advance(ms);
        };
        dlg_ = std::make_unique<brisko::CBriskoDlg>(std::move(env));
        OpenModal(*dlg_);
        // A sleeper must be waiting on the manual clock before a test advances it, otherwise the
        // time could pass before there is anyone to notice.
        EXPECT_TRUE(Clock().WaitForSleepers(1));
        Settle();
        return dlg_->GetSafeHwnd();
    }
    // Clicks the format button and answers the confirmation.
    void Format(Hwnd h, int fsIndex, const std::string& question, int answer = pl::IDOK) {
        SelectItem(h, IDC_FILE_SYSTEM, fsIndex);
        // The answer is set up before the click, because the question comes up while the click is
        // being handled.
        Boxes().Expect(question, answer);
        Click(h, IDC_FORMAT_CARDS);
        Settle();
    }
    // The question for a single card. With two cards the wording differs, so those tests spell it
    // out.
    std::string Ask(int card) {
        return "确认格式化可移动硬盘：" + CardPath(card) +
               "盘\r\n\r\n  [注：SD卡大于32G无法格式化。]";
    }
    // Holds the texts of the boxes shown so far, oldest first and confirmations included. Tests
    // read back() for the latest and size() to see that no new one came.
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> out;
        for (const auto& b : Boxes().shown()) {
            out.push_back(b.text);
        }
        return out;
    }
    // Five ticks of timer 5 and the sixth, which checks.
    void RunChecks(int ticks = 6) {
        for (int i = 0; i < ticks; ++i) {
            // Time moves one second per step, so a test can stop just short of the check, as
            // RunChecks(5) does.
            AdvanceTime(1000);
        }
    }

    std::shared_ptr<SystemRecorder> system_;
    std::vector<pl::DWORD> waits_;
};

TEST_F(BriskoActionsTest, OneCardFormattedToExfatPassesTheCheck) {
    AddCard("FAT32");
    // The file is there before the format. It must be gone by the check, since a visible file left
    // on a card fails it.
    ASSERT_TRUE(qvtest::WriteFile(CardPath(0) + "/old.bin", "x"));
    const Hwnd h = OpenIt();
    // Index 1 in the file system list gives exfat; index 0, used by the other tests, gives vfat.
    Format(h, 1, Ask(0));
    EXPECT_EQ(system_->Calls(), std::vector<std::string>{"format /dev/sdb1 exfat"});
    EXPECT_THAT(Log(),
                GbkEq("开始定位SD卡...\r\n开始尝试格式化SD卡...\r\n正在格式化，请稍后...\r\n"));
    Boxes().Expect("格式化成功！！！", pl::IDOK);
    RunChecks(5);
    // The one box so far is the confirmation that Format answered.
    EXPECT_TRUE(BoxTexts().size() == 1u);  // no check before the sixth tick
    RunChecks(1);
    // The check paused once, for 1000 ms, through uiWait.
    EXPECT_EQ(waits_, std::vector<pl::DWORD>{1000});
    EXPECT_THAT(Log(), HasSubstr("磁盘: " + CardPath(0) + " 格式化成功\r\n格式化完成...\r\n"));
    EXPECT_EQ(BoxTexts().back(), "格式化成功！！！");
    // The run is over: the buttons work again.
    Click(h, IDC_GENERATE_GENERAL);
    Settle();
    // This reply concerns the missing router. While a format runs the same click gets the "please
    // wait" line instead, so reaching this one shows that the run has ended.
    EXPECT_THAT(Log(), GbkEq("请先连接IPC路由器...\r\n"));
}

TEST_F(BriskoActionsTest, UnwritableCardIsNotFormattedButChecked) {
    AddCard();
    AddCard();
    // A folder with the name of the test file makes the trial write fail. Unlike removed
    // permissions, this also works when the tests run as root.
    ASSERT_EQ(::mkdir((CardPath(0) + "/Test.txt").c_str(), 0755), 0);
    const Hwnd h = OpenIt();
    Format(h, 0,
           "确认格式化多个可移动硬盘：\r\n" + CardPath(0) + "  " + CardPath(1) +
               "  盘\r\n\r\n  [注：SD卡大于32G无法格式化。]");
    // Card 0 is /dev/sdb1 and is missing from the calls; only the writable card 1 was formatted.
    EXPECT_EQ(system_->Calls(), std::vector<std::string>{"format /dev/sdc1 vfat"});
    EXPECT_THAT(Log(), HasSubstr("磁盘 " + CardPath(0) + " 尝试写入文件失败\r\n"));
    Boxes().Expect("格式化失败！！！", pl::IDOK);
    RunChecks();
    // Card 0 still holds the Test.txt folder, so the check finds something on it. Card 1 passes,
    // but one bad card is enough for the failure box.
    EXPECT_THAT(Log(),
                HasSubstr("磁盘存在有文件！！！\r\n磁盘: " + CardPath(1) + " 格式化成功\r\n"));
    EXPECT_EQ(BoxTexts().back(), "格式化失败！！！");
    // The trial write leaves no Test.txt behind on the formatted card.
    EXPECT_TRUE(qvtest::ReadFile(CardPath(1) + "/Test.txt") == std::nullopt);
}

// The write check never follows a link on the card: the card counts as
// not writable and nothing is made where the link points.
TEST_F(BriskoActionsTest, ATestFileThatLinksOutOfTheCardIsNotFollowed) {
    AddCard();
    const std::string outside = tmp_.Path("outside.txt");
    // The link's target does not exist yet, so following the link would create it, and the last
    // check would see that.
    ASSERT_EQ(::symlink(outside.c_str(), (CardPath(0) + "/Test.txt").c_str()), 0);
    const Hwnd h = OpenIt();
    // Set up ahead of Format because this box follows the confirmation within the same click.
    Boxes().Expect("格式化磁盘失败，请检测是否已连接", pl::IDOK);
    Format(h, 0, Ask(0));
    // The only card was ruled out, so no format starts at all, and the box reports it at once
    // without waiting for timer 5.
    EXPECT_TRUE(system_->Calls().empty());
    EXPECT_THAT(Log(), HasSubstr("磁盘 " + CardPath(0) + " 尝试写入文件失败\r\n"));
    EXPECT_FALSE(pl::FileExists(outside));
}

TEST_F(BriskoActionsTest, CancelAndNoWritableCardFormatNothing) {
    AddCard();
    const Hwnd h = OpenIt();
    // A cancelled confirmation must leave the dialog idle again, which the click on another button
    // below shows.
    Format(h, 0, Ask(0), pl::IDCANCEL);
    EXPECT_TRUE(system_->Calls().empty());
    EXPECT_THAT(Log(), HasSubstr("取消格式化SD卡...\r\n"));
    Click(h, IDC_GENERATE_GENERAL);  // not formatting: not refused for it
    Settle();
    EXPECT_THAT(Log(), GbkEq("请先连接IPC路由器...\r\n"));

    ::chmod(CardPath(0).c_str(), 0555);
    // Root is not bound by mode bits. When the folder is still writable in spite of 0555, this
    // part cannot be tested and is left out.
    if (::access((CardPath(0) + "/.").c_str(), W_OK) != 0) {
        Boxes().Expect("格式化磁盘失败，请检测是否已连接", pl::IDOK);
        Format(h, 0, Ask(0));
        EXPECT_TRUE(system_->Calls().empty());
        EXPECT_EQ(BoxTexts().back(), "格式化磁盘失败，请检测是否已连接");
    }
    ::chmod(CardPath(0).c_str(), 0755);
}

TEST_F(BriskoActionsTest, CompletionCheckJudgements) {
    const struct {
        const char* name;
        bool visibleFile;
        // How many reads of the free space fail. One failure still passes and two do not, so the
        // check makes a second attempt.
        int freeFailures;
        const char* formatGives;  // nullptr: the chosen one
        std::string expected;     // a line of the log
        const char* box;
        const char* folder = "card0";  // where the card is mounted (udisks: its label)
    } cases[] = {
        {"visible file left", true, 0, nullptr, "磁盘存在有文件！！！", "格式化失败！！！"},
        {"hidden entries only", false, 0, nullptr, "格式化完成...", "格式化成功！！！"},
        {"free space fails twice", false, 2, nullptr, " 格式化失败!(读取磁盘空间信息失败)",
         "格式化失败！！！"},
        {"free space fails once", false, 1, nullptr, "格式化完成...", "格式化成功！！！"},
        {"FAT for FAT32", false, 0, "FAT", " 格式化失败!(驱动器 ", "格式化失败！！！"},
        // Only the file system counts, not a label that names the target.
        {"FAT on a card labelled FAT32", false, 0, "FAT", " 格式化失败!(驱动器 ",
         "格式化失败！！！", "SD_FAT32"},
    };
    // The rows share one test, so the recorder, the waits, the card folder and the dialog are
    // renewed for each of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The new recorder has no cards, so the card of every row is /dev/sdb1 again, the key that
        // formatGives uses below.
        system_ = std::make_shared<SystemRecorder>();
        waits_.clear();
        const std::string card = tmp_.Path(c.folder);
        // Most rows use the folder card0, and the mkdir in AddCard fails if it is still there.
        std::filesystem::remove_all(card);
        // The card starts as exFAT, so a check that finds FAT32 is seeing the work of the format
        // and not the starting state.
        AddCard("exFAT", c.folder);
        system_->freeFailures = c.freeFailures;
        // Makes the format leave another file system than the chosen one, here FAT where FAT32 was
        // asked for.
        if (c.formatGives != nullptr) {
            system_->formatGives["/dev/sdb1"] = c.formatGives;
        }
        const Hwnd h = OpenIt();
        Format(h, 0, Ask(0));
        // What the format left (the recorder emptied the folder).
        if (c.visibleFile) {
            // Written after the format and before the check. A file made earlier would have been
            // emptied away with the rest.
            ASSERT_TRUE(qvtest::WriteFile(card + "/left.txt", "x"));
        } else {
            ASSERT_TRUE(qvtest::WriteFile(card + "/.hidden", "x"));
        }
        Boxes().Expect(c.box, pl::IDOK);
        RunChecks();
        EXPECT_THAT(Log(), HasSubstr(c.expected));
        // Boxes from earlier rows may still be in the list, so only the last one is judged.
        EXPECT_EQ(BoxTexts().back(), c.box);
        // FAT and FAT32 must be told apart as whole names. A test for a common beginning, or a
        // search in the mount path, would let these rows pass.
        if (c.formatGives != nullptr) {
            EXPECT_THAT(Log(),
                        HasSubstr("(驱动器 " + card + " 的文件系统为:FAT.,目标文件系统为:FAT32)"));
        }
        // This dialog still uses the current recorder, so it is closed before the next row
        // replaces it.
        Close();
    }
}

TEST_F(BriskoActionsTest, CheckWaitsForRunningFormatsWithinTheBound) {
    AddCard();
    AddCard();
    // Formats now start but do not finish until ReleaseFormats is called.
    system_->holdFormats = true;
    const Hwnd h = OpenIt();
    Format(h, 0,
           "确认格式化多个可移动硬盘：\r\n" + CardPath(0) + "  " + CardPath(1) +
               "  盘\r\n\r\n  [注：SD卡大于32G无法格式化。]");
    // Ten ticks go well past the sixth, where a finished format would have been judged.
    RunChecks(10);
    EXPECT_TRUE(waits_.empty());  // not judged while formatting
    system_->ReleaseFormats();
    Boxes().Expect("格式化成功！！！", pl::IDOK);
    // The six ticks are long over, so the first tick after the formats finish is enough for the
    // verdict.
    RunChecks(1);
    EXPECT_EQ(BoxTexts().back(), "格式化成功！！！");

    // A format that never reports fails its card at the bound.
    Format(h, 0,
           "确认格式化多个可移动硬盘：\r\n" + CardPath(0) + "  " + CardPath(1) +
               "  盘\r\n\r\n  [注：SD卡大于32G无法格式化。]");
    // holdFormats is still set, so this second run is held again, and this time nothing releases
    // it.
    Boxes().Expect("格式化失败！！！", pl::IDOK);
    // Counted after the confirmation has been shown, so any growth from here on is the verdict.
    const std::size_t boxes = BoxTexts().size();
    // 119 ticks of one second stay inside the bound and the next makes 120, the number of seconds
    // given in the log line.
    RunChecks(119);
    EXPECT_EQ(BoxTexts().size(), boxes);
    RunChecks(1);
    EXPECT_EQ(BoxTexts().back(), "格式化失败！！！");
    EXPECT_THAT(Log(), HasSubstr("磁盘: " + CardPath(0) + " 格式化失败!(120秒内未完成)"));
}

TEST_F(BriskoActionsTest, FormattingRefusesTheOtherButtons) {
    AddCard();
    system_->holdFormats = true;
    const Hwnd h = OpenIt();
    Format(h, 0, Ask(0));
    // The format button is among them: a second run may not start while the first is going.
    for (int id : {IDC_GENERATE_GENERAL, IDC_FORMAT_CARDS, IDC_OPEN_CONFIG}) {
        Click(h, id);
        Settle();
        EXPECT_THAT(Log(), HasSubstr("正在格式化SD卡，请稍后再操作！！\r\n"));
    }
    // The single call is the first format; the refused click on the format button added none.
    EXPECT_EQ(system_->Calls().size(), 1u);
}

// --- PC address ---------------------------------------------------------------------------------

class BriskoPcAddressTest : public BriskoActionsTest {
  protected:
    // The argument recorder as nmcli: exits with `status`, printing `error`.
    void ScriptNmcli(int status, const std::string& error, const std::string& out = "") {
        // The link is removed before it is made again, so a test can script nmcli more than once.
        const std::string link = tmp_.Path("nmcli");
        ::unlink(link.c_str());
        // One helper program plays nmcli here and the opener in a later test. What it does is set
        // by the ".recorder" file next to the link it is started through.
        const std::string helper = pl::NativePath(pl::GetModuleDir()) + "/plcore_testprog";
        ASSERT_EQ(::symlink(helper.c_str(), link.c_str()), 0);
        // The lines are, in order: the file to record calls in, the exit status, the error text
        // and the normal output. They are the same for every call, whatever nmcli is asked.
        ASSERT_TRUE(qvtest::WriteFile(link + ".recorder", tmp_.Path("nmcli.calls") + "\n" +
                                                              std::to_string(status) + "\n" +
                                                              error + "\n" + out + "\n"));
        system_->nmcliPath = link;
    }
    // One argument per line with "--" after each call, so an argument with spaces stays visibly
    // whole. No record at all reads as empty, meaning nmcli was not started.
    std::string Calls() { return qvtest::ReadFile(tmp_.Path("nmcli.calls")).value_or(""); }
    std::vector<std::string> Combo(Hwnd h) { return ComboItems(h, IDC_PC_IP_COMBO); }
};

TEST_F(BriskoPcAddressTest, SettingsThatAreRefusedBeforeAnyCall) {
    // This nmcli would report success, so each refusal below must come from the dialog itself.
    ScriptNmcli(0, "");
    const struct {
        const char* network;
        const char* line;
    } cases[] = {
        {"ip=10.1.0.2", "修改IP失败：\r\n修改IP与本地连接IP相同！！"},
        {"ip=0.0.0.0", "配置文件IP格式错误，请检测！！！\r\n修改本地IP失败！！"},
        {"ip=10.1.0.9\r\ngw=300.1.1.1", "配置文件网关格式错误，请检查！！！\r\n修改本地IP失败！！"},
        {"ip=10.1.0.9\r\nsm=255.0.255.0",
         "配置文件子网掩码格式错误，请检查！！！\r\n修改本地IP失败！！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.network);
        WriteConfig(std::string("[Network]\r\n") + c.network + "\r\n");
        const Hwnd h = OpenIt();
        Click(h, IDC_CHANGE_PC_IP);
        Settle();
        EXPECT_THAT(Log(), GbkEq(std::string("尝试修改本地IP...\r\n") + c.line + "\r\n"));
        Close();
    }
    // The record is not removed between rows, so this single look covers all of them.
    EXPECT_EQ(Calls(), "");
}

TEST_F(BriskoPcAddressTest, SuccessChangesTheComboAndRebindsLater) {
    // Every call prints this name. The first one asks for the connection of eth0, and the answer
    // turns up as the name in all later calls.
    ScriptNmcli(0, "", "Wired connection 1");
    WriteConfig("[Network]\r\nip=10.1.0.9\r\nsm=255.255.0.0\r\ngw=10.1.0.1\r\n");
    const Hwnd h = OpenIt();
    Click(h, IDC_CHANGE_PC_IP);
    Settle();
    EXPECT_EQ(Calls(),
              "-e\nno\n-g\nGENERAL.CONNECTION\ndevice\nshow\neth0\n--\n"
              "-e\nno\n-g\nipv4.method\nconnection\nshow\nid\nWired connection 1\n--\n"
              "-e\nno\n-g\nipv4.addresses\nconnection\nshow\nid\nWired connection 1\n--\n"
              "-e\nno\n-g\nipv4.gateway\nconnection\nshow\nid\nWired connection 1\n--\n"
              "connection\nmodify\nid\nWired connection 1\nipv4.method\nmanual\nipv4.addresses\n"
              "10.1.0.9/16\nipv4.gateway\n10.1.0.1\n--\n"
              "connection\nup\nid\nWired connection 1\n--\n");
    EXPECT_THAT(Log(), GbkEq("尝试修改本地IP...\r\nI  P：10.1.0.9\r\n子网：255.255.0.0\r\n"
                             "网关：10.1.0.1\r\n修改本地IP完毕...\r\n"));
    // The new address replaces the old one in the list and is not added beside it.
    EXPECT_EQ(Combo(h), std::vector<std::string>{"10.1.0.9"});
    EXPECT_EQ(Text(h, IDC_PC_IP_COMBO), "10.1.0.9");
    // Counted first, so that opens made while the dialog started are not taken for the rebind.
    const std::size_t opens = net_->Opens().size();
    AdvanceTime(3999);
    AdvanceTime(1);
    // The rebind is due within the 4000 ms just passed, but the open may show up a little after
    // the clock moves, so the test waits for it.
    EXPECT_TRUE(WaitFor([&] { return net_->Opens().size() > opens; }));
    EXPECT_EQ(net_->Opens().back(), "10.1.0.9");
}

TEST_F(BriskoPcAddressTest, NamedConnectionAndFailuresChangeNothing) {
    // Every call ends with status 10 and this text. The change is still attempted, as the record
    // shows, and its error is what reaches the log.
    ScriptNmcli(10, "Error: Connection activation failed: No suitable device found.");
    // The connection is named here, so the dialog does not depend on nmcli to learn the name.
    WriteConfig("[Network]\r\nip=10.1.0.9\r\nConnection=本地连接\r\n");
    const Hwnd h = OpenIt();
    Click(h, IDC_CHANGE_PC_IP);
    Settle();
    // The bytes are UTF-8 for the first two characters, 本地, of the configured name.
    EXPECT_THAT(Calls(), HasSubstr("connection\nmodify\nid\n\xE6\x9C\xAC\xE5\x9C\xB0"));
    EXPECT_THAT(Log(), GbkEq("尝试修改本地IP...\r\n修改本地IP失败！！Error: Connection activation "
                             "failed: No suitable device found.\r\n"));
    EXPECT_EQ(Combo(h), std::vector<std::string>{kLocal});
    const std::size_t opens = net_->Opens().size();
    AdvanceTime(4000);
    // After a success the rebind comes within these 4000 ms; after a failure the addresses in use
    // stay open as they were.
    EXPECT_EQ(net_->Opens().size(), opens);
    Close();

    // A program that is not there gives a message of its own, since there is no error text from
    // nmcli to pass on.
    system_->nmcliPath = tmp_.Path("missing/nmcli");
    const Hwnd h2 = OpenIt();
    Click(h2, IDC_CHANGE_PC_IP);
    Settle();
    EXPECT_THAT(Log(), HasSubstr("修改本地IP失败！！找不到"));
}

// "connection modify" stores the new settings at once: when the connection
// will not come up with them, the settings read before are stored and
// brought up again, so the PC does not keep an address nobody asked for.
TEST_F(BriskoPcAddressTest, FailedActivationPutsTheOldSettingsBack) {
    // nmcli played by a script: the connection is manual 10.1.0.2/24 via
    // 10.1.0.1, and the first `upFailures` "connection up" calls fail.
    const auto scriptNmcli = [this](int upFailures) {
        const std::string path = tmp_.Path("nmcli-script");
        const std::string calls = tmp_.Path("nmcli.calls");
        const std::string ups = tmp_.Path("nmcli.ups");
        ::unlink(calls.c_str());
        ::unlink(ups.c_str());
        // The script records its arguments in the same form as the helper, then answers by what
        // was asked. Each "connection up" adds a line to the ups file and fails while the line
        // count is at most upFailures. With 1, the first call counts 1 and fails, and the second
        // counts 2 and succeeds. "connection modify" matches no case and so succeeds.
        ASSERT_TRUE(qvtest::WriteFile(
            path,
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                calls +
                "'\n"
                "echo -- >> '" +
                calls +
                "'\n"
                "case \"$*\" in\n"
                "*'device show'*) echo 'Wired connection 1' ;;\n"
                "*'-g ipv4.method '*) echo manual ;;\n"
                "*'-g ipv4.addresses '*) echo 10.1.0.2/24 ;;\n"
                "*'-g ipv4.gateway '*) echo 10.1.0.1 ;;\n"
                "'connection up '*) echo x >> '" +
                ups +
                "'\n"
                "  if [ $(wc -l < '" +
                ups + "') -le " + std::to_string(upFailures) +
                " ]; then echo 'Error: Connection activation failed.' >&2; exit 4; fi ;;\n"
                "esac\n"
                "exit 0\n"));
        // The script is started as a program, so it needs its execute bits.
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
        system_->nmcliPath = path;
    };
    // These reads come before the change and are where the settings to go back to are taken from.
    const std::string reads =
        "-e\nno\n-g\nGENERAL.CONNECTION\ndevice\nshow\neth0\n--\n"
        "-e\nno\n-g\nipv4.method\nconnection\nshow\nid\nWired connection 1\n--\n"
        "-e\nno\n-g\nipv4.addresses\nconnection\nshow\nid\nWired connection 1\n--\n"
        "-e\nno\n-g\nipv4.gateway\nconnection\nshow\nid\nWired connection 1\n--\n";
    const std::string change =
        "connection\nmodify\nid\nWired connection 1\nipv4.method\nmanual\nipv4.addresses\n"
        "10.1.0.9/16\nipv4.gateway\n10.1.0.1\n--\n"
        "connection\nup\nid\nWired connection 1\n--\n";
    const std::string restore =
        "connection\nmodify\nid\nWired connection 1\nipv4.method\nmanual\nipv4.addresses\n"
        "10.1.0.2/24\nipv4.gateway\n10.1.0.1\n--\n"
        "connection\nup\nid\nWired connection 1\n--\n";
    WriteConfig("[Network]\r\nip=10.1.0.9\r\nsm=255.255.0.0\r\ngw=10.1.0.1\r\n");
    // With 1 the new settings fail to come up and the old ones succeed. With 2 the old ones are
    // stored but cannot be brought up either, and the log has to say so.
    const struct {
        int upFailures;
        const char* outcome;
    } cases[] = {{1, "已恢复原网络设置"}, {2, "已恢复原网络设置，但无法重新启用该连接"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upFailures);
        scriptNmcli(c.upFailures);
        const Hwnd h = OpenIt();
        Click(h, IDC_CHANGE_PC_IP);
        Settle();
        // The calls are the same in both rows. A failed second activation is reported and not
        // tried again.
        EXPECT_EQ(Calls(), reads + change + restore);
        EXPECT_THAT(Log(), GbkEq(std::string("尝试修改本地IP...\r\n修改本地IP失败！！Error: "
                                             "Connection activation failed.；") +
                                 c.outcome + "\r\n"));
        // Even though the change was stored for a moment, the list keeps the old address, and no
        // rebind follows.
        EXPECT_EQ(Combo(h), std::vector<std::string>{kLocal});
        const std::size_t opens = net_->Opens().size();
        AdvanceTime(4000);
        EXPECT_EQ(net_->Opens().size(), opens);
        Close();
    }
}

// nmcli speaks UTF-8 while the station's texts are CP936: a connection name
// nmcli gave goes back to it byte for byte, its error lines show readable in
// the log, and a name the station cannot hold is refused before any change.
TEST_F(BriskoPcAddressTest, NmcliTextsKeepTheirCharacters) {
    // Spelled as bytes so that the text stays UTF-8 exactly as nmcli prints it: 有线连接 1.
    const std::string wired = "\xE6\x9C\x89\xE7\xBA\xBF\xE8\xBF\x9E\xE6\x8E\xA5 1";  // UTF-8
    // Mask and gateway are left out, so the change below is made with the defaults: /24 and
    // 192.168.1.1.
    WriteConfig("[Network]\r\nip=10.1.0.9\r\n");
    ScriptNmcli(0, "", wired);
    Hwnd h = OpenIt();
    Click(h, IDC_CHANGE_PC_IP);
    Settle();
    // The name is compared as raw bytes in every call, so a lossy trip through CP936 and back
    // would show.
    EXPECT_EQ(Calls(),
              "-e\nno\n-g\nGENERAL.CONNECTION\ndevice\nshow\neth0\n--\n"
              "-e\nno\n-g\nipv4.method\nconnection\nshow\nid\n" +
                  wired +
                  "\n--\n"
                  "-e\nno\n-g\nipv4.addresses\nconnection\nshow\nid\n" +
                  wired +
                  "\n--\n"
                  "-e\nno\n-g\nipv4.gateway\nconnection\nshow\nid\n" +
                  wired +
                  "\n--\n"
                  "connection\nmodify\nid\n" +
                  wired +
                  "\nipv4.method\nmanual\nipv4.addresses\n"
                  "10.1.0.9/24\nipv4.gateway\n192.168.1.1\n--\n"
                  "connection\nup\nid\n" +
                  wired + "\n--\n");
    EXPECT_THAT(Log(), HasSubstr("修改本地IP完毕..."));
    Close();

    ::unlink(tmp_.Path("nmcli.calls").c_str());
    ScriptNmcli(0, "", "\xF0\x9F\x98\x80");  // no GBK character
    h = OpenIt();
    Click(h, IDC_CHANGE_PC_IP);
    Settle();
    // Only the lookup ran. A name that cannot be held must stop the work here, before anything is
    // stored.
    EXPECT_EQ(Calls(), "-e\nno\n-g\nGENERAL.CONNECTION\ndevice\nshow\neth0\n--\n");
    EXPECT_THAT(Log(), HasSubstr("修改本地IP失败！！网卡eth0的网络连接名称含有GBK无法表示的字符"));
    Close();

    // These bytes are UTF-8 for the message expected in the log below, 错误：连接激活失败.
    ScriptNmcli(4,
                "\xE9\x94\x99\xE8\xAF\xAF\xEF\xBC\x9A\xE8\xBF\x9E\xE6\x8E\xA5\xE6\xBF\x80"
                "\xE6\xB4\xBB\xE5\xA4\xB1\xE8\xB4\xA5");
    WriteConfig("[Network]\r\nip=10.1.0.9\r\nConnection=eth\r\n");
    h = OpenIt();
    Click(h, IDC_CHANGE_PC_IP);
    Settle();
    EXPECT_THAT(Log(), GbkEq("尝试修改本地IP...\r\n修改本地IP失败！！错误：连接激活失败\r\n"));
}

// A connection name nmcli would take for one of its own words still names
// the connection: it always follows "id".
TEST_F(BriskoPcAddressTest, ConnectionNamedLikeAnNmcliWordStaysTheName) {
    // The name starts with two dashes, so without "id" in front nmcli could read it as an option.
    ScriptNmcli(0, "", "--temporary");
    WriteConfig("[Network]\r\nip=10.1.0.9\r\n");
    Hwnd h = OpenIt();
    Click(h, IDC_CHANGE_PC_IP);
    Settle();
    EXPECT_THAT(Calls(), HasSubstr("--\nconnection\nmodify\nid\n--temporary\nipv4.method\n"));
    EXPECT_THAT(Calls(), HasSubstr("--\nconnection\nup\nid\n--temporary\n--\n"));
    Close();

    ::unlink(tmp_.Path("nmcli.calls").c_str());
    // Here the name comes from the configuration, and "uuid" is itself a word nmcli accepts before
    // a connection.
    WriteConfig("[Network]\r\nip=10.1.0.9\r\nConnection=uuid\r\n");
    h = OpenIt();
    Click(h, IDC_CHANGE_PC_IP);
    Settle();
    EXPECT_THAT(Calls(), HasSubstr("connection\nmodify\nid\nuuid\nipv4.method\n"));
    EXPECT_THAT(Calls(), HasSubstr("connection\nup\nid\nuuid\n--\n"));
}

// --- open buttons -------------------------------------------------------------------------------

TEST_F(BriskoActionsTest, PlacementFolderOfTheModeIsMadeAndOpened) {
    // This setting changes the folder's name to the one with Nelto in front; the tests without it
    // expect plain 文件放置处.
    WriteConfig("[RecordSetting]\r\nNeltoCheckBox=1\r\n");
    const Hwnd h = OpenIt();
    Click(h, IDC_OPEN_PLACEMENT);
    Settle();
    const std::string folder = tmp_.path() + "\\Nelto文件放置处";
    EXPECT_TRUE(pl::IsDirectory(folder));
    // The path goes to the opener with a backslash, while the check above shows the folder really
    // exists on disk.
    EXPECT_EQ(system_->opened, std::vector<std::string>{folder});
    EXPECT_THAT(Log(), GbkEq("打开Nelto文件放置处成功...\r\n"));
}

TEST_F(BriskoActionsTest, CardFileButtons) {
    // Opened with no card in the list, so the button has nothing to open and asks for one.
    const Hwnd h0 = OpenIt();
    Click(h0, IDC_OPEN_CARD);
    Settle();
    EXPECT_THAT(Log(), GbkEq("请插上移动设备SD卡...\r\n"));
    Close();
    // The cards are added while no dialog is open; the next OpenIt starts with both.
    AddCard();
    AddCard();
    const Hwnd h = OpenIt();
    Click(h, IDC_OPEN_CONFIG);
    Settle();
    // The cards are there but neither has production_test.ini yet, so the user is asked to
    // generate it.
    EXPECT_THAT(Log(), GbkEq("开始定位SD卡...\r\n请生成配置文件...\r\n"));
    // The file goes on the second card, so the search must not stop at the first.
    ASSERT_TRUE(qvtest::WriteFile(CardPath(1) + "/production_test.ini", "[wifi]\r\n"));
    Click(h, IDC_OPEN_CONFIG);
    Settle();
    EXPECT_THAT(Log(), GbkEq("开始定位SD卡...\r\n正在打开配置文件...\r\n打开配置文件完成...\r\n"));
    Click(h, IDC_OPEN_CARD);
    Settle();
    EXPECT_THAT(Log(), GbkEq("打开SD卡文件放置处成功...\r\n"));
    // In the order of the clicks: first the file on card 1, then that card's folder. The click
    // that found no file opened nothing.
    EXPECT_EQ(system_->opened,
              (std::vector<std::string>{CardPath(1) + "\\production_test.ini", CardPath(1)}));
}

TEST_F(BriskoActionsTest, AnOpenerThatCannotStartIsNoSuccess) {
    AddCard();
    ASSERT_TRUE(qvtest::WriteFile(CardPath(0) + "/production_test.ini", "[wifi]\r\n"));
    // Stands for an opener program that cannot be started.
    system_->opener = [](std::string_view) { return false; };
    const Hwnd h = OpenIt();
    Click(h, IDC_OPEN_PLACEMENT);
    Settle();
    EXPECT_THAT(Log(), GbkEq("打开失败：" + tmp_.path() + "\\文件放置处\r\n"));
    Click(h, IDC_OPEN_CARD);
    Settle();
    EXPECT_THAT(Log(), GbkEq("打开失败：" + CardPath(0) + "\r\n"));
    Click(h, IDC_OPEN_CONFIG);
    Settle();
    EXPECT_THAT(Log(), GbkEq("开始定位SD卡...\r\n正在打开配置文件...\r\n打开失败：" + CardPath(0) +
                             "\\production_test.ini\r\n"));
    // All three requests did reach the opener, so the failure lines come from its result and not
    // from an earlier check.
    EXPECT_EQ(system_->opened.size(), 3u);
}

TEST_F(BriskoActionsTest, APlacementFolderThatCannotBeMadeIsNotOpened) {
    // A file where the folder should be: the folder cannot be made.
    ASSERT_TRUE(qvtest::WriteFile(pl::NativePath(tmp_.path() + "\\文件放置处"), "x"));
    const Hwnd h = OpenIt();
    Click(h, IDC_OPEN_PLACEMENT);
    Settle();
    EXPECT_THAT(Log(), GbkEq("打开失败：" + tmp_.path() + "\\文件放置处\r\n"));
    // The opener is not asked at all, unlike in the test above, where it is asked and fails.
    EXPECT_TRUE(system_->opened.empty());
}

TEST_F(BriskoActionsTest, ScreenFileWithAShellNameOpensAsOneArgument) {
    AddCard();
    const std::string dir = CardPath(0) + "/cfg";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    // A shell given this name would run the touch command in it and create a file called pwned.
    const std::string name = "x$(touch pwned)";
    ASSERT_TRUE(qvtest::WriteFile(dir + "/" + name, R"({"TestList":[{"w":{"essid":"a"}}]})"));
    // The opener is the argument recorder, started by the real ShellOpen.
    const std::string opener = tmp_.Path("opener");
    const std::string helper = pl::NativePath(pl::GetModuleDir()) + "/plcore_testprog";
    ASSERT_EQ(::symlink(helper.c_str(), opener.c_str()), 0);
    // The recorder writes its arguments to "opened", ends with status 0 and prints nothing.
    ASSERT_TRUE(qvtest::WriteFile(opener + ".recorder", tmp_.Path("opened") + "\n0\n\n\n"));
    pl::ui::SetShellOpenProgram(opener);
    // The real service, not the test's recording of it.
    const pl::ui::ShellOpenHandler recording = pl::ui::SetShellOpenHandler({});
    // Passes the recorder's open request on to the real ShellOpen, so the whole way to a started
    // program is used.
    system_->opener = [](std::string_view path) { return pl::ui::ShellOpen(path); };
    const Hwnd h = OpenIt();
    Click(h, IDC_SCREEN_MODE);
    Click(h, IDC_VIEW_SCREEN_FILE);
    Settle();
    EXPECT_THAT(Log(), HasSubstr("打开七寸屏配置文件完成...\r\n"));
    // The record is whole once it ends with the recorder's "--" line.
    EXPECT_TRUE(WaitFor([&] {
        // The opener runs as its own process, so the file may be absent or half written at first;
        // an absent one reads as empty.
        const std::string record = qvtest::ReadFile(tmp_.Path("opened")).value_or("");
        return record.size() >= 3 && record.substr(record.size() - 3) == "--\n";
    }));
    // Program and handler are put back for the tests that follow, once the opener has finished its
    // record.
    pl::ui::SetShellOpenProgram("");
    pl::ui::SetShellOpenHandler(recording);
    // One line and one end mark: the whole path arrived as a single argument, in a single call,
    // with the $( ) untouched.
    EXPECT_EQ(qvtest::ReadFile(tmp_.Path("opened")), dir + "/" + name + "\n--\n");
    // Had a shell run the name, touch would have made the file in its working folder, so the
    // temporary folder and the card are both looked at.
    EXPECT_FALSE(pl::FileExists(tmp_.Path("pwned")));
    EXPECT_FALSE(pl::FileExists(CardPath(0) + "/pwned"));
}

}  // namespace
}  // namespace briskotest
