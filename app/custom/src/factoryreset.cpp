// The closing factory reset and the SFP record (see custom/factoryreset.h).
#include "custom/factoryreset.h"

#include <string>

#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "sessiontext.h"

namespace custom {
namespace {

// Resets a device to its factory defaults, reports the outcome to the status line, logs, result
// list and session fields, and separately writes the SFP test record. FactoryResetStep picks the
// way of resetting by device kind and firmware version.
constexpr char kOldestHttpResetGateway[] = "3.5.2.0";

using text::ShowAndChannelLog;

}  // namespace

bool FactoryResetStep(CDevTestSession& s) {
    SessionOutput& out = s.Output();
    s.ShowStatus("\r\n开始进行恢复出厂设置:");
    out.ChannelLog("开始进行恢复出厂设置");
    const bool throughObject =
        s.m_bUseTestDevice.load() != 0 &&
        s.CompareVersion(s.m_sFirmwareVersion, kOldestHttpResetGateway) == -1;
    const int rc = throughObject
                       ? s.WithTestDevice([](ITestDevice& device) { return device.FactoryReset(); })
                       : s.ResetToDefaults();
    if (rc == 0) {
        const std::string done = "恢复出厂设置成功!";
        ShowAndChannelLog(s, done);
        s.m_nRecoveryFactoryResult = 0;
        out.Passed(done);
        out.ChannelLog(done);
        const std::string line = "检测合格 ID:" + s.m_sDevSerial;
        out.ResultLine(line, 3);
        out.SessionLog(line);
        return true;
    }
    const std::string failed = "恢复出厂设置失败!";
    ShowAndChannelLog(s, failed);
    s.m_nRecoveryFactoryResult = 1;
    // Only a failure writes this field; a successful reset does not wipe out an earlier failure.
    s.m_nLastResult = 1;
    out.Failed(failed);
    out.ChannelLog(failed);
    return false;
}

int RecordSfpTestResult(CDevTestSession& s, bool passed) {
    std::string description;
    s.BuildResultItemList(description);
    // Both lists go into one description, the result items first.
    s.BuildAdvancedParamList(description);
    std::string ip, port;
    s.GetDeviceAddress(ip, port);
    return s.WriteDeviceTestRecord(ip, "SFPTest", passed, description);
}

}  // namespace custom
