#include "settingswin_fixture.h"

#include <sys/stat.h>

#include <filesystem>

#include "common/logfile.h"
#include "pl/secrets.h"
#include "qvtest/files.h"
#include "settings/camerapassword.h"
#include "settings/stationini.h"

namespace settingswin {

const char* const kStation =
    "[IPCChecParam]\r\n"
    "account=admin\r\n"
    "iDeviceTypeIndex=0\r\n"
    "iWirelessConnectIndex=0\r\n"
    "DevPort=80\r\n"
    "sIPCRounterIP=192.168.1.1\r\n"
    "nCheckRSSIDevice=0\r\n"
    "Antenna=1\r\n"
    "bDevID=true\r\n"
    "bLabelID=false\r\n"
    "bDevVersion=false\r\n"
    "sDeviceVersion=1.2.3\r\n"
    "bNetwork=true\r\n"
    "bSDCard=true\r\n"
    "bWIFIModule=true\r\n"
    "bRTC=true\r\n"
    "bRTCTest=false\r\n"
    "bResetKey=true\r\n"
    "bAudio=true\r\n"
    "bPIR=true\r\n"
    "bPIRdebug=false\r\n"
    "bEncryptionChip=true\r\n"
    "bwifimac=true\r\n"
    "sdovbeginmac=0a:6e:c3\r\n"
    "bPrint=false\r\n"
    "bSDVideoDel=0\r\n"
    "bSDFormat=0\r\n"
    "iShowAreaIndex=0\r\n"
    "iSoundTypeIndex=1\r\n"
    "sDevType=Wireless\r\n"
    "nClickParam=0\r\n"
    "bRecordIDBelong=false\r\n"
    "[NewParam]\r\n"
    "lablePrintIndex=1\r\n"
    "bOnOffModeWhiteLight=1\r\n"
    "[SignalStanard]\r\n"
    "signalOut=-45\r\n"
    "signalIn=-25\r\n"
    "[SystemSet]\r\n"
    "bSettingsDisable=false\r\n"
    "[FAST_CONF]\r\n"
    "lastConf=@DIR@/conf/model-a.conf\r\n"
    "[PDeviceType]\r\n"
    "t0=纯无线设备\r\n"
    "t1=有线设备\r\n"
    "t2=全景设备\r\n"
    "t3=有线无线设备\r\n"
    "t4=4G设备\r\n"
    "[PDeviceIPs]\r\n"
    "ip0=SmartMode\r\n"
    "[PDevicePorts]\r\n"
    "p0=80\r\n"
    "[PWirelessConnect]\r\n"
    "w0=AP模式\r\n"
    "w1=二维码模式\r\n"
    "[PShowArea]\r\n"
    "a0=全部\r\n"
    "a1=中心\r\n"
    "[ChangeSoundType]\r\n"
    "s0=中文\r\n"
    "s1=英文\r\n"
    "[PAVFreame]\r\n"
    "f0=G711\r\n"
    "[PIRtrigger]\r\n"
    "p0=移动\r\n"
    "[DeviceInstallType]\r\n"
    "i0=吸顶\r\n"
    "[LightCtrl]\r\n"
    "l0=自动\r\n"
    "[DeviceAntenna]\r\n"
    "a0=请选择\r\n"
    "a1=外置天线\r\n"
    "a2=内置天线\r\n"
    "[LablePrint]\r\n"
    "lable0=无\r\n"
    "lable1=Vorn_IPC\r\n"
    "lable2=DLW_IPC\r\n";

std::string With(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

void SettingsWindowTest::SetUp() {
    UiTest::SetUp();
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

void SettingsWindowTest::ExpectLoginFailure() {
    Boxes().Expect("登录失败，ID归属信息 将会从本地获取！", pl::IDOK);
}

std::string SettingsWindowTest::Logs() const {
    return qvtest::AllFilesBelow(tmp_.Path("log"));
}

}  // namespace settingswin
