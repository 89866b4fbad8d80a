/*
 * Builds and tears down the small station that the settings-window tests run against. SetUp points
 * the program folder and the log at a temporary directory, writes the station file, the camera
 * password and one model file, and installs a handler that closes the login dialog. A test can
 * then rewrite the station with With() and WriteStation() before it opens the window, script the
 * message boxes it expects, and read back the ini file, the boxes and the logs.
 */
#include "settingswin_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/logfile.h"
#include "pl/secrets.h"
#include "pl/ui/wnd.h"
#include "qvtest/files.h"
#include "settings/camerapassword.h"
#include "settings/stationini.h"

namespace settingswin {

std::string Fixture(std::string_view name) {
    const char* source = std::getenv("QV_SOURCE_DIR");
    const std::string path = std::string(source != nullptr ? source : ".") +
                             "/tests/settingswin/fixtures/" + std::string(name);
    std::optional<std::string> bytes = qvtest::ReadFile(path);
    // A missing file yields a marker text naming the path instead of a failure; the call for
    // kStation runs before any test that could fail.
    return bytes ? *bytes : "<missing fixture " + path + ">";
}

// Read during static initialisation, so QV_SOURCE_DIR must already be in the environment when the
// program starts.
const std::string kStation = Fixture("station.ini");

std::string With(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

void SettingsWindowTest::SetUp() {
    UiTest::SetUp();
    // The window's opening runs the platform login dialog; the engineer
    // closes it unless a test drives it itself.
    When(pl::test::ByTemplate(166), [this](pl::ui::Hwnd h) { CloseBox(h); });
    cfg::test::SetProgramFolder(tmp_.path());
    SetLogDir(tmp_.Path("log"));
    WriteStation(kStation);
    std::filesystem::create_directories(tmp_.Path("conf"));
    ASSERT_TRUE(
        qvtest::WriteFile(tmp_.Path("conf/model-a.conf"), "[VersionAndMac]\r\nverHead=0.0.1\r\n"));
}

void SettingsWindowTest::TearDown() {
    cfg::test::SetProgramFolder("");
    UiTest::TearDown();
}

std::string SettingsWindowTest::Ini() const {
    return qvtest::ReadFile(IniPath()).value_or("<missing>");
}

void SettingsWindowTest::WriteStation(std::string_view text) {
    std::string file(text);
    // Each round searches from the start again until no marker is left, so the loop ends only if
    // the folder's path does not itself contain "@DIR@".
    for (std::size_t at; (at = file.find("@DIR@")) != std::string::npos;) {
        file.replace(at, 5, tmp_.path());
    }
    ASSERT_TRUE(qvtest::WriteFile(IniPath(), file));
    ::chmod(IniPath().c_str(), 0600);
    ASSERT_EQ(cfg::WriteCameraPassword("tst-pw"), cfg::kPasswordOk);
}

void SettingsWindowTest::ExpectOkConfirmations() {
    Boxes().Expect("确定不需要 保存设备ID归属吗？", pl::IDYES);
    Boxes().Expect(
        "请确认当前测试的设备是否为 纯无线 设备\n\n是,请点击 是，否,请点击 否\n\n提示：若设备类型有"
        "误，请重新选择配置文件",
        pl::IDYES);
}

namespace {
constexpr const char* kLoginNotice = "登录失败，ID归属信息 将会从本地获取！";
}  // namespace

void SettingsWindowTest::SetControlText(pl::ui::Hwnd h, int id, std::string_view text) {
    pl::ui::SetWindowText(pl::ui::GetDlgItem(h, id), text);
    Settle();
}

void SettingsWindowTest::ExpectLoginFailure() {
    Boxes().Expect(kLoginNotice, pl::IDOK);
}

std::vector<pl::test::MessageBoxScript::Shown> SettingsWindowTest::ShownBoxes() {
    std::vector<pl::test::MessageBoxScript::Shown> boxes;
    for (const auto& box : Boxes().shown()) {
        if (box.text != kLoginNotice) {
            boxes.push_back(box);
        }
    }
    return boxes;
}

std::string SettingsWindowTest::Logs() const {
    return qvtest::AllFilesBelow(tmp_.Path("log"));
}

}  // namespace settingswin
