// The repeated-ID removal tool (dialog 140): choosing files and folder, the
// merge on its worker thread while the window stays usable, and a window
// closed or destroyed in the middle of an export.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "pl/path.h"
#include "production/ui/delrepeatid.h"
#include "qvtest/files.h"
#include "record_dialogs.h"
#include "recorddialogs_fixture.h"

namespace recorddialogs {
namespace {

using namespace production::res;
using pl::ui::Hwnd;

// Drives the repeated-ID removal window through its buttons, with queued answers for the choosers
// and message boxes, and checks the merged DelRepeat.txt on disk. Create comes first, because it
// stores the window handle in h that the later clicks and reads use. Choose queues a chooser's
// answer before the click that opens it. HeldExport builds on this with a FIFO as the second
// input, so a test can act while the worker still waits and then release it.
class DelRepeatTest : public RecordDialogsTest {
  public:
    void SetUp() override {
        RecordDialogsTest::SetUp();
        UseRealClock();  // the worker reads real files
    }
    std::unique_ptr<CDelRepeatId> Create() {
        auto dlg = std::make_unique<CDelRepeatId>();
        EXPECT_TRUE(dlg->Create());
        h = dlg->GetSafeHwnd();
        return dlg;
    }
    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = Work(name);
        EXPECT_TRUE(qvtest::WriteFile(path, bytes));
        return path;
    }
    void Choose(const std::vector<std::string>& files, const std::string& folder) {
        ExpectFileDialog(files);
        Click(h, IDC_DR_SELECT_FILES);
        ExpectFolderDialog(folder);
        Click(h, IDC_DR_SELECT_FOLDER);
    }
    std::string Result() { return qvtest::ReadFile(Work("out/DelRepeat.txt")).value_or("<none>"); }
    int Progress() { return pl::ui::Progress(pl::ui::GetDlgItem(h, IDC_DR_PROGRESS)).GetPos(); }
    Hwnd h = Hwnd::Null;
};

TEST_F(DelRepeatTest, ChoosingTooManyFilesOrNoFolderStopsTheExport) {
    auto dlg = Create();
    std::vector<std::string> many;
    // 36 files is one more than the 35 the box names. The whole choice is refused: the files field
    // stays empty and is not cut to 35.
    for (int i = 0; i < 36; ++i) {
        many.push_back(File("f" + std::to_string(i) + ".log", "A\r\n"));
    }
    ExpectFileDialog(many);
    Boxes().Expect("最多可选35个日志！", pl::IDOK);
    Click(h, IDC_DR_SELECT_FILES);
    EXPECT_EQ(Text(h, IDC_DR_FILES), "");
    const auto shown = FileDialogsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].open);
    EXPECT_TRUE(shown[0].multiSelect);
    Boxes().Expect("请选择要去重的log文件", pl::IDOK);
    Click(h, pl::IDOK);

    ExpectFileDialog(std::vector<std::string>{many[0], many[1]});
    Click(h, IDC_DR_SELECT_FILES);
    EXPECT_EQ(Text(h, IDC_DR_FILES), many[0] + ";" + many[1] + ";");
    Boxes().Expect("请选择去重文件保存的路径", pl::IDOK);
    Click(h, pl::IDOK);
    ExpectFolderDialog(std::nullopt);
    Boxes().Expect("无效的目录，请重新选择", pl::IDOK);
    Click(h, IDC_DR_SELECT_FOLDER);
    EXPECT_EQ(Text(h, IDC_DR_FOLDER), "");
}

TEST_F(DelRepeatTest, MergesTheFilesIntoDelRepeat) {
    auto dlg = Create();
    ASSERT_EQ(::mkdir(Work("out").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Work("adir").c_str(), 0755), 0);
    // The old result is 29 bytes long and the new one 18, so old text would remain at the end if
    // the file were not cut.
    File("out/DelRepeat.txt", "OLD\r\nLINES\r\nMORE\r\nTHAN\r\nNOW\r\n");
    const std::vector<std::string> files = {
        File("one.log", "A\r\nB\r\n\r\nA\r\n\xd6\xd0\xce\xc4\r\n"), Work("adir"),
        File("two.log", "B\nC\na\n\xd6\xd0\xce\xc4")};
    Choose(files, Work("out"));
    // A folder among the inputs gives a box with its path, and the merge still goes on to two.log.
    Boxes().Expect(Work("adir") + "\r\n拒绝访问。", pl::IDOK);
    Click(h, pl::IDOK);
    ASSERT_TRUE(WaitFor([&] { return !dlg->Exporting(); }));
    // First occurrences stay in reading order: A, B and the four-byte line come from one.log, then
    // C and a from two.log. The blank line is dropped, lines ended by a bare LF match those ended
    // by CRLF, and a differs from A by case. The last line of two.log counts as a repeat although
    // it has no line end.
    EXPECT_EQ(Result(), "A\r\nB\r\n\xd6\xd0\xce\xc4\r\nC\r\na\r\n");
    EXPECT_EQ(Progress(), 0);
    EXPECT_EQ(Text(h, IDC_DR_FILES), "");
    EXPECT_EQ(Text(h, IDC_DR_FOLDER), "");
    for (int id : {IDC_DR_SELECT_FILES, IDC_DR_SELECT_FOLDER, static_cast<int>(pl::IDOK)}) {
        EXPECT_TRUE(Enabled(h, id));
    }
}

// A FIFO among the files holds the worker until the test writes into it.
class HeldExport : public DelRepeatTest {
  public:
    void Start(CDelRepeatId& dlg) {
        ASSERT_EQ(::mkdir(Work("out").c_str(), 0755), 0);
        ASSERT_EQ(::mkfifo(Work("held.log").c_str(), 0600), 0);
        Choose({File("one.log", "A\r\nB\r\n"), Work("held.log")}, Work("out"));
        Click(h, pl::IDOK);
        // Reading a FIFO blocks until a writer has opened and closed it, so the export cannot have
        // finished here.
        ASSERT_TRUE(dlg.Exporting());
    }
    // Lets the worker read the FIFO to its end.
    void Release() {
        // This open waits until the worker has the read end open. Closing the descriptor
        // afterwards gives the worker its end of file.
        const int fd = ::open(Work("held.log").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const char bytes[] = "B\r\nC\r\n";
        // The terminating NUL is left out, so six bytes go in.
        ASSERT_EQ(::write(fd, bytes, sizeof bytes - 1), static_cast<ssize_t>(sizeof bytes - 1));
        ::close(fd);
    }
};

TEST_F(HeldExport, ButtonsAreDisabledWhileItRuns) {
    auto dlg = Create();
    Start(*dlg);
    for (int id : {IDC_DR_SELECT_FILES, IDC_DR_SELECT_FOLDER, static_cast<int>(pl::IDOK)}) {
        EXPECT_FALSE(Enabled(h, id));
    }
    // A second export asked for meanwhile does nothing (no box, no chooser).
    dlg->OnExport();
    dlg->OnSelectFiles();
    // The one chooser counted is the one Start used.
    EXPECT_EQ(FileDialogsShown().size(), 1u);
    Release();
    ASSERT_TRUE(WaitFor([&] { return !dlg->Exporting(); }));
    EXPECT_EQ(Result(), "A\r\nB\r\nC\r\n");
    EXPECT_TRUE(Enabled(h, pl::IDOK));
}

TEST_F(HeldExport, ClosingOrDestroyingTheWindowLetsTheWorkerFinish) {
    auto dlg = Create();
    Start(*dlg);
    CloseBox(h);
    EXPECT_FALSE(pl::ui::IsWindowVisible(h));
    dlg.reset();
    EXPECT_FALSE(pl::ui::IsWindow(h));
    Release();
    // The window object is gone and cannot be asked, so the end of the work is seen in the file's
    // content.
    ASSERT_TRUE(WaitFor([&] { return Result() == "A\r\nB\r\nC\r\n"; }));
    Settle();
}

}  // namespace
}  // namespace recorddialogs
