// The main dialog as an operator starts it: what start-up shows and
// enables, the log's colours, the search's misses and moves between network
// cards, the about box, a held search port and the exit. Fakes stand for
// the adapters, sockets and echo check; time is the manual clock.
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "pl/ui/templates.h"

namespace briskotest {
namespace {

using pl::test::ByTemplate;
using qvtest::GbkEq;

constexpr char kNoCable[] = "网线可能松掉了...\r\n";

TEST_F(BriskoDialogTest, WithoutAUsableAddressNothingRuns) {
    // The lists fail for different reasons: nothing there, adapters marked virtual, and addresses
    // that are loopback, link-local or end in 255.
    const struct {
        const char* name;
        std::vector<brisko::LocalAdapter> adapters;
    } cases[] = {
        {"no address", {}},
        {"only virtual adapters",
         {{"vboxnet0", "192.168.56.1", false}, {"vmnet8", "192.168.100.1", false}}},
        {"only addresses the rule refuses",
         {{"lo", "127.0.0.1", true}, {"eth0", "169.254.3.4", true}, {"eth1", "10.0.0.255", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Hwnd h = Open(c.adapters);
        EXPECT_EQ(Log(), kNoCable);
        EXPECT_FALSE(dlg_->DiscoveryRunning());
        EXPECT_TRUE(ComboItems(h, IDC_PC_IP_COMBO).empty());
        // Longer than three search periods of 3000, so a running thread or timer would have left
        // an open, a send or a ping behind.
        AdvanceTime(10000);
        EXPECT_TRUE(net_->Opens().empty());
        EXPECT_TRUE(net_->SendsFrom().empty());
        EXPECT_EQ(pinger_->pings.load(), 0) << "no timer 1 either";
        // The [Button] switches are not applied: 1013 keeps its template state.
        EXPECT_TRUE(Enabled(h, IDC_GENERATE_PTZ));
        Close();
    }
}

TEST_F(BriskoDialogTest, StartUpFillsTheControlsFromTheSettings) {
    WriteConfig(
        "[Button]\r\nNeltoEnable=0\r\nYaotouji=1\r\nqicunping=0\r\ndianchiji=0\r\n"
        "[RecordSetting]\r\nNeltoCheckBox=1\r\n[IP_DISTRIBUTION]\r\nCOMPATRIBLE_IP=1\r\n"
        "[Channel]\r\nch1=1\r\nch2=6\r\nch3=11\r\n");
    const Hwnd h = Open({{"eth0", "10.2.0.5", true},
                         {"vboxnet0", "192.168.56.1", false},
                         {"eth1", "10.1.0.7", true},
                         {"wlan0", "10.3.0.9", true}});
    EXPECT_THAT(pl::ui::GetWindowText(h), GbkEq("一键配置工具 V1.0.0.9 "));
    EXPECT_THAT(Log(), GbkEq("使用本地IP:10.2.0.5\r\n"))
        << "the first usable address in system order";
    EXPECT_EQ(ComboItems(h, IDC_PC_IP_COMBO),
              (std::vector<std::string>{"10.1.0.7", "10.2.0.5", "10.3.0.9"}))
        << "sorted insertion, virtual adapters left out";
    EXPECT_EQ(Text(h, IDC_PC_IP_COMBO), "10.3.0.9") << "the last entry is selected";
    // Sorted as text the entries would read 1, 11, 6.
    EXPECT_EQ(ComboItems(h, IDC_CHANNEL_COMBO), (std::vector<std::string>{"1", "6", "11"}))
        << "file order although the combo sorts";
    EXPECT_EQ(Text(h, IDC_CHANNEL_COMBO), "1");
    EXPECT_EQ(ComboItems(h, IDC_FILE_SYSTEM), (std::vector<std::string>{"FAT32", "exFAT"}));
    EXPECT_EQ(Text(h, IDC_FILE_SYSTEM), "FAT32");
    EXPECT_THAT(Text(h, IDC_ALLOC_MODE), GbkEq("兼容模式(11,22...)"));
    EXPECT_THAT(Text(h, IDC_PTZ_IP_MODE), GbkEq("动态IP"));
    EXPECT_FALSE(Enabled(h, IDC_NELTO_MODE)) << "NeltoEnable 0 wins over NeltoCheckBox 1";
    EXPECT_EQ(Check(h, IDC_NELTO_MODE), 0u);
    EXPECT_TRUE(Enabled(h, IDC_GENERATE_PTZ));
    EXPECT_TRUE(Enabled(h, IDC_OPEN_PTZ));
    // qicunping=0 disables the screen mode and dianchiji=0 the battery button. The view button
    // needs an active mode, and there is none.
    EXPECT_FALSE(Enabled(h, IDC_SCREEN_MODE));
    EXPECT_FALSE(Enabled(h, IDC_VIEW_SCREEN_FILE));
    EXPECT_FALSE(Enabled(h, IDC_GENERATE_BATTERY));
    EXPECT_FALSE(Visible(h, IDC_NELTO_PROCESS));
    EXPECT_FALSE(Visible(h, IDC_NELTO_PROCESS_LABEL));
    // The search socket is bound to the address named in the log, not to the one selected in the
    // combo.
    EXPECT_EQ(net_->Opens(), (std::vector<std::string>{"10.2.0.5"}));
    Close();
}

TEST_F(BriskoDialogTest, DefaultsWhenTheFileIsMissing) {
    const Hwnd h = Open(Real({"10.2.0.5"}));
    EXPECT_TRUE(Enabled(h, IDC_NELTO_MODE));
    EXPECT_FALSE(Enabled(h, IDC_GENERATE_PTZ)) << "Yaotouji 0";
    EXPECT_TRUE(Enabled(h, IDC_SCREEN_MODE));
    EXPECT_FALSE(Enabled(h, IDC_VIEW_SCREEN_FILE)) << "no station mode is on";
    EXPECT_TRUE(Enabled(h, IDC_GENERATE_BATTERY));
    EXPECT_TRUE(ComboItems(h, IDC_CHANNEL_COMBO).empty());
    // Starting with the defaults does not create the file.
    EXPECT_FALSE(qvtest::ReadFile(tmp_.Path("config.ini")).has_value());
    Close();
}

TEST_F(BriskoDialogTest, RedLinesDoNotColourTheNextLine) {
    const Hwnd h = Open({});
    dlg_->SetLogText("first\r\n");
    // The second argument chooses the format: false writes the line in red, true in the normal
    // one. AppendLog adds the CR LF itself, unlike SetLogText.
    dlg_->AppendLog("refused", false);
    dlg_->AppendLog("plain", true);
    Settle();
    EXPECT_EQ(Log(), "first\r\nrefused\r\nplain\r\n");
    pl::ui::RichEdit log(pl::ui::GetDlgItem(h, IDC_LOG));
    const auto normal = log.GetCharFormatAt(0);
    // Positions count a line end as one character although Log returns CR LF. The red line starts
    // at 6, and its 7 letters and line end put the next line at 14.
    const auto red = log.GetCharFormatAt(6);     // "first\n" is 6 characters
    const auto after = log.GetCharFormatAt(14);  // "first\nrefused\n"
    // The formats are optional values and are dereferenced below, so the test has to stop here if
    // one is absent.
    ASSERT_TRUE(normal && red && after);
    EXPECT_EQ(*red->color, pl::RGB(255, 0, 0));
    EXPECT_EQ(*red->face, pl::ui::MapFace("宋体"));
    // At 20 twips to the point this is 9.8 points.
    EXPECT_EQ(*red->twips, 196);
    EXPECT_EQ(*after->color, *normal->color);
    EXPECT_EQ(*after->face, *normal->face);
    EXPECT_EQ(*after->twips, *normal->twips);
    EXPECT_NE(*normal->color, pl::RGB(255, 0, 0));
    dlg_->SetLogText("only this");
    Settle();
    EXPECT_EQ(Log(), "only this") << "SetLogText replaces everything and adds no CR LF";
    Close();
}

TEST_F(BriskoDialogTest, MissesMoveTheSearchBetweenCardsAtTheSixth) {
    const Hwnd h = Open(Real({"10.1.0.2", "10.2.0.2", "10.3.0.2"}));
    (void)h;
    // The first pass (at start) was miss 1. Answers of other devices and
    // refusals are misses too.
    net_->Queue("10.1.0.2", RouterReply("IPC-CAMERA", "10.1.0.50", "80"));
    net_->Queue("10.1.0.2",
                "HDS/1.0 401 Unauthorized\r\nWWW-Authenticate:Digest\r\n"
                "Device-Model=REPEATER\r\nIP=10.1.0.1\r\n");
    // The pass at start and these four make five misses. The queued answers are among them: a
    // camera, and a 401 that names a REPEATER but is still no find.
    Pass(4);
    EXPECT_EQ(net_->Opens().size(), 1u) << "five misses: still the first card";
    Pass();
    EXPECT_EQ(net_->Opens(), (std::vector<std::string>{"10.1.0.2", "10.2.0.2"}));
    EXPECT_NE(Log().find("使用本地IP:10.2.0.2,尝试连接路由器\r\n"), std::string::npos);
    // The count starts again after a move, so six more passes are needed before the search leaves
    // each further card.
    Pass(6);
    Pass(6);
    EXPECT_EQ(net_->Opens(),
              (std::vector<std::string>{"10.1.0.2", "10.2.0.2", "10.3.0.2", "10.1.0.2"}))
        << "the third card moves back to the first";
    // The sixth miss opens the new socket; the pass after it is the one that sends from there.
    Pass();
    EXPECT_EQ(net_->SendsFrom().back(), "10.1.0.2");
    EXPECT_EQ(pinger_->pings.load(), 0) << "no miss is pinged";
    for (const std::string& d : net_->SentDatagrams()) {
        EXPECT_EQ(d.size(), 197u);
        EXPECT_NE(d.find("CSeq:1\r\n"), std::string::npos) << "the sequence is always 1";
    }
    Close();
}

TEST_F(BriskoDialogTest, WithOneCardTheMissCountOnlyResets) {
    Open(Real({"10.1.0.2"}));
    // With the pass at start these are 21 misses, so the sixth in a row is reached three times
    // without a new socket or a log line.
    Pass(20);
    EXPECT_EQ(net_->Opens().size(), 1u);
    EXPECT_EQ(Log().find("尝试连接路由器"), std::string::npos);
    Close();
}

TEST_F(BriskoDialogTest, FiveUnansweredPingsLeaveTheRouterUnconnected) {
    pinger_->answers = false;
    Open(Real({"10.1.0.2"}));
    net_->Queue("10.1.0.2", RouterReply("REPEATER", "10.1.0.1", "80"));
    // One pass pings a found router up to five times and gives up when no echo is answered.
    Pass();
    EXPECT_EQ(pinger_->pings.load(), 5);
    EXPECT_THAT(Log(), GbkEq("已检索到路由器10.1.0.1,待连接...\r\n"));
    EXPECT_FALSE(dlg_->IsConnected());
    EXPECT_EQ(dlg_->Router().model, "REPEATER") << "the data stay in the record";
    EXPECT_EQ(RouterEdits(), std::vector<std::string>(8));
    // Shorter than the 3000 of a search pass, so a further ping could only come from the watch
    // timer.
    AdvanceTime(2000);
    EXPECT_EQ(pinger_->pings.load(), 5) << "timer 1 never started";
    Close();
}

TEST_F(BriskoDialogTest, ARouterWithoutAUsableAddressMovesToTheNextCard) {
    pinger_->answers = false;
    // The second card makes the move visible. It follows at once after an answer without a usable
    // address, not at the sixth miss.
    Open(Real({"10.1.0.2", "10.2.0.2"}));
    net_->Queue("10.1.0.2", RouterReply("GATEWAY", "10.1.0.1;reboot", "80"));
    Pass();
    EXPECT_TRUE(dlg_->Router().ip.empty()) << "a value that is no address never becomes a URL";
    EXPECT_NE(Log().find("使用本地IP:10.2.0.2,连接到路由器\r\n\r\n"), std::string::npos);
    EXPECT_EQ(net_->Opens().back(), "10.2.0.2");
    Close();
}

// An answer naming no router address of its own counts as an answer
// without an address: 0.0.0.0 would be answered by this PC itself, and the
// station would "connect" to itself and number the cards 0.0.0.x.
TEST_F(BriskoDialogTest, ARouterAddressThatIsNoUnicastHostIsNoAddress) {
    for (const char* ip : {"0.0.0.0", "0.1.2.3", "224.0.0.1", "255.255.255.255"}) {
        SCOPED_TRACE(ip);
        // The fakes live through all rounds, so the count is cleared for each one, and the move is
        // checked in the new dialog's log rather than in the growing list of opens.
        pinger_->pings = 0;
        Open(Real({"10.1.0.2", "10.2.0.2"}));
        net_->Queue("10.1.0.2", RouterReply("REPEATER", ip, "80"));
        Pass();
        EXPECT_FALSE(dlg_->IsConnected());
        EXPECT_TRUE(dlg_->Router().ip.empty());
        EXPECT_EQ(pinger_->pings.load(), 0);
        EXPECT_NE(Log().find("使用本地IP:10.2.0.2,连接到路由器\r\n"), std::string::npos);
        Close();
    }
}

TEST_F(BriskoDialogTest, EchoCheckUnavailableIsSaidOnceInRed) {
    pinger_->ready = false;
    Open(Real({"10.1.0.2"}));
    net_->Queue("10.1.0.2", RouterReply("REPEATER", "10.1.0.1", "80"));
    net_->Queue("10.1.0.2", RouterReply("REPEATER", "10.1.0.1", "80"));
    Pass();
    const std::string log = Log();
    const std::size_t at = log.find("CAP_NET_RAW");
    ASSERT_NE(at, std::string::npos);
    // Searching on from one past the first hit proves that the text stands there once.
    EXPECT_EQ(log.find("CAP_NET_RAW", at + 1), std::string::npos);
    // The next find shows its line again (replacing the log); the remedy
    // is not repeated.
    Pass();
    EXPECT_THAT(Log(), GbkEq("已检索到路由器10.1.0.1,待连接...\r\n"));
    EXPECT_EQ(pinger_->pings.load(), 0);
    Close();
}

TEST_F(BriskoDialogTest, TimerTwoRebindsToThePcAddressCombo) {
    const Hwnd h = Open(Real({"10.1.0.2", "10.2.0.2"}));
    // Entry 1 is 10.2.0.2. The test starts timer 2 itself; when it fires, the search is bound to
    // the address selected here.
    SelectItem(h, IDC_PC_IP_COMBO, 1);
    dlg_->SetTimer(2, 4000);
    AdvanceTime(4000);
    EXPECT_EQ(net_->Opens(), (std::vector<std::string>{"10.1.0.2", "10.2.0.2"}));
    // 12000 in all gives at most five misses with the pass at start, below the sixth that would
    // move the search, so a third open could only come from timer 2.
    AdvanceTime(8000);
    EXPECT_EQ(net_->Opens().size(), 2u) << "timer 2 runs once";
    Close();
}

TEST_F(BriskoDialogTest, HeldSearchPortEndsTheProgramWithCode1) {
    // The held port and the expected box have to be arranged before Open, because the socket is
    // opened while the dialog starts.
    net_->HoldPort("10.1.0.2");
    Boxes().Expect("Port Reused!!!", pl::IDOK);
    Open(Real({"10.1.0.2"}));
    // The exitProcess of Env records the code and returns, so the dialog is still there and has to
    // be closed.
    EXPECT_EQ(exitCodes_, (std::vector<int>{1}));
    Close();
}

TEST_F(BriskoDialogTest, AboutBoxFromTheSystemMenu) {
    const Hwnd h = Open({});
    bool shown = false;
    // Registered before the menu item is chosen, as the handler has to check the about box and
    // close it while it is open. If no box appears, shown stays false.
    When(ByTemplate(IDD_ABOUTBOX), [&](Hwnd about) {
        shown = pl::ui::GetWindowText(about) == "版本信息 V1.0.0.9";
        SavePng(about, "brisko_about.png");
        Click(about, pl::IDOK);
    });
    EXPECT_TRUE(ChooseSystemMenuItem(h, "关于 Brisko(&A)..."));
    EXPECT_TRUE(shown);
    Close();
}

TEST_F(BriskoDialogTest, EscapeAndTheCloseBoxEndLikeTheExitButton) {
    Open(Real({"10.1.0.2"}));
    ASSERT_TRUE(dlg_->DiscoveryRunning());
    // The helper Close ends the dialog through the exit button, so it cannot test these two ways
    // out; the test checks the result and calls EndModal itself.
    Key(dlg_->GetSafeHwnd(), pl::VK_ESCAPE);
    EXPECT_EQ(ModalResult(*dlg_), pl::IDCANCEL);
    EXPECT_FALSE(dlg_->DiscoveryRunning()) << "the thread has left its loop";
    dlg_->EndModal();
    dlg_.reset();

    Open(Real({"10.1.0.2"}));
    CloseBox(dlg_->GetSafeHwnd());
    EXPECT_EQ(ModalResult(*dlg_), pl::IDCANCEL);
    EXPECT_FALSE(dlg_->DiscoveryRunning());
    dlg_->EndModal();
}

// Every echo waits at a gate, so a test holds the discovery thread mid-pass.
class GatedPinger : public brisko::IRouterPinger {
  public:
    // Has to be true, because the dialog sends no ping when the echo check is not ready.
    bool Ready() const override { return true; }
    // Setting entered tells the test that the discovery thread is inside a ping; the thread then
    // stays here until gate is set.
    int PingOnce(const std::string&) override {
        entered.Set();
        gate.Wait();
        return -1;
    }
    pl::Event entered{true, false};
    pl::Event gate{true, false};
};

// "打开SD卡" opens the gate: a posted click lets the thread go at a chosen
// point of the message order.
class GatedDlg : public brisko::CBriskoDlg {
  public:
    // The same pinger has to be in env and in pinger_, or the button would open a gate the thread
    // does not wait at.
    GatedDlg(brisko::BriskoEnvironment env, std::shared_ptr<GatedPinger> pinger)
        : CBriskoDlg(std::move(env)), pinger_(std::move(pinger)) {}

  protected:
    // Runs on the dialog's thread when IDC_OPEN_CARD is handled and lets the discovery thread go
    // on.
    void OnOpenSdCard() override { pinger_->gate.Set(); }

  private:
    std::shared_ptr<GatedPinger> pinger_;
};

TEST_F(BriskoDialogTest, ASecondExitWhileTheFirstWaitsForTheThreadEndsCleanly) {
    auto gated = std::make_shared<GatedPinger>();
    brisko::BriskoEnvironment env = Env(Real({kLocal}));
    env.pinger = gated;
    // Queued before the dialog opens, so the first pass finds the router and goes straight to the
    // gate.
    net_->Queue(kLocal, RouterReply("REPEATER", "10.1.0.1", "80"));
    dlg_ = std::make_unique<GatedDlg>(std::move(env), gated);
    // Open is not used, since it waits for the thread to sleep on the clock, and this thread is
    // held in the ping instead.
    OpenModal(*dlg_);
    ASSERT_TRUE(WaitFor([&] { return gated->entered.IsSet(); })) << "the thread pings the router";
    const Hwnd h = dlg_->GetSafeHwnd();
    // The impatient operator's second click reaches the dialog while the
    // first exit waits for the thread; the thread goes on only inside that
    // second exit.
    pl::ui::PostMessage(h, pl::WM_COMMAND, IDC_EXIT);
    // Posted after the second exit, so it is handled while that exit waits. In the other order the
    // gate would open before the second exit began.
    pl::ui::PostMessage(h, pl::WM_COMMAND, IDC_OPEN_CARD);
    // The first exit starts here and handles the posted messages while it waits for the thread. A
    // wait that handled none would hang, because nothing else opens the gate.
    Click(h, IDC_EXIT);
    EXPECT_EQ(ModalResult(*dlg_), pl::IDCANCEL);
    EXPECT_FALSE(dlg_->DiscoveryRunning());
    dlg_->EndModal();
}

}  // namespace
}  // namespace briskotest
