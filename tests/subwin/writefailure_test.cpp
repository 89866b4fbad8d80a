// The OK of the prompt-voice and advanced OEM windows when the station file
// is there but cannot be written: the first failed write is named in a box
// and the window stays open, never closing as if the choice were saved.
#include <gtest/gtest.h>

#include <filesystem>

#include "advancedoem_dialog.h"
#include "advancedoem_fixture.h"
#include "customvoice_dialog.h"
#include "qvtest/files.h"
#include "settings/stationini.h"
#include "settings/ui/customvoicedlg.h"

namespace subwin {
namespace {

using namespace settings::res;
using namespace pl;
using pl::ui::Hwnd;

class WriteFailure : public AdvancedOemTest {
  protected:
    // From now on the station file is a folder: it exists, but no write
    // can replace it.
    void BreakStation() {
        const std::string folder = tmp_.Path("broken");
        std::filesystem::create_directories(folder + "/Quorvex.ini");
        cfg::test::SetProgramFolder(folder);
    }
    void TearDown() override {
        cfg::test::SetProgramFolder(tmp_.path());
        AdvancedOemTest::TearDown();
    }
};

TEST_F(WriteFailure, VoiceWindowStaysOpen) {
    CustomVoiceDlg dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    const std::string audio = tmp_.Path("Upgrade.mp3");
    ASSERT_TRUE(qvtest::WriteFile(audio, std::string(64, 'a')));
    Click(h, kVoiceBoxIds[10]);
    ExpectFileDialog(std::vector<std::string>{audio});
    Click(h, VoiceBrowseId(10));
    SelectItem(h, IDC_CV_LANGUAGE, 0);
    BreakStation();
    Boxes().Expect("配置保存失败: [CustomVoicePar] ComLanguageIndex", IDOK);
    Click(h, IDOK);
    EXPECT_TRUE(Boxes().Unused().empty());
    EXPECT_EQ(Boxes().shown().size(), 1u) << "one box, no write behind the failure";
    EXPECT_EQ(ModalResult(dlg), std::nullopt) << "never reported as saved";
    dlg.EndModal();
}

TEST_F(WriteFailure, AdvancedOemWindowStaysOpen) {
    OemStation("");
    CAdvancedOEMParam dlg(nullptr, ShortBudgets());
    OpenModal(dlg);
    BreakStation();
    Boxes().Expect("配置保存失败: [AdvancedOEM] baudioInputGain", IDOK);
    Click(dlg.GetSafeHwnd(), IDOK);
    EXPECT_TRUE(Boxes().Unused().empty());
    EXPECT_EQ(Boxes().shown().size(), 1u);
    EXPECT_EQ(ModalResult(dlg), std::nullopt) << "never reported as saved";
    dlg.EndModal();
}

// The AF choice is written when it changes: a choice the file did not take
// is named at once.
TEST_F(WriteFailure, AfChoiceSaysSo) {
    OemStation("", std::string(kOemLists) +
                       "[AFParamSet]\r\nbAFParam=true\r\nbAFConfEnabled=true\r\nCurSelect=1\r\n");
    CAdvancedOEMParam dlg(nullptr, ShortBudgets());
    OpenModal(dlg);
    BreakStation();
    Boxes().Expect("配置保存失败: [AFParamSet] CurSelect", IDOK);
    SelectItem(dlg.GetSafeHwnd(), IDC_AO_AF_LIST, 2);
    EXPECT_TRUE(Boxes().Unused().empty());
    dlg.EndModal();
}

}  // namespace
}  // namespace subwin
