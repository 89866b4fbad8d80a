// CBriskoDlg: the router's Wi-Fi channel (brisko/ui/briskodlg.h).
#include "brisko/ui/briskodlg.h"

#include "brisko_res.h"
#include "pl/str.h"
#include "pl/time.h"

namespace brisko {

using namespace res;

// Reads and switches the router's Wi-Fi channel. OnSwitchRouterChannel copies the account and
// model under m_recordLock and then talks to the router without it; the model decides between the
// WifiChn and the WirelessChannel requests. Both ways read the current channel first and send
// nothing if it is already the wanted one, but only the gateway way reads the channel back to
// confirm the change.
void CBriskoDlg::FillChannelCombo() {
    // Appended in file order: the combo has the sorted style, and sorting
    // would put "11" before "6".
    for (const std::string& text : m_settings.ChannelTexts()) {
        m_channelCombo.InsertString(-1, text);
    }
}

int CBriskoDlg::GetWifiChn(std::string& channel, const RouterHttpInfo& account) {
    return brisko::GetWifiChn(channel, account, m_env.http, LogFn());
}

int CBriskoDlg::SetWifiChn(const std::string& channel, const RouterHttpInfo& account) {
    return brisko::SetWifiChn(channel, account, m_env.http, LogFn());
}

int CBriskoDlg::GetWirelessChannel(std::string& channel, const RouterHttpInfo& account) {
    return brisko::GetWirelessChannel(channel, account, m_env.http, LogFn());
}

int CBriskoDlg::SetWirelessChannel(const std::string& channel, const RouterHttpInfo& account) {
    return brisko::SetWirelessChannel(channel, account, m_env.http, LogFn());
}

void CBriskoDlg::OnSwitchRouterChannel() {
    RouterHttpInfo account;
    std::string model;
    {
        pl::Lock<pl::CriticalSection> lock(m_recordLock);
        if (!m_connected) {
            // Unlocked early so that the log control is not touched while the record is locked.
            lock.Unlock();
            SetLogText("请先连接IPC路由器...");
            return;
        }
        account = m_account;
        model = m_router.model;
    }
    const std::string wanted = m_channelCombo.GetWindowText();
    const bool gateway = IsGatewayModel(model);
    std::string current;
    const int read = gateway ? GetWifiChn(current, account) : GetWirelessChannel(current, account);
    if (read != kChannelOk) {
        AppendLog("获取信道失败！！！", false);
        return;
    }
    if (pl::str::EqualsNoCase(wanted, current)) {
        AppendLog("错误：\r\n切换信号与设备信道相同", false);
        return;
    }
    if (wanted.empty()) {
        AppendLog("请选择信道后再切换！！！", false);
        return;
    }
    if (!gateway) {
        if (SetWirelessChannel(wanted, account) != kChannelOk) {
            AppendLog("切换路由器信道失败！！！", false);
            return;
        }
        // The router drops its Wi-Fi clients; the edit and the record stay.
        AppendLog("切换信道成功\r\n设备将重新连接,请耐心等待...", true);
        return;
    }
    // Leaves a second between reading and setting the channel. It blocks the UI thread, so the
    // dialog does not respond meanwhile.
    pl::Sleep(1000);
    if (SetWifiChn(wanted, account) != kChannelOk) {
        AppendLog("切换路由器信道失败！！！", false);
        return;
    }
    std::string back;
    // The return code is not needed: back starts empty and wanted is not empty here, so a read
    // that leaves it empty fails the comparison below.
    GetWifiChn(back, account);
    if (!pl::str::EqualsNoCase(back, wanted)) {
        AppendLog("切换路由器信道失败！！！", false);
        return;
    }
    {
        pl::Lock<pl::CriticalSection> lock(m_recordLock);
        // The record and the edit take the channel the router reported, and only after it matched
        // the wanted one.
        m_router.channel = back;
    }
    SetDlgItemText(IDC_ROUTER_CHANNEL, back);
    AppendLog("切换信道成功", true);
}

}  // namespace brisko
