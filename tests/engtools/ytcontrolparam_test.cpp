// The pan/tilt parameter dialog as the station's engineer meets it: what it
// shows from Quorvex.ini, the order in which OK checks and writes (compared
// byte for byte with the file), the type choice that writes at once, the
// self-check boxes, Cancel's message to the settings window, and a picture.
#include <gtest/gtest.h>

#include "common/windowmessages.h"
#include "pl/test/uitest.h"
#include "pl/ui/controls.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"
#include "session/ytcontrolparam.h"
#include "settings/stationini.h"
#include "ytparam_dialog.h"

namespace {

using namespace pl;
using namespace pl::ui;
using namespace session::res;
using pl::test::UiTest;

// A station file as the engineer left it: type B with its serial line,
// speeds customised, the vertical self-check on with 20 turns.
constexpr const char* kStation =
    "[YTParamSet]\r\n"
    "CurSel=2\r\n"
    "CurCustom=B型云台\r\n"
    "CurAddress=2\r\n"
    "CurBaudrate=4800\r\n"
    "CurDatabit=8\r\n"
    "CurStopbit=1\r\n"
    "CurHorizontalAngle=355\r\n"
    "CurVerticalAngle=90\r\n"
    "CurHorizontalSteps=4000\r\n"
    "CurVerticalSteps=1000\r\n"
    "CurHorizontalOverturn=1\r\n"
    "CurVerticalOverturn=0\r\n"
    "CurMotorBeat=(8)\r\n"
    "CurMotorBeatIndex=0\r\n"
    "bMotorBeat=TRUE\r\n"
    "bSpeedSet=true\r\n"
    "CurSCheckSpeed_H=500\r\n"
    "CurDefSpeed_H=600\r\n"
    "CurSCheckSpeed_V=300\r\n"
    "CurDefSpeed_V=400\r\n"
    "PTZMtVSelfCheck=true\r\n"
    "PTZMtVSelfCheckEnable=true\r\n"
    "PTZMtVCnt=20\r\n"
    "PTZMtHSelfCheck=false\r\n"
    "PTZMtHSelfCheckEnable=false\r\n"
    "PTZMtHCnt=0\r\n"
    "[Custom]\r\n"
    "Custom1=A型云台\r\n"
    "Custom2=B型云台\r\n"
    "Custom3=C型云台\r\n"
    "[Address]\r\n"
    "Address1=1\r\n"
    "Address2=2\r\n"
    "Address3=5\r\n"
    "[Baudrate]\r\n"
    "Baudrate1=2400\r\n"
    "Baudrate2=4800\r\n"
    "Baudrate3=115200\r\n"
    "[Databit]\r\n"
    "Databit1=8\r\n"
    "Databit3=7\r\n"
    "[Stopbit]\r\n"
    "Stopbit1=1\r\n"
    "Stopbit3=2\r\n"
    "[Overturn]\r\n"
    "o1=不翻转\r\n"
    "o2=翻转\r\n";

// The settings window's stand-in: records the messages it gets.
class RecordingOwner : public Wnd {
  public:
    // The handler keeps both message parameters and returns 0. It captures this, so the window
    // object must stay where it is for as long as messages can arrive.
    RecordingOwner() {
        OnMessage(WM_PTZ_PARAM_CLOSED, [this](WPARAM w, LPARAM l) {
            closed.push_back({w, l});
            return 0;
        });
    }
    // One entry per message, in order of arrival. Nothing empties it by itself, so a test that
    // counts messages over several dialogs clears it before each one.
    std::vector<std::pair<WPARAM, LPARAM>> closed;
};

// Each test gets its own temporary folder with a fresh copy of kStation. A dialog is a local of
// the test body and holds a pointer to owner_, a fixture member, so the owner outlives every
// dialog opened on it.
class YtParamDialog : public UiTest {
  protected:
    // The program folder is redirected before any dialog is built, so the dialog and IniPath()
    // mean the same file. The owner gets a real window because the dialog's closing message needs
    // one to arrive at.
    void SetUp() override {
        UiTest::SetUp();
        cfg::test::SetProgramFolder(tmp_.path());
        ASSERT_TRUE(qvtest::WriteFile(IniPath(), kStation));
        ASSERT_TRUE(owner_.Create("设置", WS_POPUP, RECT{0, 0, 40, 40}, nullptr));
    }
    // Undoes SetUp in reverse: the owner's window goes while the UI base is still up, and the
    // folder override is dropped so that it does not reach the next test.
    void TearDown() override {
        owner_.DestroyWindow();
        cfg::test::SetProgramFolder("");
        UiTest::TearDown();
    }
    std::string IniPath() const { return tmp_.Path("Quorvex.ini"); }
    // Returns the raw bytes, line ends included. An unreadable file becomes a text that no
    // expectation matches, so the comparison fails with a readable message.
    std::string Ini() const { return qvtest::ReadFile(IniPath()).value_or("<missing>"); }
    // The file with one key's line replaced.
    static std::string With(std::string text, const std::string& from, const std::string& to) {
        // Replaces the first match only, and matches any part of the text, not whole lines. The
        // search text must therefore be specific: "true\r\n" alone would hit the bSpeedSet line
        // first. A text that is not found fails the test and leaves the input unchanged.
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    }
    // Puts the whole text in at once instead of typing it, then settles, so that the effects of
    // the change are over before the next step.
    void Set(Hwnd h, int id, std::string_view text) {
        SetWindowText(GetDlgItem(h, id), text);
        Settle();
    }

    qvtest::TempDir tmp_;
    RecordingOwner owner_;
};

TEST_F(YtParamDialog, ShowsTheFileAsTheSessionReadsIt) {
    // Two edits set up the special cases. The count becomes 0, and bSpeedSet takes the upper-case
    // spelling that bMotorBeat already has in kStation, so one spelling can be seen to tick one
    // box and not the other.
    std::string file = With(kStation, "PTZMtVCnt=20", "PTZMtVCnt=0");
    file = With(file, "bSpeedSet=true", "bSpeedSet=TRUE");
    ASSERT_TRUE(qvtest::WriteFile(IniPath(), file));
    CYTControlParam dlg(&owner_);
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_THAT(dlg.GetWindowText(), qvtest::GbkEq("云台控制"));
    EXPECT_THAT(Text(h, IDC_YT_TYPE), qvtest::GbkEq("B型云台"));
    EXPECT_EQ(Text(h, IDC_YT_ADDRESS), "2");
    EXPECT_EQ(Text(h, IDC_YT_BAUDRATE), "4800");
    EXPECT_EQ(Text(h, IDC_YT_HANGLE), "355");
    EXPECT_EQ(Text(h, IDC_YT_VSTEPS), "1000");
    // The stored flip value counts from 0 while the list keys count from 1: value 1 is the second
    // entry, o2.
    EXPECT_THAT(Text(h, IDC_YT_HFLIP), qvtest::GbkEq("翻转")) << "CurHorizontalOverturn=1";
    EXPECT_EQ(ComboItems(h, IDC_YT_MOTORBEAT), (std::vector<std::string>{"(4)", "(8)"}))
        << "an empty [MotorBeat] gets (4) and (8)";
    // The two keys disagree in kStation: index 0 would be "(4)", the first entry, but CurMotorBeat
    // holds "(8)".
    EXPECT_EQ(Text(h, IDC_YT_MOTORBEAT), "(8)") << "CurMotorBeat decides over the index";
    EXPECT_EQ(Check(h, IDC_YT_MOTORBEAT_ON), BST_CHECKED) << "bMotorBeat in any case";
    EXPECT_EQ(Check(h, IDC_YT_SPEED_ON), BST_UNCHECKED) << "bSpeedSet only exactly true";
    EXPECT_FALSE(Visible(h, IDC_YT_HDEF_SPEED));
    EXPECT_TRUE(Visible(h, IDC_YT_SPEED_NOTE)) << "the note stays";
    EXPECT_EQ(Check(h, IDC_YT_VSELF_ON), BST_CHECKED);
    EXPECT_TRUE(Enabled(h, IDC_YT_VCOUNT));
    EXPECT_EQ(Text(h, IDC_YT_VCOUNT), "") << "a count of 0 shows empty";
    EXPECT_FALSE(Enabled(h, IDC_YT_HSELF_ON));
    EXPECT_FALSE(Enabled(h, IDC_YT_HCOUNT));
    // The speed fields are filled from the file even while hidden. Ticking the box only reveals
    // them, with 600 from CurDefSpeed_H already in place.
    Click(h, IDC_YT_SPEED_ON);
    EXPECT_TRUE(Visible(h, IDC_YT_HDEF_SPEED));
    EXPECT_EQ(Text(h, IDC_YT_HDEF_SPEED), "600");
    dlg.EndModal();
}

TEST_F(YtParamDialog, WithoutATypeTheFirstEntriesAreChosen) {
    // The replaced text includes the line end, so the key is gone altogether and no blank line is
    // left behind.
    ASSERT_TRUE(qvtest::WriteFile(IniPath(), With(kStation, "CurCustom=B型云台\r\n", "")));
    CYTControlParam dlg(&owner_);
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_THAT(Text(h, IDC_YT_TYPE), qvtest::GbkEq("A型云台"));
    // Without CurCustom the stored address is passed over as well: the field shows Address1=1
    // although CurAddress is 2. The motor beat below likewise falls back to "(4)" although
    // CurMotorBeat is "(8)".
    EXPECT_EQ(Text(h, IDC_YT_ADDRESS), "1");
    EXPECT_EQ(Text(h, IDC_YT_DATABIT), "8") << "CurDatabit is put in again";
    EXPECT_EQ(Text(h, IDC_YT_MOTORBEAT), "(4)");
    dlg.EndModal();
}

// Guards the turn-count check: it runs before anything is written, so a
// wrong count leaves the file exactly as it was.
TEST_F(YtParamDialog, TurnCountsAreCheckedBeforeAnyWrite) {
    struct Case {
        const char* count;
        bool accepted;
    };
    // Both ends of the range and their neighbours outside it: 9 and 10, 999 and 1000. Empty text
    // and letters are refused here, whereas the speed fields let both through.
    const Case cases[] = {{"9", false},    {"10", true}, {"999", true},
                          {"1000", false}, {"", false},  {"abc", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // An accepted round writes to the file, so every round starts again from kStation.
        ASSERT_TRUE(qvtest::WriteFile(IniPath(), kStation));
        if (!c.accepted) {
            // The answer to the box has to be scripted before OK is clicked, because the box comes
            // up during that click.
            Boxes().Expect("垂直方向转动次数 输入有误 (10 - 999) !!!", IDOK);
        }
        CYTControlParam dlg(&owner_);
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        Set(h, IDC_YT_VCOUNT, c.count);
        Click(h, IDOK);
        if (c.accepted) {
            EXPECT_EQ(ModalResult(dlg), IDOK);
            EXPECT_NE(Ini().find(std::string("PTZMtVCnt=") + c.count + "\r\n"), std::string::npos);
        } else {
            // No modal result yet means that the dialog is still running, so the engineer can
            // correct the count.
            EXPECT_EQ(ModalResult(dlg), std::nullopt) << "the dialog stays open";
            EXPECT_EQ(Ini(), kStation) << "nothing written";
            EXPECT_EQ(Boxes().shown().back().caption, "错误");
        }
        // Needed in both branches: after a refused count the dialog is still open and has to be
        // closed before the next round.
        dlg.EndModal();
    }
    // The horizontal side, with its own message.
    Boxes().Expect("水平方向转动次数 输入有误 (10 - 999) !!!", IDOK);
    // The file is not rewritten here. The last round above was the refused "abc", which left
    // kStation in place, and the comparison below relies on that. If an accepted case is ever put
    // last, write the file again first.
    CYTControlParam dlg(&owner_);
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    // Both horizontal boxes are off in kStation. The first click enables the second box, and the
    // second click enables the count field. The vertical count is still a valid 20, so only the
    // horizontal side can fail.
    Click(h, IDC_YT_HSELF);
    Click(h, IDC_YT_HSELF_ON);
    Set(h, IDC_YT_HCOUNT, "5");
    Click(h, IDOK);
    EXPECT_EQ(ModalResult(dlg), std::nullopt);
    EXPECT_EQ(Ini(), kStation);
    dlg.EndModal();
}

// A failing speed stops OK where it fails: the keys before it stay written,
// the failing one and those after it keep their old values.
TEST_F(YtParamDialog, ASpeedOutOfRangeStopsTheWritesThere) {
    Boxes().Expect("水平默认速度 输入有误!!!", IDOK);
    CYTControlParam dlg(&owner_);
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    Click(h, IDC_YT_SPEED_ON);  // off: the speeds stay checked and written
    // The address is written before the speeds are checked, so this edit reaches the file although
    // OK fails later.
    Set(h, IDC_YT_ADDRESS, "9");
    Set(h, IDC_YT_HCHECK_SPEED, "700");
    // One above the largest accepted speed, 1000. This is the value that stops OK.
    Set(h, IDC_YT_HDEF_SPEED, "1001");
    // This speed and the angle below are valid in themselves. If they are missing from the file,
    // it is because the writing stopped before them, not because they were refused.
    Set(h, IDC_YT_VCHECK_SPEED, "1");
    Set(h, IDC_YT_HANGLE, "10");
    Click(h, IDOK);
    EXPECT_EQ(ModalResult(dlg), std::nullopt);
    std::string expected = With(kStation, "CurAddress=2", "CurAddress=9");
    // OK rewrites keys the engineer never touched: the box is still ticked, but its value is now
    // saved in lower case.
    expected = With(expected, "bMotorBeat=TRUE", "bMotorBeat=true");
    // The index is brought into line with the chosen text: "(8)" is the second of "(4)" and "(8)",
    // so 0 becomes 1.
    expected = With(expected, "CurMotorBeatIndex=0", "CurMotorBeatIndex=1");
    expected = With(expected, "bSpeedSet=true", "bSpeedSet=false");
    expected = With(expected, "CurSCheckSpeed_H=500", "CurSCheckSpeed_H=700");
    EXPECT_EQ(Ini(), expected);
    dlg.EndModal();
}

TEST_F(YtParamDialog, LimitsOfSpeedsAnglesAndSteps) {
    struct Case {
        const char* name;
        int id;
        const char* text;
        const char* box;      // nullptr: accepted
        const char* written;  // the line written when accepted
    };
    // Each row changes one field of an otherwise valid file. The expected line is searched as a
    // piece of text, so the empty speed needs its line end: "CurDefSpeed_V=" alone would also
    // match the old "CurDefSpeed_V=400". "360deg" passes because its leading number, 360, is
    // within the limit, and the tail is saved with it.
    const Case cases[] = {
        {"letters count as 0 and are written as typed", IDC_YT_HCHECK_SPEED, "abc", nullptr,
         "CurSCheckSpeed_H=abc"},
        {"an empty speed passes", IDC_YT_VDEF_SPEED, "", nullptr, "CurDefSpeed_V=\r\n"},
        {"speed 1000", IDC_YT_VCHECK_SPEED, "1000", nullptr, "CurSCheckSpeed_V=1000"},
        {"a negative speed", IDC_YT_VCHECK_SPEED, "-1", "垂直自检速度 输入有误!!!", nullptr},
        {"angle 0 is accepted", IDC_YT_HANGLE, "0", nullptr, "CurHorizontalAngle=0"},
        {"angle 360 with a tail", IDC_YT_VANGLE, "360deg", nullptr, "CurVerticalAngle=360deg"},
        {"angle 361", IDC_YT_VANGLE, "361", "上下转动角度输入有误!!!", nullptr},
        {"negative steps", IDC_YT_HSTEPS, "-5", "左右转动步数输入有误!!!", nullptr},
        {"large steps", IDC_YT_VSTEPS, "999999", nullptr, "CurVerticalSteps=999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(qvtest::WriteFile(IniPath(), kStation));
        if (c.box != nullptr) {
            // Scripted for refused rows only; an accepted row is expected to end without a box.
            Boxes().Expect(c.box, IDOK);
        }
        CYTControlParam dlg(&owner_);
        OpenModal(dlg);
        Set(dlg.GetSafeHwnd(), c.id, c.text);
        Click(dlg.GetSafeHwnd(), IDOK);
        if (c.box == nullptr) {
            EXPECT_EQ(ModalResult(dlg), IDOK);
            EXPECT_NE(Ini().find(c.written), std::string::npos) << qvtest::DescribeGbk(Ini());
        } else {
            EXPECT_EQ(ModalResult(dlg), std::nullopt);
        }
        dlg.EndModal();
    }
}

TEST_F(YtParamDialog, ChoosingATypeWritesItsPositionAndFillsItsSerialLine) {
    CYTControlParam dlg(&owner_);
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    // SelectItem counts from 0 and CurSel from 1, so entry 2 is stored as 3. The same number picks
    // the per-type keys: Address3=5, Baudrate3=115200, Databit3=7 and Stopbit3=2.
    SelectItem(h, IDC_YT_TYPE, 2);
    EXPECT_NE(Ini().find("CurSel=3\r\n"), std::string::npos) << "written at once";
    EXPECT_EQ(Text(h, IDC_YT_ADDRESS), "5");
    EXPECT_EQ(Text(h, IDC_YT_BAUDRATE), "115200");
    EXPECT_EQ(Text(h, IDC_YT_DATABIT), "7");
    EXPECT_EQ(Text(h, IDC_YT_STOPBIT), "2");
    // The order of the two choices matters. Type 3 has just put 7 into the data bits, which
    // differs from the file's CurDatabit=8, so a 7 that survives this choice shows that the field
    // was left alone.
    SelectItem(h, IDC_YT_TYPE, 1);  // type 2 has no Databit2 or Stopbit2
    EXPECT_NE(Ini().find("CurSel=2\r\n"), std::string::npos);
    EXPECT_EQ(Text(h, IDC_YT_ADDRESS), "2");
    EXPECT_EQ(Text(h, IDC_YT_DATABIT), "7") << "a missing per-type key leaves the field";
    Click(h, IDCANCEL);
    EXPECT_NE(Ini().find("CurSel=2\r\n"), std::string::npos) << "Cancel does not undo it";
    dlg.EndModal();
}

// The type list shows its entries sorted; a type keeps its file position,
// so CurSel names the type that was chosen, not its place in the list.
TEST_F(YtParamDialog, ASortedTypeListKeepsFilePositions) {
    // Renaming the first type to Z moves it from the top of the list to the bottom.
    std::string file = With(kStation, "Custom1=A型云台", "Custom1=Z型云台");
    ASSERT_TRUE(qvtest::WriteFile(IniPath(), file));
    CYTControlParam dlg(&owner_);
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    std::vector<std::string> items = ComboItems(h, IDC_YT_TYPE);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_THAT(items[2], qvtest::GbkEq("Z型云台"));
    // List entry 2 is the type from Custom1, so CurSel becomes 1 and the baud rate comes from
    // Baudrate1. Going by the place in the list would give CurSel=3 and 115200.
    SelectItem(h, IDC_YT_TYPE, 2);
    EXPECT_NE(Ini().find("CurSel=1\r\n"), std::string::npos);
    EXPECT_EQ(Text(h, IDC_YT_BAUDRATE), "2400");
    dlg.EndModal();
}

TEST_F(YtParamDialog, SelfCheckBoxesEnableTheirOwnSideOnly) {
    // Only the outer vertical key is switched off; PTZMtVSelfCheckEnable stays true. The inner box
    // and the count must be disabled all the same.
    ASSERT_TRUE(qvtest::WriteFile(IniPath(),
                                  With(kStation, "PTZMtVSelfCheck=true", "PTZMtVSelfCheck=false")));
    CYTControlParam dlg(&owner_);
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_FALSE(Enabled(h, IDC_YT_VSELF_ON));
    // A click on a disabled box must change nothing, which is why the tick is checked afterwards.
    Click(h, IDC_YT_HSELF_ON);
    EXPECT_EQ(Check(h, IDC_YT_HSELF_ON), BST_UNCHECKED) << "disabled until 1423 is ticked";
    Click(h, IDC_YT_HSELF);
    EXPECT_TRUE(Enabled(h, IDC_YT_HSELF_ON));
    EXPECT_FALSE(Enabled(h, IDC_YT_HCOUNT));
    Click(h, IDC_YT_HSELF_ON);
    // The count and its label need both boxes of their side: the outer tick alone left the count
    // disabled two lines above.
    EXPECT_TRUE(Enabled(h, IDC_YT_HCOUNT));
    EXPECT_TRUE(Enabled(h, IDC_YT_HCOUNT_LABEL));
    EXPECT_FALSE(Enabled(h, IDC_YT_VCOUNT)) << "the vertical side stays as it was";
    EXPECT_FALSE(Enabled(h, IDC_YT_VCOUNT_LABEL));
    Click(h, IDC_YT_HSELF);
    EXPECT_FALSE(Enabled(h, IDC_YT_HCOUNT)) << "unticking 1423 disables the count";
    dlg.EndModal();
}

TEST_F(YtParamDialog, CancelTellsTheOwnerAndWritesNothing) {
    const char* ways[] = {"Cancel", "Escape", "close box"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        // The owner is shared by all rounds, so the list is emptied to make the count below belong
        // to this round alone.
        owner_.closed.clear();
        CYTControlParam dlg(&owner_);
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        // Two unsaved edits, a text and a box. Either would show up in the byte comparison if
        // leaving the dialog wrote anything.
        Set(h, IDC_YT_HANGLE, "12");
        Click(h, IDC_YT_SPEED_ON);
        if (std::string_view(way) == "Cancel") {
            Click(h, IDCANCEL);
        } else if (std::string_view(way) == "Escape") {
            Key(h, VK_ESCAPE);
        } else {
            CloseBox(h);
        }
        Settle();
        EXPECT_EQ(ModalResult(dlg), IDCANCEL);
        dlg.EndModal();
        // The closing message is posted rather than delivered on the spot, so the queue must run
        // once more before the messages are counted.
        Settle();
        EXPECT_EQ(Ini(), kStation);
        ASSERT_EQ(owner_.closed.size(), 1u);
        EXPECT_EQ(owner_.closed[0], (std::pair<WPARAM, LPARAM>{0, 0}));
    }
    owner_.closed.clear();
    CYTControlParam dlg(&owner_);
    OpenModal(dlg);
    Click(dlg.GetSafeHwnd(), IDOK);
    EXPECT_EQ(ModalResult(dlg), IDOK);
    dlg.EndModal();
    Settle();
    EXPECT_TRUE(owner_.closed.empty()) << "OK posts nothing";
}

TEST_F(YtParamDialog, AListLongerThan1024BytesShowsEveryEntry) {
    std::string file = kStation;
    std::string custom = "[Custom]\r\n";
    // The numbers run from 1001 to 1080 and all have four digits, so sorting keeps the file order
    // and 1080 is the last entry shown.
    for (int i = 1; i <= 80; ++i) {
        custom += "Custom" + std::to_string(i) + "=云台型号" + std::to_string(1000 + i) + "\r\n";
    }
    // Guards the test's own premise. With fewer or shorter entries the section would fit in 1024
    // bytes and the test would no longer cover long lists.
    ASSERT_GT(custom.size(), 1024u);
    // The header and its three entries are replaced as one run of bytes, so this text must follow
    // any change to the [Custom] section of kStation.
    file =
        With(file, "[Custom]\r\nCustom1=A型云台\r\nCustom2=B型云台\r\nCustom3=C型云台\r\n", custom);
    ASSERT_TRUE(qvtest::WriteFile(IniPath(), file));
    CYTControlParam dlg(&owner_);
    OpenModal(dlg);
    std::vector<std::string> items = ComboItems(dlg.GetSafeHwnd(), IDC_YT_TYPE);
    ASSERT_EQ(items.size(), 80u);
    EXPECT_THAT(items.back(), qvtest::GbkEq("云台型号1080"));
    dlg.EndModal();
}

TEST_F(YtParamDialog, Picture) {
    CYTControlParam dlg(&owner_);
    OpenModal(dlg);
    // Nothing is compared here; the picture is saved for a person to look at.
    SavePng(dlg.GetSafeHwnd(), "ytcontrolparam_dialog.png");
    dlg.EndModal();
}

}  // namespace
