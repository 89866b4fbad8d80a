// Message boxes, file choosers and shell launches as replaceable services.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "pl/path.h"
#include "pl/test/uitest.h"
#include "pl/thread.h"
#include "pl/ui/services.h"
#include "pl/usermessage.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"
#include "testwindows.h"

namespace plui_test {
namespace {

using pl::test::ByTitle;
using pl::test::UiTest;

// Checks message boxes, choosers and program launches both with scripted answers and with the real
// windows. A scripted call takes its answer from an expectation set beforehand, and the fixture
// records what was asked for later checks. A real box blocks its caller, so it is opened on
// another thread while the test thread finds it by title, works it and reads the answer from a
// future. Real choosers open once the handlers are emptied, and the pick must be arranged before
// the blocking call. The filter and extension tests are plain tables that need no window.
TEST_F(UiTest, ScriptedBoxesRecordTextCaptionFlagsAndThread) {
    Boxes().Expect("保存失败", IDOK).Expect("继续吗?", IDNO);
    EXPECT_EQ(MessageBox(Hwnd::Null, "保存失败", std::nullopt, MB_OK | MB_ICONERROR), IDOK);
    std::atomic<int> answer{0};
    std::atomic<DWORD> worker{0};
    ASSERT_TRUE(pl::StartWorker("asker", [&] {
        worker = GetCurrentThreadId();
        answer = MessageBox(Hwnd::Null, "继续吗?", std::string_view("问题"), MB_YESNO);
    }));
    // Zero is none of the answers scripted here, so it can mean "not answered yet". The worker
    // stores its thread id before the answer, so that id is ready too once this wait ends.
    ASSERT_TRUE(WaitFor([&] { return answer.load() != 0; }));
    EXPECT_EQ(answer.load(), IDNO);
    auto shown = Boxes().shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_THAT(shown[0].caption, qvtest::GbkEq("错误")) << "a null caption is the system's";
    EXPECT_EQ(shown[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(shown[0].threadId, GetCurrentThreadId());
    EXPECT_THAT(shown[1].caption, qvtest::GbkEq("问题"));
    EXPECT_EQ(shown[1].threadId, worker.load());
}

TEST_F(UiTest, UnscriptedBoxFailsTheTest) {
    // The macro sees only failures raised on the current thread, so the box has to be asked for
    // here and not on a worker.
    EXPECT_NONFATAL_FAILURE(MessageBox(Hwnd::Null, "意外", std::nullopt, MB_OK), "nobody expected");
}

TEST_F(UiTest, QtFreeCodeReachesTheBoxServiceAndAfxUsesTheProgramName) {
    Boxes().Expect("配置文件有误", IDOK).Expect("已保存", IDOK);
    EXPECT_EQ(pl::ShowUserMessage("配置文件有误", "设置", MB_OK | MB_ICONWARNING), IDOK);
    // No caption is passed here, so the one expected below is the test program's name; renaming
    // the program would change it.
    EXPECT_EQ(AfxMessageBox("已保存"), IDOK);
    auto shown = Boxes().shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_THAT(shown[0].caption, qvtest::GbkEq("设置"));
    EXPECT_EQ(shown[1].caption, "plui_tests");
}

TEST_F(UiTest, YesNoBoxIgnoresEscapeAndItsCloseBox) {
    Boxes().ShowReal("是否继续?");
    auto r = RunModalOnThread([] {
        return static_cast<INT_PTR>(
            MessageBox(Hwnd::Null, "是否继续?", std::string_view("问题"), MB_YESNO));
    });
    Hwnd box = WaitForWindow(ByTitle("问题"));
    ASSERT_NE(box, Hwnd::Null);
    Key(box, VK_ESCAPE);
    CloseBox(box);
    // Checked after both attempts: neither may close the box or pick an answer, since Yes/No
    // offers nothing that means cancel. Only the explicit IDNO below lets the caller return.
    EXPECT_TRUE(IsWindow(box));
    AnswerBox(box, IDNO);
    ASSERT_TRUE(
        WaitFor([&] { return r.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(r.get(), IDNO);
}

// The close box answers as Escape does: OK alone gives IDOK, a box with
// Cancel gives IDCANCEL; the box goes and the caller goes on.
TEST_F(UiTest, CloseBoxOfABoxWithAWayOutAnswersAndReturns) {
    struct Case {
        UINT flags;
        int want;
    } cases[] = {{MB_OK, IDOK},
                 {MB_OKCANCEL, IDCANCEL},
                 {MB_RETRYCANCEL, IDCANCEL},
                 {MB_YESNOCANCEL, IDCANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Boxes().ShowReal("关闭它");
        // Copied and captured by value, so the other thread does not read the loop's own case.
        const UINT flags = c.flags;
        auto r = RunModalOnThread([flags] {
            return static_cast<INT_PTR>(
                MessageBox(Hwnd::Null, "关闭它", std::string_view("关闭"), flags));
        });
        Hwnd box = WaitForWindow(ByTitle("关闭"));
        ASSERT_NE(box, Hwnd::Null);
        CloseBox(box);
        ASSERT_TRUE(WaitFor(
            [&] { return r.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(r.get(), c.want);
        // The box must be gone before the next pass, which looks for the same title and could
        // otherwise find the old one.
        EXPECT_FALSE(IsWindow(box));
    }
}

TEST_F(UiTest, AbortRetryIgnoreBoxIgnoresEscapeAndItsCloseBox) {
    Boxes().ShowReal("写入失败");
    auto r = RunModalOnThread([] {
        return static_cast<INT_PTR>(
            MessageBox(Hwnd::Null, "写入失败", std::string_view("磁盘"), MB_ABORTRETRYIGNORE));
    });
    Hwnd box = WaitForWindow(ByTitle("磁盘"));
    ASSERT_NE(box, Hwnd::Null);
    Key(box, VK_ESCAPE);
    CloseBox(box);
    EXPECT_TRUE(IsWindow(box)) << "Escape is no Abort";
    // The answer differs from Abort, so an Escape wrongly taken as Abort could not pass as this
    // result.
    AnswerBox(box, IDIGNORE);
    ASSERT_TRUE(
        WaitFor([&] { return r.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(r.get(), IDIGNORE);
}

TEST_F(UiTest, WorkerBoxAndGuiBoxOpenAtOnceBothAnswerRight) {
    Boxes().ShowReal("工人的问题").ShowReal("界面的问题");
    auto worker = RunModalOnThread([] {
        return static_cast<INT_PTR>(
            MessageBox(Hwnd::Null, "工人的问题", std::string_view("工人"), MB_RETRYCANCEL));
    });
    Hwnd workerBox = WaitForWindow(ByTitle("工人"));
    ASSERT_NE(workerBox, Hwnd::Null);
    bool bothOpen = false;
    // Set up before the call below, because that call blocks this thread; the hook then works from
    // inside the GUI box's own wait. It answers both boxes, with different buttons, so answers
    // that got crossed would show.
    When(ByTitle("界面"), [&](Hwnd guiBox) {
        bothOpen = IsWindow(workerBox) && IsWindow(guiBox);
        AnswerBox(workerBox, IDRETRY);
        AnswerBox(guiBox, IDCANCEL);
    });
    EXPECT_EQ(MessageBox(Hwnd::Null, "界面的问题", std::string_view("界面"), MB_OKCANCEL),
              IDCANCEL);
    // Stays false if the hook never ran or if either box was already gone when it did.
    EXPECT_TRUE(bothOpen);
    ASSERT_TRUE(WaitFor(
        [&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(worker.get(), IDRETRY);
}

TEST(MfcFilter, BecomesQtNameFilters) {
    // Each label and pattern pair becomes one entry, joined by ";;", and ";" between patterns
    // becomes a space. The label is kept whole, so "Worksheet Files (*.xls)" shows its pattern
    // twice. A label without a pattern, as in "Broken|", gives no entry.
    struct Case {
        const char* mfc;
        const char* qt;
    } cases[] = {
        {"Worksheet Files (*.xls)|*.xls||", "Worksheet Files (*.xls) (*.xls)"},
        {"Worksheet Files (*.xls)|*.xls|All Files (*.*)|*.*||",
         "Worksheet Files (*.xls) (*.xls);;All Files (*.*) (*.*)"},
        {"图片|*.jpg;*.bmp||", "图片 (*.jpg *.bmp)"},
        {"", ""},
        {"Broken|", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mfc);
        EXPECT_THAT(QtFilterFromMfc(c.mfc), qvtest::GbkEq(c.qt));
    }
}

TEST(DefaultExtension, IsAddedOnlyToNamesWithout) {
    // Only a dot in the last part of the path counts: the one in "/tmp/v1.2/report" lies in a
    // folder name, so ".xls" is still added. An extension given with its dot does not get a second
    // one, and an empty one changes nothing.
    struct Case {
        const char* path;
        const char* ext;
        const char* want;
    } cases[] = {
        {"/tmp/report", "xls", "/tmp/report.xls"},
        {"/tmp/report", ".xls", "/tmp/report.xls"},
        {"/tmp/report.csv", "xls", "/tmp/report.csv"},
        {"/tmp/v1.2/report", "xls", "/tmp/v1.2/report.xls"},
        {"D:\\记录\\报表", "xls", "D:\\记录\\报表.xls"},
        {"/tmp/report", "", "/tmp/report"},
        // A double-byte character whose second byte is 0x5C is not a separator.
        {"/tmp/\xB5\x5C", "xls", "/tmp/\xB5\x5C.xls"},
        {"/tmp/a.b\xB5\x5C"
         "c",
         "xls",
         "/tmp/a.b\xB5\x5C"
         "c"},
        {"D:\\\xB5\x5C\\a.b\xC4\x5C", "xls", "D:\\\xB5\x5C\\a.b\xC4\x5C"},
    };
    // In the "a.b" case, taking the 0x5C byte for a separator would leave "c" as the file name,
    // without a dot, and ".xls" would wrongly be added.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_THAT(ApplyDefaultExtension(c.path, c.ext), qvtest::GbkEq(c.want));
    }
}

TEST_F(UiTest, FileDialogCancelGivesNothingAndAnswersComeFromTheScript) {
    ExpectFileDialog(std::nullopt);
    ExpectFileDialog(std::vector<std::string>{"/tmp/型号.ini"});
    FileDialogOptions o;
    o.title = "导入";
    o.mfcFilter = "INI (*.ini)|*.ini||";
    // Expectations are used in the order they were set, so the first call is the cancelled one and
    // the second gets the path.
    EXPECT_EQ(GetFileName(nullptr, o), std::nullopt);
    auto files = GetFileName(nullptr, o);
    ASSERT_TRUE(files.has_value());
    EXPECT_THAT((*files)[0], qvtest::GbkEq("/tmp/型号.ini"));
    // The cancelled call is recorded as well, hence two entries.
    ASSERT_EQ(FileDialogsShown().size(), 2u);
    EXPECT_THAT(FileDialogsShown()[0].title, qvtest::GbkEq("导入"));
    ExpectFolderDialog(std::nullopt);
    EXPECT_EQ(BrowseForFolder(nullptr, "选择目录"), std::nullopt);
}

// The real choosers hand back the chosen names in the program's code page,
// Chinese names included.
TEST_F(UiTest, RealChoosersGiveChineseNamesInTheLocalCodePage) {
    qvtest::TempDir tmp;
    const std::string file = tmp.Path("型号.ini");
    const std::string folder = tmp.Path("记录");
    // The test's paths are in the program's code page, so a Chinese name goes through NativePath
    // before it reaches a file system call.
    ASSERT_TRUE(qvtest::WriteFile(pl::NativePath(file), "x"));
    ASSERT_EQ(::mkdir(pl::NativePath(folder).c_str(), 0700), 0);
    // With empty handlers no script answers, and the calls below open the real choosers.
    SetFileDialogHandler({});
    SetFolderDialogHandler({});

    PickInNextRealChooser(file);
    FileDialogOptions o;
    o.title = "导入";
    o.initialDir = tmp.path();
    o.mfcFilter = "INI (*.ini)|*.ini||";
    auto files = GetFileName(nullptr, o);
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), 1u);
    EXPECT_THAT((*files)[0], qvtest::GbkEq(file));

    PickInNextRealChooser(folder);
    auto chosen = BrowseForFolder(nullptr, "选择目录");
    ASSERT_TRUE(chosen.has_value());
    EXPECT_THAT(*chosen, qvtest::GbkEq(folder));

    // The starting folder may be written with "\" as the settings keep it.
    ASSERT_TRUE(qvtest::WriteFile(pl::NativePath(folder + "/机型.ini"), "x"));
    PickInNextRealChooser("机型.ini");
    // The name picked has no folder, so it can be found only if the chooser understood this
    // backslash path and opened there.
    o.initialDir = tmp.path() + "\\记录";
    files = GetFileName(nullptr, o);
    ASSERT_TRUE(files.has_value()) << "the chooser did not start in the folder";
    EXPECT_THAT((*files)[0], qvtest::GbkEq(folder + "/机型.ini"));
}

// A chosen name that no CP936 path names is no choice: "x<U+FFFD>.ini"
// would come back as "x?.ini", and "a\\b.ini" as the path of a/b.ini, so
// the program would read or write another file than the one chosen.
TEST_F(UiTest, RealChoosersRefuseNamesTheProgramCannotName) {
    qvtest::TempDir tmp;
    // Converted once, with the odd names appended afterwards: NativePath on the whole path would
    // take their backslash for a separator and create other files.
    const std::string native = pl::NativePath(tmp.path());
    ASSERT_EQ(::mkdir((native + "/a").c_str(), 0700), 0);
    // This file really exists, so a chooser that let "a\b.ini" through would hand back the path of
    // a readable but wrong file.
    ASSERT_TRUE(qvtest::WriteFile(native + "/a/b.ini", "another file"));
    ASSERT_TRUE(qvtest::WriteFile(native + "/a\\b.ini", "x"));
    ASSERT_TRUE(qvtest::WriteFile(native + "/x\xEF\xBF\xBD.ini", "x"));  // U+FFFD
    ASSERT_EQ(::mkdir((native + "/c\\d").c_str(), 0700), 0);
    SetFileDialogHandler({});
    SetFolderDialogHandler({});
    FileDialogOptions o;
    o.initialDir = tmp.path();
    // The picker names files in CP936: "\xFF" is no CP936 character and
    // reaches the chooser as U+FFFD.
    for (const char* name : {"a\\b.ini", "x\xFF.ini"}) {
        SCOPED_TRACE(name);
        PickInNextRealChooser(name);
        EXPECT_EQ(GetFileName(nullptr, o), std::nullopt);
    }
    PickInNextRealChooser(tmp.Path("c\\d"));
    EXPECT_EQ(BrowseForFolder(nullptr, "选择目录"), std::nullopt);
}

TEST_F(UiTest, ShellExecuteHandsEachArgumentWhole) {
    qvtest::TempDir tmp;
    const char* bin = std::getenv("QV_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    std::string prog = std::string(bin) + "/tests/plcore_testprog";
    std::string out = tmp.Path("argv.txt");
    ASSERT_TRUE(ShellExecute("open", prog, {"argv", out, "a b", "c;rm -rf x"}, tmp.path()));
    ASSERT_TRUE(WaitFor([&] { return qvtest::ReadFile(out).has_value(); }));
    // The file can exist before it is fully written, so this waits for text from the last
    // argument. The dereference relies on the assertion above having seen the file.
    WaitFor([&] { return qvtest::ReadFile(out)->find("rm") != std::string::npos; });
    // The working folder comes first, then one argument per line. "a b" stays in one piece and the
    // semicolon is plain text, which shows that no shell split or ran the arguments.
    EXPECT_EQ(*qvtest::ReadFile(out), tmp.path() + "\na b\nc;rm -rf x\n");

    EXPECT_FALSE(ShellExecute("open", tmp.Path("missing-program"), {}));
    // A document goes to the desktop's opener (recorded by the driver).
    ASSERT_TRUE(qvtest::WriteFile(pl::NativePath(tmp.Path("说明.txt")), "x"));
    EXPECT_TRUE(ShellExecute("open", tmp.Path("说明.txt")));
    ASSERT_EQ(ShellOpens().size(), 1u);
    EXPECT_THAT(ShellOpens()[0], qvtest::GbkEq(tmp.Path("说明.txt")));
}

}  // namespace
}  // namespace plui_test
