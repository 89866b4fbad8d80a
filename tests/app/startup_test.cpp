// The start-up in process, with a scripted settings step: anything but OK
// ends the start with no main window, no window and no device-manager
// thread left; OK runs the main window modally, and Escape ends it and the
// start-up destroys it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/devmnger.h"
#include "main_dialog.h"
#include "pl/path.h"
#include "pl/test/uitest.h"
#include "pl/ui/app.h"
#include "qvtest/devfakes.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"
#include "startup/quorvexapp.h"

namespace {

namespace fs = std::filesystem;
using pl::test::ByTemplate;
using pl::ui::Hwnd;

// Shared by the dialog and the When handlers, which find the settings window by this number.
constexpr int kSettingsTemplate = 9102;
// A small real dialog stands in for the settings, so the start-up gets its answer from an actual
// DoModal. WS_SYSMENU gives it the close box that one of the cases uses.
const pl::ui::DialogTemplate kSettings = {
    .id = kSettingsTemplate,
    .caption = "设置",
    .cx = 160,
    .cy = 60,
    .style = pl::WS_POPUP | pl::WS_CAPTION | pl::WS_SYSMENU,
    .controls = {{pl::IDOK, pl::ui::Ctl::DefPushButton, "确定", {20, 40, 50, 14}},
                 {pl::IDCANCEL, pl::ui::Ctl::PushButton, "取消", {90, 40, 50, 14}}}};

class StartupInProcess : public pl::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // A runtime folder of this test: its instance lock sees no other test.
        const std::string run = tmp_.Path("run");
        // The folder is then narrowed to mode 0700, since a runtime folder should be open to its
        // owner only and the default mode depends on the umask.
        fs::create_directories(run);
        ::chmod(run.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        pl::test::SetModuleFileName(tmp_.Path("Quorvex"));
        // The step holds a pointer to this fixture, so TearDown has to take it out again before
        // the fixture is destroyed. The count shows how often the start-up asked for settings.
        CQuorvexApp::SetSettingsStep([this]() -> pl::INT_PTR {
            ++settingsRuns_;
            pl::ui::Dialog settings(kSettings);
            return settings.DoModal();
        });
    }
    void TearDown() override {
        CQuorvexApp::SetSettingsStep({});
        pl::test::SetModuleFileName("");
        UiTest::TearDown();
    }

    qvtest::TempDir tmp_;
    devtest::FakeClient client_;
    CDevMnger manager_{DevMngerDeps{&client_}};
    // Declared after manager_ and client_, so it is destroyed first: the earlier manager is back
    // before this one and its client go away.
    CDevMnger::ScopedTestInstance installed_{manager_};
    int settingsRuns_ = 0;
};

TEST_F(StartupInProcess, AnythingButOkEndsSilentlyWithNothingLeft) {
    struct Case {
        const char* name;
        std::function<void(StartupInProcess&, Hwnd)> answer;
    };
    const Case cases[] = {
        {"Cancel", [](StartupInProcess& t, Hwnd h) { t.Click(h, pl::IDCANCEL); }},
        {"close box", [](StartupInProcess& t, Hwnd h) { t.CloseBox(h); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool mainShown = false;
        // The handlers are set before the start because InitInstance blocks in the modal dialog
        // until one of them answers. They are set anew in each round since they refer to that
        // round's locals.
        When(ByTemplate(kSettingsTemplate), [&](Hwnd h) { c.answer(*this, h); });
        When(ByTemplate(window::res::IDD_QUORVEX_DIALOG), [&](Hwnd) { mainShown = true; });
        // The result is false after OK as well, so it cannot tell the outcomes apart. The checks
        // that follow do that.
        EXPECT_FALSE(CQuorvexApp::InitInstance());
        EXPECT_FALSE(mainShown);
        EXPECT_EQ(pl::ui::App::Get()->GetMainWnd(), nullptr);
        EXPECT_TRUE(Windows().empty());
        EXPECT_EQ(CQuorvexApp::ExitCode(), 0);
        EXPECT_TRUE(Boxes().shown().empty()) << "silently";
    }
    // One run for each case; the fixture and its counter serve both rounds.
    EXPECT_EQ(settingsRuns_, 2);
    // No device-manager thread: no search began, the client was never opened.
    EXPECT_EQ(client_.InitCalls(), 0);
    EXPECT_EQ(manager_.SearchPasses(), 0u);
}

TEST_F(StartupInProcess, OkRunsTheMainWindowUntilEscapeThenDestroysIt) {
    Hwnd main = Hwnd::Null;
    pl::ui::Wnd* mainObject = nullptr;
    When(ByTemplate(kSettingsTemplate), [&](Hwnd h) { Click(h, pl::IDOK); });
    When(ByTemplate(window::res::IDD_QUORVEX_DIALOG), [&](Hwnd h) {
        main = h;
        // Fetched while the window is open, because the application has no main window again once
        // InitInstance returns.
        mainObject = pl::ui::App::Get()->GetMainWnd();
        EXPECT_THAT(pl::ui::GetWindowText(h), qvtest::GbkEq(" "));
        EXPECT_FALSE(Visible(h, window::res::IDC_PREVIEW_GROUP));
        EXPECT_TRUE(Visible(h, window::res::IDC_VALID_AREA_STATE));
        EXPECT_THAT(Text(h, window::res::IDC_VALID_AREA_STATE),
                    qvtest::GbkEq("当前有效区域参数已生效"));
        EXPECT_FALSE(Visible(h, window::res::IDC_PIR_TEXT));
        Key(h, pl::VK_RETURN);  // Enter never closes the main window
        EXPECT_TRUE(pl::ui::IsWindow(h));
        // Escape ends the modal run, and without it InitInstance would not return. The check
        // before it makes sure that Enter had not already closed the window.
        Key(h, pl::VK_ESCAPE);
    });
    EXPECT_FALSE(CQuorvexApp::InitInstance());
    // The expectations inside the handler run only if the window opens, so this stops a start
    // without a main window from passing unnoticed.
    ASSERT_NE(main, Hwnd::Null) << "the main window never opened";
    EXPECT_NE(mainObject, nullptr) << "it was the application's main window";
    // The old handle is dead after the return, so the start-up has destroyed the window and not
    // just hidden it.
    EXPECT_FALSE(pl::ui::IsWindow(main));
    EXPECT_EQ(pl::ui::App::Get()->GetMainWnd(), nullptr);
    EXPECT_EQ(CQuorvexApp::ExitCode(), 0);
    EXPECT_EQ(settingsRuns_, 1);
}

}  // namespace
