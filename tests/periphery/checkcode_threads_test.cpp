// The check-code window in a real modal run on a worker thread, as a test
// session runs it: the exact code passes, anything else (a trailing blank, a
// letter-case difference, nothing) is refused with the window kept open and
// the input selected for the next scan; Escape and the close box cancel; a
// station without the entry refuses every code, the empty one included; a
// scanner's keys arrive in order; no typed code reaches a file.
#include <gtest/gtest.h>

#include <string>

#include "common/logfile.h"
#include "passcheck_dialog.h"
#include "pl/secrets.h"
#include "pl/test/uitest.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"
#include "session/prompts.h"
#include "settings/ui/passcheck.h"

namespace checkcode {
namespace {

using namespace pl;
using namespace settings::res;
using pl::test::ByTemplate;
using pl::ui::Hwnd;
using qvtest::Gbk;

constexpr const char* kCode = "Qv7-Kd2M9x4Z";
constexpr const char* kWrong = "校验码输入错误！";

class CheckCodeWindow : public pl::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        SetLogDir(tmp_.Path("log"));
        pl::SetSecretsFilePath(tmp_.Path("station-secrets.ini"));
        SetCode(kCode);
    }
    void TearDown() override {
        pl::SetSecretsFilePath("");
        UiTest::TearDown();
    }
    void SetCode(const std::string& code) {
        // A few iterations: the default count costs seconds under the sanitizers.
        ASSERT_TRUE(pl::SetSecret("PassCheckCode", pl::HashSecret(code, 1000)));
    }
    // Starts the window as a session would and returns its handle.
    Hwnd Start() {
        result_ = RunModalOnThread([]() -> INT_PTR {
            CPASSCHECK dlg;
            dlg.SetTexts("深圳装机商", "M01", "华南经销商", "D01");
            return dlg.DoModal();
        });
        return WaitForWindow(ByTemplate(IDD_PASSCHECK));
    }
    INT_PTR Result() { return result_.get(); }
    bool Done() {
        return result_.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }
    std::string AllFiles() const { return qvtest::AllFilesBelow(tmp_.path()); }

    qvtest::TempDir tmp_;
    std::future<INT_PTR> result_;
};

TEST_F(CheckCodeWindow, ShowsMakerAndDealerAndPassesTheExactCode) {
    Hwnd w = Start();
    EXPECT_EQ(Gbk(Text(w, IDC_PC_MAKER)), Gbk("深圳装机商 (M01)"));
    EXPECT_EQ(Gbk(Text(w, IDC_PC_DEALER)), Gbk("华南经销商 (D01)"));
    EXPECT_EQ(Gbk(Text(w, IDC_PC_LBL_MAKER)), Gbk("当前的 装机商："));
    EXPECT_EQ(Gbk(Text(w, IDC_PC_NOTICE)),
              Gbk("请重新核对 装机商、经销商，并扫描验证 二维码验证码 !"));
    EXPECT_FALSE(Visible(w, IDCANCEL));
    EXPECT_EQ(FocusId(w), IDC_PC_CODE);
    TypeText(w, IDC_PC_CODE, kCode, true);
    EXPECT_EQ(Result(), IDOK);
    EXPECT_TRUE(Boxes().shown().empty());
}

// Each near miss: the box, the window open, the input selected so that the
// right code typed next replaces it.
TEST_F(CheckCodeWindow, NearMissesAreRefusedAndTheNextScanReplacesThem) {
    const std::string code = kCode;
    const struct {
        const char* name;
        std::string typed;
    } cases[] = {
        {"trailing blank", code + " "},
        {"letter case", "qv7-kd2m9x4z"},
        {"empty", ""},
        {"leading blank", " " + code},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hwnd w = Start();
        Boxes().Expect(kWrong, IDOK);
        TypeText(w, IDC_PC_CODE, c.typed, true);
        ASSERT_EQ(Boxes().shown().size(), 1u);
        EXPECT_EQ(Gbk(Boxes().shown()[0].caption), Gbk("提示"));
        EXPECT_EQ(Boxes().shown()[0].flags & MB_ICONMASK, MB_ICONSTOP);
        EXPECT_FALSE(Done());
        EXPECT_EQ(FocusId(w), IDC_PC_CODE);
        TypeText(w, IDC_PC_CODE, kCode, true);
        EXPECT_EQ(Result(), IDOK);
        Boxes().Reset();
    }
    EXPECT_EQ(AllFiles().find("Kd2M9x4Z"), std::string::npos) << "a typed code reached a file";
    EXPECT_EQ(AllFiles().find("kd2m9x4z"), std::string::npos);
}

TEST_F(CheckCodeWindow, EscapeAndTheCloseBoxCancel) {
    {
        Hwnd w = Start();
        Key(w, VK_ESCAPE);
        EXPECT_EQ(Result(), IDCANCEL);
    }
    {
        Hwnd w = Start();
        TypeText(w, IDC_PC_CODE, "half");
        CloseBox(w);
        EXPECT_EQ(Result(), IDCANCEL);
    }
}

TEST_F(CheckCodeWindow, WithoutTheEntryNothingPasses) {
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("station-secrets.ini"), "[Secrets]\r\n"));
    Hwnd w = Start();
    for (const char* typed : {"", kCode}) {
        SCOPED_TRACE(typed);
        Boxes().Expect("未配置校验码，无法校验!", IDOK);
        TypeText(w, IDC_PC_CODE, typed, true);
        EXPECT_FALSE(Done());
    }
    EXPECT_EQ(Boxes().shown().size(), 2u);
    CloseBox(w);
    EXPECT_EQ(Result(), IDCANCEL);
}

// A scanner types fast: 200 keys and Enter reach the window's thread in
// order.
TEST_F(CheckCodeWindow, ScannerKeysArriveInOrder) {
    std::string code;
    for (int i = 0; i < 200; ++i) {
        code.push_back("0123456789ABCDEFGHJKLMNPQRSTUVWXYZ"[(i * 7 + i / 3) % 34]);
    }
    SetCode(code);
    Hwnd w = Start();
    TypeText(w, IDC_PC_CODE, code, true);
    EXPECT_EQ(Result(), IDOK);
}

// The prompt the sessions call, installed at start-up: a worker asks, the
// real window answers.
TEST_F(CheckCodeWindow, InstalledBehindTheSessionsPrompt) {
    InstallCheckCodeWindow();
    CheckCodePromptArgs args;
    args.makerName = "深圳装机商";
    args.makerCode = "M01";
    args.dealerName = "华南经销商";
    args.dealerCode = "D01";
    result_ = RunModalOnThread([args]() -> INT_PTR { return ShowCheckCodePrompt(args); });
    Hwnd w = WaitForWindow(ByTemplate(IDD_PASSCHECK));
    EXPECT_EQ(Gbk(Text(w, IDC_PC_MAKER)), Gbk("深圳装机商 (M01)"));
    CloseBox(w);
    EXPECT_EQ(Result(), IDCANCEL);
    SetCheckCodePrompt({});
}

}  // namespace
}  // namespace checkcode
