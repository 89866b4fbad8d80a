// The scan and entry dialogs: what a barcode scanner types arrives whole,
// serial numbers are checked and recorded once, bad scans keep the dialog
// open.
#include <gtest/gtest.h>

#include "common/ui/newtestmessage.h"
#include "production/sqlitedb.h"
#include "prompt_fixture.h"
#include "prompts/scannedsn.h"
#include "session/prompts.h"

namespace prompttest {
namespace {

using pl::test::ByTemplate;
using pl::ui::Hwnd;

// Plays a barcode scanner against the label, brand and serial number dialogs and checks what they
// return, show and record. A dialog runs on a modal thread and writes its result into a variable
// of the test, which is read only after Finish() has waited for that thread. Texts are typed into
// the edit or sent key by key, and a refused one must leave the dialog open for the next try.
// Serial numbers land in a database in the test's own work folder, which is queried afterwards.
// The parser and the validators are tested directly, without a station.
constexpr int kCheckLabelId = 150, kBrandSn = 148, kSnEntry = 144;
constexpr std::int64_t k20250305 = 1741136400;  // 2025-03-05 09:00 in Shanghai

class ScanDialogTest : public PromptTest {};

TEST(ScannedSn, ParsesTheScannerTexts) {
    struct Case {
        const char* name;
        std::string text;
        std::string serial;
        std::string message;
    } cases[] = {
        {"camera ID item", R"({"cameraID":"X1"})", "X1", ""},
        {"names the item, no JSON", "cameraID X1", "cameraID X1", "二维码解析错误:root"},
        {"JSON without the item", R"({"cameraid2":1,"x":"cameraID"})",
         R"({"cameraid2":1,"x":"cameraID"})", "二维码解析错误:sn"},
        {"item not a text", R"({"cameraID":5})", "", "SN输入有误,请重新扫描"},
        {"segments", "A#B#C", "A", ""},
        {"empty first segment", "#x", "", "SN输入有误,请重新扫描"},
        {"plain", "936B-0001", "936B-0001", ""},
    };
    // The table separates three outcomes. A text naming cameraID that cannot be parsed, or lacks
    // that key, comes back whole with a message; an item that is no text gives an empty serial
    // with a message; the rest give a serial and no message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScannedSn r = ParseScannedSn(c.text);
        EXPECT_EQ(r.serial, c.serial);
        EXPECT_EQ(r.message, c.message);
    }
    // The second argument picks the segment, counted from 0, so 1 gives "B". If that segment is
    // empty the first one is used, so "A##C" gives "A".
    EXPECT_EQ(ParseScannedSn("A#B#C", 1).serial, "B");
    EXPECT_EQ(ParseScannedSn("A##C", 1).serial, "A");
}

TEST(ScannedSn, ValidatorsAcceptExactlyTheirRanges) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"192.168.1.10", true},      {"192.168.1.256", false}, {"1.2.3", false},
                 {"1.2.3.4x", false},         {" 1. 2. 3. 4", true},    {"1.2.3.4 ", false},
                 {"-1.2.3.4", false},         {"0.0.0.0", true},        {"", false},
                 {"99999999999.1.1.1", false}};
    // Spaces before a number pass but one after the last does not. 99999999999 does not fit into
    // 32 bits and must be refused, not wrapped into some valid value.
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidIpv4(c.text), c.valid) << c.text;
    }
    // Both ends, 0 and 100, belong to the range.
    EXPECT_FALSE(IsPercent(-1));
    EXPECT_TRUE(IsPercent(0));
    EXPECT_TRUE(IsPercent(100));
    EXPECT_FALSE(IsPercent(101));
}

// A scanner's keys must all land in the edit: the focus keeper brings the
// focus back within 300 ms, 200 keys arrive in order, a scan too long for
// the caller's buffer is refused rather than cut.
TEST_F(ScanDialogTest, LabelIdScanKeepsFocusAndEveryKey) {
    Station();
    auto done = RunModalOnThread([] {
        static std::string scanned;
        // The modal thread hands back a number only, so the length stands for the scan: 7 for
        // "VRN0001".
        scanned = ShowLabelIdScan(0, "VRN0001");
        return static_cast<pl::INT_PTR>(scanned.size());
    });
    const Hwnd box = WaitForWindow(ByTemplate(kCheckLabelId));
    EXPECT_EQ(Text(box, 1221), "标签ID:");
    // Takes the focus away from the edit on purpose; the check before the clock moves proves that
    // it was really gone.
    pl::ui::Control(box).SetFocus();
    Settle();
    EXPECT_NE(FocusId(box), 1213);
    AdvanceTime(300);
    EXPECT_EQ(FocusId(box), 1213);

    std::string keys;
    for (int i = 0; i < 200; ++i) {
        // Even steps give digits and odd steps letters, so the keys start 0, B, 2, D. For digits
        // and capitals the key code equals the character code, so the same value serves as key and
        // as expected text.
        const pl::UINT vk = static_cast<pl::UINT>(i % 2 == 0 ? '0' + i % 10 : 'A' + i % 26);
        keys += static_cast<char>(vk);
        Key(box, vk, pl::MK_SHIFT);
        // 200 keys at 5 ms take a second, longer than the 300 ms in which the focus keeper acts,
        // so it gets to work in the middle of the scan and must not disturb the text.
        AdvanceTime(5);
    }
    EXPECT_EQ(Text(box, 1213), keys);
    Key(box, pl::VK_ESCAPE);
    EXPECT_TRUE(pl::ui::IsWindow(box));
    // The expected message box is announced before the Enter that raises it, together with the
    // button that answers it.
    Boxes().Expect("扫描内容过长，请重新扫描", pl::IDOK);
    Key(box, pl::VK_RETURN);
    ASSERT_TRUE(pl::ui::IsWindow(box));
    TypeText(box, 1213, "VRN0001", true);  // replaces the selected scan
    EXPECT_EQ(Finish(done), 7);
}

// The broadcast carries 3, the same window number the dialog was opened for. The half typed "VRN"
// must be dropped either way, hence the length 0.
TEST_F(ScanDialogTest, LabelIdScanClosedGivesNothing) {
    Station();
    for (bool newTest : {false, true}) {
        SCOPED_TRACE(newTest ? "NewTestMessage" : "close box");
        auto done = RunModalOnThread(
            [] { return static_cast<pl::INT_PTR>(ShowLabelIdScan(3, "VRN0001").size()); });
        const Hwnd box = WaitForWindow(ByTemplate(kCheckLabelId));
        TypeText(box, 1213, "VRN");
        if (newTest) {
            BroadcastNewTestMessage(3);
        } else {
            CloseBox(box);
        }
        EXPECT_EQ(Finish(done), 0);
    }
}

// The brand label's serial number on 5 March 2025: today's and new only,
// recorded before the dialog returns.
TEST_F(ScanDialogTest, BrandSerialAcceptsANewSerialOfToday) {
    // The wall clock is set before a dialog opens, because the first eight characters of a brand
    // serial are compared with the current date.
    SetWallUtc(k20250305);
    Station();
    struct Case {
        const char* name;
        const char* typed;
        const char* shown;
    } refusals[] = {
        {"used", "20250305ABCD", "该SN码已使用!"},
        {"yesterday", "20250304ABCD", "SN码的日期与当前日期不一致，请更新SN条码"},
        {"11 characters", "20250305ABC", "SN长度有误，请输入正确的SN"},
        {"13 characters", "20250305ABCDE", "SN长度有误，请输入正确的SN"},
    };
    std::string first;
    auto done = RunModalOnThread([&first] {
        first = ShowBrandSerialEntry();
        return static_cast<pl::INT_PTR>(first.size());
    });
    Hwnd box = WaitForWindow(ByTemplate(kBrandSn));
    EXPECT_EQ(pl::ui::GetWindowText(box), "输入品牌标签SN");
    TypeText(box, 1192, "20250305ABCD", true);
    // Twelve characters: eight for the date and four more. The refusals below try 11 and 13, one
    // on each side.
    EXPECT_EQ(Finish(done), 12);
    EXPECT_EQ(first, "20250305ABCD");
    EXPECT_EQ(Sqlite("VornIPC_SN_sql.db", "select usn from snrecord;"), "20250305ABCD\n");

    std::string second;
    // The "used" case depends on the first dialog, which has just recorded 20250305ABCD.
    done = RunModalOnThread([&second] {
        second = ShowBrandSerialEntry();
        return static_cast<pl::INT_PTR>(second.size());
    });
    box = WaitForWindow(ByTemplate(kBrandSn));
    // All refusals go through one open dialog, so each also shows that the dialog recovers from
    // the one before.
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        TypeText(box, 1192, c.typed, true);
        ASSERT_TRUE(pl::ui::IsWindow(box));
        EXPECT_EQ(Text(box, 1194), c.shown);
        EXPECT_EQ(Text(box, 1192), c.typed);  // selected: the next scan replaces it
    }
    Key(box, pl::VK_ESCAPE);
    EXPECT_TRUE(pl::ui::IsWindow(box));
    CloseBox(box);
    EXPECT_EQ(Finish(done), 0);
    // Still the one row of the first dialog: no refused text was recorded.
    EXPECT_EQ(Sqlite("VornIPC_SN_sql.db", "select count(*) from snrecord;"), "1\n");
}

// A store that cannot record must not let a number through unrecorded.
TEST_F(ScanDialogTest, BrandSerialRefusedWhenTheStoreFails) {
    SetWallUtc(k20250305);
    Station();
    // Creating some other table first leaves a database file without snrecord, so recording the
    // serial fails with an SQLite error.
    Sqlite("VornIPC_SN_sql.db", "create table other(x);");
    auto done =
        RunModalOnThread([] { return static_cast<pl::INT_PTR>(ShowBrandSerialEntry().size()); });
    const Hwnd box = WaitForWindow(ByTemplate(kBrandSn));
    TypeText(box, 1192, "20250305ABCD", true);
    ASSERT_TRUE(pl::ui::IsWindow(box));
    const std::string shown = Text(box, 1194);
    // The fixed text must come first; the database's own message is looked for separately behind
    // it.
    EXPECT_EQ(shown.rfind("数据库错误，SN未登记", 0), 0u) << shown;
    EXPECT_NE(shown.find("no such table"), std::string::npos) << shown;
    CloseBox(box);
    EXPECT_EQ(Finish(done), 0);
}

TEST_F(ScanDialogTest, SerialEntryRegistersAParsedScan) {
    Station();
    std::string got;
    auto done = RunModalOnThread([&] {
        got = ShowSerialEntry(Session(0));
        return static_cast<pl::INT_PTR>(got.size());
    });
    const Hwnd box = WaitForWindow(ByTemplate(kSnEntry));
    // Two refusals come first, an empty first segment and a text of 40 characters. Neither may
    // close the dialog or leave a row, which the query at the end confirms.
    Boxes().Expect("SN输入有误,请重新扫描", pl::IDOK);
    TypeText(box, 1013, "#x", true);
    ASSERT_TRUE(pl::ui::IsWindow(box));
    Boxes().Expect("扫描内容过长，请重新扫描", pl::IDOK);
    TypeText(box, 1013, std::string(40, 'S'), true);
    ASSERT_TRUE(pl::ui::IsWindow(box));
    TypeText(box, 1013, R"({"cameraID":"X1"})", true);
    EXPECT_EQ(Finish(done), 2);
    EXPECT_EQ(got, "X1");
    EXPECT_EQ(Sqlite("VornIPC_SN_sql.db", "select usn from snrecord;"), "X1\n");
}

// A number already recorded: the operator decides, and the log says how.
TEST_F(ScanDialogTest, SerialEntryAsksAboutADuplicate) {
    Station();
    std::string error;
    // Recorded directly, without a dialog, so the number is already taken when the first case
    // types it.
    ASSERT_EQ(RegisterSerialNumber("DUP1", error), kSnRecorded);
    const std::string question = "SN:DUP1\n已有输入记录，可能重号，是否继续？";
    struct Case {
        const char* name;
        int answer;
        const char* result;
        const char* logged;
    } cases[] = {{"yes", pl::IDYES, "DUP1", "选择继续"}, {"no", pl::IDNO, "", "选择终止"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "?" tells an empty result apart from a call that never delivered one.
        std::string got = "?";
        auto done = RunModalOnThread([&] {
            got = ShowSerialEntry(Session(0));
            return pl::INT_PTR{0};
        });
        const Hwnd box = WaitForWindow(ByTemplate(kSnEntry));
        Boxes().Expect(question, c.answer);
        TypeText(box, 1013, "DUP1", true);
        Finish(done);
        EXPECT_EQ(got, c.result);
        // The log grows over both rounds, but each answer writes a different text, so each is
        // expected once.
        EXPECT_EQ(LogCount(c.logged), 1);
    }
}

// The window gets a new camera while the duplicate question is open: the
// dialog and its question close, nothing is taken, nothing crashes.
TEST_F(ScanDialogTest, SerialEntryClosedUnderItsQuestion) {
    Station();
    std::string error;
    ASSERT_EQ(RegisterSerialNumber("DUP2", error), kSnRecorded);
    std::string got = "?";
    auto done = RunModalOnThread([&] {
        got = ShowSerialEntry(Session(1));
        return pl::INT_PTR{0};
    });
    const Hwnd box = WaitForWindow(ByTemplate(kSnEntry));
    const std::string question = "SN:DUP2\n已有输入记录，可能重号，是否继续？";
    // Lets the question really open instead of answering it, as there has to be a window for the
    // broadcast to close.
    Boxes().ShowReal(question);
    TypeText(box, 1013, "DUP2", false);
    Key(box, pl::VK_RETURN);
    // The broadcast must wait until the question is on screen, or it would close the dialog alone
    // and miss the nested case.
    WaitForWindow([](const pl::test::WindowInfo& w) { return w.title == "可能重号"; });
    BroadcastNewTestMessage(1);
    Finish(done);
    EXPECT_EQ(got, "");
    EXPECT_FALSE(pl::ui::IsWindow(box));
}

// The scanner types into whatever has the focus: once the operator clicked
// 全屏, or the dialog itself held the focus, the focus keeper must bring it
// back to the edit, or every later scan is lost without a word.
TEST_F(ScanDialogTest, SerialEntryFocusKeeperBringsScansBackToTheEdit) {
    Station();
    struct Case {
        const char* name;
        bool dialogItself;
        const char* scan;
    } cases[] = {{"the full-screen button", false, "SN0042"},
                 {"the dialog itself", true, "SN0043"}};
    // Each round scans a different number, since a repeated one would raise the duplicate
    // question.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = "?";
        auto done = RunModalOnThread([&] {
            got = ShowSerialEntry(Session(0));
            return pl::INT_PTR{0};
        });
        const Hwnd box = WaitForWindow(ByTemplate(kSnEntry));
        const Hwnd away = c.dialogItself ? box : pl::ui::GetDlgItem(box, 1338);
        pl::ui::Control(away).SetFocus();
        Settle();
        EXPECT_NE(FocusId(box), 1013);
        AdvanceTime(1000);
        EXPECT_EQ(FocusId(box), 1013);
        for (const char key : std::string(c.scan)) {
            // The scans hold only capitals and digits, whose character codes can be sent as key
            // codes.
            Key(box, static_cast<pl::UINT>(key), pl::MK_SHIFT);
        }
        Key(box, pl::VK_RETURN);
        Settle();
        EXPECT_FALSE(pl::ui::IsWindow(box)) << "the scan was lost";
        // If the scan went astray the dialog is still open and Finish() would wait on it, so it is
        // closed here and the failure is reported.
        if (pl::ui::IsWindow(box)) {
            CloseBox(box);
        }
        Finish(done);
        EXPECT_EQ(got, c.scan);
    }
    // Sorted by id, the rows show that both scans were recorded, in the order they were made.
    EXPECT_EQ(Sqlite("VornIPC_SN_sql.db", "select usn from snrecord order by id;"),
              "SN0042\nSN0043\n");
}

}  // namespace
}  // namespace prompttest
