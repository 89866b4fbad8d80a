// The launchers of the settings window: the label designer with the chosen
// template and the makers' setup tool, started with argument vectors (no
// shell), against a fake program that records its arguments and against
// the real designer.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "periphery_fixture.h"
#include "qvtest/gbk.h"

namespace periphery {
namespace {

using namespace pl;
using namespace settings::res;
using pl::ui::Hwnd;
namespace fs = std::filesystem;

constexpr const char* kInvalidLabel = "标签文件名无效，请选择正确标签。";

// The pid of a running process whose command line holds `text`; 0 when none.
pid_t ProcessWithArgument(const std::string& text) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::stringstream cmdline;
        cmdline << in.rdbuf();
        if (cmdline.str().find(text) != std::string::npos) {
            return static_cast<pid_t>(std::stoi(name));
        }
    }
    return 0;
}

class Launchers : public PeripheryTest {};

TEST_F(Launchers, DesignerGetsTheTemplateAndItsFolderAsTwoWholeArguments) {
    Install(PERIPHERY_ARGV_RECORDER, "ReportTbl/Reportdesk", true);
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    SelectItem(h, IDC_LABELLIST, 5);  // "my label"
    Click(h, IDC_EDITLABEL);
    ASSERT_TRUE(WaitFor([&] { return RecordedArgs("ReportTbl/Reportdesk").has_value(); }));
    EXPECT_EQ(
        *RecordedArgs("ReportTbl/Reportdesk"),
        (std::vector<std::string>{Folder() + "/ReportTbl/my label.fr3", Folder() + "/ReportTbl"}));
    EXPECT_TRUE(Boxes().shown().empty());

    // Entry 0 ("无"): the warning, nothing started.
    fs::remove(tmp_.Path("ReportTbl/Reportdesk.argv"));
    SelectItem(h, IDC_LABELLIST, 0);
    Boxes().Expect(kInvalidLabel, IDOK);
    Click(h, IDC_EDITLABEL);
    ASSERT_EQ(Boxes().shown().size(), 1u);
    EXPECT_EQ(Boxes().shown()[0].caption, "warning");
    Settle();
    EXPECT_FALSE(RecordedArgs("ReportTbl/Reportdesk").has_value());
    dlg.EndModal();
}

TEST_F(Launchers, SetupToolWithoutArgumentsAndMissingProgramsLogged) {
    Install(PERIPHERY_ARGV_RECORDER, "Tapstall/Tapstall", true);
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    Click(h, IDC_TAPSTALL);
    ASSERT_TRUE(WaitFor([&] { return RecordedArgs("Tapstall/Tapstall").has_value(); }));
    EXPECT_EQ(*RecordedArgs("Tapstall/Tapstall"), std::vector<std::string>{});

    // Missing programs: one log line each, nothing shown.
    fs::remove_all(tmp_.Path("Tapstall"));
    Click(h, IDC_TAPSTALL);
    EXPECT_EQ(LogCount("产测SD卡配置程序启动失败"), 1);
    SelectItem(h, IDC_LABELLIST, 1);
    Click(h, IDC_EDITLABEL);
    EXPECT_EQ(LogCount("标签编辑程序启动失败"), 1);
    EXPECT_TRUE(Boxes().shown().empty());
    dlg.EndModal();
}

// The real designer, found under its ".exe" name beside the sample
// templates, runs (offscreen) until the test ends it.
TEST_F(Launchers, RealDesignerStartsWithASampleTemplate) {
    UseRealClock();
    const std::string bin = std::string(std::getenv("QV_BINARY_DIR")) + "/bin";
    fs::create_symlink(bin + "/ReportTbl", tmp_.Path("ReportTbl"));
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    SelectItem(h, IDC_LABELLIST, 6);  // Demo_IPC
    Click(h, IDC_EDITLABEL);
    const std::string argument = Folder() + "/ReportTbl/Demo_IPC.fr3";
    pid_t pid = 0;
    ASSERT_TRUE(WaitFor([&] { return (pid = ProcessWithArgument(argument)) != 0; }));
    // Still running a moment later: it opened the template and waits in its window.
    pl::ui::WaitPumping([] { return false; }, 10, 500);
    EXPECT_EQ(ProcessWithArgument(argument), pid);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(WaitFor([&] { return ProcessWithArgument(argument) == 0; }));
    EXPECT_EQ(LogCount("标签编辑程序启动失败"), 0);
    dlg.EndModal();
}

}  // namespace
}  // namespace periphery
