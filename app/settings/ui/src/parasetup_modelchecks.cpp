// CParaSetup: the checks a model configuration file demands: its LP2P
// server customisation (checked against its check value), the capability
// checks the operator confirms before testing, and the ownership-region
// banner.
//
// The check value's salt is a secret of station-secrets.ini: it is read
// only when a complete check value is checked and never logged; a missing
// or wrongly sized entry fails the check with a log line naming the entry.
#include <string>

#include "common/logfile.h"
#include "common/ui/colortextstatic.h"
#include "modelconf/capabilitychecks.h"
#include "modelconf/lp2psign.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "pl/ui/services.h"
#include "settings/stationini.h"
#include "settings/ui/parasetup.h"
#include "settings_dialog.h"
#include "trimblanks.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

namespace {

namespace oemdefaults = cfg::OEMDefaultSet;
namespace belong = cfg::DeviceBelongCheck;
namespace caps = cfg::CapabilitiesCheck;
using cfg::kSettingsWnd;

std::optional<std::string> SaltOrLog() {
    std::optional<std::string> salt = modelconf::Lp2pSalt();
    if (!salt) {
        WriteLogPair("lp2p服务器定制",
                     "校验码的盐 缺失或不是22个字符: station-secrets.ini [Secrets] Lp2pSignSalt");
    }
    return salt;
}

}  // namespace

bool CParaSetup::CheckOemDefaults(std::string& message, std::string& fieldName,
                                  std::string& server) {
    message.clear();
    fieldName.clear();
    server.clear();
    if (!cfg::IsOn(oemdefaults::bNeedOEMSet, kSettingsWnd) ||
        !cfg::IsOn(oemdefaults::bLp2p, kSettingsWnd)) {
        return true;
    }
    const std::string lp2pServer = cfg::ReadText(oemdefaults::lp2pserver, kSettingsWnd);
    const std::string sign = cfg::ReadText(oemdefaults::lp2pserverSign, kSettingsWnd);
    std::string expected;
    const int result = modelconf::CheckLp2pSign(lp2pServer, sign, SaltOrLog, expected);
    // A compared check value is logged as it was compared: in lower case.
    const std::string logged = expected.empty() ? sign : pl::str::MakeLower(sign);
    if (!expected.empty()) {
        const std::string text =
            str::Format("检查 ODM客户标识校验码 是否正确，ODM客户标识:%s，校验码:%s",
                        lp2pServer.c_str(), logged.c_str());
        WriteLog(text);
    }
    if (result == modelconf::kSignMatch) {
        const std::string name = TrimBlanks(cfg::ReadText(oemdefaults::lp2pname, kSettingsWnd));
        // A write that fails is a failed check: the customisation the model
        // demands must not be taken for done.
        const cfg::Key* failed = nullptr;
        if (!cfg::WriteSwitch(cfg::AdvancedOEM::blp2p, true)) {
            failed = &cfg::AdvancedOEM::blp2p;
        } else if (!cfg::WriteText(cfg::AdvancedOEM::lp2pserver, TrimBlanks(lp2pServer))) {
            failed = &cfg::AdvancedOEM::lp2pserver;
        } else if (!cfg::WriteText(cfg::AdvancedOEM::lp2pname, name)) {
            failed = &cfg::AdvancedOEM::lp2pname;
        }
        if (failed != nullptr) {
            message = cfg::SaveFailedText(*failed);
            return false;
        }
        server = lp2pServer;
        fieldName = name;
        const std::string text =
            str::Format("客户选择了 lp2p服务器定制，服务器字段名:%s (%s)，校验码:%s ", name.c_str(),
                        lp2pServer.c_str(), expected.c_str());
        WriteLog(text);
        Tick(IDC_ADVANCED, true);
        return true;
    }
    if (result == modelconf::kSignMismatch) {
        WriteLog("ODM客户标识校验码 错误，ODM客户标识: \"" + lp2pServer + "\"，校验码: \"" +
                 logged + "\"");
    }
    message = "当前选择了 lp2p服务器定制，但填的服务器字段名是空的 或 校验码错误，请检查后重试！";
    WriteLog("客户选择了 lp2p服务器定制，但填的服务器字段信息是空的: \"" + lp2pServer +
             "\" 或 校验码错误: \"" + logged + "\"");
    return false;
}

bool CParaSetup::ConfirmCapabilityChecks() {
    modelconf::CapabilityChecks checks;
    checks.devBelongCheck = cfg::ReadInt(belong::DevBelongCheck, kSettingsWnd);
    checks.belongCnName = cfg::ReadText(belong::BelongCNName, kSettingsWnd);
    checks.belongFieldName = cfg::ReadText(belong::BelongFieldName, kSettingsWnd);
    if (modelconf::BelongCheckIncomplete(checks)) {
        const std::string text = modelconf::BelongCheckIncompleteText(checks);
        WriteLog(text);
        MessageBox(this, text, std::nullopt);
        return false;
    }
    checks.oneKeyCall = cfg::ReadInt(caps::OneKeyCall, kSettingsWnd);
    checks.oneKeyCallState = cfg::ReadText(caps::OneKeyCallState, kSettingsWnd);
    checks.doubleLed = cfg::ReadInt(caps::DoubleLed, kSettingsWnd);
    checks.doubleLedState = cfg::ReadText(caps::DoubleLedState, kSettingsWnd);
    if (!modelconf::AnyCapabilityCheck(checks)) {
        return true;
    }
    const std::string text = modelconf::CapabilityConfirmText(checks);
    WriteLog(text);
    if (MessageBox(this, text, std::string_view("警告！"), MB_YESNO) != IDYES) {
        WriteLogText("当前选择：返回，不进入产测");
        return false;
    }
    WriteLogText("当前选择：确认能力集校验设置，进入产测");
    return true;
}

void CParaSetup::ShowBelongCheckBanner() {
    Show(IDC_EDITION, false);
    // The text compare, not the integer of the confirmation: "01" shows no
    // banner.
    const std::string flag = pl::ProfileString(
        cfg::StationIniPath(), belong::DevBelongCheck.section, belong::DevBelongCheck.name, "0");
    const std::string name = cfg::ReadText(belong::BelongCNName, kSettingsWnd);
    if (flag != "1" || name.empty()) {
        return;
    }
    const std::string field = cfg::ReadText(belong::BelongFieldName, kSettingsWnd);
    m_editionLabel->SetBackColor(RGB(240, 240, 240));
    m_editionLabel->SetTextColor(RGB(0, 0, 255));
    m_editionLabel->SetPointFont(200, "黑体");
    SetDlgItemText(IDC_EDITION, name + "(" + field + ")");
    Show(IDC_EDITION, true);
}
