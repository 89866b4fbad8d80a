// CParaSetup: the settings periphery - the line-server (MES) checks of OK,
// the Wi-Fi signal standard window, the label test print and the launchers
// of the label designer and the makers' setup tool.
//
// The report library is loaded by absolute path from the program folder
// only (pl::Library), never through a search path; programs are started
// with argument vectors (pl::ui::ShellExecute), never through a shell, so a
// label name with a blank reaches the designer as one argument. A failure
// to load or start is not shown to the engineer (the window stays as it
// was) but leaves one line in the day's log.
#include <optional>
#include <string>
#include <tuple>

#include "common/logfile.h"
#include "pl/module.h"
#include "pl/path.h"
#include "pl/ui/services.h"
#include "settings/mesconfig.h"
#include "settings/stationini.h"
#include "settings/testprintsample.h"
#include "settings/ui/parasetup.h"
#include "settings/ui/wifisingnalbysearchset.h"

using namespace pl;
using namespace pl::ui;

namespace {

using cfg::kSettingsWnd;
using PrintReportFn = int (*)(const char* data, const char* labelName, const char* templatePath);

auto MesTie(cfg::MesSettings& m) {
    return std::tie(m.hostName, m.syncToMes, m.configPath, m.apiServer, m.apiUrl, m.deviceId,
                    m.stationName, m.groupName, m.sfpStationName, m.sfpGroupName, m.lineName,
                    m.beginStationCheck, m.afterStationCheck, m.sfpBeginStationCheck,
                    m.sfpAfterStationCheck, m.uploadLineName, m.uploadStationName);
}

std::string ReportFolder() {
    return cfg::ProgramFolder() + "/ReportTbl";
}

}  // namespace

// --- MES ----------------------------------------------------------------------------------------

bool CParaSetup::CheckMesConfig() {
    return RunMesCheck(cfg::CheckMesConfig);
}

bool CParaSetup::CheckMesLineStation() {
    return RunMesCheck(cfg::CheckMesLineStation);
}

bool CParaSetup::RunMesCheck(bool (*check)(cfg::MesSettings& mes, std::string& message)) {
    auto window = std::tie(m_strHostName, m_bSyncToMES, m_strMesConfigPath, m_strApiServer,
                           m_strApiURL, m_strDeviceId, m_strStationName, m_strGroupName,
                           m_strSFPStationName, m_strSFPGroupName, m_strLineName,
                           m_bBeginStationCheck, m_bAfterStationCheck, m_bSFPBeginStationCheck,
                           m_bSFPAfterStationCheck, m_bUploadLineName, m_bUploadStationName);
    cfg::MesSettings mes;
    MesTie(mes) = window;
    std::string message;
    const bool ok = check(mes, message);
    window = MesTie(mes);
    if (!message.empty()) {
        MessageBox(this, message, std::nullopt);
    }
    return ok;
}

// --- Wi-Fi signal standard ---------------------------------------------------------------------

void CParaSetup::OpenWifiSignalWindow() {
    CWiFiSingnalBySearchSet dlg(this);
    dlg.DoModal();  // the window writes its own keys; its result changes nothing here
}

// --- label test print and launchers ------------------------------------------------------------

void CParaSetup::OnTestPrint() {
    const int sel = m_cbLabel.GetCurSel();
    if (sel == 0) {
        return;  // entry 0 stands for no label
    }
    const std::string label = sel > 0 ? m_cbLabel.GetLBText(sel) : std::string();
    const std::string file = label + ".fr3";
    if (!IsSafeFileNamePart(file)) {
        // The name becomes a path below ReportTbl: never one outside it.
        WriteLogPair("测试打印标签: 标签文件名无效", file);
        return;
    }
    std::string error;
    const std::unique_ptr<Library> library = Library::Load("VornReport.dll", &error);
    if (!library) {
        WriteLogPair("测试打印标签: 打印控件加载异常", error);
        return;
    }
    const auto print = library->GetProc<PrintReportFn>("PrintReport");
    if (print == nullptr) {
        WriteLogPair("测试打印标签: 打印控件调用异常", library->Path());
        return;
    }
    const std::string path = ReportFolder() + "/" + file;
    if (cfg::ReadInt(cfg::NewParam::bWKB, kSettingsWnd) == 1) {
        WriteLogPairStr(cfg::kWkbSampleRecord, "测试打印标签:" + file);
        return;
    }
    const std::string host = cfg::ReadText(cfg::QrCodeService::Host, kSettingsWnd);
    const cfg::TestPrintSample sample = cfg::ChooseTestPrintSample(file, host);
    if (file == "DLW_IPC.fr3" && host.empty()) {
        WriteLog("测试打印标签: 二维码服务地址未配置([QrCodeService] Host)，二维码链接只显示版式");
    }
    print(sample.data.c_str(), sample.hasLabelName ? sample.labelName.c_str() : nullptr,
          path.c_str());  // the result is not looked at: the page shows it
}

void CParaSetup::OnEditLabel() {
    const int sel = m_cbLabel.GetCurSel();
    const std::string label = sel >= 0 ? m_cbLabel.GetLBText(sel) : std::string();
    if (label == "无" || label.empty() || sel == 0 || !IsSafeFileNamePart(label + ".fr3")) {
        MessageBox(this, "标签文件名无效，请选择正确标签。", std::string_view("warning"));
        return;
    }
    const std::string folder = ReportFolder();
    const std::string designer = folder + "/Reportdesk.exe";
    if (!ShellExecute("open", designer, {folder + "/" + label + ".fr3", folder})) {
        WriteLogPair("标签编辑程序启动失败", designer);
    }
}

void CParaSetup::OnOpenTapstall() {
    const std::string tool = cfg::ProgramFolder() + "/Tapstall/Tapstall.exe";
    if (!ShellExecute("open", tool)) {
        WriteLogPair("产测SD卡配置程序启动失败", tool);
    }
}
