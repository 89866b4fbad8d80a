// The MES upload of a finished camera (see session/devtestsession.h):
// the finished-product result through the production provider, then, when
// the line's MES takes the passage to the next station, that passage.
// Nothing in the program calls it.
#include <string>

#include "common/logfile.h"
#include "pl/str.h"
#include "session/devtestsession.h"

bool CDevTestSession::UploadMesResult(const std::string& serial) {
    const int rc = UploadFinishedTestResult(serial, m_nLastResult.load() == 0);
    if (rc != 0) {
        ShowStatus(pl::str::Format("上传成品测试结果失败，错误代码%d", rc));
        ListResult("上传成品测试结果失败", 0);
        m_nLastResult = 1;
        WriteSessionLog(m_nWndIndex, "上传成品测试结果失败");
        return true;
    }
    ShowStatus("上传成品测试结果成功");
    // The two switches of the MES settings: results go to the MES at all,
    // and the MES handles the passage to the next station.
    if (m_Mes.bSyncToMES == 0 || m_Mes.bAfterStationCheck == 0) {
        return true;
    }
    WriteSessionLog(m_nWndIndex, "SN " + m_sDevSerial + ", 开始上传成品的过站处理到MES系统");
    std::string reason;
    if (MES_SaveNextStation(m_sDevSerial, m_Mes.StationName, reason)) {
        ListResult("MES(成品)过站处理成功 ", 1);
        WriteChannelLog(m_nWndIndex, "MES(成品)过站处理成功 ");
        return true;
    }
    const std::string text = "MES成品:" + reason;
    ShowStatus(text);
    ListResult(text, 0);
    WriteSessionLog(m_nWndIndex, text);
    m_nLastResult = 1;
    WriteSessionLog(m_nWndIndex, "SN " + serial + ", " + text);
    return true;
}
