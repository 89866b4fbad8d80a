// The line-server (MES) link: the two checks of OK over real station and
// "cloud_mes.ini" files, their messages and log lines, and the settings
// window's OK handing every MES value to the check options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "periphery_fixture.h"
#include "pl/codepage.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "settings/checkoptions.h"
#include "settings/mesconfig.h"

namespace periphery {
namespace {

using namespace pl;
using qvtest::Gbk;

constexpr const char* kMissingFile = "工具目录下 缺失MES配置文件\"cloud_mes.ini\"，请检查后重试 ";
constexpr const char* kRequired =
    "MES配置文件的服务器地址、电脑编号、当前站位名称、所属线别 都不能是空的，请检查后重试 ";
constexpr const char* kTemporary = "ini配置文件的 线别 或 站位 是空的，请检查后重试 ";

// A "cloud_mes.ini" as the line's engineers write it: UTF-8 values.
std::string CloudMes(const std::string& gbkLines) {
    return pl::cp::ToUtf8(gbkLines).bytes();
}

const char* const kFullCloud =
    "[cloud_mes]\r\nApiServer=http://mes.example\r\nApiURL=\r\nDeviceId=PC-07\r\n"
    "StationName=成品测试\r\nGroupName=\r\nSFPStationName=SFP-1\r\nSFPGroupName=\r\n"
    "LineName=L1\r\n[config_mes]\r\nbBeginStationCheck=TRUE\r\nbAfterStationCheck=false\r\n"
    "bSFPBeginStationCheck=True\r\nbSFPAfterStationCheck=yes\r\n";

class MesLink : public PeripheryTest {
  protected:
    void Station(const std::string& syncLines, const std::optional<std::string>& cloud) {
        WriteStation(StationWithLabels() + "[SyncToMES]\r\n" + syncLines);
        if (cloud) {
            ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("cloud_mes.ini"), CloudMes(*cloud)));
        }
    }
};

// Each row: what the station files say, and what the two checks of OK
// decide, show and keep.
TEST_F(MesLink, ChecksDecideByTheFilesAsSpecified) {
    struct Case {
        const char* name;
        std::string sync;
        std::optional<std::string> cloud;
        bool configOk;
        const char* configMessage;
        bool lineOk;  // when the first check passed
        const char* lineMessage;
        const char* line;
        const char* station;
    };
    const std::string full = kFullCloud;
    const std::string noLine = settingswin::With(full, "LineName=L1\r\n", "LineName=\r\n");
    const Case cases[] = {
        {"link off: bSyncToMES must be exactly true", "bSyncToMES=TRUE\r\n", full, true, "", true,
         "", "", ""},
        {"file missing", "bSyncToMES=true\r\n", std::nullopt, false, kMissingFile, true, "", "",
         ""},
        {"optional values empty pass", "bSyncToMES=true\r\n", full, true, "", true, "", "L1",
         "成品测试"},
        {"line name empty, line upload off", "bSyncToMES=true\r\n", noLine, false, kRequired, true,
         "", "", "成品测试"},
        {"line name empty, line upload on with L2",
         "bSyncToMES=true\r\nbUploadLineName=true\r\nCurLineName=L2\r\nCurStation=S9\r\n", noLine,
         true, "", true, "", "L2", "S9"},
        {"line upload on, CurLineName missing", "bSyncToMES=true\r\nbUploadLineName=true\r\n",
         noLine, true, "", true, "", "false", "false"},
        {"line upload True is not on", "bSyncToMES=true\r\nbUploadLineName=True\r\n", noLine, false,
         kRequired, true, "", "", "成品测试"},
        {"station upload on, CurStation empty",
         "bSyncToMES=true\r\nbUploadStationName=true\r\nCurStation=\r\n", full, true, "", false,
         kTemporary, "false", ""},
        {"station upload alone still replaces the line name",
         "bSyncToMES=true\r\nbUploadStationName=true\r\nCurLineName=L5\r\nCurStation=S3\r\n", full,
         true, "", true, "", "L5", "S3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(tmp_.Path("cloud_mes.ini").c_str());
        Station(c.sync, c.cloud);
        cfg::MesSettings mes;
        std::string message;
        EXPECT_EQ(cfg::CheckMesConfig(mes, message), c.configOk);
        EXPECT_EQ(Gbk(message), Gbk(c.configMessage));
        if (!c.configOk) {
            continue;
        }
        EXPECT_EQ(cfg::CheckMesLineStation(mes, message), c.lineOk);
        EXPECT_EQ(Gbk(message), Gbk(c.lineMessage));
        EXPECT_EQ(Gbk(mes.lineName), Gbk(c.line));
        EXPECT_EQ(Gbk(mes.stationName), Gbk(c.station));
    }
}

TEST_F(MesLink, SwitchesValuesAndLogLines) {
    Station("bSyncToMES=true\r\n", std::string(kFullCloud));
    cfg::MesSettings mes;
    std::string message;
    ASSERT_TRUE(cfg::CheckMesConfig(mes, message));
    EXPECT_TRUE(mes.syncToMes);
    EXPECT_EQ(mes.configPath, tmp_.path() + "\\cloud_mes.ini");
    EXPECT_TRUE(mes.beginStationCheck);  // "TRUE": any letter case
    EXPECT_FALSE(mes.afterStationCheck);
    EXPECT_TRUE(mes.sfpBeginStationCheck);
    EXPECT_FALSE(mes.sfpAfterStationCheck);  // "yes" is not "true"
    EXPECT_EQ(mes.apiServer, "http://mes.example");
    EXPECT_EQ(mes.sfpStationName, "SFP-1");
    // The UTF-8 station name arrives in GBK, in the values and in the log.
    EXPECT_EQ(Gbk(mes.stationName), Gbk("成品测试"));
    const std::string logs = Logs();
    EXPECT_NE(logs.find("MES - 当前(成品)站位名称 = 成品测试"), std::string::npos);
    char host[129] = {};
    ASSERT_EQ(::gethostname(host, 128), 0);
    EXPECT_EQ(mes.hostName, host);
    EXPECT_NE(logs.find(std::string("MES - 本机电脑名称 = ") + host), std::string::npos);
    EXPECT_NE(logs.find("对接MES系统 = 需要"), std::string::npos);
    EXPECT_NE(logs.find("MES - 站位管控 = 开启"), std::string::npos);
    EXPECT_NE(logs.find("MES - 过站处理 = 关闭"), std::string::npos);
}

// A UTF-8 value longer than the 255 bytes read is cut between two
// characters: "A" and 84 three-byte characters, no stray "?" from a
// character cut in two.
TEST_F(MesLink, LongUtf8ValueIsCutBetweenCharacters) {
    std::string name;
    std::string expected = "A";
    for (int i = 0; i < 100; ++i) {
        name += "成";
        if (i < 84) {
            expected += "成";
        }
    }
    Station("bSyncToMES=true\r\n", "[cloud_mes]\r\nStationName=A" + name + "\r\n");
    EXPECT_EQ(Gbk(cfg::ReadMesValue("cloud_mes", "StationName", tmp_.Path("cloud_mes.ini"))),
              Gbk(expected));
}

// The window's OK with the real checks: a stop keeps the window open with
// the message under the system's default caption; a pass hands every MES
// value to the check options in their order.
TEST_F(MesLink, WindowOkStopsOrHandsTheValuesToTheCheckOptions) {
    Station("bSyncToMES=true\r\n", std::nullopt);
    {
        Boxes().Expect("确定不需要 保存设备ID归属吗？", IDYES);
        Boxes().Expect(
            "请确认当前测试的设备是否为 纯无线 设备\n\n是,请点击 是，否,请点击 "
            "否\n\n提示：若设备类型"
            "有误，请重新选择配置文件",
            IDYES);
        Boxes().Expect(kMissingFile, IDOK);
        CParaSetup dlg;
        Open(dlg);
        Click(dlg.GetSafeHwnd(), IDOK);
        EXPECT_EQ(ModalResult(dlg), std::nullopt);
        const auto shown = Boxes().shown();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(Gbk(shown.back().caption), Gbk("错误"));  // the system's default caption
        dlg.EndModal();
        Boxes().Reset();
    }
    // The station name stays the UTF-8 one of "cloud_mes.ini", in GBK.
    Station("bSyncToMES=true\r\n", std::string(kFullCloud));
    *GetCheckOptions() = CCheckOptions();
    ExpectOkConfirmations();
    CParaSetup dlg;
    Open(dlg);
    Click(dlg.GetSafeHwnd(), IDOK);
    ASSERT_EQ(ModalResult(dlg), IDOK);
    const CCheckOptions& o = *GetCheckOptions();
    char host[129] = {};
    ASSERT_EQ(::gethostname(host, 128), 0);
    EXPECT_EQ(o.sHostName, host);
    EXPECT_TRUE(o.bSyncToMES);
    EXPECT_EQ(o.sMesConfigPath, tmp_.path() + "\\cloud_mes.ini");
    EXPECT_EQ(o.ApiServer, "http://mes.example");
    EXPECT_EQ(o.ApiURL, "");
    EXPECT_EQ(o.DeviceId, "PC-07");
    EXPECT_EQ(Gbk(o.StationName), Gbk("成品测试"));
    EXPECT_EQ(o.GroupName, "");
    EXPECT_EQ(o.SFPStationName, "SFP-1");
    EXPECT_EQ(o.SFPGroupName, "");
    EXPECT_EQ(o.LineName, "L1");
    EXPECT_TRUE(o.bBeginStationCheck);
    EXPECT_FALSE(o.bAfterStationCheck);
    EXPECT_TRUE(o.bSFPBeginStationCheck);
    EXPECT_FALSE(o.bSFPAfterStationCheck);
    EXPECT_FALSE(o.bUploadLineName);
    EXPECT_FALSE(o.bUploadStationName);
}

}  // namespace
}  // namespace periphery
