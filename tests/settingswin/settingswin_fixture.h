// The settings window's test fixture: a program folder of its own with a
// station file, the unlock secret, and helpers to open the window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pl/test/uitest.h"
#include "qvtest/temp_dir.h"
#include "settings/ui/parasetup.h"
#include "settings_dialog.h"

namespace settingswin {

// The bytes of a file of tests/settingswin/fixtures (made by its script).
std::string Fixture(std::string_view name);

// A station as the engineer left it (fixtures/station.ini): device type 0,
// wired and Wi-Fi items, the outdoor antenna with its standard, a model file
// chosen.
extern const std::string kStation;

// The station file with `from` replaced by `to` (the test fails when `from`
// is missing).
std::string With(std::string text, std::string_view from, std::string_view to);

class SettingsWindowTest : public pl::test::UiTest {
  protected:
    void SetUp() override;
    void TearDown() override;

  public:
    std::string IniPath() const { return tmp_.Path("Quorvex.ini"); }
    std::string Ini() const;
    // Writes the station file, "@DIR@" replaced by the program folder, and
    // the camera password "tst-pw".
    void WriteStation(std::string_view text);
    // Opens the window as if modal; boxes expected at opening are scripted first.
    // Without a login dialog every opening ends its platform login with the
    // local-lists notice, which Open answers.
    void Open(CParaSetup& dlg) {
        ExpectLoginFailure();
        OpenModal(dlg);
    }
    void ExpectLoginFailure();
    // The boxes shown so far, without the login notice of the openings.
    std::vector<pl::test::MessageBoxScript::Shown> ShownBoxes();
    // Scripts the confirmations of a passing OK on the fixture station.
    void ExpectOkConfirmations();
    // Replaces the text of the control `id` of the window `h` (no key
    // events, unlike TypeText) and lets the window react.
    void SetControlText(pl::ui::Hwnd h, int id, std::string_view text);
    std::string Logs() const;

    qvtest::TempDir tmp_;
};

}  // namespace settingswin
