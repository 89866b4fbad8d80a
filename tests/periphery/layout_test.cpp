// Geometry and pictures of the check-code and Wi-Fi signal windows: with
// the pinned base units every control sits at its template rectangle, the
// layout check finds nothing (the long explanation fits its static) and
// both windows are saved as pictures.
#include <gtest/gtest.h>

#include "passcheck_dialog.h"
#include "periphery_fixture.h"
#include "settings/ui/passcheck.h"
#include "settings/ui/wifisingnalbysearchset.h"
#include "wifisignal_dialog.h"

namespace periphery {
namespace {

using namespace pl;
using pl::ui::Hwnd;

class Geometry : public PeripheryTest {
  protected:
    void Expect(pl::ui::Dialog& dlg, const pl::ui::DialogTemplate& tmpl, const char* picture) {
        Hwnd h = dlg.GetSafeHwnd();
        for (const pl::ui::CtlSpec& spec : tmpl.controls) {
            const RECT px = pl::ui::DluToPixels(spec.rc, pl::ui::DialogBaseUnits{6, 13});
            const RECT got = ControlRect(h, spec.id);
            EXPECT_EQ(got.left, px.left) << spec.id;
            EXPECT_EQ(got.top, px.top) << spec.id;
            EXPECT_EQ(got.right, px.right - px.left) << spec.id;
            if (spec.kind != pl::ui::Ctl::DropList) {
                EXPECT_EQ(got.bottom, px.bottom - px.top) << spec.id;
            }
        }
        for (const std::string& p : pl::test::LayoutProblems(dlg)) {
            ADD_FAILURE() << picture << ": " << p;
        }
        SavePng(h, picture);
    }
};

TEST_F(Geometry, CheckCodeWindow) {
    CPASSCHECK dlg;
    dlg.SetTexts("深圳装机商", "M01", "华南经销商", "D01");
    OpenModal(dlg);
    Expect(dlg, settings::res::kPassCheckDialog, "check_code.png");
    dlg.EndModal();
}

TEST_F(Geometry, WifiSignalWindow) {
    WriteStation(settingswin::With(StationWithLabels(), "account=admin\r\n",
                                   "account=admin\r\nnWiFiNameWayIndex=1\r\n"
                                   "szTestWiFiName=StationAP\r\nnWiFiSingnalStdBySearch=-40\r\n"));
    CWiFiSingnalBySearchSet dlg;
    OpenModal(dlg);
    Expect(dlg, settings::res::kWifiSignalDialog, "wifi_signal.png");
    dlg.EndModal();
}

}  // namespace
}  // namespace periphery
