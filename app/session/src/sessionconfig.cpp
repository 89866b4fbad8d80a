// CDevTestSession::LoadTestConfig and LoadAdvancedOemConfig: the check
// options and the [AdvancedOEM] section copied into the session.
#include <string>

#include "common/logfile.h"
#include "pl/str.h"
#include "session/devtestsession.h"
#include "settings/checkoptions.h"
#include "settings/stationini.h"

namespace oem = cfg::AdvancedOEM;

// Nearly all values come from the options object GetCheckOptions returns; only the advanced
// section is read here key by key through cfg, in LoadAdvancedOemConfig. LoadValidAreaConfig calls
// this for a reload of 1 and then sets iDeviceTypeIndex and iShowAreaIndex again from the INI, so
// its values win over the ones copied here. The result is 0 in every case.
int CDevTestSession::LoadTestConfig() {
    const CCheckOptions& o = *GetCheckOptions();
    m_Mes.sHostName = o.sHostName;
    m_Mes.bSyncToMES = o.bSyncToMES;
    m_Mes.sMesConfigPath = o.sMesConfigPath;
    m_Mes.ApiServer = o.ApiServer;
    m_Mes.ApiURL = o.ApiURL;
    m_Mes.DeviceId = o.DeviceId;
    m_Mes.StationName = o.StationName;
    m_Mes.GroupName = o.GroupName;
    m_Mes.SFPStationName = o.SFPStationName;
    m_Mes.SFPGroupName = o.SFPGroupName;
    m_Mes.LineName = o.LineName;
    m_Mes.bBeginStationCheck = o.bBeginStationCheck;
    m_Mes.bAfterStationCheck = o.bAfterStationCheck;
    m_Mes.bSFPBeginStationCheck = o.bSFPBeginStationCheck;
    m_Mes.bSFPAfterStationCheck = o.bSFPAfterStationCheck;
    m_Mes.bUploadLineName = o.bUploadLineName;
    m_Mes.bUploadStationName = o.bUploadStationName;

    // Folds a stored switch to strictly 0 or 1: only 1 counts as on, so a 2 or a -1 from the
    // options becomes 0.
    auto on = [](int v) { return v == 1 ? 1 : 0; };
    bDevID = on(o.bDevID);
    bLabelID = on(o.bLabelID);
    bDevVersion = on(o.bDevVersion);
    bNetwork = on(o.bNetwork);
    bSDCard = on(o.bSDCard);
    bWIFIModule = on(o.bWIFIModule);
    bNetWIFIModule = on(o.bNetWIFIModule);
    bRTC = on(o.bRTC);
    bRTCTest = on(o.bRTCTest);
    bResetKey = on(o.bResetKey);
    bCallKey = on(o.bCallKey);
    bAudio = on(o.bAudio);
    bPIR = on(o.bPIR);
    bEncryptionChip = on(o.bEncryptionChip);
    bRecoveryFactory = on(o.bRecoveryFactory);
    bChangeSound = on(o.bChangeSound);
    bLed = on(o.bLed);
    bRecKey = on(o.bRecKey);
    bStitching = on(o.bStitching);
    bwifimac = on(o.bwifimac);
    bScanCode = on(o.bScanCode);
    iSoundTypeIndex = o.iSoundTypeIndex;
    // Emptied on each load, so that a text kept from an earlier load cannot stand beside the new
    // iSoundTypeIndex.
    m_sSoundText.clear();
    bOemWhiteLight = on(o.bOemWhiteLight);
    iOemWhitrLightTypeIndex = o.iOemWhitrLightTypeIndex;
    bOemInFraRed = on(o.bOemInFraRed);
    iOemInFraRedTypeIndex = o.iOemInFraRedTypeIndex;
    bOemAlarmLight = on(o.bOemAlarmLight);
    iOemAlarmLightTypeIndex = o.iOemAlarmLightTypeIndex;
    iShowAreaIndex = o.iShowAreaIndex;
    m_nAudioStreamMode = o.iAudioStreamIndex;
    bPIRdebug = on(o.bPIRdebug);
    bPrint = o.bPrint == 1 ? o.bPrint : 0;
    if (o.bcustomvoice == 1) {
        bcustomvoice = 1;
        LoadVoiceConfig();
    } else {
        bcustomvoice = 0;
    }
    // The advanced keys are read only while this switch is 1. Otherwise just iProductIndex is set
    // back, to -1; the other advanced fields keep what an earlier load gave them, so badvanced
    // tells whether they are current.
    if (o.badvanced == 1) {
        badvanced = 1;
        LoadAdvancedOemConfig();
    } else {
        badvanced = 0;
        iProductIndex = -1;
    }
    bYTParam = on(o.bYTParam);
    iDeviceTypeIndex = o.iDeviceTypeIndex;
    m_sCheckIniPath = cfg::StationIniPath();
    m_sConfPath = cfg::ModelConfDir();
    bPrintPaperIndex = o.bPrintPaperIndex;
    iWirelessConnectIndex = o.iWirelessConnectIndex;
    bPowerShow = on(o.bPowerShow);
    iPowerShowIndex = o.iPowerShowIndex;
    // bCloudShow, bIRToAlarm and bVideoStreamSet are copied as stored, without on(): a 2 stays a 2
    // here, while the switches above would turn it into 0.
    bCloudShow = o.bCloudShow;
    iCloudSimID = o.iCloudSimID;
    bIRToAlarm = o.bIRToAlarm;
    iIRToAlarmIndex = o.iIRToAlarmIndex;
    bVideoStreamSet = o.bVideoStreamSet;
    iVideoStreamSetIndex = o.iVideoStreamSetIndex;
    // Position is all that ties a text to its slot in m_LabelLayout.values: iBarcodeHeight goes to
    // slot 0, iWordHeight to slot 3, GDevModelpy to slot 12. A new entry in the middle would shift
    // all later slots, and the 13 here and in the loop must change together.
    const std::string* layout[13] = {
        &o.iBarcodeHeight, &o.iLabelHeight, &o.iLabelWeight, &o.iWordHeight, &o.iWordWeight,
        &o.GBarCodepx,     &o.GBarCodepy,   &o.GWordpx,      &o.GWordpy,     &o.GModelwordpx,
        &o.GModelwordpy,   &o.GDevModelpx,  &o.GDevModelpy};
    for (size_t i = 0; i < 13; ++i) {
        m_LabelLayout.values[i] = pl::str::AtoI(*layout[i]);
    }
    m_LabelLayout.sRightstr = o.sRightstr;
    return 0;
}

namespace {

bool Switch(const cfg::Key& key) {
    return cfg::IsOn(key, cfg::kSession);
}

int Int(const cfg::Key& key) {
    return cfg::ReadInt(key, cfg::kSession);
}

// The text after the first ")" of a list value ("(1)ABC" gives "ABC"); the
// whole text when it holds none.
std::string AfterParen(const std::string& value) {
    // Only the first ")" splits: "(1)A(2)" gives "A(2)", and "(1)" gives an empty text, which the
    // device name below treats as missing.
    const size_t paren = value.find(')');
    return paren == std::string::npos ? value : value.substr(paren + 1);
}

}  // namespace

// Each setting has a switch key and a value key, and the value counts only while the switch is on.
// With the switch off there are two outcomes: the product index and the four audio levels keep
// their former value, while the texts, the mains frequency, the LDC value and the type indexes go
// back to empty or 0.
void CDevTestSession::LoadAdvancedOemConfig() {
    if (Switch(oem::bProductType)) {
        iProductIndex = Int(oem::iProductIndex);
    }
    if (Switch(oem::baudioInputGain)) {
        audioInputGain = Int(oem::audioInputGain);
    }
    if (Switch(oem::baudioInputVolume)) {
        audioInputVolume = Int(oem::audioInputVolume);
    }
    if (Switch(oem::baudioOutputGain)) {
        audioOutputGain = Int(oem::audioOutputGain);
    }
    if (Switch(oem::baudioOutputVolume)) {
        audioOutputVolume = Int(oem::audioOutputVolume);
    }
    p2pServerIp = Switch(oem::bp2pServerIp) ? cfg::ReadText(oem::p2pServerIp, cfg::kSession) : "";
    if (Switch(oem::birCutControlMode)) {
        // Index 0 selects "software" and every other value "hardware"; an empty text means that no
        // mode is configured.
        m_sIrCutControlMode = Int(oem::iIrcutmodeIndex) == 0 ? "software" : "hardware";
    } else {
        m_sIrCutControlMode.clear();
    }
    lp2pserver = Switch(oem::blp2p) ? cfg::ReadText(oem::lp2pserver, cfg::kSession) : "";
    // Index 0 gives 50 and any other index 60, so 0 is free to mean that the switch is off.
    if (Switch(oem::bhz)) {
        m_nPowerLineHz = Int(oem::hzindex) == 0 ? 50 : 60;
    } else {
        m_nPowerLineHz = 0;
    }
    if (Switch(oem::bOemDeviceName)) {
        // The index picks one numbered entry of the name list, and the list mark in front of the
        // name is cut off: "(1)ABC" is stored as "ABC".
        const int index = Int(oem::OemDeviceNameindex);
        m_sOemDeviceName =
            AfterParen(cfg::ReadText(cfg::OemDeviceName::deviceName, index, cfg::kSession));
        // A missing entry leaves the name empty (the camera keeps its own)
        // rather than naming it after a default text; say which key is missing.
        if (m_sOemDeviceName.empty()) {
            WriteLogPairStr(cfg::KeyName(cfg::OemDeviceName::deviceName, index),
                            "OEM设备名称为空，不设置设备名称");
        }
    } else {
        m_sOemDeviceName.clear();
    }
    if (Switch(oem::bOemLDC)) {
        // Two reads in a row: OemLDCindex picks the list entry, then the text behind its ")" is
        // converted as a whole number, so "(2)50" is stored as 50.
        m_dOemLDC = pl::str::AtoI(
            AfterParen(cfg::ReadText(cfg::OemLDC::LDC, Int(oem::OemLDCindex), cfg::kSession)));
    } else {
        m_dOemLDC = 0.0;
    }
    // For these four indexes 0 stands both for a switch that is off and for a stored 0; the field
    // alone does not tell the two apart.
    MicrophoneTypeindex = Switch(oem::bMicrophoneType) ? Int(oem::MicrophoneTypeindex) : 0;
    ImageReversalTypeindex = Switch(oem::bImageReversal) ? Int(oem::ImageReversalTypeindex) : 0;
    IRCutModeConfigTypeindex =
        Switch(oem::bIRCutModeConfig) ? Int(oem::IRCutModeConfigTypeindex) : 0;
    iPirTriggerWayIndex = Switch(oem::bPirTriggerWay) ? Int(oem::iPirTriggerWayIndex) : 0;

    bHD = Switch(oem::bHD) ? 1 : 0;
    bHDOpen = Switch(oem::bHDOpen) ? 1 : 0;
    bHDDrawRegion = Switch(oem::bHDDrawRegion) ? 1 : 0;
    bHDDrawRegionOpen = Switch(oem::bHDDrawRegionOpen) ? 1 : 0;
    bHDSensitivity = Switch(oem::bHDSensitivity) ? 1 : 0;
    // Read whether or not bHDSensitivity is on, so the two level texts below are set on every
    // call. The index goes straight into five-entry arrays: anything outside 0 to 4 becomes 2
    // ("normal"), since a stored 5 would read past their end.
    HDSensitivityIndex = Int(oem::HDSensitivityIndex);
    if (HDSensitivityIndex < 0 || HDSensitivityIndex > 4) {
        HDSensitivityIndex = 2;
    }
    static const char* const kLevels[] = {"lowest", "low", "normal", "high", "highest"};
    static const char* const kLevelsCN[] = {"最低", "低", "正常", "高", "最高"};
    m_sHDSensitivity = kLevels[HDSensitivityIndex];
    m_sHDSensitivityCN = kLevelsCN[HDSensitivityIndex];
}
