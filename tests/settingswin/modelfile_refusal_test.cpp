// Model files the import cannot read as text: a file saved as UTF-16 and a
// file far larger than any model file would read as a file without keys and
// import every default over the station. They are refused as an unreadable
// file is: a box, and the station file and the window as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "modelconf/modelfile.h"
#include "qvtest/files.h"
#include "settings/stationini.h"
#include "settingswin_fixture.h"

namespace settingswin {
namespace {

using namespace settings::res;
using namespace pl;
using pl::ui::Hwnd;

class RefusalProbe : public CParaSetup {
  public:
    using CParaSetup::ImportIdBelongSet;
    using CParaSetup::ImportModelConf;
};

class ModelFileRefusal : public SettingsWindowTest {
  protected:
    // The browse button picks `path`: a box names it, and the station file,
    // the path box and the window's ticks stay as they were.
    void ExpectBrowseRefuses(const std::string& path) {
        SCOPED_TRACE(path);
        RefusalProbe dlg;
        Open(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        const std::string before = Ini();
        const std::string box = Text(h, IDC_MODELCONF);
        const int ticked = Check(h, IDC_WIREDNIC);
        ExpectFileDialog(std::vector<std::string>{path});
        Boxes().Expect("型号配置文件不存在或无法读取: " + path, IDOK);
        Click(h, IDC_BROWSE);
        EXPECT_TRUE(Boxes().Unused().empty());
        EXPECT_EQ(Ini(), before) << "no default imported over the station";
        EXPECT_EQ(Text(h, IDC_MODELCONF), box);
        EXPECT_EQ(Check(h, IDC_WIREDNIC), ticked);
        dlg.EndModal();
        Boxes().Reset();
    }

    // Opens the window and presses OK, which closes it.
    void PressOk() {
        ExpectOkConfirmations();
        CParaSetup dlg;
        Open(dlg);
        Click(dlg.GetSafeHwnd(), IDOK);
        EXPECT_EQ(ModalResult(dlg), IDOK);
        if (ModalResult(dlg) != IDOK) {
            dlg.EndModal();
        }
    }
};

// "[DeviceFunction]\r\nDeviceID=1\r\n" as Notepad's "Unicode" saves it.
std::string Utf16ModelText() {
    const std::string text = "[DeviceFunction]\r\nDeviceID=1\r\nDeviceLED=1\r\n";
    std::string out = "\xFF\xFE";
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST_F(ModelFileRefusal, Utf16AndOversizedFilesChangeNothing) {
    std::filesystem::create_directories(tmp_.Path("conf"));
    const std::string utf16 = tmp_.Path("conf/utf16.conf");
    ASSERT_TRUE(qvtest::WriteFile(utf16, Utf16ModelText()));
    // Above the profile engine's own limit: it would read as empty.
    const std::string huge = tmp_.Path("conf/huge.conf");
    ASSERT_TRUE(qvtest::WriteFile(huge, "[DeviceFunction]\r\nDeviceID=1\r\n"));
    ASSERT_EQ(::truncate(huge.c_str(), 65 * 1024 * 1024), 0);
    // Just above the model file's cap, all text.
    const std::string big = tmp_.Path("conf/big.conf");
    ASSERT_TRUE(qvtest::WriteFile(
        big, "[DeviceFunction]\r\n" + std::string(modelconf::kModelFileMaxBytes, ';') + "\r\n"));

    EXPECT_EQ(modelconf::CheckModelFile(utf16), modelconf::kModelFileNotText);
    EXPECT_EQ(modelconf::CheckModelFile(huge), modelconf::kModelFileTooLarge);
    EXPECT_EQ(modelconf::CheckModelFile(big), modelconf::kModelFileTooLarge);

    for (const std::string& path : {utf16, huge}) {
        ExpectBrowseRefuses(path);
    }
}

// A model file whose lines end with CR alone reads as one line: no key would
// be found and the import would write every default over the station (the
// camera password among them). It is refused like a UTF-16 file, and OK
// leaves it byte for byte instead of adding CR LF lines to it.
TEST_F(ModelFileRefusal, CrOnlyLineEndsChangeNothing) {
    std::filesystem::create_directories(tmp_.Path("conf"));
    const std::string model = tmp_.Path("conf/cr.conf");
    const std::string text =
        "[DeviceFunction]\rDeviceID=1\rDeviceLED=1\r[VersionAndMac]\rverHead=9.9.9\r";
    ASSERT_TRUE(qvtest::WriteFile(model, text));
    EXPECT_EQ(modelconf::CheckModelFile(model), modelconf::kModelFileCrLineEnds);
    // One stray CR in an otherwise CR LF file runs two lines together too.
    const std::string stray = tmp_.Path("conf/stray.conf");
    ASSERT_TRUE(qvtest::WriteFile(stray, "[DeviceFunction]\r\nDeviceID=1\rDeviceLED=1\r\n"));
    EXPECT_EQ(modelconf::CheckModelFile(stray), modelconf::kModelFileCrLineEnds);
    ExpectBrowseRefuses(model);
    WriteStation(With(kStation, "lastConf=@DIR@/conf/model-a.conf", "lastConf=@DIR@/conf/cr.conf"));
    PressOk();
    EXPECT_EQ(qvtest::ReadFile(model).value_or(""), text);
    EXPECT_NE(Ini().find("sDeviceVersion=1.2.3\r\n"), std::string::npos);
}

// The station file cannot be written while a model is imported: the first
// write is named in a box (and nothing more is tried), never a silent
// import that leaves the earlier model's settings in force.
TEST_F(ModelFileRefusal, ImportThatCannotWriteSaysSo) {
    std::filesystem::create_directories(tmp_.Path("conf"));
    const std::string model = tmp_.Path("conf/m.conf");
    ASSERT_TRUE(qvtest::WriteFile(model, "[DeviceFunction]\r\nDeviceID=1\r\n"));
    RefusalProbe dlg;
    Open(dlg);
    // From now on the station file is a folder: it exists, but no write can
    // replace it.
    const std::string broken = tmp_.Path("broken");
    std::filesystem::create_directories(broken + "/Quorvex.ini");
    cfg::test::SetProgramFolder(broken);
    Boxes().Expect("配置保存失败: [MultChannelSettings] bFastDisconnectMode", IDOK);
    dlg.ImportModelConf(model);
    cfg::test::SetProgramFolder(tmp_.path());
    EXPECT_TRUE(Boxes().Unused().empty());
    EXPECT_EQ(ShownBoxes().size(), 1u) << "one box for the whole import";
    EXPECT_EQ(Check(dlg.GetSafeHwnd(), IDC_DEVID), BST_CHECKED) << "the controls are still set";
    dlg.EndModal();
}

// The ownership block names a maker and a dealer the station does not list
// while the station file cannot be written: their lines join the import's
// writes, so the first failure is the one box and no update is claimed; the
// step alone names the line it could not add.
TEST_F(ModelFileRefusal, OwnershipLinesThatCannotBeWrittenClaimNoUpdate) {
    std::filesystem::create_directories(tmp_.Path("conf"));
    const std::string model = tmp_.Path("conf/owner.conf");
    ASSERT_TRUE(
        qvtest::WriteFile(model,
                          "[IdBelongSet]\r\nSaveIdBelong=1\r\nMakerCode=M9\r\n"
                          "MakerName=MakerNine\r\nDealerCode=D9\r\nDealerName=DealerNine\r\n"));
    const std::string broken = tmp_.Path("broken");
    std::filesystem::create_directories(broken + "/Quorvex.ini");
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "import" : "ownership step");
        RefusalProbe dlg;
        Open(dlg);
        cfg::test::SetProgramFolder(broken);
        if (whole) {
            Boxes().Expect("配置保存失败: [MultChannelSettings] bFastDisconnectMode", IDOK);
            dlg.ImportModelConf(model);
        } else {
            Boxes().Expect("配置保存失败: [Maker] M9", IDOK);
            dlg.ImportIdBelongSet(model);
        }
        cfg::test::SetProgramFolder(tmp_.path());
        EXPECT_TRUE(Boxes().Unused().empty());
        EXPECT_EQ(ShownBoxes().size(), 1u) << "no box claims the lists updated";
        EXPECT_EQ(Text(dlg.GetSafeHwnd(), IDC_MAKERCODE), "M9") << "the controls are still set";
        EXPECT_EQ(Ini().find("M9"), std::string::npos);
        dlg.EndModal();
        Boxes().Reset();
    }
}

// The chosen model file is UTF-16 (chosen before, shown from lastConf): OK
// leaves it byte for byte instead of adding a line in the local code page.
TEST_F(ModelFileRefusal, OkLeavesAUtf16ModelFileAlone) {
    std::filesystem::create_directories(tmp_.Path("conf"));
    const std::string model = tmp_.Path("conf/utf16.conf");
    ASSERT_TRUE(qvtest::WriteFile(model, Utf16ModelText()));
    WriteStation(
        With(kStation, "lastConf=@DIR@/conf/model-a.conf", "lastConf=@DIR@/conf/utf16.conf"));
    ExpectOkConfirmations();
    CParaSetup dlg;
    Open(dlg);
    Click(dlg.GetSafeHwnd(), IDOK);
    EXPECT_EQ(ModalResult(dlg), IDOK);
    EXPECT_EQ(qvtest::ReadFile(model).value_or(""), Utf16ModelText());
    EXPECT_NE(Ini().find("sDeviceVersion=1.2.3\r\n"), std::string::npos);
}

// The model box is typed as well as chosen: OK writes verHead only into a
// file the import would take. A far larger text file keeps its bytes and a
// folder is no failed save; both are logged.
TEST_F(ModelFileRefusal, OkWritesVerHeadOnlyIntoAModelFile) {
    std::filesystem::create_directories(tmp_.Path("conf/folder.conf"));
    const std::string big = "[VersionAndMac]\r\nverHead=0.0.0\r\n" +
                            std::string(modelconf::kModelFileMaxBytes, ';') + "\r\n";
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("conf/big.conf"), big));
    for (const char* name : {"big.conf", "folder.conf"}) {
        SCOPED_TRACE(name);
        WriteStation(With(kStation, "lastConf=@DIR@/conf/model-a.conf",
                          std::string("lastConf=@DIR@/conf/") + name));
        PressOk();
        EXPECT_TRUE(Boxes().Unused().empty());
        EXPECT_NE(Ini().find("sDeviceVersion=1.2.3\r\n"), std::string::npos);
        EXPECT_NE(Logs().find("未写入verHead"), std::string::npos);
    }
    EXPECT_EQ(qvtest::ReadFile(tmp_.Path("conf/big.conf")).value_or(""), big);
}

}  // namespace
}  // namespace settingswin
