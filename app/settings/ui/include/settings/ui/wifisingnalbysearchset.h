// settings/ui/wifisingnalbysearchset.h - CWiFiSingnalBySearchSet, the
// window that sets the rule of the Wi-Fi signal test by hotspot scan.
//
// The settings window opens it modally (GUI thread) when the engineer ticks
// "搜索附近热点方式 测WIFI信号", or presses "搜索附近热点方式 测上网WIFI信号"
// while "上网WIFI模块" is ticked, and ignores its result. It shows the rule
// (any hotspot, or one named hotspot), the hotspot name and the standard in
// dBm from [IPCChecParam] of Quorvex.ini, and a hint that follows the typing
// 200 ms after the last key (timer 123 on the program's clock).
//
// OK checks the name (needed for a named hotspot) and the standard (-1 to
// -99, read like a decimal scan: "-40dB" is -40, "dB-40" is 0), asks
// "是否保存当前设置？" and on Yes writes nWiFiNameWayIndex, szTestWiFiName
// (only for a named hotspot) and nWiFiSingnalStdBySearch, then ends with
// IDOK. No, Cancel and the close box write nothing. A write that fails
// shows "配置保存失败: [IPCChecParam] <key>" and keeps the window open.
#pragma once

#include "pl/ui/dialog.h"

class CWiFiSingnalBySearchSet : public pl::ui::Dialog {
  public:
    explicit CWiFiSingnalBySearchSet(pl::ui::Wnd* parent = nullptr);

    void ApplyTexts();
    void OnSelchangeRule();
    void OnBnClickedOk();
    void UpdateResultHint();
    bool PreTranslateMessage(pl::ui::Msg& msg) override;

  protected:
    bool OnInitDialog() override;
    void OnOK() override { OnBnClickedOk(); }
    void OnTimer(pl::UINT_PTR id) override;

  private:
    int RuleIndex() const;
};
