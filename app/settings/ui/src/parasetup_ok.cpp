// CParaSetup: OK (checks, confirmations, the save) and Cancel.
//
// Every write is checked: a write that fails shows "配置保存失败: [section]
// key" and keeps the window open, so a save that did not happen is never
// taken for a finished one. The camera credential is built from the
// protected password and handed over whole; neither it nor the password is
// logged or shown.
#include <string>

#include "checkedsave.h"
#include "common/base64.h"
#include "common/httpauth.h"
#include "common/logfile.h"
#include "modelconf/modelfile.h"
#include "pl/file.h"
#include "pl/profile.h"
#include "pl/secrets.h"
#include "pl/str.h"
#include "pl/ui/services.h"
#include "settings/camerapassword.h"
#include "settings/checkoptions.h"
#include "settings/stationini.h"
#include "settings/texthelpers.h"
#include "settings/ui/parasetup.h"
#include "settings/windowrules.h"
#include "settings/windowsignals.h"
#include "settings_dialog.h"
#include "trimblanks.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

namespace {

namespace ipc = cfg::IPCChecParam;
namespace np = cfg::NewParam;
using cfg::kSettingsWnd;

}  // namespace

// Passes a failed result to a temporary CheckedSave so that a write made outside one gets the same
// message. The result is always false, so callers can return it directly.
bool CParaSetup::WriteFailed(std::string_view section, std::string_view key) {
    CheckedSave w;
    w.Done(section, key, false);
    return false;
}

void CParaSetup::OnBnClickedCancel() {
    // The closing signal goes out before the dialog ends. Nothing is taken from the controls, but
    // values that an earlier, stopped OK has already written stay written.
    cfg::SignalSettingsClosed();
    EndDialog(IDCANCEL);
}

bool CParaSetup::ConfirmDeviceType() {
    // The question names the device type stored in the station file, not a selection that is still
    // open in the window.
    const std::string devType = cfg::ReadText(ipc::sDevType, kSettingsWnd);
    return MessageBox(this, cfg::DeviceTypeQuestion(devType), std::string_view("设备类型确认"),
                      MB_YESNO | MB_ICONINFORMATION) == IDYES;
}

// OK runs in two phases. The checks come first and each one that fails returns with the window
// still open; SaveAll starts only after the last has passed, and the dialog ends with IDOK only if
// SaveAll succeeds. A new check that needs no write belongs in the first phase, so that a refusal
// leaves the stored settings as they were.
void CParaSetup::OnBnClickedOk() {
    // --- phase A: checks, nothing of the save yet ---------------------------------------
    if (!pl::FileExists(cfg::StationIniPath())) {
        Afx("配置文件不存在！请检查后 重启软件重试！");
        return;
    }
    const std::string devType = cfg::ReadText(ipc::sDevType, kSettingsWnd);
    // A stored type such as "4G-X" counts like a ticked 4G box. substr(0, 2) on an empty or
    // one-letter text just returns what is there. The tick has to come before the Aliyun check
    // further down, which demands the extension code.
    if (Checked(IDC_CARD4G) || devType.substr(0, 2) == "4G") {
        Tick(IDC_EXTENDCODE, true);
    }
    // Leaving the ownership out is allowed but has to be confirmed; answering No returns to the
    // window.
    if (!Checked(IDC_IDBELONG)) {
        if (MessageBox(this, "确定不需要 保存设备ID归属吗？", std::string_view("警告！"),
                       MB_YESNO) != IDYES) {
            return;
        }
    } else {
        const std::string maker = m_cbMaker.GetWindowText();
        const std::string makerCode = m_cbMakerCode.GetWindowText();
        const std::string dealer = m_cbDealer.GetWindowText();
        const std::string dealerCode = m_cbDealerCode.GetWindowText();
        // All four texts are required, although SaveChecks stores only the two codes: the names
        // are needed for the question that follows.
        if (maker.empty() || makerCode.empty() || dealer.empty() || dealerCode.empty()) {
            MessageBox(this, "装机商、经销商的名称与代码 都不能为空! 请确认后重试",
                       std::string_view(""));
            return;
        }
        const std::string text = str::Format(
            "请核对当前选择的 装机商 与 经销商，是否确认无误 进入测试？\r\n\r\n     "
            "装机商：%s，  代码：%s \r\n\r\n     经销商：%s，  代码：%s",
            maker.c_str(), makerCode.c_str(), dealer.c_str(), dealerCode.c_str());
        if (MessageBox(this, text, std::string_view("警告！"), MB_YESNO) != IDYES) {
            return;
        }
    }
    if (Checked(IDC_ALIYUN) && !Checked(IDC_EXTENDCODE)) {
        Afx("勾选了 【阿里云】，就必须勾选 【打印扩展ID】，请先确认后 重试。");
        return;
    }
    {
        // On failure message holds the text to show. On success a non-empty server means that the
        // device will get a customised one, which the tester has to confirm; an empty one needs no
        // question.
        std::string message, fieldName, server;
        if (!CheckOemDefaults(message, fieldName, server)) {
            Afx(message);
            return;
        }
        if (!server.empty()) {
            const std::string text =
                str::Format("设备的Lp2p服务器 会被定制成 \"%s (%s)\"，请确认是否正确！",
                            fieldName.c_str(), server.c_str());
            if (MessageBox(this, text, std::string_view("警告"), MB_YESNO) != IDYES) {
                return;
            }
            // Logged only after Yes, so the line is a record of the confirmation and not of the
            // question.
            WriteLog(str::Format("测试员确认了 当前选择的 OEM Lp2p服务器定制:%s(%s)",
                                 fieldName.c_str(), server.c_str()));
        }
    }
    if (Checked(IDC_CARD4G) && !Checked(IDC_ICCID)) {
        if (MessageBox(this,
                       "当前勾选了 4G卡测试，但没有勾选 上传ICCID、IMEI，请先与品控人员沟通，"
                       "确认是否 不需要上传 ! \r\n\r\n 确定不上传ICCID、IMEI，开始测试？",
                       std::string_view("警告！"), MB_YESNO) != IDYES) {
            return;
        }
    }
    // The new model name matters only when the capabilities box is ticked and bSetModel is 1;
    // otherwise an unusable name in the file does not stop OK.
    if (Checked(IDC_CAPABILITIES) &&
        cfg::ReadInt(cfg::Capabilities::bSetModel, kSettingsWnd) == 1) {
        const std::string model = cfg::ReadText(cfg::Capabilities::NewModel, kSettingsWnd);
        if (model.empty() || !IsValidModelName(model)) {
            const std::string text = str::Format(
                "当前选择的型号配置文件中 需要定制的设备新型号 输入不合法:%s  (型号 "
                "只允许包含 数字、字母、-号)",
                model.c_str());
            WriteLogPair("OnBnClickedOk", text);
            Afx(text);
            return;
        }
    }
    if (!ConfirmCapabilityChecks()) {
        return;
    }
    const std::string version = GetDlgItemText(IDC_VERSIONNO);
    // The format is judged here, whether or not the version box is ticked. That an empty version
    // does not go with a ticked version check is enforced later, in SaveConnection.
    if (!cfg::VersionTextAccepted(version)) {
        const std::string text = str::Format(
            "版本号校验 \"%s\" 输入不合法，至少输入3段版本号信息 （例如 1.0.0）", version.c_str());
        WriteLog(text);
        MessageBox(this, text, std::string_view("警告！"), MB_OK | MB_ICONWARNING);
        return;
    }
    WriteLogPair("版本号校验", version.empty() ? std::string("不校验") : version);
    // Blanks at the ends are removed before the check, and SaveConnection trims the same way, so
    // the accepted text and the stored text agree. The format counts only while the date box is
    // ticked.
    const std::string releaseDate = TrimBlanks(GetDlgItemText(IDC_RELEASEDATETEXT));
    if (Checked(IDC_RELEASEDATE) && !cfg::ReleaseDateAccepted(releaseDate)) {
        const char* text = "请先正确填写 固件发布日期 (例如：\"2022-06-17T08:30:00\")";
        WriteLog(text);
        MessageBox(this, text, std::string_view("警告！"), MB_OK | MB_ICONWARNING);
        return;
    }
    WriteLogPair("固件发布日期校验",
                 Checked(IDC_RELEASEDATE) ? releaseDate : std::string("不校验"));
    if (Checked(IDC_WMACBURN)) {
        // Burning needs the MAC check and a head of at least 8 characters: "AA:BB:CC" has 8 and
        // passes, "AA:BB:C" has 7 and is refused.
        if (!Checked(IDC_WIFIMAC) || GetDlgItemText(IDC_MACCHECK).size() < 8) {
            const char* text = "勾选 烧录无线MAC时 需要勾选 无线MAC校验";
            WriteLog(text);
            MessageBox(this, text, std::string_view("警告！"), MB_OK | MB_ICONWARNING);
            return;
        }
        if (m_edBatchNo.GetWindowText().empty()) {
            const char* text = "勾选 无线MAC烧录时，批次号 必须输入";
            WriteLog(text);
            MessageBox(this, text, std::string_view("警告！"), MB_OK | MB_ICONWARNING);
            return;
        }
    }
    // The line and station check runs only if the configuration check has passed.
    if (!CheckMesConfig() || !CheckMesLineStation()) {
        return;
    }
    // --- phase B: the save ------------------------------------------------------------------
    if (SaveAll()) {
        EndDialog(IDOK);
    }
}

// The groups run in a fixed order and the first one that returns false stops the rest. There is no
// rollback: what the earlier groups wrote stays in the files and in the shared options, and the
// next OK writes it again.
bool CParaSetup::SaveAll() {
    // B1: the camera login. An unreadable password stops here, before any write.
    const std::string account = cfg::ReadText(ipc::account, kSettingsWnd);
    std::string password;
    std::string error;
    // This comes before all writes, so a password that cannot be read leaves the stored settings
    // as they were.
    if (cfg::ReadCameraPassword(password, &error) != cfg::kPasswordOk) {
        WriteLog(error);
        Afx(error, MB_OK | MB_ICONERROR);
        return false;
    }
    // HTTP Basic authorization uses the Base64 form of "user:password"; "u" and "p" give "u:p" and
    // then "dTpw".
    std::string login = account + ":" + password;
    std::string credential = Base64Encode(login);
    SetHttpAuthorization(credential.c_str());
    // The wipes come after the hand-over because the call reads the credential through a pointer.
    // All three strings hold the secret in some form, so a further copy made here would need its
    // own wipe.
    pl::WipeSecret(login);
    pl::WipeSecret(credential);
    pl::WipeSecret(password);
    WriteLogPair("设备的用户名", account);
    // B2: the MES values.
    CCheckOptions& o = *GetCheckOptions();
    o.sHostName = m_strHostName;
    o.bSyncToMES = m_bSyncToMES;
    o.sMesConfigPath = m_strMesConfigPath;
    o.ApiServer = m_strApiServer;
    o.ApiURL = m_strApiURL;
    o.DeviceId = m_strDeviceId;
    o.StationName = m_strStationName;
    o.GroupName = m_strGroupName;
    o.SFPStationName = m_strSFPStationName;
    o.SFPGroupName = m_strSFPGroupName;
    o.LineName = m_strLineName;
    o.bBeginStationCheck = m_bBeginStationCheck;
    o.bAfterStationCheck = m_bAfterStationCheck;
    o.bSFPBeginStationCheck = m_bSFPBeginStationCheck;
    o.bSFPAfterStationCheck = m_bSFPAfterStationCheck;
    o.bUploadLineName = m_bUploadLineName;
    o.bUploadStationName = m_bUploadStationName;
    return SaveChecks() && SaveConnection() && SaveSignal() && SaveRest();
}

bool CParaSetup::SaveChecks() {
    CCheckOptions& o = *GetCheckOptions();
    // One CheckedSave takes all writes of this method, and its ok() at the end gives the result
    // for the group.
    CheckedSave w;
    // B3: identity ownership.
    if (Checked(IDC_IDBELONG)) {
        w.Switch(ipc::bRecordIDBelong, true);
        w.Text(ipc::CurMakerCode, m_cbMakerCode.GetWindowText());
        w.Text(ipc::CurDealerCode, m_cbDealerCode.GetWindowText());
        const std::string remind = GetDlgItemText(IDC_REMINDQTY);
        // An empty quantity is skipped, so the number stored earlier remains.
        if (!remind.empty()) {
            w.Verbatim(ipc::nRemindQTY, remind);
        }
    } else {
        // Only the switch is turned off; the stored maker and dealer codes are not touched.
        w.Switch(ipc::bRecordIDBelong, false);
    }
    // B4: router type.
    w.Int(ipc::nCheckRSSIDevice, m_cbRouterType.GetCurSel() == 0 ? 0 : 1);
    // B5: the test items.
    struct Item {
        const cfg::Key* key;
        int box;
        std::int32_t* field;
    };
    // The box can still be ticked while it is hidden for another device type, so the type is part
    // of the condition.
    const bool netWifi = Checked(IDC_NETWIFI) && DeviceTypeIndex() == 2;
    const Item items[] = {
        {&ipc::bDevID, IDC_DEVID, &o.bDevID},
        {&ipc::bLabelID, IDC_LABELID, &o.bLabelID},
        {&ipc::bDevVersion, IDC_VERSION, &o.bDevVersion},
        {&ipc::bNetwork, IDC_WIREDNIC, &o.bNetwork},
        {&ipc::bSDCard, IDC_SDCARD, &o.bSDCard},
        {&ipc::bWIFIModule, IDC_WIFIMODULE, &o.bWIFIModule},
        {&ipc::bNetWIFIModule, 0, &o.bNetWIFIModule},
        {&ipc::bRTC, IDC_RTC, &o.bRTC},
        {&ipc::bRTCTest, IDC_RTCTEST, &o.bRTCTest},
        {&ipc::bCallKey, IDC_CALLKEY, &o.bCallKey},
        {&ipc::bScanCode, IDC_SCANCODE, &o.bScanCode},
        {&ipc::bResetKey, IDC_RESETKEY, &o.bResetKey},
        {&ipc::bAudio, IDC_AUDIO, &o.bAudio},
        {&ipc::bEncryptionChip, IDC_ENCRYPTION, &o.bEncryptionChip},
        {&ipc::bRecoveryFactory, IDC_RECOVERY, &o.bRecoveryFactory},
        {&ipc::bPrint, IDC_PRINT, &o.bPrint},
        {&ipc::bPIR, IDC_PIR, &o.bPIR},
        {&ipc::bPIRdebug, IDC_PIRDEBUG, &o.bPIRdebug},
        {&ipc::bChangeSound, IDC_CHANGESOUND, &o.bChangeSound},
        {&ipc::bOemWhiteLight, IDC_WHITELIGHT, &o.bOemWhiteLight},
        {&ipc::bOemInfraRed, IDC_INFRARED, &o.bOemInFraRed},
        {&ipc::bOemAlarmLight, IDC_ALARMLIGHT, &o.bOemAlarmLight},
        {&ipc::bLed, IDC_LED, &o.bLed},
        {&ipc::bRecKey, IDC_RECKEY, &o.bRecKey},
        {&ipc::bStitching, IDC_STITCHING, &o.bStitching},
        {&ipc::bwifimac, IDC_WIFIMAC, &o.bwifimac},
    };
    for (const Item& item : items) {
        // A new test item normally needs just one more row. A row with box 0 would get the network
        // Wi-Fi state, because that is the only computed value used here.
        const bool on = item.box == 0 ? netWifi : Checked(item.box);
        w.Switch(*item.key, on);
        *item.field = on ? 1 : 0;
        // The row is recognised by the address of its key. Print settings are loaded only when
        // printing is on.
        if (item.key == &ipc::bPrint && on) {
            LoadPrintSettings(o);
        }
    }
    return w.ok();
}

bool CParaSetup::SaveConnection() {
    CCheckOptions& o = *GetCheckOptions();
    CheckedSave w;
    // B6: connection and lists.
    const int t = DeviceTypeIndex();
    w.Int(ipc::iDeviceTypeIndex, t);
    o.iDeviceTypeIndex = t;
    // If the type could not be written, the method stops before the controls are switched to it
    // and before the remaining values follow.
    if (!w.ok()) {
        return false;
    }
    // For the other types OK leaves the wired check's tick as the engineer
    // set it; only the selection handler ticks it.
    EnableConnectionControls(t);
    w.Int(ipc::iWirelessConnectIndex, m_cbWireless.GetCurSel());
    o.iWirelessConnectIndex = m_cbWireless.GetCurSel();
    w.Text(ipc::DevIP, m_cbDevIP.GetWindowText());
    w.Text(ipc::sIPCRounterIP, m_cbRouterIP.GetWindowText());
    w.Text(ipc::DevPort, m_cbDevPort.GetWindowText());
    w.Int(ipc::Antenna, m_cbAntenna.GetCurSel());
    // Read before SignalSettingsClosed below sets the signal anew. SaveRest needs the value that
    // was valid when OK was pressed, to decide whether an empty model file is allowed.
    m_nClickParamAtOk = cfg::ReadSettingsSignal();
    w.Int(ipc::iSoundTypeIndex, m_cbSoundType.GetCurSel());
    o.iSoundTypeIndex = m_cbSoundType.GetCurSel();
    w.Int(ipc::iOemWhitrLightTypeIndex, m_cbWhiteLightType.GetCurSel());
    o.iOemWhitrLightTypeIndex = m_cbWhiteLightType.GetCurSel();
    w.Int(ipc::iOemInFraRedTypeIndex, m_cbInfraredType.GetCurSel());
    o.iOemInFraRedTypeIndex = m_cbInfraredType.GetCurSel();
    w.Int(ipc::iOemAlarmLightTypeIndex, m_cbAlarmLightType.GetCurSel());
    o.iOemAlarmLightTypeIndex = m_cbAlarmLightType.GetCurSel();
    w.Int(ipc::iShowAreaIndex, m_cbShowArea.GetCurSel());
    o.iShowAreaIndex = m_cbShowArea.GetCurSel();
    // The closing signal is sent only when the writes so far have succeeded. Its own result is
    // recorded like that of a normal write, so a failure there also stops the save.
    if (w.ok()) {
        w.Done(ipc::kSection, "nClickParam", cfg::SignalSettingsClosed());
    }
    o.iAudioStreamIndex = m_cbAudioStream.GetCurSel();
    w.Int(ipc::iPIRTriggerIndex, m_cbPirTrigger.GetCurSel());
    // B7: customisation switches and the release date.
    w.Switch(cfg::AdvancedOEM::badvanced, Checked(IDC_ADVANCED));
    o.badvanced = Checked(IDC_ADVANCED) ? 1 : 0;
    w.Switch(cfg::Customvoice::bcustomvoice, Checked(IDC_CUSTOMVOICE));
    o.bcustomvoice = Checked(IDC_CUSTOMVOICE) ? 1 : 0;
    w.Switch(np::bReleaseDate, Checked(IDC_RELEASEDATE));
    // The text is stored even with the box off, so a date typed earlier is kept for the next time.
    w.Text(np::ReleaseDate, TrimBlanks(GetDlgItemText(IDC_RELEASEDATETEXT)));
    if (!w.ok()) {
        return false;
    }
    // B8: the MAC head; an empty one with the MAC check ticked is not written.
    const std::string macHead = GetDlgItemText(IDC_MACCHECK);
    // With the MAC check off an empty head is accepted and written, which clears the stored one.
    if (macHead.empty() && Checked(IDC_WIFIMAC)) {
        Afx("mac校验不能为空");
        return false;
    }
    w.Text(ipc::sdovbeginmac, macHead);
    if (!w.ok()) {
        return false;
    }
    // B9: the version; an empty one with the version check ticked is not written.
    const std::string version = GetDlgItemText(IDC_VERSIONNO);
    // An empty version is fine as long as the version check is off; it is then stored as empty,
    // here and in the model file.
    if (version.empty() && Checked(IDC_VERSION)) {
        Afx("版本号校验不能为空");
        return false;
    }
    const std::string modelFile = GetDlgItemText(IDC_MODELCONF);
    // Without a model file the version goes to the station file alone.
    if (!modelFile.empty()) {
        // The box is typed as well as chosen: only a file the import would
        // take is written to. A model file saved as UTF-16 would be left
        // mixed (a line in the local code page), readable by nobody; a
        // folder, a pipe or a far larger file is no model file at all.
        switch (modelconf::CheckModelFile(modelFile)) {
            case modelconf::kModelFileReadable:
                // Only a write that fails on a readable file stops the save. In the other cases
                // the reason is logged, the model file stays as it is and the save goes on, so the
                // version still reaches the station file.
                if (!pl::WriteProfileString(modelFile, "VersionAndMac", "verHead", version)) {
                    return WriteFailed("VersionAndMac", "verHead");
                }
                break;
            case modelconf::kModelFileMissing:
                WriteLogPair("型号配置文件不存在，未写入verHead", modelFile);
                break;
            case modelconf::kModelFileNotText:
                WriteLogPair("型号配置文件不是文本(可能是UTF-16)，未写入verHead", modelFile);
                break;
            case modelconf::kModelFileCrLineEnds:
                WriteLogPair("型号配置文件含单独的CR换行，未写入verHead", modelFile);
                break;
            default:
                WriteLogPair("型号配置文件不是可读的普通文件或过大，未写入verHead", modelFile);
                break;
        }
    }
    w.Text(ipc::sDeviceVersion, version);
    // B10: digits and indexes.
    w.Switch(cfg::AdvancedOEM::bHavePR, Checked(IDC_PHOTOSENSOR));
    w.Int(np::installType, m_cbInstallType.GetCurSel());
    w.Int(np::lightCtrlType, m_cbLightCtrl.GetCurSel());
    w.Switch(np::bYTCtrl, Checked(IDC_YTCTRL));
    w.Switch(np::bMCKey, Checked(IDC_MCKEY));
    w.Int(np::lablePrintIndex, m_cbLabel.GetCurSel());
    // While the wired MAC field is hidden an empty text is written, so a value from an earlier
    // setup does not stay in force unseen.
    w.Text(ipc::wiredbeginmac, GetDlgItem(IDC_WIREDMAC).IsWindowVisible()
                                   ? GetDlgItemText(IDC_WIREDMAC)
                                   : std::string());
    return w.ok();
}

bool CParaSetup::SaveSignal() {
    // B11: the Wi-Fi signal standard.
    if (!Checked(IDC_WIFIMODULE)) {
        return true;
    }
    const int antenna = m_cbAntenna.GetCurSel();
    if (antenna == 0) {
        Afx("请选择设备的天线类型");
        return false;
    }
    // May ask the user, and writes the accepted standard itself. It has to run before the read
    // below, which would otherwise return the old value.
    if (!CheckSignalStandard()) {
        return false;
    }
    int rssi = 0;
    int rate = 0;
    if (antenna == 1 || antenna == 2) {
        rssi = cfg::ReadInt(
            antenna == 1 ? cfg::SignalStanard::signalOut : cfg::SignalStanard::signalIn,
            kSettingsWnd);
        // The rate is derived from the signal by adding 100: -55 gives 45, and the ends of the
        // accepted range, -1 and -99, give 99 and 1.
        rate = rssi + 100;
    }
    // For a non-zero son type a pair already stored wins over the standard: -60 with 40 is kept
    // even if the standard gives -55 with 45. The pair -100 and 0, which the same formula links,
    // counts as not set; one half of it is enough to fall back to the standard.
    if (m_nDeviceSonType != 0) {
        const int storedRssi = cfg::ReadInt(ipc::iWifiRSSI, kSettingsWnd);
        const int storedRate = cfg::ReadInt(ipc::iDeviceRate, kSettingsWnd);
        if (storedRssi != -100 && storedRate != 0) {
            rssi = storedRssi;
            rate = storedRate;
        }
    }
    CheckedSave w;
    w.Int(ipc::iWifiRSSI, rssi);
    w.Int(ipc::iDeviceRate, rate);
    // The Rx keys get the same two numbers, so both directions are held to one limit.
    w.Int(ipc::iWifiRxRSSI, rssi);
    w.Int(ipc::iDeviceRxRate, rate);
    return w.ok();
}

bool CParaSetup::SaveRest() {
    CCheckOptions& o = *GetCheckOptions();
    CheckedSave w;
    // B12: test-device digits.
    w.Switch(np::bWhiteLight, Checked(IDC_WHITELIGHTTEST));
    w.Switch(np::bAlarmLight, Checked(IDC_ALARMLIGHTTEST));
    w.Switch(np::bDANA, Checked(IDC_DANA));
    // Bluetooth, battery and G-sensor are each stored under two keys from the same box. Change
    // both writes together, or readers of the two keys will disagree.
    w.Switch(cfg::Bluetooth::bTestBluetooth, Checked(IDC_BLUETOOTH));
    w.Switch(ipc::bTestBluetooth, Checked(IDC_BLUETOOTH));
    w.Switch(np::bTestBattery, Checked(IDC_BATTERY));
    w.Switch(ipc::bTestBattery, Checked(IDC_BATTERY));
    w.Switch(np::bTestGSensor, Checked(IDC_GSENSOR));
    w.Switch(ipc::bTestGSensor, Checked(IDC_GSENSOR));
    w.Switch(ipc::bTest4G, Checked(IDC_CARD4G));
    // With the 4G test off the upload switch is not written and keeps its last value.
    if (Checked(IDC_CARD4G)) {
        w.Switch(ipc::bUploadICCIDIMEI, Checked(IDC_ICCID));
    }
    // The writes so far are checked here because the next step can end the save on its own.
    if (!w.ok()) {
        return false;
    }
    // B13.
    if (!Save4GRevisionList()) {
        return false;
    }
    // B14.
    w.Switch(ipc::bSDVideoDel, Checked(IDC_DELRECORDS));
    w.Switch(ipc::bSDFormat, Checked(IDC_FORMATSD));
    w.Switch(ipc::bLinkvisualDev, Checked(IDC_ALIYUN));
    w.Switch(np::bInfraRedLight, Checked(IDC_IRLIGHTTEST));
    // Stored inverted: the box says that the light goes off automatically, so a ticked box is
    // written as off.
    w.Switch(np::bOnOffModeWhiteLight, !Checked(IDC_WLIGHTAUTOOFF));
    // B15.
    w.Switch(ipc::bPowerShow, Checked(IDC_BATTERYSHOW));
    o.bPowerShow = Checked(IDC_BATTERYSHOW) ? 1 : 0;
    w.Int(ipc::iPowerShowIndex, m_cbBatteryShow.GetCurSel());
    o.iPowerShowIndex = m_cbBatteryShow.GetCurSel();
    w.Switch(ipc::bCloudShow, Checked(IDC_CLOUDSIM));
    o.bCloudShow = Checked(IDC_CLOUDSIM) ? 1 : 0;
    w.Int(ipc::iCloudSimID, m_cbCloudSim.GetCurSel());
    o.iCloudSimID = m_cbCloudSim.GetCurSel();
    w.Switch(ipc::bIRToAlarm, Checked(IDC_IRTOALARM));
    o.bIRToAlarm = Checked(IDC_IRTOALARM) ? 1 : 0;
    if (!w.ok()) {
        return false;
    }
    // This list has no member variable, so a ComboBox is built on the control's window handle for
    // the single read.
    const int irToAlarm = ComboBox(GetDlgItem(IDC_IRTOALARMLIST).GetSafeHwnd()).GetCurSel();
    // GetCurSel gives -1 when nothing is selected. That is refused here, so neither the file nor
    // the options get a negative index.
    if (irToAlarm < 0) {
        Afx("请先选择 红外灯定制为报警灯的设置");
        return false;
    }
    w.Int(ipc::iIRToAlarmIndex, irToAlarm);
    o.iIRToAlarmIndex = irToAlarm;
    // B16.
    w.Switch(cfg::Capabilities::iSetCapabilities, Checked(IDC_CAPABILITIES));
    w.Switch(ipc::bVideoStreamSet, Checked(IDC_RECORDSTREAM));
    o.bVideoStreamSet = Checked(IDC_RECORDSTREAM) ? 1 : 0;
    w.Int(ipc::iVideoStreamSetIndex, m_cbRecordStream.GetCurSel());
    o.iVideoStreamSetIndex = m_cbRecordStream.GetCurSel();
    // Box and batch number are read once, so the stored values and the log line below are the
    // same.
    const bool burn = Checked(IDC_WMACBURN);
    const std::string batch = m_edBatchNo.GetWindowText();
    w.Switch(ipc::bBurnWMAC, burn);
    w.Text(ipc::WMacBatchNo, batch);
    {
        const std::string text =
            str::Format("%s, 批次号：%s", burn ? "需要烧录" : "不烧录", batch.c_str());
        WriteLogPair("无线MAC烧录", text);
    }
    w.Switch(np::bDov, Checked(IDC_DOV));
    w.Switch(np::bWKB, Checked(IDC_WKB));
    w.Switch(np::bTUYA, Checked(IDC_TUYA));
    w.Switch(cfg::YTParamSet::bYTParam, Checked(IDC_PTZSET));
    o.bYTParam = Checked(IDC_PTZSET) ? 1 : 0;
    w.Text(cfg::CloudStorage::customerName, GetDlgItemText(IDC_CUSTOMERNAME));
    // Asked before the questions below, so the user is not made to confirm settings after a write
    // has already failed.
    if (!w.ok()) {
        return false;
    }
    // B17: the model file.
    const std::string modelFile = GetDlgItemText(IDC_MODELCONF);
    // Under this rule a model file is required unless the signal read at OK was 2. The device type
    // question is asked in both cases, and No stops the save before lastConf is written.
    if (m_bModelFileRule) {
        if (m_nClickParamAtOk != 2 && modelFile.empty()) {
            Afx("请选择型号配置文件!");
            return false;
        }
        if (!ConfirmDeviceType()) {
            return false;
        }
    }
    w.Text(cfg::FAST_CONF::lastConf, modelFile);
    if (!w.ok()) {
        return false;
    }
    // B18: label APP download and the extension code.
    if (Checked(IDC_APPDOWNLOAD) && m_bLinkEditing) {
        Afx("下载链接还未保存，请先确认是否有误");
        return false;
    }
    if (Checked(IDC_APPDOWNLOAD)) {
        const std::string app = m_cbAppList.GetWindowText();
        const std::string link = TrimBlanks(GetDlgItemText(IDC_APPLINK));
        // Both texts must be there before the question is put, since it shows them for checking.
        // The link is trimmed first, so one made of blanks counts as empty.
        if (app.empty() || link.empty()) {
            Afx("当前勾选了 需要支持APP下载，必须选择一个ODM APP，且 下载链接 不能为空 !");
            return false;
        }
        const std::string text = str::Format(
            "当前 选的标签设置 是 \r\n\r\n APP：\"%s\" \r\n 下载链接：\"%s\" \r\n "
            "是否打印扩展码：\"%s\" \r\n\r\n请仔细核对。确定开始测试吗？",
            app.c_str(), link.c_str(), Checked(IDC_EXTENDCODE) ? "是" : "否");
        if (MessageBox(this, text, std::string_view("警告！"), MB_YESNO) != IDYES) {
            return false;
        }
    } else if (!Checked(IDC_EXTENDCODE)) {
        // Reached only with both the APP download and the extension code off. With the download
        // ticked, the question above already names the state of the extension code, so the user
        // gets one question and not two.
        if (MessageBox(this,
                       "当前 选的是 不打印扩展二维码，请确认是否有误。\r\n\r\n确定开始测试吗？",
                       std::string_view("警告！"), MB_YESNO) != IDYES) {
            return false;
        }
    }
    // B19.
    w.Switch(ipc::bUseExtendUID, Checked(IDC_EXTENDCODE));
    // The link settings are not saved if a write before them has failed.
    if (!w.ok() || !SaveAppLinkSettings()) {
        return false;
    }
    // The box is shown only for some device types with the Wi-Fi check on. While it is hidden its
    // tick says nothing, so the stored switch is left alone.
    if (GetDlgItem(IDC_WIFISEARCH).IsWindowVisible()) {
        w.Switch(ipc::bTestWiFiSingalBySearch, Checked(IDC_WIFISEARCH));
    }
    return w.ok();
}
