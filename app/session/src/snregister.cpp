// Serial registration of a passed camera on the line's record server (see
// session/devtestsession.h): the serial-number entry, then one form POST of
// device ID, serial number and both MACs.
//
// The server is [RecordServer] Host of Quorvex.ini ("host" or "host:port";
// empty: none configured), its account the secrets RecordServerUser and
// RecordServerPassword. The password is never logged.
#include "common/httpclient.h"
#include "common/httptransport.h"
#include "common/logfile.h"
#include "pl/secrets.h"
#include "session/devtestsession.h"
#include "session/finishlists.h"
#include "session/prompts.h"
#include "session/sessionoutput.h"
#include "settings/stationini.h"

bool CDevTestSession::PostSnMacRecord(const std::string& id, const std::string& wiredMac,
                                      const std::string& wirelessMac, const std::string& serial) {
    const std::string form = MakeSnMacForm(id, wiredMac, wirelessMac, serial);
    const std::string configured = cfg::ReadText(cfg::RecordServer::Host, cfg::kSession);
    if (configured.empty()) {
        Output().ChannelLog("流水号登记服务器未配置");
        return false;
    }
    std::string host;
    uint16_t port = 80;
    if (!qvcommon::SplitHostPort(configured, host, port)) {
        Output().ChannelLog("流水号登记服务器地址无效：" + configured);
        return false;
    }
    const std::optional<std::string> user = pl::Secret("RecordServerUser");
    const std::optional<std::string> password = pl::Secret("RecordServerPassword");
    if (!user || !password) {
        Output().ChannelLog(user ? "流水号登记服务器账号缺失：RecordServerPassword"
                                 : "流水号登记服务器账号缺失：RecordServerUser");
        return false;
    }
    HttpClient client(host.c_str(), user->c_str(), password->c_str(), nullptr, port);
    client.AppendHeader("Content-Type:application/x-www-form-urlencoded\r\n");
    std::string reply;  // not examined
    const int status = client.Post("UidMacApi/set_sn_mac.php", form, &reply);
    // The main window logs the status on its own, without an index.
    if (InMainWindowMode()) {
        WriteLogInt(status);
    } else {
        WriteChannelLogInt(m_nWndIndex, status);
    }
    client.Close();
    return status == 200;
}

bool CDevTestSession::RegisterSerialNumber() {
    if (m_sDevSerial.size() == 20) {
        // An empty serial (declined as a duplicate, the prompt closed by a
        // new test, nothing entered) fails the registration: posting "sn="
        // would register the camera without its serial.
        const std::string serial = ShowSerialEntry(*this);
        if (serial.empty() || !PostSnMacRecord(m_sDevSerial, m_sWiredMac, m_sWirelessMac, serial)) {
            m_nSnRegisterResult = 1;
            ShowStatus("\r\n流水号信息登记失败");
            FinishFailed();
            return false;
        }
    }
    ShowStatus("\r\n流水号信息登记成功");
    m_nSnRegisterResult = 0;
    return true;
}
