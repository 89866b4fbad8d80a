// The ownership group of the settings window and the upload of a record
// file to the platform simulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform_fixture_win.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "settings/stationini.h"

namespace settingswin {
namespace {

using namespace pl;
using namespace settings::res;
using pl::ui::Hwnd;

// Checks how the ownership lists are built from the station file and how a chosen record file
// travels to the platform simulator. The list tests need only the window; the upload tests add the
// simulator, whose address goes into the station file before the window opens. In an upload, the
// scripted file chooser supplies a path, a click reads and checks the file, and the outcome is
// visible in a message box and in the simulator's request log. Chooser and box answers are
// registered before the click because both appear within it.
const std::string kA = "M001_D002_VRN00000000000000001_QjE=_0123456789abcdef";
// A second well-formed record that differs from the first in its serial and its tail, so a test
// can tell that both were sent and in which order.
const std::string kB = "M001_D002_VRN00000000000000002_QjE=_fedcba9876543210";

using OwnershipGroup = SettingsWindowTest;

TEST_F(OwnershipGroup, ListsTrimmedAndIncompleteLinesSkipped) {
    // Of the four maker lines only m1 and m3 have both a code and a name; the blanks around them
    // are trimmed away. CurMakerCode=m3 must therefore select the second entry, not the fourth, in
    // both lists.
    WriteStation(With(kStation, "bRecordIDBelong=false\r\n",
                      "bRecordIDBelong=TRUE\r\nnRemindQTY=35\r\nCurMakerCode=m3\r\n") +
                 "[Maker]\r\n m1 = 一号 \r\n=无代码\r\nm2=\r\nm3 =Three\r\n[Dealer]\r\nd1=甲\r\n");
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_EQ(Check(h, IDC_IDBELONG), BST_CHECKED) << "true in any case";
    EXPECT_EQ(ComboItems(h, IDC_MAKER), (std::vector<std::string>{"一号", "Three"}));
    EXPECT_EQ(ComboItems(h, IDC_MAKERCODE), (std::vector<std::string>{"m1", "m3"}));
    EXPECT_EQ(Text(h, IDC_MAKER), "Three") << "the last choice selected";
    EXPECT_EQ(Text(h, IDC_MAKERCODE), "m3");
    EXPECT_EQ(Text(h, IDC_REMINDQTY), "35");
    // A name chosen selects the same entry of its code list.
    SelectItem(h, IDC_MAKER, 0);
    EXPECT_EQ(Text(h, IDC_MAKERCODE), "m1");
    SelectItem(h, IDC_DEALER, 0);
    EXPECT_EQ(Text(h, IDC_DEALERCODE), "d1");
    // The box switches both lists.
    Click(h, IDC_IDBELONG);
    // The box was ticked by the stored TRUE, so the first click clears it and closes the lists,
    // and the second ticks it and opens them again.
    EXPECT_FALSE(Enabled(h, IDC_MAKER));
    EXPECT_FALSE(Enabled(h, IDC_DEALER));
    Click(h, IDC_IDBELONG);
    EXPECT_TRUE(Enabled(h, IDC_MAKER));
    EXPECT_TRUE(Enabled(h, IDC_DEALER));
    dlg.EndModal();
}

// Letter case counts when the last choice is looked up: the warning names
// the stored code, and nothing is selected.
TEST_F(OwnershipGroup, StoredCodeInAnotherCaseWarns) {
    WriteStation(
        With(kStation, "bRecordIDBelong=false\r\n", "CurMakerCode=M1\r\nCurDealerCode=d9\r\n") +
        "[Maker]\r\nm1=One\r\n[Dealer]\r\nd1=甲\r\n");
    // M1 differs from the listed m1 only in case, while d9 is not listed at all; both are reported
    // the same way, maker first. A maker code brought by a platform login is matched without
    // regard to case instead.
    Boxes().Expect("上一次选择的装机商(代码:M1)，在当前装机商列表中 没有找到!", IDOK);
    Boxes().Expect("上一次选择的经销商(代码:d9)，在当前经销商列表中 没有找到!", IDOK);
    CParaSetup dlg;
    Open(dlg);
    const auto shown = Boxes().shown();
    // Both entries are read by index below, so fewer than two must stop the test here. Further
    // boxes are tolerated.
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "warning");
    EXPECT_EQ(shown[1].caption, "warning");
    EXPECT_EQ(Text(dlg.GetSafeHwnd(), IDC_MAKERCODE), "");
    dlg.EndModal();
}

class OwnershipUpload : public PlatformWindowTest {
  protected:
    // The base has to run first: it starts the simulator, and only then can HttpsBase supply the
    // address written into the station file.
    void SetUp() override {
        PlatformWindowTest::SetUp();
        WriteStation(With(kStation, "bRecordIDBelong=false\r\n",
                          "IDBelongSever=" + sim_->HttpsBase() + "\r\n"));
    }
    // Returns the path of a new file in the test's folder. A failed write is recorded but does not
    // stop the test, as gtest's fatal checks cannot be used in a function that returns a value.
    std::string File(const std::string& name, const std::string& text) {
        const std::string path = tmp_.Path(name);
        EXPECT_TRUE(qvtest::WriteFile(path, text));
        return path;
    }
};

TEST_F(OwnershipUpload, ChosenFileReachesThePlatformAndTheAnswerIsShown) {
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    // An empty answer stands for Cancel. This first round also fixes the starting folder before
    // any file has been chosen, for comparison with the last chooser of the test.
    ExpectFileDialog(std::nullopt);
    Click(h, IDC_UPLOAD);
    const auto chooser = FileDialogsShown();
    ASSERT_EQ(chooser.size(), 1u);
    EXPECT_EQ(chooser[0].mfcFilter, "txt(*.txt)|*.txt|");
    EXPECT_EQ(chooser[0].initialDir, cfg::IdBelongDir());
    EXPECT_TRUE(sim_->Requests().empty()) << "Cancel sends nothing";

    // The blank line between the two records is skipped and does not count as bad data: the
    // request must hold exactly the two ids, in file order.
    const std::string path = File("ids.txt", kA + "\r\n\r\n" + kB + "\r\n");
    ExpectFileDialog(std::vector<std::string>{path});
    Boxes().Expect("上传设备ID归属成功: ok", IDOK);
    Click(h, IDC_UPLOAD);
    const auto requests = sim_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].signOk, 1);
    EXPECT_EQ(requests[0].ids, (std::vector<std::string>{kA, kB}));
    EXPECT_EQ(Boxes().shown().back().caption, "错误") << "the system's default caption";
    EXPECT_EQ(dlg.IdBelongServer(), sim_->HttpsBase());
    // The chooser starts where the last file was.
    ExpectFileDialog(std::nullopt);
    Click(h, IDC_UPLOAD);
    EXPECT_EQ(FileDialogsShown().back().initialDir, tmp_.path());
    dlg.EndModal();
}

TEST_F(OwnershipUpload, FilesThatUploadNothing) {
    const std::string short34 = "M001_D002_VRN0000000000000000000_x";
    const std::string folder = tmp_.Path("IDBelong");
    std::filesystem::create_directories(folder);
    struct Case {
        std::string path;
        std::string box;
    };
    // Lines of blanks and tabs count as nothing, so this file is reported as empty although it has
    // bytes in it.
    const std::string empty = File("empty.txt", " \r\n\r\n\t\r\n");
    const std::string bad = File("bad.txt", kA + "\r\n" + kB + "\r\n" + short34 + "\r\n");
    const Case cases[] = {
        {empty, "当前选择的文件是空的 ! \r\n\r\n  " + empty},
        {bad, "当前选择的文件中有不符合的数据，请确认是否选错文件 ! \r\n\r\n path:" + bad +
                  " \r\n line:3 \r\n data:" + short34},
        {folder, "无法打开文件: " + folder + " (Is a directory)"},
    };
    CParaSetup dlg;
    Open(dlg);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ExpectFileDialog(std::vector<std::string>{c.path});
        Boxes().Expect(c.box, IDOK);
        Click(dlg.GetSafeHwnd(), IDC_UPLOAD);
        EXPECT_EQ(Boxes().shown().back().caption, "错误");
        // Only the first 20 bytes of the message are looked for in the log, which leaves out the
        // path and the line details. The cut counts bytes, not characters, and may fall inside a
        // Chinese character.
        EXPECT_THAT(Logs(), ::testing::HasSubstr(c.box.substr(0, 20)));
    }
    EXPECT_TRUE(sim_->Requests().empty());
    dlg.EndModal();
}

// A double-byte character whose second byte is 0x5C ends the file's name:
// the next chooser still starts in the file's folder.
TEST_F(OwnershipUpload, NextChooserStartsInTheFolderOfANameEndingIn5C) {
    // On disk the file has its UTF-8 name, while the chooser below returns the double-byte form.
    // The content is blank, so the box about an empty file proves that the name was converted and
    // the file really opened.
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("\xE7\xA4\xAC.txt"), " \r\n"));
    // The last 5C byte belongs to the character, and the real separator stands before B5. A plain
    // search for the last backslash byte would take the folder to end in a stray B5 instead of at
    // tmp_.path().
    const std::string path = tmp_.path() + "\\\xB5\x5C.txt";
    CParaSetup dlg;
    Open(dlg);
    ExpectFileDialog(std::vector<std::string>{path});
    Boxes().Expect("当前选择的文件是空的 ! \r\n\r\n  " + path, IDOK);
    Click(dlg.GetSafeHwnd(), IDC_UPLOAD);
    ExpectFileDialog(std::nullopt);
    Click(dlg.GetSafeHwnd(), IDC_UPLOAD);
    EXPECT_EQ(FileDialogsShown().back().initialDir, tmp_.path());
    EXPECT_TRUE(sim_->Requests().empty());
    dlg.EndModal();
}

TEST_F(OwnershipUpload, PlatformRefusalIsShown) {
    // The refusal lies in the answer's JSON: ack 405 and desc "dup" have to reappear in the box as
    // the code and the explanation. The middle field of the box stays empty.
    sim_->Script(R"({"upload": {"body": "{\"ack\":\"405\",\"desc\":\"dup\"}"}})");
    CParaSetup dlg;
    Open(dlg);
    // The single record has no line end after it and must still be sent; otherwise the platform's
    // answer would never come.
    const std::string path = File("ids.txt", kA);
    ExpectFileDialog(std::vector<std::string>{path});
    Boxes().Expect("上传设备ID归属请求异常! 错误码:405, \r\n错误提示:, \r\n错误说明:dup", IDOK);
    Click(dlg.GetSafeHwnd(), IDC_UPLOAD);
    dlg.EndModal();
}

}  // namespace
}  // namespace settingswin
